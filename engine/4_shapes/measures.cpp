// Shared measures of the shape tests.
#include "4_shapes/measures.h"

#include <algorithm>
#include <cstdlib>

#include "1_base/bits.h"
#include "1_base/intmath.h"
#include "2_records/glyph_store.h"
#include "3_geometry/current_glyph.h"
#include "3_geometry/glyph_ops.h"
#include "3_geometry/profile.h"
#include "3_geometry/trig_tables.h"
#include "4_shapes/letter_notation.h"
#include "4_shapes/shape_inputs.h"
#include "4_shapes/shape_util.h"

// ---- falling segments -----------------------------------------------------------

int profile_min_on_falling_segments(int a, const PolyProfile* fit) {
  const int last = poly_last_of(fit);
  int best = 0;
  int best_rise = 0;
  // The scan starts at max(a, 0), so a negative a starts at vertex 0, and it stops before the last
  // vertex. Only a vertex whose turn is below -15 competes.
  for (int i = std::max(a, 0); i < last; ++i) {
    if (fit->turn[i] >= -15) continue;
    // best_rise starts at 0, so only a negative rise can win, and the strict comparison keeps the
    // first of equal rises. With no candidate the result stays 0. Example: rises of -3 at vertex 4
    // and -3 at vertex 7 give 4.
    if (fit->rise[i] < best_rise) {
      best_rise = fit->rise[i];
      best = i;
    }
  }
  return best;
}

// ---- mask tightening ----------------------------------------------------------------

void repair_fill_glyph_row(int r) {
  CurrentGlyphState& g = current_glyph_state();
  StoredGlyph* entry = g.current_store_entry;
  if (r == 0 || entry == nullptr) return;
  const BitImage& cur = g.current_glyph->header;
  // Maps row r of the current glyph into the stored glyph's rows by adding the difference of the
  // two tops, shifted down by the current scale_shift. Example: tops 20 and 12 with shift 1 give
  // an offset of 4, so r = 3 becomes row 7.
  const int row = r + ((cur.top - g.base_glyph->header.top) >> cur.scale_shift);
  // The outer mask has rows + 1 rows; a row outside it names no pixel of the
  // stored glyph, so there is nothing to forbid.
  if (row < 0 || row > entry->rows) return;
  // Rows of the outer mask are stored_glyph_mask_stride bytes apart, so this row's bytes start at
  // row times that stride.
  uint8_t* mask = stored_glyph_outer_mask(entry) + row * stored_glyph_mask_stride(entry);
  // Sets bits 0 to width - 1, which is the whole row, so no later match may place ink there.
  bits_set_span(mask, 0, entry->width);
}

// ---- the stem of an i ----------------------------------------------------------------

int check_i_stem_shape(int top, int length) {
  const LetterGlyph& g = shape_view();
  const PolyProfile* INK = g.INK();
  const int last = poly_last_of(INK);

  // k is the INK vertex of least value, searched backward so that the last of equal minima wins. A
  // negative k means nothing was found, and the stem is refused.
  int k = profile_argmin_back(INK->value, 0, last);
  if (k < 0) return 0;
  // A sharp inward turn right after k, followed by a long (over 75 percent of length) and nearly
  // flat (angle below 6) segment, refuses the shape.
  if (k + 1 <= last && INK->turn[k + 1] < -55 && percent_of(INK->run[k + 1], length) > 75 &&
      INK->angle[k + 1] < 6)
    return 0;

  // e leaves out a last segment that falls steeper than -60, so that segment does not enter the
  // searches that end at e.
  int e = last;
  if (last >= 1 && INK->angle[last - 1] < -60) e = last - 1;

  // s is the segment of least angle between k and e - 1. If it falls (angle below 0) and starts in
  // the upper half of the stem, measured from top, the shape is refused.
  const int s = profile_argmin_fwd(INK->angle, k, e - 1);
  if (s < 0) return 0;
  if (INK->angle[s] < 0 && percent_of(INK->pos[s] - top, length) < 50) return 0;

  // A turn is only looked for when at least two vertices lie strictly between k and e.
  if (k < e - 2) {
    // index_of_max16 scans e - 1 - k turns, starting at vertex k + 1. Subtracting the array base
    // turns the returned pointer into a vertex index. Example: k = 2 and e = 7 scan vertices 3 to
    // 6.
    const int t = static_cast<int>(index_of_max16(INK->turn + k + 1, e - 1 - k) - INK->turn);
    // A sharp outward turn (above 30) refuses when the segment after it rises by more than 2, or
    // when the vertex sits below 75 percent of R.
    if (INK->turn[t] > 30 && (INK->rise[t] > 2 || percent_of(INK->pos[t], g.R) > 75)) return 0;
  }

  // If the segment leaving k is steep (over 50), the split point moves to the next vertex, unless
  // k is already the last vertex.
  if (INK->angle[k] > 50 && k < last) ++k;
  const int p = INK->pos[k];
  const int rows = g.R;
  // Rows p to R - 1 are split in two: the first (R - p) / 2 rows are upper and the rest are lower.
  // Example: R = 20 and p = 8 give upper rows 8 to 13 and lower rows 14 to 19.
  const int upper_rows = (rows - p) / 2;
  int upper = 0;
  int lower = 0;
  for (int r = p; r < rows; ++r) {
    // The cast reads each row's ink sample as a value from 0 to 255 rather than as a signed byte.
    const int v = static_cast<uint8_t>(g.up->row_ink.samples[r]);
    if (r < p + upper_rows)
      upper += v;
    else
      lower += v;
  }
  // A nearly upright stretch (mean angle at most 14 from k to e) whose upper ink is at least 60
  // percent of its lower ink refuses. Every other shape passes.
  if (poly_mean_angle(INK, k, e) <= 14 && percent_of(upper, lower) >= 60) return 0;
  return 1;
}

