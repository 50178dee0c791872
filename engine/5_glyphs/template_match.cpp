#include "5_glyphs/template_match.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "1_base/error.h"
#include "1_base/fault.h"

// The distances run a popcount per word; on x86-64 processors that have
// the instruction it is used, elsewhere the portable count. The loader
// picks the version once.
#if defined(__x86_64__) && defined(__GNUC__) && defined(__ELF__)
#define TEMPLATE_POPCOUNT_CLONES __attribute__((target_clones("popcnt", "default")))
#else
#define TEMPLATE_POPCOUNT_CLONES
#endif

namespace {

// The part of the source span [s0, s1) that lies in [d0, d1).
int template_overlap(int s0, int s1, int d0, int d1) {
  const int lo = s0 > d0 ? s0 : d0;
  const int hi = s1 < d1 ? s1 : d1;
  return hi > lo ? hi - lo : 0;
}

uint64_t template_word(const TemplateRecord& t, int i) {
  uint64_t w;
  std::memcpy(&w, t.bytes + 8 * i, 8);
  return w;
}

int template_count_and_not(const TemplateRecord& a, const TemplateRecord& b) {
  int n = 0;
  for (int i = 0; i < 4; ++i) n += std::popcount(template_word(a, i) & ~template_word(b, i));
  return n;
}

}  // namespace

void glyph_to_template16(const GlyphImage* glyph, TemplateRecord* out) {
  std::memset(out, 0, sizeof *out);
  const BitImage& head = glyph->header;
  int rows = head.rows < kGlyphMaxRows ? head.rows : kGlyphMaxRows;
  int cols = head.width < kGlyphMaxWidth ? head.width : kGlyphMaxWidth;
  if (rows <= 0 || cols <= 0) return;
  const int source_stride = head.bytes_per_row;
  if (source_stride <= 0) return;
  // Never read past the row or past the record behind the header.
  constexpr int kRecordBitmapBytes = static_cast<int>(sizeof(GlyphImage) - sizeof(BitImage));
  if (cols > 8 * source_stride) cols = 8 * source_stride;
  if (rows > kRecordBitmapBytes / source_stride) rows = kRecordBitmapBytes / source_stride;
  if (rows <= 0) return;

  // Pad the shorter side: a very thin glyph keeps part of its shape, a
  // roughly square one is stretched to the square.
  const bool pad_columns = rows > cols;
  const int longer = pad_columns ? rows : cols;
  const int shorter = pad_columns ? cols : rows;
  int padded = longer;
  if (longer > 3 * shorter)
    padded = shorter + (longer - shorter) / 3;
  else if (longer > 2 * shorter)
    padded = shorter + (longer - shorter) / 2;
  const int r = pad_columns ? rows : padded;
  const int c = pad_columns ? padded : cols;
  const int stride = (c + 7) / 8;

  // The padded copy comes from the process heap, not the engine heap.
  const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(r);
  auto* pad = fault_should_fail(FaultSite::large_block)
                  ? nullptr
                  : static_cast<uint8_t*>(std::calloc(bytes, 1));
  if (!pad) throw_error(pad_columns ? kErrTemplatePadColumns : kErrTemplatePadRows);
  const int row_offset = pad_columns ? 0 : (r - rows) / 2;
  const int col_offset = pad_columns ? (c - cols) / 2 : 0;
  const uint8_t* source = head.bits();
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x)
      if (source[y * source_stride + x / 8] & (0x80 >> (x % 8))) {
        const int px = x + col_offset;
        pad[(y + row_offset) * stride + px / 8] |= static_cast<uint8_t>(0x80 >> (px % 8));
      }

  // Area resampling: a source pixel is 16 x 16 units; cell j spans the
  // units [j c, (j + 1) c) across and cell i spans [i r, (i + 1) r) down.
  int row_sums[kGlyphMaxRows][kTemplateSide] = {};
  for (int y = 0; y < r; ++y)
    for (int x = 0; x < c; ++x) {
      if (!(pad[y * stride + x / 8] & (0x80 >> (x % 8)))) continue;
      const int j0 = 16 * x / c;
      const int j1 = (16 * x + 15) / c;
      for (int j = j0; j <= j1 && j < kTemplateSide; ++j)
        row_sums[y][j] += template_overlap(16 * x, 16 * x + 16, j * c, (j + 1) * c);
    }
  std::free(pad);

  int cells[kTemplateSide][kTemplateSide] = {};
  int fullest = 0;
  for (int y = 0; y < r; ++y) {
    const int i0 = 16 * y / r;
    const int i1 = (16 * y + 15) / r;
    for (int i = i0; i <= i1 && i < kTemplateSide; ++i) {
      const int wy = template_overlap(16 * y, 16 * y + 16, i * r, (i + 1) * r);
      if (!wy) continue;
      for (int j = 0; j < kTemplateSide; ++j) cells[i][j] += wy * row_sums[y][j];
    }
  }
  for (const auto& row : cells)
    for (int v : row)
      if (v > fullest) fullest = v;
  if (fullest == 0) return;

  // The threshold is relative to the fullest cell, not to the cell area.
  for (int i = 0; i < kTemplateSide; ++i) {
    uint16_t bits = 0;
    for (int j = 0; j < kTemplateSide; ++j) {
      int level = (cells[i][j] * 2550 / fullest + 5) / 10;
      if (level > 255) level = 255;
      if (level >= 127) bits |= static_cast<uint16_t>(0x8000 >> j);
    }
    template_set_row(*out, i, bits);
  }
}

