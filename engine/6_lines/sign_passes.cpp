/*
 * Cleans and rearranges the records of a line: specks and stray signs are cleared, accents and
 * dots are joined to the letters under them, signs move between the current and previous lines,
 * underscores are matched to the runs they underline, stacked lines are split, pending sets are
 * restored and narrow gaps beside a digit one are closed. The records live in the context's
 * current and previous line buffers, which are copies of slices of the page buffer, so a pass that
 * changes the previous line writes it back with write_previous. The line's last live record
 * carries kLineEnd, and most passes look that end up again after each make_space_record, since
 * making a record a space can move it. Signs deleted from a line keep flags saying whether they
 * belong above or below it, and fix_marks_and_underscores later places those from past the line's
 * end.
 */
#include "6_lines/sign_passes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "1_base/error.h"
#include "1_base/intmath.h"
#include "2_records/ambiguity.h"
#include "2_records/char_buffer.h"
#include "2_records/char_codes.h"
#include "2_records/font_class.h"
#include "6_lines/char_joining.h"
#include "6_lines/line_context.h"
#include "6_lines/postprocess.h"
#include "6_lines/ref_lines.h"
#include "6_lines/resolvers.h"
#include "6_lines/word_gaps.h"

namespace {

// Set together with kLineDeleted on a sign dropped from a line, telling fix_marks_and_underscores
// to offer it to the line above or below.
constexpr uint16_t kBelongsAbove = 0x10;
constexpr uint16_t kBelongsBelow = 0x20;
constexpr uint32_t kCharSplitPieceBox = 0x200;
// Holds both kCharSplitPieceBox and kCharColonPiece; the dot test in attach_accent_marks needs
// both bits at once, not just one.
constexpr uint32_t kCharDotCandidate = 0x40200;
constexpr uint32_t kCharColonPiece = 0x40000;
constexpr uint32_t kCharDotJoined = 0x3000000;
// Multi-bit mask: a record counts as changed when any of these bits is set.
constexpr uint32_t kCharChanged = 0x71800000;
// Fewest raised letters or digits before reorder_stacked_chars treats the line as two stacked
// lines.
constexpr int kStackedMin = 10;

// k/128 of n, rounded.
int k128(int n, int k) { return (n * k + 64) >> 7; }
int bottom_of(const CharRecord& r) { return r.top + r.height; }
int right_of(const CharRecord& r) { return r.left + r.width; }
int tol_of(int h) { return ref_tolerance(h, 0, 0, 0); }

// Index of the first record flagged kLineEnd; n - 1 when none is flagged, so -1 for an empty line.
int line_end_index(const LineCharRecord* records, int n) {
  for (int i = 0; i < n; ++i)
    if (records[i].base.line_flags & kLineEnd) return i;
  return n - 1;
}

// Height over width between 65 and 134 percent: a round sign.
bool roundish(const CharRecord& r) {
  // A zero width would leave no ratio; for example a box 10 high and 12 wide gives about 83
  // percent and counts as round.
  if (r.width <= 0) return false;
  const int p = percent_of(r.height, r.width);
  return p >= 65 && p <= 134;
}

bool dot_sized(const LineCharRecord& r) { return (r.shape_props & kShapeDotSized) != 0; }

// Overlap of two records whichever lies further left.
int overlap_of(const CharRecord& x, const CharRecord& y) {
  // box_overlap_slanted takes the left record first, so the pair is ordered here and the answer
  // does not depend on argument order.
  return x.left <= y.left ? box_overlap_slanted(x, y) : box_overlap_slanted(y, x);
}

// The letter must compose with the accent to some code, and that code must be allowed in the job.
bool composes_allowed(const CharRecord& letter, int accent) {
  const int c = accent_compose_for(letter, accent);
  return c != 0 && code_allowed(c);
}

// The pending set stored in a plain record's member_mask; 0 when none.
int pending_set_of(const CharRecord& r) {
  // A record that is itself a set has no pending set. The set is kept as a negative byte: a mask
  // of 0xC8 reads as -56 and gives set 255 + 56 = 311, and 0xFF gives 256.
  if (code_is_set(r.code) || !(r.member_mask & 0x80)) return 0;
  const int set = 255 - static_cast<int8_t>(r.member_mask);
  return code_is_set(set) ? set : 0;
}

// True when either the record's own code or its pending set is of the l-stroke class.
bool l_like(const CharRecord& r) {
  if (code_class(r.code) & kClassLStroke) return true;
  const int set = pending_set_of(r);
  return set && (code_class(set) & kClassLStroke);
}

// The deletion flags of a sign by its place against the line band
// (b its fitted baseline, E the line's cap height, l the tolerance).
uint16_t sign_position_flags(const CharRecord& r, int b, int E, int l) {
  // Every answer holds kLineDeleted. Without a cap height or fitted baseline no direction is
  // added. Example with b 100, E 30 and l 3: a sign from 60 to 72 lies in the band above the cap
  // line (60 <= 67 and 72 <= 73) and belongs above.
  uint16_t f = kLineDeleted;
  if (E <= 0 || b == 0) return f;
  if (r.code == kSetRule) {
    if (r.top < b - E) f |= kBelongsAbove;
    if (r.top > b) f |= kBelongsBelow;
    return f;
  }
  if (r.top <= b - E - l && bottom_of(r) <= b - E + l) f |= kBelongsAbove;
  if (r.top >= b + l) f |= kBelongsBelow;
  return f;
}


// The letter takes the accent; a short l-like stroke becomes the dotless i
// body, since the accent stands where its dot would.
void set_letter_accent(LineCharRecord* L, int sign, int tolerance, const LineMetrics& m) {
  CharRecord& r = L->base;
  r.accent = static_cast<uint8_t>(sign);
  if (!(code_class(r.code) & kClassLStroke)) return;
  // The stroke counts as short below the x-height plus tolerance, else below 86/128 of the cap
  // height plus tolerance: cap height 30 and tolerance 3 give 20 + 3 = 23. Without either height
  // the code stays.
  int limit;
  if (m.x_height > 0)
    limit = tolerance + m.x_height;
  else if (m.cap_height > 0)
    limit = tolerance + k128(m.cap_height, 86);
  else
    return;
  if (r.height >= limit) return;
  // The code is now fixed, so the record's shape properties follow the dotless i and its pending
  // flag is cleared.
  r.code = kCodeDotlessI;
  L->shape_props = static_cast<int16_t>(code_shape_props(kCodeDotlessI) & 0xFFFFu);
  r.line_flags &= static_cast<uint16_t>(~kLinePending);
}

// Writes the line buffers back into the page buffer.
void write_current(LineContext* ctx) {
  put_char_records(ctx->current, ctx->line_start, ctx->line_count, 0, ctx->char_records);
}
void write_previous(LineContext* ctx) {
  if (ctx->prev_count > 0)
    put_char_records(ctx->previous, ctx->prev_start, ctx->prev_count, 0, ctx->char_records);
}

// Runs f with the previous line in the place of the current one.
template <class F>
void as_current_line(LineContext* ctx, F f) {
  // Swapping buffers, starts and counts together, and stepping line_index back so
  // metrics[line_index] fits, lets passes written for the current line run on the previous one.
  // What f changes in the current fields ends up in the previous fields once they are swapped
  // back.
  auto swap_lines = [ctx] {
    std::swap(ctx->current, ctx->previous);
    std::swap(ctx->line_start, ctx->prev_start);
    std::swap(ctx->line_count, ctx->prev_count);
  };
  swap_lines();
  --ctx->line_index;
  f();
  ++ctx->line_index;
  swap_lines();
}

const FontClass* font_class_of(const LineContext* ctx, int fc) {
  // Slot 0 stands for no class; indexes at or past kFontClassSlots and a missing table also give
  // null.
  if (!ctx->font_table || fc <= 0 || fc >= kFontClassSlots) return nullptr;
  return &ctx->font_table[fc];
}

}  // namespace

