/*
 * Sorts a batch's character records into font groups, measures each group, then runs two late
 * passes over the page's font classes. Records of one code are chained into circular lists through
 * a shared links array, and each chain is split by glyph id, so every record links to the next
 * record with the same code and glyph. group_words follows those links from word to word and gives
 * every word it reaches one group number in font_class, refusing words whose slant style clashes.
 * The links are then rebuilt as one circle per group, which fill_font_stats and finish_font_stats
 * turn into heights, slant, style votes, sizes and shape details in ctx->font_groups. bold_by_ink
 * and recheck_c_e_by_detail build their own chains, split by font class, to flag bold records and
 * turn c into e.
 */
#include "6_lines/font_groups.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "1_base/error.h"
#include "1_base/heap.h"
#include "1_base/intmath.h"
#include "2_records/ambiguity.h"
#include "2_records/char_buffer.h"
#include "2_records/char_codes.h"
#include "2_records/font_class.h"
#include "6_lines/line_context.h"

namespace {

// Set in a record's flags by recheck_class when it turns a 'c' into an 'e'.
constexpr uint32_t kCharCaseChanged = 0x800000;
// Depth of group_words' stack of records whose link it followed; a deeper walk throws
// kErrFontGroupStack.
constexpr int kGroupStack = 1000;

// ---- words of page records ------------------------------------------------------------

bool ends_word(const CharRecord& r) {
  return (r.line_flags & (kLineWordEnd | kLineEnd)) || r.code == kCodeNewline;
}

// The first record of the word holding index i; -1 when a word end, a line
// end or the buffer start comes first.
int word_start_of(const CharRecord* chars, int i) {
  // The walk starts at i itself, so i may be the last record of its word; only records before i
  // that end a word stop it.
  for (int s = i; s >= 0; --s) {
    const CharRecord& r = chars[s];
    if (r.code == kCodeNewline) return -1;
    if (s != i && ends_word(r)) return -1;
    if (r.line_flags & kLineWordStart) return s;
  }
  return -1;
}

// style_slant packs the slant class in its low 4 bits and the style value in bits 4 to 6.
int slant_class(const CharRecord& r) { return r.style_slant & 0xF; }
int style_value(const CharRecord& r) { return (r.style_slant >> 4) & 7; }

bool is_italic_f(const CharRecord& r) {
  return r.code == 'f' && (slant_class(r) > 3 || style_value(r) == 4);
}

uint32_t props_of(const CharRecord& r) { return shape_props_of(r) & 0xFFFFu; }

bool plain_upper(const CharRecord& r) {
  return !code_is_set(r.code) && r.code < 256 && (code_class(r.code) & kClassUpper);
}
bool plain_lower(const CharRecord& r) {
  return !code_is_set(r.code) && r.code < 256 && (code_class(r.code) & kClassLower);
}

// Ties keep the lowest index, since only a strictly greater count moves best; n must be at least
// 1.
int first_max_index(const uint16_t* hist, int n) {
  int best = 0;
  for (int i = 1; i < n; ++i)
    if (hist[i] > hist[best]) best = i;
  return best;
}

void bump(uint16_t* hist, int n, int index) {
  // Out-of-range indexes are dropped and full bins stop at 0xFFFF, so callers may bump unchecked
  // values.
  if (index >= 0 && index < n && hist[index] < 0xFFFF) ++hist[index];
}

// Mean for fewer than 3 samples, else the median.
int hist_centre(const uint16_t* hist, int samples) {
  // No samples give 0, so an empty histogram yields a height of 0; a negative median index is
  // clamped to 0 below.
  if (samples <= 0) return 0;
  if (samples < 3) return histogram_mean_until(hist, samples);
  return std::max(histogram_median_index(hist, samples, 64), 0);
}

}  // namespace

// ---- measures ------------------------------------------------------------------------------

int word_style_class(const CharRecord* word) {
  // Votes the word's slant classes over letters and digits, leaving out slashes, alternates and
  // dot-sized marks; class 0 casts no vote.
  uint16_t hist[16] = {};
  int n = 0;
  for (int i = 0; i < kLineRecordsMax; ++i) {
    const CharRecord& r = word[i];
    const bool last = ends_word(r);
    if (r.code != '/' && r.code != kSetLI1Slash && r.alt_code == 0 && !is_dot_sized(r) &&
        (code_class(r.code) & (kClassUpper | kClassLower | kClassDigit))) {
      int s = slant_class(r);
      // An unslanted record whose style value is 4 votes as slant class 5.
      if (s == 0 && style_value(r) == 4) s = 5;
      if (s > 0) {
        ++hist[s];
        ++n;
      }
    }
    if (last) break;
  }
  if (n == 0) return 0;
  int run = 0, median = 0;
  for (int s = 0; s < 16; ++s) {
    run += hist[s];
    // The median is the smallest class whose running count reaches half the votes: votes {5, 5, 1}
    // give runs 1, then 3 at class 5, so 5.
    if (2 * run >= n) {
      median = s;
      break;
    }
  }
  // Only classes above 0 vote, so a median of at most 1 is class 1; medians 2 and 3 give 0,
  // leaving callers 0, 1 or a class from 4 up.
  if (median <= 1) return 1;
  return median > 3 ? median : 0;
}

