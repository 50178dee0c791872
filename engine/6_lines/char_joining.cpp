// Symbol fixes over the current line: the walk that settles each record
// before the line leaves the line passes.
#include "6_lines/char_joining.h"

#include <algorithm>
#include <cstdlib>

#include "1_base/intmath.h"
#include "1_base/line_geometry.h"
#include "2_records/ambiguity.h"
#include "2_records/char_buffer.h"
#include "2_records/char_codes.h"
#include "2_records/font_class.h"
#include "6_lines/char_recheck.h"
#include "6_lines/fixed_pitch.h"
#include "6_lines/line_context.h"
#include "6_lines/postprocess.h"
#include "6_lines/ref_lines.h"
#include "6_lines/resolvers.h"
#include "6_lines/sign_passes.h"
#include "6_lines/word_gaps.h"

namespace {

constexpr int kCharJoiningReject = 255;
constexpr int kCodeLowQuotes = 191;
constexpr int kCodeOpenGuillemets = 152;
constexpr int kCodeCloseGuillemets = 153;
constexpr int kCodeEmDash = 138;
constexpr int kSetVv = 262;  // v V
constexpr int kSetWw = 263;  // w W
// A record with both bits set is a word by itself.
constexpr uint16_t kWordBits = kLineWordStart | kLineWordEnd;

// A set still open here would reach the text as its display name: it takes
// one member now and keeps the set as its pending alternative, so a later
// word pass can still choose another member.
void char_joining_settle_set(LineCharRecord* rec, LineContext* ctx) {
  CharRecord& r = rec->base;
  if (!code_is_set(r.code)) return;
  // A result of 0 or less means no live member is left.
  int code = pick_set_member(rec, ctx->tolerance, ctx->current, ctx->line_count);
  if (code <= 0) {
    // No live member left: the set's first member is still better than
    // dropping the record or printing the set.
    const uint8_t* members = set_member_string(r.code);
    code = members && members[0] ? members[0] : kCharJoiningReject;
  }
  const int set = r.code;
  r.code = static_cast<int16_t>(code);
  // The set code itself is overwritten above, so this mask and the pending flag are all that later
  // passes can see of it.
  r.member_mask = static_cast<uint8_t>(255 - (set & 0xFF));
  r.line_flags |= kLinePending;
}

int right_of(const CharRecord& r) { return r.left + r.width; }
int bottom_of(const CharRecord& r) { return r.top + r.height; }

bool is_letter(int code) {
  return !code_is_set(code) && (code_class(code) & (kClassUpper | kClassLower));
}

bool digit_or_punct(int code) {
  return !code_is_set(code) && (code_class(code) & (kClassDigit | kClassPunct));
}

bool italic(const CharRecord& r) {
  // Either a slant in the low nibble, or bits 4 to 6 equal to 0x40.
  return (r.style_slant & 0x0F) || (r.style_slant & 0x70) == 0x40;
}

// Below the middle of the line's main and tall heights (as saved).
bool below_mid_height(const CharRecord& r, const LineMetrics* metrics) {
  // Compares twice the height with the sum, which avoids a division; with fit[2] 40 and fit[0] 20,
  // a height below 30 passes.
  return metrics && 2 * r.height < metrics->fit[2] + metrics->fit[0];
}

// A backslash is tried as the first stroke of a v or w when it starts a
// word or is short.
bool backslash_may_join(const LineCharRecord& rec, const LineMetrics* metrics) {
  const CharRecord& r = rec.base;
  return r.code == '\\' && !(r.line_flags & kLineDotRemoved) && metrics &&
         ((r.line_flags & kLineWordStart) || below_mid_height(r, metrics));
}

// True when either box starts inside the left half of the other.
bool overlaps_left_half(const CharRecord& a, const CharRecord& b) {
  return (a.left >= b.left && a.left <= b.left + b.width / 2) ||
         (b.left >= a.left && b.left <= a.left + a.width / 2);
}

// The nearest plain capital before record i, or null.
LineCharRecord* capital_before(LineCharRecord* line, int i) {
  for (int k = i - 1; k >= 0; --k)
    if (!code_is_set(line[k].base.code) && (code_class(line[k].base.code) & kClassUpper))
      return &line[k];
  return nullptr;
}

// A hyphen as wide as a letter is tall is a dash; an underscore or a tilde
// mostly covered by its neighbours is a stray piece of them.
void fix_dash_and_underscore(LineCharRecord* line, int i, int end, int typical, bool fixed_pitch) {
  CharRecord& r = line[i].base;
  if (r.code == '-') {
    // No typical height, fixed pitch, or a barred em dash keeps the hyphen.
    if (typical <= 0 || fixed_pitch || !code_allowed(kCodeEmDash)) return;
    // Between two digits or signs the width limit rises to 4/3 of the typical height; with typical
    // 30 it goes from 30 to 40.
    const bool both = i > 0 && i < end && digit_or_punct(line[i - 1].base.code) &&
                      digit_or_punct(line[i + 1].base.code);
    if (r.width > (both ? 4 * typical / 3 : typical)) {
      r.code = kCodeEmDash;
      set_refs_from_shape(&line[i]);
    }
  } else if (r.code == '_' || r.code == kCodeTilde) {
    int covered = 0;
    // covered is the overlap with each neighbour, each part clamped to 0..width.
    if (i > 0) covered += std::clamp(right_of(line[i - 1].base) - r.left, 0, int{r.width});
    if (i < end) covered += std::clamp(right_of(r) - line[i + 1].base.left, 0, int{r.width});
    // The record is dropped when less than 75 percent of it is uncovered; width 20 with 6 covered
    // gives 1400 against 1500, so it goes.
    if (100 * (r.width - covered) < 75 * r.width) r.code = 0;
  }
}

// Index of the first record flagged as line end, else the last of n.
int end_index(const LineCharRecord* records, int n) {
  for (int i = 0; i < n; ++i)
    if (records[i].base.line_flags & kLineEnd) return i;
  return n - 1;
}

bool undecided_l(const CharRecord& r) {
  return (r.code == 'l' || r.code == 'I') && (r.line_flags & kLinePending);
}

// Records zeroed by the pass move behind the line end; the line's only
// record becomes a reject instead.
void delete_zeroed(LineContext* ctx) {
  LineCharRecord* line = ctx->current;
  // The end is recomputed on each turn, because make_space_record moves records behind it.
  for (int i = 0; i <= end_index(line, ctx->line_count);) {
    if (line[i].base.code != 0) {
      ++i;
      continue;
    }
    const bool was_end = line[i].base.line_flags & kLineEnd;
    // On success i is not advanced, so whatever record now lies at i is tested next.
    if (!make_space_record(line + i, kLineDeleted, line)) {
      line[i].base.code = kCharJoiningReject;
      ++i;
    } else if (was_end) {
      break;
    }
  }
}

int class_pitch_of(const LineContext* ctx, int font_class) {
  // Out-of-range classes and a missing table count as pitch 0.
  if (!ctx->font_table || font_class <= 0 || font_class >= kFontClassSlots) return 0;
  return ctx->font_table[font_class].pitch;
}

// Gap after record i closed: i and i + 1 are one word.
void close_gap(LineCharRecord* line, int i, int8_t* gap_codes, int code, LineMetrics& m) {
  // The gap takes the given code, the two records lose their word boundary, and the line's word
  // count drops by one.
  gap_codes[i] = static_cast<int8_t>(code);
  line[i].base.line_flags &= static_cast<uint16_t>(~kLineWordEnd);
  line[i + 1].base.line_flags &= static_cast<uint16_t>(~kLineWordStart);
  --m.word_count;
}

}  // namespace

