// The letter tests' shared measures (see letter_notation.h).
#include "4_shapes/letter_notation.h"

namespace {

// The range [lo, hi] held to the fit; false when a bound is a failed find
// or the range is empty.
bool vx_range(const PolyProfile* p, int& lo, int& hi) {
  // A bound of -1 from a failed find rejects the range; only hi is held to the fit, so with last
  // vertex 5, [2, 9] becomes [2, 5] and [6, 9] answers false.
  if (lo < 0 || hi < 0) return false;
  hi = std::min(hi, poly_last_of(p));
  return lo <= hi;
}

}  // namespace

// Rows are held to 0 .. min(count - 1, 63); with 20 rows, r0 = -3 and r1 = 100 scan rows 0 to 19.
int crossing_rows_equal(const CrossingBlock* block, int r0, int r1, int n) {
  r0 = std::max(r0, 0);
  r1 = std::min({r1, static_cast<int>(block->count) - 1, 63});
  int count = 0;
  for (int r = r0; r <= r1; ++r) count += block->crossings[r] == n;
  return count;
}

void work_histogram(const CrossingBlock* block, int first, int n, int bins) {
  // The result goes to the shared scratch block that work_pct and work_pos read, so each call
  // replaces the previous fill.
  CrossingBlock* work = shape_test_inputs().scratch_crossings;
  first = std::max(first, 0);
  // n is cut so the rows end inside the block's first 64: count 30, first 25, n 10 gives n 5; a
  // first past the block gives 0.
  n = std::clamp(n, 0, std::max(std::min(static_cast<int>(block->count), 64) - first, 0));
  bins = std::clamp(bins, 1, 5);
  // All five groups are cleared, so groups past bins read 0 instead of an earlier fill.
  for (int i = 0; i < 5; ++i) work->class_percent[i] = work->class_position[i] = 0;
  profile_histogram_pct(work->class_percent, work->class_position, bins, block->crossings + first,
                        n);
}

// Every vx_ search checks its range with vx_range first and answers -1 before touching the field.
int vx_argmax_fwd(const PolyProfile* p, const int8_t* field, int lo, int hi) {
  return vx_range(p, lo, hi) ? profile_argmax_fwd(field, lo, hi) : -1;
}
int vx_argmax_back(const PolyProfile* p, const int8_t* field, int lo, int hi) {
  return vx_range(p, lo, hi) ? profile_argmax_back(field, lo, hi) : -1;
}
int vx_argmin_fwd(const PolyProfile* p, const int8_t* field, int lo, int hi) {
  return vx_range(p, lo, hi) ? profile_argmin_fwd(field, lo, hi) : -1;
}
int vx_argmin_back(const PolyProfile* p, const int8_t* field, int lo, int hi) {
  return vx_range(p, lo, hi) ? profile_argmin_back(field, lo, hi) : -1;
}
int vx_find_ge_fwd(const PolyProfile* p, const int8_t* field, int lo, int hi, int t) {
  return vx_range(p, lo, hi) ? profile_find_ge_fwd(field, lo, hi, t) : -1;
}
int vx_find_ge_back(const PolyProfile* p, const int8_t* field, int lo, int hi, int t) {
  return vx_range(p, lo, hi) ? profile_find_ge_back(field, lo, hi, t) : -1;
}
int vx_find_le_fwd(const PolyProfile* p, const int8_t* field, int lo, int hi, int t) {
  return vx_range(p, lo, hi) ? profile_find_le_fwd(field, lo, hi, t) : -1;
}
int vx_find_le_back(const PolyProfile* p, const int8_t* field, int lo, int hi, int t) {
  return vx_range(p, lo, hi) ? profile_find_le_back(field, lo, hi, t) : -1;
}
int vx_max(const PolyProfile* p, const int8_t* field, int lo, int hi) {
  return vx_range(p, lo, hi) ? profile_max(field, lo, hi) : -1;
}
int vx_min(const PolyProfile* p, const int8_t* field, int lo, int hi) {
  return vx_range(p, lo, hi) ? profile_min(field, lo, hi) : -1;
}
