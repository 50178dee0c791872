// The resolver of every ambiguity set and the table that binds them.
//
// Each resolver reads one record of the current line with its reference
// rows, its neighbours, its word and its font class. Rules are tried in a
// fixed order and the first answer wins; a member named in an answer must
// still be live. Removing a member may leave the record a plain code, which
// is then the answer.
#include <cstdlib>

#include "1_base/intmath.h"
#include "2_records/ambiguity.h"
#include "2_records/char_buffer.h"
#include "2_records/char_codes.h"
#include "2_records/font_class.h"
#include "6_lines/line_context.h"
#include "6_lines/resolvers.h"

namespace {

// Answer codes that have no character literal; like any other member, they must be live or allowed
// before a rule returns them.
constexpr int kCodeLowQuote = 191;
constexpr int kCodeInvertedQuestion = 154;
constexpr int kCodeSlashedZero = 148;
constexpr int kCodeSlashedCapitalO = 147;
constexpr int kCodeSlashedSmallO = 146;
constexpr int kCodeOAcuteSmall = 211;
constexpr int kCodeOAcuteCapital = 219;
// Flags of glyphs whose shape signature says nothing of their class.
constexpr uint32_t kFlagsNoDetail = 0x30061000;

// A record is plain when its code is not a set code. The plain_* tests add a class bit on top of
// that, so a set record never counts as upper, lower, digit or punctuation.
bool plain(const CharRecord& r) { return !code_is_set(r.code); }
bool plain_upper(const CharRecord& r) { return plain(r) && (code_class(r.code) & kClassUpper); }
bool plain_lower(const CharRecord& r) { return plain(r) && (code_class(r.code) & kClassLower); }
bool plain_digit(const CharRecord& r) { return plain(r) && (code_class(r.code) & kClassDigit); }
// Unlike the plain_* tests this has no plain check, so a set code counts as letter or digit
// whenever code_class gives it one of these bits.
bool letter_or_digit(const CharRecord& r) {
  return (code_class(r.code) & (kClassUpper | kClassLower | kClassDigit)) != 0;
}
bool is_punct(const CharRecord& r) { return plain(r) && (code_class(r.code) & kClassPunct); }
bool l_like(const CharRecord& r) { return (code_class(r.code) & kClassLStroke) != 0; }

// The reference baseline row wins over the fitted baseline; 0 means neither is known, and every
// caller reads 0 as no baseline.
int baseline_of(const LineCharRecord* r) {
  return r->ref[kRefBaseline] ? r->ref[kRefBaseline] : r->fit_baseline;
}
// Falls back to the ascender row when the cap row is 0; the result is 0 only when both are
// missing.
int cap_line_of(const LineCharRecord* r) {
  return r->ref[kRefCap] ? r->ref[kRefCap] : r->ref[kRefAscender];
}
// A plain record counts as one member. Otherwise up to eight slots are read: a negative slot ends
// the list and a zero slot is a removed member. Slots 's', 0, '8', -1 give 2.
int live_count(const CharRecord& r) {
  if (!code_is_set(r.code)) return 1;
  int n = 0;
  for (int i = 0; i < 8; ++i) {
    const int m = set_member_at(r, i);
    if (m < 0) break;
    if (m > 0) ++n;
  }
  return n;
}

// Slant of one record: the slant class, or 5 for the slanted style value.
int slant_of_record(const CharRecord& r) {
  // The low four bits are the slant class and win when nonzero. Otherwise only 0x40 in bits 4 to 6
  // gives 5, so 0x43 gives 3, 0x40 gives 5 and 0x20 gives 0.
  if (r.style_slant & 0x0f) return r.style_slant & 0x0f;
  return (r.style_slant & 0x70) == 0x40 ? 5 : 0;
}

// What every rule reads: the record, its box, the context values and the
// context kind, worked out once when a rule first needs it.
struct ResolverRule {
  // Both pointers are borrowed for the length of one resolver call.
  LineCharRecord* rec;
  LineContext* ctx;
  // The tolerance, in the same units as the rows and the box, that every nearness test below uses.
  int t;
  // Set from case_flag; many rules accept weaker evidence, or decide instead of waiting, when it
  // is true.
  bool flag;
  // round is the context's inner pass and pass its outer pass; several rules act only from round 1
  // or 2, or from pass 2, on.
  int round;
  int pass;
  // Snapshots taken at construction. Rows grow downward, so B is one past the bottom, and a
  // smaller value lies higher on the page.
  int T, B, height, width;
  // Cache for N(); step 2 of resolve_o_zero writes n_kind directly once N() has filled it.
  int n_kind = 0;
  bool n_known = false;

  // Every field is read from the record and the context here; later changes to them are not seen
  // through these copies.
  ResolverRule(LineCharRecord* r, LineContext* c)
      : rec(r),
        ctx(c),
        t(c->tolerance),
        flag(c->case_flag != 0),
        round(c->inner_pass),
        pass(c->pass),
        T(r->base.top),
        B(r->base.top + r->base.height),
        height(r->base.height),
        width(r->base.width) {}

  // Computes char_context_kind only on first use. Resolvers read a positive kind as a numeric
  // context, 0 as words and a negative one as unknown, which usually yields -1.
  int N() {
    if (!n_known) {
      n_kind = char_context_kind(rec, ctx);
      n_known = true;
    }
    return n_kind;
  }
  // live asks whether the member is still in the set, allowed whether the code is permitted at
  // all; usable needs both.
  bool live(int c) const { return set_has_member(rec->base, c); }
  bool allowed(int c) const { return code_allowed(c); }
  bool usable(int c) const { return live(c) && allowed(c); }
  // Lines flagged small caps skip all row tests in resolve_case_pair, and resolve_o_zero treats
  // their tops as not at the x-line.
  bool fixed() const { return (rec->base.line_flags & kLineSmallCaps) != 0; }
  bool has_class() const { return rec->base.font_class > 0; }
  // A record without font class on a line not yet ready waits for one.
  bool waits_for_class() const { return pass > 1 && !has_class() && !ctx->line_ready; }
  // Both may return null at the ends of the line; line_first is true exactly when there is no
  // previous record.
  LineCharRecord* prev() const { return resolver_prev(rec, ctx); }
  LineCharRecord* next() const { return resolver_next(rec, ctx); }
  bool word_start() const { return resolver_at_word_start(rec, ctx); }
  bool word_end() const { return resolver_at_word_end(rec, ctx); }
  bool line_first() const { return prev() == nullptr; }
  // Removes c; the record's plain code when that left it one, else 0.
  int remove(int c) {
    // The tolerance and the line's first record and count are passed on to set_remove_member
    // together with the member. A result of 0 tells the caller that the set still holds several
    // members, so its rules go on.
    const ResolverLine line = resolver_line_of(rec, ctx);
    set_remove_member(rec, c, t, line.first, line.count);
    return code_is_set(rec->base.code) ? 0 : rec->base.code;
  }
  // The fallback when a rule has no evidence: pick_set_member chooses among the live members with
  // the same line range.
  int pick() const {
    const ResolverLine line = resolver_line_of(rec, ctx);
    return pick_set_member(rec, t, line.first, line.count);
  }
  // Walks the slots in order and returns the first live member with none of the bits in cls, or 0.
  // With slots '6', 'b' and cls digit the result is 'b'.
  int first_live_not(uint16_t cls) const {
    for (int i = 0; i < 8; ++i) {
      const int m = set_member_at(rec->base, i);
      if (m < 0) break;
      if (m > 0 && !(code_class(m) & cls)) return m;
    }
    return 0;
  }
  // h: the height against the height row (-1 unknown, 1 full, 0 short).
  int height_kind() const {
    const int r = rec->ref[kRefHeight];
    if (!r) return -1;
    // A zero height row gives -1. A height above the row, or within_tol of it, counts as full.
    return height > r || within_tol(r, height, t) ? 1 : 0;
  }
};

// Turns a missing member (0) into -1, the answer every resolver uses for undecided.
int member_or_undecided(int c) { return c > 0 ? c : -1; }

}  // namespace

// ---- case pairs -----------------------------------------------------------------------------