// Joins b into a when the two make one box whose height-to-width percentage lies in lo..hi. The
// width runs from a's left to b's right, so b must lie to the right of a. a takes the code, the
// joined box and b's word-end bit, and loses its pending bit. b's code becomes 0, so a later
// delete_zeroed removes it. Returns 1 on a join, else 0.
int join_overlapping_pieces(LineCharRecord* a, LineCharRecord* b, int code, int lo, int hi) {
  if (!code_allowed(code)) return 0;
  CharRecord& x = a->base;
  CharRecord& y = b->base;
  const int top = std::min(x.top, y.top);
  const int height = std::max(x.top + x.height, y.top + y.height) - top;
  const int width = right_of(y) - x.left;
  if (width <= 0) return 0;
  const int ratio = percent_of(height, width);
  if (ratio < lo || ratio > hi) return 0;
  // A top moved by more than 1 row is flagged, since a's top came from b.
  const bool moved = std::abs(x.top - top) > 1;
  x.code = static_cast<int16_t>(code);
  x.member_mask = code_is_set(code) ? set_full_mask(code) : 0;
  x.top = static_cast<int16_t>(top);
  x.height = static_cast<int16_t>(height);
  x.width = static_cast<int16_t>(width);
  x.flags |= kCharJoinedPiece | (moved ? kCharJoinTopMoved : 0u);
  x.line_flags = static_cast<uint16_t>((x.line_flags & ~(kLineWordEnd | kLinePending)) |
                                       (y.line_flags & kLineWordEnd));
  set_refs_from_shape(a);
  y.flags |= kCharJoinedPiece;
  y.code = 0;
  return 1;
}

int join_n_l(LineCharRecord* second, LineCharRecord* first) {
  const CharRecord& a = first->base;
  const CharRecord& b = second->base;
  // An n beside an undecided l or I, in either order, whose tops and heights differ by at most 2
  // and whose gap is at most 2, becomes m.
  if (!((a.code == 'n' && undecided_l(b)) || (undecided_l(a) && b.code == 'n'))) return 0;
  if (std::abs(a.height - b.height) > 2 || std::abs(a.top - b.top) > 2) return 0;
  if (b.left - right_of(a) > 2) return 0;
  return join_overlapping_pieces(first, second, 'm', 50, 100);
}

int join_quote(LineCharRecord* second, LineCharRecord* first) {
  const CharRecord& a = first->base;
  const CharRecord& b = second->base;
  if (a.code != b.code) return 0;
  int code = 0;
  switch (a.code) {
    case ',': code = kCodeLowQuotes; break;
    case '<': code = kCodeOpenGuillemets; break;
    case '>': code = kCodeCloseGuillemets; break;
    case '\'':
    case '`': code = '"'; break;
    default: return 0;
  }
  // A deleted or pending first piece, or a deleted second piece, is refused.
  if ((a.line_flags & (kLineDeleted | kLinePending)) || (b.line_flags & kLineDeleted)) return 0;
  // Each piece must be less than twice the other in both height and width.
  if (!(a.height < 2 * b.height && b.height < 2 * a.height && a.width < 2 * b.width &&
        b.width < 2 * a.width))
    return 0;
  // Two angles that reach the baseline are two signs, not guillemets.
  if ((code == kCodeOpenGuillemets || code == kCodeCloseGuillemets) &&
      !(first->fit_baseline > 0 && a.top + (102 * a.height >> 7) < first->fit_baseline))
    return 0;
  // Saved before the join, because join_overlapping_pieces rewrites a's flags.
  const uint16_t fa = a.line_flags, fb = b.line_flags;
  if (!join_overlapping_pieces(first, second, code, 47, 170)) return 0;
  uint16_t& f = first->base.line_flags;
  // a starting a word keeps its flags and gains b's end; a word of its own takes b's two word
  // bits; any other a keeps only b's end bit.
  if ((fa & kWordBits) == kLineWordStart)
    f = static_cast<uint16_t>(fa | (fb & kLineWordEnd));
  else if ((fa & kWordBits) == kWordBits)
    f = static_cast<uint16_t>(fb & kWordBits);
  else
    f = static_cast<uint16_t>(fb & kLineWordEnd);
  return 1;
}

int join_parentheses(LineCharRecord* second, int typical, LineCharRecord* first) {
  const CharRecord& a = first->base;
  const CharRecord& b = second->base;
  // A ')' closes after '(', '{', a reject or a dot-sized piece; a '(' followed by a dot-sized
  // piece also qualifies.
  const bool closing = b.code == ')' && (a.code == '(' || a.code == '{' ||
                                         a.code == kCharJoiningReject || is_dot_sized(a));
  const bool dot_after = a.code == '(' && is_dot_sized(b);
  if (!closing && !dot_after) return 0;
  const int T = typical;
  if (T <= 0) return 0;
  // The tolerance is about a tenth of the typical height, rounded: T = 40 gives (520 + 64) >> 7 =
  // 4.
  const int tol = (13 * T + 64) >> 7;
  if (std::abs(a.height - b.height) > tol || std::abs(a.top - b.top) > tol) return 0;
  // The gap limit holds only when a is at least typical height; shorter pieces may join across any
  // gap.
  if (b.left - right_of(a) > tol && a.height >= T) return 0;
  return join_overlapping_pieces(first, second, kSetRoundO, 80, 120);
}