// ---- overlap -------------------------------------------------------------------------

int box_overlap_slanted(const CharRecord& a, const CharRecord& b) {
  // The first record is taken as the left one.
  int a_right = right_of(a);
  int b_right = right_of(b);
  const int dy = b.top - a.top;
  // When b sits lower and a leans (low slant nibble above 3), a's right edge moves right by how
  // far it leans at that depth: width 10, height 20 and dy 8 add 8 * 10 / 40 = 2. When b sits
  // higher and leans, its right edge moves left instead.
  if (dy > 0 && (a.style_slant & 0xF) > 3 && a.height > 0)
    a_right += dy * a.width / (2 * a.height);
  else if (dy < 0 && (b.style_slant & 0xF) > 3 && b.height > 0)
    b_right += dy * b.width / (2 * b.height);
  // No overlap gives 0; otherwise the result is how far a's right edge reaches past the
  // further-right left edge, e.g. a spanning 0..10 and b starting at 6 give 4.
  if (a_right <= b.left || b_right <= a.left) return 0;
  return a_right - std::max<int>(a.left, b.left);
}

// ---- specks ---------------------------------------------------------------------------

namespace {

// Specks of one line leave it; true when any did.
bool drop_line_specks(LineCharRecord* records, int n) {
  if (n <= 0) return false;
  bool changed = false;
  int i = 0;
  // Only a record made a space moves the line's end: the end is looked up
  // again after each, not on every step (a line scan each time).
  int end = line_end_index(records, n);
  while (i <= end) {
    LineCharRecord& r = records[i];
    if (r.base.code != kCodeSpeck) {
      ++i;
      continue;
    }
    // On success i does not advance, so slot i is tested again; when the removed record was the
    // line's end there is nothing left to scan. A speck that cannot become a space turns into a
    // reject.
    const bool was_end = r.base.line_flags & kLineEnd;
    if (make_space_record(&r, kLineDeleted, records)) {
      changed = true;
      if (was_end) break;
      end = line_end_index(records, n);
    } else {
      r.base.code = kCodeReject;
      changed = true;
      ++i;
    }
  }
  return changed;
}

}  // namespace

int drop_space_records(LineContext* ctx) {
  // Returns 1 only when the previous line changed; the current line's changes are not reported.
  const bool prev_changed = ctx->prev_count > 0 && drop_line_specks(ctx->previous, ctx->prev_count);
  drop_line_specks(ctx->current, ctx->line_count);
  // The previous line has been written back already: its change would be
  // lost unless it is written again.
  if (prev_changed) write_previous(ctx);
  return prev_changed ? 1 : 0;
}

