/*
 * Finds word breaks on a line from the gaps between its records. find_word_gaps scales gaps by the
 * line's typical height into bin codes, counts them in the context's gap table and compands the
 * table into a polyline profile held in the glyph scratch image. From that profile's letter-gap
 * peak, the valley after it and the word-gap peak it derives a word-gap threshold; gap_is_space
 * then judges each pair with extra rules for punctuation, apostrophes and numbers. The line
 * metrics take the unit, word and letter gaps and word count. Callers may preset nonzero gap
 * codes, which win over measured gaps; find_word_spaces starts from none.
 */
#include "lines/word_gaps.h"

#include <algorithm>
#include <cstring>

#include "core/intmath.h"
#include "glyphs/features.h"
#include "glyphs/glyph_image.h"
#include "glyphs/work_glyph.h"
#include "lines/ambiguity.h"
#include "lines/char_buffer.h"
#include "lines/char_codes.h"
#include "lines/fixed_pitch.h"
#include "lines/font_class.h"
#include "lines/line_context.h"

namespace {

constexpr int kCodeEmDash = 138;

int low(int code) { return code & 0xFF; }
// A zero low byte answers zero_counts instead of searching, since strchr would match the list's
// terminating zero.
bool in_list(int code, const char* list, bool zero_counts) {
  const int c = low(code);
  if (c == 0) return zero_counts;
  return std::strchr(list, c) != nullptr;
}
bool is_digit(int code) { return low(code) >= '0' && low(code) <= '9'; }
bool is_upper(int code) { return code_class(code) & kClassUpper; }
bool is_lower(int code) { return code_class(code) & kClassLower; }

// The polyline of the companded gap histogram and its samples.
struct Hist {
  // Vertex searches walk the vertices 0..last_vertex, sample searches walk bins up to kGapBins -
  // 1, and every search answers -1 when nothing qualifies; T bounds the tail sums.
  const PolyProfile* poly;
  const int8_t* s;
  int T;
  int last() const { return poly->last_vertex; }
  int pos(int v) const { return poly->pos[v]; }
  int val(int v) const { return poly->value[v]; }
  // Companded samples from bin `from` up to the top bin.
  int tail(int from) const {
    int sum = 0;
    for (int b = std::max(from, 0); b <= T && b < kGapBins; ++b) sum += s[b];
    return sum;
  }
  // First vertex whose bin is at least `bin`.
  int first_at_or_above(int bin) const {
    for (int v = 0; v <= last(); ++v)
      if (pos(v) >= bin) return v;
    return -1;
  }
  int last_at_or_below(int bin) const {
    for (int v = last(); v >= 0; --v)
      if (pos(v) <= bin) return v;
    return -1;
  }
  // Deepest vertex of [a, b]; first (or last) on ties; -1 for an empty range.
  int deepest(int a, int b, bool last_on_ties = false) const {
    int best = -1;
    for (int v = std::max(a, 0); v <= b && v <= last(); ++v)
      if (best < 0 || val(v) < val(best) || (last_on_ties && val(v) == val(best))) best = v;
    return best;
  }
  int highest(int a, int b, bool last_on_ties) const {
    int best = -1;
    for (int v = std::max(a, 0); v <= b && v <= last(); ++v)
      if (best < 0 || val(v) > val(best) || (last_on_ties && val(v) == val(best))) best = v;
    return best;
  }
  // Bin of the largest (smallest) sample of [a, b].
  int argmax(int a, int b, bool last_on_ties) const {
    int best = -1;
    for (int i = std::max(a, 0); i <= b && i < kGapBins; ++i)
      if (best < 0 || s[i] > s[best] || (last_on_ties && s[i] == s[best])) best = i;
    return best;
  }
  int argmin(int a, int b, bool last_on_ties) const {
    int best = -1;
    for (int i = std::max(a, 0); i <= b && i < kGapBins; ++i)
      if (best < 0 || s[i] < s[best] || (last_on_ties && s[i] == s[best])) best = i;
    return best;
  }
};

// Smallest divisor that keeps the height's bin, plus the 5-bin offset, inside the table; H is the
// height in those scaled units.
int height_gap_scale(int c, int* H) {
  int d = 1;
  while (c / d + 5 >= kGapBins) ++d;
  *H = c / d;
  return d;
}

}  // namespace