int join_tm_sign(LineCharRecord* capital, LineCharRecord* t, LineCharRecord* m) {
  if (!capital || t->base.code != 'T' || m->base.code != 'M') return 0;
  const CharRecord& c = capital->base;
  if (c.height <= 0) return 0;
  // floor lies 30 percent of the capital's height above its bottom, rounded up: top 0 and height
  // 40 give 40 - 12 = 28. T and M must end above it and be at most 70 percent of the capital's
  // height.
  const int floor = bottom_of(c) - (30 * c.height + 99) / 100;  // 30 percent above its bottom
  for (const CharRecord* r : {&t->base, &m->base})
    if (bottom_of(*r) > floor || 100 * r->height > 70 * c.height) return 0;
  return join_overlapping_pieces(t, m, kCodeTradeMark, 40, 200);
}

int join_i_dot(LineCharRecord* l, LineCharRecord* f) {
  CharRecord& L = l->base;
  const CharRecord& F = f->base;
  // Here l is the record after f; only a pending l qualifies.
  if (!(F.code == 'f' || F.code == kCodeLigFf) || L.code != 'l' || !(L.line_flags & kLinePending))
    return 0;
  // l must start left of f's right edge and be under about 80 percent of f's height.
  if (L.left >= right_of(F) || 128 * L.height >= 102 * F.height) return 0;
  if (!code_allowed('i')) return 0;
  const int bottom = bottom_of(L);
  L.code = 'i';
  L.top = F.top;
  // The new i keeps l's bottom and reaches up to f's top.
  L.height = static_cast<int16_t>(bottom - F.top);
  L.member_mask = 0;
  L.line_flags &= static_cast<uint16_t>(~kLinePending);
  set_refs_from_shape(l);
  return 1;
}

int join_percent(LineCharRecord* degree, LineCharRecord* o_record, LineCharRecord* next) {
  CharRecord& d = degree->base;
  const CharRecord& mid = o_record->base;
  const CharRecord& o = next->base;
  if (d.code != kCodeDegree || o.code != 'o' || !code_allowed('%')) return 0;
  // The middle piece must start above the degree sign's bottom and above o's top, begin left of
  // the degree sign's right edge, and o must begin left of the middle piece's right edge.
  if (!(mid.top < bottom_of(d) && mid.top < o.top && mid.left < right_of(d) &&
        o.left < right_of(mid)))
    return 0;
  const int top = std::min(d.top, mid.top);
  const int bottom = std::max(bottom_of(mid), bottom_of(o));
  const int right = std::max(right_of(o), right_of(mid));
  d.code = '%';
  d.top = static_cast<int16_t>(top);
  d.height = static_cast<int16_t>(bottom - top);
  d.width = static_cast<int16_t>(right - d.left);
  d.member_mask = 0;
  // Reset along with the mask, since the record now covers three pieces.
  d.ink_percent = 0;
  d.glyph_id = 0;
  d.line_flags = static_cast<uint16_t>((d.line_flags & ~(kLinePending | kLineWordEnd)) |
                                       (o.line_flags & kLineWordEnd));
  set_refs_from_shape(degree);
  // Both absorbed records are zeroed and left for delete_zeroed.
  o_record->base.code = 0;
  next->base.code = 0;
  return 1;
}

int join_backslash(LineCharRecord* rec) {
  CharRecord& r = rec->base;
  // A backslash that ends a word or the line has no piece after it to join.
  if (r.code != '\\' || (r.line_flags & (kLineWordEnd | kLineEnd))) return 0;
  const int middle = r.top + r.height / 2;
  // A reject or punctuation piece whose bottom lies no lower than the backslash's middle row.
  auto piece_above = [&](const LineCharRecord& p) {
    const int code = p.base.code;
    return (code == kCharJoiningReject || (!code_is_set(code) && (code_class(code) & kClassPunct))) &&
           bottom_of(p.base) <= middle;
  };
  // rec carries no line-end flag, so rec[1] is still inside the line.
  if (!piece_above(rec[1])) return 0;
  // A second such piece after the first makes the three strokes of a w.
  const bool three = !(rec[1].base.line_flags & (kLineWordEnd | kLineEnd)) && piece_above(rec[2]);
  // Two pieces make v or V, three make w or W.
  const int n = three ? 3 : 2;
  const int set = three ? kSetWw : kSetVv;
  int top = r.top, bottom = bottom_of(r), right = right_of(r);
  for (int k = 1; k < n; ++k) {
    top = std::min<int>(top, rec[k].base.top);
    bottom = std::max(bottom, bottom_of(rec[k].base));
    right = std::max(right, right_of(rec[k].base));
  }
  r.code = static_cast<int16_t>(set);
  r.member_mask = set_full_mask(set);
  r.top = static_cast<int16_t>(top);
  r.height = static_cast<int16_t>(bottom - top);
  r.width = static_cast<int16_t>(right - r.left);
  r.ink_percent = 0;
  r.glyph_id = 0;
  r.line_flags = static_cast<uint16_t>((r.line_flags & ~kLinePending) |
                                       (rec[n - 1].base.line_flags & kLineWordEnd));
  set_refs_from_shape(rec);
  for (int k = 1; k < n; ++k) rec[k].base.code = 0;
  // Returns the number of absorbed pieces: 1 for v, 2 for w.
  return n - 1;
}

// Reads a word such as "lSth" as "15th". A trailing dot-sized record is stepped over, and the
// word's first record is found by walking back. The word needs at least three records, ending in
// "th" or "st". Every record before that suffix must be l, S or O, which become 1, 5 and 0.
int fix_ordinal_digits(LineCharRecord* rec, const LineCharRecord* line_first) {
  LineCharRecord* e = rec;
  if (is_dot_sized(rec->base) && rec > line_first) --e;
  LineCharRecord* first = e;
  while (first > line_first && !(first->base.line_flags & kLineWordStart)) --first;
  if (e - first < 2) return 0;
  const int a = e[-1].base.code, b = e[0].base.code;
  if (!((a == 't' && b == 'h') || (a == 's' && b == 't'))) return 0;
  // An S right before "st" refuses the change.
  if (a == 's' && e[-2].base.code == 'S') return 0;
  for (LineCharRecord* p = first; p < e - 1; ++p) {
    const int c = p->base.code;
    if (c != 'l' && c != 'S' && c != 'O') return 0;
  }
  for (LineCharRecord* p = first; p < e - 1; ++p) {
    const int c = p->base.code;
    p->base.code = static_cast<int16_t>(c == 'l' ? '1' : c == 'S' ? '5' : '0');
    set_refs_from_shape(p);
  }
  return 1;
}