bool measures_class_height(const CharRecord& r) {
  // Alternates and slanted f are left out; cap tops on the baseline qualify, as do ascender or
  // full-height tops unless marked narrow.
  if (r.alt_code != 0 || is_italic_f(r)) return false;
  const uint32_t p = props_of(r);
  if ((p & (kShapeCapTop | kShapeOnBaseline)) == (kShapeCapTop | kShapeOnBaseline)) return true;
  return (p & (kShapeAscenderTop | kShapeFullHeight)) && !(p & kShapeNarrow);
}

bool x_height_glyph(const CharRecord& r) {
  if (r.alt_code != 0) return false;
  const uint32_t p = props_of(r);
  return (p & (kShapeXTop | kShapeOnBaseline)) == (kShapeXTop | kShapeOnBaseline);
}

// Looks only at plain letters: -1 as soon as a lowercase one is met, 1 when capitals follow the
// first and every one is smaller, else 0.
int capital_then_small_caps(const CharRecord* word) {
  int top = 0, height = 0, smaller = 0, equal = 0;
  bool first = true;
  for (int i = 0; i < kLineRecordsMax; ++i) {
    const CharRecord& r = word[i];
    const bool last = ends_word(r);
    if (plain_upper(r) || plain_lower(r)) {
      if (first) {
        if (plain_lower(r)) return -1;
        top = r.top;
        height = r.height;
        first = false;
      } else if (plain_lower(r)) {
        return -1;
      } else if (r.top >= top + ((13 * height + 64) >> 7) && r.height < ((115 * height + 64) >> 7)) {
        ++smaller;
      } else {
        ++equal;
      }
    }
    if (last) break;
  }
  return smaller > 0 && equal == 0 ? 1 : 0;
}

// Averages each sum over n with rounding and packs them the way fill_font_stats unpacks
// shape_detail: sums[1..4] in three bits each from bit 0, sums[0] from bit 12.
uint16_t pack_shape_detail(const int32_t sums[5], int n) {
  if (n <= 0) return 0;
  const int s0 = div_round(sums[0], n);
  const int s1 = div_round(sums[1], n), s2 = div_round(sums[2], n);
  const int s3 = div_round(sums[3], n), s4 = div_round(sums[4], n);
  return static_cast<uint16_t>((s0 << 12) | s1 | (s2 << 3) | (s3 << 6) | (s4 << 9));
}

int histogram_mean_until(const uint16_t* hist, int n) {
  if (n <= 0) return 0;
  int count = 0, sum = 0;
  // Reads bins from 0 until they hold at least n samples: one sample in each of bins 3 and 5 with
  // n 2 gives 8 / 2 = 4.
  for (int i = 0; i < 64 && count < n; ++i) {
    count += hist[i];
    sum += i * hist[i];
  }
  return div_round(sum, count);
}

int longest_empty_run(const uint16_t* hist, int from, int to) {
  // Returns the last bin of the longest empty run in [from, to], from clamped to 0, or -1 when
  // none is empty; empty bins 4, 5 and 8, 9, 10 give 10.
  int best_end = -1, best_len = 0, run = 0;
  for (int i = std::max(from, 0); i <= to; ++i) {
    if (hist[i] == 0) {
      ++run;
      if (run > best_len) {
        best_len = run;
        best_end = i;
      }
    } else {
      run = 0;
    }
  }
  // The first run on ties: a later run only wins by being longer, and a
  // run that is still growing moves its own end.
  return best_end;
}

// ---- chains ----------------------------------------------------------------------------------

int code_chain_index(int code) {
  // Maps digits, letters, ligatures and the second a and g shapes to heads 0 to 68; the listed
  // codes above 255 map to 1, which set mode uses only as a membership test.
  if (code >= '0' && code <= '9') return code - '0';
  if (code >= 'A' && code <= 'Z') return 10 + code - 'A';
  if (code >= 'a' && code <= 'z') return 36 + code - 'a';
  if (code >= kCodeLigFi && code <= kCodeLigFf) return 62 + code - kCodeLigFi;
  if (code == kCodeLigFfi) return 66;
  if (code == kCodeSecondA) return 67;
  if (code == kCodeSecondG) return 68;
  if ((code >= 256 && code <= 266) || (code >= 268 && code <= 275) ||
      (code >= 278 && code <= 281) || (code >= 284 && code <= 293))
    return 1;
  return -1;
}