int resolve_case_pair(LineCharRecord* rec, LineContext* ctx) {
  // Returns the upper or lower member of a two-case set from where the top lies against the cap,
  // x, digit and height rows. Returns -1 when the evidence is missing or points both ways.
  ResolverRule q(rec, ctx);
  const CharRecord& r = rec->base;
  // On a small caps line the upper member is returned without any row test.
  if (q.fixed()) return upper_member_of(r);
  const int C = cap_line_of(rec);
  const int X = rec->ref[kRefXLine];
  const int D = rec->ref[kRefDigit];
  const int R = rec->ref[kRefHeight];
  // With none of the four rows there is nothing to measure the top against.
  if (!C && !X && !D && !R) return -1;
  // Either side may be -1 when the set has no such member, and that -1 is then returned as the
  // answer.
  const int upper = member_or_undecided(upper_member_of(r));
  const int lower = member_or_undecided(lower_member_of(r));
  const int T = q.T, t = q.t;
  if (C && X) {
    // which_ref_near decides between the two rows: 1 leads to the upper path and 2 to the lower
    // one. Any other value is left to the flag.
    const int k = which_ref_near(T, C, X, t);
    if (k == 1) {
      // Only a top exactly midway needs more. With C 10 and X 20, a top of 15 is midway: it is
      // read as upper at a word start, or inside a run of capitals, and otherwise as lower.
      if (C - T != T - X) return upper;
      if (q.word_start()) return upper;
      const LineCharRecord* p = q.prev();
      if (p && (code_class(p->base.code) & kClassUpper)) {
        const LineCharRecord* n = q.next();
        if (q.word_end() || (n && (code_class(n->base.code) & kClassUpper))) return upper;
      }
      return lower;
    }
    if (k == 2) return lower;
    if (!q.flag) return -1;
    // Near neither row: without the flag the rule waits, with it the cap row alone decides.
    return T < C ? upper : lower;
  }
  // The paths below use at most one of the cap and x rows.
  if (q.waits_for_class()) return -1;
  int Tp = T;
  const int L = rec->fit_baseline;
  // s is the gap between the reference and fitted baselines, and Tp is the top shifted by it. The
  // gap must stay within t/2 without the flag and within (t+2)/4 in early rounds; with t 8 these
  // are 4 and 2.
  if (rec->ref[kRefBaseline] && L) {
    const int s = rec->ref[kRefBaseline] - L;
    if (!q.flag && std::abs(s) > t / 2) return -1;
    if (q.round < 2 && std::abs(s) > (t + 2) / 4) return -1;
    Tp = T - s;
  }
  // Early rounds use a margin one tighter than t.
  const int u = q.round < 2 ? t - 1 : t;
  bool low = false, up = false;
  // A shifted top lower than X - u marks a lower letter. Without the flag, the unshifted top must
  // also pass that test, or the rule waits.
  if (X && X < Tp + u) {
    if (!(X < T + u || q.flag)) return -1;
    low = true;
  }
  // A shifted top higher than C + u marks an upper letter.
  if (C && Tp < C + u) up = true;
  // From round 2, when neither row decided, the tests run in order. First the next and then the
  // previous plain letter, with a top within t of this one. Then the rows with full tolerance,
  // then the height row for shapes on the baseline, then the digit row. The first that matches
  // sets one side.
  if (q.round >= 2 && !low && !up) {
    const LineCharRecord* n = q.word_end() ? nullptr : q.next();
    const LineCharRecord* p = q.word_start() ? nullptr : q.prev();
    if (n && plain_upper(n->base) && n->base.top >= T - t)
      up = true;
    else if (n && plain_lower(n->base) && n->base.top <= T + t)
      low = true;
    else if (p && plain_upper(p->base) && p->base.top >= Tp - t)
      up = true;
    else if (p && plain_lower(p->base) && p->base.top <= Tp + t)
      low = true;
    else if (X && Tp + t <= X)
      up = true;
    else if (C && Tp - t >= C)
      low = true;
    else if (R && (rec->shape_props & kShapeOnBaseline))
      (q.height + t < R ? low : up) = true;
    else if (D) {
      // A top at or above the digit row means upper. One at least t below it, or any lower one
      // under the flag, means lower.
      if (Tp <= D)
        up = true;
      else if (q.flag || Tp - t >= D)
        low = true;
    }
  }
  // Only one side set gives an answer; both or neither leave the record undecided.
  if (up != low) return up ? upper : lower;
  return -1;
}

// e is how far the bottom passes the baseline. A small overshoot, under t/2 or at most
// (13*height+64)>>7, takes the upper member, and one of t or more takes the lower. With height 40
// and t 8 that is e up to 4 against e from 8. Values from 5 to 7 fall through to
// resolve_case_pair.
int resolve_descender_pair(LineCharRecord* rec, LineContext* ctx) {
  ResolverRule q(rec, ctx);
  const int b = baseline_of(rec);
  if (b) {
    const int e = q.B - b;
    if (e < q.t / 2 || e <= (13 * q.height + 64) >> 7) {
      if (const int c = upper_member_of(rec->base)) return c;
    } else if (e >= q.t) {
      if (const int c = lower_member_of(rec->base)) return c;
    }
  }
  const int c = resolve_case_pair(rec, ctx);
  // Any non-positive answer from the case rule becomes -1.
  return c > 0 ? c : -1;
}

// The case rule runs first, and only an 'X' answer goes further. Removing 'x' may settle the
// record. Otherwise 'X' stays inside a word, and a word made of this record and signs becomes '%'
// in a numeric context.
int resolve_x_percent(LineCharRecord* rec, LineContext* ctx) {
  ResolverRule q(rec, ctx);
  const int c = resolve_case_pair(rec, ctx);
  if (c == 'x') return 'x';
  if (c != 'X') return -1;
  if (const int left = q.remove('x')) return left;
  if (!word_rest_is_signs(rec, ctx)) return 'X';
  if (q.N() > 0 && q.usable('%')) return '%';
  if (q.N() == -1) return -1;
  return 'X';
}

// ---- s, S, 5 and their kin -------------------------------------------------------------------

int resolve_s_5(LineCharRecord* rec, LineContext* ctx) {
  ResolverRule q(rec, ctx);
  const int t = q.t;
  // A, Bo and C hold the x-line, baseline and cap-row tests, and h holds height_kind. Each is read
  // as 1, 0 or negative, where negative means unknown.
  int A = top_at_xline(rec, t);
  const int digit_line = rec->ref[kRefDigit];
  // An unknown x-line test counts as met when the top lies t or more below the digit row, given
  // the flag or a context that is not numeric.
  if (A == -1 && digit_line && q.T >= digit_line + t && (q.flag || q.N() <= 0)) A = 1;
  const int Bo = bottom_on_baseline(rec, q.flag, t);
  const int C = top_at_capline(rec, q.flag, t);
  const int h = q.height_kind();
  // 's' needs a bottom on the baseline with a top at the x-line, or one not at the cap row, or a
  // short height. A top at both rows only counts outside a numeric context.
  if (((Bo == 1 && (A == 1 ? (C != 1 || q.N() <= 0) : C == 0)) || h == 0) && q.live('s'))
    return 's';
  // Tall evidence rules 's' out. If removing it leaves a plain code, that code is the answer.
  if (((Bo == 1 || q.flag) && (C == 1 ? (A != -1 || q.N() <= 0) : A == 0)) || h == 1) {
    if (const int left = q.remove('s')) return left;
  }
  // Tall evidence in a numeric context gives '5' or '$', and so does a top below the cap row with
  // a descender.
  if (((C == 1 || A == 0 || h == 1) && q.N() > 0) ||
      (C == 0 && descends_below_baseline(rec, t) == 1)) {
    if (q.live('5')) return '5';
    if (q.live('$')) return '$';
  }
  // From pass 2, once 's' is gone, the font class may name '5' or its kin. A record still waiting
  // for its class stays open.
  if (q.pass > 1 && !q.live('s')) {
    const int f = font_class_s_or_5(rec, q.round > 1, ctx);
    if (f && q.live(f)) return f;
    if (q.waits_for_class()) return -1;
  }
  if (q.flag && q.N() > 0 && A == -1 && C == -1 && h == -1 && q.live('5')) return '5';
  // Unknown placement (except on small caps lines), an unknown context or two unknown top tests
  // leave the record open; otherwise 'S' if it is live.
  if ((Bo < 0 && !q.fixed()) || q.N() < 0 || (A == -1 && C == -1)) return -1;
  return q.live('S') ? 'S' : -1;
}