// Walks the line once, settling each record in order. First come the small-sign rule, the dash
// fix, ordinals at a word end, a degree sign read as 0 and the settling of sets. Then the first
// pair join that succeeds with the next record is taken. An absorbed record has code 0, so the
// next step skips it. After the walk, zeroed records are deleted, noise is cleaned and words are
// rebuilt. Returns 1 only when a parenthesis pair was joined and the context passes ran again.
int fix_line_symbols(LineContext* ctx, int flags) {
  LineCharRecord* line = ctx->current;
  const LineMetrics* metrics = ctx->metrics ? ctx->metrics + ctx->line_index : nullptr;
  const int end = end_index(line, ctx->line_count);
  const int typical = metrics ? line_typical_height(line, end + 1, ctx->metrics, ctx->line_index) : 0;
  // A negative word gap marks a fixed-pitch line.
  const bool fixed_pitch = metrics && metrics->word_gap < 0;
  bool paren_joined = false;
  bool style_seen = false;
  // end is fixed before the walk; joins only zero records, and nothing moves until delete_zeroed,
  // so indices stay valid.
  for (int i = 0; i <= end && i < kLineRecordsMax; ++i) {
    LineCharRecord* rec = &line[i];
    if (rec->base.code == 0) continue;
    small_sign_rule(rec, ctx);
    if (rec->base.code == 0) continue;
    fix_dash_and_underscore(line, i, end, typical, fixed_pitch);
    if (rec->base.code == 0) continue;
    if (rec->base.line_flags & (kLineWordEnd | kLineEnd)) fix_ordinal_digits(rec, line);
    if (rec->base.code == kCodeDegree && matches_word_digits(rec, ctx->tolerance, ctx)) {
      rec->base.code = '0';
      set_refs_from_shape(rec);
    }
    char_joining_settle_set(rec, ctx);
    // In pass 2, the first record whose font class has a style code above 1 sets flag 0x20 on the
    // line, once.
    if (ctx->pass == 2 && !style_seen && metrics && ctx->font_table && rec->base.font_class > 0 &&
        rec->base.font_class < kFontClassSlots &&
        ctx->font_table[rec->base.font_class].style_code > 1) {
      ctx->metrics[ctx->line_index].flags |= 0x20;
      style_seen = true;
    }
    // The last record has no neighbour to join.
    if (i == end) break;
    LineCharRecord* next = &line[i + 1];
    if (next->base.code == 0) continue;
    // The joins are tried in this order, and the first that succeeds ends the step.
    if (join_quote(next, rec)) continue;
    if (join_parentheses(next, typical, rec)) {
      paren_joined = true;
      continue;
    }
    if (join_n_l(next, rec)) continue;
    if (backslash_may_join(*rec, metrics) && join_backslash(rec)) continue;
    if (join_i_dot(next, rec)) continue;
    if (rec->base.code == 'T' && next->base.code == 'M' &&
        join_tm_sign(capital_before(line, i), rec, next))
      continue;
    // An italic f before a digit becomes the florin sign when it starts a word or the line, or
    // follows a non-letter. It takes the digit's font class.
    if (rec->base.code == 'f' && italic(rec->base) && (code_class(next->base.code) & kClassDigit) &&
        !code_is_set(next->base.code) &&
        ((rec->base.line_flags & kLineWordStart) || i == 0 || !is_letter(line[i - 1].base.code)) &&
        code_allowed(kCodeFlorin)) {
      rec->base.code = kCodeFlorin;
      rec->base.font_class = next->base.font_class;
      set_refs_from_shape(rec);
      continue;
    }
    // A degree sign needs two more live records for the percent join.
    if (rec->base.code == kCodeDegree && i + 2 <= end && line[i + 2].base.code != 0 &&
        join_percent(rec, next, &line[i + 2]))
      continue;
    // A dotless i with an apostrophe that fits it as a dot becomes i.
    if (rec->base.code == kCodeDotlessI && next->base.code == '\'' &&
        sign_fits_letter(*next, *rec, ctx))
      join_overlapping_pieces(rec, next, 'i', 100, 500);
  }
  delete_zeroed(ctx);
  // The loop body is empty. Bit 2 of flags decides whether records may change; without it
  // clean_noise_runs returns 0, so the loop stops after one call.
  for (int round = 0; round < kLineRecordsMax && clean_noise_runs(ctx, flags & 2); ++round) {
  }
  // The end is recomputed, because delete_zeroed moved records.
  substitute_phrase(0, line, end_index(line, ctx->line_count) + 1);
  // A context without line metrics (no driver) keeps the words it has.
  if (!ctx->metrics) return 0;
  find_word_spaces(ctx, line, ctx->line_count);
  punctuation_gaps(ctx);
  pitch_word_breaks(ctx, line, ctx->line_count);
  detect_fixed_pitch(ctx, line, ctx->line_count);
  // Only a parenthesis join triggers the second round of alternatives and context passes.
  if (!paren_joined) return 0;
  apply_pending_alternatives(ctx);
  line_context_words(ctx);
  line_context_pass(ctx);
  return 1;
}

// Adjusts word gaps around punctuation and j on lines that are not fixed pitch. gap_codes collects
// new gap values per record, 0 where a gap is untouched. find_word_gaps is called only when
// something changed.
void punctuation_gaps(LineContext* ctx) {
  if (!ctx->metrics || ctx->line_count < 2) return;
  LineMetrics& m = ctx->metrics[ctx->line_index];
  if (m.word_gap < 0) return;  // fixed pitch: the cells decide
  LineCharRecord* line = ctx->current;
  const int end = end_index(line, ctx->line_count);
  const int S = m.word_gap, P = m.letter_gap;
  int8_t gap_codes[kLineRecordsMax] = {};
  bool changed = join_digit_one_gaps(ctx, gap_codes);
  constexpr uint16_t kBoth = kLineWordStart | kLineWordEnd;
  for (int i = 1; i <= end; ++i) {
    CharRecord& r = line[i].base;
    const CharRecord& prev = line[i - 1].base;
    // S is the word gap and P the letter gap.
    const int gap = r.left - right_of(prev);
    // A comma, colon or semicolon standing as its own word within 2S of the record before it joins
    // that word, with a letter-gap code.
    if ((r.code == ',' || r.code == ':' || r.code == ';') && (r.line_flags & kBoth) == kBoth &&
        gap < 2 * S) {
      close_gap(line, i - 1, gap_codes, P, m);
      changed = true;
    } else if (r.code == 'j' && !(r.line_flags & kLineWordStart) && i < end &&
               char_height_class(line[i + 1].base, 0) > 0 &&
               class_pitch_of(ctx, r.font_class) <= 1 && 128 * gap >= 45 * S) {
      // A j inside a word, at least 45/128 of S after the record before it, starts a new word.
      // With S = 20 the gap must be at least 8, and the gap code becomes S + 1, capped at 127.
      gap_codes[i - 1] = static_cast<int8_t>(std::min(S + 1, 127));
      line[i - 1].base.line_flags |= kLineWordEnd;
      r.line_flags |= kLineWordStart;
      ++m.word_count;
      changed = true;
    }
  }
  // Dot leaders at the line end: commas that were sets are dots there.
  int run = 0;
  // Counts the dots and commas at the line end, walking back.
  while (run <= end && (line[end - run].base.code == '.' || line[end - run].base.code == ','))
    ++run;
  // More than three of them make leaders, so commas that came from sets become dots.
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
  // A dot run longer than 3 that also covers more than 38/128 of the line is leaders and is left
  // split. With 20 records, a run of 7 gives 896 against 760.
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
  if (changed) find_word_gaps(ctx, line, end + 1, gap_codes);
}

