// Symbol fixes over the current line: the walk that settles each record
// before the line leaves the line passes.
#include "lines/char_joining.h"

#include <algorithm>
#include <cstdlib>

#include "core/intmath.h"
#include "core/line_geometry.h"
#include "lines/ambiguity.h"
#include "lines/char_buffer.h"
#include "lines/char_codes.h"
#include "lines/fixed_pitch.h"
#include "lines/font_class.h"
#include "lines/line_context.h"
#include "lines/resolvers.h"
#include "lines/sign_passes.h"
#include "lines/word_gaps.h"

namespace {

// Code given to a record that can neither keep a set member nor be removed from the line.
constexpr int kCharJoiningReject = 255;

// A set still open here would reach the text as its display name: it takes
// one member now and keeps the set as its pending alternative, so a later
// word pass can still choose another member.
void char_joining_settle_set(LineCharRecord* rec, LineContext* ctx) {
  CharRecord& r = rec->base;
  if (!code_is_set(r.code)) return;
  int code = pick_set_member(rec, ctx->tolerance, ctx->current, ctx->line_count);
  if (code <= 0) {
    // No live member left: the set's first member is still better than
    // dropping the record or printing the set.
    const uint8_t* members = set_member_string(r.code);
    code = members && members[0] ? members[0] : kCharJoiningReject;
  }
  // The set code is saved before r.code is overwritten because the member mask is derived from its
  // low byte.
  const int set = r.code;
  r.code = static_cast<int16_t>(code);
  r.member_mask = static_cast<uint8_t>(255 - (set & 0xFF));
  r.line_flags |= kLinePending;
}

int right_of(const CharRecord& r) { return r.left + r.width; }

// Index of the first record flagged kLineEnd, or the last index when none is; with n of 0 it is
// -1, so loops up to it do nothing.
int end_index(const LineCharRecord* records, int n) {
  for (int i = 0; i < n; ++i)
    if (records[i].base.line_flags & kLineEnd) return i;
  return n - 1;
}

// An 'l' or 'I' still flagged pending, that is, one that settling left with its set as a pending
// alternative.
bool undecided_l(const CharRecord& r) {
  return (r.code == 'l' || r.code == 'I') && (r.line_flags & kLinePending);
}

// Records zeroed by the pass move behind the line end; the line's only
// record becomes a reject instead.
void delete_zeroed(LineContext* ctx) {
  LineCharRecord* line = ctx->current;
  // end_index is taken again each round because every deletion moves the line end; i stays put
  // after a deletion, so slot i is checked again.
  for (int i = 0; i <= end_index(line, ctx->line_count);) {
    if (line[i].base.code != 0) {
      ++i;
      continue;
    }
    const bool was_end = line[i].base.line_flags & kLineEnd;
    if (!make_space_record(line + i, kLineDeleted, line)) {
      line[i].base.code = kCharJoiningReject;
      ++i;
    } else if (was_end) {
      break;
    }
  }
}

// 0 when there is no font table or the class lies outside 1..kFontClassSlots - 1.
int class_pitch_of(const LineContext* ctx, int font_class) {
  if (!ctx->font_table || font_class <= 0 || font_class >= kFontClassSlots) return 0;
  return ctx->font_table[font_class].pitch;
}

// Gap after record i closed: i and i + 1 are one word.
void close_gap(LineCharRecord* line, int i, int8_t* gap_codes, int code, LineMetrics& m) {
  // The gap code is preset to the letter gap, so find_word_gaps uses it in place of the measured
  // gap; the pair's word flags and the line's word count drop with it.
  gap_codes[i] = static_cast<int8_t>(code);
  line[i].base.line_flags &= static_cast<uint16_t>(~kLineWordEnd);
  line[i + 1].base.line_flags &= static_cast<uint16_t>(~kLineWordStart);
  --m.word_count;
}

}  // namespace

