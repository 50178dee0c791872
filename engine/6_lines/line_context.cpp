/*
 * Copies the engine's page, buffer and font-class state into a LineContext and writes the
 * pass-changed fields back, and prepares each line's records for the line passes. Records are
 * copied from the character buffer, given reference points (baseline, x-line, cap and more) from
 * their shape properties, and optionally re-sorted by x. A baseline is then fitted through those
 * points, segment by segment, into each record's fit_baseline and the line's slope and origin.
 * line_ctx_load must run before the passes and line_ctx_store after them. The word and line
 * helpers at the end edit flags and codes in place through the word-end and line-end flags.
 */
#include "6_lines/line_context.h"

#include <cstdlib>
#include <cstring>

#include "1_base/engine_state.h"
#include "1_base/error.h"
#include "1_base/heap.h"
#include "1_base/intmath.h"
#include "2_records/ambiguity.h"
#include "2_records/char_buffer.h"
#include "2_records/char_codes.h"
#include "2_records/font_class.h"
#include "4_shapes/shape_inputs.h"

const int kWorkTableSizes[kWorkTableCount] = {1000, 64, 64, 64, 4, 16, 32, 32, 32, 40, 40};

namespace {


// Font groups and group codes live here between batches: line_ctx_load hands them to the context
// and line_ctx_store takes them back.
LinePassState pass_state;

// Top plus height; used below as a record's own baseline when it sits on the line.
int rec_bottom(const CharRecord& r) { return r.top + r.height; }

}  // namespace

LinePassState& line_pass_state() { return pass_state; }

// ---- context ----------------------------------------------------------------------

LineHeightTables::LineHeightTables(LineContext* ctx) {
  // With a null context, or without the work tables, the object falls back to its own arrays, so
  // it can be built with no context at all.
  int16_t* c = ctx ? ctx->work_tables[kWorkCapHist] : nullptr;
  int16_t* x_table = ctx ? ctx->work_tables[kWorkXHist] : nullptr;
  cap = c ? reinterpret_cast<uint16_t*>(c) : own_cap;
  x = x_table ? reinterpret_cast<uint16_t*>(x_table) : own_x;
}

EngineState* engine_page_state() { return &engine_state(); }

// One zero-filled LineContext taken from the engine heap as a large block.
LineContext* line_ctx_alloc() {
  return static_cast<LineContext*>(
      engine_alloc(1, sizeof(LineContext), kAllocZero | kAllocLargeBlock, nullptr));
}

void line_ctx_free(LineContext* ctx) {
  if (ctx) engine_free(ctx);
}

// ctx must be non-null since every field is written through it; the same pointer is returned so
// the call can be chained. batch_count is taken from the buffer's first unflushed record.
LineContext* line_ctx_load(LineContext* ctx) {
  const CharBufferModule& b = char_buffer_state();
  const EngineState& e = *engine_page_state();
  const FontClassTable& f = font_class_table();
  ctx->char_records = b.char_buffer;
  ctx->metrics = b.line_metrics;
  ctx->batch_count = b.first_unflushed;
  ctx->char_count = b.char_count;
  ctx->records_before = b.chars_before_batch;
  ctx->alt_set_switch = e.alt_set_switch;
  ctx->dpi = e.page_dpi;
  ctx->page_width = e.page_width;
  ctx->page_height = e.page_height;
  ctx->template_sets = static_cast<int32_t>(e.template_sets);
  ctx->in_second_pass = b.second_pass_active;
  ctx->char_capacity = b.char_capacity;
  ctx->lexicon_session = e.lexicon_session;
  ctx->page_stats = page_stats();
  ctx->font_table = f.font_classes;
  ctx->font_groups = pass_state.font_groups;
  ctx->font_class_count = f.font_class_count;
  ctx->group_codes = pass_state.group_codes;
  ctx->alt_set_switch2 = e.alt_set_switch2;
  ctx->language = e.language_bits;
  ctx->second_job_mode = shape_test_inputs().second_job_mode;
  return ctx;
}

