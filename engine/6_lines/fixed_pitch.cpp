/*
 * Decides whether a line's character records come from a fixed-pitch font, then uses that pitch to
 * set word breaks and to cut over-wide records into cells. pitch_measure bins the centre-to-centre
 * advances of records along a linked ring and accepts one sharp histogram peak. group_pitch runs
 * it for digit pairs, letter pairs and all pairs, and stores the results in a FontClass's pitch
 * and pitch_alt. detect_fixed_pitch reads those class pitches for a line and keeps the widest
 * class in file-level state, which split_glyph_into_cells reads through fixed_pitch_class, so it
 * must run first. pitch_word_breaks, line_pitch_fix and split_by_pitch then rewrite the line's
 * word flags and records.
 */
#include "6_lines/fixed_pitch.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "1_base/heap.h"
#include "1_base/intmath.h"
#include "2_records/ambiguity.h"
#include "2_records/char_buffer.h"
#include "2_records/char_codes.h"
#include "2_records/font_class.h"
#include "2_records/glyph_holder.h"
#include "2_records/page_glyph_store.h"
#include "3_geometry/features.h"
#include "3_geometry/glyph_ops.h"
#include "3_geometry/profile.h"
#include "3_geometry/work_glyph.h"
#include "5_glyphs/classify.h"
#include "5_glyphs/glyph_queue.h"
#include "6_lines/font_groups.h"
#include "6_lines/line_context.h"
#include "6_lines/word_gaps.h"

namespace {

// Each histogram has 64 bins, and a bin index is half the centre distance, because count_pairs
// halves it.
constexpr int kBins = 64;
// Flag bit ORed into every record that split_glyph_into_cells produces.
constexpr uint32_t kCharPitchPiece = 0x800;

// Class slot of the widest pitch seen by the last detect_fixed_pitch call, reset to 0 at its
// start.
int pitch_class_state = 0;

bool is_digit(int code) { return code >= '0' && code <= '9'; }
bool is_punct(int code) { return code_class(code) & kClassPunct; }
// Only codes 1 to 255 are looked up, so code 0 never matches the list's terminator.
bool in(int code, const char* list) { return code > 0 && code < 256 && std::strchr(list, code); }

// Returns the font table slot for class c, or null when there is no table or c lies outside the
// slots.
const FontClass* class_at(const LineContext* ctx, int c) {
  if (!ctx->font_table || c < 0 || c >= kFontClassSlots) return nullptr;
  return &ctx->font_table[c];
}

// The class's fixed pitch: its pitch, else its digit pitch; 0 for none.
int class_pitch(const FontClass& f) {
  if (f.pitch > 1) return f.pitch;
  if (f.pitch_alt > 1) return f.pitch_alt;
  return 0;
}

// Advance histograms for all counted pairs, for pairs with a narrow letter and for pairs with a
// wide letter, with their totals.
struct PitchHists {
  uint16_t advance[kBins];
  uint16_t narrow[kBins];
  uint16_t wide[kBins];
  int pairs, narrow_pairs, wide_pairs;
};

// Walks the ring in links starting at first and pairs each qualifying record with the record right
// after it in chars, not with its link successor. k selects the pairs: 0 takes digit-digit pairs,
// 1 takes pairs not led by a digit, 2 takes all pairs; for k 0 and 1, punctuation is excluded on
// both sides.
void count_pairs(const CharRecord* chars, int end, const int16_t* links, int first, int k,
                 PitchHists* h) {
  *h = PitchHists{};
  int i = first;
  // The guard bounds the walk if the links never lead back to first.
  for (int guard = 0; guard <= kPageRecordsMax; ++guard) {
    const CharRecord& a = chars[i];
    // A word-final record still counts if it is code 311, a hyphen, an underscore or a code of 128
    // or more.
    const bool a_ok = a.code != kCodeReject && !(a.line_flags & (kLineEnd | kLineDeleted | kLinePending)) &&
                      (!(a.line_flags & kLineWordEnd) || a.code == 311 || a.code == '-' ||
                       a.code == '_' || a.code >= 128);
    if (a_ok && i + 1 < end) {
      const CharRecord& b = chars[i + 1];
      bool ok = b.code != kCodeReject && b.code != kCodeNewline &&
                !(b.line_flags & (kLineDeleted | kLinePending));
      if (ok && k == 0) ok = is_digit(a.code) && is_digit(b.code);
      if (ok && k == 1) ok = !is_digit(a.code);
      if (ok && k < 2) ok = !is_punct(a.code) && !is_punct(b.code);
      if (ok) {
        // Example: a.left 10 and width 8 give centre 14, b.left 30 and width 10 give centre 35,
        // and (70 - 28) >> 2 gives bin 10.
        const int index = (2 * b.left + b.width - 2 * a.left - a.width) >> 2;
        if (index >= 1 && index <= 63) {
          ++h->advance[index];
          ++h->pairs;
          if (in(a.code, "Iil1") || in(b.code, "Iil1")) {
            ++h->narrow[index];
            ++h->narrow_pairs;
          }
          if (in(a.code, "MWmw") || in(b.code, "MWmw")) {
            ++h->wide[index];
            ++h->wide_pairs;
          }
        }
      }
    }
    i = links[i];
    // Stops when the ring closes or a link leaves the valid range.
    if (i == first || i < 0 || i >= end) break;
  }
}

// Gives the index of the first highest bin, or 0 for an all-zero histogram.
int first_max(const uint16_t* h, int n) {
  int best = 0;
  for (int i = 1; i < n; ++i)
    if (h[i] > h[best]) best = i;
  return best;
}

}  // namespace

