/*
 * Builds the page's font classes from font groups of word records: each group used in a line gets
 * a class in ctx->font_table, and compatible classes are merged. font_classes_compatible scores
 * two classes on small capitals, cap and x heights, slant, style vote, pitch and ink, returning 0
 * when they cannot be one font, and leaves their height distance in file state for
 * font_class_distance. font_class_assign goes through the batch line by line. It merges the
 * best-scoring neighbouring pair of classes in a line until none is left, merges with the previous
 * line, and finishes with a final pairwise merge. Then it rewrites each record's group number as
 * its class and marks small capitals. merge_font_classes keeps the lower index, combines the
 * statistics, renumbers group_codes and shifts the table down; font_class_test_page later gives
 * classes to unclassed runs within one widened line.
 */
#include "6_lines/page_font_classes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "1_base/intmath.h"
#include "2_records/ambiguity.h"
#include "2_records/char_buffer.h"
#include "2_records/char_codes.h"
#include "2_records/font_class.h"
#include "6_lines/font_groups.h"
#include "6_lines/line_context.h"
#include "6_lines/postprocess.h"
#include "6_lines/resolvers.h"

namespace {

struct PageClassState {
  // Height distance from the last compatibility test; -1 when no height could be compared.
  int class_distance = -1;
  // Class count at the end of the previous batch; final_merge does not compare these older classes
  // with each other again.
  int classes_before_batch = 0;
};
PageClassState state;

// k/128 of n, rounded: of128(100, 13) = (1300 + 64) >> 7 = 10.
int of128(int n, int k) { return (n * k + 64) >> 7; }

bool ends_word(const CharRecord& r) {
  return (r.line_flags & (kLineWordEnd | kLineEnd)) || r.code == kCodeNewline;
}

// Cap sample weight: a substitute (tall-glyph) cap counts a third.
int cap_weight(const FontClass& f) {
  return f.cap_samples < 0 ? -f.cap_samples / 3 : f.cap_samples;
}
bool large_substitute(const FontClass& f) {
  // More than 10 substitute caps that also outnumber half of all samples: cap_samples -15 with
  // samples 20 qualifies.
  return f.cap_samples < -10 && f.cap_samples + f.samples / 2 < 0;
}

// The mean of both height differences when both heights are on both sides, one difference when
// only one is, and -1 when neither is.
int distance_of(const FontClass& a, const FontClass& b) {
  const bool caps = a.cap_height > 0 && b.cap_height > 0;
  const bool xs = a.x_height > 0 && b.x_height > 0;
  const int dc = std::abs(a.cap_height - b.cap_height);
  const int dx = std::abs(a.x_height - b.x_height);
  if (caps && xs) return (dc + dx) / 2;
  if (caps) return dc;
  if (xs) return dx;
  return -1;
}

// x-height of one side against the cap height of the other, when one side
// lacks it: the cap must bracket the x-height.
bool cap_brackets_x(const FontClass& capped, int x, bool strict) {
  const int cap = capped.cap_height;
  // Measured caps, or strict mode, need x within 64/128 to 109/128 of the cap: a cap of 40 allows
  // 20..34. Otherwise only the upper bound holds, at 109/128 or 115/128.
  if (capped.cap_samples > 0 || strict)
    return x >= of128(cap, 64) && x <= of128(cap, 109);
  return x <= of128(cap, large_substitute(capped) ? 109 : 115);
}

}  // namespace

int font_class_distance() { return state.class_distance; }
// A reference, so callers can set the count that final_merge starts from.
int& font_classes_before_batch() { return state.classes_before_batch; }

// ---- compatibility ------------------------------------------------------------------------