void build_code_chains(int count, bool set_mode, bool skip_accents, bool c_to_e,
                       FontChainHead* heads, CharRecord* chars, int16_t* links) {
  // Set mode indexes heads by code - kFirstSetCode, plain mode by code_chain_index.
  const int n_heads = set_mode ? kFontSetChainHeads : kFontChainHeads;
  for (int h = 0; h < n_heads; ++h) heads[h] = FontChainHead{0, 0};
  // Records left out of every chain keep these self links.
  for (int i = 0; i < count; ++i) links[i] = static_cast<int16_t>(i);
  for (int i = 0; i < count; ++i) {
    CharRecord& r = chars[i];
    if (r.code == 0) continue;
    // In c_to_e mode, records with flag bits 0x84000000 stay out of every chain.
    if (c_to_e && (r.flags & 0x84000000u)) continue;
    int head = -1;
    if (set_mode) {
      if (r.code > 312) throw_error(kErrFontSetCode);
      if (!code_is_set(r.code) || code_chain_index(r.code) != 1) continue;
      if (r.line_flags & (kLineDeleted | kLinePending)) continue;
      head = r.code - kFirstSetCode;
    } else {
      // Before a deleted or pending record that is not small caps is skipped, its word is passed
      // to char_word_clear_recheck when it reads as a capital followed by small capitals.
      if ((r.line_flags & (kLineDeleted | kLinePending)) && !(r.line_flags & kLineSmallCaps)) {
        const int s = word_start_of(chars, i);
        if (s >= 0 && capital_then_small_caps(chars + s) > 0) char_word_clear_recheck(chars + s);
      }
      if (r.code > 254) continue;
      // c_to_e mode takes only c and e and files both under the head of c, so recheck_class sees
      // them in one chain.
      if (c_to_e && r.code != 'c' && r.code != 'e') continue;
      if (r.line_flags & (kLineDeleted | kLinePending)) continue;
      if (r.alt_code != 0) continue;
      if (skip_accents && (code_shape_props(r.code) & 0x2000)) continue;
      if (c_to_e && ((r.line_flags & kLineBold) || (r.flags & 0x1001000u))) continue;
      head = c_to_e ? code_chain_index('c') : code_chain_index(r.code);
      if (head < 0) continue;
    }
    FontChainHead& h = heads[head];
    // The member flag, not the last record, says whether the chain has
    // begun: record 0 is a record like any other.
    if (!h.member) {
      links[i] = static_cast<int16_t>(i);
      h.member = 1;
    } else {
      // Appending after the last record keeps the circle: records 2, 5, 9 of one head give links
      // 2→5, 5→9, 9→2 with last 9.
      links[i] = links[h.last];
      links[h.last] = static_cast<int16_t>(i);
    }
    h.last = i;
  }
}

namespace {

// Redistributes one circular chain into sub-chains by glyph id or by font_class, negatives read as
// 0; records of value 0 are unlinked. list[1..values] hold each value and its sub-chain's last
// record, each sub-chain circular as in build_code_chains; list[0] stops the search.
int split_chain(const FontChainHead& head, int16_t* links, const CharRecord* chars,
                FontSubChain* list, bool by_glyph) {
  if (!head.member) return 0;
  int values = 0;
  list[0] = FontSubChain{0, -1};
  const int last = head.last;
  int i = links[last];
  for (int guard = 0; guard < kPageRecordsMax + 1; ++guard) {
    // The next record is read before links[i] is rewritten, since relinking i would lose the rest
    // of the old chain.
    const int next = links[i];
    const uint16_t v =
        by_glyph ? chars[i].glyph_id : static_cast<uint16_t>(std::max<int>(chars[i].font_class, 0));
    if (v == 0) {
      links[i] = static_cast<int16_t>(i);
    } else {
      int e = values;
      while (e > 0 && list[e].value != v) --e;
      if (e == 0) {
        // More than kFontSubChains - 1 distinct values throws, so list needs kFontSubChains
        // entries.
        if (values >= kFontSubChains - 1)
          throw_error(by_glyph ? kErrFontChainGlyphs : kErrFontChainClasses);
        e = ++values;
        list[e] = FontSubChain{v, static_cast<int16_t>(i)};
        links[i] = static_cast<int16_t>(i);
      } else {
        const int tail = list[e].last;
        links[i] = links[tail];
        links[tail] = static_cast<int16_t>(i);
        list[e].last = static_cast<int16_t>(i);
      }
    }
    if (i == last) break;
    i = next;
  }
  return values;
}

}  // namespace

int split_chain_by_glyph(const FontChainHead& head, int16_t* links, const CharRecord* chars,
                         FontSubChain* list) {
  return split_chain(head, links, chars, list, true);
}

// Takes chars before links, the reverse of split_chain_by_glyph's order.
int split_chain_by_class(const FontChainHead& head, const CharRecord* chars, int16_t* links,
                         FontSubChain* list) {
  return split_chain(head, links, chars, list, false);
}

void link_group_records(int group_count, const CharRecord* chars, int16_t* last, int16_t* links,
                        int end) {
  // last needs group_count + 1 entries; a group with no record keeps -1, and deleted or unnumbered
  // records link to themselves.
  for (int g = 0; g <= group_count; ++g) last[g] = -1;
  for (int i = 0; i < end; ++i) {
    links[i] = static_cast<int16_t>(i);
    const int g = chars[i].font_class;
    if (g <= 0 || g > group_count || (chars[i].line_flags & kLineDeleted)) continue;
    if (last[g] >= 0) {
      links[i] = links[last[g]];
      links[last[g]] = static_cast<int16_t>(i);
    }
    last[g] = static_cast<int16_t>(i);
  }
}

// ---- groups ----------------------------------------------------------------------------------