int drop_specks_and_strays(LineContext* ctx, int n) {
  LineCharRecord* rec = ctx->current;
  if (n <= 0) return 0;
  // The line's end moves only when a record is made a space: each pass
  // keeps it and looks it up again after such a change.
  int end = line_end_index(rec, n);
  // 1. Empty specks.
  for (int i = 0; i <= end;) {
    const CharRecord& r = rec[i].base;
    if (r.code == kCodeSpeck && r.height == 0 && r.width == 0) {
      const bool was_end = r.line_flags & kLineEnd;
      if (!make_space_record(rec + i, kLineDeleted, rec)) {
        rec[i].base.code = kCodeReject;
        ++i;
      } else if (was_end) {
        break;
      } else {
        end = line_end_index(rec, n);
      }
      continue;
    }
    ++i;
  }
  end = line_end_index(rec, n);
  // With fewer than two live records the other steps are skipped and the live count is returned.
  if (end < 1) return end + 1;

  // 2. Signs outside the line band and tiny pieces.
  const int E = line_cap_height(rec, n, ctx->metrics, ctx->line_index);
  // The tolerance is also left in ctx->tolerance, and later sign placing reads it from there.
  const int l = tol_of(E);
  for (int i = 0; i <= end;) {
    CharRecord& r = rec[i].base;
    uint16_t del = 0;
    // A null code or an underscore is deleted with no direction; fix_marks_and_underscores still
    // matches underscores past the end. Vertical rules are never removed here.
    if (r.code == 0 || r.code == '_') {
      del = kLineDeleted;
    } else if (r.code != kCodeVerticalRule) {
      const int b = rec[i].fit_baseline;
      if (E > 0 && b != 0) {
        ctx->tolerance = l;
        // A circumflex must stand one more tolerance higher to count as above: with b 100, E 30
        // and l 3 its top must reach 64, not 67.
        const int above = r.code == kCodeCircumflex ? 2 * l : l;
        if (r.top <= b - E - above && bottom_of(r) <= b - E + l) {
          del = kLineDeleted | kBelongsAbove;
        } else if (r.code == kSetRule) {
          // A rule above the cap line belongs above; one far under the
          // baseline below; between them it is the line's own dash or rule.
          if (r.top < b - E)
            del = kLineDeleted | kBelongsAbove;
          else if (r.top >= b + 3 * l)
            del = kLineDeleted | kBelongsBelow;
        } else if (r.top >= b + l) {
          del = kLineDeleted | kBelongsBelow;
        }
      }
      // Pieces of at most 2 by 2 and colon pieces are dropped with no direction. A record that
      // cannot become a space stays and i moves on.
      if (!del && ((r.height <= 2 && r.width <= 2) || (r.code == ':' && (r.flags & kCharColonPiece))))
        del = kLineDeleted;
    }
    if (del) {
      const bool was_end = r.line_flags & kLineEnd;
      if (make_space_record(rec + i, del, rec)) {
        if (was_end) break;
        end = line_end_index(rec, n);
        continue;
      }
    }
    ++i;
  }

  // 3. Two split pieces over the same place: the shorter goes.
  end = line_end_index(rec, n);
  for (int i = 0; i < end; ++i) {
    const CharRecord& a = rec[i].base;
    if (!(a.flags & kCharSplitPieceBox)) continue;
    // For each split piece the split piece after it that overlaps it most is found; they count as
    // one place when the overlap is at least half the narrower width (widths 10 and 8 need an
    // overlap of 4).
    int best = -1, best_ov = 0;
    for (int j = i + 1; j <= end; ++j) {
      const CharRecord& b = rec[j].base;
      if (!(b.flags & kCharSplitPieceBox)) continue;
      const int ov = overlap_of(a, b);
      if (ov > best_ov) {
        best_ov = ov;
        best = j;
      }
    }
    if (best < 0) continue;
    const CharRecord& b = rec[best].base;
    if (2 * best_ov < std::min(a.width, b.width)) continue;
    // On equal heights the earlier piece goes; when it does, i is stepped back so the same slot is
    // looked at again.
    const int victim = b.height < a.height ? best : i;
    if (make_space_record(rec + victim, kLineDeleted, rec)) end = line_end_index(rec, n);
    if (victim == i) --i;
  }

  // 4. A box inside its neighbour's box.
  auto inside = [](const CharRecord& r, const CharRecord& o) {
    // Inside means horizontally within the other box with its top above 83/128 of the other's
    // height, e.g. above 65 of 100.
    return r.left >= o.left && right_of(r) <= right_of(o) && r.top < o.top + k128(o.height, 83);
  };
  end = line_end_index(rec, n);
  for (int i = 0; i <= end;) {
    if (end < 1) break;
    const CharRecord& r = rec[i].base;
    // An 'l' after 'f' or the ff ligature can sit within its box and still be a letter, so it is
    // kept.
    const bool after_f = i > 0 && r.code == 'l' &&
                         (rec[i - 1].base.code == 'f' || rec[i - 1].base.code == kCodeLigFf);
    const bool in_prev = i > 0 && inside(r, rec[i - 1].base);
    const bool in_next = i < end && inside(r, rec[i + 1].base);
    if ((in_prev || in_next) && !after_f) {
      const bool was_end = r.line_flags & kLineEnd;
      if (make_space_record(rec + i, kLineDeleted, rec)) {
        if (was_end) break;
        end = line_end_index(rec, n);
        continue;
      }
    }
    ++i;
  }
  return line_end_index(rec, n) + 1;
}

// ---- accents and dots in the line ---------------------------------------------------------------