// ---- measuring --------------------------------------------------------------------------------

void close_narrow_dips(int r, uint16_t* hist, int n) {
  // Raises each inner bin to the smaller of the highest bin within r on its left and the highest
  // within r on its right. It reads an unchanged copy, so a lift never feeds the next bin. Example
  // with r 1: bins 5, 0, 6 turn the middle bin into 5.
  if (r <= 0 || n <= 2 * r) return;
  uint16_t copy[kBins];
  std::memcpy(copy, hist, sizeof(uint16_t) * static_cast<size_t>(std::min(n, kBins)));
  for (int c = r; c < n - r && c < kBins; ++c) {
    int before = 0, after = 0;
    for (int k = 1; k <= r; ++k) {
      before = std::max<int>(before, copy[c - k]);
      after = std::max<int>(after, copy[c + k]);
    }
    const int lift = std::min(before, after);
    if (lift > hist[c]) hist[c] = static_cast<uint16_t>(lift);
  }
}

// Grows an inclusive range outward from peak while the companded samples stay above percent of the
// peak's raw count, which is itself put through compand_count.
void peak_extent(int percent, const uint16_t* hist, int peak, const int8_t* samples, int length,
                 int* from, int* to) {
  const int limit = compand_count(static_cast<uint16_t>(percent * hist[peak] / 100));
  int l = peak, h = peak;
  while (l > 0 && samples[l - 1] > limit) --l;
  while (h + 1 < length && samples[h + 1] > limit) ++h;
  *from = l;
  *to = h;
}

