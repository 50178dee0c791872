#include "6_lines/word_gaps.h"

#include <algorithm>
#include <cstring>

#include "1_base/intmath.h"
#include "2_records/ambiguity.h"
#include "2_records/char_buffer.h"
#include "2_records/char_codes.h"
#include "2_records/font_class.h"
#include "2_records/glyph_image.h"
#include "3_geometry/features.h"
#include "3_geometry/work_glyph.h"
#include "6_lines/fixed_pitch.h"
#include "6_lines/line_context.h"

namespace {

constexpr int kCodeEmDash = 138;

int low(int code) { return code & 0xFF; }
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

int height_gap_scale(int c, int* H) {
  int d = 1;
  while (c / d + 5 >= kGapBins) ++d;
  *H = c / d;
  return d;
}

}  // namespace

int number_separator(int c) {
  c = low(c);
  return c == '\'' || c == '.' || c == '/' || c == ':';
}

void smooth_even_gaps(uint16_t* hist) {
  uint16_t before[kGapBins];
  std::memcpy(before, hist, sizeof before);
  for (int i = 1; i <= 62; ++i) {
    if (before[i] != 0) continue;
    if (before[i - 1] == 0 && before[i + 1] == 0) continue;
    hist[i] = static_cast<uint16_t>((before[i - 1] + before[i + 1]) / 2);
  }
}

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
  if (2 * S >= 5 * P || g >= T) return g >= S;
  if (is_lower(a.code) && is_upper(b.code) && c && low(c->code) == '.' && g >= (P + S) / 2)
    return 1;
  int s2 = S;
  const bool b_stop = in_list(b.code, "!,.", false);
  if ((a.flags & 0x400) && (b.flags & 0x400) && S < 2 * P)
    s2 = S + 1;
  else if (b_stop)
    s2 = S + ((!c || is_upper(c->code)) ? 3 : 2);
  else if (low(a.code) == '\'' || low(b.code) == '\'')
    s2 = S + 3;
  if (g < s2) return 0;
  const bool number = (is_digit(b.code) && (low(a.code) == '1' || number_separator(a.code))) ||
                      (is_digit(a.code) && number_separator(b.code));
  if (!number) return 1;
  int dots = 0;
  auto run_char = [&](const CharRecord& r) {
    if (low(r.code) == '.') ++dots;
    return is_digit(r.code) || number_separator(r.code);
  };
  if (!run_char(a) || !run_char(b) || dots > 1) return 1;
  bool took_before = false;
  for (int k = i - 1; k >= 0 && gap_codes[k] < S; --k) {
    took_before = true;
    if (!run_char(records[k].base) || dots > 1) return 1;
  }
  for (int k = i + 2; k < n && gap_codes[k - 1] < S; ++k)
    if (!run_char(records[k].base) || dots > 1) return 1;
  if (low(a.code) == '1' && is_digit(b.code) && !took_before) return 1;
  const int extra = low(a.code) == '1' ? (P * 64 + 64) >> 7 : (P * 32 + 64) >> 7;
  return g > S + extra;
}