int resolve_2_z(LineCharRecord* rec, LineContext* ctx) {
  ResolverRule q(rec, ctx);
  const int t = q.t;
  int A = top_at_xline(rec, t);
  const int digit_line = rec->ref[kRefDigit];
  // Unlike resolve_s_5, a top below the digit row counts as at the x-line in any context.
  if (A == -1 && digit_line && q.T >= digit_line + t) A = 1;
  const int Bo = bottom_on_baseline(rec, q.flag, t);
  const int C = top_at_capline(rec, q.flag, t);
  const int h = q.height_kind();
  // The same shape tests as in resolve_s_5, with 'z', '2' and 'Z' in place of 's', '5' and 'S'.
  if (((Bo == 1 && (A == 1 || C == 0)) || h == 0) && q.live('z')) return 'z';
  if ((Bo == 1 && (C == 1 || A == 0)) || h == 1) {
    if (const int left = q.remove('z')) return left;
  }
  if ((((C == 1 || A == 0 || h == 1) && q.N() > 0) ||
       (C == 0 && descends_below_baseline(rec, t) == 1)) &&
      q.live('2'))
    return '2';
  if (Bo < 0 || q.N() < 0 || (A == -1 && C == -1)) return -1;
  return q.live('Z') ? 'Z' : -1;
}

// A known x-height settles 's' first: a yes returns it, a no removes it. With both tests unknown
// the record waits.
int resolve_s_B_8(LineCharRecord* rec, LineContext* ctx) {
  ResolverRule q(rec, ctx);
  const int hx = height_is_xheight(rec, q.t);
  if (hx == 1) {
    if (q.live('s')) return 's';
  } else if (hx == 0) {
    if (const int left = q.remove('s')) return left;
  } else if (top_at_capline(rec, q.flag, q.t) == -1) {
    return -1;
  }
  // With two or more members left, word context takes 'B' and numeric context '8'; an unknown
  // context waits.
  if (live_count(rec->base) >= 2) {
    if (q.N() < 0) return -1;
    if (q.N() == 0) return q.usable('B') ? 'B' : -1;
    if (q.usable('8')) return '8';
  }
  return q.pick();
}

// Needs a baseline row; a descender gives 'g'.
int resolve_g_B_8(LineCharRecord* rec, LineContext* ctx) {
  ResolverRule q(rec, ctx);
  if (!rec->ref[kRefBaseline]) return -1;
  if (descends_below_baseline(rec, q.t) == 1 && q.live('g')) return 'g';
  // A single live member is simply picked.
  if (live_count(rec->base) < 2) return q.pick();
  if (q.live('s')) {
    const int hx = height_is_xheight(rec, q.t);
    if (hx > 0) return 's';
    if (hx < 0) return -1;
  }
  // Without an 's' decision, context chooses '8' for numbers and 'B' for words.
  if (q.N() > 0) return q.live('8') ? '8' : -1;
  if (q.N() == 0) return q.live('B') ? 'B' : -1;
  return -1;
}

// The x-height test chooses between 'a' and '8', and only a numeric context supplies '8' when it
// is unknown.
int resolve_a_8(LineCharRecord* rec, LineContext* ctx) {
  ResolverRule q(rec, ctx);
  if (live_count(rec->base) < 2) return q.pick();
  const int hx = height_is_xheight(rec, q.t);
  if (hx > 0) return 'a';
  if (hx == 0) return '8';
  return q.N() <= 0 ? -1 : '8';
}

// 'B' at a word start or where sentence_start_kind is positive. In pass 1 a negative kind waits;
// otherwise sharp s.
int resolve_B_sharp_s(LineCharRecord* rec, LineContext* ctx) {
  ResolverRule q(rec, ctx);
  if (q.word_start()) return 'B';
  const int s = sentence_start_kind(rec, q.flag, ctx);
  if (s > 0) return 'B';
  if (s < 0 && q.pass == 1) return -1;
  return kCodeSharpS;
}

// ---- round letters and digits ------------------------------------------------------------------