// ---- an i whose dot touches the stem -------------------------------------------------

int check_i_dot_and_stem(const PolyProfile* left, const PolyProfile* right) {
  const LetterGlyph& g = shape_view();
  const int rows = g.R;
  const int width = g.W;

  // The cheap H and V share limits and the first left angle come first, so the vertex walks below
  // run only on candidates that pass them.
  if (g.H(0) != 0 || g.H(1) < 85 || g.H(2) > 10 || g.H(3) > 10 || g.H(4) != 0) return 0;
  if (g.V(0) != 0 || g.V(3) > 25 || g.V(4) != 0) return 0;
  if (left->angle[0] > 15) return 0;

  const int last = poly_last_of(left);
  if (last < 1) return 0;
  // k walks from vertex 1 past every vertex with a positive turn and stops at the first
  // non-positive turn, or at last. That vertex must lie between 15 and 31 percent of R, and the
  // segment after it must fall at -52 or steeper.
  int k = 1;
  while (k < last && left->turn[k] > 0) ++k;
  const int pk = percent_of(left->pos[k], rows);
  if (pk < 15 || pk > 31 || left->angle[k] > -52) return 0;

  // The same walk, started at k + 1, finds j, which must lie between 32 and 55 percent of R. If k
  // is already last there is no j, and the shape is refused.
  if (k + 1 > last) return 0;
  int j = k + 1;
  while (j < last && left->turn[j] > 0) ++j;
  const int pj = percent_of(left->pos[j], rows);
  if (pj < 32 || pj > 55) return 0;

  // The least left value from k to j refuses only when it is both above 2 and above 22 percent of
  // W, so a narrow glyph can pass with small absolute values.
  const int m = profile_min(left->value, k, j);
  if (m > 2 && percent_of(m, width) > 22) return 0;

  // A short segment after j (run at most frac128(15, R)) that climbs between 1 and 59 degrees is
  // stepped over, so j lands past it.
  if (left->run[j] <= frac128(15, rows) && left->angle[j] >= 1 && left->angle[j] <= 59) ++j;

  if (j + 1 > last) return 0;
  // i is the first vertex after j whose turn has a magnitude of 25 or more, or last if there is
  // none.
  int i = j + 1;
  while (i < last && std::abs(left->turn[i]) < 25) ++i;
  // The stretch from j to i must span 20 to 55 percent of R, its chord angle from segment_angle
  // must lie between -10 and 10, and the segment after i must fall to -20 or below.
  const int span = percent_of(left->pos[i] - left->pos[j], rows);
  if (span < 20 || span > 55) return 0;
  const int dir = segment_angle(left->pos[j], left->value[j], left->pos[i], left->value[i]);
  if (dir < -10 || dir > 10 || left->angle[i] > -20) return 0;

  const int rlast = poly_last_of(right);
  // v is the vertex of the longest run of right within 0 to rlast - 1, found by profile_argmax_fwd
  // over the runs taken as signed values. A result of -1 refuses.
  const int v = profile_argmax_fwd(profile_signed(right->run), 0, rlast - 1);
  if (v < 0) return 0;
  // That segment must start in the upper half, run at least 26 percent of R, and have an angle
  // within 10 of 0.
  if (percent_of(right->pos[v], rows) > 50 || percent_of(right->run[v], rows) < 26 ||
      right->angle[v] < -10 || right->angle[v] > 10)
    return 0;

  // When v is vertex 0, nothing lies above the segment to check.
  if (v != 0) {
    if (right->turn[v] < 0) {
      // b is v, or v - 1 when v turns in only slightly (turn above -10), v > 1 and the run before
      // v is short. Either way b is at least 1, so rise[b - 1] exists.
      int b = v;
      if (right->turn[v] > -10 && v > 1 && right->run[v - 1] <= frac128(15, rows)) b = v - 1;
      if (!poly_turns_nonneg(right, 0, b)) return 0;
      if (percent_of(right->rise[b - 1], width) > 28) return 0;
    }
    // t is the RD vertex of greatest value from 0 to v. A value above 1 requires t of at least 1,
    // no negative turn of right before t, and a segment before t that rises at most 33 percent of
    // W unless its angle is 55 or more.
    const int t = profile_argmax_fwd(g.RD->value, 0, v);
    if (t < 0) return 0;
    if (g.RD->value[t] > 1) {
      if (t < 1) return 0;
      if (!poly_turns_nonneg(right, 0, t)) return 0;
      if (percent_of(right->rise[t - 1], width) > 33 && right->angle[t - 1] < 55) return 0;
    }
  }

  // When a segment after v comes before the last one, it must fall to -15 or below.
  if (v < rlast - 1 && right->angle[v + 1] > -15) return 0;
  return 1;
}

