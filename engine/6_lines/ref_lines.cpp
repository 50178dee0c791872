/*
 * Estimates and checks the reference rows of one word at a time. estimate_line_refs is the hub: it
 * tries the word's font classes, then the samples its records already carry
 * (estimate_word_heights), then the line metrics, then earlier records of the page buffer. It
 * leaves the tolerance of its result in ctx->tolerance, which flag_l_height and fit_line_refs_word
 * read right after calling it. set_word_refs writes the estimate into every record's rows, the
 * spread and align helpers copy one row across a word, and the flag functions mark misfits with
 * kLinePending, with join_small_caps and borrow_baseline drawing on nearby words. Word lengths
 * come from word_len, which stops after kLineRecordsMax records when no end flag is met.
 */
#include "6_lines/ref_lines.h"

#include <algorithm>
#include <cstdlib>

#include "1_base/intmath.h"
#include "2_records/ambiguity.h"
#include "2_records/char_buffer.h"
#include "2_records/char_codes.h"
#include "2_records/font_class.h"
#include "6_lines/line_context.h"

namespace {

constexpr int kCodeCCedilla = 157;

// Records of the word that starts at w (up to word end or line end).
int word_len(const LineCharRecord* w) {
  // Counts up to and including the first record flagged word end or line end, so flags first met
  // on index 2 give 3; without such a flag the count stops at kLineRecordsMax.
  for (int i = 0; i < kLineRecordsMax; ++i)
    if (w[i].base.line_flags & (kLineWordEnd | kLineEnd)) return i + 1;
  return kLineRecordsMax;
}

// Tolerances never drop below 3: tol_h(30) is 5, tol_h(12) is 3, and tol_x(18) is (18+2)/5 = 4.
int tol_h(int h) { return std::max(h / 6, 3); }
int tol_x(int x) { return std::max((x + 2) / 5, 3); }

bool pending(const LineCharRecord& r) { return r.base.line_flags & kLinePending; }
int baseline_of(const LineCharRecord& r) {
  // A record without its own baseline row falls back to the fitted baseline; 0 means neither is
  // known.
  return r.ref[kRefBaseline] ? r.ref[kRefBaseline] : r.fit_baseline;
}
// Keeps the low 16 bits of shape_props, the only bits the shape tests below read.
int props(const LineCharRecord& r) { return static_cast<uint16_t>(r.shape_props); }

const FontClass* class_of(const LineContext* ctx, int font_class) {
  // Class 0 and classes outside the table give no class, so callers skip the record.
  if (!ctx->font_table || font_class <= 0 || font_class >= kFontClassSlots) return nullptr;
  return &ctx->font_table[font_class];
}

// One height estimate from a 2-pixel histogram.
int estimate_from(const int* samples, int n, uint16_t* hist, bool x_form) {
  // No samples give no estimate.
  if (n == 0) return 0;
  int lo = samples[0], hi = samples[0];
  for (int i = 0; i < n; ++i) {
    lo = std::min(lo, samples[i]);
    hi = std::max(hi, samples[i]);
  }
  // Samples spread wider than the tolerance of the largest give no estimate: caps 20 and 26 differ
  // by 6, more than tol_h(26) = 4, so 0 is returned.
  if (n >= 2 && hi - lo > (x_form ? tol_x(hi) : tol_h(hi))) return 0;
  if (n == 1) return samples[0];
  // Bins are 2 pixels wide (sample / 2), so the median bin index is doubled back to pixels:
  // samples 20, 21 and 22 fall in bins 10, 10 and 11, and bin 10 gives 20.
  return 2 * histogram_median_index(hist, n, 32);
}

bool is_or_pends_l_I_1(const CharRecord& r) {
  // True for the l/I/1 set itself, or for a code below 256 whose member_mask has bit 0x80 set and,
  // read as signed, maps through 255 - mask onto that set.
  if (r.code == kSetLI1) return true;
  return r.code < 256 && (r.member_mask & 0x80) &&
         255 - static_cast<int8_t>(r.member_mask) == kSetLI1;
}

}  // namespace