int resolve_o_zero(LineCharRecord* rec, LineContext* ctx) {
  ResolverRule q(rec, ctx);
  const int t = q.t, T = q.T, B = q.B, height = q.height;
  LineCharRecord* p = q.prev();
  LineCharRecord* n = q.next();
  const bool ws = q.word_start(), we = q.word_end();
  // 1. A loose start: nothing ties the record to a number before it.
  const bool loose = ws || !p || !plain_digit(p->base) || (rec->base.line_flags & kLinePending);
  // Small caps lines count as having their top off the x-line.
  int A = q.fixed() ? 0 : top_at_xline(rec, t);
  // An 'o' after an '8' is read as being in word context. N() has already run in this condition,
  // so the overwrite of n_kind holds for every later N() call.
  if (!loose && q.N() > 0 && A == 1 && !we && p->base.code == '8' &&
      (top_at_xline(p, t) == 1 || after_sentence_end_line(p, ctx)))
    q.n_kind = 0;
  // 2. A capital after a digit that sits lower.
  if (!ws && p && (code_class(p->base.code) & kClassDigit) && !resolver_at_word_start(p, ctx)) {
    // f lies four fifths of the way down the previous digit: top 100 and height 50 give 140. Three
    // conditions give 'O': the record ends above f, the digit's top lies more than a fifth of this
    // height below T, and the record before the digit also ends above f.
    const int f = p->base.top + 4 * p->base.height / 5;
    const LineCharRecord* pp = resolver_prev(p, ctx);
    if (B < f && p->base.top > T + height / 5 && pp && pp->base.top + pp->base.height < f)
      return 'O';
  }
  // 3. ... or before one.
  if (!we && n && (code_class(n->base.code) & kClassDigit)) {
    const int f = n->base.top + 4 * n->base.height / 5;
    // The same test against the next digit. When that digit ends the word, the record before this
    // one, or a word start, supplies the second condition.
    if (B < f && n->base.top > T + height / 5) {
      if (!resolver_at_word_end(n, ctx)) {
        const LineCharRecord* nn = resolver_next(n, ctx);
        if (nn && nn->base.top + nn->base.height < f) return 'O';
      } else {
        if (ws) return 'O';
        if (p && p->base.top + p->base.height < f) return 'O';
        if (p && p->base.top + 4 * p->base.height / 5 > B &&
            percent_of(height, p->base.height) > 85)
          return 'O';
      }
    }
  }
  // 4. A zero among digits of its size.
  if (q.N() > 0 && q.allowed('0') && q.live('0') && matches_word_digits(rec, t, ctx)) return '0';
  // 5-6.
  if (A == -1) {
    const int dl = rec->ref[kRefDigit], asc = rec->ref[kRefAscender];
    // An unknown x-line test counts as met when the top lies t below the digit row (with no
    // ascender row) or t below the ascender row.
    if ((dl && !asc && T >= dl + t) || (asc && T > asc + t)) A = 1;
  }
  const int h = q.height_kind();
  const int C = top_at_capline(rec, q.flag, t);
  // 7. The small letter.
  if (!loose || A != 1 || !q.allowed('o') || after_sentence_end_line(rec, ctx)) {
    if (C == 1 || A == 0 || h == 1) {
      if (const int left = q.remove('o')) return left;
    }
  } else if (q.N() <= 0 || C != 1) {
    const LineMetrics* m = ctx->metrics ? &ctx->metrics[ctx->line_index] : nullptr;
    const int tall = m ? m->fit[0] : 0, main = m ? m->fit[2] : 0;
    // The line's fits 0 and 2 are averaged. With 30 and 20 the mean is 25, so a height of 24 is
    // small. A small record gives 'o'. Otherwise 'o' is given too, except when the record is a
    // whole word, which gives '0'.
    const bool small = (tall && (tall + main) >> 1 >= height) || !q.allowed('0');
    const int c = !small && ws && we ? '0' : 'o';
    // A member no longer live gives no answer: the later rules decide.
    if (q.live(c)) return c;
  } else {
    // A loose start in a numeric context with its top at the cap row drops 'o'.
    if (const int left = q.remove('o')) return left;
  }
  // 8.
  if (bottom_on_baseline(rec, q.flag, t) > 0) {
    // A record sitting on the baseline cannot be the degree sign.
    if (const int left = q.remove(kCodeDegree)) return left;
  }
  // 9. Zeros told by the signs around them.
  if (A == -1) {
    const int on_base = bottom_on_baseline(rec, q.flag, t);
    // With every top and height test unknown, only the flag, a tied start and the baseline give
    // '0'.
    if (C == -1 && h == -1)
      return q.flag && !loose && q.usable('0') && on_base > 0 ? '0' : -1;
    // Full size after a '.', followed by a digit or at the word end, or between '(' and ')', gives
    // '0'.
    if (C > 0 && h > 0 && !ws && p && q.usable('0') && on_base > 0) {
      const int pc = p->base.code;
      if (pc == '.' && (we || (n && plain_digit(n->base)))) return '0';
      if (pc == '(' && !we && n && n->base.code == ')') return '0';
    }
  }
  // 10.
  if ((ws || we) && p && q.live('0')) {
    const int pc = p->base.code;
    if (pc == '<' || pc == '=' || pc == '>') return '0';
  }
  // 11. Before an equals sign.
  {
    // The word's last record, or the one after it, is '='. The loop walks records in memory order
    // from the word's first up to this one, and a word start or only plain lower letters before
    // this record give '0'.
    const LineCharRecord* last = resolver_word_last(rec, ctx);
    const LineCharRecord* after = resolver_next(last, ctx);
    if (last->base.code == '=' || (after && after->base.code == '=')) {
      bool lower_before = true;
      for (const LineCharRecord* w = resolver_word_first(rec, ctx); w < rec; ++w)
        if (!plain_lower(w->base)) lower_before = false;
      if ((ws || lower_before) && q.live('0')) return '0';
    }
  }
  // 12. A raised dot.
  if (A <= 0 && h <= 0) {
    // Short and off the x-line: without a baseline the rule waits, and a bottom more than t above
    // it gives the degree sign.
    const int b = baseline_of(rec);
    if (!b) return -1;
    if (q.usable(kCodeDegree) && B + t < b) return kCodeDegree;
  }
  // 13.
  const bool removed_dot = q.live(kCodeDegree);
  // A degree sign still live is removed here. The flag keeps the fact for step 16, which then
  // returns the record's current code.
  if (removed_dot) {
    if (const int left = q.remove(kCodeDegree)) return left;
  }
  // A loose start with an unknown x-line test and short evidence takes 'o'.
  if (loose && A == -1 && q.allowed('o') && (C == 0 || h == 0) && q.live('o')) return 'o';
  // 14. The class's proportions of 'O' and '0'.
  if (q.pass > 1) {
    bool use_class = true;
    // A lone record without a class, followed only by signs, takes the previous record's class
    // when that class's cap height fits. This writes font_class into the record; if it does not
    // fit, no class is used.
    if (!q.has_class() && starts_word(rec, ctx) && word_rest_is_signs(rec, ctx) && p) {
      const FontClass* pc = resolver_font_class(p, ctx);
      if (p->base.font_class > 0 && pc && within_tol(pc->cap_height, height, t))
        rec->base.font_class = p->base.font_class;
      else
        use_class = false;
    }
    const FontClass* fc = use_class ? resolver_font_class(rec, ctx) : nullptr;
    if (fc && (fc->o_aspect || fc->zero_aspect)) {
      // g is percent_of(height, width) rounded to tens and divided by ten, so a percent of 125
      // gives 13. m is the margin, 3 for heights under 19 and 2 otherwise.
      const int g = (percent_of(height, q.width) + 5) / 10;
      const int m = height < 19 ? 3 : 2;
      const int o = fc->o_aspect, z = fc->zero_aspect;
      // With only the zero's aspect known, a clearly lower g gives 'O', and only from round 1 on.
      // Under the flag the context decides.
      if (z && !o) {
        if (g < z - m && q.usable('O')) return q.round ? 'O' : -1;
        if (q.flag) {
          const int c = q.N() <= 0 ? 'O' : '0';
          if (q.usable(c)) return c;
        }
      } else if (z && o && z - o > 1) {
        // With both aspects known and at least 2 apart the split is their midpoint. With o 10 and
        // z 14, g above 12 gives '0' and below 12 gives 'O'.
        if (g > o + (z - o) / 2 && q.usable('0')) return '0';
        if (g < z - (z - o) / 2 && q.usable('O')) return 'O';
      } else if (o && !z) {
        // With only the 'O' aspect known, a g clearly above it gives '0' from round 1 on, and the
        // flag otherwise gives 'O'.
        if (g > o + m && q.usable('0')) return q.round ? '0' : -1;
        if (q.flag && q.usable('O')) return 'O';
      }
    }
  }
  // 15. The context decides.
  if (q.N() > 0) {
    // A numeric context still gives 'O' to a lone capital at a known sentence start in later
    // passes.
    if (q.pass > 1 && starts_word(rec, ctx) && word_rest_is_signs(rec, ctx) &&
        sentence_start_kind(rec, q.flag, ctx) != 0 && q.live('O'))
      return 'O';
    if (q.live('0')) return '0';
  } else if (q.N() == 0 && q.live('O')) {
    return 'O';
  }
  // 16.
  return removed_dot ? rec->base.code : -1;
}

// An unknown context waits. A numeric one takes the set's digit member, and otherwise the first
// non-digit member. With neither, a member is picked.
int resolve_digit_or_letter(LineCharRecord* rec, LineContext* ctx) {
  ResolverRule q(rec, ctx);
  if (q.N() < 0) return -1;
  if (q.N() > 0) {
    if (const int d = digit_member_of(rec->base)) return d;
  }
  if (const int c = q.first_live_not(kClassDigit)) return c;
  return q.pick();
}

int resolve_9_g_q(LineCharRecord* rec, LineContext* ctx) {
  ResolverRule q(rec, ctx);
  // A numeric context decides for '9' at once, or waits when it is gone.
  if (q.N() > 0) return q.live('9') ? '9' : -1;
  if (q.N() < 0) return -1;
  const int A = top_at_xline(rec, q.t);
  const int C = top_at_capline(rec, q.flag, q.t);
  // Top at the x-line or below the cap row: the letter member, or -1 when none is live.
  if (A == 1 || C == 0) return member_or_undecided(q.first_live_not(kClassDigit));
  // Cap-height evidence, or any baseline answer other than 0, gives '9'.
  if (q.live('9') && (C == 1 || A == 0 || bottom_on_baseline(rec, q.flag, q.t) != 0)) return '9';
  return -1;
}

int resolve_o_acute_6(LineCharRecord* rec, LineContext* ctx) {
  ResolverRule q(rec, ctx);
  // Numeric context without the flag gives '6' outright; in pass 1 an unknown context waits.
  if (q.N() > 0 && !q.flag) return '6';
  if (q.N() < 0 && q.pass == 1) return -1;
  // The cap row is used, or under the flag the ascender row and then the digit row. Without any of
  // them the rule waits.
  int r = rec->ref[kRefCap];
  if (!r) {
    if (!q.flag) return -1;
    r = rec->ref[kRefAscender] ? rec->ref[kRefAscender] : rec->ref[kRefDigit];
    if (!r) return -1;
  }
  // A top lower than r - t gives the small letter. With r 10 and t 3, a top of 8 is small and a
  // top of 7 is capital.
  return r < q.T + q.t ? kCodeOAcuteSmall : kCodeOAcuteCapital;
}

int resolve_slashed_o(LineCharRecord* rec, LineContext* ctx) {
  ResolverRule q(rec, ctx);
  const int t = q.t;
  // When neither slashed letter is allowed, only the slashed zero remains.
  if (!q.allowed(kCodeSlashedSmallO) && !q.allowed(kCodeSlashedCapitalO)) return kCodeSlashedZero;
  const int b = baseline_of(rec);
  // d is how far the bottom, less one, lies below the baseline, and Tc is the top moved down by
  // it. A baseline of 100 and B of 104 give d 3.
  const int d = b && q.B - 1 - b > 0 ? q.B - 1 - b : 0;
  const int Tc = q.T + d;
  int r = rec->ref[kRefCap];
  if (!r) {
    if (!q.flag) return -1;
    r = rec->ref[kRefAscender] ? rec->ref[kRefAscender] : rec->ref[kRefDigit];
    if (!r) {
      r = rec->ref[kRefXLine];
      if (!r) return -1;
      // Against the x-line alone, the capital needs Tc above r - t/2 - t: r 50 and t 6 give 41.
      if (q.usable(kCodeSlashedCapitalO) && Tc < r - t / 2 - t) return kCodeSlashedCapitalO;
      return q.usable(kCodeSlashedSmallO) ? kCodeSlashedSmallO : -1;
    }
  }
  // The capital needs Tc above the row plus t and must be usable; otherwise the small letter is
  // given if usable.
  if (!q.usable(kCodeSlashedCapitalO) || Tc >= r + t)
    return q.usable(kCodeSlashedSmallO) ? kCodeSlashedSmallO : -1;
  return kCodeSlashedCapitalO;
}

