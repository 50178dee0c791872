// Until the shape tests' I/l/1 decider lands, a plain stroke (every row
// crossed once, at least three times as tall as wide) reads as the set
// "l1" and anything else is left undecided. This file goes when the
// decider is built.
#include "glyphs/confusion.h"
#include "glyphs/current_glyph.h"

int decide_il1_confusion() {
  const CurrentGlyphState& g = current_glyph_state();
  if (g.current_glyph == nullptr || g.glyph_rows <= 0) return 0;
  if (g.current_glyph->crossings.class_percent[1] != 100) return 0;
  return g.glyph_rows >= 3 * g.glyph_width ? 272 : 0;
}