int ref_tolerance(int height_gap, int xline_gap, int p, int q) {
  // Heights 30 and no x-height give 5; x-height 18 with p = 2 cap samples and q = 5 x samples
  // gives (18+2)/5 = 4.
  int t = height_gap / 6;
  if (xline_gap != 0 && (height_gap == 0 || p < q)) t = (xline_gap + 2) / 5;
  return std::max(t, 3);
}

void estimate_word_heights(const LineCharRecord* word, int* x_out, int* cap_out,
                           uint16_t* cap_hist, uint16_t* x_hist) {
  estimate_heights_of(word, word_len(word), x_out, cap_out, cap_hist, x_hist);
}

void estimate_heights_of(const LineCharRecord* word, int n, int* x_out, int* cap_out,
                         uint16_t* cap_hist, uint16_t* x_hist) {
  int caps[kLineRecordsMax], xs[kLineRecordsMax];
  int nc = 0, nx = 0;
  // Both histograms must hold 32 bins; samples are kept to 1..63 so that sample / 2 stays inside
  // them. The sample arrays hold kLineRecordsMax entries, so n must not exceed that.
  std::fill(cap_hist, cap_hist + 32, uint16_t{0});
  std::fill(x_hist, x_hist + 32, uint16_t{0});
  for (int i = 0; i < n; ++i) {
    const LineCharRecord& r = word[i];
    // Pending records and underscores give no sample.
    if (pending(r) || r.base.code == '_') continue;
    int cs = 0, xsmp = 0;
    const int b = r.ref[kRefBaseline];
    // The cap sample comes from the cap row, else from the ascender row unless the record's set
    // contains 'l'; a record with no baseline row offers its height row as its cap sample.
    if (b) {
      if (r.ref[kRefCap])
        cs = b - r.ref[kRefCap];
      else if (r.ref[kRefAscender] && !set_has_member(r.base, 'l'))
        cs = b - r.ref[kRefAscender];
      if (r.ref[kRefXLine]) xsmp = b - r.ref[kRefXLine];
    } else {
      cs = r.ref[kRefHeight];
    }
    if (cs >= 1 && cs <= 63) {
      caps[nc++] = cs;
      ++cap_hist[cs / 2];
    }
    if (xsmp >= 1 && xsmp <= 63) {
      xs[nx++] = xsmp;
      ++x_hist[xsmp / 2];
    }
  }
  int cap = estimate_from(caps, nc, cap_hist, false);
  int x = estimate_from(xs, nx, x_hist, true);
  // A cap and an x-height closer than the x tolerance cannot both hold: the one with more samples
  // wins. On a tie the digit distance decides, dropping the cap when it is below that distance,
  // the x-height when the distance is nonzero and below it, else both. Example: cap 22 and x 20
  // are 2 apart, under tol_x(20) = 4.
  if (cap && x && cap - x < tol_x(x)) {
    if (nc < nx) {
      cap = 0;
    } else if (nx < nc) {
      x = 0;
    } else {
      const int dd = word_ref_distance(word, kRefDigit);
      if (cap < dd)
        cap = 0;
      else if (dd != 0 && dd < x)
        x = 0;
      else
        cap = x = 0;
    }
  }
  *x_out = x;
  *cap_out = cap;
}