int font_classes_compatible(const FontClass& a, const FontClass& b, int mode) {
  // Returns 0 when the classes cannot be one font, else a score of 1 to 6 plus a bonus. Mode 1 is
  // strict; mode 2 adds a point for each agreeing small-capital, slant and style-vote test.
  state.class_distance = distance_of(a, b);
  const bool strict = mode == 1;
  int bonus = 0;

  // 1. Small capitals.
  bool candidate = false, pairing = false;
  if (a.small_caps > 0 || b.small_caps > 0) {
    // Small-capital values 2 apart never match. Values 1 apart make a candidate pairing, allowed
    // only when the cap heights disagree.
    const int diff = std::abs(a.small_caps - b.small_caps);
    if (diff == 2) return 0;
    if (diff == 1) candidate = true;
    if (a.small_caps == 1 && b.small_caps == 1 && mode == 2) ++bonus;
  }

  // 2-3. Cap heights.
  const int wa = cap_weight(a), wb = cap_weight(b);
  if (a.cap_height > 0 && b.cap_height > 0) {
    const int d = std::abs(a.cap_height - b.cap_height);
    const int r = percent_of(std::min(a.cap_height, b.cap_height), std::max(a.cap_height, b.cap_height));
    const bool same_kind = (a.cap_samples < 0) == (b.cap_samples < 0);
    bool incompatible;
    // With cap weight on both sides, or in strict mode, caps more than 2 apart clash when both
    // have over 9 samples, when they differ by over a quarter, or by over 15% with the same sample
    // kind. Otherwise only a ratio below 70 clashes.
    if ((wa != 0 && wb != 0) || strict)
      incompatible = d > 2 && ((wa > 9 && wb > 9) || r < 75 || (r < 85 && same_kind));
    else
      incompatible = r < 70;
    if (incompatible) {
      // Clashing caps end the test unless a small-capital pairing explains them.
      if (!candidate) return 0;
      pairing = true;
    } else {
      candidate = false;
    }
  }

  // 4. x-heights; in a small-capital pairing the small capitals of one side
  // stand against the capitals of the other.
  int xa = a.x_height, xb = b.x_height, na = a.x_samples, nb = b.x_samples;
  // In a pairing, the side with small_caps 1 keeps its x-height and the other side's cap height
  // stands against it.
  if (pairing) {
    if (a.small_caps == 1) {
      xb = b.cap_height;
      nb = std::abs(b.cap_samples);
    } else {
      xa = a.cap_height;
      na = std::abs(a.cap_samples);
    }
  }
  if (xa > 0 && xb > 0) {
    const int w = std::abs(xa - xb);
    const int A = of128(xa, 13);
    // With xa = 40, the tolerance is of128(40, 13) = 4, so 40 against 45 fails and 40 against 42
    // passes. In a strict pairing a difference of 4 already fails.
    if ((pairing && strict && w >= A) || (w > 2 && ((na > 9 && nb > 9) || w > A))) return 0;
  } else if (xa > 0 && b.cap_height > 0 && !pairing) {
    if (!cap_brackets_x(b, xa, strict)) return 0;
  } else if (xb > 0 && a.cap_height > 0 && !pairing) {
    if (!cap_brackets_x(a, xb, strict)) return 0;
  }

  // 5. Slant.
  if (a.style_code != 0 && b.style_code != 0) {
    const int diff = std::abs(a.style_code - b.style_code);
    const int sa = std::abs(a.slant_samples), sb = std::abs(b.slant_samples);
    // Style codes 2 or more apart fail under strict mode or with ample slant samples, when they
    // are over 3 apart with some samples, or when one code is 1.
    if (diff >= 2) {
      if (strict || (sa > 9 && sb > 9)) return 0;
      if ((diff > 3 && sa > 5 && sb > 5) || ((a.style_code == 1 || b.style_code == 1) && sa > 1 && sb > 1))
        return 0;
    } else if (mode == 2) {
      ++bonus;
    }
  }

  // 6. Style vote.
  if (a.style_vote != 0 && b.style_vote != 0) {
    // Equal vote magnitudes earn a bonus in mode 2. Unequal votes fail under strict mode, or when
    // both are positive with more than one sample each.
    if (std::abs(a.style_vote) == std::abs(b.style_vote)) {
      if (mode == 2) ++bonus;
    } else if (strict || (a.style_vote > 0 && b.style_vote > 0 && a.style_samples > 1 &&
                          b.style_samples > 1)) {
      return 0;
    }
  }

  // 7. Pitch: magnitudes only.
  const int16_t pa[2] = {a.pitch_alt, a.pitch};
  const int16_t pb[2] = {b.pitch_alt, b.pitch};
  for (int k = 0; k < 2; ++k) {
    if (pa[k] == 0 || pb[k] == 0) continue;
    const int K = std::abs(pa[k]);
    const int diff = std::abs(K - std::abs(pb[k]));
    // Pitches more than 1 apart fail when either is -1 or they differ by more than 13/128: a pitch
    // of 20 allows 2, so 20 against 23 fails.
    if (diff > 1 && (pa[k] == -1 || pb[k] == -1 || diff > of128(K, 13))) return 0;
  }

  // 8. Ink.
  if (strict && a.samples > 10 && b.samples > 10 && a.ink_percent && b.ink_percent) {
    // Only in strict mode with over 10 samples on each side: a ratio outside (64, 150] fails.
    const int p = percent_of(a.ink_percent, b.ink_percent);
    if (p <= 64 || p > 150) return 0;
  }

  // 9. Score.
  auto features = [&](const FontClass& f) {
    int bits = 0;
    if (f.cap_height > 0) bits |= 1;
    if (f.x_height > 0 && !pairing) bits |= 2;
    if (f.pitch != 0 || f.pitch_alt != 0) bits |= 4;
    return bits;
  };
  const int fa = features(a), fb = features(b);
  const int common = fa & fb, all = fa | fb;
  if (common) {
    if (common == 7) return bonus + 6;
    if (all == 7) return bonus + 5;
    return bonus + 4;
  }
  if (fa && fb) return (all & 3) ? bonus + 3 : 1;
  return bonus + 2;
}

