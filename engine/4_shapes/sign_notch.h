// The notch of a pointed sign's open side (< > and the guillemets): at
// mid-height, tall between its feet, and without a long straight stretch
// inside.
#pragma once

#include "4_shapes/letter_fits.h"
#include "4_shapes/letter_notation.h"
#include "4_shapes/letter_steps.h"

// p is the notch's peak on the side's depth fit. The feet are taken on the
// depth fit (feet_on_depth) or on the fine one.
inline bool sign_notch_at_mid_height(const LetterGlyph& g, const EdgeProfileSet* side, int p,
                                     bool feet_on_depth) {
  using namespace letter_fits;
  using namespace letter_steps;
  const PolyProfile* D = depth_of(side);
  const PolyProfile* C = fine_of(side);
  const int x = vx_argmax_back(D, D->value, 0, last_of(D));
  if (x < 0 || !vx_ok(C, p)) return false;
  int y = (C->pos[x] + C->pos[p]) >> 1;
  if (p == x) {
    // The notch's flat bottom.
    int i = C->pos[p];
    while (i < g.R && side_sample(side, i) == C->value[p]) ++i;
    y = (y + i) >> 1;
  }
  if (!in_range(pct(y, g.R), 35, 60)) return false;
  const Feet f = feet_of(feet_on_depth ? D : C, p);
  if (pct(C->pos[f.right] - C->pos[f.left], g.R) <= 54) return false;
  if (f.left >= f.right - 2) return true;
  int s = f.left + 1;
  for (int i = f.left + 1; i <= f.right - 2; ++i)
    if (C->run[i] > C->run[s]) s = i;
  return pct(C->run[s], g.R) <= 35;
}