// Returns the advance C of the selected pairs. It returns 0 when there are too few pairs or in one
// borderline case, -1 when the histogram looks proportional or unclear, and -C when a strong
// second peak lies close to the first.
int pitch_measure(const CharRecord* chars, int end, const int16_t* links, int first, int k,
                  int min_pairs, int dpi) {
  PitchHists h;
  count_pairs(chars, end, links, first, k, &h);
  const int pairs = h.pairs;
  if (pairs < min_pairs) return 0;

  // Smoothed histogram, companded, with its polyline.
  close_narrow_dips(div_round(first_max(h.advance, kBins), 10), h.advance, kBins);
  build_companded_profile(h.advance, kBins);
  // The profile lives in the shared glyph scratch image, so nothing may rebuild it before this
  // function returns.
  const RowInkProfile& prof = glyph_scratch_image()->row_ink;
  const PolyProfile& poly = prof.fine;
  const int8_t* s = prof.samples;
  const int last = poly.last_vertex;
  const int v = profile_argmax_fwd(poly.value, 0, last);
  if (v < 0) return -1;
  const int g = poly.pos[v];

  int l70, h70;
  peak_extent(70, h.advance, g, s, kBins, &l70, &h70);
  const int w70 = h70 - l70 + 1;
  if (w70 > 2 && w70 > (poly.run[v] + 2) / 4) return -1;
  // C is the sum of both ends of the 70 percent extent, which is twice its centre bin and so is
  // back in record units: an extent of 9 to 11 gives C 20.
  const int C = l70 + h70;
  if (C <= 0) return -1;

  // Narrow letters advancing less than wide ones mark a proportional font.
  auto share = [&](const uint16_t* hist, int n, int min_pct) {
    if (n < 3 || percent_of(n, pairs) < min_pct) return 100;
    // The median bin is doubled and compared with C, so narrow letters advancing the full pitch
    // give about 100; 100 also marks too few pairs.
    return percent_of(2 * std::max(histogram_median_index(hist, n, kBins), 0), C);
  };
  const int N = share(h.narrow, h.narrow_pairs, 4);
  const int W = share(h.wide, h.wide_pairs, 2);
  // Wide letters advancing well beyond narrow ones point to a proportional face.
  if (W - N >= 26) return -1;

  int l50, h50, l20, h20;
  peak_extent(50, h.advance, g, s, kBins, &l50, &h50);
  peak_extent(20, h.advance, g, s, kBins, &l20, &h20);
  int S = 0;
  for (int b = l50; b <= h50; ++b) S += h.advance[b];
  // The 20 percent extent may span at most 30 when narrow letters are unknown, else N less 70, so
  // short narrow advances tighten the limit.
  const int L = N == 100 ? 30 : N - 70;
  if (percent_of(h20 - l20 + 1, C) > L) return -1;
  if (percent_of(S, pairs) < 30) return -1;

  // Valleys beside the peak.
  int lf = 0, rf = 0;
  poly_peak_feet(&poly, v, &lf, &rf);
  const int rv = profile_argmin_fwd(s, g, poly.pos[rf]);
  const int lv = profile_argmin_back(s, poly.pos[lf], g);
  if (rv < 0 || lv < 0) return -1;
  // M is the higher valley beside the peak, P the number of bins strictly between the valleys, and
  // D the peak's height above M.
  const int M = std::max(s[lv], s[rv]);
  const int P = rv - lv - 1;
  if (P < M) return -1;
  const int D = s[g] - M;
  if (D < 3 * P || D < 5 * poly.value[lf] || D < 5 * poly.value[rf]) return -1;
  // R is about cells per inch: dpi 300 with C 20 gives 15, while C 18 gives 17 and then needs at
  // least 25 pairs, R below 20 and D of at least 6P.
  const int R = div_round(dpi, C);
  if (R > 15 && (pairs < 25 || R >= 20 || D < 6 * P)) return -1;
  // A moderate peak passes only with low valleys. D exactly 3P returns 0 as undecided; otherwise
  // narrow letters must keep the full advance.
  if (D < 4 * P) {
    if (M >= 2) return -1;
    if (D == 3 * P) return 0;
    if (N < 90) return -1;
  }

  // The next peak: a second peak close to the first is a proportional
  // font's spread, one at twice the advance the next cell.
  int w = rf;
  while (w < last && poly.value[w + 1] < poly.value[w]) ++w;
  int next = -1;
  for (int u = w + 1; u <= last; ++u)
    if (next < 0 || poly.value[u] > poly.value[next]) next = u;
  int left_high = -1;
  for (int u = 0; u < lf; ++u) left_high = std::max<int>(left_high, poly.value[u]);
  // Any peak left of the main one must be low, or no higher than the next peak to the right.
  const bool set = lf <= 1 || left_high < 3 || (next >= 0 && poly.value[next] >= left_high);
  if (!set) return -1;
  // When there is no notable next peak, or it lies far out, such as at twice the advance, C is
  // kept; a close peak gives -C.
  if (next < 0 || poly.value[next] < 3 || percent_of(g, poly.pos[next]) < 65) return C;
  return -C;
}

// Measures one group over the ring in record_work that starts at the group's first record. Group 0
// starts at line_start and needs 3 pairs instead of 15. The digit result goes to pitch_alt. The
// letter result goes to pitch, unless the digit and letter results are both 0, in which case a
// positive all-pairs result is used.
void group_pitch(LineContext* ctx, int group) {
  if (!ctx->font_groups || !ctx->record_work) return;
  FontClass& f = ctx->font_groups[group];
  const int end = std::min(ctx->batch_count, ctx->char_capacity);
  int first = -1;
  if (group == 0) {
    first = ctx->line_start;
  } else {
    for (int i = 0; i < end; ++i)
      if (ctx->char_records[i].font_class == group) {
        first = i;
        break;
      }
  }
  int d[3] = {-1, -1, -1};
  if (first >= 0) {
    const int min_pairs = group == 0 ? 3 : 15;
    for (int k = 0; k < 3; ++k)
      d[k] = pitch_measure(ctx->char_records, end, ctx->record_work, first, k, min_pairs, ctx->dpi);
  }
  // A rejected digit measure makes the letter pitch negative, and a negative letter pitch makes
  // both negative; magnitudes are kept.
  if (d[0] < 0) d[1] = -std::abs(d[1]);
  if (d[1] < 0) {
    d[0] = -std::abs(d[0]);
    d[1] = -std::abs(d[1]);
  }
  f.pitch_alt = static_cast<int16_t>(d[0]);
  f.pitch = static_cast<int16_t>(d[0] == 0 && d[1] == 0 && d[2] > 0 ? d[2] : d[1]);
}