// ---- merging ----------------------------------------------------------------------------------

int merge_font_classes(int i, int j, FontClass* table, int16_t* group_codes, int group_count,
                       int* count) {
  // Merging a class into itself changes nothing.
  if (i == j) return i;
  // The result goes into the lower index, but its base is whichever side has more samples.
  // Statistics from the other side fill gaps or replace weaker ones.
  const int keep = std::min(i, j), gone = std::max(i, j);
  const bool keep_is_target = table[keep].samples >= table[gone].samples;
  FontClass s = keep_is_target ? table[keep] : table[gone];
  FontClass r = keep_is_target ? table[gone] : table[keep];

  // Small capitals on the other side bring their heights and sample counts with them.
  if (r.small_caps == 1 && s.small_caps == 0) {
    s.small_caps = 1;
    s.cap_height = r.cap_height;
    s.x_height = r.x_height;
    s.cap_samples = r.cap_samples;
    s.x_samples = r.x_samples;
    r.cap_samples = 0;
    r.x_samples = 0;
  }
  // Ink is averaged by samples: 40 over 30 samples and 60 over 10 give 45.
  if (s.ink_percent && r.ink_percent && s.samples + r.samples > 0)
    s.ink_percent = static_cast<uint8_t>((s.ink_percent * s.samples + r.ink_percent * r.samples) /
                                         (s.samples + r.samples));
  else if (!s.ink_percent)
    s.ink_percent = r.ink_percent;
  // A negative slant count marks weak slant evidence; counts are added by magnitude and marked
  // weak again below when the total stays small.
  bool weak = false;
  if (s.slant_samples < 0) {
    s.slant_samples = static_cast<int16_t>(-s.slant_samples);
    weak = true;
  }
  if (r.slant_samples < 0) {
    r.slant_samples = static_cast<int16_t>(-r.slant_samples);
    weak = true;
  }
  // Measured capitals outweigh tall glyphs standing in for them.
  if (s.cap_samples < 0 && r.cap_samples > 0) {
    s.cap_height = r.cap_height;
    s.cap_samples = r.cap_samples;
    r.cap_samples = 0;
  } else if (r.cap_samples < 0 && s.cap_samples > 0) {
    r.cap_samples = 0;
  }
  if (!s.cap_height) s.cap_height = r.cap_height;
  if (!s.x_height) s.x_height = r.x_height;
  if (!s.style_code) s.style_code = r.style_code;
  if (!s.style_vote) {
    s.style_vote = r.style_vote;
    s.style_samples = r.style_samples;
  }
  if (!s.pitch) s.pitch = r.pitch;
  if (!s.pitch_alt) s.pitch_alt = r.pitch_alt;
  // A negative pitch on either field makes both negative.
  if (s.pitch < 0) s.pitch_alt = static_cast<int16_t>(-std::abs(s.pitch_alt));
  if (s.pitch_alt < 0) {
    s.pitch = static_cast<int16_t>(-std::abs(s.pitch));
    s.pitch_alt = static_cast<int16_t>(-std::abs(s.pitch_alt));
  }
  // Proportions and signatures come from the side that saw more of them.
  if (r.O_samples > s.O_samples) {
    s.O_samples = r.O_samples;
    s.o_aspect = r.o_aspect;
  } else if (r.O_samples == s.O_samples && s.O_samples) {
    s.o_aspect = std::max(s.o_aspect, r.o_aspect);
  }
  if (r.zero_samples > s.zero_samples) {
    s.zero_samples = r.zero_samples;
    s.zero_aspect = r.zero_aspect;
  } else if (r.zero_samples == s.zero_samples && s.zero_samples) {
    s.zero_aspect = std::min(s.zero_aspect, r.zero_aspect);
  }
  if (r.I_samples > s.I_samples) {
    s.I_samples = r.I_samples;
    s.I_detail = r.I_detail;
  }
  if (r.l_samples > s.l_samples) {
    s.l_samples = r.l_samples;
    s.l_detail = r.l_detail;
  }
  if (r.one_samples > s.one_samples) {
    s.one_samples = r.one_samples;
    s.one_detail = r.one_detail;
  }
  if (r.S_samples > s.S_samples) {
    s.S_samples = r.S_samples;
    s.S_detail_lo = r.S_detail_lo;
    s.S_detail_hi = r.S_detail_hi;
  }
  if (r.five_samples > s.five_samples) {
    s.five_samples = r.five_samples;
    s.five_detail_lo = r.five_detail_lo;
    s.five_detail_hi = r.five_detail_hi;
  }
  // Counts add with saturation at the int16 range.
  auto sum16 = [](int a, int b) { return static_cast<int16_t>(std::clamp(a + b, -32768, 32767)); };
  s.samples = sum16(s.samples, r.samples);
  s.cap_samples = sum16(s.cap_samples, r.cap_samples);
  s.x_samples = sum16(s.x_samples, r.x_samples);
  s.slant_samples = sum16(s.slant_samples, r.slant_samples);
  // Weak slant stays weak when the total is 1 or at most 13/128 of all samples.
  if (weak && (s.slant_samples == 1 || s.slant_samples <= of128(s.samples, 13)))
    s.slant_samples = static_cast<int16_t>(-s.slant_samples);

  // Groups of the removed class move to the kept one, and groups of higher classes drop by one to
  // follow the table shift; at most 500 entries are visited.
  for (int g = 0; g <= group_count && g < 500; ++g) {
    if (group_codes[g] == gone)
      group_codes[g] = static_cast<int16_t>(keep);
    else if (group_codes[g] > gone)
      --group_codes[g];
  }
  table[keep] = s;
  // With a count of 5, merging 2 and 4 keeps 2, moves 5 to 4, clears slot 5 and leaves a count of
  // 4.
  for (int k = gone; k < *count && k + 1 < kFontClassSlots; ++k) table[k] = table[k + 1];
  if (*count < kFontClassSlots) table[*count] = FontClass{};
  --*count;
  return keep;
}