int attach_accent_marks(LineCharRecord* records, int n, const LineMetrics* metrics, int line,
                        int32_t* tolerance_out) {
  if (n <= 0) return 0;
  // Lines of fewer than two live records take no marks; the live count is returned.
  if (n < 2 || line_end_index(records, n) < 1) return line_end_index(records, n) + 1;
  const LineMetrics& m = metrics[line];
  const int E = line_cap_height(records, n, metrics, line);
  const int l = tol_of(E);
  if (tolerance_out) *tolerance_out = l;

  int i = 0;
  // The end is looked up on every step, since each record made a space can move it.
  while (i <= line_end_index(records, n)) {
    const int end = line_end_index(records, n);
    if (end < 1) break;
    LineCharRecord& ql = records[i];
    CharRecord& q = ql.base;
    int sign = 0;
    bool from_alt = false;
    if (code_class(q.code) & kClassAccent) {
      sign = accent_mark_of(q);
    } else if (q.alt_code > 0 && (code_class(q.alt_code) & kClassAccent)) {
      CharRecord alt = q;
      alt.code = q.alt_code;
      alt.member_mask = set_full_mask(q.alt_code);
      sign = accent_mark_of(alt);
      from_alt = true;
    }

    if (sign) {
      bool taken = false;
      bool keep = false;
      // The left neighbour is tried before the right one. It must overlap the accent by more than
      // half of either width and have its top below the accent's top.
      for (int side = 0; side < 2 && !taken; ++side) {
        const int li = side == 0 ? i - 1 : i + 1;
        if (li < 0 || (side == 1 && i >= end)) continue;
        LineCharRecord& L = records[li];
        const CharRecord& lb = L.base;
        const int ov = overlap_of(lb, q);
        if (ov <= 0 || q.top >= lb.top || !(2 * ov > lb.width || 2 * ov > q.width)) continue;
        // The letter's vertical middle must lie at or below the accent's bottom, so the accent
        // stands above the letter's body.
        bool fits = composes_allowed(lb, sign) && lb.top + lb.height / 2 >= bottom_of(q);
        if (fits && sign == kCodeTilde) {
          const int centre = q.left + q.width / 2;
          // A tilde must be centred from 42/128 of the letter's width to its right edge, be at
          // least 2 high and 19/128 of the letter's height, and be at least half the letter's
          // width unless the letter is a capital.
          fits = centre >= lb.left + k128(lb.width, 42) && centre <= right_of(lb) &&
                 q.height >= 2 && q.height >= k128(lb.height, 19) &&
                 ((code_class(lb.code) & kClassUpper) || 2 * q.width >= lb.width);
        } else if (fits && sign == kCodeRing) {
          fits = q.top <= lb.top && 100 * q.height <= 55 * lb.height;
        }
        if (fits) {
          set_letter_accent(&L, sign, l, m);
          make_space_record(&ql, kLineDeleted, records);
          // i does not advance after the accent is joined, so slot i is looked at again.
          taken = true;
        } else if (side == 1 && (from_alt || q.code == kSetRoundO)) {
          keep = true;
        }
      }
      if (taken) continue;
      // An unplaced circumflex or tilde, or an alternative or round-O set that failed only on the
      // right side, stays as it is.
      if (keep || sign == kCodeCircumflex || sign == kCodeTilde) {
        ++i;
        continue;
      }
      if (from_alt) {
        // An accent that was only an alternative is dropped from the record unless the alternative
        // is a reject code or above.
        if (q.alt_code < kCodeReject) q.alt_code = 0;
        ++i;
        continue;
      }
      if (code_is_set(q.code)) {
        // A set loses the accent as a member instead of being deleted.
        set_remove_member(&ql, sign, l, records, n);
        ++i;
        continue;
      }
      // A plain accent with no letter leaves the line, flagged by its place against the band.
      const uint16_t flags = sign_position_flags(q, ql.fit_baseline, E, l);
      const bool was_end = q.line_flags & kLineEnd;
      if (!make_space_record(&ql, flags, records) || was_end) ++i;
      continue;
    }

    // Dots.
    const bool dot = dot_sized(ql) || ((q.flags & kCharDotCandidate) == kCharDotCandidate &&
                                        (ql.shape_props & kShapeNarrow) && roundish(q));
    if (!dot) {
      ++i;
      continue;
    }
    // Two dots over a vowel; the right dot may be the line's last record.
    if (i + 1 < end) {
      LineCharRecord& V = records[i + 1];
      const CharRecord& d2 = records[i + 2].base;
      const CharRecord& vb = V.base;
      auto over_v = [&vb](const CharRecord& d) {
        return 2 * overlap_of(d, vb) > d.width && d.width < vb.width && d.top < vb.top;
      };
      if ((code_class(vb.code) & kClassVowel) && composes_allowed(vb, kCodeDiaeresis) &&
          dot_sized(records[i + 2]) && over_v(q) && over_v(d2)) {
        V.base.accent = kCodeDiaeresis;
        make_space_record(records + i + 2, kLineDeleted, records);
        make_space_record(records + i, kLineDeleted, records);
        continue;
      }
    }
    // The left dot of the pair merged into an 'f' before the vowel.
    if (i >= 2 && records[i - 2].base.code == 'f') {
      const CharRecord& f = records[i - 2].base;
      LineCharRecord& V = records[i - 1];
      const CharRecord& vb = V.base;
      // With a vowel 20 high the dot must be at least k128(20, 19) = 3 high and wide, lie right of
      // 51/128 of the vowel's width, and the 'f' must reach 26/128 into the vowel.
      if ((code_class(vb.code) & kClassVowel) && composes_allowed(vb, kCodeDiaeresis) &&
          right_of(f) - vb.left >= k128(vb.width, 26) && f.top <= q.top &&
          q.left >= vb.left + k128(vb.width, 51) && right_of(q) <= right_of(vb) &&
          q.height >= k128(vb.height, 19) && q.width >= k128(vb.height, 19) && roundish(q)) {
        V.base.accent = kCodeDiaeresis;
        make_space_record(records + i, kLineDeleted, records);
        continue;
      }
    }
    // A dot over one neighbour: a ring where one exists, else the letter
    // remembers that a dot was removed from above it.
    bool taken = false;
    for (int side = 0; side < 2 && !taken; ++side) {
      const int ri = side == 0 ? i - 1 : i + 1;
      if (ri < 0 || (side == 1 && i >= end)) continue;
      LineCharRecord& R = records[ri];
      const CharRecord& rb = R.base;
      // The dot must overlap the neighbour by more than 96/128 of its own width, stand higher, be
      // shorter and be round.
      if (overlap_of(q, rb) <= k128(q.width, 96) || q.top >= rb.top || q.height >= rb.height ||
          !roundish(q))
        continue;
      if (composes_allowed(rb, kCodeRing) && 100 * q.height <= 55 * rb.height &&
          bottom_of(q) <= rb.top + rb.height / 2)
        R.base.accent = kCodeRing;
      else
        R.base.line_flags |= kLineDotRemoved;
      make_space_record(&ql, kLineDeleted, records);
      taken = true;
    }
    if (!taken) ++i;
  }
  return line_end_index(records, n) + 1;
}

// ---- signs from other lines -----------------------------------------------------------------------