// Apostrophe, dot, slash and colon can stand inside a number.
int number_separator(int c) {
  c = low(c);
  return c == '\'' || c == '.' || c == '/' || c == ':';
}

// Bins 1..62 that are empty but have a non-empty neighbour get the neighbours' mean, read from the
// unsmoothed copy so filled bins do not feed each other: 4, 0, 6 becomes 4, 5, 6.
void smooth_even_gaps(uint16_t* hist) {
  uint16_t before[kGapBins];
  std::memcpy(before, hist, sizeof before);
  for (int i = 1; i <= 62; ++i) {
    if (before[i] != 0) continue;
    if (before[i - 1] == 0 && before[i + 1] == 0) continue;
    hist[i] = static_cast<uint16_t>((before[i - 1] + before[i + 1]) / 2);
  }
}

// The longest and second-longest runs of zero samples between lo and hi, each given by its last
// bin; a run still open at hi is not recorded, and a later run only displaces an earlier one when
// strictly longer.
ZeroRuns zero_runs(int hi, int lo, const int8_t* samples) {
  ZeroRuns r{-1, 0, -1, 0};
  int run = 0;
  for (int i = std::max(lo, 0); i <= hi && i < kGapBins; ++i) {
    if (samples[i] == 0) {
      ++run;
      continue;
    }
    if (run > 0) {
      const int end = i - 1;
      if (run > r.len1) {
        r.end2 = r.end1;
        r.len2 = r.len1;
        r.end1 = end;
        r.len1 = run;
      } else if (run > r.len2) {
        r.end2 = end;
        r.len2 = run;
      }
    }
    run = 0;
  }
  return r;
}

// Vertices from max(from, 1) to last - 1 that are at least as high as both neighbours compete on
// the samples of their bin and the bins beside it; ties go to the later one. 0 means no peak,
// since vertex 0 is never a candidate.
int strongest_peak(int from, const PolyProfile* poly, const int8_t* samples, int to) {
  const int last = poly->last_vertex;
  if (to >= last) to = last - 1;
  int best = 0;
  int best_sum = 0;
  for (int v = std::max(from, 1); v <= to; ++v) {
    const int val = poly->value[v];
    if (val < poly->value[v - 1] || val < poly->value[v + 1]) continue;
    const int p = poly->pos[v];
    int sum = samples[p];
    if (p > 0) sum += samples[p - 1];
    if (p + 1 < kGapBins) sum += samples[p + 1];
    if (best == 0 || sum >= best_sum) {
      best = v;
      best_sum = sum;
    }
  }
  return best;
}

