// The shape tests' view of a glyph pair (see glyph_view.h).
#include "3_geometry/glyph_view.h"

// Only stores pointers and derived sizes; nothing is copied or measured, so the view stays valid
// only while the images and profile sets it points to are alive.
LetterGlyph glyph_view(const GlyphImage* up, const GlyphImage* turned, int R, int W,
                       const EdgeProfileSet* left, const EdgeProfileSet* right,
                       const EdgeProfileSet* top, const EdgeProfileSet* bottom) {
  LetterGlyph g;
  g.up = up;
  g.turned = turned;
  g.R = R;
  g.W = W;
  g.RW = R * W;
  g.R2 = R >> 1;
  g.W2 = W >> 1;
  // Adding 64 before the shift by 7 rounds 32/128 of the size to the nearest integer, e.g. R = 10
  // gives (320 + 64) >> 7 = 3 for 2.5.
  g.R4 = (32 * R + 64) >> 7;
  g.W4 = (32 * W + 64) >> 7;
  g.left = left;
  g.right = right;
  g.top = top;
  g.bottom = bottom;
  // The fit pointers are taken inside the four sets, so left, right, top and bottom must all be
  // non-null here.
  g.G = &left->fine;
  g.F = &right->fine;
  g.TF = &top->fine;
  g.BF = &bottom->fine;
  g.LD = &left->depth;
  g.RD = &right->depth;
  g.TD = &top->depth;
  g.BD = &bottom->depth;
  g.LM = &left->remainder;
  g.RM = &right->remainder;
  g.TM = &top->remainder;
  g.BM = &bottom->remainder;
  g.LC = &left->coarse;
  g.RC = &right->coarse;
  g.TC = &top->coarse;
  g.BC = &bottom->coarse;
  return g;
}

// Top and bottom are the twin's left and right profiles, because turned's rows are up's columns; R
// and W come from up's header.
LetterGlyph glyph_view(const GlyphImage* up, const GlyphImage* turned) {
  return glyph_view(up, turned, up->header.rows, up->header.width, &up->left, &up->right,
                    &turned->left, &turned->right);
}