// Copies the current line's saved fit values into the shared line geometry and seeds the box
// centres from the records' horizontal middles.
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
  // The top row starts at the base row.
  g.min_top = g.base_row;
  g.descender_depth = m.fit[6];
  g.mean_width = m.fit[7];
  g.robust_height = m.fit[8];
  // At most kLineGeometryBoxes - 1 boxes are filled, so the slot after the last always exists and
  // is zeroed.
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

// ---- small signs ---------------------------------------------------------------------------

namespace {

constexpr uint32_t kCharSmallSignRefused = 0x00800000;
constexpr uint32_t kCharTouchedDot = 0x00040000;
constexpr uint32_t kCharStored = 0x00010000;
constexpr uint32_t kCharNoiseHint = 0x00001000;
constexpr int kCodeRaisedDot = 139;

struct SignRows {
  int b = 0, C = 0, X = 0;
};

// Returns the baseline b, the capital height C and the x-height X for a record, each 0 when
// unknown.
SignRows sign_rows(const LineCharRecord& r) {
  SignRows s;
  // The reference baseline is preferred; without any baseline the other rows stay 0.
  s.b = r.ref[kRefBaseline] ? r.ref[kRefBaseline] : r.fit_baseline;
  if (!s.b) return s;
  // A stored height is taken as is. Otherwise the first row present among cap, ascender and tall
  // rows is measured down to the baseline.
  if (r.ref[kRefHeight])
    s.C = r.ref[kRefHeight];
  else if (r.ref[kRefCap])
    s.C = s.b - r.ref[kRefCap];
  else if (r.ref[kRefAscender])
    s.C = s.b - r.ref[kRefAscender];
  else if (r.ref[kRefTall])
    s.C = s.b - r.ref[kRefTall];
  if (r.ref[kRefXLine]) s.X = s.b - r.ref[kRefXLine];
  // Rows above the baseline could give negatives, which are clamped to 0.
  if (s.C < 0) s.C = 0;
  if (s.X < 0) s.X = 0;
  return s;
}

// Returns 1 so that callers can return it as the sign having changed.
int reject_sign(CharRecord& r) {
  r.flags |= kCharSmallSignRefused;
  r.code = kCharJoiningReject;
  return 1;
}

int zero_sign(CharRecord& r) {
  r.code = 0;
  return 1;
}

// The size rules with the font class's measured sign sizes; 1 when the
// sign went.
int sign_size_rules(LineCharRecord* rec, const FontClass* fc) {
  // Judges dots, commas and apostrophes against the font class's measured sign sizes, or against
  // its capital height F when those are missing. F falls back to 4/3 of the x-height.
  CharRecord& r = rec->base;
  const int h = r.height, w = r.width;
  int F = 0;
  if (fc) F = fc->cap_height > 0 ? fc->cap_height : 4 * fc->x_height / 3;
  const int dot = fc ? fc->dot_width : 0;
  const int comma = fc ? fc->comma_height : 0;
  const int apos = fc ? fc->quote_height : 0;
  // About a tenth of F.
  const int f13 = (13 * F) >> 7;
  if (r.code == '.' || r.code == kCodeRaisedDot) {
    if (dot > 0) {
      // A dot goes when half the dot width or less and also more than 2 short, in either width or
      // height. With dot 8, a width of 4 or less qualifies.
      if ((2 * w <= dot && w < dot - 2) || (2 * h <= dot && h < dot - 2)) return zero_sign(r);
    } else if (F > 0) {
      // For a sentence-ending dot both limits are strict.
      const bool end = is_sentence_end(&r, sizeof(LineCharRecord));
      if (end ? (w < f13 && h < f13) : (w <= f13 && h <= f13)) return zero_sign(r);
    }
  } else if (r.code == ',' || r.code == '\'') {
    // A comma is measured by the comma height, else the quote height; an apostrophe the other way
    // round.
    const int size = r.code == ',' ? (comma > 0 ? comma : apos) : (apos > 0 ? apos : comma);
    if (size > 0) {
      // It goes below 90/128 of that size and more than 3 rows short; without any size, below a
      // quarter of F.
      if (128 * h < 90 * size && h < size - 3) return zero_sign(r);
    } else if (F > 0 && 128 * h < 32 * F) {
      return zero_sign(r);
    }
  }
  return 0;
}

int word_gap_threshold(const LineContext* ctx) {
  return ctx->metrics ? ctx->metrics[ctx->line_index].word_gap : 0;
}

}  // namespace