bool sign_fits_letter(const LineCharRecord& sign, const LineCharRecord& L, const LineContext* ctx) {
  const CharRecord& s = sign.base;
  const CharRecord& lb = L.base;
  // A letter that already has an accent takes no other.
  if (lb.accent != 0) return false;
  const int ov = overlap_of(s, lb);
  if (ov <= 0) return false;
  // An l-like stroke may take a sign that overlaps it only a little; other letters need overlap of
  // at least half the sign's width.
  const bool lk = l_like(lb);
  if (!lk && 2 * ov < s.width) return false;
  const int accent = accent_mark_of(s);
  if (accent && (code_class(s.code) & kClassAccent)) {
    // An l-like stroke is checked as the dotless i it would become; a sign that is not an accent
    // fits only an l-like stroke, and only when it is round, as its dot.
    const int composed = lk ? accent_compose(kCodeDotlessI, accent) : accent_compose_for(lb, accent);
    if (!composed || !code_allowed(composed)) return false;
  } else if (!(lk && roundish(s))) {
    return false;
  }
  // The sign must end above the letter's top, with a gap no larger than the letter's height.
  if (bottom_of(s) >= lb.top || lb.top - bottom_of(s) > lb.height) return false;
  const FontClass* fc = font_class_of(ctx, lb.font_class);
  // With a class of more than 20 samples the sign may not stand higher than one cap height and the
  // tolerance above the baseline; the cap height is taken as 192/128 of the x-height when missing,
  // e.g. 30 for an x-height of 20.
  if (fc && fc->samples > 20 && L.fit_baseline) {
    const int h = fc->cap_height ? fc->cap_height : k128(fc->x_height, 192);
    if (s.top < L.fit_baseline - h - ctx->tolerance) return false;
  }
  return true;
}

namespace {

// The first live record of the current line that takes the sign; true when
// one did.
bool attach_sign_to_line(LineContext* ctx, const LineCharRecord& sign) {
  LineCharRecord* cur = ctx->current;
  const int end = line_end_index(cur, ctx->line_count);
  for (int i = 0; i <= end; ++i) {
    LineCharRecord& L = cur[i];
    if (!sign_fits_letter(sign, L, ctx)) continue;
    CharRecord& lb = L.base;
    const CharRecord& s = sign.base;
    const int accent = (code_class(s.code) & kClassAccent) ? accent_mark_of(s) : 0;
    if (!accent) {
      // The dot and the stroke are one 'i'.
      const int left = std::min<int>(lb.left, s.left);
      const int right = std::max(right_of(lb), right_of(s));
      const int top = std::min<int>(lb.top, s.top);
      const int bottom = bottom_of(lb);
      lb.code = 'i';
      lb.left = static_cast<int16_t>(left);
      lb.width = static_cast<int16_t>(right - left);
      lb.top = static_cast<int16_t>(top);
      lb.height = static_cast<int16_t>(bottom - top);
      lb.flags |= kCharDotJoined;
      set_refs_from_shape(&L);
    } else {
      set_letter_accent(&L, accent, ctx->tolerance, ctx->metrics[ctx->line_index]);
    }
    // The whole word is cleared for recheck, from its first record.
    int w = i;
    while (w > 0 && !(cur[w].base.line_flags & kLineWordStart)) --w;
    word_clear_recheck(cur + w);
    return true;
  }
  return false;
}

}  // namespace