// ---- a single stroke -------------------------------------------------------------------

int glyph_rows_single_stroke() {
  const LetterGlyph& g = shape_view();
  return g.H(0) == 0 && g.H(1) == 100 && g.H(2) == 0 && g.H(3) == 0 && g.H(4) == 0 && g.M(1) > 45 &&
                 g.M(1) < 55
             ? 1
             : 0;
}

// ---- the question sign ---------------------------------------------------------------------

namespace {

// Work values of the question-sign measure, each set by the step that
// measures it.
struct QuestionWork {
  LetterGlyph g;    // the pair measured
  int gap_row = 0;  // the gap between hook and dot: its row and height
  int gap_pct = 0;
  // -1 means no vertex. It is set only when H(0) is non-zero, and question_dot_fits refuses a
  // dotted glyph that has none.
  int gap_vertex = -1;  // the right fit's vertex at or before the gap row
  // Set to 1 only when the gap row itself has no crossings. It loosens the top-arc limits and adds
  // a test of the dot.
  int dotted = 0;       // blank rows between hook and dot
  int pk = 0;           // the hook's notch on the left: its vertex and row
  int hook_row = 0;
  int k2 = 0;       // the right fit's least value, last of equals
  int notches = 0;  // notches on the right
};

// Steps 1 to 3: few blank rows, and the gap between hook and dot low down.
bool question_gap_found(QuestionWork& q) {
  const LetterGlyph& g = q.g;
  const CrossingBlock& cb = g.up->crossings;
  // 1. Not too many blank rows.
  if (g.H(0) > 30) return false;
  // 2. The gap between hook and dot: row i, height b.
  int& i = q.gap_row;
  int& b = q.gap_pct;
  if (g.H(0) != 0) {
    // i starts at the mean blank row, (R - 1) times M(0) / 100. Example: R = 41 and M(0) = 80 give
    // row 32.
    i = (g.R - 1) * g.M(0) / 100;
    q.gap_vertex = poly_vertex_at_or_before(g.F, i);
    // When row i has no crossings, i moves down to the last row of that blank run, and b becomes
    // its percentage. Otherwise b keeps M(0).
    if (cb.crossings[i] == 0) {
      while (i + 1 < g.R && cb.crossings[i + 1] == 0) ++i;
      b = percent_of(i, g.R - 1);
      q.dotted = 1;
    } else {
      b = g.M(0);
    }
  } else {
    const PolyProfile* INK = g.INK();
    const int ilast = poly_last_of(INK);
    // With no blank rows, the gap is the INK vertex of least value, last of equals, searched from
    // the vertex at or before half of R up to ilast - 2.
    const int from = poly_vertex_at_or_before(INK, g.R / 2);
    if (from < 0) return false;
    const int k = profile_argmin_back(INK->value, from, ilast - 2);
    if (k < 0) return false;
    i = INK->pos[k];
    b = percent_of(i, g.R - 1);
    // mx is the largest INK value from k to the end. The rows below i, times 100, divided by mx
    // must lie from 70 to 160. Example: R = 40 and i = 30 leave 9 rows, and mx = 8 gives 112,
    // which passes. An mx below 1 refuses before the division.
    const int mx = profile_max(INK->value, k, ilast);
    if (mx < 1) return false;
    const int ratio = (g.R - i - 1) * 100 / mx;
    if (ratio < 70 || ratio > 160) return false;
  }
  // 3.
  return b >= 65 && b <= 95;
}

// Steps 4 and 5: the hook's notch on the left, in the upper half, its row
// crossed once and closed above.
bool question_hook_fits(QuestionWork& q) {
  const LetterGlyph& g = q.g;
  const CrossingBlock& cb = g.up->crossings;
  // 4. The hook's notch on the left.
  uint8_t lpeaks[kPolyMaxPeaks];
  // LD must show one or two peaks. The first is taken as the hook's notch, and poly_peak_feet puts
  // its upper foot in hook_top.
  const int lp = poly_count_peaks(lpeaks, g.LD);
  if (lp < 1 || lp > 2) return false;
  const int pk = q.pk = lpeaks[0];
  int hook_top = 0;
  int foot_b = 0;
  poly_peak_feet(g.LD, pk, &hook_top, &foot_b);
  const int hook_row = q.hook_row = g.G->pos[pk];
  // Both the upper foot and the notch must lie within the top half of R.
  if (percent_of(g.G->pos[hook_top], g.R) >= 50) return false;
  if (percent_of(hook_row, g.R) > 50) return false;
  // A notch above 40 percent must also be deep: its G value must be at least 30 percent of W past
  // the upper foot, and the row's ink plus that value must be at least 70 percent of W.
  if (percent_of(hook_row, g.R) < 40) {
    if (percent_of(g.G->value[pk] - g.G->value[hook_top], g.W) < 30) return false;
    if (percent_of(static_cast<uint8_t>(g.up->row_ink.samples[hook_row]) + g.G->value[pk], g.W) <
        70)
      return false;
  }
  // 5. The hook's row is crossed once; a crossed-twice row above it must close the hook.
  if (cb.crossings[hook_row] != 1) return false;
  // j is the first row above the hook row that is crossed more than once. With no such row, the
  // hook needs no closing.
  int j = -1;
  for (int r = 0; r < hook_row; ++r)
    if (cb.crossings[r] > 1) {
      j = r;
      break;
    }
  if (j >= 0) {
    // The trace starts two columns short of the notch's G value on the hook row. An end point
    // closes the hook when it lies at least 30 percent of W across, is not row 0, and is at most
    // 10 percent of R below j; rows above j pass.
    const int c0 = g.G->value[pk] - 2;
    auto closes = [&](int r, int c) {
      return percent_of(c, g.W) >= 30 && r != 0 && percent_of(r - j, g.R) <= 10;
    };
    int r = 0;
    int c = 0;
    glyph_trace_ink_boundary(g.up, hook_row, c0, 0, &r, &c, nullptr);
    if (!closes(r, c)) {
      // When the boundary trace does not close the hook, an edge walk from the same point gets a
      // second try.
      glyph_walk_edge(g.up, hook_row, c0, 0, &r, &c);
      if (!closes(r, c)) return false;
    }
  }
  return true;
}

// Steps 6 and 7: the right side bulges out down to the hook's row, with
// at most two notches below its widest point.
bool question_right_side_fits(QuestionWork& q) {
  const LetterGlyph& g = q.g;
  const PolyProfile* F = g.F;
  // 6. The right side bulges out down to the hook's row.
  const int rlast = poly_last_of(F);
  // vp is the first F vertex at or after the hook row. Every turn of F from 0 to vp must be
  // non-negative.
  const int vp = poly_vertex_at_or_after(F, q.hook_row);
  if (vp < 0 || !poly_turns_nonneg(F, 0, vp)) return false;
  // k2 is the least F value, with the last of equals winning, and it must lie no lower than 55
  // percent of R.
  const int k2 = q.k2 = profile_argmin_back(F->value, 0, rlast);
  if (k2 < 0 || percent_of(F->pos[k2], g.R) > 55) return false;
  // 7. Notches on the right.
  uint8_t rpeaks[kPolyMaxPeaks];
  const int m = q.notches = poly_count_peaks(rpeaks, g.RD);
  // With no RD peak, the last F vertex after k2 with a negative turn, searched upward from rlast -
  // 1, must lie in the lower half. F from k2 to the end must also average an angle of at least 15.
  if (m == 0) {
    int met = -1;
    for (int t = rlast - 1; t > k2; --t)
      if (F->turn[t] < 0) {
        met = t;
        break;
      }
    if (met < 0 || percent_of(F->pos[met], g.R) < 50) return false;
    if (poly_mean_angle(F, k2, rlast) < 15) return false;
  } else if (m > 2) {
    return false;
  } else {
    // With one or two peaks, the first must lie at 55 percent of R - 1 or lower (45 percent for
    // two), and F must average at least 10 from k2 to it. A second peak must sit no lower than the
    // gap row.
    const int row0 = F->pos[rpeaks[0]];
    if (percent_of(row0, g.R - 1) < (m == 1 ? 55 : 45)) return false;
    if (poly_mean_angle(F, k2, rpeaks[0]) < 10) return false;
    if (m == 2 && F->pos[rpeaks[1]] > q.gap_row) return false;
  }
  return true;
}

// Steps 8 and 9: column crossings between the hook and the gap, and above
// the gap; *out is 1 when rows between them are crossed twice.
bool question_columns_fit(const QuestionWork& q, int* out) {
  const LetterGlyph& g = q.g;
  const int i = q.gap_row;
  // The scratch block is shared and refilled by each band call, so its class shares are read right
  // after each fill.
  CrossingBlock* scratch = shape_test_inputs().scratch_crossings;
  // This runs after question_right_side_fits, so notches is 0, 1 or 2 here. The band tests below
  // apply only to 0 and 1.
  if (q.notches != 2) {
    // The band runs from the hook row to the gap row on the turned twin. More than 25 percent in
    // class 2 refuses.
    glyph_band_row_crossings(scratch, g.turned, 0, q.hook_row, g.W - 1, i);
    if (scratch->class_percent[2] > 25) return false;
    // *out records a row of g.up crossed twice between the hook and the gap. The loop stops at the
    // first such row.
    for (int r = q.hook_row; r < i; ++r)
      if (g.up->crossings.crossings[r] == 2) {
        *out = 1;
        break;
      }
  }
  // A second band runs from row 0 to the gap row. More than 30 percent in class 3 refuses, unless
  // there are two notches.
  glyph_band_row_crossings(scratch, g.turned, 0, 0, g.W - 1, i);
  return !(q.notches != 2 && scratch->class_percent[3] > 30);
}

// Step 10: the dot, on the bottom profile.
bool question_dot_fits(const QuestionWork& q) {
  const LetterGlyph& g = q.g;
  const PolyProfile* BF = g.BF;
  const int blast = poly_last_of(BF);
  // R minus the gap row is the limit for BF values. first_low and last_low are the first and last
  // vertices within that limit.
  const int first_low = profile_find_le_fwd(BF->value, 0, blast, g.R - q.gap_row);
  const int last_low = profile_find_le_back(BF->value, 0, blast, g.R - q.gap_row);
  if (first_low < 0 || last_low < 0) return false;
  // A single such vertex passes when it sits at least 20 percent of W along.
  if (first_low == last_low) return percent_of(BF->pos[first_low], g.W) >= 20;
  // Several such vertices must spread over no more than 55 percent of W.
  if (percent_of(BF->pos[last_low] - BF->pos[first_low], g.W) > 55) return false;
  if (q.dotted) {
    if (q.gap_vertex < 0) return false;
    // For a dotted glyph, the row just above the gap vertex's F row is used. Row 0, or no gap
    // vertex, refuses.
    const int row = g.F->pos[q.gap_vertex] - 1;
    if (row < 0) return false;
    // The right sample on that row, plus last_low's position, minus W, must stay within 35 percent
    // of W.
    if (percent_of(g.right->samples[row] + BF->pos[last_low] - g.W, g.W) > 35) return false;
  }
  return true;
}

// Step 11: the top arc, on the top profile.
bool question_top_arc_fits(const QuestionWork& q) {
  const LetterGlyph& g = q.g;
  const PolyProfile* TF = g.TF;
  const int tlast = poly_last_of(TF);
  // a1 and a2 are the first and last TF vertices within frac128(51, R). No turn between them may
  // be negative.
  const int limit = frac128(51, g.R);
  const int a1 = profile_find_le_fwd(TF->value, 0, tlast, limit);
  const int a2 = profile_find_le_back(TF->value, 0, tlast, limit);
  if (a1 < 0 || a2 < 0) return false;
  if (!poly_turns_nonneg(TF, a1, a2)) return false;
  // A dotted glyph is allowed a shorter and flatter arc: a span of 40 rather than 80 percent of W
  // - 1, and a mean absolute angle of 10 rather than 14.
  if (percent_of(TF->pos[a2] - TF->pos[a1], g.W - 1) < (q.dotted ? 40 : 80)) return false;
  return poly_mean_abs_angle(TF, a1, a2) >= (q.dotted ? 10 : 14);
}

}  // namespace

