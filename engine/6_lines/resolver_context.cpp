// What the resolvers read around a record: its line and word, the words
// beside it, the kind of context (digits or letters), sentence starts,
// slant, and the record's font class.
#include <cstdlib>
#include <functional>

#include "1_base/intmath.h"
#include "2_records/ambiguity.h"
#include "2_records/char_buffer.h"
#include "2_records/char_codes.h"
#include "2_records/font_class.h"
#include "6_lines/line_context.h"
#include "6_lines/ref_lines.h"
#include "6_lines/resolvers.h"

namespace {

constexpr int kCodePound = 140;

// Plain means the code is not a set; the class helpers below test only plain codes.
bool plain(const CharRecord& r) { return !code_is_set(r.code); }
bool plain_upper(const CharRecord& r) { return plain(r) && (code_class(r.code) & kClassUpper); }
bool plain_lower(const CharRecord& r) { return plain(r) && (code_class(r.code) & kClassLower); }
bool plain_digit(const CharRecord& r) { return plain(r) && (code_class(r.code) & kClassDigit); }
bool plain_letter(const CharRecord& r) {
  return plain(r) && (code_class(r.code) & (kClassUpper | kClassLower));
}
bool paired_sign(const CharRecord& r) { return (shape_props_of(r) & kShapePaired) != 0; }
bool case_fixed(const CharRecord& r) { return (r.line_flags & kLineSmallCaps) != 0; }

// std::less gives a total pointer order even across unrelated arrays, so the test is valid
// whichever line rec lies in; a null start or an empty span contains nothing.
bool in_span(const LineCharRecord* rec, const LineCharRecord* first, int n) {
  if (!first || n <= 0) return false;
  return !std::less<const LineCharRecord*>()(rec, first) &&
         std::less<const LineCharRecord*>()(rec, first + n);
}

// Currency and the signs that read with numbers.
bool resolver_numeric_sign(int c) {
  return c == '$' || c == kCodePound || c == 175 || c == 242 || c == 248;
}

// The previous line's last line-end record (searched back from its last
// record); null when that line is empty or has none.
const LineCharRecord* resolver_prev_line_end(const LineContext* ctx) {
  // Line counts are clamped to kLineRecordsMax; deleted line-end records are passed over.
  if (!ctx || !ctx->previous || ctx->prev_count <= 0) return nullptr;
  const int n = ctx->prev_count < kLineRecordsMax ? ctx->prev_count : kLineRecordsMax;
  for (int i = n - 1; i >= 0; --i) {
    const CharRecord& r = ctx->previous[i].base;
    if ((r.line_flags & kLineEnd) && !(r.line_flags & kLineDeleted)) return &ctx->previous[i];
  }
  return nullptr;
}

struct WordCount {
  int digits = 0;
  int letters = 0;
  int signs = 0;
  bool too_short = false;  // a digit too short for the word's rows
};

// Counts the word of rec by height class. currency_at_start_only: currency
// counts only at a word start (else, outside English, at either edge).
// With rows, a digit shorter than the word's rows allow ends the count.
WordCount resolver_count_word(const LineCharRecord* rec, bool rows, int x, int cap, int t,
                              bool currency_at_start_only, const LineContext* ctx) {
  WordCount n;
  const LineCharRecord* first = resolver_word_first(rec, ctx);
  const LineCharRecord* last = resolver_word_last(rec, ctx);
  const bool english = (ctx->language & (kLanguageEnglish | kLanguageEnglishAlt)) != 0;
  for (const LineCharRecord* p = first; p <= last; ++p) {
    const CharRecord& r = p->base;
    const bool at_start = p == first;
    const bool at_end = p == last;
    switch (char_height_class(r, ctx->inner_pass)) {
      case 0:
        if (resolver_numeric_sign(r.code)) {
          const bool edge = currency_at_start_only || english ? at_start : (at_start || at_end);
          if (edge) {
            ++n.digits;
            ++n.signs;
          }
        } else if (((r.code == kCodeDegree || r.code == '%') && at_end) || r.code == ',' ||
                   r.code == '-' || r.code == '.') {
          ++n.signs;
        }
        break;
      case 1:
        ++n.signs;
        break;
      case 2:
        ++n.letters;
        break;
      default:
        // Colons and bars are exempt from the height test. With cap 28 and t 4, a digit of height
        // 22 is under 24 and stops the count with too_short set, keeping the counts so far.
        if (rows && r.code != ':' && r.code != '|') {
          const int h = r.height;
          if ((cap && h < cap - t) || (!cap && x && h < x + t)) {
            n.too_short = true;
            return n;
          }
        }
        ++n.digits;
        break;
    }
  }
  return n;
}

// The word's x-height and cap height from its classes, rows or the line;
// the tolerance they give. False when none can be had. The context's
// tolerance stays as it was: a resolver changes nothing but its record.
bool resolver_word_rows(const LineCharRecord* rec, LineContext* ctx, int* x, int* cap, int* t) {
  LineCharRecord* first = resolver_word_first(rec, ctx);
  const int saved = ctx->tolerance;
  *x = *cap = 0;
  // Without line metrics no estimate is tried and no rows are found.
  const int found = ctx->metrics ? estimate_line_refs(first, x, cap, ctx) : 0;
  *t = ctx->tolerance;
  ctx->tolerance = saved;
  return found != 0;
}

}  // namespace

