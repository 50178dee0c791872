// The shape-test table: the contract of one test, the 89 entries with the
// characters each recognises and is confused with, the per-code test index
// derived from them, and the side outputs with their packing.
//
// A test (ShapeRuleFn) takes no arguments and reads the current glyph
// (3_geometry/current_glyph.h), the current line (1_base/line_geometry.h), the
// job flags (4_shapes/shape_inputs.h) and the not-allowed class bit of the
// codes it answers. Its result:
//   1..255    the glyph is this character code
//   256..311  the glyph is one of the members of this ambiguity set
//   0         rejection: the glyph is none of the entry's recognised characters
//   negative  the test does not apply and states nothing
// A test may answer codes outside its own strings; the strings serve only
// the rejected list, the set narrowing and the per-code index.
#pragma once

#include <array>
#include <cstdint>

using ShapeRuleFn = int (*)();

constexpr int kShapeRuleCount = 89;
// The answer of a test that does not apply.
constexpr int kRuleNotApplicable = -1;

// The table's three arrays: the functions in run order (a null entry after
// the last), one block of text holding per entry the recognised string, a
// zero, the confused-with string and a zero, and the offset of each entry's
// recognised string in that block.
struct ShapeRuleTable {
  const ShapeRuleFn* functions;
  const uint8_t* text;
  const int16_t* offsets;
};

extern const ShapeRuleTable shape_rule_table;

// Zero-terminated strings of engine codes of entry n (0..88).
const uint8_t* shape_rule_recognised(int n);
const uint8_t* shape_rule_confused(int n);

// Codes that have a per-code test index: 0..248.
constexpr int kCodeTestIndexCodes = 249;
// For each code, the first entry whose recognised or confused-with string
// holds it; -1 when none does.
extern const std::array<int16_t, kCodeTestIndexCodes> code_test_index;

// ---- side outputs ----------------------------------------------------------
// test_style, test_slant and test_aux live in the current-glyph state; the
// decision classifier sets them to these values before every call.
constexpr int kTestStyleNone = 0;
constexpr int kTestSlantNone = -90;
constexpr int kTestAuxNone = 0;

// Style codes a test may set.
enum : int {
  kTestStyleSerif = 1,   // the stem feet carry serifs
  kTestStylePlain = 2,   // plain feet
  kTestStyleItalic = 4,  // the italic form of the letter
};

// Resets the three side outputs.
void shape_side_outputs_reset();

// The record's style_slant byte: (style AND 7) << 4, OR the slant nibble:
// 0 for a slant below -3 (also the -90 of none), else half its magnitude,
// raised to 1 and capped at 15.
int style_slant_pack(int style, int slant);
