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
#include "4_shapes/shape_inputs.h"
#include "4_shapes/shape_util.h"

// ---- falling segments -----------------------------------------------------------

int profile_min_on_falling_segments(int a, const PolyProfile* fit) {
  const int last = poly_last_of(fit);
  int best = 0;
  int best_rise = 0;
  for (int i = std::max(a, 0); i < last; ++i) {
    if (fit->turn[i] >= -15) continue;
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
  const int row = r + ((cur.top - g.base_glyph->header.top) >> cur.scale_shift);
  // The outer mask has rows + 1 rows; a row outside it names no pixel of the
  // stored glyph, so there is nothing to forbid.
  if (row < 0 || row > entry->rows) return;
  uint8_t* mask = stored_glyph_outer_mask(entry) + row * stored_glyph_mask_stride(entry);
  bits_set_span(mask, 0, entry->width);
}

// ---- the stem of an i ----------------------------------------------------------------

int check_i_stem_shape(int top, int length) {
  const CurrentGlyphState& g = current_glyph_state();
  const RowInkProfile& ink = g.current_glyph->row_ink;
  const PolyProfile* R = &ink.fine;
  const int last = poly_last_of(R);

  int k = profile_argmin_back(R->value, 0, last);
  if (k < 0) return 0;
  if (k + 1 <= last && R->turn[k + 1] < -55 && percent_of(R->run[k + 1], length) > 75 &&
      R->angle[k + 1] < 6)
    return 0;

  int e = last;
  if (last >= 1 && R->angle[last - 1] < -60) e = last - 1;

  const int s = profile_argmin_fwd(R->angle, k, e - 1);
  if (s < 0) return 0;
  if (R->angle[s] < 0 && percent_of(R->pos[s] - top, length) < 50) return 0;

  if (k < e - 2) {
    const int t = static_cast<int>(index_of_max16(R->turn + k + 1, e - 1 - k) - R->turn);
    if (R->turn[t] > 30 && (R->rise[t] > 2 || percent_of(R->pos[t], g.glyph_rows) > 75)) return 0;
  }

  if (R->angle[k] > 50 && k < last) ++k;
  const int p = R->pos[k];
  const int rows = g.glyph_rows;
  const int upper_rows = (rows - p) / 2;
  int upper = 0;
  int lower = 0;
  for (int r = p; r < rows; ++r) {
    const int v = static_cast<uint8_t>(ink.samples[r]);
    if (r < p + upper_rows)
      upper += v;
    else
      lower += v;
  }
  if (poly_mean_angle(R, k, e) <= 14 && percent_of(upper, lower) >= 60) return 0;
  return 1;
}

// ---- an i whose dot touches the stem -------------------------------------------------

int check_i_dot_and_stem(const PolyProfile* L, const PolyProfile* Rt) {
  const CurrentGlyphState& g = current_glyph_state();
  const int rows = g.glyph_rows;
  const int width = g.glyph_width;
  const CrossingBlock& up = g.current_glyph->crossings;
  const CrossingBlock& tr = g.current_glyph_t->crossings;

  if (up.class_percent[0] != 0 || up.class_percent[1] < 85 || up.class_percent[2] > 10 ||
      up.class_percent[3] > 10 || up.class_percent[4] != 0)
    return 0;
  if (tr.class_percent[0] != 0 || tr.class_percent[3] > 25 || tr.class_percent[4] != 0) return 0;
  if (L->angle[0] > 15) return 0;

  const int last = poly_last_of(L);
  if (last < 1) return 0;
  int k = 1;
  while (k < last && L->turn[k] > 0) ++k;
  const int pk = percent_of(L->pos[k], rows);
  if (pk < 15 || pk > 31 || L->angle[k] > -52) return 0;

  if (k + 1 > last) return 0;
  int j = k + 1;
  while (j < last && L->turn[j] > 0) ++j;
  const int pj = percent_of(L->pos[j], rows);
  if (pj < 32 || pj > 55) return 0;

  const int m = profile_min(L->value, k, j);
  if (m > 2 && percent_of(m, width) > 22) return 0;

  if (L->run[j] <= frac128(15, rows) && L->angle[j] >= 1 && L->angle[j] <= 59) ++j;

  if (j + 1 > last) return 0;
  int i = j + 1;
  while (i < last && std::abs(L->turn[i]) < 25) ++i;
  const int span = percent_of(L->pos[i] - L->pos[j], rows);
  if (span < 20 || span > 55) return 0;
  const int dir = segment_angle(L->pos[j], L->value[j], L->pos[i], L->value[i]);
  if (dir < -10 || dir > 10 || L->angle[i] > -20) return 0;

  const int rlast = poly_last_of(Rt);
  const int v = profile_argmax_fwd(profile_signed(Rt->run), 0, rlast - 1);
  if (v < 0) return 0;
  if (percent_of(Rt->pos[v], rows) > 50 || percent_of(Rt->run[v], rows) < 26 ||
      Rt->angle[v] < -10 || Rt->angle[v] > 10)
    return 0;

  if (v != 0) {
    if (Rt->turn[v] < 0) {
      int b = v;
      if (Rt->turn[v] > -10 && v > 1 && Rt->run[v - 1] <= frac128(15, rows)) b = v - 1;
      if (!poly_turns_nonneg(Rt, 0, b)) return 0;
      if (percent_of(Rt->rise[b - 1], width) > 28) return 0;
    }
    const PolyProfile* depth = &g.profile_right->depth;
    const int t = profile_argmax_fwd(depth->value, 0, v);
    if (t < 0) return 0;
    if (depth->value[t] > 1) {
      if (t < 1) return 0;
      if (!poly_turns_nonneg(Rt, 0, t)) return 0;
      if (percent_of(Rt->rise[t - 1], width) > 33 && Rt->angle[t - 1] < 55) return 0;
    }
  }

  if (v < rlast - 1 && Rt->angle[v + 1] > -15) return 0;
  return 1;
}

// ---- a single stroke -------------------------------------------------------------------

int glyph_rows_single_stroke() {
  const CrossingBlock& c = current_glyph_state().current_glyph->crossings;
  return c.class_percent[0] == 0 && c.class_percent[1] == 100 && c.class_percent[2] == 0 &&
                 c.class_percent[3] == 0 && c.class_percent[4] == 0 && c.class_position[1] > 45 &&
                 c.class_position[1] < 55
             ? 1
             : 0;
}

// ---- the question sign ---------------------------------------------------------------------

int shape_is_question_mark(const GlyphImage* G, const GlyphImage* T, int* out) {
  *out = 0;
  const int R = G->header.rows;
  const int W = G->header.width;
  const CrossingBlock& cb = G->crossings;
  if (R < 2 || W < 2) return 0;

  // 1. Not too many blank rows.
  if (cb.class_percent[0] > 30) return 0;

  // 2. The gap between hook and dot: row i, height b.
  const PolyProfile* Rf = &G->right.fine;
  int i = 0;
  int b = 0;
  int v = -1;
  int dotted = 0;
  if (cb.class_percent[0] != 0) {
    i = (R - 1) * cb.class_position[0] / 100;
    v = poly_vertex_at_or_before(Rf, i);
    if (cb.crossings[i] == 0) {
      while (i + 1 < R && cb.crossings[i + 1] == 0) ++i;
      b = percent_of(i, R - 1);
      dotted = 1;
    } else {
      b = cb.class_position[0];
    }
  } else {
    const PolyProfile* ink = &G->row_ink.fine;
    const int ilast = poly_last_of(ink);
    const int from = poly_vertex_at_or_before(ink, R / 2);
    if (from < 0) return 0;
    const int k = profile_argmin_back(ink->value, from, ilast - 2);
    if (k < 0) return 0;
    i = ink->pos[k];
    b = percent_of(i, R - 1);
    const int mx = profile_max(ink->value, k, ilast);
    if (mx < 1) return 0;
    const int ratio = (R - i - 1) * 100 / mx;
    if (ratio < 70 || ratio > 160) return 0;
  }

  // 3.
  if (b < 65 || b > 95) return 0;

  // 4. The hook's notch on the left.
  const PolyProfile* Lf = &G->left.fine;
  const PolyProfile* Ld = &G->left.depth;
  uint8_t lpeaks[kPolyMaxPeaks];
  const int lp = poly_count_peaks(lpeaks, Ld);
  if (lp < 1 || lp > 2) return 0;
  const int pk = lpeaks[0];
  int A = 0;
  int foot_b = 0;
  poly_peak_feet(Ld, pk, &A, &foot_b);
  const int P = Lf->pos[pk];
  if (percent_of(Lf->pos[A], R) >= 50) return 0;
  if (percent_of(P, R) > 50) return 0;
  if (percent_of(P, R) < 40) {
    if (percent_of(Lf->value[pk] - Lf->value[A], W) < 30) return 0;
    if (percent_of(static_cast<uint8_t>(G->row_ink.samples[P]) + Lf->value[pk], W) < 70) return 0;
  }

  // 5. Row P is crossed once; a crossed-twice row above it must close the hook.
  if (cb.crossings[P] != 1) return 0;
  int j = -1;
  for (int r = 0; r < P; ++r)
    if (cb.crossings[r] > 1) {
      j = r;
      break;
    }
  if (j >= 0) {
    const int c0 = Lf->value[pk] - 2;
    auto closes = [&](int r, int c) {
      return percent_of(c, W) >= 30 && r != 0 && percent_of(r - j, R) <= 10;
    };
    int r = 0;
    int c = 0;
    glyph_trace_ink_boundary(G, P, c0, 0, &r, &c, nullptr);
    if (!closes(r, c)) {
      glyph_walk_edge(G, P, c0, 0, &r, &c);
      if (!closes(r, c)) return 0;
    }
  }

  // 6. The right side bulges out down to row P.
  const int rlast = poly_last_of(Rf);
  const int vp = poly_vertex_at_or_after(Rf, P);
  if (vp < 0 || !poly_turns_nonneg(Rf, 0, vp)) return 0;
  const int k2 = profile_argmin_back(Rf->value, 0, rlast);
  if (k2 < 0 || percent_of(Rf->pos[k2], R) > 55) return 0;

  // 7. Notches on the right.
  uint8_t rpeaks[kPolyMaxPeaks];
  const int m = poly_count_peaks(rpeaks, &G->right.depth);
  if (m == 0) {
    int met = -1;
    for (int q = rlast - 1; q > k2; --q)
      if (Rf->turn[q] < 0) {
        met = q;
        break;
      }
    if (met < 0 || percent_of(Rf->pos[met], R) < 50) return 0;
    if (poly_mean_angle(Rf, k2, rlast) < 15) return 0;
  } else if (m > 2) {
    return 0;
  } else {
    const int row0 = Rf->pos[rpeaks[0]];
    if (percent_of(row0, R - 1) < (m == 1 ? 55 : 45)) return 0;
    if (poly_mean_angle(Rf, k2, rpeaks[0]) < 10) return 0;
    if (m == 2 && Rf->pos[rpeaks[1]] > i) return 0;
  }

  // 8, 9. Column crossings between the hook and the gap, and above the gap.
  CrossingBlock* scratch = shape_test_inputs().scratch_crossings;
  if (m != 2) {
    glyph_band_row_crossings(scratch, T, 0, P, W - 1, i);
    if (scratch->class_percent[2] > 25) return 0;
    for (int r = P; r < i; ++r)
      if (cb.crossings[r] == 2) {
        *out = 1;
        break;
      }
  }
  glyph_band_row_crossings(scratch, T, 0, 0, W - 1, i);
  if (m != 2 && scratch->class_percent[3] > 30) return 0;

  // 10. The dot, on the bottom profile.
  const PolyProfile* Bf = &T->right.fine;
  const int blast = poly_last_of(Bf);
  const int u = profile_find_le_fwd(Bf->value, 0, blast, R - i);
  const int w = profile_find_le_back(Bf->value, 0, blast, R - i);
  if (u < 0 || w < 0) return 0;
  if (u == w) {
    if (percent_of(Bf->pos[u], W) < 20) return 0;
  } else {
    if (percent_of(Bf->pos[w] - Bf->pos[u], W) > 55) return 0;
    if (dotted) {
      if (v < 0) return 0;
      const int row = Rf->pos[v] - 1;
      if (row < 0) return 0;
      if (percent_of(G->right.samples[row] + Bf->pos[w] - W, W) > 35) return 0;
    }
  }

  // 11. The top arc, on the top profile.
  const PolyProfile* Tf = &T->left.fine;
  const int tlast = poly_last_of(Tf);
  const int limit = frac128(51, R);
  const int a1 = profile_find_le_fwd(Tf->value, 0, tlast, limit);
  const int a2 = profile_find_le_back(Tf->value, 0, tlast, limit);
  if (a1 < 0 || a2 < 0) return 0;
  if (!poly_turns_nonneg(Tf, a1, a2)) return 0;
  if (percent_of(Tf->pos[a2] - Tf->pos[a1], W - 1) < (dotted ? 40 : 80)) return 0;
  if (poly_mean_abs_angle(Tf, a1, a2) < (dotted ? 10 : 14)) return 0;
  return 63;
}

// ---- the shape detail -----------------------------------------------------------------------

void compute_shape_detail(int flag) {
  CurrentGlyphState& s = current_glyph_state();
  const GlyphImage* g = s.current_glyph;
  if ((g->header.flags & 1) && s.base_glyph != nullptr) g = s.base_glyph;
  const int rows = g->header.rows;
  const int width = g->header.width;
  const int shift = g->header.scale_shift;

  // Notch length at the deepest vertex of the right profile.
  const EdgeProfileSet& right = g->right;
  int length = 0;
  const int d = poly_deepest_vertex(&right.depth);
  if (d >= 0 && right.depth.value[d] != 0) {
    const int p = right.fine.pos[d];
    const int h = right.fine.value[d] / 2;
    const int below = profile_find_le_fwd(right.samples, p, rows - 1, h);
    const int above = profile_find_le_back(right.samples, 0, p, h);
    // A search that finds no row gives -1; the difference is kept as it is.
    length = std::min((below - above) << shift, 127);
  }
  int aux = ((length | (flag == 1 ? 0x80 : 0)) << 8) & 0xFFFF;

  // Ink of the upper-right quarter.
  GlyphImage* quarter = shape_test_inputs().scratch_glyph_a;
  glyph_extract_rect(quarter, g, 0, width / 2, rows / 2, width - 1);
  const int ink = count_set_bits(quarter->header.bits(), quarter->header.size);
  aux |= std::min(ink << (2 * shift), 255);
  s.test_aux = aux;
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
  if (dist < 0) dist = 0;
  const int col = side == 0 ? dist : width - dist - 1;
  if (row < 0 || row >= rows || col < 0 || col >= width) return;
  g->header.row(row)[col >> 3] |= static_cast<uint8_t>(0x80u >> (col & 7));
}

}  // namespace