// ---- the line around a record -----------------------------------------------------------

ResolverLine resolver_line_of(const LineCharRecord* rec, const LineContext* ctx) {
  // The current line is looked up before the previous one. A record in neither is its own
  // one-record line, so prev and next give null for it.
  if (ctx) {
    const int n = ctx->line_count < kLineRecordsMax ? ctx->line_count : kLineRecordsMax;
    if (in_span(rec, ctx->current, n)) return {ctx->current, n};
    const int m = ctx->prev_count < kLineRecordsMax ? ctx->prev_count : kLineRecordsMax;
    if (in_span(rec, ctx->previous, m)) return {ctx->previous, m};
  }
  return {const_cast<LineCharRecord*>(rec), 1};
}

LineCharRecord* resolver_prev(const LineCharRecord* rec, const LineContext* ctx) {
  const ResolverLine line = resolver_line_of(rec, ctx);
  if (rec == line.first) return nullptr;
  return const_cast<LineCharRecord*>(rec - 1);
}

LineCharRecord* resolver_next(const LineCharRecord* rec, const LineContext* ctx) {
  const ResolverLine line = resolver_line_of(rec, ctx);
  // A line-end flag ends the walk even when records follow it in the span.
  if ((rec->base.line_flags & kLineEnd) || rec + 1 >= line.first + line.count) return nullptr;
  return const_cast<LineCharRecord*>(rec + 1);
}

bool resolver_at_word_start(const LineCharRecord* rec, const LineContext* ctx) {
  // The line start counts as a word start even without the flag, so backward walks through
  // resolver_prev stop there.
  return (rec->base.line_flags & kLineWordStart) || !resolver_prev(rec, ctx);
}

bool resolver_at_word_end(const LineCharRecord* rec, const LineContext* ctx) {
  return (rec->base.line_flags & (kLineWordEnd | kLineEnd)) || !resolver_next(rec, ctx);
}

LineCharRecord* resolver_word_first(const LineCharRecord* rec, const LineContext* ctx) {
  const LineCharRecord* p = rec;
  while (!resolver_at_word_start(p, ctx)) --p;
  return const_cast<LineCharRecord*>(p);
}

LineCharRecord* resolver_word_last(const LineCharRecord* rec, const LineContext* ctx) {
  const LineCharRecord* p = rec;
  while (!resolver_at_word_end(p, ctx)) ++p;
  return const_cast<LineCharRecord*>(p);
}

const FontClass* resolver_font_class(const LineCharRecord* rec, const LineContext* ctx) {
  if (!ctx || !ctx->font_table) return nullptr;
  const int c = rec->base.font_class;
  // Unlike class_of in the line code, an out-of-range class falls back to slot 0 instead of null;
  // only a missing table gives null.
  return &ctx->font_table[c > 0 && c < kFontClassSlots ? c : 0];
}

// ---- word and neighbour queries ----------------------------------------------------------

bool starts_word(const LineCharRecord* rec, const LineContext* ctx) {
  // True when rec starts its word or every record before it in the word is a paired sign.
  for (const LineCharRecord* p = rec; !resolver_at_word_start(p, ctx);) {
    --p;
    if (!paired_sign(p->base)) return false;
  }
  return true;
}

bool after_opening_signs(const LineCharRecord* rec, const LineContext* ctx) {
  const LineCharRecord* p = rec;
  // Unlike starts_word, rec itself must also be a paired sign.
  if (!paired_sign(p->base)) return false;
  while (!resolver_at_word_start(p, ctx)) {
    const LineCharRecord* q = p - 1;
    if (!paired_sign(q->base)) return false;
    p = q;
  }
  return true;
}