namespace {

bool attach_stray_in_line(LineContext* ctx, LineCharRecord* sign) {
  if (!attach_sign_to_line(ctx, *sign)) return false;
  // The sign's flags become kLineDeleted alone, so it loses its above or below tag and is not
  // placed again.
  sign->base.line_flags = kLineDeleted;
  return true;
}

bool attach_stray_from_prev_line(LineCharRecord* sign, LineContext* ctx) {
  if (!attach_sign_to_line(ctx, *sign)) return false;
  sign->base.line_flags = kLineDeleted;
  return true;
}

// Moves a sign deleted from the current line as belonging above into the
// previous line before the record it stands over; 1 when moved.
int move_stray_to_prev_line(LineCharRecord* sign, LineContext* ctx, int line) {
  // The previous line must hold records and have room for one more, and the current line must not
  // be the first.
  if (ctx->prev_count <= 0 || ctx->prev_count >= kLineRecordsMax || line < 1) return 0;
  const CharRecord& s = sign->base;
  const LineMetrics& pm = ctx->metrics[line - 1];
  int allowance = 0;
  // A rule may reach below the previous line's baseline by half its x-height, else a third of its
  // cap height, else half its typical height; other signs get no allowance.
  if (s.code == kSetRule) {
    if (pm.x_height > 0)
      allowance = pm.x_height / 2;
    else if (pm.cap_height > 0)
      allowance = pm.cap_height / 3;
    else
      allowance = line_typical_height(ctx->previous, ctx->prev_count, ctx->metrics, line - 1) / 2;
  }
  LineCharRecord* prev = ctx->previous;
  const int end = line_end_index(prev, ctx->prev_count);
  int at = -1;
  for (int j = 1; j <= end; ++j) {
    const CharRecord& p = prev[j].base;
    const CharRecord& pp = prev[j - 1].base;
    // The sign must start right of the middle of record j - 1, start left of record j and end
    // within its first third, so it falls between the two.
    if (!(s.left < p.left && right_of(s) < p.left + p.width / 3 &&
          pp.left + pp.width / 2 < s.left))
      continue;
    const int base = prev[j].ref[kRefBaseline] ? prev[j].ref[kRefBaseline] : prev[j].fit_baseline;
    if (s.top < base + allowance && bottom_of(s) >= p.top) {
      at = j;
      break;
    }
  }
  if (at < 0) return 0;
  const CharRecord& p = prev[at].base;
  // Known now, because p's slot shifts once the sign is put before it.
  const bool recheck = code_is_set(p.code) || p.alt_code != 0 || p.code == kCodeSpeck;

  // Both lines are written back first, so the move in the page buffer carries every change so far.
  write_previous(ctx);
  write_current(ctx);
  CharRecord* buf = ctx->char_records;
  const int from = ctx->line_start + static_cast<int>(sign - ctx->current);
  const int to = ctx->prev_start + at;
  CharRecord moving = buf[from];
  moving.line_flags = 0;
  // The previous line lies before the current one in the page buffer, so to < from; records to ..
  // from - 1 move up one slot. With to 43 and from 65, 22 records move.
  std::memmove(buf + to + 1, buf + to, static_cast<size_t>(from - to) * sizeof(CharRecord));
  buf[to] = moving;
  // The previous line gains the sign, so the current line starts one slot later and holds one
  // record fewer.
  ++ctx->prev_count;
  ++ctx->line_start;
  --ctx->line_count;
  setup_line_records(ctx->current, buf + ctx->line_start, ctx->line_count, true, ctx);
  // The previous line is rebuilt from the page buffer as if it were the current one, and its words
  // are found again.
  as_current_line(ctx, [ctx] {
    setup_line_records(ctx->current, ctx->char_records + ctx->line_start, ctx->line_count, true,
                       ctx);
    finish_line_words(ctx, ctx->current, ctx->line_count);
  });
  if (recheck) {
    as_current_line(ctx, [ctx] {
      line_context_words(ctx);
      line_context_pass(ctx);
      fix_line_symbols(ctx, 1);
    });
  }
  write_previous(ctx);
  return 1;
}

// Underline matching of a deleted underscore or rule against a line; 1
// when it underlines a run of its records.
int match_underline(LineCharRecord* rec, LineCharRecord* line, int count, int line_index,
                    UnderlineTally* tally, LineContext* ctx) {
  const CharRecord& u = rec->base;
  // An underscore already flagged is skipped; this lets a rule flagged below as inside the current
  // line's band never be offered to the previous line.
  if (u.line_flags & kLineUnderlined) return 0;
  const LineMetrics& m = ctx->metrics[line_index];
  const int A = m.cap_height;
  const int X = m.x_height;
  // c, the line's small-letter height, is the x-height, else 2/3 of the cap height, else the
  // typical height.
  const int c = X > 0 ? X : A > 0 ? 2 * A / 3 : line_typical_height(line, count, ctx->metrics, line_index);
  const int end = line_end_index(line, count);
  int p = -1;
  for (int i = 0; i <= end; ++i)
    if (line[i].base.left + line[i].base.width / 2 > u.left) {
      p = i;
      break;
    }
  const auto unmatched = [&] {
    tally->unmatched_width = static_cast<int16_t>(tally->unmatched_width + u.width);
    return 0;
  };
  // With no record right of the underscore its width counts as unmatched.
  if (p < 0) return unmatched();
  const CharRecord& pb = line[p].base;
  const int l = line[p].fit_baseline;
  // An underscore more than 2 above p's baseline is not an underline. When it stands within the
  // cap height (or 1.5 c) of the baseline it is flagged but returns 0, so it counts neither way.
  if (u.top < l - 2) {
    const int reach = A > 0 ? A : 3 * c / 2;
    if (l - u.top <= reach) rec->base.line_flags |= kLineUnderlined;
    return 0;
  }
  // Too low, too far left, or under a vertical rule: no match, and nothing is tallied.
  if (u.top > l + c || u.left < pb.left - c || pb.code == kCodeVerticalRule) return 0;
  const int p_centre = pb.left + pb.width / 2;
  // The underscore must reach past p's centre and be at least 83/128 of p's width; q is then the
  // last record whose centre lies within its right end.
  if (right_of(u) > p_centre && u.width >= k128(pb.width, 83)) {
    int q = p;
    for (int i = p + 1; i <= end; ++i) {
      const CharRecord& r = line[i].base;
      if (r.left + r.width / 2 > right_of(u)) break;
      q = i;
    }
    const CharRecord& qb = line[q].base;
    if (bottom_of(u) >= line[q].fit_baseline && bottom_of(u) <= l + c &&
        qb.code != kCodeVerticalRule &&
        (std::abs(right_of(u) - right_of(qb)) <= c || u.width >= 15 * c)) {
      // A last word that starts more than c after the previous record's left edge is left out of
      // the run.
      if (q != p && (qb.line_flags & kLineWordStart) && qb.left - line[q - 1].base.left > c) --q;
      for (int i = p; i <= q; ++i) {
        line[i].base.line_flags |= kLineUnderlined;
        // All but the last record of the run also get kLineUnderlineOn, since the line continues
        // to the next record.
        if (i < q) line[i].base.line_flags |= kLineUnderlineOn;
      }
      // The previous line has already been written back, so its new flags must be written again.
      if (line == ctx->previous) write_previous(ctx);
      ++tally->matched;
      tally->matched_width = static_cast<int16_t>(tally->matched_width + u.width);
      return 1;
    }
  }
  return unmatched();
}

}  // namespace

void fix_marks_and_underscores(LineContext* ctx) {
  // Dots the previous line gave away below it.
  if (ctx->prev_count > 0) {
    LineCharRecord* prev = ctx->previous;
    bool taken = false;
    // Records past the previous line's end are its deleted signs; dot-sized ones tagged as
    // belonging below are offered to the current line.
    for (int i = line_end_index(prev, ctx->prev_count) + 1; i < ctx->prev_count; ++i) {
      LineCharRecord& s = prev[i];
      if ((s.base.line_flags & kBelongsBelow) && dot_sized(s) &&
          attach_stray_from_prev_line(&s, ctx))
        taken = true;
    }
    if (taken) {
      write_previous(ctx);
      line_context_words(ctx);
      line_context_pass(ctx);
    }
  }
  // This line's strays, from the last one back.
  for (int i = ctx->line_count - 1; i > line_end_index(ctx->current, ctx->line_count); --i) {
    LineCharRecord* s = ctx->current + i;
    const uint16_t lf = s->base.line_flags;
    if ((lf & kBelongsAbove) && move_stray_to_prev_line(s, ctx, ctx->line_index)) continue;
    if (s->base.code == '_' || s->base.code == kSetRule) {
      // An underscore or rule is tried on the current line first, then on the previous one.
      if (!match_underline(s, ctx->current, ctx->line_count, ctx->line_index, &ctx->underline_now,
                           ctx) &&
          ctx->prev_count > 0 && ctx->line_index > 0)
        match_underline(s, ctx->previous, ctx->prev_count, ctx->line_index - 1,
                        &ctx->underline_prev, ctx);
      continue;
    }
    if (dot_sized(*s)) attach_stray_in_line(ctx, s);
  }
}