// ---- l, I, 1 and their kin ------------------------------------------------------------------------

int resolve_l_1(LineCharRecord* rec, LineContext* ctx) {
  ResolverRule q(rec, ctx);
  const CharRecord& r = rec->base;
  // 1. The font class's own 'l' and '1'.
  if (q.pass > 1 && !(r.flags & kFlagsNoDetail)) {
    if (const FontClass* fc = resolver_font_class(rec, ctx)) {
      LI1Distances d{};
      if (const int f = font_class_l_I_1(rec, ctx, &d)) return f;
      // top is shape_detail from bit 12 up. A gap of more than 10 from the class's '1' value
      // answers 'l', and from its 'l' value answers '1'. Each needs its distance nonzero and
      // negative, or the flag, and round 1 or later.
      const int top = r.shape_detail >> 12;
      if (d.d1 != 0 && (fc->one_detail >> 12) - top > 10 && (d.d1 < 0 || q.flag))
        return q.round && q.usable('l') ? 'l' : -1;
      if (d.dl != 0 && top - (fc->l_detail >> 12) > 10 && (d.dl < 0 || q.flag))
        return q.round && q.usable('1') ? '1' : -1;
    }
  }
  // Without a class a later pass waits here.
  if (q.waits_for_class()) return -1;
  // 2.
  bool no_lower = true;
  // The loop walks the word in memory order, clearing no_lower on any other plain lower letter.
  const LineCharRecord* last = resolver_word_last(rec, ctx);
  for (const LineCharRecord* w = resolver_word_first(rec, ctx); w <= last; ++w)
    if (w != rec && plain_lower(w->base)) no_lower = false;
  // Under the flag, a record at a word edge or in a word with no lower letters is '1'.
  const bool ws = q.word_start(), we = q.word_end();
  // 3.
  if (q.flag && (ws || we || no_lower) && q.usable('1')) return '1';
  // 4.
  if (!q.flag) {
    const LineCharRecord* p = q.prev();
    const LineCharRecord* n = q.next();
    // A record between two dots gives '1'.
    const bool between_dots = !ws && p && p->base.code == '.' && !we && n && n->base.code == '.';
    if (between_dots && q.usable('1')) return '1';
    // With no lower letters and no flag, only a '1' from the digit rule is kept; anything else
    // waits.
    if (no_lower) return resolve_digit_or_letter(rec, ctx) == '1' ? '1' : -1;
  }
  // 5.
  return resolve_digit_or_letter(rec, ctx);
}

// A live ']' with height_vs_ref 2 is ']'. A set next record, or a non-letter next with unknown
// height, waits, and so does an unknown height at the word end. Otherwise the l and 1 rules
// decide.
int resolve_l1_bracket(LineCharRecord* rec, LineContext* ctx) {
  ResolverRule q(rec, ctx);
  if (q.live(']')) {
    const int v = height_vs_ref(rec, q.t);
    if (v == 2) return ']';
    if (!q.word_end()) {
      const LineCharRecord* n = q.next();
      if (n && (code_is_set(n->base.code) || (!letter_or_digit(n->base) && v < 0))) return -1;
    } else if (v < 0) {
      return -1;
    }
  }
  return resolve_l_1(rec, ctx);
}

int resolve_l1_open_bracket(LineCharRecord* rec, LineContext* ctx) {
  ResolverRule q(rec, ctx);
  const LineCharRecord* p = q.prev();
  // "It" read as l-bracket: a capital I set before a short last stroke.
  const bool it_shape = !q.word_start() && q.word_end() && p && resolver_at_word_start(p, ctx) &&
                        p->base.code == kSetLI1;
  // Requires the previous record to be more than one unit taller and a known sentence start kind.
  auto it_holds = [&]() {
    return p->base.height - q.height > 1 && sentence_start_kind(p, q.flag, ctx) != 0;
  };
  bool unknown_height = false;
  // A live '[' with height_vs_ref 2 is '['. Inside a word a set before waits and a letter or digit
  // before goes to resolve_l_1. An unknown height also waits later.
  if (q.live('[')) {
    const int v = height_vs_ref(rec, q.t);
    unknown_height = v < 0;
    if (v == 2) return '[';
    if (!q.word_start()) {
      if (it_shape) return it_holds() ? 't' : -1;
      if (p && code_is_set(p->base.code)) return -1;
      if (p && letter_or_digit(p->base)) return resolve_l_1(rec, ctx);
    }
  }
  // The "It" case outside a live '[' too.
  if (it_shape && it_holds()) return 't';
  if (unknown_height) return -1;
  return resolve_l_1(rec, ctx);
}