bool word_rest_is_signs(const LineCharRecord* rec, const LineContext* ctx) {
  // Records after rec may only be dot-sized or plain paired signs; the last record of a word gives
  // true.
  for (const LineCharRecord* p = rec; !resolver_at_word_end(p, ctx);) {
    ++p;
    if (is_dot_sized(p->base)) continue;
    if (plain(p->base) && (code_shape_props(p->base.code) & kShapePaired)) continue;
    return false;
  }
  return true;
}

int word_case_kind(const LineCharRecord* rec, const LineContext* ctx) {
  // Scans left to right and answers from the first deciding record: a plain lower-case letter
  // gives 0, a set with a lower-case member but no 'l' gives -1, and a word with neither gives 1.
  const LineCharRecord* last = resolver_word_last(rec, ctx);
  for (const LineCharRecord* p = resolver_word_first(rec, ctx); p <= last; ++p) {
    const CharRecord& r = p->base;
    if (plain_lower(r)) return 0;
    if (code_is_set(r.code) && lower_member_of(r) && !set_has_member(r, 'l')) return -1;
  }
  return 1;
}

bool lI1_before_capital(const LineCharRecord* rec, const LineContext* ctx) {
  if (rec->base.code != kSetLI1 || resolver_at_word_end(rec, ctx)) return false;
  const LineCharRecord* n = resolver_next(rec, ctx);
  return n && plain_upper(n->base);
}

// Every record must be upper case or punctuation and not a plain lower-case letter, else 0. The
// result is 1 when an upper-case record after the first does not follow a paired sign.
int caps_word_with_later_capital(const LineCharRecord* rec, const LineContext* ctx) {
  const LineCharRecord* first = resolver_word_first(rec, ctx);
  const LineCharRecord* last = resolver_word_last(rec, ctx);
  bool later = false;
  for (const LineCharRecord* p = first; p <= last; ++p) {
    const CharRecord& r = p->base;
    const uint16_t cls = code_class(r.code);
    if (!(cls & (kClassUpper | kClassPunct)) || plain_lower(r)) return 0;
    if ((cls & kClassUpper) && p > first && !paired_sign(p[-1].base)) later = true;
  }
  return later ? 1 : 0;
}

bool after_sentence_end_line(const LineCharRecord* rec, const LineContext* ctx) {
  // Only a record opening its line looks at the previous line's end.
  if (resolver_prev(rec, ctx)) return false;
  const LineCharRecord* end = resolver_prev_line_end(ctx);
  return end && (end->base.code == '.' || end->base.code == '?');
}

bool line_start_not_hyphenated(const LineCharRecord* rec, const LineContext* ctx) {
  // Inside the line this is starts_word; at the line start, only a previous line ending in a '-'
  // that is not itself a word start makes it false.
  if (resolver_prev(rec, ctx)) return starts_word(rec, ctx);
  const LineCharRecord* end = resolver_prev_line_end(ctx);
  if (end && end->base.code == '-' && !(end->base.line_flags & kLineWordStart)) return false;
  return true;
}

// Compares rec with the integer mean height and top of its word's plain digits; a word without
// plain digits gives false.
bool matches_word_digits(const LineCharRecord* rec, int t, const LineContext* ctx) {
  const LineCharRecord* last = resolver_word_last(rec, ctx);
  int n = 0, heights = 0, tops = 0;
  for (const LineCharRecord* p = resolver_word_first(rec, ctx); p <= last; ++p) {
    if (!plain_digit(p->base)) continue;
    ++n;
    heights += p->base.height;
    tops += p->base.top;
  }
  if (n == 0) return false;
  return within_tol(heights / n, rec->base.height, t) && within_tol(tops / n, rec->base.top, t);
}

// ---- context kinds -------------------------------------------------------------------------

int numeric_word_kind(const LineCharRecord* rec, int flag, int flag2, LineContext* ctx) {
  // With flag, rows are required and missing rows give -1. Results: too short 0; one digit among
  // letters 0; digits with letters 1; digits alone 2; no digits but signs with flag2 2; letters 0;
  // nothing -1.
  int x = 0, cap = 0, t = ctx->tolerance;
  if (flag && !resolver_word_rows(rec, ctx, &x, &cap, &t)) return -1;
  const WordCount n = resolver_count_word(rec, flag != 0, x, cap, t, false, ctx);
  if (n.too_short) return 0;
  if (n.digits > 0) {
    if (n.digits == 1 && n.letters) return 0;
    return n.letters ? 1 : 2;
  }
  if (flag2 && n.signs) return 2;
  if (n.letters) return 0;
  return -1;
}

