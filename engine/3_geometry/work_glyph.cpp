// The engine's scratch glyph.
#include "3_geometry/work_glyph.h"

namespace {

// Engine-owned for the life of the process: sized for the largest image a
// caller may pass, so no caller can make it overflow.
struct GlyphWorkState {
  alignas(GlyphImage) unsigned char scratch[kWorkGlyphBytes];
};

GlyphWorkState glyph_work_state;

}  // namespace

GlyphImage* glyph_scratch_image() {
  return reinterpret_cast<GlyphImage*>(glyph_work_state.scratch);
}