void group_pitch_all(LineContext* ctx) {
  if (!ctx->font_groups || !ctx->record_work) return;
  const int end = std::min(ctx->batch_count, ctx->char_capacity);
  int16_t last[kFontGroupSlots + 1];
  const int count = std::min(ctx->font_work_count, kFontGroupSlots - 1);
  // Fills record_work with one ring per group before group_pitch walks them; count stays one below
  // the slot count.
  link_group_records(count, ctx->char_records, last, ctx->record_work, end);
  for (int g = 1; g <= count; ++g) group_pitch(ctx, g);
}

// ---- lines -----------------------------------------------------------------------------------

int fixed_pitch_class() { return pitch_class_state; }

// Takes the lowest and highest class pitch over the line's records up to kLineEnd. A class with a
// rejected digit pitch and no letter pitch returns 0 at once. Unless force is set, it needs more
// than one tall record, classed records above 30 percent of those, and pitches within 2 units. It
// returns their midpoint if that exceeds 10, and stores the midpoint negated and capped at 127 as
// the line's word_gap. Example: pitches 20 and 22 give 21.
int detect_fixed_pitch(LineContext* ctx, LineCharRecord* records, int n, bool force) {
  pitch_class_state = 0;
  if (!ctx->font_table || n <= 0) return 0;
  LineMetrics& m = ctx->metrics[ctx->line_index];
  const int half = m.unit / 2;
  int T = 0, count = 0, lo = 0, hi = 0;
  for (int i = 0; i < n; ++i) {
    const CharRecord& r = records[i].base;
    // Records taller than half the line unit are tall; count tallies classed records, not distinct
    // classes.
    if (r.height > half) ++T;
    const FontClass* f = class_at(ctx, r.font_class);
    if (f) {
      const int p = class_pitch(*f);
      if (p == 0 && f->pitch_alt < 0 && f->pitch <= 1) return 0;
      if (p > 1) {
        ++count;
        if (lo == 0 || p < lo) lo = p;
        if (p > hi) {
          hi = p;
          // The state stays set even when the checks below return 0.
          pitch_class_state = r.font_class;
        }
      }
    }
    if (r.line_flags & kLineEnd) break;
  }
  if (hi == 0) return 0;
  if (!force && (T <= 1 || percent_of(count, T) <= 30 || hi - lo > 2)) return 0;
  const int p = (lo + hi) / 2;
  if (p <= 10) return 0;
  m.word_gap = static_cast<int8_t>(-std::min(p, 127));
  return p;
}

