#include "3_geometry/smoothing.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "1_base/bits.h"
#include "1_base/error.h"
#include "1_base/heap.h"
#include "1_base/page_store.h"

namespace {

// ---- the pattern weights ----------------------------------------------------
// A 9-bit pattern b = (t << 6) | (m << 3) | u joins the 3-pixel windows of
// a top, middle and bottom row (in each window the high bit is the left
// pixel); bit 4 is the pixel under judgement. Its weight is the middle
// row's vote plus a top-and-bottom term; the full pattern weighs 100.

constexpr std::array<int, 8> kMiddleWeight = {0, 23, 26, 49, 23, 46, 49, 72};

constexpr int kOuterWeight[8][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0},      {0, 9, 9, 9, 9, 9, 9, 9},
    {0, 9, 10, 10, 9, 10, 10, 10}, {0, 9, 10, 19, 9, 18, 19, 19},
    {0, 9, 9, 9, 9, 9, 9, 9},      {0, 9, 10, 18, 9, 18, 18, 18},
    {0, 9, 10, 19, 9, 18, 19, 19}, {0, 9, 10, 19, 9, 18, 19, 28},
};

constexpr std::array<int32_t, 512> kPatternWeight = [] {
  std::array<int32_t, 512> w{};
  for (int b = 0; b < 512; ++b) w[b] = kMiddleWeight[(b >> 3) & 7] + kOuterWeight[b >> 6][b & 7];
  return w;
}();
static_assert(kPatternWeight[0] == 0 && kPatternWeight[511] == 100);

// The filter's vote for own window o and partner window p: (o << 3) | p.
inline int vote_weight(int i) { return kPatternWeight[448 + i]; }

constexpr int kLevels = 100;

struct SmoothState {
  int32_t histogram[512];
  int32_t total;
  int32_t level;
  uint8_t decide_own[64];
  uint8_t decide_partner[64];
  bool tables_current;
};

SmoothState smooth;

inline int pixel_at(const uint8_t* row, int x) {
  // Pixels left of byte 1 read as clear.
  if (x < 8) return 0;
  return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

inline int window_at(const uint8_t* row, int x) {
  return (pixel_at(row, x - 1) << 2) | (pixel_at(row, x) << 1) | pixel_at(row, x + 1);
}

// ---- statistics ---------------------------------------------------------------

// One pattern for every pixel of bytes 1 .. bytes - 2 of the middle row. The
// top window lies left of the judged pixel (x - 3 .. x - 1).
void pattern_histogram_row(const uint8_t* top, const uint8_t* middle, const uint8_t* bottom,
                           int bytes) {
  for (int x = 8; x < 8 * (bytes - 1); ++x) {
    const int t = (pixel_at(top, x - 3) << 2) | (pixel_at(top, x - 2) << 1) | pixel_at(top, x - 1);
    const int b = (t << 6) | (window_at(middle, x) << 3) | window_at(bottom, x);
    ++smooth.histogram[b];
  }
}

// Samples the triples of band rows (7 + k, 8 + k, 9 + k), k = 0 ..
// (n - 5) / 2, where rows points at band row 6 and n is the band's rows
// less 12: for a glyph band, its upper half. Returns whether nothing was
// counted.
bool pattern_histogram(const uint8_t* rows, int stride, int bytes, int n) {
  std::memset(smooth.histogram, 0, sizeof smooth.histogram);
  if (n > 4 && bytes >= 3) {
    const uint8_t* band = rows - 6L * stride;
    for (int k = 0; k <= (n - 5) >> 1; ++k)
      pattern_histogram_row(band + long{7 + k} * stride, band + long{8 + k} * stride,
                            band + long{9 + k} * stride, bytes);
  }
  long total = 0;
  for (int32_t c : smooth.histogram) total += c;
  smooth.total = static_cast<int32_t>(std::min<long>(total, INT32_MAX));
  return smooth.total == 0;
}

// How well `level` keeps the band's patterns: rewards kept ink and kept
// background, penalises what the threshold would flip.
double smooth_level_score(int level) {
  long keep_clear = 0, keep_set = 0, flip_clear = 0, flip_set = 0;
  for (int b = 0; b < 512; ++b) {
    const int c = smooth.histogram[b];
    if (c <= 0) continue;
    const int t = kPatternWeight[b];
    const int complement = 100 - kPatternWeight[b ^ 511];
    if ((b & 0x10) != 0) {
      if (level >= t) (level < complement ? keep_set : flip_set) += c;
    } else if (level < complement) {
      (level < t ? flip_clear : keep_clear) += c;
    }
  }
  if (smooth.total == 0) return 0.0;
  return static_cast<double>(keep_clear + keep_set - 20 * flip_clear - 15 * flip_set) /
         smooth.total;
}

void smooth_choose_level() {
  double best = -999999.0;
  int chosen = 0;
  for (int level = 0; level < kLevels; ++level) {
    const double score = smooth_level_score(level);
    if (score > best) {
      best = score;
      chosen = level;
    }
  }
  smooth.level = chosen;
  smooth.tables_current = false;
}

void smooth_build_tables() {
  for (int i = 0; i < 64; ++i) {
    const uint8_t d = smooth.level < vote_weight(i) ? 1 : 0;
    smooth.decide_own[i] = d;
    smooth.decide_partner[((i & 7) << 3) | (i >> 3)] = d;
  }
  smooth.tables_current = true;
}

// ---- the filter -----------------------------------------------------------------

// Rewrites bytes 1 .. bytes - 2 of row a (and of row b when write_b), each
// row being the other's partner. Both rows are read as they were before the
// call: a byte is written only once the windows have moved past it.
void smooth_row_pair(int bytes, uint8_t* a, uint8_t* b, bool write_b) {
  unsigned last_a = 0;  // old rightmost pixel of the byte before (clear left of byte 1)
  unsigned last_b = 0;
  for (int j = 1; j <= bytes - 2; ++j) {
    const unsigned old_a = a[j];
    const unsigned old_b = b[j];
    // Ten pixels: the one before the byte, the byte, the one after it.
    const unsigned wa = (last_a << 9) | (old_a << 1) | (a[j + 1] >> 7);
    const unsigned wb = (last_b << 9) | (old_b << 1) | (b[j + 1] >> 7);
    unsigned out_a = 0, out_b = 0;
    for (int i = 0; i < 8; ++i) {
      const unsigned oa = (wa >> (7 - i)) & 7;
      const unsigned ob = (wb >> (7 - i)) & 7;
      const unsigned index = (oa << 3) | ob;
      out_a = (out_a << 1) | smooth.decide_own[index];
      out_b = (out_b << 1) | smooth.decide_partner[index];
    }
    last_a = old_a & 1;
    last_b = old_b & 1;
    a[j] = static_cast<uint8_t>(out_a);
    if (write_b) b[j] = static_cast<uint8_t>(out_b);
  }
}

// Rows as band row numbers; r0 is band row 6 and n the band's rows less 12.
// Row 8 takes row 7 as its partner, then the pairs (9, 10), (11, 12), ...
// each row the other's partner, and the row after them the row below it.
void smooth_rows(uint8_t* r0, int stride, int bytes, int n) {
  if (!smooth.tables_current) smooth_build_tables();
  uint8_t* band = r0 - 6L * stride;
  auto row = [&](int r) { return band + long{r} * stride; };
  smooth_row_pair(bytes, row(8), row(7), false);
  const int k = n > 7 ? ((n - 8) >> 1) + 1 : 0;
  for (int p = 0; p < k; ++p) smooth_row_pair(bytes, row(9 + 2 * p), row(10 + 2 * p), true);
  smooth_row_pair(bytes, row(9 + 2 * k), row(10 + 2 * k), false);
}

}  // namespace