// *out is cleared before any test, so a refusal before question_columns_fit leaves it at 0.
int shape_is_question_mark(const GlyphImage* up, const GlyphImage* turned, int* out) {
  *out = 0;
  QuestionWork q;
  q.g = glyph_view(up, turned);
  // Requiring R and W of at least 2 keeps the R - 1 and W - 1 divisors used by the steps non-zero.
  if (q.g.R < 2 || q.g.W < 2) return 0;
  // The steps run in order and stop at the first refusal. Later steps read q fields that earlier
  // ones set: gap_row, gap_vertex, dotted, hook_row, k2 and notches.
  if (!question_gap_found(q) || !question_hook_fits(q) || !question_right_side_fits(q) ||
      !question_columns_fit(q, out) || !question_dot_fits(q) || !question_top_arc_fits(q))
    return 0;
  return 63;
}

// ---- the shape detail -----------------------------------------------------------------------

void compute_shape_detail(int flag) {
  CurrentGlyphState& state = current_glyph_state();
  const GlyphImage* glyph = shape_view().up;
  // When bit 0 of the header flags is set and a base glyph exists, the base glyph is measured in
  // place of g.up.
  if ((glyph->header.flags & 1) && state.base_glyph != nullptr) glyph = state.base_glyph;
  const int rows = glyph->header.rows;
  const int width = glyph->header.width;
  const int shift = glyph->header.scale_shift;

  // Notch length at the deepest vertex of the right profile.
  const EdgeProfileSet& right = glyph->right;
  int length = 0;
  // d is the deepest vertex of the right depth fit. A zero depth leaves length at 0.
  const int d = poly_deepest_vertex(&right.depth);
  if (d >= 0 && right.depth.value[d] != 0) {
    const int p = right.fine.pos[d];
    // h is half the fine value at d. below and above are the nearest rows on each side of p whose
    // sample is at most h.
    const int h = right.fine.value[d] / 2;
    const int below = profile_find_le_fwd(right.samples, p, rows - 1, h);
    // Example: above 10, below 18 and shift 1 give (18 - 10) << 1 = 16. The cap of 127 keeps the
    // length within 7 bits.
    const int above = profile_find_le_back(right.samples, 0, p, h);
    // A search that finds no row gives -1; the difference is kept as it is.
    length = std::min((below - above) << shift, 127);
  }
  // The length goes into bits 8 to 14, and flag 1 sets bit 15. Example: length 16 with flag 1
  // gives (16 | 0x80) << 8 = 0x9000.
  int aux = ((length | (flag == 1 ? 0x80 : 0)) << 8) & 0xFFFF;

  // Ink of the upper-right quarter.
  GlyphImage* quarter = shape_test_inputs().scratch_glyph_a;
  // The quarter is copied into the shared scratch glyph, which each call overwrites.
  glyph_extract_rect(quarter, glyph, 0, width / 2, rows / 2, width - 1);
  const int ink = count_set_bits(quarter->header.bits(), quarter->header.size);
  // The count of set pixels is scaled by 4 to the power shift and capped at 255 to fit the low
  // byte. Example: 70 pixels at shift 1 give 280, which is stored as 255.
  aux |= std::min(ink << (2 * shift), 255);
  state.test_aux = aux;
}