int profile_find_stroke_gap(GlyphImage* G, int f) {
  const int side = f & 1;
  const EdgeProfileSet* S = side ? &G->right : &G->left;
  const PolyProfile* D = &S->depth;
  const PolyProfile* F = &S->fine;
  const int last = poly_last_of(D);
  const int rows = G->header.rows;

  int limit = (f == 0 || f == 1) ? 1792 : 2304;
  const int m = std::max<int>(S->count, S->extent);
  limit = std::max(limit, (9728 * m - 9664) >> 7);
  limit = std::min(limit, 3328);

  uint8_t peaks[kPolyMaxPeaks];
  const int n = poly_count_peaks(peaks, D);
  int done = 0;
  for (int q = 0; q < n; ++q) {
    const int pk = peaks[q];
    const int lo = profile_find_le_back(D->value, 0, pk, D->value[pk] - 2);
    const int hi = profile_find_le_fwd(D->value, pk, last, D->value[pk] - 2);
    if (lo < 0 || hi < 0 || hi - lo > 3) continue;
    if (D->angle[lo] < 60 || D->angle[hi - 1] > -60) continue;
    const int P0 = F->pos[lo];
    const int P1 = F->pos[hi];
    if (512 * (P1 - P0) > 3 * limit / 2) continue;

    int h = (D->value[pk] * 86 + 64) >> 7;
    h = std::max({h, static_cast<int>(D->value[lo]), static_cast<int>(D->value[hi])});
    const int level = h + F->value[pk] - D->value[pk];
    int first = -1;
    int lastrow = -1;
    for (int r = P0 + 1; r < P1 && r < rows; ++r)
      if (S->samples[r] > level) {
        if (first < 0) first = r;
        lastrow = r;
      }
    if (first < 0) continue;

    int r0 = first - 1;
    int r1 = lastrow + 1;
    if (r1 >= rows) continue;
    int e0 = S->samples[r0];
    int e1 = S->samples[r1];
    int dx = e1 - e0;
    int dy = r1 - r0;
    int a = std::abs(atan2_deg(dy, dx));
    if (gap_bridge_too_long(a, dy, limit)) {
      r0 = P0;
      r1 = P1;
      e0 = F->value[lo];
      e1 = F->value[hi];
      dx = e1 - e0;
      dy = r1 - r0;
      a = std::abs(atan2_deg(dy, dx));
      if (gap_bridge_too_long(a, dy, limit)) continue;
    }

    G->header.flags |= side == 0 ? kGlyphGapBridgedLeft : kGlyphGapBridgedRight;
    done = 1;

    if (a < 45) {
      const int step = dx * 16 / dy;
      int dist16 = e0 * 16;
      for (int r = r0 + 1; r < r1; ++r) {
        dist16 += step;
        gap_set_pixel(G, side, r, dist16 >> 4);
      }
    } else {
      // Along the distance, from the nearer end to the farther (exclusive).
      const int step = dy * 16 / dx;
      const int from = dx > 0 ? e0 : e1;
      const int to = dx > 0 ? e1 : e0;
      int row16 = (dx > 0 ? r0 : r1) * 16;
      for (int e = from + 1; e < to; ++e) {
        row16 += step;
        gap_set_pixel(G, side, row16 >> 4, e);
      }
    }
  }
  return done;
}