int word_digit_kind(const LineCharRecord* rec, int flag, LineContext* ctx) {
  int x = 0, cap = 0, t = ctx->tolerance;
  // Rows are optional here, so without them the count runs untested, and currency counts only at a
  // word start. A word of signs alone gives -1 for a single sign under flag, else 2.
  const bool rows = flag && resolver_word_rows(rec, ctx, &x, &cap, &t);
  const WordCount n = resolver_count_word(rec, rows, x, cap, t, true, ctx);
  if (n.too_short) return 0;
  if (n.digits > 0) return n.letters ? 1 : 2;
  if (n.letters || !n.signs) return 0;
  return flag && n.signs == 1 ? -1 : 2;
}

namespace {

// One side of the walk of char_context_kind.
struct SideWalk {
  const LineCharRecord* last = nullptr;  // last record looked at
  bool on_set = false;                   // ended at a set of letter height
  bool passed = false;                   // passed a record before it ended
};

// Undecided records: a set of candidates, or a record with an alternative code.
bool resolver_open_record(const CharRecord& r) { return code_is_set(r.code) || r.alt_code != 0; }

// Hyphen, slash, equals, and the rule and l/I/1-slash sets stop a walk unless they open a word.
bool resolver_walk_barrier(const CharRecord& r) {
  if (r.line_flags & kLineWordStart) return false;
  return r.code == '-' || r.code == '/' || r.code == '=' || r.code == kSetRule ||
         r.code == kSetLI1Slash;
}

}  // namespace