void final_merge(FontClass* table, int16_t* group_codes, int group_count, int* count,
                 int classes_before) {
  // Slot 0 is not used; classes run from 1 to *count. After a merge j is not advanced, because the
  // next class has shifted into slot j.
  for (int i = 1; i < *count; ++i) {
    for (int j = std::max(i, classes_before) + 1; j <= *count;) {
      if (font_classes_compatible(table[i], table[j], 1) > 3)
        merge_font_classes(i, j, table, group_codes, group_count, count);
      else
        ++j;
    }
  }
}

// ---- assignment --------------------------------------------------------------------------------

int add_group_as_class(LineContext* ctx, int group) {
  // Classes are numbered from 1; -1 when kPageFontClassesMax classes exist.
  if (ctx->font_class_count >= kPageFontClassesMax) return -1;
  const int c = ++ctx->font_class_count;
  ctx->font_table[c] = ctx->font_groups[group];
  ctx->group_codes[group] = static_cast<int16_t>(c);
  return c;
}

int single_word_group(LineContext* ctx, CharRecord* record) {
  // A one-record word forms its own group when it measures a cap height or is an x-height glyph.
  // Returns 0 when it is neither, and -1 when the group table has reached 499 entries.
  const bool tall = measures_class_height(*record);
  if (!tall && !x_height_glyph(*record)) return 0;
  if (ctx->font_work_count > 498) return -1;
  const int g = ++ctx->font_work_count;
  FontClass& f = ctx->font_groups[g];
  f = FontClass{};
  if (tall) {
    f.cap_height = record->height;
    f.cap_samples = 1;
  } else {
    f.x_height = record->height;
    f.x_samples = 1;
  }
  f.slant_samples = 1;
  f.style_code = static_cast<int8_t>(record->style_slant & 0xF);
  record->font_class = static_cast<int16_t>(g);
  return 1;
}