// Runs through numbered steps, and the first one that returns wins. S and the distances in d carry
// over from step to step, with d left at zero when step 4 does not run.
int resolve_l_I_1(LineCharRecord* rec, LineContext* ctx) {
  ResolverRule q(rec, ctx);
  const CharRecord& r = rec->base;
  const int t = q.t;
  const bool flag = q.flag;
  const int lang = ctx->language;
  // Either English language bit turns on the English word forms in steps 9 and 12.
  const bool english = (lang & (kLanguageEnglish | kLanguageEnglishAlt)) != 0;
  LineCharRecord* p = q.prev();
  LineCharRecord* n = q.next();
  LI1Distances d{0, 0, 0};
  // 1. A slash among slanted records.
  if (q.live('/')) {
    // Tries slant modes 0 to 2. A word slant of 0 gives '/', and a negative one moves on, except
    // that mode 1 waits without the flag. The first positive slant is tested once and the loop
    // ends.
    for (int mode = 0; mode <= 2; ++mode) {
      const int s = word_slant_of(rec, mode, ctx);
      if (s == 0) return '/';
      if (s < 0) {
        if (mode == 1 && !flag) return -1;
        continue;
      }
      const int b = baseline_of(rec);
      // A slant more than 4 above the word's gives '/': word 1 and record 5 differ by exactly 4,
      // so they do not. A bottom more than t/2 below the baseline, or a height more than t/2 above
      // the height row, also gives it.
      if (slant_of_record(r) - s > 4 || (b && q.B > b + t / 2)) return '/';
      if (rec->ref[kRefHeight] && rec->ref[kRefHeight] < q.height - t / 2) return '/';
      break;
    }
  }
  // 2. A bar through the line.
  const int L = rec->fit_baseline;
  // Under the flag, with the bottom at least t past the fitted baseline, the top must also rise
  // more than a letter height above it. H is the cap height, or the x-height when that is 0.
  if (flag && L && q.B + 1 > L + t) {
    const LineMetrics* m = ctx->metrics ? &ctx->metrics[ctx->line_index] : nullptr;
    const int H = m ? (m->cap_height ? m->cap_height : m->x_height) : 0;
    if (H && q.T < L - t - H + 1 && q.allowed('|')) {
      // Choosing '|' clears the pending flag on the record.
      rec->base.line_flags = static_cast<uint16_t>(rec->base.line_flags & ~kLinePending);
      return '|';
    }
  }
  // 3.
  int S = sentence_start_kind(rec, flag, ctx);
  // 4. The font class.
  bool to_digits = false;
  // The font class answer is taken under the flag or when it is not 'l'. A bare 'l' is taken only
  // outside sentence starts and numbers, and in a numeric context it sends the rule on with
  // to_digits.
  if (q.pass > 1 && !(r.flags & kFlagsNoDetail)) {
    const int f = font_class_l_I_1(rec, ctx, &d);
    if (f && q.live(f)) {
      if (flag || f != 'l') return f;
      if (S <= 0 && q.N() <= 0) return 'l';
      if (S <= 0 && q.N() > 0) to_digits = true;
    }
  }
  // 5.
  if (!to_digits && q.N() < 0) {
    // An unknown context waits, except from round 2 at a sentence start in a capital word that has
    // a later capital, which gives 'I'.
    if (q.round >= 2 && S != 0 && caps_word_with_later_capital(rec, ctx) && q.usable('I'))
      return 'I';
    return -1;
  }
  // 6.
  if (q.N() > 0) {
    // Numeric context: a lone word at a sentence start can still be 'I', and '1' follows unless
    // the class distances speak against it.
    if (q.pass > 1 && !(d.dI < 0 && !flag) && S != 0 && starts_word(rec, ctx) && q.word_end() &&
        q.usable('I'))
      return 'I';
    // '1' needs dl not negative, and without the flag is blocked by nothing else. Under the flag
    // it also needs dI negative.
    if ((!flag || d.dI < 0) && d.dl >= 0 && q.usable('1')) return '1';
  }
  // 7.
  if (S > 0 && q.N() == 0 && q.usable('I') && (d.dI >= 0 || flag)) return 'I';
  // 8.
  if (S < 0) {
    // A negative sentence kind waits without the flag and is read as 0 under it.
    if (!flag) return -1;
    S = 0;
  }
  // 9. What follows at a word start.
  const bool I_ok = q.usable('I') && (d.dI >= 0 || flag);
  // I_ok and l_ok: usable, and the class distance not negative unless the flag is set.
  const bool l_ok = q.usable('l') && (d.dl >= 0 || flag);
  bool to_step10 = false;
  if ((line_start_not_hyphenated(rec, ctx) ||
       (S == 0 && p && line_start_not_hyphenated(p, ctx) && plain(p->base) &&
        !(code_class(p->base.code) & (kClassUpper | kClassLower)))) &&
      n) {
    // Looks at the next record at an unhyphenated line start, or just after a non-letter there. An
    // l-like next record counts as 'l' when 'l' is acceptable.
    int nc = n->base.code;
    if (l_like(n->base) && l_ok) nc = 'l';
    // A next record still undecided waits without the flag; under the flag the rule goes on to
    // step 10.
    if (code_is_set(nc)) {
      if (!flag) return -1;
      to_step10 = true;
    } else if (code_class(nc) & kClassConsonant) {
      // A next 'l' inside a word gives 'I' in English before a third l-like record, in word
      // context, and gives 'l' in Spanish. As a two-letter word it gives 'I' in French or Italian
      // at a sentence start or line start.
      if (nc == 'l') {
        if (!word_rest_is_signs(n, ctx)) {
          const LineCharRecord* nn = resolver_next(n, ctx);
          if (english && nn && l_like(nn->base)) {
            if (q.N() == 0 && I_ok) return 'I';
          } else if ((lang & kLanguageSpanish) && l_ok) {
            return 'l';
          }
        } else if ((S != 0 || q.line_first()) && (lang & (kLanguageFrench | kLanguageItalian)) && I_ok) {
          return 'I';
        }
        to_step10 = true;
      } else if (nc == 'b' && word_rest_is_signs(n, ctx) && q.usable('l')) {
        return 'l';
      } else if (I_ok) {
        return 'I';
      }
    } else if (nc == '\'') {
      if (!flag) return -1;
      const LineCharRecord* n1 = resolver_next(n, ctx);
      if (english && n1 && q.usable('I')) {
        const LineCharRecord* n2 = resolver_next(n1, ctx);
        if ((n1->base.code == 'd' || n1->base.code == 'm') && word_rest_is_signs(n1, ctx))
          return 'I';
        if (n2 &&
            ((l_like(n1->base) && l_like(n2->base)) ||
             (n1->base.code == 'v' && n2->base.code == 'e')) &&
            word_rest_is_signs(n2, ctx))
          return 'I';
      }
    }
  }
  (void)to_step10;
  // 10.
  if (flag) {
    // Under the flag a non-word context gives '1', and a sentence start gives 'I' when the
    // distances are at least -1. Without the flag a negative dl waits.
    if (q.N() != 0 && d.d1 >= -1 && q.usable('1')) return '1';
    if (S != 0 && d.dI >= -1 && q.usable('I')) return 'I';
  } else if (d.dl < 0) {
    return -1;
  }
  // 11.
  if (q.pass >= 2 && q.waits_for_class()) return -1;
  // own is the set code, used to spot a twin set record next to this one.
  const int own = r.code;
  const bool ws = starts_word(rec, ctx);
  // 12. A letter standing alone.
  if (flag) {
    // Handles a word standing alone, or a pair of twins followed by signs or punctuation. It must
    // be at a word start or right after a word-initial 'I'.
    const LineCharRecord* n1 = n ? resolver_next(n, ctx) : nullptr;
    const bool twin = n && n->base.code == own;
    const bool alone =
        word_rest_is_signs(rec, ctx) ||
        (twin && (word_rest_is_signs(n, ctx) || (n1 && is_punct(n1->base))));
    if ((ws || (p && starts_word(p, ctx) && p->base.code == 'I')) && alone) {
      // after is the record past the twin when the twin is not at the word end, and otherwise the
      // next record.
      const LineCharRecord* after = twin && !resolver_at_word_end(n, ctx) ? n1 : n;
      // Copies the previous record's code, turning a non-English 'I' into 'l'. The copy must be
      // live.
      auto prev_code = [&]() {
        const int c = p->base.code == 'I' && !english ? 'l' : p->base.code;
        return q.live(c) ? c : -1;
      };
      // First on the line: punctuation after it, or a non-English line of more than 15 records,
      // gives 'I', and otherwise it is '1'.
      if (q.line_first()) {
        const ResolverLine line = resolver_line_of(rec, ctx);
        const int c = (after && is_punct(after->base)) || (line.count > 15 && !english) ? 'I' : '1';
        return q.live(c) ? c : -1;
      }
      const LineCharRecord* pp = resolver_prev(p, ctx);
      // from is the record before, or the one before that. The walk back by pointer finds the
      // start of its word.
      const LineCharRecord* from = (ws || !pp) ? p : pp;
      const LineCharRecord* w = from;
      while (!starts_word(w, ctx)) w = w - 1;
      // If that word does not start with a capital, or from is punctuation, a word start gives 'I'
      // after punctuation and '1' otherwise. Elsewhere it copies the previous code.
      if (!(code_class(w->base.code) & kClassUpper) || is_punct(from->base)) {
        if (ws) {
          const int c = is_punct(from->base) ? 'I' : '1';
          return q.live(c) ? c : -1;
        }
        return prev_code();
      }
      if (after) {
        const int ac = after->base.code;
        // After one of the listed sign codes the record reads as '1'.
        if ((ac == '%' || ac == 140 || ac == 145 || ac == kCodeDegree || ac == 248) &&
            q.live('1'))
          return '1';
      }
      if (ws || pp) return q.live('I') ? 'I' : -1;
      return prev_code();
    }
  }
  // 13.
  if (flag) {
    // Under the flag, a record that begins a word or follows a digit, and then stands alone or
    // comes before a different digit, is '1'. Anything else under the flag is 'l'.
    if ((ws || (p && plain_digit(p->base))) &&
        (word_rest_is_signs(rec, ctx) || (n && plain_digit(n->base) && n->base.code != own)) &&
        q.usable('1'))
      return '1';
    if (q.usable('l')) return 'l';
  }
  // 14.
  if (ws && word_rest_is_signs(rec, ctx)) return -1;
  // A lone word with no flag waits. A '-' before and an 'n' or 't' ending the word after give 'I'.
  if (p && n && p->base.code == '-' && (n->base.code == 'n' || n->base.code == 't') &&
      resolver_at_word_end(n, ctx) && q.usable('I'))
    return 'I';
  // Only a plain word context away from sentence starts leaves 'l'.
  if (q.N() == 0 && S == 0 && q.usable('l')) return 'l';
  return -1;
}