// ---- bridging stroke gaps --------------------------------------------------------------------

namespace {

// Bridge length limit check: 512 / cos(a) x dy against L.
bool gap_bridge_too_long(int a, int dy, int limit) {
  return static_cast<long>(trig_secant_table[a]) * dy > limit;
}

void gap_set_pixel(GlyphImage* g, int side, int row, int dist) {
  const int rows = g->header.rows;
  const int width = g->header.width;
  // A negative distance is held at 0, the border column.
  if (dist < 0) dist = 0;
  // Side 0 counts columns from column 0, and side 1 counts from the last column, so there dist 0
  // is column width - 1.
  const int col = side == 0 ? dist : width - dist - 1;
  // Points outside the image are dropped, so a bridge may be clipped at the border.
  if (row < 0 || row >= rows || col < 0 || col >= width) return;
  // Bits run most significant first. Example: column 10 is byte 1 with mask 0x80 >> 2 = 0x20.
  g->header.row(row)[col >> 3] |= static_cast<uint8_t>(0x80u >> (col & 7));
}

}  // namespace

int profile_find_stroke_gap(GlyphImage* glyph, int f) {
  const int side = f & 1;
  const EdgeProfileSet* set = side ? &glyph->right : &glyph->left;
  const PolyProfile* depth = &set->depth;
  const PolyProfile* fine = &set->fine;
  const int last = poly_last_of(depth);
  const int rows = glyph->header.rows;

  // The limit starts at 1792 for f 0 and 1 and at 2304 otherwise, grows with the larger of count
  // and extent, and is capped at 3328. Example: m = 30 gives (291840 - 9664) >> 7 = 2204, which
  // replaces 1792.
  int limit = (f == 0 || f == 1) ? 1792 : 2304;
  const int m = std::max<int>(set->count, set->extent);
  limit = std::max(limit, (9728 * m - 9664) >> 7);
  limit = std::min(limit, 3328);

  uint8_t peaks[kPolyMaxPeaks];
  const int n = poly_count_peaks(peaks, depth);
  int done = 0;
  for (int q = 0; q < n; ++q) {
    const int pk = peaks[q];
    // lo and hi are the nearest vertices on each side of the peak whose depth is at least 2 below
    // it. A notch more than 3 vertices wide is left alone.
    const int lo = profile_find_le_back(depth->value, 0, pk, depth->value[pk] - 2);
    const int hi = profile_find_le_fwd(depth->value, pk, last, depth->value[pk] - 2);
    if (lo < 0 || hi < 0 || hi - lo > 3) continue;
    // Both walls must be steep: above 60 going into the notch and below -60 coming out.
    if (depth->angle[lo] < 60 || depth->angle[hi - 1] > -60) continue;
    const int P0 = fine->pos[lo];
    const int P1 = fine->pos[hi];
    // A mouth longer than 1.5 times the limit, over 512 per row, is skipped early. Example: limit
    // 1792 allows P1 - P0 of at most 5.
    if (512 * (P1 - P0) > 3 * limit / 2) continue;

    // h is 86/128 of the peak depth, rounded, but no less than the depth at either wall. Example:
    // depth 10 gives (860 + 64) >> 7 = 7.
    int h = (depth->value[pk] * 86 + 64) >> 7;
    h = std::max({h, static_cast<int>(depth->value[lo]), static_cast<int>(depth->value[hi])});
    // Adding fine minus depth at the peak moves h onto the same scale as the samples.
    const int level = h + fine->value[pk] - depth->value[pk];
    int first = -1;
    int lastrow = -1;
    // first and lastrow bound the rows inside the mouth whose sample goes past level.
    for (int r = P0 + 1; r < P1 && r < rows; ++r)
      if (set->samples[r] > level) {
        if (first < 0) first = r;
        lastrow = r;
      }
    if (first < 0) continue;

    // The bridge joins the rows just outside that stretch. If r1 falls past the last row, the
    // notch is skipped.
    int r0 = first - 1;
    int r1 = lastrow + 1;
    if (r1 >= rows) continue;
    int e0 = set->samples[r0];
    int e1 = set->samples[r1];
    int dx = e1 - e0;
    int dy = r1 - r0;
    // a is the absolute angle of the chord. A chord too long for the limit falls back to the wall
    // vertices lo and hi, and if that also fails the notch is skipped.
    int a = std::abs(atan2_deg(dy, dx));
    if (gap_bridge_too_long(a, dy, limit)) {
      r0 = P0;
      r1 = P1;
      e0 = fine->value[lo];
      e1 = fine->value[hi];
      dx = e1 - e0;
      dy = r1 - r0;
      a = std::abs(atan2_deg(dy, dx));
      if (gap_bridge_too_long(a, dy, limit)) continue;
    }

    // The side's flag is set once a bridge is accepted, before any pixel is drawn.
    glyph->header.flags |= side == 0 ? kGlyphGapBridgedLeft : kGlyphGapBridgedRight;
    done = 1;

    // Below 45 degrees one pixel is set per row, and the distance moves by dx / dy per row, kept
    // in sixteenths. Example: e0 = 4, e1 = 8 and dy = 4 give step 16 and distances 5, 6 and 7.
    if (a < 45) {
      const int step = dx * 16 / dy;
      int dist16 = e0 * 16;
      for (int r = r0 + 1; r < r1; ++r) {
        dist16 += step;
        gap_set_pixel(glyph, side, r, dist16 >> 4);
      }
    } else {
      // Along the distance, from the nearer end to the farther (exclusive).
      const int step = dy * 16 / dx;
      const int from = dx > 0 ? e0 : e1;
      const int to = dx > 0 ? e1 : e0;
      // When dx is negative, the walk starts at r1 with a negative step, so the row moves back
      // toward r0 as the distance grows.
      int row16 = (dx > 0 ? r0 : r1) * 16;
      for (int e = from + 1; e < to; ++e) {
        row16 += step;
        gap_set_pixel(glyph, side, row16 >> 4, e);
      }
    }
  }
  // The result is 1 when any notch on this side was bridged.
  return done;
}