// Returns x + cap, 0 when nothing was found. A class disagreement in step 1 or 4 returns before
// ctx->tolerance is set; otherwise it is set even when both heights are 0, and then it is 3.
int estimate_line_refs(LineCharRecord* word, int* x_out, int* cap_out, LineContext* ctx) {
  const int n = word_len(word);
  int x = 0, cap = 0, nx = 0, ncap = 0;
  long sx = 0, scap = 0;
  *x_out = *cap_out = 0;
  // 1. The font classes of the word.
  for (int i = 0; i < n; ++i) {
    const LineCharRecord& r = word[i];
    if (pending(r)) continue;
    const FontClass* fc = class_of(ctx, r.base.font_class);
    if (!fc) continue;
    if (fc->x_height) {
      // A class whose x-height differs from the running mean by the tolerance or more makes the
      // word mixed: mean 20, tol_x(20) = 4, a class of 25 is 5 off and returns 0.
      if (nx && std::abs(fc->x_height - static_cast<int>(sx / nx)) >= tol_x(static_cast<int>(sx / nx)))
        return 0;
      sx += fc->x_height;
      ++nx;
    }
    if (fc->cap_height) {
      if (ncap && std::abs(fc->cap_height - static_cast<int>(scap / ncap)) >=
                      tol_h(static_cast<int>(scap / ncap)))
        return 0;
      scap += fc->cap_height;
      ++ncap;
    }
  }
  if (nx) x = static_cast<int>(sx / nx);
  if (ncap) cap = static_cast<int>(scap / ncap);
  // 2. The word's own rows.
  if (!x && !cap) {
    // LineHeightTables supplies scratch histograms from ctx; the counts reset to 0 so that the
    // tolerance below comes from the cap height whenever one is known.
    LineHeightTables t(ctx);
    estimate_word_heights(word, &x, &cap, t.cap, t.x);
    nx = ncap = 0;
  }
  // 3. The line.
  if (!x && !cap && ctx->case_flag) {
    x = ctx->metrics[ctx->line_index].x_height;
    cap = ctx->metrics[ctx->line_index].cap_height;
  }
  // 4. The records before the word in the page buffer.
  if (!x && !cap && ctx->char_records && ctx->current) {
    // The word's first record in the page buffer is the line's start plus the word's offset in the
    // current line; the scan runs backward from the record before it.
    const int first = ctx->line_start + static_cast<int>(word - ctx->current);
    int found = 0;
    for (int k = first - 1; k >= 0 && k < ctx->char_capacity; --k) {
      const CharRecord& r = ctx->char_records[k];
      // The scan stops at a newline record whose flags are exactly kLineWordEnd, or at any newline
      // when case_flag is off; the first class with a height is taken together with its sample
      // counts.
      if (r.code == kCodeNewline && (r.line_flags == kLineWordEnd || !ctx->case_flag)) break;
      if (r.line_flags & kLinePending) continue;
      const FontClass* fc = class_of(ctx, r.font_class);
      if (!fc || (!fc->x_height && !fc->cap_height)) continue;
      x = fc->x_height;
      cap = fc->cap_height;
      nx = fc->x_samples;
      ncap = fc->cap_samples;
      found = r.font_class;
      break;
    }
    // If the word's last record has another class, its heights must agree with the borrowed ones
    // within their tolerances, else no estimate.
    if (found) {
      const int last = first + n - 1;
      if (last >= 0 && last < ctx->char_capacity) {
        const CharRecord& r = ctx->char_records[last];
        const FontClass* fc = class_of(ctx, r.font_class);
        if (fc && r.font_class != found && !(r.line_flags & kLinePending)) {
          if ((x && fc->x_height && std::abs(fc->x_height - x) >= tol_x(x)) ||
              (cap && fc->cap_height && std::abs(fc->cap_height - cap) >= tol_h(cap)))
            return 0;
        }
      }
    }
  }
  // 5. The tolerance of what was found.
  ctx->tolerance = ref_tolerance(cap, x, ncap, nx);
  *x_out = x;
  *cap_out = cap;
  // Callers read the sum only as found or not found.
  return x + cap;
}

void set_word_refs(LineCharRecord* word, LineContext* ctx) {
  int x = 0, cap = 0;
  // Without a current line the word itself is the line start, so the search of earlier words finds
  // nothing.
  LineCharRecord* line = ctx->current ? ctx->current : word;
  // Each successful call below overwrites x, cap and ctx->tolerance, so the last earlier word that
  // succeeds, the nearest one, is what remains.
  if (!estimate_line_refs(word, &x, &cap, ctx)) {
    // The nearest earlier word with an estimate, else the nearest later one.
    LineCharRecord* best = nullptr;
    for (LineCharRecord* w = line; w < word;) {
      int wx, wc;
      if (estimate_line_refs(w, &wx, &wc, ctx)) {
        best = w;
        x = wx;
        cap = wc;
      }
      w += word_len(w);
    }
    if (!best) {
      LineCharRecord* w = word + word_len(word);
      // The forward search stops after a word ending the line or kLineRecordsMax records from the
      // line start; a failing call leaves x and cap at 0.
      while (!(w[-1].base.line_flags & kLineEnd) && w - line < kLineRecordsMax) {
        if (estimate_line_refs(w, &x, &cap, ctx)) break;
        w += word_len(w);
      }
    }
  }
  // Words with no baseline of either kind keep their rows untouched.
  if (!word[0].ref[kRefBaseline] && !word[0].fit_baseline) return;
  const int n = word_len(word);
  for (int i = 0; i < n; ++i) {
    LineCharRecord& r = word[i];
    // Baseline 100, x 20 and cap 28 give x-line row 80, cap row 72 and height row 29.
    r.ref[kRefBaseline] = static_cast<int16_t>(baseline_of(r));
    if (x) r.ref[kRefXLine] = static_cast<int16_t>(r.ref[kRefBaseline] - x);
    if (cap) {
      r.ref[kRefCap] = static_cast<int16_t>(r.ref[kRefBaseline] - cap);
      r.ref[kRefHeight] = static_cast<int16_t>(cap + 1);
    }
  }
}