// Returns 2, 1, 0 or -1 through five steps; the first step that decides returns at once.
int char_context_kind(const LineCharRecord* rec, LineContext* ctx) {
  const bool flag = ctx->case_flag != 0;
  const int round = ctx->inner_pass;
  const bool fixed = case_fixed(rec->base);
  const ResolverLine line = resolver_line_of(rec, ctx);
  // 1. A line of figures.
  int d = 0, n = 0;
  for (int i = 0; i < line.count; ++i) {
    const CharRecord& r = line.first[i].base;
    if (plain_digit(r))
      ++d;
    else if (plain_letter(r))
      ++n;
    if (r.line_flags & kLineEnd) break;
  }
  // percent_of_signed weighs plain digits against plain letters up to the line end; above 80 with
  // a digit-only word the result is 2.
  if (percent_of_signed(d, n) > 80 && numeric_word_kind(rec, 0, 0, ctx) == 2) return 2;
  // 2. With the case-decision flag, the word's counts against its rows.
  if (flag) {
    // v stays -1 when no rows are found, so the walks run. v 0 returns 0 after the small-caps and
    // '1' tests; v 1 and -1 fall through to the walks.
    int v = -1, x = 0, cap = 0, t = ctx->tolerance;
    if (resolver_word_rows(rec, ctx, &x, &cap, &t)) {
      const WordCount c = resolver_count_word(rec, true, x, cap, t, false, ctx);
      if (c.too_short) {
        v = 0;
      } else if (c.digits && !c.letters) {
        return 1;
      } else if (c.digits) {
        v = 1;
      } else if (!c.letters && c.signs == 1) {
        v = -1;
      } else if (!c.letters && c.signs > 1) {
        return 1;
      } else {
        v = 0;
      }
    }
    if (fixed) return 0;
    const LineCharRecord* nx = resolver_next(rec, ctx);
    // A record that may be '1', not followed only by signs, and standing before a round-O or S/5
    // set with no lower-case member, reads as figures.
    if (set_has_member(rec->base, '1') && !word_rest_is_signs(rec, ctx) && nx &&
        (nx->base.code == kSetRoundO || nx->base.code == kSetS5) && !lower_member_of(nx->base))
      return 1;
    if (v == 0) return 0;
  }
  // 3. Left walk.
  SideWalk left;
  bool left_letter = false;          // a letter noted on the left
  bool left_letter_in_word = false;  // ... inside the record's word
  {
    // Without the flag the walk stays in the word and stops before a barrier; with it the walk
    // crosses words and barriers, and in_word tells whether it is still inside rec's word.
    bool in_word = true;
    int dist = 0;
    for (const LineCharRecord* p = rec;; ++dist) {
      const LineCharRecord* q = resolver_prev(p, ctx);
      if (!q) break;
      const bool crossing = resolver_at_word_start(p, ctx);
      if ((crossing || resolver_walk_barrier(q->base)) && !flag) break;
      if (crossing) in_word = false;
      p = q;
      left.last = p;
      const CharRecord& r = p->base;
      // An undecided record of letter height ends the walk on a set; other undecided records are
      // passed.
      if (resolver_open_record(r)) {
        if (char_height_class(r, round) == 2) {
          left.on_set = true;
          break;
        }
        left.passed = true;
        continue;
      }
      const bool adjacent = dist == 0;
      const uint16_t cls = code_class(r.code);
      // A digit or numeric sign anywhere the walk reaches on the left gives 1.
      if ((cls & kClassDigit) || resolver_numeric_sign(r.code)) return 1;
      if (r.code == kCodeDegree) {
        if (flag || (adjacent && word_rest_is_signs(rec, ctx))) return 0;
        break;
      }
      // A lower-case letter directly before rec in its word, or any under the flag, gives 0;
      // further away it is only noted.
      if (cls & kClassLower) {
        if ((adjacent && in_word) || flag) return 0;
        left_letter = true;
        left_letter_in_word = left_letter_in_word || in_word;
        left.passed = true;
        continue;
      }
      // An upper-case letter ends the walk; a small-caps rec then gives 0, and only a directly
      // neighbouring capital is noted as a left letter.
      if (cls & kClassUpper) {
        if (fixed) return 0;
        if (adjacent) {
          left_letter = true;
          left_letter_in_word = left_letter_in_word || in_word;
        }
        break;
      }
      left.passed = true;
    }
  }
  // 4. Right walk.
  SideWalk right;
  {
    const bool one_record = resolver_at_word_start(rec, ctx) && resolver_at_word_end(rec, ctx);
    const bool starts = resolver_at_word_start(rec, ctx);
    bool in_word = true;
    int dist = 0;
    for (const LineCharRecord* p = rec;; ++dist) {
      const LineCharRecord* q = resolver_next(p, ctx);
      if (!q) break;
      const bool crossing = resolver_at_word_end(p, ctx);
      if ((crossing || resolver_walk_barrier(q->base)) && !flag) break;
      if (crossing) in_word = false;
      p = q;
      right.last = p;
      const CharRecord& r = p->base;
      const bool immediate = dist == 0;
      if (resolver_open_record(r)) {
        if (char_height_class(r, round) == 2) {
          right.on_set = true;
          break;
        }
        right.passed = true;
        continue;
      }
      const uint16_t cls = code_class(r.code);
      // Digits, degree and percent on the right give 1, or -1 without the flag when a letter was
      // noted on the left inside the word.
      if ((cls & kClassDigit) || r.code == kCodeDegree || r.code == '%')
        return left_letter_in_word && !flag ? -1 : 1;
      // A letter on the right gives 0 after a noted left letter under the flag or small caps.
      // Within the word, or for a one-record word, it gives 0 when neither walk passed anything
      // and the left did not end on a set, or from round 2 on; else -1. A letter in another word
      // ends the walk.
      if (cls & (kClassUpper | kClassLower)) {
        if (left_letter && (flag || fixed)) return 0;
        if (in_word || one_record) {
          const bool left_plain = !left.on_set;
          if ((!right.passed && !left.passed && left_plain) || round > 1) return 0;
          return -1;
        }
        break;
      }
      // A comma right after a record that starts its word gives 1 with the flag, -1 without.
      if (r.code == ',' && immediate && starts) return flag ? 1 : -1;
      // A period ending the word gives -1 without the flag, and 1 with it when it directly follows
      // a word-starting rec; otherwise the walk goes on.
      if (r.code == '.' && in_word && resolver_at_word_end(p, ctx)) {
        if (!flag) return -1;
        if (immediate && starts) return 1;
      }
      right.passed = true;
    }
  }
  // 5. What the two sides ended on.
  if (!left.last && !right.last) return flag ? 1 : -1;
  // When neither side ended on a set, direct neighbours inside the word decide first: one or two
  // present, all plain digits, or '[' and ']' around rec, give 1.
  if (!left.on_set && !right.on_set) {
    const LineCharRecord* before = resolver_at_word_start(rec, ctx) ? nullptr : rec - 1;
    const LineCharRecord* after = resolver_at_word_end(rec, ctx) ? nullptr : rec + 1;
    const bool digits = (before || after) && (!before || plain_digit(before->base)) &&
                        (!after || plain_digit(after->base));
    const bool brackets = before && after && before->base.code == '[' && after->base.code == ']';
    if (digits || brackets) return 1;
    // A walk ending on '.' at the left and a plain digit at the right judges the digit's word:
    // digits alone, or several signs alone, give 1; missing rows or any other mix give -1.
    if (left.last && left.last->base.code == '.' && right.last && plain_digit(right.last->base)) {
      int x = 0, cap = 0, t = ctx->tolerance;
      if (!resolver_word_rows(right.last, ctx, &x, &cap, &t)) return -1;
      const WordCount c = resolver_count_word(right.last, true, x, cap, t, false, ctx);
      if (!c.too_short && c.digits && !c.letters) return 1;
      if (!c.too_short && !c.digits && !c.letters && c.signs > 1) return 1;
      return -1;
    }
    return flag ? 0 : -1;
  }
  return -1;
}