int group_words(int index, int* group_count, CharRecord* chars, const int16_t* links, int end) {
  const CharRecord& w = chars[index];
  // A one-record word with no linked record and no use for cap or x height gets no group.
  if ((w.line_flags & kLineWordEnd) && links[index] == index && !measures_class_height(w) &&
      !x_height_glyph(w))
    return 0;
  // Past 498 groups the caller stops seeding, so group numbers stay at most 499.
  if (*group_count > 498) return -1;
  const int g = *group_count + 1;
  // c is the group's slant style; while it is 0 the first word that votes sets it.
  int c = word_style_class(&w);
  int stack[kGroupStack];
  int sp = 0;
  bool any = false;
  int p = index;
  // Every step either assigns a word, pushes onto a record whose link has
  // no group yet, steps within a word or pops: the walk ends.
  for (;;) {
    CharRecord& r = chars[p];
    if (r.font_class == 0) {
      const int s = word_start_of(chars, p);
      if (s < 0) throw_error(kErrFontWordStart);
      bool refused = false;
      if (!(chars[s].line_flags & kLineDeleted)) {
        const int f = word_style_class(chars + s);
        if (c == 0) c = f;
        // Style 1 and styles 4 and up do not mix: a word of the other kind is refused.
        refused = (f > 2 && c == 1) || (f == 1 && c > 2);
      }
      if (refused) {
        // A refused word is marked deleted with class -1 to its end, so it is never offered again.
        for (int q = s; q < end; ++q) {
          chars[q].line_flags |= kLineDeleted;
          chars[q].font_class = -1;
          if (ends_word(chars[q])) break;
        }
      } else {
        for (int q = s; q < end; ++q) {
          if (chars[q].line_flags & kLineDeleted) {
            chars[q].font_class = -1;
            break;
          }
          chars[q].font_class = static_cast<int16_t>(g);
          any = true;
          if (ends_word(chars[q])) break;
        }
      }
      // When p itself was taken, the walk restarts at its word's start so every taken record's
      // link gets followed; otherwise it pops.
      if (!refused && r.font_class != 0) {
        p = s;  // walk the word just taken from its start
        continue;
      }
      if (sp == 0) break;
      p = stack[--sp];
      continue;
    }
    const int q = links[p];
    // Links lead only to ungrouped records inside the buffer, never from a pending record or a 't'
    // with flag 0x20000; following one pulls in a word sharing a glyph.
    if (q != p && q >= 0 && q < end && chars[q].font_class == 0 && !(r.line_flags & kLinePending) &&
        !(r.code == 't' && (r.flags & 0x20000))) {
      if (sp >= kGroupStack) throw_error(kErrFontGroupStack);
      stack[sp++] = p;
      p = q;
      continue;
    }
    // At a word end, a deleted record or the buffer's last record, the walk resumes at the record
    // pushed last, or ends.
    if ((r.line_flags & (kLineWordEnd | kLineDeleted)) || ends_word(r) || p + 1 >= end) {
      if (sp == 0) break;
      p = stack[--sp];
      continue;
    }
    ++p;
  }
  if (!any) return 0;
  *group_count = g;
  return 1;
}

// ---- statistics ----------------------------------------------------------------------------------