// Only the fields a pass may change go back; line_index is written to the buffer although
// line_ctx_load does not read it.
void line_ctx_store(LineContext* ctx) {
  CharBufferModule& b = char_buffer_state();
  FontClassTable& f = font_class_table();
  b.first_unflushed = ctx->batch_count;
  b.char_count = ctx->char_count;
  b.line_index = ctx->line_index;
  page_stats() = ctx->page_stats;
  f.font_class_count = ctx->font_class_count;
  pass_state.font_groups = ctx->font_groups;
  pass_state.group_codes = ctx->group_codes;
  shape_test_inputs().second_job_mode = ctx->second_job_mode;
  // The page size is carried through unread: the state keeps its own.
  // The switches and template sets are handed back as they came: no pass
  // writes them.
}

// ---- records ----------------------------------------------------------------------

void set_refs_from_shape(LineCharRecord* rec) {
  // Only the low 16 shape bits are kept. A zero ref means "no point", so each bit fills at most
  // one slot; baseline wins over descender and digit top over x top. Example: top 40, height 20
  // with the baseline bit gives ref[kRefBaseline] = 60.
  const CharRecord& r = rec->base;
  const uint32_t p = shape_props_of(r) & 0xFFFFu;
  rec->shape_props = static_cast<int16_t>(p);
  for (int16_t& v : rec->ref) v = 0;
  const int16_t bottom = static_cast<int16_t>(r.top + r.height);
  if (p & kShapeOnBaseline)
    rec->ref[kRefBaseline] = bottom;
  else if (p & kShapeDescender)
    rec->ref[kRefDescender] = bottom;
  if (p & kShapeFullHeight) rec->ref[kRefHeight] = r.height;
  if (p & kShapeCapTop) rec->ref[kRefCap] = r.top;
  if (p & kShapeDigitTop)
    rec->ref[kRefDigit] = r.top;
  else if (p & kShapeXTop)
    rec->ref[kRefXLine] = r.top;
  if (p & kShapeAscenderTop) rec->ref[kRefAscender] = r.top;
  if (p & kShapeAboveCap) rec->ref[kRefTall] = r.top;
}

namespace {
// Underscores are placed by their left edge, all others by their centre (left 10, width 7 gives
// 13); used only for the order check below.
int line_x_position(const CharRecord& r) { return r.code == '_' ? r.left : r.left + r.width / 2; }
}  // namespace

// Geometry always comes from src. With keep, the recognition results already in each dst slot
// (code, alternative, line flags, member mask, confidence, fitted baseline) survive the copy.
// Reference points are set only for records with no alternative code that are not pending. The
// result is true when any x falls left of its predecessor's.
bool line_records_from_chars(const CharRecord* src, LineCharRecord* dst, int n, bool keep) {
  bool out_of_order = false;
  int prev_x = 0;
  for (int i = 0; i < n; ++i) {
    LineCharRecord& d = dst[i];
    const CharRecord old = d.base;
    const int16_t old_fit = d.fit_baseline;
    d.base = src[i];
    d.shape_props = 0;
    d.fit_baseline = 0;
    for (int16_t& v : d.ref) v = 0;
    if (keep) {
      d.base.code = old.code;
      d.base.alt_code = old.alt_code;
      d.base.line_flags = old.line_flags;
      d.base.member_mask = old.member_mask;
      d.base.confidence = old.confidence;
      d.fit_baseline = old_fit;
    }
    if (d.base.alt_code == 0 && !(d.base.line_flags & kLinePending)) set_refs_from_shape(&d);
    const int x = line_x_position(d.base);
    if (i > 0 && x < prev_x) out_of_order = true;
    prev_x = x;
  }
  return out_of_order;
}

// The end index is checked against the allocated capacity, clamped to kPageRecordsMax when that is
// unset or larger; an overflow throws kErrPageBufferFull. Returns the next free index.
int put_char_records(const LineCharRecord* src, int index, int n, int, CharRecord* buffer) {
  // Bounded by the buffer actually allocated as well as by the page limit.
  int limit = char_buffer_state().char_capacity;
  if (limit <= 0 || limit > kPageRecordsMax) limit = kPageRecordsMax;
  if (index < 0 || n < 0 || index + n > limit) throw_error(kErrPageBufferFull);
  for (int i = 0; i < n; ++i) buffer[index + i] = src[i].base;
  return index + n;
}

namespace {

int centre_of(const CharRecord& r) { return r.left + r.width / 2; }

// Records up to and including the line end (or all n).
int live_count(const LineCharRecord* records, int n) {
  for (int i = 0; i < n; ++i)
    if (records[i].base.line_flags & kLineEnd) return i + 1;
  return n;
}

}  // namespace