// Returns 1, 0 or -1 from a look to the left, then one to the right, then what remains.
int sentence_start_kind(const LineCharRecord* rec, int flag, const LineContext* ctx) {
  const bool first_of_line = resolver_prev(rec, ctx) == nullptr;
  const bool word_start = resolver_at_word_start(rec, ctx);
  const bool word_end = resolver_at_word_end(rec, ctx);
  const bool one_record = word_start && word_end;
  bool left_plain = false;   // a plain record was found on the left
  bool left_letter = false;  // ... and it was a letter
  // 1. Left look.
  if (word_start) {
    // A one-record word in mid-line skips the left look. Otherwise the look starts at the record
    // before, or at a line start from the previous line's end unless region_ended is set.
    if (!one_record || first_of_line) {
      const LineCharRecord* p = nullptr;
      if (!first_of_line) {
        p = rec - 1;
      } else if (!ctx->region_ended) {
        p = resolver_prev_line_end(ctx);
      }
      // The look walks back to the start of the line it began in, skipping sets, rejects and
      // records with an alternative code; '.' or '?' gives 1, and any other plain record is noted
      // and ends it.
      const LineCharRecord* stop = first_of_line ? ctx->previous : resolver_line_of(rec, ctx).first;
      for (; p; p = p == stop ? nullptr : p - 1) {
        const CharRecord& r = p->base;
        if (code_is_set(r.code) || r.code == kCodeReject || r.alt_code) continue;
        if (r.code == '.' || r.code == '?') return 1;
        left_plain = true;
        left_letter = (code_class(r.code) & (kClassUpper | kClassLower)) != 0;
        break;
      }
    }
  } else {
    // A word of paired signs with rec as its last record counts as a sentence start.
    if (word_end) {
      const LineCharRecord* p = rec - 1;
      if (paired_sign(p->base)) {
        while (paired_sign(p->base) && !resolver_at_word_start(p, ctx)) --p;
        if (paired_sign(p->base) && resolver_at_word_start(p, ctx)) return 1;
      }
    }
    // Back within the word to the nearest plain record: lower case or a digit gives 0. A capital
    // inside the word, not just after opening signs, gives 1 under the flag or small caps, when
    // word_case_kind is positive, or when rec is l/I/1 before a capital; a negative word_case_kind
    // gives -1.
    for (const LineCharRecord* p = rec - 1;; --p) {
      const CharRecord& r = p->base;
      const bool at_start = resolver_at_word_start(p, ctx);
      if (!(code_is_set(r.code) || r.code == kCodeReject || r.alt_code)) {
        const uint16_t cls = code_class(r.code);
        left_plain = true;
        left_letter = (cls & (kClassUpper | kClassLower)) != 0;
        if ((cls & kClassLower) || (cls & kClassDigit)) return 0;
        if ((cls & kClassUpper) && !at_start && !after_opening_signs(p - 1, ctx)) {
          if (case_fixed(r) || flag) return 1;
          const int k = word_case_kind(p, ctx);
          if (k > 0) return 1;
          if (lI1_before_capital(rec, ctx)) return 1;
          if (k < 0) return -1;
        }
        break;
      }
      if (at_start) break;
    }
  }
  // 2. Right look.
  bool right_unknown = false;
  // The right look follows the line past the word. Undecided records leave the result unknown, and
  // without the flag, or once the word's last record is reached, they end the look.
  if (!(rec->base.line_flags & kLineEnd)) {
    const LineCharRecord* last = resolver_word_last(rec, ctx);
    for (const LineCharRecord* p = resolver_next(rec, ctx); p; p = resolver_next(p, ctx)) {
      const CharRecord& r = p->base;
      if (code_is_set(r.code) || r.alt_code) {
        right_unknown = true;
        if (!flag || p >= last) break;
        continue;
      }
      right_unknown = false;
      // A rec ending a longer word looks only at undecided records after it; the first plain one
      // ends the look.
      if (word_end && !one_record) break;
      const uint16_t cls = code_class(r.code);
      // A digit gives 0. A capital gives 1 when its word reads as capitals or under the flag, and
      // -1 when its word holds a lower-case set. A lower-case letter, or any record after a left
      // letter, ends the look; any other sign gives 1.
      if (cls & kClassDigit) return 0;
      if (cls & kClassUpper) {
        const int k = word_case_kind(p, ctx);
        if (k > 0 || flag) return 1;
        if (k < 0) return -1;
        break;
      }
      if ((cls & kClassLower) || left_letter) break;
      return 1;
    }
  }
  // 3. What is left.
  if (one_record) return 1;
  // Past the one-record case, the result is -1 when nothing plain was found on the left or the
  // right ended on undecided records, else 0.
  if (!left_plain || right_unknown) return -1;
  return 0;
}