int fill_font_stats(FontClass* group, int first, int shift, const CharRecord* chars,
                    const int16_t* links, FontHistograms* h) {
  // Returns 0 when a height does not fit 64 bins at this shift. A pass restarts with a new
  // small-caps setting, which only moves 0 → 1 → -1, so three passes always suffice.
  int small_caps = 0;
  for (int restart = 0; restart < 3; ++restart) {
    *group = FontClass{};
    *h = FontHistograms{};
    group->small_caps = static_cast<int8_t>(small_caps);
    int lower = 0;
    bool seen_second_a = false;
    bool again = false;
    int i = first;
    for (int guard = 0; guard <= kPageRecordsMax; ++guard) {
      const CharRecord& r = chars[i];
      const int index = r.height >> shift;
      // Underscores may be taller without failing the pass; the index < 64 test keeps them out of
      // the height histograms.
      if (index > 63 && r.code != '_') return 0;
      // Until a word decides it, each word start is tested: 1 restarts the pass in small-caps
      // mode, -1 is stored and ends the testing.
      if ((r.line_flags & kLineWordStart) && group->small_caps == 0) {
        const int a = capital_then_small_caps(&r);
        if (a > 0) {
          small_caps = 1;
          again = true;
          break;
        }
        group->small_caps = static_cast<int8_t>(a);
      }
      const bool dot = is_dot_sized(r);
      const uint32_t p = props_of(r);
      if (r.code != kCodeReject && !dot) {
        ++group->samples;
        if (group->small_caps == 1 && plain_lower(r)) {
          ++lower;
          // More than 13/128 lowercase once past 10 samples ends small-caps mode: 2 lowercase
          // among 12 samples (limit 1) restarts the pass with -1.
          if (group->samples > 10 && lower > ((13 * group->samples + 64) >> 7)) {
            small_caps = -1;
            again = true;
            break;
          }
        }
      }
      const bool upper = code_class(r.code) & kClassUpper;
      if (index < 64) {
        if (x_height_glyph(r)) {
          bump(h->x, 64, index);
          ++group->x_samples;
        } else if (measures_class_height(r) || (group->small_caps == 1 && upper)) {
          if (group->small_caps == 1 && (upper || plain_lower(r)) &&
              !(r.line_flags & kLineSmallCapsFirst)) {
            bump(h->x, 64, index);
            ++group->x_samples;
          } else {
            bump(h->cap, 64, index);
            ++group->cap_samples;
          }
        }
        // tall gathers wide glyphs with any high top outside small-caps mode, as a fallback for
        // the cap histogram.
        if (r.alt_code == 0 && !(p & kShapeNarrow) &&
            (p & (kShapeCapTop | kShapeDigitTop | kShapeAscenderTop | kShapeFullHeight)) &&
            !(r.code == 'f' && slant_class(r) > 3) && group->small_caps <= 0) {
          bump(h->tall, 64, index);
          ++h->tall_count;
        }
      }
      if (r.code != '/' && r.code != kSetLI1Slash && r.alt_code == 0 && !dot) {
        int s = slant_class(r);
        // Only slant classes 1 and above 3, or heights above 18, vote on slant; once 5 votes are
        // in, o and e no longer do.
        bool counts = s == 1 || s > 3 || r.height > 18;
        // The group's first second-shape a without a style byte stands for
        // a slanted letter.
        if (r.code == kCodeSecondA && r.style_slant == 0 && !seen_second_a) {
          s = 3;
          counts = true;
          seen_second_a = true;
        }
        if (counts && (group->slant_samples < 5 || (r.code != 'o' && r.code != 'e'))) {
          bump(h->slant, 16, s);
          ++group->slant_samples;
        }
        const int v = style_value(r);
        // Style values 1 and 4 vote in votes[0], 2 in votes[1]; the digit 1 never votes.
        if (r.code != '1' && (v == 1 || v == 2 || v == 4)) {
          ++h->votes[v == 2 ? 1 : 0];
          if (v == 4 && slant_class(r) == 0) {
            bump(h->slant, 16, 5);
            ++group->slant_samples;
          }
          ++group->style_samples;
        }
      }
      if (char_height_class(r, 0) > 0) {
        h->ink_sum += r.ink_percent;
        ++h->ink_count;
      }
      if (r.code == '0' || r.code == 'O' || r.code == 148) {
        // O and 0 record percent_of(height, width) in rounded tens, so 123 lands in bin 12; code
        // 148 always lands in bin 39.
        const int v = r.code == 148 ? 39 : (percent_of(r.height, r.width) + 5) / 10;
        if (v < 40) {
          if (r.code == 'O') {
            bump(h->O, 40, v);
            ++group->O_samples;
          } else {
            bump(h->zero, 40, v);
            ++group->zero_samples;
          }
        }
      }
      const int which = r.code == 'I' ? 0 : r.code == 'l' ? 1 : r.code == '1' ? 2 : -1;
      if (which >= 0) {
        const int d = r.shape_detail;
        int32_t* sums = h->detail[which];
        sums[0] += d >> 12;
        sums[1] += d & 7;
        sums[2] += (d >> 3) & 7;
        sums[3] += (d >> 6) & 7;
        sums[4] += (d >> 9) & 7;
        ++h->detail_count[which];
      } else if (r.code == '\'' && (r.flags & kCharIsSet) && index < 32) {
        bump(h->quote, 32, index);
        ++group->quote_samples;
      } else if (r.code == ',' && index < 32) {
        bump(h->comma, 32, index);
        ++group->comma_samples;
        h->comma_detail += r.shape_detail & 0xFF;
      } else if (r.code == '.' && (r.width >> shift) < 32) {
        bump(h->dot, 32, r.width >> shift);
        ++group->dot_samples;
      } else if (r.code == 'S' || r.code == '5') {
        // For S and 5 the low byte of shape_detail is read signed, the high byte unsigned.
        const int lo = static_cast<int8_t>(r.shape_detail & 0xFF);
        const int hi = r.shape_detail >> 8;
        if (r.code == 'S') {
          h->S_lo += lo;
          h->S_hi += hi;
          ++group->S_samples;
        } else {
          h->five_lo += lo;
          h->five_hi += hi;
          ++group->five_samples;
        }
      }
      i = links[i];
      if (i == first) break;
    }
    if (again) continue;
    const int k = h->tall_count;
    // Missing caps, or fewer than 10 and under an eighth of the tall glyphs, are replaced by the
    // tall histogram with a negative count as a mark: 2 caps against 20 tall give 16 < 20, so -20.
    if (k > 0 && (group->cap_samples == 0 || (group->cap_samples < 10 && 8 * group->cap_samples < k))) {
      std::memcpy(h->cap, h->tall, sizeof h->cap);
      group->cap_samples = static_cast<int16_t>(-k);
    }
    // The mean ink is kept only when cap and x samples together exceed half the samples.
    if (h->ink_count != 0 && group->samples / 2 < group->cap_samples + group->x_samples)
      group->ink_percent = static_cast<uint8_t>(h->ink_sum / h->ink_count);
    group->I_detail = pack_shape_detail(h->detail[0], h->detail_count[0]);
    group->l_detail = pack_shape_detail(h->detail[1], h->detail_count[1]);
    group->one_detail = pack_shape_detail(h->detail[2], h->detail_count[2]);
    group->I_samples = static_cast<int16_t>(h->detail_count[0]);
    group->l_samples = static_cast<int16_t>(h->detail_count[1]);
    group->one_samples = static_cast<int16_t>(h->detail_count[2]);
    if (group->S_samples) {
      group->S_detail_lo = static_cast<int8_t>(h->S_lo / group->S_samples);
      group->S_detail_hi = static_cast<uint8_t>(h->S_hi / group->S_samples);
    }
    if (group->five_samples) {
      group->five_detail_lo = static_cast<int8_t>(h->five_lo / group->five_samples);
      group->five_detail_hi = static_cast<uint8_t>(h->five_hi / group->five_samples);
    }
    if (group->comma_samples)
      group->comma_detail = static_cast<uint8_t>(h->comma_detail / group->comma_samples);
    return 1;
  }
  return 1;
}