// ---- peaks -------------------------------------------------------------------------------------

int merge_shallow_peaks(uint8_t* peaks, uint8_t* left, uint8_t* right, const PolyProfile* fit,
                        int a) {
  // A fit with fewer than 3 vertices cannot hold a peak.
  if (fit->vertex_count < 3) return 0;
  const int n = poly_count_peaks(peaks, fit);
  if (n == 0) return 0;
  // The feet of each peak are stored beside it as bytes before merging.
  for (int k = 0; k < n; ++k) {
    int l = 0;
    int r = 0;
    poly_peak_feet(fit, peaks[k], &l, &r);
    left[k] = static_cast<uint8_t>(l);
    right[k] = static_cast<uint8_t>(r);
  }
  const int8_t* v = fit->value;
  int m = 0;  // index of the current kept entry
  // m indexes the last kept peak. A next peak stays separate only when the kept peak rises more
  // than a above its right foot and the new peak rises more than a above its left foot.
  for (int k = 1; k < n; ++k) {
    const int p = peaks[m];
    const int q = peaks[k];
    if (v[p] - v[right[m]] > a && v[q] - v[left[k]] > a) {
      ++m;
      peaks[m] = peaks[k];
      left[m] = left[k];
      right[m] = right[k];
    } else {
      // A merged peak extends the kept entry's right foot and keeps the higher of the two peaks,
      // the earlier one on ties. Example: with a = 2, a kept value of 9 with right foot 5 and a
      // next value of 6 with left foot 5 give 6 - 5 = 1, which is not above 2, so they merge and 9
      // stays.
      right[m] = right[k];
      if (v[p] < v[q]) peaks[m] = static_cast<uint8_t>(q);
    }
  }
  const int kept = m + 1;
  // A single kept peak whose value is below a counts as no peak.
  if (kept == 1 && v[peaks[0]] < a) return 0;
  return kept;
}

