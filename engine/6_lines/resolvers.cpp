/*
 * Decides which character an ambiguous glyph record stands for by comparing its box with the
 * reference lines stored on its line record: baseline, x-line, cap line, ascender and reference
 * height. The geometry tests return 1 or 0 for yes or no, and -1 when a reference line they need
 * is zero, so callers can tell "no" from "unknown". resolve_ambiguity sends a set code to its
 * entry in resolver_table. choose_case_by_size calls it before judging quotes, commas and periods
 * by size. set_remove_member narrows a set's member mask and, through pick_set_member, collapses
 * the record to one code once a single member is left.
 */
#include "6_lines/resolvers.h"

#include <cstdlib>

#include "1_base/error.h"
#include "2_records/ambiguity.h"
#include "2_records/char_buffer.h"
#include "2_records/char_codes.h"
#include "2_records/font_class.h"
#include "6_lines/line_context.h"

namespace {

// Alternate codes at or above this value are cleared by choose_case_by_size before it picks the
// code to decide.
constexpr int kFirstNonCode = 312;

// A zero reference means the baseline was not found, so the fitted baseline is used; the result is
// zero only when both are zero.
int baseline_of(const LineCharRecord* r) {
  return r->ref[kRefBaseline] ? r->ref[kRefBaseline] : r->fit_baseline;
}
int cap_line_of(const LineCharRecord* r) {
  return r->ref[kRefCap] ? r->ref[kRefCap] : r->ref[kRefAscender];
}
bool pending(const LineCharRecord* r) { return r->base.line_flags & kLinePending; }

// Walks at most eight member slots: a negative value ends the list, zero is skipped, and the first
// positive member is returned, or 0 if there is none.
int pick_first_live(const CharRecord& r) {
  for (int i = 0; i < 8; ++i) {
    const int m = set_member_at(r, i);
    if (m < 0) break;
    if (m > 0) return m;
  }
  return 0;
}

// An apostrophe (the code the record is being decided as) that overlaps a
// following '/' on its line.
bool apostrophe_over_slash(const LineCharRecord* r, int ch, const LineContext* ctx) {
  if (ch != '\'') return false;
  const LineCharRecord* n = resolver_next(r, ctx);
  return n && n->base.code == '/' && n->base.left < r->base.left + r->base.width;
}

}  // namespace

// Throws for a code outside the set range. Otherwise the resolver at code minus kFirstSetCode
// answers, and a positive answer that code_allowed rejects becomes 0, while zero or negative
// answers pass through.
int resolve_ambiguity(int code, LineCharRecord* rec, LineContext* ctx) {
  if (!code_is_set(code)) throw_error(kErrNotAmbiguitySet);
  const int answer = resolver_table[code - kFirstSetCode](rec, ctx);
  if (answer > 0 && !code_allowed(answer)) return 0;
  return answer;
}

// Returns 1 when r1 is nearer to v (ties go to r1) and within t, 2 when r2 is strictly nearer and
// within t, else 0. Example: v=10, r1=7, r2=12, t=3 gives d1=3 and d2=2, so the result is 2.
int which_ref_near(int v, int r1, int r2, int t) {
  const int d1 = std::abs(r1 - v);
  const int d2 = std::abs(r2 - v);
  if (d2 >= d1) return d1 <= t ? 1 : 0;
  return d2 <= t ? 2 : 0;
}

// The comparison is strict: a difference equal to t is outside tolerance.
int within_tol(int a, int b, int t) { return std::abs(a - b) < t; }

int descends_below_baseline(const LineCharRecord* rec, int t) {
  const int b = baseline_of(rec);
  if (!b) return -1;
  // Example: top 20, height 30, t 2 and baseline 45 give 48 >= 45, so the result is 1.
  return rec->base.top + rec->base.height - t >= b;
}

// Falls back to the fitted baseline only when flag is set; otherwise a missing baseline reference
// gives -1.
int bottom_on_baseline(const LineCharRecord* rec, int flag, int t) {
  int b = rec->ref[kRefBaseline];
  if (!b) {
    if (!flag) return -1;
    b = rec->fit_baseline;
  }
  return std::abs(b - (rec->base.top + rec->base.height)) < t;
}

int top_at_xline(const LineCharRecord* rec, int t) {
  if (rec->base.line_flags & kLineSmallCaps) return 0;
  const int x = rec->ref[kRefXLine];
  if (!x) return -1;
  const int c = cap_line_of(rec);
  // With a cap line as well, the top must be nearer the x-line than the cap line, so a top between
  // the two goes to whichever line is closer.
  if (c) return which_ref_near(rec->base.top, x, c, t) == 1;
  return std::abs(x - rec->base.top) < t;
}

int top_at_capline(const LineCharRecord* rec, int flag, int t) {
  // With flag set, small caps count as reaching the cap line without any measuring.
  if (flag && (rec->base.line_flags & kLineSmallCaps)) return 1;
  const int c = cap_line_of(rec);
  if (!c) return -1;
  const int top = rec->base.top;
  if (rec->ref[kRefXLine]) {
    const int k = which_ref_near(top, c, rec->ref[kRefXLine], t);
    if (k == 1) return 1;
    if (k == 2) return 0;
  }
  // Reached when there is no x-line or the top is within t of neither line; any top above the cap
  // line counts.
  return top < c || std::abs(top - c) < t;
}