// Copies the first record's height row into records lacking one and returns the largest difference
// among those with their own: first 29, others 31 and none give 2, and the last gets 29.
int spread_height_ref(LineCharRecord* rec) {
  const int n = word_len(rec);
  const int h = rec->ref[kRefHeight];
  int diff = 0;
  for (int i = 0; i < n; ++i) {
    LineCharRecord& r = rec[i];
    if (r.ref[kRefHeight])
      diff = std::max(diff, std::abs(r.ref[kRefHeight] - h));
    else
      r.ref[kRefHeight] = static_cast<int16_t>(h);
  }
  return diff;
}

// Like spread_height_ref for row k, but the copy keeps the first record's distance from its fitted
// baseline: fit 100 and row 72 give 28, so a record fitted at 102 gets 74. The result is the
// largest mismatch of that distance.
int spread_ref_keep_offset(LineCharRecord* rec, int k) {
  const int n = word_len(rec);
  const int off = rec->fit_baseline - rec->ref[k];
  int diff = 0;
  for (int i = 0; i < n; ++i) {
    LineCharRecord& r = rec[i];
    if (r.ref[k])
      diff = std::max(diff, std::abs(r.fit_baseline - r.ref[k] - off));
    else
      r.ref[k] = static_cast<int16_t>(r.fit_baseline - off);
  }
  return diff;
}

// Takes the largest distance of row k above the fitted baseline among records having that row,
// then sets row k of every record of the word at that distance, existing rows included; a word
// without the row is left as is.
void align_ref_to_highest(LineCharRecord* rec, int k) {
  const int n = word_len(rec);
  bool any = false;
  int best = 0;
  for (int i = 0; i < n; ++i) {
    if (!rec[i].ref[k]) continue;
    const int d = rec[i].fit_baseline - rec[i].ref[k];
    if (!any || d > best) best = d;
    any = true;
  }
  if (!any) return;
  for (int i = 0; i < n; ++i) rec[i].ref[k] = static_cast<int16_t>(rec[i].fit_baseline - best);
}

// Height class 0 on any record cancels the check. With at least 3 letters and digits, a single
// letter among two or more digits, or a single digit among two or more letters, is marked pending:
// '1a2' marks 'a'.
int flag_lone_kind(LineCharRecord* word, int inner_pass) {
  const int n = word_len(word);
  int letters = 0, digits = 0, last_letter = -1, last_digit = -1;
  for (int i = 0; i < n; ++i) {
    const int c = char_height_class(word[i].base, inner_pass > 1);
    if (c == 0) return 0;
    if (c == 2) {
      ++letters;
      last_letter = i;
    } else if (c == 3) {
      ++digits;
      last_digit = i;
    }
  }
  if (letters + digits < 3) return 0;
  int lone = -1;
  if (letters == 1 && digits >= 2)
    lone = last_letter;
  else if (digits == 1 && letters >= 2)
    lone = last_digit;
  if (lone < 0) return 0;
  word[lone].base.line_flags |= kLinePending;
  return 1;
}

