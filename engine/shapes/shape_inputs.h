// The job and pass state that the shape tests read besides the current glyph.
//
// Job set-up fills the flags and the language bits for every page, the line
// context carries second_job_mode with each line, and the recognition
// set-up points the work buffers at blocks it allocates for the pass. The
// tests only read the flags; any test may overwrite the work buffers within
// its own call, and nothing in them survives the call.
#pragma once

#include <cstdint>

#include "glyphs/glyph_image.h"

struct ShapeTestInputs {
  int32_t pair_option;      // 1: decide confusable pairs by shape alone
  int32_t second_job_mode;  // the job's second mode word; only tested for non-zero
  int32_t language_bits;    // the job's language bits
  GlyphImage* scratch_glyph_a;
  GlyphImage* scratch_glyph_b;
  GlyphImage* scratch_glyph_c;
  CrossingBlock* scratch_crossings;
};

// The one instance (single-threaded engine).
ShapeTestInputs& shape_test_inputs();
