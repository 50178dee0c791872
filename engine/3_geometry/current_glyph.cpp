// Storage of the current-glyph state; set_current_glyph fills it.
#include "3_geometry/current_glyph.h"

#include "3_geometry/features.h"
#include "3_geometry/glyph_ops.h"

namespace {
CurrentGlyphState current_glyph_state_instance;
}

CurrentGlyphState& current_glyph_state() { return current_glyph_state_instance; }

// current_glyph and current_glyph_t must both point at valid images before this call, since both
// are read here without checks.
void set_current_glyph() {
  CurrentGlyphState& g = current_glyph_state();
  g.glyph_rows = g.current_glyph->header.rows;
  g.glyph_width = g.current_glyph->header.width;
  // Both images need their features because top and bottom come from the twin's left and right
  // profiles.
  glyph_prepare_features(g.current_glyph);
  glyph_prepare_features(g.current_glyph_t);
  glyph_ink_stats(g.current_glyph);
  g.profile_left = &g.current_glyph->left;
  g.profile_right = &g.current_glyph->right;
  g.profile_top = &g.current_glyph_t->left;
  g.profile_bottom = &g.current_glyph_t->right;
  // Runs last, because the view reads the sizes and all four profile pointers set above.
  update_current_view();
}

void update_current_view() {
  CurrentGlyphState& g = current_glyph_state();
  g.view = glyph_view(g.current_glyph, g.current_glyph_t, g.glyph_rows, g.glyph_width,
                      g.profile_left, g.profile_right, g.profile_top, g.profile_bottom);
}