int flag_short_descenders(LineCharRecord* word, int tol) {
  const int n = word_len(word);
  int count = 0;
  for (int i = 0; i < n; ++i) {
    LineCharRecord& r = word[i];
    // A descender row no more than tol below the baseline is too short: baseline 100, row 103 and
    // tol 3 mark the record.
    if (!r.ref[kRefDescender]) continue;
    const int b = baseline_of(r);
    if (!b) continue;
    if (r.ref[kRefDescender] - b <= tol) {
      r.base.line_flags |= kLinePending;
      ++count;
    }
  }
  return count;
}

int flag_small_caps(LineCharRecord* word) {
  const int n = word_len(word);
  int first = -1, limit_h = 0, limit_top = 0, smaller = 0;
  for (int i = 0; i < n; ++i) {
    CharRecord& r = word[i].base;
    const uint16_t cls = code_class(r.code);
    // The first letter, after any non-letters, must be upper case. Later letters must sit lower
    // and be shorter: for height 40, limit_h = (4600+64)>>7 = 36 and limit_top is top + 4.
    if (first < 0) {
      if (!(cls & (kClassUpper | kClassLower))) continue;
      if (!(cls & kClassUpper)) return 0;
      first = i;
      limit_h = (r.height * 115 + 64) >> 7;
      limit_top = r.top + ((13 * r.height + 64) >> 7);
      continue;
    }
    // Codes 255 and up, records with an alternative code, and non-letters are not judged.
    if (r.code >= 255 || r.alt_code != 0 || !(cls & (kClassUpper | kClassLower))) continue;
    // One letter not upper case, not below limit_top or not shorter than limit_h ends the check
    // and clears small-caps-first.
    if (!(cls & kClassUpper) || r.top <= limit_top || r.height >= limit_h) {
      word[first].base.line_flags &= static_cast<uint16_t>(~kLineSmallCapsFirst);
      return 0;
    }
    ++smaller;
  }
  if (first < 0 || smaller == 0) return 0;
  // With at least one smaller capital, the first letter is marked pending and small-caps-first,
  // and every record small caps.
  word[first].base.line_flags |= kLineSmallCapsFirst | kLinePending;
  for (int i = 0; i < n; ++i) word[i].base.line_flags |= kLineSmallCaps;
  return 1;
}

int join_small_caps(LineCharRecord* rec, LineCharRecord* line_first, int tol) {
  // A small-caps record succeeds at once. Otherwise its word qualifies when every plain letter is
  // upper case with top within tol of rec's top and some record earlier in the line, or later up
  // to line end or kLineRecordsMax, is already small caps; then the whole word is marked.
  if (rec->base.line_flags & kLineSmallCaps) return 1;
  LineCharRecord* w = rec;
  while (w > line_first && !(w->base.line_flags & kLineWordStart)) --w;
  const int n = word_len(w);
  for (int i = 0; i < n; ++i) {
    const CharRecord& r = w[i].base;
    const uint16_t cls = code_class(r.code);
    if (r.code >= 255 || !(cls & (kClassUpper | kClassLower))) continue;
    if (!(cls & kClassUpper) || std::abs(r.top - rec->base.top) >= tol) return 0;
  }
  bool found = false;
  for (LineCharRecord* p = line_first; p < w; ++p)
    if (p->base.line_flags & kLineSmallCaps) found = true;
  if (!found && !(w[n - 1].base.line_flags & kLineEnd)) {
    for (LineCharRecord* p = w + n; p - line_first < kLineRecordsMax; ++p) {
      if (p->base.line_flags & kLineSmallCaps) {
        found = true;
        break;
      }
      if (p->base.line_flags & kLineEnd) break;
    }
  }
  if (!found) return 0;
  for (int i = 0; i < n; ++i) w[i].base.line_flags |= kLineSmallCaps;
  return 1;
}

int flag_l_height(LineCharRecord* word, LineContext* ctx) {
  int x = 0, cap = 0;
  estimate_line_refs(word, &x, &cap, ctx);
  // Reads ctx->tolerance as left by the estimate. A record whose set contains 'l' is marked when
  // its height from top to fitted baseline is below cap - t or x + t: cap 28, x 20 and t 4 mark h
  // = 23.
  const int t = ctx->tolerance;
  const int n = word_len(word);
  int count = 0;
  for (int i = 0; i < n; ++i) {
    LineCharRecord& r = word[i];
    if (r.base.alt_code != 0 || !set_has_member(r.base, 'l') || !r.fit_baseline) continue;
    const int h = r.fit_baseline - r.base.top;
    if ((cap && h < cap - t) || (x && h < x + t)) {
      r.base.line_flags |= kLinePending;
      ++count;
    }
  }
  return count;
}