namespace {

// The page class of a word's group, adding the group as a class when it
// has a height: > 0 the class, 0 none, -1 the table is full.
int class_of_word(LineContext* ctx, CharRecord* w) {
  const int g = w->font_class;
  // Group indices outside the table, or above those in use, have no class.
  if (g <= 0 || g >= kFontGroupSlots || g > ctx->font_work_count) return 0;
  if (ctx->group_codes[g]) return ctx->group_codes[g];
  const FontClass& f = ctx->font_groups[g];
  if (f.cap_height <= 0 && f.x_height <= 0) return 0;
  return add_group_as_class(ctx, g);
}

int line_end_offset(const CharRecord* r, int n) {
  // The last record is used when no line end is flagged.
  for (int i = 0; i < n; ++i)
    if (r[i].line_flags & kLineEnd) return i;
  return n - 1;
}

}  // namespace

int assign_line_classes(LineContext* ctx, bool merge, int threshold) {
  // Without merge, returns the best score of any two neighbouring words with different classes, or
  // 0. With merge, it merges the first such pair whose score reaches threshold and returns 1. It
  // returns 0 when the class table is full. Score = min(s, 4) * 100 + (100 - distance): s = 5 at
  // distance 3 gives 497.
  CharRecord* line = ctx->char_records + ctx->line_start;
  const int last = line_end_offset(line, ctx->line_count);
  int best = 0, prev = 0;
  for (int i = 0; i <= last; ++i) {
    CharRecord& w = line[i];
    if (!(w.line_flags & kLineWordStart)) continue;
    // Every record of a word with a negative group loses its group.
    if (w.font_class < 0) {
      for (int k = i; k <= last; ++k) {
        line[k].font_class = 0;
        if (ends_word(line[k])) break;
      }
      continue;
    }
    // A word whose first record also ends it gets a one-record group when it is still ungrouped.
    if (w.font_class == 0 && ends_word(w)) {
      if (single_word_group(ctx, &w) < 0) continue;
    }
    const int c = class_of_word(ctx, &w);
    if (c < 0) return 0;
    if (c == 0) continue;
    if (prev > 0 && c != prev) {
      const int s = font_classes_compatible(ctx->font_table[prev], ctx->font_table[c], 0);
      if (s >= 2) {
        const int dist = font_class_distance();
        const int score = std::min(s, 4) * 100 + (dist >= 0 ? 100 - dist : 0);
        if (!merge) {
          best = std::max(best, score);
        } else if (score >= threshold) {
          merge_font_classes(c, prev, ctx->font_table, ctx->group_codes, ctx->font_work_count,
                             &ctx->font_class_count);
          return 1;
        }
      }
    }
    prev = c;
  }
  return best;
}