int resolve_l_Z_1_7(LineCharRecord* rec, LineContext* ctx) {
  ResolverRule q(rec, ctx);
  // The nearest round letter, forward first, then back.
  const LineCharRecord* round = nullptr;
  // The search runs forward from this record and then back; this record itself counts if its shape
  // has the class bit.
  for (const LineCharRecord* p = rec; p; p = resolver_next(p, ctx))
    if (shape_props_of(p->base) & kShapeClass80) {
      round = p;
      break;
    }
  for (const LineCharRecord* p = rec; !round && p; p = resolver_prev(p, ctx))
    if (shape_props_of(p->base) & kShapeClass80) round = p;
  // Height-to-width ratios; a record without width has none to compare.
  const int r = round && round->base.width > 0 ? round->base.height * 100 / round->base.width : 0;
  // Narrow means this ratio is above two thirds of r. A round letter of 50 by 40 gives 125, and a
  // record of 60 by 20 gives 300, which is narrow. A record without width counts as narrow.
  const bool narrow = q.width <= 0 || 3 * (q.height * 100 / q.width) > 2 * r;
  // Narrow records, or ones with no round letter to compare, take the first non-lower member; the
  // rest take the lower member. If that is missing, a member is picked.
  const int c = narrow || r == 0 ? q.first_live_not(kClassLower) : lower_member_of(rec->base);
  return c ? c : q.pick();
}

int resolve_i_inverted_question(LineCharRecord* rec, LineContext* ctx) {
  ResolverRule q(rec, ctx);
  const LineCharRecord* p = q.prev();
  // Inside a word, unless opening signs come before, the record is 'i'.
  if (!q.word_start() && !(p && after_opening_signs(p, ctx))) return 'i';
  if (descends_below_baseline(rec, q.t) > 0) return kCodeInvertedQuestion;
  // A descender gives the inverted question mark. Without a class only the flag decides, and a
  // class with style_code above 2 and style_vote 1 keeps 'i'.
  if (!q.has_class()) return q.flag ? kCodeInvertedQuestion : -1;
  const FontClass* fc = resolver_font_class(rec, ctx);
  if (fc && fc->style_code > 2 && fc->style_vote == 1) return 'i';
  return kCodeInvertedQuestion;
}

int resolve_ij_semicolon(LineCharRecord* rec, LineContext* ctx) {
  ResolverRule q(rec, ctx);
  const LineCharRecord* p = q.prev();
  const LineCharRecord* n = q.next();
  // Only the set that holds the inverted exclamation mark, at a word start or after opening signs,
  // tests for it. A capital after it or any baseline answer other than 0 gives it, unless
  // height_vs_ref is 2.
  if (rec->base.code == kSetIJSemicolonExclamation && q.live(kCodeInvertedExclamation) &&
      (q.word_start() || (p && after_opening_signs(p, ctx)))) {
    const int v = height_vs_ref(rec, q.t);
    if (v < 0 && !q.flag) return -1;
    if (v < 2) {
      if (n && plain_upper(n->base)) return kCodeInvertedExclamation;
      const int e = descends_below_baseline(rec, q.t);
      if (e != 0) return kCodeInvertedExclamation;
      if (n && code_is_set(n->base.code) && !q.flag) return -1;
    }
  }
  // No descender gives 'i' or else ';'. An unknown answer waits without the flag.
  const int e = descends_below_baseline(rec, q.t);
  if (e == 0) {
    if (q.live('i')) return 'i';
    if (q.live(';')) return ';';
  } else if (e < 0 && !q.flag) {
    return -1;
  }
  // ';' needs the top at the x-line or a word of its own. Then 'j' is tried, and under the flag
  // ';' again.
  if (q.live(';') && (top_at_xline(rec, q.t) == 1 || word_rest_is_signs(rec, ctx))) return ';';
  if (q.live('j')) return 'j';
  if (q.flag && q.live(';')) return ';';
  return -1;
}

// ---- dots, commas, quotes and rules ---------------------------------------------------------------

int resolve_dot_comma_quote(LineCharRecord* rec, LineContext* ctx) {
  ResolverRule q(rec, ctx);
  // F is the line a quote's top must reach: the cap row, or under the flag half the x-height above
  // the x-line.
  const int t = q.t, T = q.T, B = q.B;
  const int b = baseline_of(rec);
  const int C = cap_line_of(rec);
  const int X = rec->ref[kRefXLine];
  int F = C;
  // 1. The class's comma.
  if (q.flag) {
    const FontClass* fc = resolver_font_class(rec, ctx);
    // The class's comma height sets a threshold of 102/128 of it: a comma height of 20 gives 16.
    // Taller marks are ',' below the baseline and '.' otherwise.
    if (fc && fc->comma_height && q.height > (102 * fc->comma_height + 64) >> 7) {
      if (B > b && q.usable(',')) return ',';
      if (q.usable('.')) return '.';
    }
    // With a baseline of 100 and an x-line of 80, F is 70.
    if (X && !C && b) F = X - (b - X) / 2;
  }
  // 2. A full stop before a capital, with the sentence gap after it.
  bool sentence_gap = false;
  const LineCharRecord* p = q.prev();
  const LineCharRecord* n = q.next();
  // A mark ending a word, with a lower letter before and a capital after, in a word that does not
  // start with a capital, marks a sentence gap. The gap after must be at least four times the gap
  // before, so 2 before needs 8 after. A sentence gap stops step 5 from choosing ','.
  if (q.word_end() && !q.word_start() && !(rec->base.line_flags & kLineEnd) && p && n) {
    const LineCharRecord* first = resolver_word_first(rec, ctx);
    const int gap_after = n->base.left - (rec->base.left + q.width);
    const int gap_before = rec->base.left - (p->base.left + p->base.width);
    sentence_gap = plain_lower(p->base) && plain_upper(n->base) &&
                   !(code_class(first->base.code) & kClassUpper) && gap_after >= 4 * gap_before;
  }
  // 3.
  if (!b) return -1;
  // 4. A leader of dots.
  auto dot_like = [&](const LineCharRecord* r) {
    // A dot-like neighbour is '.' or holds '.', and is less than t shorter than this record.
    return (r->base.code == '.' || set_has_member(r->base, '.')) && q.height - r->base.height < t;
  };
  // Counts dot-like records back and forward within the word, stopping at 10; a full run with the
  // bottom near the baseline is a leader of dots.
  int run = 0;
  if (!q.word_start()) {
    for (const LineCharRecord* r = rec; r && run < 10 && dot_like(r); r = resolver_prev(r, ctx)) {
      ++run;
      if (resolver_at_word_start(r, ctx)) break;
    }
  }
  if (!q.word_end()) {
    for (const LineCharRecord* r = rec; r && run < 10 && dot_like(r); r = resolver_next(r, ctx)) {
      ++run;
      if (resolver_at_word_end(r, ctx)) break;
    }
  }
  if (run == 10 && B >= b - t && q.usable('.')) return '.';
  // 5.
  if (!sentence_gap && q.usable(',')) {
    // The comma rule. A width under half the height with a bottom past the baseline gives ',', and
    // so do a width under the height with a bottom more than t/2 past it, or a descender.
    if ((q.width < (q.height + 1) / 2 && B > b + 1) || (q.width < q.height && B - t / 2 > b) ||
        descends_below_baseline(rec, t) > 0)
      return ',';
  }
  // 6.
  if (B >= b - t && q.usable('.')) return '.';
  // 7.
  if (T >= F + t || !q.usable('\'')) {
    // Marks too low for a quote, or with no quote allowed, become '-' if at least 1.5 times wider
    // than tall.
    if (F && 2 * q.width >= 3 * q.height && q.allowed('-')) return '-';
    return -1;
  }
  return '\'';
}

int resolve_quote_comma(LineCharRecord* rec, LineContext* ctx) {
  ResolverRule q(rec, ctx);
  const int t = q.t;
  // Outside the case-size pass an accent member is removed first, and may settle the record.
  if (!ctx->from_case_size) {
    if (const int accent = accent_mark_of(rec->base)) {
      if (const int left = q.remove(accent)) return left;
    }
  }
  const int b = baseline_of(rec);
  // The order matters: a top near the cap line gives a quote before any baseline test. A bottom no
  // more than t above the baseline gives ','. Otherwise a shape at least 1.5 times wider than tall
  // gives '-'.
  int C = cap_line_of(rec);
  const int X = rec->ref[kRefXLine];
  // Without a cap row the x-line stands half an x-height below it.
  if (q.flag && X && !C && b) C = X - (b - X) / 2;
  if (C && q.T < C + t && q.allowed('\'')) return '\'';
  if (!b) return -1;
  if (q.B >= b - t && q.allowed(',')) return ',';
  if (C && 3 * q.height <= 2 * q.width && q.allowed('-')) return '-';
  return -1;
}