// Settles a dot-sized sign, colon, underscore or tilde against the record's rows. It may zero the
// sign, reject it, or turn it into a hyphen, a raised dot or a comma. Returns 1 when the sign was
// zeroed, rejected or recoded, else 0. A hyphen turned from a tilde also counts. A dot turned into
// a comma returns 1 unless a later step returns first.
int small_sign_rule(LineCharRecord* rec, LineContext* ctx) {
  CharRecord& r = rec->base;
  if (!(is_dot_sized(r) || r.code == ':' || r.code == '_')) return 0;
  LineCharRecord* line = ctx->current;
  SignRows rows = sign_rows(*rec);
  // When a row is missing, the word's references are refit and read again.
  if (line && (!rows.b || !rows.C || !rows.X)) {
    set_word_refs(resolver_word_first(rec, ctx), ctx);
    rows = sign_rows(*rec);
  }
  const int b = rows.b, C = rows.C, X = rows.X;
  // Without a baseline nothing can be measured.
  if (!b) return 0;
  const int t = ctx->tolerance;
  const int h = r.height, w = r.width;
  const int top = r.top, bottom = bottom_of(r);
  const FontClass* fc = resolver_font_class(rec, ctx);
  const int dot = fc ? fc->dot_width : 0;
  const int apos = fc ? fc->quote_height : 0;
  const int comma = fc ? fc->comma_height : 0;

  if (r.code == ':') {
    bool stays = !(r.flags & kCharTouchedDot);
    // A colon stays only if it is at least 90/128 of X and half of C tall, wide enough, and lies
    // between the baseline and the top rows within tolerance t.
    if (X && 128 * h < 90 * X) stays = false;
    if (C && 2 * h < C) stays = false;
    if (dot > 0 && w < std::min(dot / 2, dot - 2)) stays = false;
    if (bottom > b + t) stays = false;
    if (C && top < b - t - C) stays = false;
    if (X && top < b + t - 2 * X) stays = false;
    return stays ? 0 : zero_sign(r);
  }
  if (r.code == '_') {
    // An ink percentage under 30 drops the underscore, as does a width under 90/128 of X or under
    // half of C.
    bool stays = r.ink_percent == 0 || r.ink_percent >= 30;  // 0: never measured
    if (X && 128 * w < 90 * X) stays = false;
    if (C && 2 * w < C) stays = false;
    return stays ? 0 : zero_sign(r);
  }
  if (r.code == kCodeTilde) {
    // A narrow tilde whose top is no higher than the x-line is a hyphen.
    if (X && top >= b - X && (128 * w < 90 * X || (C && 2 * w < C))) {
      r.code = '-';
      set_refs_from_shape(rec);
      return 1;
    }
    return 0;
  }

  int result = 0;
  bool to_size_rules = false;
  // Every sign except a dot that is less than twice as tall as wide gets a height test.
  if (r.code != '.' || h >= 2 * w) {
    const int tt = X ? t : 2 * t;
    // Taller than half of C plus tolerance, or at least X, is too tall for a small sign. The
    // tolerance doubles when X is unknown.
    if ((C && h > C / 2 + tt) || (X && h >= X)) {
      // A quote shorter than t plus the quote height is spared.
      if (!((r.code == '\'' || r.code == '"') && h < t + apos)) return reject_sign(r);
    }
  }
  const LineCharRecord* after = resolver_next(rec, ctx);
  // A touched dot inside a word that is under 70 percent of the next record in both height and
  // width goes.
  if (r.code == '.' && (r.flags & kCharTouchedDot) && !(r.line_flags & kLineWordEnd) && after &&
      10 * h < 7 * after->base.height && 10 * w < 7 * after->base.width)
    return zero_sign(r);
  // A dot that came from a set, shaped like the font's comma and within 20 percent of its height,
  // becomes a comma when it dips more than 2 below the baseline or is taller than wide by more
  // than 2.
  if (r.code == '.' && (r.flags & kCharIsSet) && fc && comma > 0 &&
      std::abs(fc->comma_detail - r.shape_detail) <= 10 &&
      percent_of(std::abs(h - comma), h) < 20 && (bottom > b + 2 || w + 2 < h)) {
    r.code = ',';
    set_refs_from_shape(rec);
    result = 1;
  }
  if (code_is_set(r.code)) {
    // A set floating above the baseline, between t/2 and 2t tall, is zeroed when it lies within
    // the rows or is at least 2/3 as tall as wide. Otherwise it is a hyphen.
    if (bottom < b - t && 2 * h > t && h < 2 * t) {
      const bool in_bands = (!X || top >= b - t - X) && (!C || top >= b + t - C);
      if (in_bands || 3 * h >= 2 * w) return zero_sign(r);
      r.code = '-';
      r.member_mask = 0;
      set_refs_from_shape(rec);
      return 1;
    }
  } else if (r.code == '.') {
    // A dot floating above the baseline, or taller than 3t and high in the line, is handled here.
    // Any other dot goes to the size rules.
    const bool floating = bottom < b - t;
    const int middle = top + h / 2;
    const bool tall = h > 3 * t && (floating || (middle < b - 2 * t && !(r.flags & kCharIsSet)));
    if (floating || tall) {
      const bool first = line && rec == line;
      // A small dot that is not the line's first record is zeroed when floating. It goes to the
      // size rules when short enough, else it is rejected.
      if (!first && (t >= h || t >= w)) {
        if (floating) return zero_sign(r);
        if ((!C || h <= C / 2 + t) && (!X || h < X))
          to_size_rules = true;
        else
          return reject_sign(r);
      } else {
        const LineCharRecord* before = resolver_prev(rec, ctx);
        if (before && before->base.left < right_of(r) && r.left < right_of(before->base))
          return zero_sign(r);
        // A first or larger dot that overlaps the record before it, sits high and short, or is
        // under 96/128 of the dot width is zeroed.
        if ((X && top < b - X + t && 2 * h < X) || (dot > 0 && 128 * w < 96 * dot))
          return zero_sign(r);
        // A dot at a word start that does not end the line becomes a raised dot. A short dot wider
        // than 3/4 of X becomes a hyphen. Anything else is rejected.
        if ((r.line_flags & kLineWordStart) && !(r.line_flags & kLineEnd) &&
            code_allowed(kCodeRaisedDot)) {
          r.code = kCodeRaisedDot;
        } else if (X && 3 * X < 4 * w && (h < w || h <= 10)) {
          r.code = '-';
        } else {
          return reject_sign(r);
        }
        set_refs_from_shape(rec);
        return 1;
      }
    } else {
      to_size_rules = true;
    }
  } else {
    to_size_rules = true;
  }
  // When the size rules leave the sign, choose_case_by_size decides whether it is any sign at all.
  if (to_size_rules && sign_size_rules(rec, fc)) return 1;
  // A set or a dot-sized sign whose size settles nothing is no sign; the
  // test needs rows to measure against.
  if ((X || C) && (code_is_set(r.code) || is_dot_sized(r)) && choose_case_by_size(rec, ctx) < 0)
    return t >= h ? zero_sign(r) : reject_sign(r);
  // A sign far out at either end of the line may belong to no word there.
  const int S = std::abs(word_gap_threshold(ctx));
  if (line && S > 0) {
    const int end = end_index(line, ctx->line_count);
    const int i = static_cast<int>(rec - line);
    int gap = -1;
    if (i == 0 && end > 0) gap = line[1].base.left - right_of(r);
    if (i == end && end > 0) gap = r.left - right_of(line[end - 1].base);
    // A first or last record more than 2S from its neighbour is marked pending.
    if (gap > 2 * S) r.line_flags |= kLinePending;
  }
  return result;
}

// ---- noise runs ----------------------------------------------------------------------------