// Each round finds the first counted record whose centre lies left of the previous counted one
// (records centred at or before 0 and underscores are skipped) and inserts it after the nearest
// earlier record that is not right of it.
void sort_line_by_x(LineCharRecord* records, int n) {
  // Each move takes one record past at least one that lies right of it, so
  // the line settles in at most n * n moves; the bound guards odd boxes.
  for (long guard = static_cast<long>(n) * n + 1; guard > 0; --guard) {
    const int live = live_count(records, n);
    int last = -1;
    int found = -1;
    for (int i = 0; i < live; ++i) {
      const CharRecord& r = records[i].base;
      if (centre_of(r) <= 0 || r.code == '_') continue;
      if (last >= 0 && centre_of(r) < centre_of(records[last].base)) {
        found = i;
        break;
      }
      last = i;
    }
    if (found < 0) return;
    LineCharRecord moving = records[found];
    // The line-end flag passes to the record before; after the shift that record sits at the
    // moving record's old index, so the line still ends at the same place.
    if ((moving.base.line_flags & kLineEnd) && found > 0) {
      records[found - 1].base.line_flags |= kLineEnd;
      moving.base.line_flags &= static_cast<uint16_t>(~kLineEnd);
    }
    const int c = centre_of(moving.base);
    int p = found;
    // Example: centres 10, 30, 20 give found 2 and c 20; the 30 shifts right, the 10 stops the
    // walk, so the line reads 10, 20, 30.
    while (p > 0) {
      const CharRecord& q = records[p - 1].base;
      if (centre_of(q) <= c && q.width > 0 && q.code != '_') break;
      records[p] = records[p - 1];
      --p;
    }
    records[p] = moving;
  }
}

// From the metrics: the mean of cap and x height, with a missing x taken as two thirds of the cap,
// or x plus a quarter without a cap. Cap 30 with x 20 gives 25, cap 30 alone gives 25, x 20 alone
// gives 25. Failing that the line unit, then the mean height of plain non-dot records, then of any
// non-underscore record; 0 when none has height.
int line_typical_height(const LineCharRecord* records, int n, const LineMetrics* metrics,
                        int line) {
  const LineMetrics& m = metrics[line];
  const int c = m.cap_height;
  const int x = m.x_height;
  int h;
  if (c > 0)
    h = (c + (x > 0 ? x : 2 * c / 3)) / 2;
  else
    h = x + x / 4;
  if (h != 0) return h;
  if (m.unit != 0) return m.unit;
  long sum = 0;
  int count = 0;
  for (int i = 0; i < n; ++i) {
    const LineCharRecord& r = records[i];
    if (r.base.height <= 0 || r.base.alt_code != 0 || is_dot_sized(r.base)) continue;
    if (r.shape_props & 0x8100) continue;
    sum += r.base.height;
    ++count;
  }
  if (count == 0) {
    for (int i = 0; i < n; ++i) {
      const CharRecord& r = records[i].base;
      if (r.height <= 0 || r.code == '_') continue;
      sum += r.height;
      ++count;
    }
  }
  return count ? static_cast<int>(sum / count) : 0;
}

// The fallback is the typical height times 154/128, rounded: typical 25 gives (3850 + 64) >> 7 =
// 30; an x height of 20 gives 30 as well.
int line_cap_height(const LineCharRecord* records, int n, const LineMetrics* metrics, int line) {
  const LineMetrics& m = metrics[line];
  if (m.cap_height > 0) return m.cap_height;
  if (m.x_height > 0) return 3 * m.x_height / 2;
  return (line_typical_height(records, n, metrics, line) * 154 + 64) >> 7;
}

// ---- baseline fit -------------------------------------------------------------------