// Sets word flags between neighbours from their centre distance and the pitch of their shared
// class. Pairs from two different classes are skipped, and so are unclassed pairs unless any_class
// is set; font table slot 0 then supplies the pitch. A one-record line becomes a single word.
void pitch_word_breaks(LineContext* ctx, LineCharRecord* records, int n, bool any_class) {
  if (n <= 0 || !ctx->font_table) return;
  int end = 0;
  while (end < n - 1 && !(records[end].base.line_flags & kLineEnd)) ++end;
  if (end == 0) {
    records[0].base.line_flags |= kLineWordStart | kLineWordEnd | kLineEnd;
    return;
  }
  auto numeric = [](int a, int b) {
    // A digit next to a digit, or next to the listed commas, periods and brackets, uses the digit
    // pitch.
    return (is_digit(a) && (is_digit(b) || in(b, ",.])"))) || (is_digit(b) && in(a, ",.[("));
  };
  for (int i = 0; i < end; ++i) {
    CharRecord& a = records[i].base;
    CharRecord& b = records[i + 1].base;
    const int ca = a.font_class, cb = b.font_class;
    if (ca > 0 && cb > 0 && ca != cb) continue;
    if (ca <= 0 && cb <= 0 && !any_class) continue;
    const FontClass* f = class_at(ctx, ca > 0 ? ca : cb > 0 ? cb : 0);
    if (!f) continue;
    a.line_flags &= static_cast<uint16_t>(~kLineDeleted);
    if (a.code == kCodeVerticalRule || b.code == kCodeVerticalRule) {
      a.line_flags |= kLineWordEnd;
      b.line_flags |= kLineWordStart;
      continue;
    }
    const int h = (b.left + b.width / 2) - (a.left + a.width / 2);
    int q = f->pitch;
    if (numeric(a.code, b.code) && std::abs(f->pitch_alt) > 1) q = f->pitch_alt;
    if (q > 0) {
      // A positive pitch decides both ways: with q 20, h 31 breaks (62 > 60) and h 30 joins.
      if (2 * h > 3 * q) {
        a.line_flags |= kLineWordEnd;
        b.line_flags |= kLineWordStart;
      } else {
        a.line_flags &= static_cast<uint16_t>(~kLineWordEnd);
        b.line_flags &= static_cast<uint16_t>(~kLineWordStart);
      }
    } else if (q < -1 && 5 * h <= -6 * q) {
      a.line_flags &= static_cast<uint16_t>(~kLineWordEnd);
      b.line_flags &= static_cast<uint16_t>(~kLineWordStart);
    }
  }
  CharRecord& last = records[end].base;
  // The last record always ends a word, and the first always starts one.
  last.line_flags = static_cast<uint16_t>((last.line_flags & ~kLineDeleted) | kLineWordEnd);
  records[0].base.line_flags |= kLineWordStart;
}

// Runs when the line has unclassed records and over half of its records are unclassed or in a
// class with a positive pitch. It measures the line as group 0 over a temporary ring, then looks
// for a class whose pitch lies within 15 percent of that pitch, its half or its third. The match,
// or group 0 itself, sits in table slot 0 while the records and word breaks are rebuilt, and the
// slot is cleared afterwards.
int line_pitch_fix(LineContext* ctx) {
  if (!ctx->font_table || !ctx->font_groups || ctx->line_count <= 0) return 0;
  LineCharRecord* cur = ctx->current;
  int end = 0;
  while (end < ctx->line_count - 1 && !(cur[end].base.line_flags & kLineEnd)) ++end;
  const int n = end + 1;
  int a = 0, u = 0;
  for (int i = 0; i < n; ++i) {
    const int c = cur[i].base.font_class;
    if (c <= 0) {
      ++u;
      continue;
    }
    const FontClass* f = class_at(ctx, c);
    if (f && (f->pitch > 0 || f->pitch_alt > 0)) ++a;
  }
  if (u == 0 || percent_of(a + u, n) <= 50) return 0;

  auto* links = static_cast<int16_t*>(
      engine_alloc(ctx->char_capacity, sizeof(int16_t), kAllocZero, page_list()));
  if (!links) return 0;
  int16_t* saved = ctx->record_work;
  ctx->record_work = links;
  for (int i = 0; i < n; ++i) {
    const int k = ctx->line_start + i;
    // The last record links back to line_start, which closes the ring that count_pairs walks.
    links[k] = static_cast<int16_t>(i + 1 < n ? k + 1 : ctx->line_start);
  }
  group_pitch(ctx, 0);
  // record_work is restored before the links are freed.
  ctx->record_work = saved;
  engine_free(links);

  const FontClass& w = ctx->font_groups[0];
  const int c = w.pitch > 0 ? w.pitch : w.pitch_alt > 0 ? w.pitch_alt : 0;
  if (c <= 0) return 0;
  FontClass* table = ctx->font_table;
  bool matched = false;
  for (int j = 1; j <= 3 && !matched && ctx->font_class_count > 0; ++j) {
    // Example: c 40 with j 2 gives 20, which a class of pitch 22 matches.
    const int f = div_round(c, j);
    for (int k = 1; k <= ctx->font_class_count && k < kFontClassSlots; ++k) {
      const int e = table[k].pitch > 0 ? table[k].pitch : table[k].pitch_alt;
      if (e > 0 && percent_of(std::abs(e - f), e) < 15) {
        table[0] = table[k];
        matched = true;
        break;
      }
    }
  }
  if (!matched) table[0] = w;
  setup_line_records(cur, ctx->char_records + ctx->line_start, ctx->line_count, false, ctx);
  pitch_word_breaks(ctx, cur, ctx->line_count, true);
  table[0] = FontClass{};
  return 1;
}