// Mode 0 takes rec's word, where a one-record word gives -1. Mode 1 also takes the words before
// and after when the word does not open the line. Mode 2 takes the line up to its line-end record.
// rec itself is left out.
int word_slant_of(const LineCharRecord* rec, int mode, const LineContext* ctx) {
  const ResolverLine line = resolver_line_of(rec, ctx);
  const LineCharRecord* from = resolver_word_first(rec, ctx);
  const LineCharRecord* to = resolver_word_last(rec, ctx);
  if (mode == 0 && from == to) return -1;
  if (mode == 1 && from != line.first) {
    from = resolver_word_first(from - 1, ctx);
    if (const LineCharRecord* n = resolver_next(to, ctx)) to = resolver_word_last(n, ctx);
  } else if (mode == 2) {
    from = line.first;
    to = line.first + line.count - 1;
    for (const LineCharRecord* p = line.first; p < line.first + line.count; ++p)
      if (p->base.line_flags & kLineEnd) {
        to = p;
        break;
      }
  }
  int sum = 0, slanted = 0, strong = 0, records = 0, figures = 0;
  for (const LineCharRecord* p = from; p <= to; ++p) {
    if (p == rec) continue;
    const CharRecord& r = p->base;
    ++records;
    if ((code_class(r.code) & kClassDigit) || r.code == kSetLI1Slash || r.code == '/') ++figures;
    // The low four bits carry a slant; a record without one but with bits 0x70 equal to 0x40
    // counts as a strong slant of 5.
    const int s = r.style_slant & 0x0f;
    if (s > 0) {
      sum += s;
      ++slanted;
      if (s > 2) ++strong;
    } else if ((r.style_slant & 0x70) == 0x40) {
      sum += 5;
      ++slanted;
      ++strong;
    }
  }
  // In mode 0, a word of figures alone with fewer than 40% strong records gives 0, since 5 *
  // strong < 2 * records.
  if (mode == 0 && records > 0 && figures == records && 5 * strong < 2 * records) return 0;
  if (slanted == 0) return -1;
  if (strong == 0) return 0;
  // The mean over slanted records: slants 3, 4 and 1 give 8 / 3 = 2.
  return sum / slanted;
}

// ---- font-class comparisons -----------------------------------------------------------------

int shape_detail_distance(int a, int b, int t) {
  // Compares four 3-bit fields at bits 0, 3, 6 and 9; the first pair apart by more than t gives -1
  // when apart by 2t or more, else -2, so with t 2 a gap of 3 gives -2 and a gap of 4 gives -1.
  // When all agree, the 4-bit fields at bits 12 to 15 give 2 when under 6 apart, else 1.
  for (int shift = 0; shift <= 9; shift += 3) {
    const int d = std::abs(((b >> shift) & 7) - ((a >> shift) & 7));
    if (d > t) return d >= 2 * t ? -1 : -2;
  }
  return std::abs(((a & 0xffff) >> 12) - ((b & 0xffff) >> 12)) < 6 ? 2 : 1;
}