void finish_font_stats(FontClass* g, int shift, const FontHistograms& h) {
  const int caps = std::abs(g->cap_samples);
  // Bin indexes are shifted back left by shift; the cap count is read as a size since the tall
  // fallback makes it negative.
  g->cap_height = static_cast<int16_t>(hist_centre(h.cap, caps) << shift);
  g->x_height = static_cast<int16_t>(hist_centre(h.x, g->x_samples) << shift);
  // Outside small caps, an x height above 4/5 of the cap height from few x samples is dropped: cap
  // 30 and x 26 give 24 < 26.
  if (g->small_caps != 1 && 4 * g->cap_height / 5 < g->x_height && g->x_samples < 10 &&
      g->x_samples < caps)
    g->x_height = 0;

  // Slant.
  const int n = g->slant_samples;
  if (n > 0) {
    int code = n < 3 ? histogram_mean_until(h.slant, n) : histogram_median_index(h.slant, n, 16);
    code = std::max(code, 0);
    g->style_code = static_cast<int8_t>(code);
    // Median 2 from 3 or more votes, or a class-1 vote beside a mean above 2 from two votes,
    // cancels the slant; a lone vote of 1 or 3 keeps its code with slant_samples -1.
    if (n >= 3 && code == 2) {
      g->slant_samples = 0;
      g->style_code = 0;
    } else if (n == 1 && (code == 1 || code == 3)) {
      g->slant_samples = -1;
    } else if (n == 2 && code > 2 && h.slant[1] > 0) {
      g->slant_samples = 0;
      g->style_code = 0;
    }
    // A slanted code from no more than 13/128 of all samples is dropped, except one vote among at
    // most 10 samples, which keeps -1.
    if (g->style_code > 1 && g->slant_samples != 0 && n <= ((13 * g->samples + 64) >> 7)) {
      if (n == 1 && g->samples <= 10) {
        g->slant_samples = -1;
      } else {
        g->slant_samples = 0;
        g->style_code = 0;
      }
    }
  }

  // Style vote.
  const int a = h.votes[0], b = h.votes[1], m = g->style_samples;
  // A majority reaching 86 by percent_of over the style samples gives 1 or 2, a weaker one -1 or
  // -2, a tie 0.
  if (a > b)
    g->style_vote = static_cast<int8_t>(percent_of(a, m) >= 86 ? 1 : -1);
  else if (b > a)
    g->style_vote = static_cast<int8_t>(percent_of(b, m) >= 86 ? 2 : -2);
  else
    g->style_vote = 0;
  // Style votes from at most 6/128 of the samples are cleared: 2 votes among 40 samples (limit 2)
  // are.
  if (m <= ((6 * g->samples + 64) >> 7)) {
    g->style_vote = 0;
    g->style_samples = 0;
  }

  // Dot, comma and quote sizes: the most frequent, from 3 samples on.
  auto size_of = [&](const uint16_t* hist, int16_t& count) -> uint8_t {
    // Under 3 samples the count is zeroed too; a size of 127 or more after shifting becomes 0.
    if (count < 3) {
      count = 0;
      return 0;
    }
    const int v = first_max_index(hist, 32) << shift;
    return static_cast<uint8_t>(v < 127 ? v : 0);
  };
  g->dot_width = size_of(h.dot, g->dot_samples);
  g->comma_height = size_of(h.comma, g->comma_samples);
  g->quote_height = size_of(h.quote, g->quote_samples);
  if (g->O_samples) g->o_aspect = static_cast<uint8_t>(first_max_index(h.O, 40));
  if (g->zero_samples) g->zero_aspect = static_cast<uint8_t>(first_max_index(h.zero, 40));
}

int fill_font_stats_scaled(int first, FontClass* group, const CharRecord* chars,
                           const int16_t* links) {
  FontHistograms h;
  int shift = 0;
  while (!fill_font_stats(group, first, shift, chars, links, &h) && shift < 15) ++shift;
  finish_font_stats(group, shift, h);
  return shift;
}

// ---- the batch's groups -----------------------------------------------------------------------------

void font_groups_page(LineContext* ctx) {
  // Without any of the context's work arrays nothing is done.
  if (!ctx->record_work || !ctx->font_groups || !ctx->chain_heads || !ctx->chain_links) return;
  const int end = std::min(ctx->batch_count, ctx->char_capacity);
  CharRecord* chars = ctx->char_records;
  int16_t* links = ctx->record_work;
  auto* heads = static_cast<FontChainHead*>(ctx->chain_heads);
  auto* list = static_cast<FontSubChain*>(ctx->chain_links);
  ctx->font_work_count = 0;
  std::memset(ctx->font_groups, 0, sizeof(FontClass) * kFontGroupSlots);
  // The records carry their group numbers from here on.
  for (int i = 0; i < end; ++i) chars[i].font_class = 0;
  // Chains by code without accented glyphs, then splits each chain by glyph id, which gives
  // group_words its links.
  build_code_chains(end, false, true, false, heads, chars, links);
  for (int h = 0; h < kFontChainHeads; ++h)
    if (heads[h].member) split_chain_by_glyph(heads[h], links, chars, list);
  int count = 0;
  for (int i = 0; i < end; ++i) {
    const CharRecord& r = chars[i];
    // Each non-deleted, ungrouped word start seeds a group; -1 at the group limit ends the
    // seeding.
    if ((r.line_flags & (kLineWordStart | kLineDeleted)) != kLineWordStart || r.font_class != 0)
      continue;
    if (r.code == kCodeNewline) continue;
    if (group_words(i, &count, chars, links, end) < 0) break;
  }
  ctx->font_work_count = count;
  // The sub-chain list is no longer needed, so it holds the groups' last records.
  int16_t* last = reinterpret_cast<int16_t*>(list);
  link_group_records(count, chars, last, links, end);
  for (int g = 1; g <= count; ++g)
    if (last[g] >= 0) fill_font_stats_scaled(links[last[g]], &ctx->font_groups[g], chars, links);
}