// ---- splitting -------------------------------------------------------------------------------

void copy_glyph_columns(const GlyphImage* source, GlyphImage* destination, int from, int width) {
  // Copies every row of columns from through from+width-1, then runs glyph_ink_bounds when rows
  // remain.
  glyph_extract_rect(destination, source, 0, from, source->header.rows - 1, from + width - 1);
  if (destination->header.rows > 0) glyph_ink_bounds(destination, destination);
}

// Cuts record index's queued image into cells and classifies each piece. Each cut is tried at its
// nominal column and at two offsets, starting from the left offset that served the previous cell.
// The first reading that is not 0 or a speck is kept, and cells that cannot be read become
// rejects. The pieces replace the record, and the function returns how many records it added.
int split_glyph_into_cells(LineContext* ctx, const BitImage* queued, int cells, int pitch,
                           int index) {
  CharRecord& whole = ctx->char_records[index];
  const FontClass* fc = class_at(ctx, fixed_pitch_class());
  // Records much taller than the class's cap height, or at most half its x height, are not split.
  if (fc && fc->cap_height > 0 && 3 * fc->cap_height < 2 * whole.height) return 0;
  if (fc && fc->x_height > 0 && fc->x_height / 2 >= whole.height) return 0;
  const int w = queued->width;
  // Example: 30 columns in 6 cells give 5 each and pass, while 7 cells round to 4 and fail.
  if (cells <= 0 || cells > 64 || div_round(w, cells) < 5) return 0;
  if (queued->rows <= 0 || queued->rows > kGlyphLimitRows) return 0;
  const long bytes = static_cast<long>(queued->rows) * queued->bytes_per_row;
  if (bytes > kWorkGlyphBitmapBytes) return 0;

  // The image copy and every cell's holder are released together by popping back to this mark.
  BlockHeader* mark = page_heap_top();
  auto* image = static_cast<GlyphImage*>(
      engine_alloc(1, static_cast<long>(kWorkGlyphBytes), kAllocZero, page_list()));
  if (!image) return 0;
  image->header = *queued;
  image->header.size = static_cast<uint16_t>(bytes);
  std::memcpy(image->header.bits(), queued->bits(), static_cast<size_t>(bytes));

  const int shift = queued->scale_shift;
  // Pieces may be about 1.2 pitches wide, and cuts move by a tenth of a pitch plus one, both in
  // scaled columns: pitch 20 at shift 0 gives a limit of 24 and offsets of 3.
  const int max_width = ((154 * pitch + 64) >> 7) >> shift;
  const int H = (pitch >> shift) / 10;
  const int offsets[3] = {0, -(H + 1), H + 1};
  CharRecord pieces[64];
  int m = 0;
  int left = 0, left_choice = 0;
  for (int i = 1; i <= cells; ++i) {
    const int right = div_round(i * w, cells) - 1;
    GlyphHolder* holder = heap_alloc_blocks(1);
    if (!holder) {
      page_heap_pop_to(mark);
      return 0;
    }
    bool kept = false;
    int used_right = right;
    for (int t = 0; t < 3 && !kept; ++t) {
      const int li = (left_choice + t) % 3;
      // The first cell always starts at column 0, and the last always ends at w - 1.
      const int l = std::max(0, left + (i == 1 ? 0 : offsets[li]));
      for (int rj = 0; rj < 3 && !kept; ++rj) {
        const int r = std::min(w - 1, right + (i == cells ? 0 : offsets[rj]));
        const int pw = r - l + 1;
        if (pw <= 0 || pw > max_width || pw > kGlyphMaxWidth) continue;
        GlyphHolder* result = nullptr;
        for (int attempt = 0; attempt < 2 && !result; ++attempt) {
          *holder->char_record = CharRecord{};
          copy_glyph_columns(image, holder->glyph_image, l, pw);
          if (holder->glyph_image->header.rows <= 0) break;
          result = attempt == 0 ? classify_glyph(holder, kClassifyAny, 254, &ctx->page_stats, 0)
                                : classify_glyph(holder, kClassifyLetterOrDigit, 1536,
                                                 &ctx->page_stats, 0);
        }
        if (!result || result->char_record->code == 0 || result->char_record->code == kCodeSpeck)
          continue;
        CharRecord rec{};
        char_copy_from_result(&rec, result);
        // A second-shape a inside a run of cells is an o of a monospaced
        // face; its stored glyph stops answering the a.
        if (rec.code == kCodeSecondA && i < cells) {
          rec.code = 'o';
          StoredGlyph* e = glyph_store_find_id(rec.glyph_id);
          if (e && (e->code == kCodeSecondA || e->code == 268)) {
            e->code = kSetRoundO;
            e->member_mask = set_full_mask(kSetRoundO);
          }
        }
        ++ctx->page_stats.pitch_splits;
        pieces[m] = rec;
        kept = true;
        // The next cell starts from this left choice and just after the right edge actually used.
        left_choice = li;
        used_right = r;
      }
    }
    if (!kept) {
      // Nothing reads this cell: it stays as a reject of its own.
      copy_glyph_columns(image, holder->glyph_image, left, std::max(right - left + 1, 1));
      CharRecord rec{};
      rec.code = kCodeReject;
      if (holder->glyph_image->header.rows > 0) {
        char_set_box_from_glyph(&rec, &holder->glyph_image->header);
      } else {
        rec = whole;
        rec.code = kCodeReject;
      }
      pieces[m] = rec;
    }
    pieces[m].flags |= kCharPitchPiece;
    ++m;
    left = used_right + 1;
  }
  page_heap_pop_to(mark);
  // One piece is stored per cell, so this only rejects a single cell.
  if (m <= 1) return 0;
  const uint16_t flags = whole.line_flags;
  if (!char_buffer_make_room(index + 1, m - 1, &ctx->char_count, &ctx->batch_count)) return 0;
  for (int k = 0; k < m; ++k) {
    CharRecord& r = ctx->char_records[index + k];
    r = pieces[k];
    // Pieces take the whole record's line flags; only the first keeps word start, and only the
    // last gets back line end and word end.
    r.line_flags = static_cast<uint16_t>(flags & ~(kLineEnd | kLineWordEnd));
    if (k > 0) r.line_flags &= static_cast<uint16_t>(~kLineWordStart);
  }
  ctx->char_records[index + m - 1].line_flags |= flags & (kLineEnd | kLineWordEnd);
  return m - 1;
}