int gap_is_space(const LineCharRecord* records, int i, int n, const int8_t* gap_codes, int S,
                 int P, int T) {
  const int g = gap_codes[i];
  const CharRecord& a = records[i].base;
  const CharRecord& b = records[i + 1].base;
  const CharRecord* c = i + 2 < n ? &records[i + 2].base : nullptr;
  // When the word gap is at least two and a half letter gaps, or the gap sits in the top bin, only
  // the threshold decides.
  if (2 * S >= 5 * P || g >= T) return g >= S;
  // A lowercase letter, then a capital, then a dot: the midpoint between letter and word gap is
  // enough.
  if (is_lower(a.code) && is_upper(b.code) && c && low(c->code) == '.' && g >= (P + S) / 2)
    return 1;
  // Before some records the threshold rises: by 1 when both have flag 0x400 and the word gap is
  // under twice the letter gap; before '!', ',' or '.' by 3 at the line end or before a capital,
  // else by 2; by 3 beside an apostrophe.
  int s2 = S;
  const bool b_stop = in_list(b.code, "!,.", false);
  if ((a.flags & 0x400) && (b.flags & 0x400) && S < 2 * P)
    s2 = S + 1;
  else if (b_stop)
    s2 = S + ((!c || is_upper(c->code)) ? 3 : 2);
  else if (low(a.code) == '\'' || low(b.code) == '\'')
    s2 = S + 3;
  if (g < s2) return 0;
  // A digit after '1' or a separator, or a separator after a digit, may be a gap inside a number.
  const bool number = (is_digit(b.code) && (low(a.code) == '1' || number_separator(a.code))) ||
                      (is_digit(a.code) && number_separator(b.code));
  if (!number) return 1;
  int dots = 0;
  auto run_char = [&](const CharRecord& r) {
    if (low(r.code) == '.') ++dots;
    return is_digit(r.code) || number_separator(r.code);
  };
  // The run extends both ways over gaps coded below S; any record outside digits and separators,
  // or a second dot, makes the gap a space.
  if (!run_char(a) || !run_char(b) || dots > 1) return 1;
  bool took_before = false;
  for (int k = i - 1; k >= 0 && gap_codes[k] < S; --k) {
    took_before = true;
    if (!run_char(records[k].base) || dots > 1) return 1;
  }
  for (int k = i + 2; k < n && gap_codes[k - 1] < S; ++k)
    if (!run_char(records[k].base) || dots > 1) return 1;
  // A '1' right before a digit with nothing joined before it stands apart.
  if (low(a.code) == '1' && is_digit(b.code) && !took_before) return 1;
  // Otherwise the gap must pass S by about half the letter gap after '1', else a quarter: with S
  // 20 and P 8, more than 24 after '1', else more than 22.
  const int extra = low(a.code) == '1' ? (P * 64 + 64) >> 7 : (P * 32 + 64) >> 7;
  return g > S + extra;
}