// ---- late passes -----------------------------------------------------------------------------------

void bold_by_ink(LineContext* ctx) {
  // Flags bold records twice: within each class of each code, records whose ink times width stands
  // out, and page-wide, every record of a class much inkier than the usual classes. The work
  // buffers are zero-filled page allocations freed before return; when one fails nothing is
  // flagged.
  const int end = std::min(ctx->batch_count, ctx->char_capacity);
  if (end <= 0 || !ctx->font_table) return;
  auto* links =
      static_cast<int16_t*>(engine_alloc(std::max(end, 1), sizeof(int16_t), kAllocZero, page_list()));
  auto* heads = static_cast<FontChainHead*>(
      engine_alloc(kFontChainHeads, sizeof(FontChainHead), kAllocZero, page_list()));
  auto* list = static_cast<FontSubChain*>(
      engine_alloc(kFontSubChains, sizeof(FontSubChain), kAllocZero, page_list()));
  if (links && heads && list) {
    CharRecord* chars = ctx->char_records;
    const FontClass* table = ctx->font_table;
    // Accented glyphs are kept here, and chains split by font_class, which indexes
    // ctx->font_table.
    build_code_chains(end, false, false, false, heads, chars, links);
    for (int hd = 0; hd < kFontChainHeads; ++hd) {
      if (!heads[hd].member) continue;
      const int values = split_chain_by_class(heads[hd], chars, links, list);
      for (int v = 1; v <= values; ++v) {
        const int cls = list[v].value;
        if (cls <= 0 || cls >= kFontClassSlots || table[cls].ink_percent > 55) continue;
        uint16_t hist[64] = {};
        int count = 0;
        const int first = links[list[v].last];
        int i = first;
        do {
          // The measure is ink_percent × width / 50; only values 1 to 63 count, and a class needs
          // 3 or more.
          const int k = chars[i].ink_percent * chars[i].width / 50;
          if (k >= 1 && k <= 63) {
            ++hist[k];
            ++count;
          }
          i = links[i];
        } while (i != first);
        if (count <= 2) continue;
        const int e = histogram_median_index(hist, count, 64);
        // Records more than about a tenth above the median are bold: median 40 gives limit 40 + 4
        // = 44.
        const int limit = e + ((13 * e + 64) >> 7);
        i = first;
        do {
          if (chars[i].ink_percent * chars[i].width / 50 > limit) chars[i].line_flags |= kLineBold;
          i = links[i];
        } while (i != first);
      }
    }
    // Classes much inkier than the page's usual ones are heavy as a whole.
    uint16_t hist[64] = {};
    int total = 0, largest = 0;
    // Classes with more than 10 samples fill a histogram of half their ink, weighted by samples
    // and saturating at 0xFFFF per bin.
    for (int c = 1; c <= ctx->font_class_count && c < kFontClassSlots; ++c) {
      const FontClass& f = table[c];
      if (f.samples <= 10) continue;
      const int bin = std::min(f.ink_percent / 2, 63);
      const int add = std::min<int>(f.samples, 0xFFFF - hist[bin]);
      hist[bin] = static_cast<uint16_t>(hist[bin] + add);
      total += add;
      largest = std::max<int>(largest, f.ink_percent);
    }
    if (total > 0) {
      // Doubling the median bin and adding 10 gives L: median bin 20 gives 50; only when the
      // inkiest class passes L are records flagged, and only in classes with ink at least 50 and
      // above L.
      const int L = 2 * histogram_median_index(hist, total, 64) + 10;
      if (L < largest) {
        for (int i = 0; i < end; ++i) {
          const int c = chars[i].font_class;
          if (c <= 0 || c >= kFontClassSlots) continue;
          const int ink = table[c].ink_percent;
          if (ink >= 50 && ink > L) chars[i].line_flags |= kLineBold;
        }
      }
    }
  }
  if (list) engine_free(list);
  if (heads) engine_free(heads);
  if (links) engine_free(links);
}