int resolve_dash_underscore(LineCharRecord* rec, LineContext* ctx) {
  ResolverRule q(rec, ctx);
  const int e = descends_below_baseline(rec, q.t);
  const int o = bottom_on_baseline(rec, q.flag, q.t);
  // A descender or a bottom on the baseline gives '_'. If neither test returns 0 the record waits;
  // otherwise it is '-'.
  if (e == 1 || o == 1) return '_';
  if (e != 0 && o != 0) return -1;
  return '-';
}

int resolve_dash_tilde(LineCharRecord* rec, LineContext* ctx) {
  ResolverRule q(rec, ctx);
  const int e = descends_below_baseline(rec, q.t);
  const int o = bottom_on_baseline(rec, q.flag, q.t);
  // The order matches resolve_dash_underscore, and '_' must also be allowed. A top above the
  // x-line then gives the tilde, and anything else '-'.
  if (q.allowed('_') && (e == 1 || o == 1)) return '_';
  // A glyph that cannot be placed against the baseline stays open.
  if (e < 0 && o < 0) return -1;
  const int X = rec->ref[kRefXLine];
  if (q.allowed(kCodeTilde) && X && q.T < X) return kCodeTilde;
  return q.allowed('-') ? '-' : -1;
}

int resolve_colon_bar(LineCharRecord* rec, LineContext* ctx) {
  ResolverRule q(rec, ctx);
  // Top at the cap row gives '|', below it ':', and unknown waits.
  const int c = top_at_capline(rec, q.flag, q.t);
  if (c == 0) return ':';
  if (c == 1) return '|';
  return -1;
}

int resolve_dot_quote(LineCharRecord* rec, LineContext* ctx) {
  ResolverRule q(rec, ctx);
  // Unlike baseline_of, the fitted baseline comes first. A top more than 5t above it gives '"': a
  // baseline of 100 and t 4 need a top under 80.
  const int L = rec->fit_baseline ? rec->fit_baseline : rec->ref[kRefBaseline];
  if (!L) return -1;
  return q.T < L - 5 * q.t ? '"' : '.';
}

int resolve_n_quote(LineCharRecord* rec, LineContext* ctx) {
  ResolverRule q(rec, ctx);
  const int t = q.t;
  // The low quote needs a descender or a top more than t below the x-line.
  if (q.allowed(kCodeLowQuote)) {
    if (descends_below_baseline(rec, t) > 0) return kCodeLowQuote;
    const int X = rec->ref[kRefXLine];
    if (X && X < q.T - t) return kCodeLowQuote;
  }
  const int C = cap_line_of(rec);
  // A top near the cap row gives '"'. Any x-line answer but 0 gives 'n'. Under the flag, a bottom
  // more than t above the baseline gives '"'.
  if (q.allowed('"') && C && q.T < C + t) return '"';
  if (top_at_xline(rec, t) != 0) return 'n';
  if (!q.flag) return -1;
  const int b = baseline_of(rec);
  return b && q.B + t < b ? '"' : 'n';
}

int resolve_J_paren(LineCharRecord* rec, LineContext* ctx) {
  ResolverRule q(rec, ctx);
  // ')' unless 'J' is live inside a word. A set next record waits, and only a letter or digit next
  // gives 'J'.
  if (!q.live('J') || q.word_end()) return ')';
  const LineCharRecord* n = q.next();
  if (n && code_is_set(n->base.code)) return -1;
  if (n && letter_or_digit(n->base)) return 'J';
  return ')';
}

int resolve_7_question(LineCharRecord* rec, LineContext* ctx) {
  ResolverRule q(rec, ctx);
  // At a word start the record is '7'. Otherwise it must end the word, or be followed by a quote
  // that does.
  if (q.word_start()) return '7';
  LineCharRecord* quote = rec;
  if (!q.word_end()) {
    LineCharRecord* n = q.next();
    if (!(n && (n->base.code == '"' || n->base.code == '\'') && resolver_at_word_end(n, ctx)))
      return '7';
    quote = n;
  }
  // The context kind is read at the quote, or at this record when there is none: numeric gives '7'
  // and unknown waits.
  const int nk = char_context_kind(quote, ctx);
  if (nk > 0) return '7';
  if (nk < 0) return -1;
  bool set_seen = false;
  // Walks back by pointer from the quote to the word start, noting any set record other than this
  // one.
  for (const LineCharRecord* p = quote; !resolver_at_word_start(p, ctx);) {
    --p;
    if (p != rec && code_is_set(p->base.code)) set_seen = true;
    // At the first lower letter, what follows the word decides. Nothing after gives '?', a set
    // waits, a lower letter gives '7' and anything else gives '?'.
    if (plain_lower(p->base)) {
      const LineCharRecord* after = resolver_next(quote, ctx);
      if (!after) return '?';
      if (code_is_set(after->base.code)) return -1;
      if (plain_lower(after->base)) return '7';
      return '?';
    }
  }
  // A word without lower letters is '7' unless another set record in it still waits.
  return set_seen ? -1 : '7';
}

// ---- dispatch ---------------------------------------------------------------------------------------

const SetResolver resolver_table[56] = {
    resolve_case_pair,             // 256 c C
    resolve_case_pair,             // 257 k K
    resolve_case_pair,             // 258 m M
    resolve_descender_pair,        // 259 p P
    resolve_case_pair,             // 260 s S
    resolve_case_pair,             // 261 u U
    resolve_case_pair,             // 262 v V
    resolve_case_pair,             // 263 w W
    resolve_case_pair,             // 264 x X
    resolve_case_pair,             // 265 z Z
    resolve_s_5,                   // 266 s S 5
    resolve_o_zero,                // 267 o O 0 183 ring
    resolve_case_pair,             // 268 Q second a
    resolve_digit_or_letter,       // 269 b 6
    resolve_9_g_q,                 // 270 9 second g
    resolve_ij_semicolon,          // 271 i j ;
    resolve_l_1,                   // 272 l 1
    resolve_l_I_1,                 // 273 l I 1
    resolve_ij_semicolon,          // 274 i j ; section
    resolve_9_g_q,                 // 275 9 q
    resolve_dot_comma_quote,       // 276 . , ` '
    resolve_quote_comma,           // 277 ' ,
    resolve_l_Z_1_7,               // 278 l Z
    resolve_g_B_8,                 // 279 g B 8
    resolve_descender_pair,        // 280 y Y
    resolve_l_Z_1_7,               // 281 1 7
    resolve_dash_underscore,       // 282 - _
    resolve_quote_comma,           // 283 , ' `
    resolve_l_I_1,                 // 284 l I 1 /
    resolve_s_B_8,                 // 285 s B 8
    resolve_J_paren,               // 286 J )
    resolve_2_z,                   // 287 2 z Z
    resolve_g_B_8,                 // 288 g B 8 s
    resolve_g_B_8,                 // 289 g 8
    resolve_a_8,                   // 290 a 8
    resolve_s_5,                   // 291 s S $
    resolve_l1_bracket,            // 292 l 1 ]
    resolve_l1_open_bracket,       // 293 l 1 [
    resolve_quote_comma,           // 294 acute , '
    resolve_quote_comma,           // 295 grave `
    resolve_slashed_o,             // 296 slashed O, 0, o
    resolve_case_pair,             // 297 c and C cedilla
    resolve_i_inverted_question,   // 298 i inverted ?
    resolve_B_sharp_s,             // 299 B sharp s
    resolve_o_acute_6,             // 300 o acute, O acute, 6
    resolve_n_quote,               // 301 n "
    resolve_digit_or_letter,       // 302 i 1
    resolve_descender_pair,        // 303 J j
    resolve_s_5,                   // 304 s 5
    resolve_7_question,            // 305 7 ?
    resolve_digit_or_letter,       // 306 G 6
    resolve_x_percent,             // 307 X x %
    resolve_l_I_1,                 // 308 I l
    resolve_colon_bar,             // 309 : |
    resolve_dot_quote,             // 310 . "
    resolve_dash_tilde,            // 311 - _ tilde
};

// The shared entry point: a plain code gives -1, and a set code picks the table entry at code
// minus kFirstSetCode. Every resolver returns the chosen code, a plain code left by removal, or -1
// to decide later.
int resolve_set_code(int code, LineCharRecord* rec, LineContext* ctx) {
  if (!code_is_set(code)) return -1;
  return resolver_table[code - kFirstSetCode](rec, ctx);
}