namespace {

// The measures of one line's gaps, from the scale to the word-gap threshold.
// Gaps are held as gap codes (bins): gap / scale + 5.
struct GapScan {
  LineContext* ctx;
  LineCharRecord* records;
  int n;
  int8_t* gap_codes;
  int scale;       // pixels per bin
  int height_bins; // the line's typical height in bins
  int top_bin;     // the highest bin: height_bins + 5
  uint16_t* hist;  // gap codes counted, bin by bin
  int counted;     // gaps counted into the histogram
  int odd;         // counted gaps of an odd pixel width
  int overflow;    // gaps at or above the top bin
  int total;       // companded count of the histogram
  Hist h;          // the companded histogram and its polyline
  int least_word_gap;   // no word gap is narrower (bin)
  int third_height;     // a third of the line's height (bin)
  int below_top;        // last vertex at or below the bin under the top
  int letter_vertex;    // the letter-gap peak (vertex; 0 for none)
  int letter_gap;       // its bin
  bool letter_replaced; // an earlier peak stood in for a too wide one
  int peak_margin;      // a word gap lies this far beyond the letter gap
  int valley;           // vertex of the valley after the letter peak
  int word_vertex;      // the word-gap peak (vertex; 0 for none)
  int threshold;        // bin from which a gap parts words
  bool decide_by_runs;  // the empty runs before the word peak decide
  bool word_peak_absent;
};

// Only the live records count: deleted ones stand behind the line end.
int live_record_count(const LineCharRecord* records, int n) {
  for (int i = 0; i + 1 < n; ++i)
    if (records[i].base.line_flags & kLineEnd) return i + 1;
  return n;
}

// The gap code of every gap, with the gaps after f and before j widened
// for their overhang (and, in a styled line, after tall strokes and before
// descending ones), counted into the histogram where the right glyph is at
// least half the line's height.
void count_gaps(GapScan& s) {
  std::fill(s.hist, s.hist + kGapBins, uint16_t{0});
  const LineMetrics& met = s.ctx->metrics[s.ctx->line_index];
  const bool styled = met.flags & 0x20;
  for (int i = 0; i + 1 < s.n; ++i) {
    const CharRecord& a = s.records[i].base;
    const CharRecord& b = s.records[i + 1].base;
    int g = b.left - a.left - a.width;
    const FontClass* fc = nullptr;
    if (s.ctx->font_table && a.font_class > 0 && a.font_class < kFontClassSlots)
      fc = &s.ctx->font_table[a.font_class];
    if (styled && fc && fc->style_code > 5) {
      if (in_list(a.code, "dfIl", true))
        g += div_round(a.width, 7) + 1;
      else if (in_list(b.code, "fjJp", true) && (low(b.code) != 'f' || fc->style_vote == 1))
        g += div_round(b.width, 7) + 1;
    }
    if (g < 0) g = 0;
    const int raw = g;
    if (low(a.code) == 'f') g += div_round(a.width, 10) + 1;
    if (low(b.code) == 'j') g += div_round(b.width, 10) + 1;
    int code = s.gap_codes[i] ? s.gap_codes[i] : g / s.scale + 5;
    if (code >= s.top_bin) {
      code = s.top_bin;
      ++s.overflow;
    }
    s.gap_codes[i] = static_cast<int8_t>(std::min(code, 127));
    if (b.height / s.scale >= s.height_bins / 2 && a.code != kCodeVerticalRule &&
        b.code != kCodeVerticalRule) {
      ++s.hist[std::min(code, kGapBins - 1)];
      ++s.counted;
      if (raw & 1) ++s.odd;
    }
  }
}

// The least word gap: a quarter of the height, or a 30th of an inch on a
// line with enough gaps (a 20th on a short line at low resolution); a deep
// valley low down may lower it further.
void find_least_word_gap(GapScan& s) {
  const Hist& h = s.h;
  const int H = s.height_bins;
  const int dpi = s.ctx->dpi;
  int G = H / 4 + 5;
  const int h30 = dpi / 30 / s.scale + 5;
  if (h30 < G && (s.counted > 11 || dpi >= 250))
    G = h30;
  else if (h30 < G)
    G = std::min(G, dpi / 20 / s.scale + 5);
  s.third_height = H / 3 + 5;

  int m = h.last_at_or_below(s.top_bin - 1);
  if (m < 0) m = 0;
  s.below_top = m;
  const int a = h.first_at_or_above(G);
  const int tv = (a >= 0 && a <= m) ? h.deepest(a, m) : m;
  if (s.total / (1 + h.tail(h.pos(tv))) > 12) {
    const int lb = h.last_at_or_below(G);
    const int v = lb >= 0 ? h.deepest(0, lb, true) : -1;
    if (v >= 0 && s.total / (1 + h.tail(h.pos(v))) > 2) G = h.pos(v);
  }
  s.least_word_gap = G;
}

// The letter-gap peak: the strongest peak below the top; one at twice the
// least word gap or more gives way to an earlier peak behind an empty
// valley. The least word gap lies a margin beyond it.
void find_letter_peak(GapScan& s) {
  const Hist& h = s.h;
  int wv = strongest_peak(1, h.poly, h.s, s.below_top);
  int w = wv ? h.pos(wv) : 0;
  s.letter_replaced = false;
  if (wv && w >= 2 * s.least_word_gap) {
    const int valley = h.deepest(0, wv - 1);
    if (valley > 1 && h.val(valley) == 0) {
      const int earlier = strongest_peak(1, h.poly, h.s, valley - 1);
      if (earlier) {
        wv = earlier;
        w = h.pos(wv);
        s.letter_replaced = true;
      }
    }
  }
  s.letter_vertex = wv;
  s.letter_gap = w;
  s.peak_margin = (s.height_bins * 10 + 64) >> 7;
  s.least_word_gap = std::max(s.least_word_gap, w + s.peak_margin);
}

// The valley after the letter peak; a valley below the median gap moves the
// letter peak to the next rise. Then the word-gap peak beyond the valley.
void find_word_peak(GapScan& s) {
  const Hist& h = s.h;
  int a = -1;
  for (int v = 0; v <= h.last(); ++v)
    if (h.pos(v) > s.letter_gap) {
      a = v;
      break;
    }
  int E = a >= 0 ? h.deepest(a, h.last()) : h.last();
  const int median = histogram_median_index(s.hist, s.total - s.overflow, kGapBins);
  if (h.pos(E) < median && !s.letter_replaced) {
    int pk = E;
    for (int v = E; v <= h.last(); ++v) {
      const bool ge_prev = v == 0 || h.val(v) >= h.val(v - 1);
      const bool gt_next = v < h.last() && h.val(v) > h.val(v + 1);
      if (ge_prev && gt_next) {
        pk = v;
        break;
      }
    }
    s.letter_vertex = pk;
    s.letter_gap = h.pos(pk);
    if (pk < h.last()) E = h.deepest(pk + 1, h.last());
  }
  s.valley = E;
  s.word_vertex = strongest_peak(E, h.poly, h.s, h.last());
}

// The first threshold, by three cases: a long line whose gaps beyond the
// valley are few takes the most common wide gap (or the valley); a line
// with a word peak leaves it to the empty runs; else the valley, or a
// rise after a dip below the least word gap. A word peak below the least
// word gap moves up to the highest vertex after it.
void choose_threshold(GapScan& s) {
  const Hist& h = s.h;
  const int G = s.least_word_gap;
  const int w = s.letter_gap;
  const int D = s.peak_margin;
  const int E = s.valley;
  const int last_bin = h.pos(h.last());
  int F = 0;
  s.decide_by_runs = false;
  s.word_peak_absent = false;
  if (s.counted > 25 && 12 * (1 + h.tail(h.pos(E))) < s.total) {
    F = h.argmax(G, last_bin, false);
    if (F < 0 || F >= h.pos(E) ||
        (F <= w + D && (F <= w || (s.counted <= 100 && s.ctx->dpi >= 250)))) {
      F = h.pos(E);
      s.decide_by_runs = s.word_vertex != 0;
    } else {
      while (F < s.top_bin && 3 * (1 + h.tail(F)) > s.total) ++F;
      s.word_peak_absent = true;
    }
  } else if (s.word_vertex) {
    F = 0;
    s.decide_by_runs = true;
  } else {
    F = h.pos(E);
    if (F < G && s.total > 12) {
      const int lo = h.argmin(h.pos(E), G + 1, true);
      const int hi = lo >= 0 ? h.argmax(lo, last_bin, false) : -1;
      if (hi >= 0 && hi < last_bin) F = hi;
    }
  }
  if (s.word_vertex) {
    const int ag = h.first_at_or_above(G);
    if (ag >= 0 && s.word_vertex < ag) {
      const int up = h.highest(s.word_vertex + 1, h.last(), true);
      if (up >= 0) s.word_vertex = up;
    }
  }
  s.threshold = F;
}

// Between the valley and the word peak: the end of a long empty run (or of
// the second run) becomes the threshold, else the middle between the
// letter and word peaks when the highest vertex lies close to the word peak.
void threshold_from_empty_runs(GapScan& s) {
  if (!s.decide_by_runs || !s.word_vertex) return;
  const Hist& h = s.h;
  const int W = s.word_vertex;
  const int w = s.letter_gap;
  const int Wb = h.pos(W);
  const int start = h.pos(s.valley);
  ZeroRuns runs = zero_runs(Wb, start, h.s);
  const int J = w + (Wb - w) / 2;
  int E = s.valley;
  if (runs.len1 < 2 && J < s.third_height) {
    E = h.deepest(W, h.last());
    const int pk = strongest_peak(E, h.poly, h.s, s.below_top);
    if (pk) {
      const ZeroRuns again = zero_runs(h.pos(pk), start, h.s);
      if (again.len1 == 0) {
        runs = ZeroRuns{-1, 0, -1, 0};
      } else if (s.total / (1 + h.tail(again.end1)) < 13) {
        runs = again;
      } else if (runs.len2 == 0) {
        runs.end2 = -1;
      } else {
        runs = ZeroRuns{-1, 0, -1, 0};
      }
    }
  }
  s.valley = E;
  if (runs.len1 > 0 && 2 * runs.len1 >= 3 * runs.len2) {
    s.threshold = runs.end1;
    if (runs.end1 == s.top_bin - 1 && runs.len2 >= 2 && runs.end2 >= s.least_word_gap)
      s.threshold = runs.end2;
  } else {
    const int top = h.highest(E, h.last(), false);
    if (top >= 0 && Wb - h.pos(top) <= 5) s.threshold = J;
  }
}

// A threshold below the least word gap: with a word peak (or one well above
// a third of the height) the deepest vertex between the least gap and a
// third of the height, on a long line only when the threshold lies in the
// lower half of the inked bins; else a third of the height at least. Never
// at the top bin: then the deepest vertex below it.
void bound_threshold(GapScan& s) {
  const Hist& h = s.h;
  const int G = s.least_word_gap;
  const int Q = s.third_height;
  const int last_bin = h.pos(h.last());
  int F = s.threshold;
  const bool have_W = s.word_vertex != 0 && !s.word_peak_absent;
  if (F < G) {
    if (have_W || 2 * F >= 3 * Q) {
      const int a = h.first_at_or_above(G);
      const int b = h.last_at_or_below(Q);
      const int kv = (a >= 0 && b >= a) ? h.deepest(a, b) : -1;
      const int K = kv >= 0 ? h.pos(kv) : Q;
      if (s.counted < 18) {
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
        if (F <= A + (B - A) / 2 && s.total / (1 + h.tail(K)) < 12) F = K;
      }
    } else {
      F = std::max(h.pos(s.below_top), Q);
    }
  }
  if (F > s.top_bin - 1) {
    F = s.top_bin - 1;
    const int a = h.first_at_or_above(G);
    if (a >= 0 && a <= s.below_top) F = h.pos(h.deepest(a, s.below_top));
  }
  s.threshold = F;
}

// Word starts and ends by the thresholds: a gap is a space by gap_is_space,
// or beside a dash when wider than the height; in a later pass a break
// between font classes stays. "if" and "of" run together with the next
// word are split after the 'f'; a vertical rule is a word by itself.
void set_word_breaks(const GapScan& s, int word_gap, int letter_gap) {
  LineCharRecord* records = s.records;
  const int n = s.n;
  for (int i = 0; i + 1 < n; ++i) {
    CharRecord& a = records[i].base;
    CharRecord& b = records[i + 1].base;
    a.line_flags &= static_cast<uint16_t>(~kLineDeleted);
    const bool is_break = (a.line_flags & kLineWordEnd) && (b.line_flags & kLineWordStart);
    if (s.ctx->pass >= 2 && is_break && a.font_class != b.font_class) continue;
    a.line_flags &= static_cast<uint16_t>(~kLineWordEnd);
    b.line_flags &= static_cast<uint16_t>(~(kLineWordStart | kLineDeleted));
    bool space = gap_is_space(records, i, n, s.gap_codes, word_gap, letter_gap, s.top_bin) != 0;
    if (!space) {
      const auto dash = [](int code) {
        return code == '-' || code == kCodeEmDash || code == kSetRule;
      };
      const int g = b.left - a.left - a.width;
      if ((dash(a.code) || dash(b.code)) && g > s.scale * s.height_bins) space = true;
    }
    if (space) {
      a.line_flags |= kLineWordEnd;
      b.line_flags |= kLineWordStart;
    }
  }
  for (int i = 1; i + 1 < n; ++i) {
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
    if (word_gap < 2 * s.gap_codes[i]) {
      f.line_flags |= kLineWordEnd;
      next.line_flags |= kLineWordStart;
    }
  }
  for (int i = 0; i < n; ++i) {
    if (records[i].base.code != kCodeVerticalRule) continue;
    records[i].base.line_flags |= kLineWordStart | kLineWordEnd;
    if (i > 0) records[i - 1].base.line_flags |= kLineWordEnd;
    if (i + 1 < n) records[i + 1].base.line_flags |= kLineWordStart;
  }
}

// The line's first record starts a word, its last ends the word and the
// line; the word count goes to the line's metrics.
void close_line_words(LineCharRecord* records, int n, LineMetrics& met) {
  CharRecord& lastr = records[n - 1].base;
  lastr.line_flags = static_cast<uint16_t>((lastr.line_flags | kLineWordEnd | kLineEnd) &
                                           ~kLineDeleted);
  records[0].base.line_flags |= kLineWordStart;
  int words = 0;
  for (int i = 0; i < n; ++i)
    if (records[i].base.line_flags & kLineWordStart) ++words;
  met.word_count = static_cast<int16_t>(words);
}

}  // namespace