uint8_t* copy_page_band(int y, int x, int rows, int width, int plane, int pad, uint8_t* dst) {
  if (plane != 0 && plane != 1) throw_error(kErrBandPlane);
  rows = std::max(rows, 0);
  width = std::max(width, 0);
  pad = std::max(pad, 0);
  const int stride = smooth_band_stride(pad + width);
  if (!dst) {
    dst = static_cast<uint8_t*>(engine_alloc(1, long{stride} * std::max(rows, 1),
                                             kAllocLargeBlock, nullptr));
    if (!dst) return nullptr;
  }
  image_plane_select(plane);
  const StorePlane& page = image_plane(plane);
  // The columns of the rectangle that lie on the page; the rest read clear.
  const int from = std::max(x, 0);
  const int to = std::min(x + width, page.width);
  for (int r = 0; r < rows; ++r) {
    uint8_t* out = dst + long{r} * stride;
    std::memset(out, 0, static_cast<size_t>(stride));
    const int py = y + r;
    if (py < 0 || py >= page.height || from >= to) continue;
    // Rows of one 32-row strip lie bytes_per_row apart from its first row.
    const uint8_t* strip = strip_row_ptr(py & ~31);
    const uint8_t* in = strip + long{py & 31} * page.bytes_per_row;
    bits_copy_span(out, pad + (from - x), in, from, to - from);
  }
  return dst;
}

int smooth_bitmap_patterns(const SmoothBand* band) {
  if (!band || !band->bits || band->rows <= 0 || band->width <= 0) return 1;
  const int bytes = std::min(band->width >> 3, band->stride);
  const int n = band->rows - 12;
  uint8_t* r0 = band->bits + 6L * band->stride;
  if (pattern_histogram(r0, band->stride, bytes, n)) return 1;
  smooth_choose_level();
  smooth_rows(r0, band->stride, bytes, n);
  return 0;
}

GlyphImage* smooth_glyph(const GlyphImage* glyph) {
  const BitImage& h = glyph->header;
  const long copy_bytes = long{h.size} + static_cast<long>(sizeof(BitImage));
  const long result_bytes = std::max<long>(copy_bytes, static_cast<long>(sizeof(GlyphImage)));
  auto* result = static_cast<GlyphImage*>(engine_alloc(1, result_bytes, 0, nullptr));
  if (!result) return nullptr;
  const int rows = std::max<int>(h.rows, 0);
  const int width = std::max<int>(h.width, 0);
  const int stride = smooth_band_stride(width + 16);
  auto* work = static_cast<uint8_t*>(
      engine_alloc(1, long{stride} * (rows + 16), kAllocZero, page_list()));
  if (!work) {
    engine_free(result);
    return nullptr;
  }
  std::memcpy(result, glyph, static_cast<size_t>(copy_bytes));
  if (rows > 0 && width > 0) {
    bitmap_copy_rect(h.bits(), 0, 0, h.bytes_per_row, work, 8, 8, stride, rows, width);
    const SmoothBand band{work, width + 16, rows + 16, stride};
    if (smooth_bitmap_patterns(&band) == 0)
      bitmap_copy_rect(work, 8, 8, stride, result->header.bits(), 0, 0, h.bytes_per_row, rows,
                       width);
  }
  engine_free(work);
  return result;
}