int validate_underlines(LineCharRecord* records, const UnderlineTally& tally) {
  // The end is searched over kLineRecordsMax records, so the buffer must hold a record flagged as
  // the end.
  const int end = line_end_index(records, kLineRecordsMax);
  // Underlines stand only when the unmatched width is under a quarter of the matched: 49 against
  // 200 stands, 50 does not.
  bool stands = 4 * tally.unmatched_width < tally.matched_width;
  if (stands) {
    int start = 0;
    for (int i = 0; i <= end; ++i) {
      if (records[i].base.line_flags & kLineWordStart) start = i;
      if (!(records[i].base.line_flags & (kLineWordEnd | kLineEnd))) continue;
      int n = 0, under = 0;
      for (int k = start; k <= i; ++k) {
        ++n;
        if (records[k].base.line_flags & kLineUnderlined) ++under;
      }
      // A word with some underlined records fails when its other records number more than (n - 1)
      // / 3: of 7 records, 4 underlined fails and 5 does not.
      if (under > 0 && n - under > (n - 1) / 3) stands = false;
      start = i + 1;
    }
  }
  if (stands) return 0;
  for (int i = 0; i <= end; ++i)
    records[i].base.line_flags &= static_cast<uint16_t>(~(kLineUnderlined | kLineUnderlineOn));
  return 1;
}

// ---- stacked lines -------------------------------------------------------------------------------

int reorder_stacked_chars(LineContext* ctx, LineCharRecord* first) {
  LineCharRecord* rec = ctx->current;
  const int n = ctx->line_count;
  const int f0 = static_cast<int>(first - rec);
  if (n <= 0 || f0 < 0 || f0 >= n || n >= kLineRecordsMax) return 0;
  const LineMetrics& m = ctx->metrics[ctx->line_index];
  // H and E fall back to the line's fitted heights, then to the typical height and 154/128 of it.
  const int main_height = m.fit[2], tall_height = m.fit[0];
  const int typical = line_typical_height(rec, n, ctx->metrics, ctx->line_index);
  const int H = m.x_height > 0 ? m.x_height : main_height ? main_height : typical;
  const int E = m.cap_height > 0 ? m.cap_height : tall_height ? tall_height : k128(typical, 154);
  const int f = tol_of(E);
  // The record's baseline: the fitted one, else the line geometry's.
  auto baseline_of = [&](const LineCharRecord& r) {
    int u = r.fit_baseline;
    // Without a fitted baseline, a linear fit in the metrics, with its slope in 4096ths, is used;
    // a baseline above the record's top counts as none.
    if (u == 0 && main_height != 0)
      u = (((r.base.left - m.fit[4]) * m.fit[3] + 2048) >> 12) + m.fit[5];
    return u < r.base.top ? 0 : u;
  };
  int stacked = 0;
  for (int i = f0; i < n; ++i) {
    const CharRecord& r = rec[i].base;
    const int u = baseline_of(rec[i]);
    // A raised record is a letter or digit over 115/128 of H high whose top is at least E plus 2 f
    // above its baseline and whose bottom is above the cap band's lower edge.
    if ((code_class(r.code) & (kClassUpper | kClassLower | kClassDigit)) && 128 * r.height > 115 * H &&
        u && r.top <= u - 2 * f - E && bottom_of(r) < u - E + f)
      ++stacked;
  }
  if (stacked < kStackedMin) return 0;

  // 1. Reading order by left edge; deleted records come back.
  int end = f0;
  while (end < n - 1 && !(rec[end].base.line_flags & kLineEnd)) ++end;
  // Insertion by left edge: each record goes before the first earlier record whose right edge
  // passes its left. Deleted records past the end lose their deleted and direction flags and
  // return into the line.
  for (int i = f0; i < n; ++i) {
    LineCharRecord moving = rec[i];
    moving.base.line_flags &=
        static_cast<uint16_t>(~(kLineDeleted | kBelongsAbove | kBelongsBelow));
    const int limit = i <= end ? i : end + 1;
    int j = f0;
    while (j < limit && right_of(rec[j].base) <= moving.base.left) ++j;
    if (j < limit) {
      // When the end record moves earlier, the record now in its slot becomes the end.
      if (i == end) {
        moving.base.line_flags &= static_cast<uint16_t>(~kLineEnd);
        rec[end - 1].base.line_flags |= kLineEnd;
      }
      std::memmove(rec + j + 1, rec + j, static_cast<size_t>(i - j) * sizeof(LineCharRecord));
      rec[j] = moving;
      if (i > end) ++end;
    } else if (i > end) {
      // A record past the end that sorts last must be the next one, which then becomes the end.
      if (i != end + 1) throw_error(kErrStackedLineOrder);
      rec[end].base.line_flags &= static_cast<uint16_t>(~kLineEnd);
      moving.base.line_flags |= kLineEnd;
      rec[i] = moving;
      end = i;
    } else {
      rec[i] = moving;
    }
  }

  // 2. The mean baseline of the records that sit on theirs.
  long sum = 0;
  int count = 0;
  for (int i = f0; i < n; ++i) {
    const int u = baseline_of(rec[i]);
    // Only records whose baseline lies at or below their vertical middle sit on it and count in
    // the mean.
    if (u && u >= rec[i].base.top + rec[i].base.height / 2) {
      sum += u;
      ++count;
    }
  }
  const int mean = count ? static_cast<int>(sum / count) : 0;

  // 3. The records above that baseline's cap band go first, in order,
  // ahead of a new line-end record.
  int total = n;
  int front = f0;
  for (int i = f0; i < total; ++i) {
    const int u = baseline_of(rec[i]);
    if (!u || !mean) continue;
    // The lower of the mean and the record's own baseline is used, so a record must clear the cap
    // band of both.
    const int mb = std::min(mean, u);
    const CharRecord& r = rec[i].base;
    if (!(r.top <= mb - E - f && bottom_of(r) <= mb - E + f)) continue;
    // On the first raised record a line-end record is inserted at f0, and i steps past the slot it
    // pushed. Raised records go in front of it, so it ends the upper line.
    if (front == f0) {
      std::memmove(rec + f0 + 1, rec + f0, static_cast<size_t>(total - f0) * sizeof(LineCharRecord));
      rec[f0] = LineCharRecord{};
      rec[f0].base.code = kCodeLineEnd;
      ++total;
      ++i;
    }
    const LineCharRecord moving = rec[i];
    std::memmove(rec + front + 1, rec + front, static_cast<size_t>(i - front) * sizeof(LineCharRecord));
    rec[front] = moving;
    ++front;
  }

  // 4. Both lines are found again from scratch.
  for (int i = f0; i < total; ++i) rec[i].base.line_flags = 0;
  return total;
}