TEMPLATE_POPCOUNT_CLONES int template_distance(const TemplateRecord& a, const TemplateRecord& b) {
  int n = 0;
  for (int i = 0; i < 4; ++i) n += std::popcount(template_word(a, i) ^ template_word(b, i));
  return n;
}

TEMPLATE_POPCOUNT_CLONES int template_ink(const TemplateRecord& t) {
  int n = 0;
  for (int i = 0; i < 4; ++i) n += std::popcount(template_word(t, i));
  return n;
}

TemplateRecord template_core_mask(const TemplateRecord& t) {
  uint16_t v[kTemplateSide];
  uint16_t h[kTemplateSide];
  for (int r = 0; r < kTemplateSide; ++r) {
    v[r] = template_row(t, r);
    const unsigned x = v[r];
    // An ink pixel goes when its two neighbours differ and so do the pixels
    // two columns away; the border columns always stay.
    const unsigned keep = ~((x >> 2) ^ (x << 2)) | ~((x >> 1) ^ (x << 1)) | 0x8001u;
    h[r] = static_cast<uint16_t>(x & keep);
  }
  for (int r = 0; r <= 13; ++r)
    h[r + 1] = static_cast<uint16_t>(h[r + 1] & (~(h[r] ^ v[r + 2]) | ~(v[r] ^ v[r + 2])));
  TemplateRecord out;
  for (int r = 0; r < kTemplateSide; ++r) template_set_row(out, r, h[r]);
  return out;
}

TemplateRecord template_tolerance_mask(const TemplateRecord& t) {
  TemplateRecord inverse;
  for (int i = 0; i < 32; ++i) inverse.bytes[i] = static_cast<uint8_t>(~t.bytes[i]);
  TemplateRecord core = template_core_mask(inverse);
  for (uint8_t& b : core.bytes) b = static_cast<uint8_t>(~b);
  return core;
}

TEMPLATE_POPCOUNT_CLONES TemplateEdgeMeasures template_edge_measures(
    const TemplateRecord& prototype, const TemplateRecord& glyph) {
  const TemplateRecord core_p = template_core_mask(prototype);
  const TemplateRecord core_g = template_core_mask(glyph);
  const TemplateRecord tol_p = template_tolerance_mask(prototype);
  const TemplateRecord tol_g = template_tolerance_mask(glyph);
  TemplateEdgeMeasures m;
  m.missing = template_count_and_not(core_p, glyph) + template_count_and_not(core_g, prototype);
  m.excess = template_count_and_not(glyph, tol_p) + template_count_and_not(prototype, tol_g);
  return m;
}

int template_confidence(int distance, int missing, int excess) {
  const int score = distance + 3 * (missing + excess);
  if (score >= kTemplateScoreFloor) return 10;
  return (500 - 2 * score) / 5;
}