void find_word_gaps(LineContext* ctx, LineCharRecord* records, int n, int8_t* gap_codes) {
  n = live_record_count(records, n);
  if (n <= 0) return;
  LineMetrics& met = ctx->metrics[ctx->line_index];
  if (n == 1) {
    records[0].base.line_flags |= kLineWordStart | kLineWordEnd;
    met.unit = records[0].base.height;
    met.word_count = 1;
    return;
  }
  GapScan s{};
  s.ctx = ctx;
  s.records = records;
  s.n = n;
  s.gap_codes = gap_codes;
  const int typical = line_typical_height(records, n, ctx->metrics, ctx->line_index);
  s.scale = height_gap_scale(typical, &s.height_bins);
  s.top_bin = s.height_bins + 5;

  // The driver allocates the gap table with the other work tables; a
  // context without one (no driver) cannot weigh its gaps, and the line
  // keeps the word breaks it came with.
  s.hist = reinterpret_cast<uint16_t*>(ctx->work_tables[kWorkGapHist]);
  if (!s.hist) {
    records[0].base.line_flags |= kLineWordStart;
    records[n - 1].base.line_flags |= kLineWordEnd | kLineEnd;
    int words = 0;
    for (int i = 0; i < n; ++i) words += (records[i].base.line_flags & kLineWordStart) != 0;
    met.word_count = static_cast<int16_t>(words);
    return;
  }
  count_gaps(s);
  // A page scaled up by two has only even gaps: fill the odd bins.
  if (s.odd == 0 && s.counted > 2) smooth_even_gaps(s.hist);
  s.total = build_companded_profile(s.hist, kGapBins);
  const RowInkProfile& prof = glyph_scratch_image()->row_ink;
  s.h = Hist{&prof.fine, prof.samples, s.top_bin};

  find_least_word_gap(s);
  find_letter_peak(s);
  find_word_peak(s);
  choose_threshold(s);
  threshold_from_empty_runs(s);
  bound_threshold(s);

  met.unit = static_cast<int16_t>(s.scale * s.height_bins);
  const int word_gap = std::min(s.threshold, 127);
  met.word_gap = static_cast<int8_t>(word_gap);
  const int letter_gap = s.letter_gap ? s.letter_gap : word_gap / 2;
  met.letter_gap = static_cast<int8_t>(std::min(letter_gap, 127));
  set_word_breaks(s, word_gap, letter_gap);
  close_line_words(records, n, met);
}

void find_word_spaces(LineContext* ctx, LineCharRecord* records, int n) {
  int8_t gap_codes[kLineRecordsMax] = {};
  find_word_gaps(ctx, records, std::min(n, kLineRecordsMax), gap_codes);
}

int finish_line_words(LineContext* ctx, LineCharRecord* records, int n) {
  find_word_spaces(ctx, records, n);
  pitch_word_breaks(ctx, records, n);
  return detect_fixed_pitch(ctx, records, n);
}
