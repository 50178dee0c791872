// The current glyph: the one glyph under test, upright and transposed, with
// its four side profiles and the side outputs of the last shape test.
//
// The shape tests, the template classifier and the confusion verifier read
// only this state. It is valid while a retry family or a classifier runs on
// the glyph that set_current_glyph installed; every user installs a glyph
// again before reading it.
#pragma once

#include "2_records/glyph_image.h"
#include "3_geometry/glyph_view.h"

struct StoredGlyph;

struct CurrentGlyphState {
  GlyphImage* current_glyph;    // the upright glyph (a repaired copy during a repair)
  GlyphImage* current_glyph_t;  // its transposed twin
  int glyph_rows;               // rows and width of current_glyph
  int glyph_width;
  EdgeProfileSet* profile_left;    // current_glyph's left and right profiles
  EdgeProfileSet* profile_right;
  EdgeProfileSet* profile_top;     // current_glyph_t's left and right profiles
  EdgeProfileSet* profile_bottom;
  GlyphImage* base_glyph;       // the holder's unrepaired glyph
  GlyphImage* base_glyph_t;     // and its transposed twin
  StoredGlyph* current_store_entry;
  int test_style;               // side outputs of the last shape test
  int test_slant;
  int test_aux;
  int classifier_mode;          // 1, 2 or 3: the mode-classifier variant
  LetterGlyph view;             // the shape tests' view of the glyph above
};

// The one instance (single-threaded engine; never nested).
CurrentGlyphState& current_glyph_state();

// Installs current_glyph and its twin current_glyph_t (already transposed)
// as the glyph under test: sets glyph_rows and glyph_width, builds every
// feature of both images, the upright image's ink percent and median ink
// row, and points the four profiles at the images' side profiles (top and
// bottom are the twin's left and right), then builds the view.
void set_current_glyph();

// Rebuilds the view from glyph_rows, glyph_width and the four profiles, for
// a test that resets the sizes.
void update_current_view();