int join_overlapping_pieces(LineCharRecord* a, LineCharRecord* b, int code, int lo, int hi) {
  if (!code_allowed(code)) return 0;
  CharRecord& x = a->base;
  CharRecord& y = b->base;
  // The union box spans both records vertically and runs from a's left to b's right; a
  // non-positive width, as when b lies left of a, refuses the join.
  const int top = std::min(x.top, y.top);
  const int height = std::max(x.top + x.height, y.top + y.height) - top;
  const int width = right_of(y) - x.left;
  if (width <= 0) return 0;
  // Example with lo 50 and hi 100: a union 20 high and 30 wide is about 67 percent and joins; 20
  // high and 15 wide is over 100 percent and does not.
  const int ratio = percent_of(height, width);
  if (ratio < lo || ratio > hi) return 0;
  const bool moved = std::abs(x.top - top) > 1;
  x.code = static_cast<int16_t>(code);
  x.member_mask = code_is_set(code) ? set_full_mask(code) : 0;
  x.top = static_cast<int16_t>(top);
  x.height = static_cast<int16_t>(height);
  x.width = static_cast<int16_t>(width);
  x.flags |= kCharJoinedPiece | (moved ? kCharJoinTopMoved : 0u);
  // a gives up its own word end and pending state and takes b's word end, so a break after b stays
  // after the joined record.
  x.line_flags = static_cast<uint16_t>((x.line_flags & ~(kLineWordEnd | kLinePending)) |
                                       (y.line_flags & kLineWordEnd));
  set_refs_from_shape(a);
  y.flags |= kCharJoinedPiece;
  // b's zero code marks it for delete_zeroed after the walk.
  y.code = 0;
  return 1;
}

int join_n_l(LineCharRecord* second, LineCharRecord* first) {
  const CharRecord& a = first->base;
  const CharRecord& b = second->base;
  if (!((a.code == 'n' && undecided_l(b)) || (undecided_l(a) && b.code == 'n'))) return 0;
  if (std::abs(a.height - b.height) > 2 || std::abs(a.top - b.top) > 2) return 0;
  // A negative distance, where the boxes overlap, also passes this test.
  if (b.left - right_of(a) > 2) return 0;
  // first survives as the 'm'; second is zeroed.
  return join_overlapping_pieces(first, second, 'm', 50, 100);
}

int fix_line_symbols(LineContext* ctx, int /*flags*/) {
  LineCharRecord* line = ctx->current;
  bool joined = false;
  for (int i = 0; i < ctx->line_count && i < kLineRecordsMax; ++i) {
    // Sets settle on every record up to and including the line end, since this runs before the end
    // test.
    char_joining_settle_set(&line[i], ctx);
    if (line[i].base.line_flags & kLineEnd) break;
    if (line[i].base.code == 0 || i + 1 >= ctx->line_count) continue;
    // Zeroed records stay in place until the walk ends, so indices stay valid; a zeroed record is
    // skipped as a first partner.
    if (join_n_l(&line[i + 1], &line[i])) joined = true;
  }
  if (joined) delete_zeroed(ctx);
  // A context without line metrics (no driver) keeps the words it has.
  if (joined && ctx->metrics) {
    // The word steps run in this order because punctuation_gaps reads the word and letter gaps
    // that find_word_spaces writes into the line metrics.
    find_word_spaces(ctx, line, ctx->line_count);
    punctuation_gaps(ctx);
    pitch_word_breaks(ctx, line, ctx->line_count);
    detect_fixed_pitch(ctx, line, ctx->line_count);
  }
  return 0;
}