int height_is_xheight(const LineCharRecord* rec, int t) {
  const int xl = rec->ref[kRefXLine];
  const int b = rec->ref[kRefBaseline];
  if (!xl || !b) return -1;
  // Compares heights, not positions: both the x-height and the cap height are measured up from the
  // baseline.
  const int x = b - xl;
  const int c = cap_line_of(rec);
  if (c) return which_ref_near(rec->base.height, x, b - c, t) == 1;
  return std::abs(x - rec->base.height) < t;
}

int height_vs_ref(const LineCharRecord* rec, int t) {
  int r = rec->ref[kRefHeight];
  if (!r) {
    const int c = cap_line_of(rec);
    if (rec->ref[kRefBaseline] && c) r = rec->ref[kRefBaseline] - c;
  }
  if (!r) return -1;
  const int h = rec->base.height;
  // Three bands around r: 0 when shorter by more than t, 1 within t, 2 when taller. With r=30 and
  // t=3, height 26 gives 0, 32 gives 1 and 33 gives 2.
  if (h + t < r) return 0;
  if (h - t < r) return 1;
  return 2;
}

// Order of preference: the stored height, then the distance from the baseline up to the cap,
// ascender or tall line.
int ref_height_of(const LineCharRecord* rec) {
  if (rec->ref[kRefHeight] > 0) return rec->ref[kRefHeight];
  const int b = baseline_of(rec);
  if (!b) return -1;
  if (rec->ref[kRefCap]) return b - rec->ref[kRefCap];
  if (rec->ref[kRefAscender]) return b - rec->ref[kRefAscender];
  if (rec->ref[kRefTall]) return b - rec->ref[kRefTall];
  return -1;
}

int xheight_of(const LineCharRecord* rec) {
  if (!rec->ref[kRefXLine]) return -1;
  if (rec->ref[kRefBaseline]) return rec->ref[kRefBaseline] - rec->ref[kRefXLine];
  if (rec->fit_baseline) return rec->fit_baseline - rec->ref[kRefXLine];
  return -1;
}

int pick_set_member(const LineCharRecord* rec, int t, const LineCharRecord* line, int count) {
  const CharRecord& r = rec->base;
  // A set glyph whose top is near or above the cap line, on a line without an x-line, may be an
  // upper-case member; with a zero cap reference the test becomes top < t.
  if (code_is_set(r.code) && rec->ref[kRefXLine] == 0 && r.top < rec->ref[kRefCap] + t) {
    bool upper = true;
    if (r.code == kSetS5 || r.code == kSetRoundO || r.code == kSetLI1) {
      const LineCharRecord* w = rec;
      while (w > line && !(w->base.line_flags & kLineWordStart)) --w;
      int records = 0, letters = 0;
      // Counts records, and letters that are not sets, up to the word's end, bounded by count both
      // as a position and as a number of records.
      for (const LineCharRecord* p = w; p - line < count && records < count; ++p) {
        ++records;
        const uint16_t cls = code_class(p->base.code);
        if (!code_is_set(p->base.code) && (cls & (kClassUpper | kClassLower))) ++letters;
        if (p->base.line_flags & (kLineWordEnd | kLineEnd)) break;
      }
      // Upper case is chosen only when the word has at least four settled letters and they make up
      // more than half of its records.
      upper = letters >= 4 && 2 * letters > records;
    }
    if (upper) {
      // Returns the first upper-case code in the member string, whether or not its bit is still
      // set in the mask.
      for (const uint8_t* m = set_member_string(r.code); m && *m; ++m)
        if (code_class(*m) & kClassUpper) return *m;
    }
  }
  if (!code_is_set(r.code)) return r.code;
  return pick_first_live(r);
}

int set_remove_member(LineCharRecord* rec, int c, int t, const LineCharRecord* line, int count) {
  CharRecord& r = rec->base;
  if (!code_is_set(r.code)) return 0;
  const uint8_t* members = set_member_string(r.code);
  int removed = 0;
  // Clears every live slot whose member equals c, so a code listed twice is removed from both
  // slots.
  for (int i = 0; members && members[i] && i < 8; ++i) {
    if (members[i] == c && (r.member_mask & (1u << i))) {
      r.member_mask = static_cast<uint8_t>(r.member_mask & ~(1u << i));
      ++removed;
    }
  }
  if (!removed) return 0;
  int live = 0;
  for (int i = 0; i < 8; ++i)
    if (r.member_mask & (1u << i)) ++live;
  // Collapses only at exactly one live member; with none left the record keeps its set code.
  if (live == 1) {
    // The member left, even where the pick would prefer a capital that was
    // just removed.
    int code = pick_set_member(rec, t, line, count);
    if (!set_has_member(r, code)) code = pick_first_live(r);
    r.code = static_cast<int16_t>(code);
    r.member_mask = 0;
  }
  // Shape properties are recomputed from the updated record whether or not it collapsed.
  rec->shape_props = static_cast<int16_t>(shape_props_of(r) & 0xFFFFu);
  return removed;
}