void clear_weak_slant(LineContext* ctx) {
  // Slant that is still weak after the line's merges is dropped, along with the class's style
  // code.
  CharRecord* line = ctx->char_records + ctx->line_start;
  for (int i = 0; i < ctx->line_count; ++i) {
    const int g = line[i].font_class;
    if (g <= 0 || g >= kFontGroupSlots) continue;
    const int c = ctx->group_codes[g];
    if (c <= 0) continue;
    FontClass& f = ctx->font_table[c];
    if (f.slant_samples < 0) {
      f.slant_samples = 0;
      f.style_code = 0;
    }
  }
}

void merge_with_previous_line(LineContext* ctx, int prev_start, int prev_count) {
  // One group stands for each class: indices move when classes merge.
  auto groups_of = [&](int start, int n, int16_t* out) {
    int k = 0;
    const CharRecord* r = ctx->char_records + start;
    for (int i = 0; i < n && k < kFontClassSlots; ++i) {
      const int g = r[i].font_class;
      if (g <= 0 || g >= kFontGroupSlots || ctx->group_codes[g] <= 0) continue;
      bool seen = false;
      for (int m = 0; m < k; ++m) seen |= ctx->group_codes[out[m]] == ctx->group_codes[g];
      if (!seen) out[k++] = static_cast<int16_t>(g);
    }
    return k;
  };
  int16_t cur[kFontClassSlots], prev[kFontClassSlots];
  const int nc = groups_of(ctx->line_start, ctx->line_count, cur);
  const int np = groups_of(prev_start, prev_count, prev);
  // Every cross-line pair scoring at least 2 is merged; codes are read again for each pair because
  // merges renumber them.
  for (int m = 0; m < nc; ++m) {
    for (int k = 0; k < np; ++k) {
      const int a = ctx->group_codes[cur[m]];
      const int d = ctx->group_codes[prev[k]];
      if (a <= 0 || d <= 0 || a == d) continue;
      if (font_classes_compatible(ctx->font_table[a], ctx->font_table[d], 0) >= 2)
        merge_font_classes(a, d, ctx->font_table, ctx->group_codes, ctx->font_work_count,
                           &ctx->font_class_count);
    }
  }
}