namespace {

// A set counts as narrow when any member is narrow.
bool narrow_record(const CharRecord& r) {
  if (!code_is_set(r.code)) return code_shape_props(r.code) & kShapeNarrow;
  for (int k = 0; k < set_member_count(r.code); ++k) {
    const int m = set_member_at(r, k);
    if (m > 0 && (code_shape_props(m) & kShapeNarrow)) return true;
  }
  return false;
}


// Decides whether a small record looks like a stroke or a speck, for noise-run counting.
bool noise_dash_like(const LineCharRecord* line, int i, int typical) {
  const CharRecord& r = line[i].base;
  if (r.code == kCodeSpeck) return true;
  // A reject counts unless it is wider than tall and wider than the typical height.
  if (r.code == kCharJoiningReject) return !(r.width > r.height && r.width > typical);
  // A dash or underscore counts anywhere after a vertical rule in the line.
  if (r.code == '-' || r.code == '_')
    for (int k = 0; k < i; ++k)
      if (line[k].base.code == kCodeVerticalRule) return true;
  // A stored record never counts, except through the rules above.
  if (r.flags & kCharStored) return false;
  if (code_is_set(r.code)) {
    // A set counts when it has l, a hyphen or a dot-sized member.
    if (set_has_member(r, 'l') || set_has_member(r, '-')) return true;
    for (int k = 0; k < set_member_count(r.code); ++k) {
      const int m = set_member_at(r, k);
      if (m > 0 && (code_shape_props(m) & kShapeDotSized)) return true;
    }
    return false;
  }
  // A pending dot-sized or l-like record counts.
  if ((r.line_flags & kLinePending) && (is_dot_sized(r) || code_in_list(r.code, "lI1ij!")))
    return true;
  return r.code == kCodeEmDash || r.code == kCodeRaisedDot || code_in_list(r.code, "-_:|");
}

bool lone_word(const CharRecord& r) { return (r.line_flags & kWordBits) == kWordBits; }

}  // namespace

// Small means under 10 rows, flagged by a hint, carrying an alternative code, or narrow and under
// dpi/36. At 300 dpi that is 8 rows or less.
bool noise_small(const CharRecord& r, int dpi) {
  return r.height < 10 || (r.flags & kCharNoiseHint) || r.alt_code ||
         (narrow_record(r) && 36 * r.height < dpi);
}

bool code_in_list(int code, const char* list) {
  const int low = code & 0xFF;
  // A code whose low byte is 0 matches any list; set codes are compared by their low byte.
  if (low == 0) return true;
  for (const char* p = list; *p; ++p)
    if (static_cast<uint8_t>(*p) == low) return true;
  return false;
}

// Finds noise on the current line: runs of small strokes, a lone small record at either end, or a
// line made only of such marks. With change it zeroes or rejects them and returns 1 when anything
// changed. Without change it only sets flag 0x40 on the line and returns 0. fix_line_symbols keeps
// calling it until it returns 0.
int clean_noise_runs(LineContext* ctx, int change) {
  LineCharRecord* line = ctx->current;
  if (!line || !ctx->metrics || ctx->line_count <= 0) return 0;
  LineMetrics& m = ctx->metrics[ctx->line_index];
  const int end = end_index(line, ctx->line_count);
  const int n = end + 1;
  const int typical = line_typical_height(line, n, ctx->metrics, ctx->line_index);
  const int S = m.word_gap;
  bool small[kLineRecordsMax], dash[kLineRecordsMax];
  int small_count = 0, dash_or_reject = 0, rules = 0, dashes = 0;
  for (int i = 0; i < n; ++i) {
    const CharRecord& r = line[i].base;
    small[i] = noise_small(r, ctx->dpi);
    dash[i] = small[i] && noise_dash_like(line, i, typical);
    small_count += small[i];
    if (dash[i] || r.code == kCharJoiningReject) ++dash_or_reject;
    if (r.code == kCodeVerticalRule) ++rules;
    if (r.code == '-' || r.code == '_' || r.code == kCodeEmDash) ++dashes;
  }

  // A drawn rule, one stroke repeated, is no noise.
  if (dash_or_reject == n) {
    // When every record is a stroke or a reject and at least 115/128 of them repeat the code
    // before them, the line is a drawn rule.
    int same = 0;
    for (int i = 1; i < n; ++i) same += line[i].base.code == line[i - 1].base.code;
    if (128 * same >= 115 * n) return 0;
  }

  // Runs of small records that are mostly strokes and specks.
  bool noise_run = false, noise_start = false, changed = false;
  for (int i = 0; i < n;) {
    // A run starts at a small stroke, or at the line's first small record.
    if (!small[i] || !(dash[i] || i == 0)) {
      ++i;
      continue;
    }
    int j = i;
    while (j + 1 < n && small[j + 1]) ++j;
    // A run ended by a large record is trimmed back to its last stroke while it is longer than 3.
    if (j + 1 < n)  // a record that is not small ends it
      while (j - i + 1 > 3 && !dash[j]) --j;
    const int len = j - i + 1;
    int dashed = 0;
    for (int k = i; k <= j; ++k) dashed += dash[k];
    // A run longer than 3 that is more than a third strokes is noise: a 6-record run with 3
    // strokes gives 9 against 6.
    if (len > 3 && 3 * dashed > len) {
      noise_run = true;
      if (i == 0) noise_start = true;
      if (change) {
        CharRecord& first = line[i].base;
        first.code = kCharJoiningReject;
        first.glyph_id = 0;
        // The run becomes one reject standing as its own deleted word, and its neighbours get word
        // boundaries.
        first.line_flags |= kWordBits | kLineDeleted;
        for (int k = i + 1; k <= j; ++k) line[k].base.code = 0;
        if (i > 0) line[i - 1].base.line_flags |= kLineWordEnd;
        if (j < end) line[j + 1].base.line_flags |= kLineWordStart;
        changed = true;
      }
    }
    i = j + 1;
  }

  // A lone small record far from the rest of the line.
  auto tall_wide = [&](const CharRecord& r, int need) {
    // A record at least need tall and half the typical height wide is kept, unless the line's
    // reserved value reaches 21.
    return r.height >= need && 2 * r.width >= typical && m.reserved < 21;
  };
  if (n > 1 && S > 0) {
    const CharRecord& r = line[0].base;
    const bool dash_sign = r.code == '-' || r.code == kCodeEmDash;
    const bool wide_reject =
        r.code == kCharJoiningReject && r.width > r.height && r.width > typical;
    // The first record goes when it is small, a word of its own, not a dash, not a wide reject,
    // and more than 2S before the next record.
    if (small[0] && lone_word(r) && !dash_sign && !wide_reject && r.code != 0 &&
        line[1].base.left - right_of(r) > 2 * S && !tall_wide(r, 2 * m.x_height / 3)) {
      noise_start = true;
      if (change) {
        line[0].base.code = 0;
        changed = true;
      }
    }
    const CharRecord& e = line[end].base;
    const int gap = e.left - right_of(line[end - 1].base);
    if (small[end] && lone_word(e) && e.code != 0 && gap > 2 * S &&
        !tall_wide(e, m.x_height) &&
        (e.code != 'I' || (gap > 2 * std::abs(S) && !is_dot_sized(line[end - 1].base))) &&
        change) {
      line[end].base.code = 0;
      changed = true;
    }
  }
  // Without change, only the flag is set, and 0 ends the caller's loop.
  if (!change) {
    if (noise_start || noise_run) m.flags |= 0x40;
    return 0;
  }

  // A line of nothing but strokes and specks is one reject (below).
  const int counted = n - rules;
  // Vertical rules are left out of the count. With rules, small records must exceed 96/128 of the
  // rest and be fewer than twice the dashes; without rules they must exceed 115/128.
  const bool mostly_small =
      rules ? (128 * small_count > 96 * counted && small_count / 2 < dashes)
            : 128 * small_count > 115 * counted;
  // Such a line, or a line of 2 or 3 records that are all strokes or rejects, becomes a single
  // reject.
  if ((dash_or_reject > 3 && mostly_small) || ((n == 2 || n == 3) && dash_or_reject == n)) {
    // A line already in that form counts as no change, so the caller's loop can end.
    bool already = line[0].base.code == kCharJoiningReject;
    for (int i = 1; i < n; ++i) already = already && line[i].base.code == 0;
    if (!already) {
      line[0].base.code = kCharJoiningReject;
      for (int i = 1; i < n; ++i) line[i].base.code = 0;
      changed = true;
    }
  }
  if (changed) delete_zeroed(ctx);
  return changed ? 1 : 0;
}