namespace {

struct FitLine {
  LineCharRecord* rec;
  int n;                // records up to and including the line end
  int h;                // typical height
  int dpi;
  LineMetrics* metrics;
};

bool is_dot(const CharRecord& r) {
  if (r.code == '.') return true;
  return code_is_set(r.code) && set_has_member(r, '.');
}

// A record whose own bottom is its baseline for the fit check.
int own_baseline(const LineCharRecord& r, int h, bool with_tall_set) {
  if (r.ref[kRefBaseline]) return r.ref[kRefBaseline];
  if (r.shape_props & kShapeClass400) return rec_bottom(r.base);
  if (with_tall_set && r.base.code == kSetRoundO && 2 * r.base.height > h)
    return rec_bottom(r.base);
  return 0;
}

// The reference point of every record of [first, last) for kind m, with
// dot runs reduced to one point on their first record.
void fit_points(const FitLine& L, int first, int last, int m, int* value) {
  for (int i = first; i < last; ++i) {
    const LineCharRecord& lr = L.rec[i];
    const CharRecord& r = lr.base;
    int v = 0;
    if (r.code == kSetLI1) {
      v = 0;
    } else if (m == 1) {
      v = lr.ref[kRefBaseline];
    } else if (m == 2) {
      v = rec_bottom(r);
      if (r.code == kCodeReject || r.code == kCodeVerticalRule) v = 0;
      if (code_is_set(r.code)) {
        if (r.alt_code != 0 || (lr.shape_props & 0x8800) || descender_member_of(r) != 0) v = 0;
      } else if (lr.shape_props & 0x8820) {
        v = 0;
      }
    } else {
      v = r.code == '_' ? r.top : rec_bottom(r);
      if (r.code == kCodeVerticalRule) v = 0;
    }
    value[i] = v;
  }
  if (m != 1) return;
  // Runs of four or more dots of one row count once, at their middle.
  int i = first;
  while (i < last) {
    int j = i;
    int hi = 0, lo = 0, dot_h = 0;
    while (j < last && !(L.rec[j].base.line_flags & kLineEnd)) {
      const CharRecord& r = L.rec[j].base;
      if (!is_dot(r) || r.width <= 0) break;
      // Only dots whose height is 65 to 134 percent of their width join a run, and the run stops
      // at the line end.
      const int ratio = r.height * 100 / r.width;
      if (ratio < 65 || ratio > 134) break;
      const int b = rec_bottom(r);
      const int nhi = j == i ? b : (b < hi ? b : hi);
      const int nlo = j == i ? b : (b > lo ? b : lo);
      const int nh = j == i ? r.height : dot_h;
      // A run stops when its bottoms spread more than 2 and by at least half the first dot's
      // height: height 4 with spread 3 breaks. Bottoms 100, 101, 100, 102 stay one run with point
      // 101.
      if (nlo - nhi > 2 && 2 * (nlo - nhi) >= nh) break;
      hi = nhi;
      lo = nlo;
      dot_h = nh;
      ++j;
    }
    if (j - i >= 4) {
      for (int k = i; k < j; ++k) value[k] = 0;
      value[i] = (hi + lo) / 2;
      i = j;
    } else {
      ++i;
    }
  }
}

// Index of the first non-zero point at or after from, -1 when none.
int next_point(const int* value, int from, int last) {
  for (int i = from; i < last; ++i)
    if (value[i]) return i;
  return -1;
}
int prev_point(const int* value, int from, int first) {
  for (int i = from; i >= first; --i)
    if (value[i]) return i;
  return -1;
}

// Fits one segment; the unit of its check in *unit; the kind accepted
// (1..3), or 0 when the segment had no point.
int fit_segment(FitLine& L, int first, int last, int* unit, int* best_kind) {
  int value[kLineRecordsMax];
  int u = L.h;
  if (u == 0) {
    long sum = 0;
    for (int i = first; i < last; ++i) sum += L.rec[i].base.height;
    u = last > first ? static_cast<int>(sum / (last - first)) : 0;
  }
  *unit = u;
  const int seg_width =
      L.rec[last - 1].base.left + L.rec[last - 1].base.width - L.rec[first].base.left;
  int m = 1;
  int k = -1, j = -1;
  for (; m <= 3; ++m) {
    fit_points(L, first, last, m, value);
    k = next_point(value, first, last);
    j = prev_point(value, last - 1, first);
    if (j != k) break;
    const bool none = k < 0;
    if (!none && 5 * L.h >= seg_width) break;
    if (m == 3) break;
  }
  if (m > 3) m = 3;
  if (k < 0) return 0;
  LineMetrics& met = *L.metrics;
  // The line origin is set from the first point only while it is still zero.
  if (met.origin_x == 0 && met.origin_y == 0) {
    met.origin_x = L.rec[k].base.left;
    met.origin_y = static_cast<int16_t>(value[k]);
  }
  int failures = 0;
  bool drop_first_next = false;
  // The line through points k and j is written to every record's fit_baseline, slope in 1/4096.
  // Example: k at left 100, value 200, j at left 500, value 210 gives s = 102, and a record at
  // left 300 gets 200 + (200 * 102 >> 12) = 204.
  for (;;) {
    const int a = L.rec[k].base.left;
    const int c = value[k];
    const int t = L.rec[j].base.left;
    const int rise = value[j] - c;
    const int s = t == a ? 0 : div_round(rise << 12, t - a);
    for (int i = first; i < last; ++i)
      L.rec[i].fit_baseline = static_cast<int16_t>(c + (((L.rec[i].base.left - a) * s) >> 12));
    if (j == k) break;  // a single point: level, nothing to check against
    long sum_first = 0, sum_last = 0;
    int n_first = 0, n_last = 0;
    for (int i = first; i < last; ++i) {
      const LineCharRecord& r = L.rec[i];
      if ((r.base.flags & 0x200) || r.base.code == kSetLI1) continue;
      const int e = own_baseline(r, L.h, true);
      if (e == 0) continue;
      const int x = r.base.left;
      const int res = r.fit_baseline - e;
      if (x > a && x < a + 2 * L.dpi) {
        sum_first += res;
        ++n_first;
      } else if (x > t - 2 * L.dpi && x < t) {
        sum_last += res;
        ++n_last;
      }
    }
    const long mean_first = n_first ? sum_first / n_first : 0;
    const long mean_last = n_last ? sum_last / n_last : 0;
    // A fit fails when the mean residual within two inches after the first point or before the
    // last exceeds an eighth of the unit, or the slope exceeds 299/4096.
    const bool bad = std::labs(mean_first) > u / 8 || std::labs(mean_last) > u / 8 || s < -299 ||
                     s > 299;
    if (!bad) break;
    bool drop_first;
    // The first failure drops the end point whose residual sum is larger; later failures alternate
    // ends. k and j only move toward each other, so the loop ends by j == k at the latest.
    if (failures == 0)
      drop_first = std::labs(sum_last) < std::labs(sum_first);
    else
      drop_first = drop_first_next;
    drop_first_next = !drop_first;
    ++failures;
    if (drop_first)
      k = next_point(value, k + 1, j + 1);
    else
      j = prev_point(value, j - 1, k);
  }
  // best_kind starts at 4 each round, so the first segment of the lowest kind sets the line's
  // slope and origin; later segments of the same kind do not.
  if (m < *best_kind) {
    *best_kind = m;
    met.slope = static_cast<int16_t>(
        L.rec[j].base.left == L.rec[k].base.left
            ? 0
            : div_round((value[j] - value[k]) << 12, L.rec[j].base.left - L.rec[k].base.left));
    met.origin_x = L.rec[k].base.left;
    met.origin_y = static_cast<int16_t>(value[k]);
  }
  return m;
}

// One round over the line's segments; the unit of the last segment.
int fit_round(FitLine& L, bool split_gaps, int split_unit) {
  int best_kind = 4;
  int unit = L.h;
  int first = 0;
  while (first < L.n) {
    int last = first;
    bool seen_base = false;
    while (last < L.n) {
      const LineCharRecord& r = L.rec[last];
      if (r.ref[kRefBaseline]) seen_base = true;
      ++last;
      if (r.base.code == kCodeVerticalRule) break;
      if (split_gaps && seen_base && last < L.n &&
          L.rec[last].base.left - r.base.left > 4 * split_unit) {
        // Split only when another baseline point follows before the next
        // such jump.
        bool later = false;
        for (int q = last; q < L.n; ++q) {
          if (L.rec[q].ref[kRefBaseline]) {
            later = true;
            break;
          }
          if (q + 1 < L.n && L.rec[q + 1].base.left - L.rec[q].base.left > 4 * split_unit) break;
        }
        if (later) break;
      }
    }
    fit_segment(L, first, last, &unit, &best_kind);
    first = last;
  }
  return unit;
}

}  // namespace

