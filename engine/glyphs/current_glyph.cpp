// Storage of the current-glyph state; set_current_glyph fills it.
#include "glyphs/current_glyph.h"

namespace {
CurrentGlyphState current_glyph_state_instance;
}

CurrentGlyphState& current_glyph_state() { return current_glyph_state_instance; }
