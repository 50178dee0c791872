// Test fixture: a glyph installed as the glyph under test the way the
// retry families do it, with the work buffers of a recognition pass, the
// job state and the line geometry saved and restored around each case.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "1_base/bits.h"
#include "1_base/engine_state.h"
#include "1_base/line_geometry.h"
#include "2_records/char_tables.h"
#include "2_records/glyph_image.h"
#include "3_geometry/current_glyph.h"
#include "3_geometry/glyph_reshape.h"
#include "3_geometry/work_glyph.h"
#include "4_shapes/shape_inputs.h"
#include "4_shapes/shape_table.h"
#include "6_lines/allowed_chars.h"
#include "font_glyph.h"

class ShapeGlyphTest : public ::testing::Test {
 protected:
  // Work buffers sized like the engine's work image, so a shear that the
  // tests ask for always fits.
  std::vector<unsigned char> buffers = std::vector<unsigned char>(6 * kWorkGlyphBytes, 0);
  CrossingBlock scratch_crossings{};
  CurrentGlyphState saved_glyph{};
  ShapeTestInputs saved_inputs{};
  SegmenterLineState saved_line{};
  EngineState saved_engine{};
  std::array<uint16_t, kCharClassEntries> saved_classes{};

  GlyphImage* image(int i) {
    return reinterpret_cast<GlyphImage*>(buffers.data() + i * kWorkGlyphBytes);
  }
  GlyphImage* upright() { return image(0); }
  GlyphImage* turned() { return image(1); }

  void SetUp() override {
    saved_glyph = current_glyph_state();
    saved_inputs = shape_test_inputs();
    saved_line = segmenter_line_state();
    saved_engine = engine_state();
    saved_classes = char_class_table;
    ShapeTestInputs& in = shape_test_inputs();
    in.second_job_mode = 0;
    in.scratch_glyph_a = image(2);
    in.scratch_glyph_b = image(3);
    in.scratch_glyph_c = image(4);
    in.scratch_crossings = &scratch_crossings;
    segmenter_line_state() = SegmenterLineState{};
    engine_state().job.pair_option = 0;
    language(kLanguageEnglish);
  }

  void TearDown() override {
    current_glyph_state() = saved_glyph;
    shape_test_inputs() = saved_inputs;
    segmenter_line_state() = saved_line;
    engine_state() = saved_engine;
    char_class_table = saved_classes;
  }

  // The job's language, with the allowed characters that go with it.
  void language(int bits) {
    engine_state().language_bits = bits;
    build_allowed_chars(nullptr, bits);
  }

  // Renders a character of a face at a size on that face's line and
  // installs it.
  void render(const char* path, int pixels, uint32_t c) {
    font_glyph::Font font(path, pixels);
    ASSERT_TRUE(font.ok()) << path;
    ASSERT_TRUE(font.render(upright(), c)) << path << " " << c;
    segmenter_line_state().current_line = font.line();
    install();
  }

  // Installs upright() (already drawn) with its transposed twin.
  void install() {
    glyph_transpose(turned(), upright());
    CurrentGlyphState& g = current_glyph_state();
    g.current_glyph = g.base_glyph = upright();
    g.current_glyph_t = g.base_glyph_t = turned();
    g.current_store_entry = nullptr;
    set_current_glyph();
  }

  // Runs a test as the decision classifier does: side outputs reset first.
  int run(int (*rule)()) {
    shape_side_outputs_reset();
    return rule();
  }
};