int font_class_l_I_1(const LineCharRecord* rec, const LineContext* ctx, LI1Distances* out) {
  LI1Distances d{0, 0, 0};
  if (out) *out = d;
  const FontClass* fc = resolver_font_class(rec, ctx);
  if (!fc) return 0;
  const int h = rec->base.height;
  // t is 2 up to height 34, then (13h+64)>>7 - 2, which is 3 for height 50.
  const int t = h > 34 ? ((13 * h + 64) >> 7) - 2 : 2;
  const int glyph = rec->base.shape_detail;
  int present = 0, positive = 0;
  if (fc->I_samples) {
    d.dI = shape_detail_distance(fc->I_detail, glyph, t);
    ++present;
    positive += d.dI > 0;
  }
  if (fc->l_samples) {
    d.dl = shape_detail_distance(fc->l_detail, glyph, t);
    ++present;
    positive += d.dl > 0;
  }
  if (fc->one_samples) {
    d.d1 = shape_detail_distance(fc->one_detail, glyph, t);
    ++present;
    positive += d.d1 > 0;
  }
  if (out) *out = d;
  // All three references must be sampled and exactly one distance must be positive; distances of
  // unsampled references stay 0 in *out.
  if (present != 3 || positive != 1) return 0;
  // 'l' wins when its distance is positive; otherwise '1' when its distance is positive and '1' is
  // allowed, else 'I' if allowed.
  if (d.dl > 0) return code_allowed('l') ? 'l' : 0;
  if (d.d1 <= 0 || !code_allowed('1')) return code_allowed('I') ? 'I' : 0;
  return '1';
}

int font_class_s_or_5(const LineCharRecord* rec, int strict, const LineContext* ctx) {
  const FontClass* fc = resolver_font_class(rec, ctx);
  if (!fc) return 0;
  const int nS = fc->S_samples, n5 = fc->five_samples;
  if (nS == 0 && n5 == 0) return 0;
  // Without strict, both references need samples.
  if (!strict && (nS == 0 || n5 == 0)) return 0;
  const int s_lo = fc->S_detail_lo, s_hi = fc->S_detail_hi;
  const int f_lo = fc->five_detail_lo, f_hi = fc->five_detail_hi;
  // lo is the low byte of shape_detail read as signed, hi the bits above it.
  const int lo = static_cast<int8_t>(rec->base.shape_detail & 0xff);
  const int hi = rec->base.shape_detail >> 8;
  auto answer = [](int c) { return code_allowed(c) ? c : 0; };
  auto of128 = [](int n, int k) { return (n * k + 64) >> 7; };
  // The references are separable when S and 5 differ by 6 or more in the low part and 3 or more in
  // the high part. Only then does which_ref_near rate the record, with 1 and 1 giving 'S' and 2
  // and 2 giving '5'; otherwise ms and mh keep the sample counts and only tell whether each
  // reference exists.
  const bool separable = std::abs(s_lo - f_lo) >= 6 && std::abs(s_hi - f_hi) >= 3;
  int ms = nS, mh = n5;
  if (separable) {
    ms = which_ref_near(lo, s_lo, f_lo, 90);
    mh = which_ref_near(hi, s_hi, f_hi, 64);
    if (ms == 1 && mh == 1 && code_allowed('S')) return 'S';
    if (ms == 2 && mh == 2 && code_allowed('5')) return '5';
  }
  // Non-strict calls stop when the two ratings disagree.
  if (!strict) return 0;
  if (separable) {
    if (ms && mh) return mh == 1 ? answer('S') : mh == 2 ? answer('5') : 0;
  }
  if (ms) {
    // of128 takes k/128 of n, rounded, so of128(40, 63) = 20. A high part well under S's with a
    // low part well over S's reads as '5'; a high part within 2 of S's reads as 'S'.
    if (hi < of128(s_hi, 63) && lo > of128(s_lo, 179)) return answer('5');
    if (std::abs(hi - s_hi) <= 2) return answer('S');
  }
  if (mh == 0) return 0;
  // Being near the 5 reference in both parts gives '5'; a high part at least twice 5's with a low
  // part at most 179/128 of 5's gives 'S'.
  if (std::abs(hi - f_hi) <= 2 && std::abs(lo - f_lo) <= 5) return answer('5');
  if (hi >= 2 * f_hi && lo <= of128(f_lo, 179)) return answer('S');
  return 0;
}