// n is clipped to kLineRecordsMax and no earlier results are kept. When more than one record lies
// over an eighth of the unit from the first fit, the fit is run again with gap splits.
void setup_line_records(LineCharRecord* dst, const CharRecord* src, int n, bool sort,
                        LineContext* ctx) {
  if (n <= 0) return;
  if (n > kLineRecordsMax) n = kLineRecordsMax;
  const bool unordered = line_records_from_chars(src, dst, n, false);
  if (unordered && sort) sort_line_by_x(dst, n);
  FitLine L{dst, live_count(dst, n), 0, ctx->dpi, &ctx->metrics[ctx->line_index]};
  L.h = line_typical_height(dst, n, ctx->metrics, ctx->line_index);
  const int u = fit_round(L, false, 0);
  int far = 0;
  for (int i = 0; i < L.n; ++i) {
    const LineCharRecord& r = dst[i];
    if (r.base.flags & 0x200) continue;
    const int e = own_baseline(r, L.h, false);
    if (e == 0) continue;
    if (std::abs(r.fit_baseline - e) > u / 8) ++far;
  }
  if (far > 1 && u > 0) fit_round(L, true, u);
}

// ---- helpers ------------------------------------------------------------------------

int make_space_record(LineCharRecord* rec, uint16_t new_flags, LineCharRecord* line_first) {
  const uint16_t old = rec->base.line_flags;
  if (old & kLineEnd) {
    if (rec == line_first) return 0;
  }
  rec->base.line_flags = new_flags;
  rec->base.font_class = 0;
  if (rec->base.code == 0 || rec->base.code == kCodeReject) rec->base.code = kCodeSpeck;
  if (old & kLineEnd) {
    rec[-1].base.line_flags |= kLineWordEnd | kLineEnd;
    return 1;
  }
  if ((old & kLineWordEnd) && rec != line_first) rec[-1].base.line_flags |= kLineWordEnd;
  LineCharRecord* end = rec + 1;
  if (old & kLineWordStart) end->base.line_flags |= kLineWordStart;
  while (!(end->base.line_flags & kLineEnd) && (end + 1 - line_first) < kLineRecordsMax) ++end;
  const LineCharRecord moving = *rec;
  std::memmove(rec, rec + 1, static_cast<size_t>(end - rec) * sizeof(LineCharRecord));
  *end = moving;
  return 1;
}