void punctuation_gaps(LineContext* ctx) {
  if (!ctx->metrics || ctx->line_count < 2) return;
  LineMetrics& m = ctx->metrics[ctx->line_index];
  if (m.word_gap < 0) return;  // fixed pitch: the cells decide
  LineCharRecord* line = ctx->current;
  const int end = end_index(line, ctx->line_count);
  const int S = m.word_gap, P = m.letter_gap;
  // A zero gap code means the measured gap is used; join_digit_one_gaps and close_gap preset
  // nonzero codes.
  int8_t gap_codes[kLineRecordsMax] = {};
  bool changed = join_digit_one_gaps(ctx, gap_codes);
  constexpr uint16_t kBoth = kLineWordStart | kLineWordEnd;
  for (int i = 1; i <= end; ++i) {
    CharRecord& r = line[i].base;
    const CharRecord& prev = line[i - 1].base;
    const int gap = r.left - right_of(prev);
    // A comma, colon or semicolon standing as a word of its own, with a gap under twice the word
    // gap, joins the previous word.
    if ((r.code == ',' || r.code == ':' || r.code == ';') && (r.line_flags & kBoth) == kBoth &&
        gap < 2 * S) {
      close_gap(line, i - 1, gap_codes, P, m);
      changed = true;
    } else if (r.code == 'j' && !(r.line_flags & kLineWordStart) && i < end &&
               char_height_class(line[i + 1].base, 0) > 0 &&
               class_pitch_of(ctx, r.font_class) <= 1 && 128 * gap >= 45 * S) {
      // A 'j' not starting a word opens one when 128 * gap >= 45 * S: with S of 20 that is a gap
      // of 8 or more. Its gap code S + 1 puts it above the word gap.
      gap_codes[i - 1] = static_cast<int8_t>(std::min(S + 1, 127));
      line[i - 1].base.line_flags |= kLineWordEnd;
      r.line_flags |= kLineWordStart;
      ++m.word_count;
      changed = true;
    }
  }
  // Dot leaders at the line end: commas that were sets are dots there.
  int run = 0;
  // The run counts trailing dots and commas from the line end; more than three make a dot leader
  // whose set commas become dots.
  while (run <= end && (line[end - run].base.code == '.' || line[end - run].base.code == ','))
    ++run;
  if (run > 3)
    for (int i = end - run + 1; i <= end; ++i)
      if (line[i].base.code == ',' && (line[i].base.flags & kCharIsSet)) {
        line[i].base.code = '.';
        changed = true;
      }
  int longest = 0;
  for (int i = 0, dots = 0; i <= end; ++i) {
    dots = line[i].base.code == '.' ? dots + 1 : 0;
    longest = std::max(longest, dots);
  }
  // A line whose longest dot run exceeds three and 38/128 of its records (6 of 20 records: 768 >
  // 760) is taken as leaders and its dot gaps stay open; otherwise adjacent dots split by a word
  // break under twice the word gap join.
  if (!(longest > 3 && 128 * longest > 38 * (end + 1))) {
    for (int i = 1; i <= end; ++i) {
      const CharRecord& r = line[i].base;
      if (r.code == '.' && line[i - 1].base.code == '.' && (r.line_flags & kLineWordStart) &&
          r.left - right_of(line[i - 1].base) < 2 * S) {
        close_gap(line, i - 1, gap_codes, P, m);
        changed = true;
      }
    }
  }
  // Gap codes set here reach find_word_gaps, which redoes the line's words over the live records.
  if (changed) find_word_gaps(ctx, line, end + 1, gap_codes);
}

void load_line_metrics(LineContext* ctx) {
  if (!ctx->metrics) return;
  const LineMetrics& m = ctx->metrics[ctx->line_index];
  LineGeometry& g = current_line();
  g.tall_height = m.fit[0];
  g.mid_height = m.fit[1];
  g.main_height = m.fit[2];
  g.slope = m.fit[3];
  g.base_x = m.fit[4];
  g.base_row = m.fit[5];
  // min_top starts at the baseline row.
  g.min_top = g.base_row;
  g.descender_depth = m.fit[6];
  g.mean_width = m.fit[7];
  g.robust_height = m.fit[8];
  // At most kLineGeometryBoxes - 1 centres are copied, leaving room for the zero entry that closes
  // the list.
  const int n = std::clamp(ctx->line_count, 0, kLineGeometryBoxes - 1);
  for (int i = 0; i < n; ++i) {
    const CharRecord& r = ctx->current[i].base;
    g.box_centre[i] = r.left + r.width / 2;
    g.box_deviation[i] = 0;
  }
  g.box_centre[n] = 0;
  g.box_deviation[n] = 0;
  g.box_count = n;
}