int poly_count_peaks_tolerant(uint8_t* out, const PolyProfile* fit) {
  if (fit->vertex_count < 3) return 0;
  const int last = poly_last_of(fit);
  int level = 0;
  bool rising = false;
  int candidate = 0;
  int count = 0;
  // record stops storing at kPolyMaxPeaks, and when out is null it only counts.
  auto record = [&](int vertex) {
    if (count == kPolyMaxPeaks) return;
    if (out != nullptr) out[count] = static_cast<uint8_t>(vertex);
    ++count;
  };
  // level follows the values only when they move by more than 2. A jump up marks the current
  // vertex as the candidate, and a drop of more than 2 below level records that candidate once.
  // Example: values 0, 5, 6, 9, 4 record vertex 3, because 6 is not above 5 + 2.
  for (int i = 0; i <= last; ++i) {
    const int v = fit->value[i];
    if (v > level + 2) {
      candidate = i;
      rising = true;
      level = v;
    } else if (v < level - 2) {
      level = v;
      if (rising) {
        record(candidate);
        rising = false;
      }
    }
  }
  // A rise that is still open at the last vertex counts as a peak.
  if (rising) record(candidate);
  return count;
}

void inner_mask_set(StoredGlyph* s, int r, int c, int n) {
  // The inner mask has only rows 0 to rows - 2.
  if (r < 0 || r > s->rows - 2) return;
  const int stride = stored_glyph_mask_stride(s);
  // A negative start trims the span from the left. Example: c = -3 and n = 5 set columns 0 and 1.
  if (c < 0) {
    n += c;
    c = 0;
  }
  // The span is held to the row's 8 * stride bits. If nothing is left, no bit is set.
  n = std::min(n, 8 * stride - c);
  if (n <= 0) return;
  bits_set_span(stored_glyph_inner_mask(s) + r * stride, c, n);
}