// Answers 0 for shapes the checks below rule out, -1 when the needed heights are missing or
// inconclusive, the set code itself for a small set glyph, and otherwise the decided code.
int choose_case_by_size(LineCharRecord* rec, LineContext* ctx) {
  CharRecord& r = rec->base;
  const int t = ctx->tolerance;
  const bool flag = ctx->case_flag != 0;
  // 1. The code to decide.
  if (r.alt_code >= kFirstNonCode) r.alt_code = 0;
  const int a = r.alt_code ? r.alt_code : r.code;
  if (a == kCodeTilde) return 0;
  // 2. Sizes.
  const int b = baseline_of(rec);
  // Only one measure is filled: x when there is an x-line, otherwise the cap height H and its line
  // c from the cap, ascender or stored height; without a baseline, c stays 0.
  int x = 0, H = 0, c = 0;
  if (b) {
    if (rec->ref[kRefXLine]) {
      x = b - rec->ref[kRefXLine];
    } else if (rec->ref[kRefCap]) {
      H = b - rec->ref[kRefCap];
      c = rec->ref[kRefCap];
    } else if (rec->ref[kRefAscender]) {
      H = b - rec->ref[kRefAscender];
      c = rec->ref[kRefAscender];
    } else {
      H = rec->ref[kRefHeight];
      c = H ? b - H : 0;
    }
  } else {
    H = rec->ref[kRefHeight];
  }
  // 3. A set answers through its resolver.
  int ch = a;
  if (a >= 256) {
    // Tells the resolver that this size check is the caller.
    ctx->from_case_size = 1;
    ch = resolve_ambiguity(a, rec, ctx);
  }
  if (r.code == kSetRule) return 0;
  const int top = r.top;
  const int height = r.height;
  const int bottom = top + height;
  // 4. Quote-like signs that sit low are what they are.
  if ((ch == '"' || ch == '\'' || ch == '`' || ch == kCodeCircumflex) && !pending(rec) &&
      bottom > b - t)
    return 0;
  bool to_answer = false;
  if (x > 0) {
    // 5. Against the x-height.
    if (height >= x || (flag && height >= x - t / 2)) {
      if (ch != '\'' && ch != '"') return 0;
      const FontClass* fc = nullptr;
      if (ctx->font_table && r.font_class > 0 && r.font_class < kFontClassSlots)
        fc = &ctx->font_table[r.font_class];
      if (!fc || fc->quote_height == 0 || height >= fc->quote_height + t) return 0;
    }
    if (ch == '\'' || ch == '`') {
      // A raised tick counts when pending or when its top is at least t above the x-line, unless
      // it overlaps a following slash.
      if (pending(rec) || rec->ref[kRefXLine] - top >= t) {
        if (apostrophe_over_slash(rec, ch, ctx)) return 0;
        to_answer = true;
      } else {
        return 0;
      }
    }
    // A comma whose top is less than t below the x-line is ruled out.
    if (!to_answer && ch == ',' && !pending(rec) && top - rec->ref[kRefXLine] < t) return 0;
    if (!to_answer && ch == '.' && height > x - t) return 0;
  } else {
    // 6. Against the cap or full height.
    if (H <= 0) return -1;
    // Example: H=40 and t=4 rule out any non-comma taller than 24; a height of 23 then fails the
    // next test, since 22 < 23, and gives -1 unless the flag is set.
    if (ch == ',') {
      if (!pending(rec) && c && top + t < c + H / 2) return 0;
    } else if (H / 2 + t < height) {
      return 0;
    }
    if ((H + t) / 2 < height && !flag) return -1;
    if (apostrophe_over_slash(rec, ch, ctx)) return 0;
  }
  // 7. A small glyph keeps its set for the resolvers to come.
  if (code_is_set(a) && ((x && height < x - t) || (H && height < H / 2))) return a;
  return ch;
}

// Kind 1 gives the baseline reference, kind 2 gives the box bottom unless the glyph is excluded,
// and any other kind gives the bottom, except for an underscore, whose top is used.
int bottom_ref_of(int kind, const LineCharRecord* rec) {
  const CharRecord& r = rec->base;
  const int bottom = r.top + r.height;
  if (kind == 1) return rec->ref[kRefBaseline];
  if (kind == 2) {
    // Zero is returned for rejects, vertical rules and glyphs flagged by the shape-property masks,
    // an alternate code or a descender member.
    if (r.code == kCodeReject || r.code == kCodeVerticalRule) return 0;
    if (code_is_set(r.code)) {
      if (r.alt_code || (shape_props_of(r) & 0x8800) || descender_member_of(r)) return 0;
    } else if (code_shape_props(r.code) & 0x8820) {
      return 0;
    }
    return bottom;
  }
  if (r.code == kCodeVerticalRule) return 0;
  return r.code == '_' ? r.top : bottom;
}