void font_class_assign(LineContext* ctx) {
  // Needs all three tables; otherwise nothing is assigned.
  if (!ctx->font_table || !ctx->group_codes || !ctx->font_groups) return;
  std::memset(ctx->group_codes, 0, sizeof(int16_t) * kFontGroupSlots);
  // Only the first batch of a page starts with an empty class table.
  if (ctx->records_before == 0) {
    std::memset(ctx->font_table, 0, sizeof(FontClass) * kFontClassSlots);
    ctx->font_class_count = 0;
    state.classes_before_batch = 0;
  }
  ctx->font_work_count = std::max(ctx->font_work_count, ctx->font_class_count);
  // The current line fields are saved here and restored at the end, after the walk.
  const int saved_index = ctx->line_index;
  const int saved_start = ctx->line_start;
  const int saved_count = ctx->line_count;
  ctx->line_index = 0;
  int pos = ctx->first_line;
  int prev_start = -1, prev_count = 0;
  bool full = false;
  while (pos < ctx->batch_count && !full) {
    if (line_extent(pos, 0, ctx) == 0) {
      pos += next_line_start(ctx, pos);
      continue;
    }
    // Each line repeats the best-pair merge until no pair scores, within a bounded number of
    // rounds. A failed merge means the table is full, which ends the walk.
    for (int round = 0; round < 2 * kFontClassSlots; ++round) {
      const int b = assign_line_classes(ctx, false, 0);
      if (b == 0) break;
      if (assign_line_classes(ctx, true, b) == 0) {
        full = true;
        break;
      }
    }
    if (full) break;
    clear_weak_slant(ctx);
    const bool region_ended = ctx->region_ended;
    // Lines are merged with the previous line only within one region.
    if (prev_start >= 0 && !region_ended) merge_with_previous_line(ctx, prev_start, prev_count);
    prev_start = ctx->line_start;
    prev_count = ctx->line_count;
    pos += next_line_start(ctx, pos);
  }
  final_merge(ctx->font_table, ctx->group_codes, ctx->font_work_count, &ctx->font_class_count,
              state.classes_before_batch);

  // Every record takes its group's page class.
  CharRecord* chars = ctx->char_records;
  for (int i = ctx->first_line; i < ctx->batch_count; ++i) {
    CharRecord& r = chars[i];
    const int g = r.font_class;
    // Out-of-range groups and class indices become class 0.
    const int c = g > 0 && g < kFontGroupSlots && g <= ctx->font_work_count ? ctx->group_codes[g] : 0;
    r.font_class = static_cast<int16_t>(c > 0 && c < kFontClassSlots ? c : 0);
    if (r.font_class == 0) continue;
    const FontClass& f = ctx->font_table[r.font_class];
    if (f.small_caps <= 0) continue;
    r.line_flags |= kLineSmallCaps;
    // When the code is not a set and member_mask has bit 7 set, 255 less its signed value names a
    // candidate set code, used only when code_is_set accepts it.
    if (!code_is_set(r.code) && (r.member_mask & 0x80)) {
      const int set = 255 - static_cast<int8_t>(r.member_mask);
      if (code_is_set(set)) {
        r.code = static_cast<int16_t>(set);
        r.member_mask = set_full_mask(set);
        r.flags |= kCharIsSet;
      }
    }
    const uint16_t cls = code_class(r.code);
    // In a small-capital class, a capital near the cap height is marked as first; lower case, and
    // capitals whose code is not a set, are marked pending.
    if ((cls & kClassUpper) && which_ref_near(r.height, f.cap_height, f.x_height, ctx->tolerance) == 1) {
      r.line_flags |= kLineSmallCapsFirst;
      if (!code_is_set(r.code)) r.line_flags |= kLinePending;
    } else if (cls & kClassLower) {
      r.line_flags |= kLinePending;
    }
  }
  // Later batches treat these classes as already merged with each other.
  state.classes_before_batch = ctx->font_class_count;
  ctx->line_index = saved_index;
  ctx->line_start = saved_start;
  ctx->line_count = saved_count;
}

// ---- the second pass ------------------------------------------------------------------------------

int link_unclassed_run(int from, int to, const CharRecord* chars, int16_t* links) {
  // Links the unclassed records that are neither pending nor deleted into a ring through links.
  // Records 3, 5 and 6 give 3 to 5, 5 to 6 and 6 to 3. Returns the first record, or -1 when there
  // is none.
  int first = -1, last = -1;
  for (int i = from; i < to; ++i) {
    const CharRecord& r = chars[i];
    if (r.font_class != 0 || (r.line_flags & (kLinePending | kLineDeleted))) continue;
    if (first < 0) {
      first = i;
    } else {
      links[last] = static_cast<int16_t>(i);
    }
    last = i;
  }
  if (first >= 0) links[last] = static_cast<int16_t>(first);
  return first;
}

namespace {

// The slant of the line's word from record rec on: word_style_class walks
// page records, and the line holds widened ones, so the word is copied out.
int line_word_style(const LineCharRecord* rec, int left) {
  CharRecord word[kLineRecordsMax];
  int n = 0;
  while (n < left && n < kLineRecordsMax) {
    word[n] = rec[n].base;
    if (word[n++].line_flags & (kLineWordEnd | kLineEnd)) break;
  }
  if (n == 0) return 0;
  // The last record copied is marked as a word end, so the walk stops within the copy.
  word[n - 1].line_flags |= kLineWordEnd;
  return word_style_class(word);
}

}  // namespace