namespace {
uint16_t line_flags_of(const LineCharRecord& r) { return r.base.line_flags; }
uint16_t line_flags_of(const CharRecord& r) { return r.line_flags; }

// Flags are read before f runs, so f may change them without moving where the walk stops; at most
// kLineRecordsMax records.
template <class R, class F>
void walk_word(R* rec, F f) {
  for (int i = 0; i < kLineRecordsMax; ++i) {
    const uint16_t lf = line_flags_of(rec[i]);
    f(rec[i]);
    if (lf & (kLineWordEnd | kLineEnd)) return;
  }
}
}  // namespace

void word_flag_for_recheck(LineCharRecord* rec) {
  walk_word(rec, [](LineCharRecord& r) { r.base.line_flags |= kLineDeleted; });
}

void word_clear_recheck(LineCharRecord* rec) {
  walk_word(rec, [](LineCharRecord& r) {
    r.base.line_flags &= static_cast<uint16_t>(~(kLineDeleted | kLinePending));
  });
}

void char_word_clear_recheck(CharRecord* rec) {
  walk_word(rec, [](CharRecord& r) {
    r.line_flags &= static_cast<uint16_t>(~(kLineDeleted | kLinePending));
  });
}

// Smallest fit_baseline minus ref[k] over the word's records carrying that ref; 0 when none
// carries it.
int word_ref_distance(const LineCharRecord* rec, int k) {
  int best = 0;
  walk_word(rec, [&](const LineCharRecord& r) {
    if (!r.ref[k]) return;
    const int d = r.fit_baseline - r.ref[k];
    if (best == 0 || d < best) best = d;
  });
  return best;
}

// With del, rec becomes a deleted speck and the records after it up to the newline are only
// flagged deleted; without del, rec is untouched and those records become rejects. Returns the
// newline record or end.
CharRecord* void_line_tail(CharRecord* rec, CharRecord* end, bool del) {
  if (del) {
    rec->code = kCodeSpeck;
    rec->line_flags = kLineDeleted;
  }
  CharRecord* p = rec + 1;
  for (; p < end && p->code != kCodeNewline; ++p) {
    if (del)
      p->line_flags = kLineDeleted;
    else
      p->code = kCodeReject;
  }
  return p;
}

// 0 when any record before the newline is neither an underscore nor a rule set, and also when none
// follows.
int count_trailing_rules(const CharRecord* rec, const CharRecord* end) {
  int n = 0;
  for (const CharRecord* p = rec + 1; p < end && p->code != kCodeNewline; ++p) {
    if (p->code != '_' && p->code != kSetRule) return 0;
    ++n;
  }
  return n;
}