// Gives the cell count, or 0. The width must exceed a pitch and a quarter, and its distance to the
// nearest multiple must be within about a fifth of n pitches. Example: pitch 20 and width 62 give
// n 3, a remainder of 2 and a limit of 12; width 44 gives 2.
int pitch_cells(int width, int pitch) {
  if (pitch <= 0 || width <= pitch + ((32 * pitch + 64) >> 7)) return 0;
  const int n = div_round(width, pitch);
  int e = width % pitch;
  if (e > pitch / 2) e = pitch - e;
  // A remainder far from a whole number of cells is no run of cells.
  return e <= ((26 * n * pitch + 64) >> 7) ? n : 0;
}

// Splits the line's multi-cell records that have a pending queued glyph, while line records
// remain, and returns how many records were added. The first split writes the line back to
// char_records, where the splitting takes place.
int split_by_pitch(LineContext* ctx, int pitch) {
  if (pitch <= 0) return 0;
  LineCharRecord* cur = ctx->current;
  int end = 0;
  while (end < ctx->line_count - 1 && !(cur[end].base.line_flags & kLineEnd)) ++end;
  int added = 0;
  bool written = false;
  for (int i = 0; i <= end && ctx->line_count + added < kLineRecordsMax - 1; ++i) {
    const CharRecord& r = cur[i].base;
    const int n = pitch_cells(r.width, pitch);
    if (n == 0) continue;
    const BitImage* queued = glyph_queue_find(r.glyph_id, kQueuePending);
    if (!queued) continue;
    if (!written) {
      put_char_records(cur, ctx->line_start, ctx->line_count, 0, ctx->char_records);
      written = true;
    }
    // Earlier splits shift the records after them, so the index adds the count inserted so far.
    added += split_glyph_into_cells(ctx, queued, n, pitch, ctx->line_start + i + added);
  }
  if (added) {
    ctx->line_count += added;
    setup_line_records(cur, ctx->char_records + ctx->line_start, ctx->line_count, false, ctx);
    finish_line_words(ctx, cur, ctx->line_count);
  }
  return added;
}