int font_class_test_page(LineContext* ctx) {
  // Gives each run of unclassed records in the current line a class. d is the class before the run
  // and a the class of the next letter or digit. Returns 1 when an assigned record has a set code
  // or gets one, and also when a run has no class on either side.
  if (!ctx->font_table) return 0;
  LineCharRecord* cur = ctx->current;
  int end = 0;
  while (end < ctx->line_count - 1 && !(cur[end].base.line_flags & kLineEnd)) ++end;
  const int n = std::min(end + 1, ctx->line_count);
  int answer = 0;
  int d = 0;
  auto letter_or_digit = [](const CharRecord& r) {
    return (code_class(r.code) & (kClassUpper | kClassLower | kClassDigit)) != 0;
  };
  for (int i = 0; i < n;) {
    if (cur[i].base.font_class > 0) {
      d = cur[i].base.font_class;
      ++i;
      continue;
    }
    int j = i;
    while (j < n && !(cur[j].base.font_class > 0 && letter_or_digit(cur[j].base))) ++j;
    int a = j < n ? cur[j].base.font_class : 0;
    if (d == 0 && a == 0) return 1;
    if (a == 0) a = d;
    int chosen = d;
    bool keep = false;
    // A run between two records of one class keeps that class when its word style is near the
    // class style: 2 against 4 keeps it, and so do two values of 5 or more.
    if (a == d) {
      const int ws = line_word_style(&cur[i], n - i);
      const int sc = ctx->font_table[d].style_code;
      keep = (ws >= 5 && sc >= 5) || std::abs(ws - sc) <= 3;
    }
    if (!keep && ctx->record_work && ctx->font_groups && ctx->group_codes) {
      // The line is written back to the page records so the run's statistics can be gathered into
      // group slot 1 and scored against both neighbours.
      put_char_records(cur, ctx->line_start, ctx->line_count, 0, ctx->char_records);
      const int first = link_unclassed_run(ctx->line_start + i, ctx->line_start + j,
                                           ctx->char_records, ctx->record_work);
      if (first >= 0) {
        FontClass& run = ctx->font_groups[1];
        fill_font_stats_scaled(first, &run, ctx->char_records, ctx->record_work);
        const int f = d > 0 ? font_classes_compatible(ctx->font_table[d], run, 2) : 0;
        const int g = a > 0 ? font_classes_compatible(ctx->font_table[a], run, 2) : 0;
        if (g > f) {
          chosen = a;
        } else if (f == 0) {
          // With the table full the answer so far is returned, and later runs keep no class.
          if (ctx->font_class_count >= kPageFontClassesMax) return answer;
          const int c = ++ctx->font_class_count;
          ctx->group_codes[1] = static_cast<int16_t>(c);
          ctx->font_table[c] = run;
          for (int k = 1; k < c; ++k) {
            if (font_classes_compatible(ctx->font_table[k], ctx->font_table[c], 2) > 3) {
              merge_font_classes(k, c, ctx->font_table, ctx->group_codes, 1,
                                 &ctx->font_class_count);
              break;
            }
          }
          chosen = ctx->group_codes[1];
        }
      }
    } else if (!keep) {
      chosen = d > 0 ? d : a;
    }
    if (chosen <= 0) chosen = a;
    const FontClass& f = ctx->font_table[chosen];
    for (int k = i; k < j; ++k) {
      CharRecord& r = cur[k].base;
      r.font_class = static_cast<int16_t>(chosen);
      if (code_is_set(r.code)) answer = 1;
      if (f.small_caps <= 0) continue;
      // The pending mark is cleared here and set again only for the lower-case and capital cases
      // below.
      r.line_flags = static_cast<uint16_t>((r.line_flags | kLineSmallCaps) & ~kLinePending);
      if (!code_is_set(r.code) && (r.member_mask & 0x80)) {
        const int set = 255 - static_cast<int8_t>(r.member_mask);
        if (code_is_set(set)) {
          r.code = static_cast<int16_t>(set);
          r.member_mask = set_full_mask(set);
          answer = 1;
        }
      }
      const uint16_t cls = code_class(r.code);
      if ((cls & kClassUpper) &&
          which_ref_near(r.height, f.cap_height, f.x_height, ctx->tolerance) == 1)
        r.line_flags |= code_is_set(r.code) ? kLineSmallCapsFirst : kLineSmallCapsFirst | kLinePending;
      else if (cls & kClassLower)
        r.line_flags |= kLinePending;
    }
    d = chosen;
    i = j;
  }
  return answer;
}