// Compares the records with the stored phrase, shifted by an offset per position. Returns the
// first position that differs, or writes the reversed replacement and returns kPhraseLength. A
// record count other than kPhraseLength returns value unchanged.
int substitute_phrase(int value, LineCharRecord* records, int n, const PhrasePair* pair) {
  if (n != kPhraseLength || !records) return value;
  // No phrase stored: the first position already differs.
  if (!pair) return 0;
  // Positions 0 to 3 and 17 onward use the edge offset; the others use the middle offset.
  auto offset = [pair](int i) { return (i < 4 || i > 16) ? pair->edge_offset : pair->middle_offset; };
  for (int i = 0; i < kPhraseLength; ++i)
    if (records[i].base.code != pair->from[i] + offset(i)) return i;
  for (int i = 0; i < kPhraseLength; ++i)
    records[i].base.code = static_cast<int16_t>(pair->to[kPhraseLength - 1 - i] + offset(i));
  return kPhraseLength;
}

// Returns value when n differs from kPhraseLength, else 0, and never changes the records.
int substitute_phrase(int value, LineCharRecord* records, int n) {
  // The engine's data carries no phrase pair.
  return substitute_phrase(value, records, n, nullptr);
}

// Retries pairs of neighbouring records as a single letter through merge_and_classify, and joins
// backslash strokes. Returns the number of joins, or 1 after a backslash join reran the context
// passes.
int join_quote_pairs(LineContext* ctx) {
  LineCharRecord* line = ctx->current;
  if (!line || ctx->line_count <= 0) return 0;
  const LineMetrics* metrics = ctx->metrics ? ctx->metrics + ctx->line_index : nullptr;
  const int end = end_index(line, ctx->line_count);
  int joins = 0;
  bool backslash = false;
  // Marks a record as a split piece.
  constexpr uint32_t kSplitPiece = 0x200;
  for (int i = 0; i < end; ++i) {
    LineCharRecord* rec = &line[i];
    LineCharRecord* next = &line[i + 1];
    const CharRecord& r = rec->base;
    const CharRecord& n = next->base;
    if (r.code == 0 || n.code == 0) continue;
    const bool no_dot = !(r.line_flags & kLineDotRemoved);
    LineCharRecord* pair[2] = {rec, next};
    // Two split pieces, one an apostrophe, lying over each other: a '2'.
    // The apostrophe may come first or second; its own dot flag counts.
    auto free_apostrophe = [](const CharRecord& x) {
      return x.code == '\'' && !(x.line_flags & kLineDotRemoved);
    };
    if ((free_apostrophe(r) || free_apostrophe(n)) && (r.flags & kSplitPiece) &&
        (n.flags & kSplitPiece) && overlaps_left_half(r, n)) {
      if (merge_and_classify("2", pair, 2, 0)) ++joins;
      continue;
    }
    // "l)" or "I>" at a word start: the bowl of a b, p or D.
    if ((r.code == 'I' || r.code == 'l') && (r.line_flags & kLineWordStart) && no_dot &&
        !(r.line_flags & kLineWordEnd) && (n.code == ')' || n.code == '>') &&
        !(n.line_flags & (kLineWordEnd | kLineEnd)) && i + 2 <= end &&
        line[i + 2].base.code != '.') {
      // A rule that matches ends the step for this pair, even when the merge fails.
      if (merge_and_classify("bpD", pair, 2, 0)) ++joins;
      continue;
    }
    // A short slash and a stroke after it: m, n, r or u.
    if (r.code == '/' && no_dot && !(r.line_flags & kLineWordEnd) && below_mid_height(r, metrics) &&
        ((r.line_flags & kLineWordStart) || i == 0 || !(code_class(line[i - 1].base.code) & kClassDigit)) &&
        below_mid_height(n, metrics)) {
      // metrics is non-null here, because below_mid_height is false without it.
      const bool tall = 10 * n.height > 8 * metrics->fit[2];
      // Besides strokes, a tall second piece may also be an o, a quote, a dot or a comma.
      const bool stroke = code_in_list(n.code, "lnt17/-") || n.code == kCharJoiningReject ||
                          (tall && code_in_list(n.code, "o'`.,"));
      if (stroke) {
        if (merge_and_classify("mnru", pair, 2, 0)) ++joins;
        continue;
      }
    }
    if (backslash_may_join(*rec, metrics) && join_backslash(rec)) {
      backslash = true;
      ++joins;
    }
  }
  if (joins) delete_zeroed(ctx);
  // Only a backslash join reruns the word and context passes.
  if (backslash && ctx->metrics) {
    line_context_words(ctx);
    line_context_pass(ctx);
    return 1;
  }
  return joins;
}

// Walks the line word by word, marking small capitals where not yet marked and fitting each word's
// reference rows.
void refit_line_words(LineContext* ctx) {
  LineCharRecord* line = ctx->current;
  if (!line || ctx->line_count <= 0) return;
  const int end = end_index(line, ctx->line_count);
  // A word runs to its first record flagged as word or line end, or to the line end.
  for (int i = 0; i <= end;) {
    LineCharRecord* word = &line[i];
    int last = i;
    while (last < end && !(line[last].base.line_flags & (kLineWordEnd | kLineEnd))) ++last;
    if (!(word->base.line_flags & kLineSmallCaps)) flag_small_caps(word);
    fit_line_refs_word(word, 1, ctx);
    i = last + 1;
  }
}