namespace {

// Low byte (1..127) and bits 8..14 (1..31) of shape_detail for c and e of one class; nc, ne count
// low samples, hc, he high ones, nf e records with bit 15 set.
struct CeHists {
  uint16_t c_low[128], e_low[128];
  uint16_t c_high[128], e_high[128];
  int nc, ne, nf, hc, he;
};

// First and last bin holding more than one sample; false when none.
bool busy_span(const uint16_t* h, int* first, int* last) {
  *first = *last = -1;
  // Bins holding a single sample are ignored, so stray records do not widen a span.
  for (int i = 0; i < 128; ++i)
    if (h[i] > 1) {
      if (*first < 0) *first = i;
      *last = i;
    }
  return *first >= 0;
}

// Turns c records of one class chain into e when their low detail lies past an empty stretch of
// the c histogram below e's typical value and their high detail is nearer e's; each test below can
// end it with nothing changed.
void recheck_class(CharRecord* chars, const int16_t* links, int first) {
  CeHists h{};
  int i = first;
  do {
    const CharRecord& r = chars[i];
    const int lo = r.shape_detail & 0xFF;
    const int hi = (r.shape_detail >> 8) & 0x7F;
    uint16_t* low = r.code == 'c' ? h.c_low : h.e_low;
    uint16_t* high = r.code == 'c' ? h.c_high : h.e_high;
    if (lo >= 1 && lo <= 127) {
      ++low[lo];
      ++(r.code == 'c' ? h.nc : h.ne);
    }
    if (hi >= 1 && hi <= 31) {
      ++high[hi];
      ++(r.code == 'c' ? h.hc : h.he);
    }
    if (r.code == 'e' && (r.shape_detail & 0x8000)) ++h.nf;
    i = links[i];
  } while (i != first);
  // Needs more than 10 c's, e's with bit 15 at most 102/128 of the e's, and c's at least a third
  // of the e's.
  if (h.nc <= 10 || h.nf > ((102 * h.ne + 64) >> 7) || h.nc < h.ne / 3) return;
  const int P1 = histogram_median_index(h.c_low, (h.ne + h.nc) / 4, 128);
  const int P2 = histogram_median_index(h.e_low, (192 * h.ne + 64) >> 7, 128);
  const int H1 = histogram_median_index(h.c_high, (h.hc + h.he) / 4, 128);
  const int H2 = histogram_median_index(h.e_high, h.he, 128);
  if (P1 < 0 || P2 < 0) return;
  int c_first, c_last, e_first, e_last;
  if (!busy_span(h.c_low, &c_first, &c_last) || !busy_span(h.e_low, &e_first, &e_last)) return;
  const int c_max = h.c_low[first_max_index(h.c_low, 128)];
  // The c span scaled by 154/128 must reach the first busy e bin, the e span must be narrower than
  // the c span, and c's peak count times 3 must exceed the c span.
  if (((154 * c_last + 64) >> 7) < e_first) return;
  if (e_last - e_first >= c_last - c_first) return;
  if (3 * c_max <= c_last - c_first) return;
  int gap = P1;
  while (gap < 128 && h.c_low[gap] != 0) ++gap;
  const int G = (13 * P2 + 64) >> 7;
  // gap must lie below P2, and P2 must exceed P1 by about a tenth of itself: P2 60 gives G 6, so
  // P1 at most 54.
  if (gap >= P2 || P2 - P1 < G) return;
  const int H = c_to_e_search_end(P2);
  int I = gap;
  for (int b = gap; b <= H; ++b)
    if (h.c_low[b] >= h.c_low[I]) I = b;
  const int K = longest_empty_run(h.c_low, gap, I);
  i = first;
  do {
    CharRecord& r = chars[i];
    const int lo = r.shape_detail & 0xFF;
    const int M = (r.shape_detail >> 8) & 0x7F;
    bool fits_e;
    // With H1 more than 2 above H2 the nearer median decides; otherwise high detail above H1 fits
    // e, and every record fits when H2 ≤ H1.
    if (H1 - H2 > 2)
      fits_e = std::abs(M - H2) < std::abs(M - H1);
    else
      fits_e = M > H1 || H2 <= H1;
    if (r.code == 'c' && lo > K && fits_e) {
      r.code = 'e';
      r.flags |= kCharCaseChanged;
    }
    i = links[i];
  } while (i != first);
}

}  // namespace

int c_to_e_search_end(int p2) {
  // About a tenth is added: 100 gives 110, 116 gives 128 and so 127, 117 gives 129 and so stays
  // 117.
  const int end = p2 + ((13 * p2 + 64) >> 7);
  if (end > 128) return p2;
  // The histograms have 128 bins: an end of exactly 128 stays inside them.
  return std::min(end, 127);
}

// c and e share the c chain in c_to_e mode; 1 when the work buffers were obtained or the batch is
// empty, 0 when an allocation failed.
int recheck_c_e_by_detail(LineContext* ctx) {
  const int end = std::min(ctx->batch_count, ctx->char_capacity);
  if (end <= 0) return 1;
  auto* links =
      static_cast<int16_t*>(engine_alloc(end, sizeof(int16_t), kAllocZero, page_list()));
  auto* heads = static_cast<FontChainHead*>(
      engine_alloc(kFontChainHeads, sizeof(FontChainHead), kAllocZero, page_list()));
  auto* list = static_cast<FontSubChain*>(
      engine_alloc(kFontSubChains, sizeof(FontSubChain), kAllocZero, page_list()));
  int done = 0;
  if (links && heads && list) {
    CharRecord* chars = ctx->char_records;
    build_code_chains(end, false, false, true, heads, chars, links);
    const FontChainHead& chain = heads[code_chain_index('c')];
    const int values = chain.member ? split_chain_by_class(chain, chars, links, list) : 0;
    for (int v = 1; v <= values; ++v) recheck_class(chars, links, links[list[v].last]);
    done = 1;
  }
  if (list) engine_free(list);
  if (heads) engine_free(heads);
  if (links) engine_free(links);
  return done;
}
