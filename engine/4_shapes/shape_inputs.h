// The job and pass state that the shape tests read besides the current glyph.
//
// Job set-up clears second_job_mode for every page and the line context
// carries it with each line; the recognition set-up points the work buffers
// at blocks it allocates for the pass. The tests only test the mode word
// for non-zero; any test may overwrite the work buffers within its own
// call, and nothing in them survives the call. The job's pair option and
// language bits are read from the engine state (1_base/engine_state.h).
#pragma once

#include <cstdint>

#include "2_records/glyph_image.h"

struct ShapeTestInputs {
  int32_t second_job_mode;  // the job's second mode word
  GlyphImage* scratch_glyph_a;
  GlyphImage* scratch_glyph_b;
  GlyphImage* scratch_glyph_c;
  CrossingBlock* scratch_crossings;
};

// The one instance (single-threaded engine).
ShapeTestInputs& shape_test_inputs();

// 1 when the job asked for confusable pairs to be decided by shape alone.
int shape_pair_option();