int flag_baseline_outliers(LineCharRecord* word, int tol, int last_round,
                           LineCharRecord* line_first, int dpi) {
  const int n = word_len(word);
  int with = 0;
  long sum = 0;
  for (int i = 0; i < n; ++i)
    if (word[i].ref[kRefBaseline]) {
      ++with;
      sum += std::abs(word[i].ref[kRefBaseline] - word[i].fit_baseline);
    }
  // Fewer than 3 records with a baseline row are too few for a mean; the word borrows its
  // neighbours' offset and nothing is marked.
  if (with < 3) {
    borrow_baseline(word, line_first, dpi, tol);
    return 0;
  }
  // c is the mean distance between baseline row and fitted baseline. A record is marked when its
  // distance exceeds c by more than tol, or exceeds tol at all on the last round: distances 1, 1
  // and 7 give c = 3, and with tol 3 the 7 is marked.
  const int c = static_cast<int>(sum / with);
  int count = 0;
  for (int i = 0; i < n; ++i) {
    LineCharRecord& r = word[i];
    if (!r.ref[kRefBaseline]) continue;
    const int e = std::abs(r.ref[kRefBaseline] - r.fit_baseline);
    if (e - c > tol || (last_round && e > tol)) {
      r.base.line_flags |= kLinePending;
      ++count;
    }
  }
  return count;
}

void borrow_baseline(LineCharRecord* rec, LineCharRecord* line_first, int dpi, int tol) {
  const int n = word_len(rec);
  bool have_before = false, have_after = false;
  int before = 0, after = 0;
  auto offset_of = [](const LineCharRecord& r) {
    return r.fit_baseline ? r.ref[kRefBaseline] - r.fit_baseline : 0;
  };
  // Walks back to the nearest record with a baseline row, giving up once the gap from its right
  // edge to rec's left edge exceeds dpi. Its offset is taken when within tol (halved for the
  // line's first record) or when it is not l/I/1; an l/I/1 with a larger offset is passed over.
  for (LineCharRecord* p = rec - 1; p >= line_first; --p) {
    if (rec->base.left - (p->base.left + p->base.width) > dpi) break;
    if (!p->ref[kRefBaseline]) continue;
    const int d = offset_of(*p);
    const int lim = p == line_first ? tol / 2 : tol;
    if (std::abs(d) <= lim || !is_or_pends_l_I_1(p->base)) {
      before = d;
      have_before = true;
      break;
    }
  }
  // The forward search runs only when the word does not end the line. It measures from the first
  // record after the word and halves the tolerance at the line-end record, where it stops.
  if (!(rec[n - 1].base.line_flags & kLineEnd)) {
    const LineCharRecord* first_after = rec + n;
    for (LineCharRecord* p = rec + n; p - line_first < kLineRecordsMax; ++p) {
      if (p->base.left - first_after->base.left > dpi) break;
      const bool at_end = p->base.line_flags & kLineEnd;
      if (p->ref[kRefBaseline]) {
        const int d = offset_of(*p);
        const int lim = at_end ? tol / 2 : tol;
        if (std::abs(d) <= lim || !is_or_pends_l_I_1(p->base)) {
          after = d;
          have_after = true;
          break;
        }
      }
      if (at_end) break;
    }
  }
  // Two offsets are averaged with truncation toward zero, so 2 and -1 give 0; with none, the
  // offset is 0. Every record's baseline row is overwritten.
  int off = 0;
  if (have_before && have_after)
    off = (before + after) / 2;
  else if (have_before)
    off = before;
  else if (have_after)
    off = after;
  for (int i = 0; i < n; ++i)
    rec[i].ref[kRefBaseline] = static_cast<int16_t>(off + rec[i].fit_baseline);
}

