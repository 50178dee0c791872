// Runs the shape tests alone on drawn glyphs, outside a recognition pass,
// for the shape bench and the bucket-mask learner.
#pragma once

#include <cstdint>

#include "1_base/engine_state.h"
#include "2_records/char_tables.h"
#include "2_records/glyph_image.h"
#include "4_shapes/shape_inputs.h"

// Gives the tests the scratch images and crossing block a recognition pass
// would, and allows every code: a test whose character the language bars
// would otherwise answer 0 at once.
inline void prepare_standalone_shape_tests() {
  static GlyphImage scratch[3];
  static CrossingBlock scratch_crossings;
  ShapeTestInputs& in = shape_test_inputs();
  in.scratch_glyph_a = &scratch[0];
  in.scratch_glyph_b = &scratch[1];
  in.scratch_glyph_c = &scratch[2];
  in.scratch_crossings = &scratch_crossings;
  in.second_job_mode = 0;
  engine_state().language_bits = 1;
  engine_state().job.pair_option = 0;
  for (uint16_t& word : char_class_table) word &= static_cast<uint16_t>(~kClassNotAllowed);
}