// ---- pending sets -------------------------------------------------------------------------------

void apply_pending_alternatives(LineContext* ctx) {
  LineCharRecord* cur = ctx->current;
  const int end = line_end_index(cur, ctx->line_count);
  bool any = false;
  int start = 0;
  for (int i = 0; i <= end; ++i) {
    if (cur[i].base.line_flags & kLineWordStart) start = i;
    // The last record closes a word even without a word or line end flag.
    if (!(cur[i].base.line_flags & (kLineWordEnd | kLineEnd)) && i < end) continue;
    bool changed = false;
    for (int k = start; k <= i; ++k)
      if (cur[k].base.flags & kCharChanged) changed = true;
    if (changed) {
      any = true;
      for (int k = start; k <= i; ++k) {
        CharRecord& r = cur[k].base;
        const int set = pending_set_of(r);
        // In a word with a changed record, each record that is flagged as a set, not itself
        // changed, below the reject codes and holding a pending set becomes that set again with
        // all its members.
        if ((r.flags & kCharIsSet) && !(r.flags & kCharChanged) && r.code < kCodeReject && set) {
          r.code = static_cast<int16_t>(set);
          r.member_mask = set_full_mask(set);
          set_refs_from_shape(&cur[k]);
        }
        // Pending flags clear on every record of such a word.
        r.line_flags &= static_cast<uint16_t>(~kLinePending);
      }
    }
    start = i + 1;
  }
  if (any) finish_line_words(ctx, cur, ctx->line_count);
}

// ---- digit one beside a narrow gap --------------------------------------------------------------

namespace {

// A digit one, or a set holding one in a word of digits (or signs only).
bool is_digit_one(LineContext* ctx, int i) {
  const CharRecord& r = ctx->current[i].base;
  if (r.code == '1') return true;
  // A set counts only when it holds '1' and its word is of a digit kind above 1.
  return code_is_set(r.code) && set_has_member(r, '1') &&
         word_digit_kind(ctx->current + i, 0, ctx) > 1;
}

}  // namespace

bool join_digit_one_gaps(LineContext* ctx, int8_t* gap_codes) {
  LineMetrics& m = ctx->metrics[ctx->line_index];
  const int S = m.word_gap;
  const int P = m.letter_gap;
  if (S <= 0) return false;
  const int c = m.x_height > 0 ? m.x_height : 2 * m.cap_height / 3;
  LineCharRecord* cur = ctx->current;
  bool closed = false;
  // Joins the gap after record a (a + 1 its neighbour).
  auto try_join = [&](int a) {
    CharRecord& x = cur[a].base;
    CharRecord& y = cur[a + 1].base;
    if (!(x.line_flags & kLineWordEnd) || !(y.line_flags & kLineWordStart)) return;
    // Records of different classes may join; records of one nonzero class need a class whose
    // pitch_alt is within 1.
    bool classes_ok = x.font_class != y.font_class;
    if (!classes_ok && x.font_class != 0) {
      const FontClass* fc = font_class_of(ctx, x.font_class);
      classes_ok = fc && std::abs(fc->pitch_alt) <= 1;
    }
    const int gap = y.left - right_of(x);
    // The gap must be narrower than both the word gap and c, and the line must still have more
    // than 3 words; word_count drops with each join, so joining stops at 3.
    if (!classes_ok || gap >= S || gap >= c || m.word_count <= 3) return;
    // The closed gap is recorded as a letter gap.
    gap_codes[a] = static_cast<int8_t>(P);
    x.line_flags &= static_cast<uint16_t>(~kLineWordEnd);
    y.line_flags &= static_cast<uint16_t>(~kLineWordStart);
    // When the joined record is deleted, the word it now ends is flagged for recheck from its
    // first record.
    if (y.line_flags & kLineDeleted) {
      int w = a;
      while (w > 0 && !(cur[w].base.line_flags & kLineWordStart)) --w;
      word_flag_for_recheck(cur + w);
    }
    --m.word_count;
    closed = true;
  };
  const int end = line_end_index(cur, ctx->line_count);
  for (int i = 0; i <= end; ++i) {
    const CharRecord& r = cur[i].base;
    if (!(r.line_flags & (kLineWordStart | kLineWordEnd))) continue;
    if (r.line_flags & (kLineDeleted | kLinePending)) continue;
    if (!is_digit_one(ctx, i)) continue;
    // A digit one ending a word joins the digit word after it, and one starting a word joins the
    // digit word before it.
    if ((r.line_flags & kLineWordEnd) && i < end && word_digit_kind(cur + i + 1, 0, ctx) > 1)
      try_join(i);
    if ((cur[i].base.line_flags & kLineWordStart) && i > 0 &&
        word_digit_kind(cur + i - 1, 0, ctx) > 1)
      try_join(i - 1);
  }
  return closed;
}