// ---- peaks -------------------------------------------------------------------------------------

int merge_shallow_peaks(uint8_t* peaks, uint8_t* left, uint8_t* right, const PolyProfile* fit,
                        int a) {
  if (fit->vertex_count < 3) return 0;
  const int n = poly_count_peaks(peaks, fit);
  if (n == 0) return 0;
  for (int k = 0; k < n; ++k) {
    int l = 0;
    int r = 0;
    poly_peak_feet(fit, peaks[k], &l, &r);
    left[k] = static_cast<uint8_t>(l);
    right[k] = static_cast<uint8_t>(r);
  }
  const int8_t* v = fit->value;
  int m = 0;  // index of the current kept entry
  for (int k = 1; k < n; ++k) {
    const int p = peaks[m];
    const int q = peaks[k];
    if (v[p] - v[right[m]] > a && v[q] - v[left[k]] > a) {
      ++m;
      peaks[m] = peaks[k];
      left[m] = left[k];
      right[m] = right[k];
    } else {
      right[m] = right[k];
      if (v[p] < v[q]) peaks[m] = static_cast<uint8_t>(q);
    }
  }
  const int kept = m + 1;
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
  auto record = [&](int vertex) {
    if (count == kPolyMaxPeaks) return;
    if (out != nullptr) out[count] = static_cast<uint8_t>(vertex);
    ++count;
  };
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
  if (rising) record(candidate);
  return count;
}

void inner_mask_set(StoredGlyph* s, int r, int c, int n) {
  if (r < 0 || r > s->rows - 2) return;
  const int stride = stored_glyph_mask_stride(s);
  if (c < 0) {
    n += c;
    c = 0;
  }
  n = std::min(n, 8 * stride - c);
  if (n <= 0) return;
  bits_set_span(stored_glyph_inner_mask(s) + r * stride, c, n);
}