// Returns how many records became pending; records already pending are marked again but not
// counted. Without an estimate nothing is judged.
int fit_line_refs_word(LineCharRecord* word, int last_round, LineContext* ctx) {
  int X = 0, C = 0;
  estimate_line_refs(word, &X, &C, ctx);
  if (!X && !C) return 0;
  const int t = ctx->tolerance;
  const int n = word_len(word);
  LineCharRecord* line_first = ctx->current ? ctx->current : word;
  int count = 0;
  auto flag = [&](LineCharRecord& r) {
    if (!(r.base.line_flags & kLinePending)) ++count;
    r.base.line_flags |= kLinePending;
  };
  // In a small-caps word only lower-case codes are marked.
  if (word[0].base.line_flags & kLineSmallCaps) {
    for (int i = 0; i < n; ++i)
      if (code_class(word[i].base.code) & kClassLower) flag(word[i]);
    return count;
  }
  for (int i = 0; i < n; ++i) {
    LineCharRecord& r = word[i];
    const int p = props(r);
    const int b = baseline_of(r);
    const int f = r.base.top;
    const int h = r.base.height;
    const int code = r.base.code;
    // join_small_caps may mark the word small caps as it runs, so it is called only after the
    // other term of its conjunct has already held; the short-circuit order of the tests below
    // matters.
    auto joins = [&]() { return join_small_caps(&r, line_first, t) != 0; };
    bool bad = false;
    // For x-height shapes with X, a height off X by more than t (descender shapes and
    // kCodeCCedilla excepted) or a top more than 1.5t from the x-line is bad; without X, a top no
    // more than t below the cap row is bad. b 100, X 20, t 4: top 78 and height 22 pass.
    if (p & kShapeXTop) {
      if (X) {
        bad = (std::abs(h - X) > t && !(p & kShapeDescender) && code != kCodeCCedilla) ||
              std::abs(f - (b - X)) > 3 * t / 2;
      } else {
        bad = f <= b + t - C;
      }
    }
    // Cap and ascender shapes with C are bad when too short (h <= C - 1.5t) or their top is more
    // than t below the cap row, unless the word joins small caps; when too tall, above-cap shapes
    // and the listed codes excepted; or when their top rises above the cap row by more than
    // margin. Without C, the top must rise t above the x-line and the height reach X + t.
    if (!bad && (p & (kShapeCapTop | kShapeAscenderTop | kShapeAboveCap))) {
      if (C) {
        const int margin = last_round ? 3 * t / 2 : t;
        bool tall = h > C + 3 * t / 2 && !(p & kShapeAboveCap) && code != '#' && code != 'J' &&
                    code != 'Q' && code != 158 && code != 250;
        // For 'f' and these codes, tallness counts only without a font class or with style_code 1
        // or below.
        if (tall && (code == 'f' || (code >= 134 && code <= 137) || code == 144)) {
          const FontClass* fc = class_of(ctx, r.base.font_class);
          tall = !fc || fc->style_code <= 1;
        }
        bad = (h <= C - 3 * t / 2 && !joins()) || tall ||
              (f < b - C - margin && !(p & kShapeAboveCap)) || (f > b + t - C && !joins());
      } else if (X) {
        bad = (f >= b - X - t || h < X + t) && !joins();
      }
    }
    // Digit-top shapes must rise t/2 above the x-line; 't' only needs to rise above it.
    if (!bad && (p & kShapeDigitTop) && X) bad = f >= b - X - (code != 't' ? t / 2 : 0);
    // Descender shapes must reach t/2 below the baseline and be taller than X + t/2.
    if (!bad && (p & kShapeDescender))
      bad = f + h < b + t / 2 || (X && h <= X + t / 2);
    // Full-height shapes must lie strictly between C - t and C + 1.5t, or exceed X + t without C,
    // unless the word joins small caps.
    if (!bad && (p & kShapeFullHeight)) {
      if (C)
        bad = (h <= C - t || h >= C + 3 * t / 2) && !joins();
      else
        bad = h <= X + t && !joins();
    }
    // Above-cap shapes must reach X + t and C - t.
    if (!bad && (p & kShapeAboveCap)) bad = (X && h < X + t) || (C && h < C - t);
    if (bad) flag(r);
  }
  return count;
}