void find_word_gaps(LineContext* ctx, LineCharRecord* records, int n, int8_t* gap_codes) {
  // Only the live records count: deleted ones stand behind the line end.
  for (int i = 0; i + 1 < n; ++i)
    if (records[i].base.line_flags & kLineEnd) {
      // n is cut at the first record flagged kLineEnd.
      n = i + 1;
      break;
    }
  if (n <= 0) return;
  LineMetrics& met = ctx->metrics[ctx->line_index];
  if (n == 1) {
    records[0].base.line_flags |= kLineWordStart | kLineWordEnd;
    // A single record is one word; the unit is its height.
    met.unit = records[0].base.height;
    met.word_count = 1;
    return;
  }
  // 1. Scale.
  const int c = line_typical_height(records, n, ctx->metrics, ctx->line_index);
  int H;
  const int d = height_gap_scale(c, &H);
  const int T = H + 5;

  // 2. Gaps, counted in the context's gap table. The driver allocates it
  // with the other work tables; a context without one (no driver) cannot
  // weigh its gaps, and the line keeps the word breaks it came with.
  uint16_t* hist = reinterpret_cast<uint16_t*>(ctx->work_tables[kWorkGapHist]);
  if (!hist) {
    records[0].base.line_flags |= kLineWordStart;
    records[n - 1].base.line_flags |= kLineWordEnd | kLineEnd;
    int words = 0;
    for (int i = 0; i < n; ++i) words += (records[i].base.line_flags & kLineWordStart) != 0;
    met.word_count = static_cast<int16_t>(words);
    return;
  }
  std::fill(hist, hist + kGapBins, uint16_t{0});
  int counted = 0, odd = 0, overflow = 0;
  const bool styled = met.flags & 0x20;
  for (int i = 0; i + 1 < n; ++i) {
    const CharRecord& a = records[i].base;
    const CharRecord& b = records[i + 1].base;
    int g = b.left - a.left - a.width;
    const FontClass* fc = nullptr;
    if (ctx->font_table && a.font_class > 0 && a.font_class < kFontClassSlots)
      fc = &ctx->font_table[a.font_class];
    // On lines with metrics flag 0x20 and fonts of style code above 5, a left record in 'dfIl' or
    // a right one in 'fjJp' widens the gap by a seventh of its width plus one; a zero code counts
    // as listed.
    if (styled && fc && fc->style_code > 5) {
      if (in_list(a.code, "dfIl", true))
        g += div_round(a.width, 7) + 1;
      else if (in_list(b.code, "fjJp", true) && (low(b.code) != 'f' || fc->style_vote == 1))
        g += div_round(b.width, 7) + 1;
    }
    if (g < 0) g = 0;
    // raw keeps the gap before the 'f' and 'j' widening, for the parity test of step 3.
    const int raw = g;
    if (low(a.code) == 'f') g += div_round(a.width, 10) + 1;
    if (low(b.code) == 'j') g += div_round(b.width, 10) + 1;
    // A preset nonzero code wins over the measured gap; codes at or above T are capped at T and
    // counted as overflow.
    int code = gap_codes[i] ? gap_codes[i] : g / d + 5;
    if (code >= T) {
      code = T;
      ++overflow;
    }
    gap_codes[i] = static_cast<int8_t>(std::min(code, 127));
    // Only gaps before records at least half the scaled height, and not beside a vertical rule,
    // enter the histogram; the others still get codes and decisions.
    if (b.height / d >= H / 2 && a.code != kCodeVerticalRule && b.code != kCodeVerticalRule) {
      ++hist[std::min(code, kGapBins - 1)];
      ++counted;
      if (raw & 1) ++odd;
    }
  }
  // 3. A page scaled up by two has only even gaps: fill the odd bins.
  if (odd == 0 && counted > 2) smooth_even_gaps(hist);

  // 4. Companded histogram and its polyline.
  const int p_total = build_companded_profile(hist, kGapBins);
  const RowInkProfile& prof = glyph_scratch_image()->row_ink;
  const Hist h{&prof.fine, prof.samples, T};
  const int N = counted;
  const int dpi = ctx->dpi;

  // 5. Minimum threshold.
  int G = H / 4 + 5;
  // The minimum is a quarter height; a gap of 1/30 of the dpi replaces it when smaller and the
  // line has over 11 gaps or dpi at least 250, else 1/20 of the dpi may. Example: dpi 300, d 1, H
  // 80 gives 25, then 10 + 5 = 15.
  const int h30 = dpi / 30 / d + 5;
  if (h30 < G && (N > 11 || dpi >= 250))
    G = h30;
  else if (h30 < G)
    G = std::min(G, dpi / 20 / d + 5);
  // Q, a third of the height, bounds the fallback thresholds of step 11.
  const int Q = H / 3 + 5;

  // 6. A deep valley low down may lower the threshold.
  int m = h.last_at_or_below(T - 1);
  if (m < 0) m = 0;
  {
    const int a = h.first_at_or_above(G);
    int tv = (a >= 0 && a <= m) ? h.deepest(a, m) : m;
    // When p_total / (1 + tail) exceeds 12 at the deepest valley between G and m, so few samples
    // lie above it, the deepest vertex at or below G (last on ties) becomes G if the same ratio
    // there exceeds 2.
    if (p_total / (1 + h.tail(h.pos(tv))) > 12) {
      const int lb = h.last_at_or_below(G);
      const int v = lb >= 0 ? h.deepest(0, lb, true) : -1;
      if (v >= 0 && p_total / (1 + h.tail(h.pos(v))) > 2) G = h.pos(v);
    }
  }

  // 7. Letter-gap peak.
  int wv = strongest_peak(1, h.poly, h.s, m);
  int w = wv ? h.pos(wv) : 0;
  bool replaced = false;
  // A letter peak at twice the minimum or more, with an empty valley before it past vertex 1,
  // gives way to the strongest peak before that valley.
  if (wv && w >= 2 * G) {
    const int valley = h.deepest(0, wv - 1);
    if (valley > 1 && h.val(valley) == 0) {
      const int earlier = strongest_peak(1, h.poly, h.s, valley - 1);
      if (earlier) {
        wv = earlier;
        w = h.pos(wv);
        replaced = true;
      }
    }
  }
  // D is about 10/128 of the height, rounded: H 50 gives 4; the threshold stays at least D above
  // the letter peak.
  const int D = (H * 10 + 64) >> 7;
  G = std::max(G, w + D);

  // 8. Valley after the letter peak, and the word-gap peak.
  int E = -1;
  {
    int a = -1;
    for (int v = 0; v <= h.last(); ++v)
      if (h.pos(v) > w) {
        a = v;
        break;
      }
    // E is the deepest vertex after the letter peak; with no vertex after it, the last vertex.
    E = a >= 0 ? h.deepest(a, h.last()) : h.last();
  }
  const int median = histogram_median_index(hist, p_total - overflow, kGapBins);
  // A valley below the median gap lies inside the bulk of the gaps: unless the letter peak was
  // replaced, the first local maximum from E becomes the letter peak and E the deepest vertex
  // after it.
  if (h.pos(E) < median && !replaced) {
    int pk = E;
    for (int v = E; v <= h.last(); ++v) {
      const bool ge_prev = v == 0 || h.val(v) >= h.val(v - 1);
      const bool gt_next = v < h.last() && h.val(v) > h.val(v + 1);
      if (ge_prev && gt_next) {
        pk = v;
        break;
      }
    }
    wv = pk;
    w = h.pos(pk);
    if (pk < h.last()) E = h.deepest(pk + 1, h.last());
  }
  // W is the strongest peak from the valley on, the word-gap peak; 0 when there is none.
  int W = strongest_peak(E, h.poly, h.s, h.last());

  // 9. Three cases.
  int F = 0;
  bool decide_by_runs = false;
  bool w_absent = false;
  const int last_bin = h.pos(h.last());
  // With more than 25 gaps and p_total above twelve times the samples from E up, the highest
  // sample at or above G is tried; it falls back to E when past E or too near the letter peak, and
  // is otherwise raised while more than a third of the samples lie at or above it.
  if (N > 25 && 12 * (1 + h.tail(h.pos(E))) < p_total) {
    F = h.argmax(G, last_bin, false);
    if (F < 0 || F >= h.pos(E) || (F <= w + D && (F <= w || (N <= 100 && dpi >= 250)))) {
      F = h.pos(E);
      decide_by_runs = W != 0;
    } else {
      while (F < T && 3 * (1 + h.tail(F)) > p_total) ++F;
      w_absent = true;
    }
  } else if (W) {
    // With fewer gaps, a word-gap peak lets the empty runs of step 10 decide.
    F = 0;
    decide_by_runs = true;
  } else {
    // With neither, F is E; when that is below G with over 12 samples, it moves to the highest
    // sample after the smallest one between E and G + 1, unless that is the last bin.
    F = h.pos(E);
    if (F < G && p_total > 12) {
      const int lo = h.argmin(h.pos(E), G + 1, true);
      const int hi = lo >= 0 ? h.argmax(lo, last_bin, false) : -1;
      if (hi >= 0 && hi < last_bin) F = hi;
    }
  }
  if (W) {
    const int ag = h.first_at_or_above(G);
    // A word-gap peak before the first vertex at G gives way to the highest vertex after it.
    if (ag >= 0 && W < ag) {
      const int up = h.highest(W + 1, h.last(), true);
      if (up >= 0) W = up;
    }
  }

  // 10. Empty runs between the valley and the word-gap peak.
  if (decide_by_runs && W) {
    // J lies midway between the letter and word peaks. When no run of two or more empty bins
    // exists and J is below Q, the runs are sought again from the valley after W.
    const int Wb = h.pos(W);
    const int start = h.pos(E);
    ZeroRuns runs = zero_runs(Wb, start, h.s);
    const int J = w + (Wb - w) / 2;
    if (runs.len1 < 2 && J < Q) {
      E = h.deepest(W, h.last());
      const int pk = strongest_peak(E, h.poly, h.s, m);
      if (pk) {
        const ZeroRuns again = zero_runs(h.pos(pk), start, h.s);
        if (again.len1 == 0) {
          runs = ZeroRuns{-1, 0, -1, 0};
        } else if (p_total / (1 + h.tail(again.end1)) < 13) {
          runs = again;
        } else if (runs.len2 == 0) {
          runs.end2 = -1;
        } else {
          runs = ZeroRuns{-1, 0, -1, 0};
        }
      }
    }
    // A longest run at least 1.5 times the second sets F at its last bin, or at the second's when
    // the first ends just below T and the second, of two bins or more, ends at or above G;
    // otherwise F is J when the highest vertex from E lies within 5 bins of W.
    if (runs.len1 > 0 && 2 * runs.len1 >= 3 * runs.len2) {
      F = runs.end1;
      if (runs.end1 == T - 1 && runs.len2 >= 2 && runs.end2 >= G) F = runs.end2;
    } else {
      const int top = h.highest(E, h.last(), false);
      if (top >= 0 && Wb - h.pos(top) <= 5) F = J;
    }
  }

  // 11. A threshold below the minimum.
  const bool have_W = W != 0 && !w_absent;
  if (F < G) {
    // A threshold below the minimum is raised to the deepest vertex between G and Q (Q when none);
    // with 18 or more gaps only when F lies in the lower half of the inked bins and p_total / (1 +
    // tail at K) is under 12. Without a word peak and with F under 1.5 Q it becomes the larger of
    // m's bin and Q.
    if (have_W || 2 * F >= 3 * Q) {
      const int a = h.first_at_or_above(G);
      const int b = h.last_at_or_below(Q);
      const int kv = (a >= 0 && b >= a) ? h.deepest(a, b) : -1;
      const int K = kv >= 0 ? h.pos(kv) : Q;
      if (N < 18) {
        F = K;
      } else {
        int first_ink = -1, last_ink = -1;
        for (int v = 0; v <= h.last(); ++v)
          if (h.val(v) >= 1) {
            if (first_ink < 0) first_ink = v;
            last_ink = v;
          }
        const int A = first_ink > 1 ? h.pos(first_ink - 1) : 0;
        const int B = last_ink < 0 || last_ink >= h.last() ? last_bin : h.pos(last_ink + 1);
        if (F <= A + (B - A) / 2 && p_total / (1 + h.tail(K)) < 12) F = K;
      }
    } else {
      F = std::max(h.pos(m), Q);
    }
  }
  // 12. Never above the last bin below the top.
  if (F > T - 1) {
    // Capped below the top bin; the deepest vertex between G and m replaces the cap when there is
    // one.
    F = T - 1;
    const int a = h.first_at_or_above(G);
    if (a >= 0 && a <= m) F = h.pos(h.deepest(a, m));
  }

  // 13. The line's metrics.
  met.unit = static_cast<int16_t>(d * H);
  // unit is the typical height rounded down to a multiple of d; word and letter gaps are bin codes
  // capped at 127 for int8, the letter gap half the word gap when no letter peak was found.
  const int S = std::min(F, 127);
  met.word_gap = static_cast<int8_t>(S);
  const int P = w ? w : S / 2;
  met.letter_gap = static_cast<int8_t>(std::min(P, 127));

  // 14. Decisions.
  for (int i = 0; i + 1 < n; ++i) {
    CharRecord& a = records[i].base;
    CharRecord& b = records[i + 1].base;
    a.line_flags &= static_cast<uint16_t>(~kLineDeleted);
    const bool is_break = (a.line_flags & kLineWordEnd) && (b.line_flags & kLineWordStart);
    // From pass 2 on, a break between records of different font classes stays as it is.
    if (ctx->pass >= 2 && is_break && a.font_class != b.font_class) continue;
    a.line_flags &= static_cast<uint16_t>(~kLineWordEnd);
    b.line_flags &= static_cast<uint16_t>(~(kLineWordStart | kLineDeleted));
    bool space = gap_is_space(records, i, n, gap_codes, S, P, T) != 0;
    if (!space) {
      const auto dash = [](int code) {
        return code == '-' || code == kCodeEmDash || code == kSetRule;
      };
      const int g = b.left - a.left - a.width;
      // A dash with a gap wider than the typical height in pixels still breaks.
      if ((dash(a.code) || dash(b.code)) && g > d * H) space = true;
    }
    if (space) {
      a.line_flags |= kLineWordEnd;
      b.line_flags |= kLineWordStart;
    }
  }
  // "if" and "of" run together with the next word: split after the 'f'.
  for (int i = 1; i + 1 < n; ++i) {
    // pre must start a word and be 'I', 'O', 'i', 'o' or the round-O set; next must have a
    // positive height class and not be 'f', '/' or ':', and 't' only follows 'i' or 'I'; the split
    // needs the f's gap code above half the word gap.
    CharRecord& f = records[i].base;
    const CharRecord& pre = records[i - 1].base;
    CharRecord& next = records[i + 1].base;
    if (f.code != 'f' || (f.line_flags & (kLineWordStart | kLineWordEnd))) continue;
    if (!(pre.line_flags & kLineWordStart)) continue;
    const int p = pre.code;
    if (p != 'I' && p != 'O' && p != 'i' && p != 'o' && p != kSetRoundO) continue;
    if (char_height_class(next, 0) <= 0) continue;
    if (next.code == 'f' || next.code == '/' || next.code == ':') continue;
    if (next.code == 't' && p != 'i' && p != 'I') continue;
    if (S < 2 * gap_codes[i]) {
      f.line_flags |= kLineWordEnd;
      next.line_flags |= kLineWordStart;
    }
  }
  // A vertical rule is a word by itself.
  for (int i = 0; i < n; ++i) {
    if (records[i].base.code != kCodeVerticalRule) continue;
    records[i].base.line_flags |= kLineWordStart | kLineWordEnd;
    if (i > 0) records[i - 1].base.line_flags |= kLineWordEnd;
    if (i + 1 < n) records[i + 1].base.line_flags |= kLineWordStart;
  }
  // 15. Line ends.
  CharRecord& lastr = records[n - 1].base;
  // The last record closes the line and cannot stay deleted; the first always starts a word.
  lastr.line_flags = static_cast<uint16_t>((lastr.line_flags | kLineWordEnd | kLineEnd) &
                                           ~kLineDeleted);
  records[0].base.line_flags |= kLineWordStart;
  int words = 0;
  for (int i = 0; i < n; ++i)
    if (records[i].base.line_flags & kLineWordStart) ++words;
  met.word_count = static_cast<int16_t>(words);
}

void find_word_spaces(LineContext* ctx, LineCharRecord* records, int n) {
  // Codes start at zero so every gap is measured; n is capped at the array's size.
  int8_t gap_codes[kLineRecordsMax] = {};
  find_word_gaps(ctx, records, std::min(n, kLineRecordsMax), gap_codes);
}

// Word breaks first, then pitch breaks; the result is detect_fixed_pitch's pitch, 0 when the line
// is not fixed pitch.
int finish_line_words(LineContext* ctx, LineCharRecord* records, int n) {
  find_word_spaces(ctx, records, n);
  pitch_word_breaks(ctx, records, n);
  return detect_fixed_pitch(ctx, records, n);
}
