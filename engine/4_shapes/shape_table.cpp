// The shape-test table and the per-code test index built from it.
#include "4_shapes/shape_table.h"

#include <cstdlib>

#include "3_geometry/current_glyph.h"
#include "4_shapes/shape_rules.h"

namespace {

// Up to 11 recognised and 5 confused-with codes per entry; the rest zeros.
struct RuleText {
  // Room for 11 codes plus a terminating zero. Entry 88 fills all 11, so every entry still ends in
  // a zero, which text_length relies on.
  uint8_t recognised[12];
  // Room for 5 codes plus a terminating zero. Entry 10 uses all 5.
  uint8_t confused[6];
};

// Entry n pairs with kRuleFunctions[n], so the two arrays must keep the same order. A code may sit
// in several entries. For example, '8' is confused-with in entry 2, recognised in 37, and
// confused-with in 20 and 49; the per-code index takes the lowest, 2.
constexpr RuleText kRuleText[kShapeRuleCount] = {
    /* 0 */ {{'e'}, {}},
    /* 1 */ {{'t'}, {}},
    /* 2 */ {{'a'}, {'8'}},
    /* 3 */ {{155}, {}},
    /* 4 */ {{'o', 'O', '0', 133, 183}, {}},
    /* 5 */ {{'n'}, {'"'}},
    /* 6 */ {{'i', 'j'}, {';', 154, 167}},
    /* 7 */ {{'r'}, {}},
    /* 8 */ {{'s', 'S'}, {'$', '5'}},
    /* 9 */ {{'h'}, {}},
    /* 10 */ {{'l', 'I', '1'}, {'/', '7', ']', 'Z', '['}},
    /* 11 */ {{'d'}, {}},
    /* 12 */ {{'c', 'C'}, {}},
    /* 13 */ {{'u', 'U'}, {}},
    /* 14 */ {{'m'}, {}},
    /* 15 */ {{'p', 'P'}, {}},
    /* 16 */ {{'f'}, {}},
    /* 17 */ {{'y', 'Y'}, {}},
    /* 18 */ {{'b'}, {'h'}},
    /* 19 */ {{'w', 'W'}, {}},
    /* 20 */ {{'g'}, {'B', '8'}},
    /* 21 */ {{156}, {'9'}},
    /* 22 */ {{'v', 'V'}, {}},
    /* 23 */ {{'k'}, {}},
    /* 24 */ {{'x', 'X'}, {}},
    /* 25 */ {{'q'}, {'9'}},
    /* 26 */ {{'z', 'Z'}, {'l'}},
    /* 27 */ {{134}, {}},
    /* 28 */ {{136, 144}, {}},
    /* 29 */ {{137}, {}},
    /* 30 */ {{135}, {}},
    /* 31 */ {{'2'}, {'Z', 'z'}},
    /* 32 */ {{'3'}, {}},
    /* 33 */ {{'4'}, {}},
    /* 34 */ {{'5'}, {'S', 's'}},
    /* 35 */ {{'6'}, {'b', 211, 219}},
    /* 36 */ {{'7'}, {'1'}},
    /* 37 */ {{'8'}, {'a', 'g', 's', 'B'}},
    /* 38 */ {{'9'}, {'q', 156}},
    /* 39 */ {{'T'}, {}},
    /* 40 */ {{'A'}, {173}},
    /* 41 */ {{'E'}, {}},
    /* 42 */ {{'N'}, {}},
    /* 43 */ {{'R'}, {}},
    /* 44 */ {{'H'}, {}},
    /* 45 */ {{'L'}, {}},
    /* 46 */ {{'D'}, {}},
    /* 47 */ {{'M'}, {}},
    /* 48 */ {{'F'}, {}},
    /* 49 */ {{'B'}, {'g', '8', 's', 150}},
    /* 50 */ {{'G'}, {}},
    /* 51 */ {{'K'}, {}},
    /* 52 */ {{'Q'}, {}},
    /* 53 */ {{'J'}, {')'}},
    /* 54 */ {{'!'}, {}},
    /* 55 */ {{'$'}, {}},
    /* 56 */ {{'('}, {}},
    /* 57 */ {{')'}, {}},
    /* 58 */ {{'/', '\\'}, {'l', 'I', '1'}},
    /* 59 */ {{':', ';'}, {'i', 'j', 167}},
    /* 60 */ {{'?'}, {}},
    /* 61 */ {{'#'}, {}},
    /* 62 */ {{'='}, {}},
    /* 63 */ {{'%'}, {}},
    /* 64 */ {{'*'}, {}},
    /* 65 */ {{'<', '>'}, {}},
    /* 66 */ {{'@'}, {}},
    /* 67 */ {{'+'}, {}},
    /* 68 */ {{'{'}, {}},
    /* 69 */ {{'}'}, {}},
    /* 70 */ {{'['}, {}},
    /* 71 */ {{']'}, {'l', '1'}},
    /* 72 */ {{'&'}, {}},
    /* 73 */ {{140}, {}},
    /* 74 */ {{141}, {}},
    /* 75 */ {{142}, {}},
    /* 76 */ {{143}, {}},
    /* 77 */ {{145}, {}},
    /* 78 */ {{148}, {}},
    /* 79 */ {{149}, {}},
    /* 80 */ {{150}, {}},
    /* 81 */ {{152, 153}, {}},
    /* 82 */ {{154}, {}},
    /* 83 */ {{157, 158}, {}},
    /* 84 */ {{175}, {}},
    /* 85 */ {{242}, {}},
    /* 86 */ {{248}, {}},
    /* 87 */ {{199}, {}},
    /* 88 */ {{'\'', ',', '.', '-', '_', '`', 128, 129, 130, 131, 132}, {'"'}},
};

// Counts the bytes before the first zero. It terminates only because every RuleText array is one
// longer than the codes it is given.
constexpr int text_length(const uint8_t* s) {
  int n = 0;
  while (s[n] != 0) ++n;
  return n;
}

// Each entry adds both strings plus their two zeros. For example, entry 2 ({'a'}, {'8'}) adds
// 1+1+1+1 = 4 bytes, and entry 0 ({'e'}, {}) adds 3.
constexpr int text_block_bytes() {
  int n = 0;
  for (const RuleText& e : kRuleText)
    n += text_length(e.recognised) + 1 + text_length(e.confused) + 1;
  return n;
}

// Sized at compile time from the table itself, so adding codes to an entry resizes the block with
// no hand count to update.
struct TextBlock {
  std::array<uint8_t, text_block_bytes()> text{};
  std::array<int16_t, kShapeRuleCount> offsets{};
};

// Lays out the entries back to back and records where each recognised string starts; the
// confused-with string follows its zero. Entries 0 and 1 each take 3 bytes ('e',0,0 and 't',0,0),
// so offsets run 0, 3, 6, and entry 2's bytes at 6 are 'a',0,'8',0.
constexpr TextBlock build_text_block() {
  TextBlock b{};
  int at = 0;
  for (int n = 0; n < kShapeRuleCount; ++n) {
    b.offsets[n] = static_cast<int16_t>(at);
    for (const uint8_t* s : {kRuleText[n].recognised, kRuleText[n].confused}) {
      for (int i = 0; s[i] != 0; ++i) b.text[at++] = s[i];
      b.text[at++] = 0;
    }
  }
  return b;
}

// Evaluated by the compiler. shape_rule_table points into its two arrays, so it must outlive every
// caller, which a namespace-scope constant does.
constexpr TextBlock kTextBlock = build_text_block();

// Walking from the last entry to the first lets lower entries overwrite higher ones. 'l' appears
// in entries 10, 26, 58 and 71 and ends at 10. Codes of 249 or more are left out, and codes found
// nowhere keep -1.
constexpr std::array<int16_t, kCodeTestIndexCodes> build_code_test_index() {
  std::array<int16_t, kCodeTestIndexCodes> index{};
  for (int16_t& v : index) v = -1;
  for (int n = kShapeRuleCount - 1; n >= 0; --n)  // backwards: the first entry wins
    for (const uint8_t* s : {kRuleText[n].recognised, kRuleText[n].confused})
      for (int i = 0; s[i] != 0; ++i)
        if (s[i] < kCodeTestIndexCodes) index[s[i]] = static_cast<int16_t>(n);
  return index;
}

// Must match kRuleText entry for entry. The extra nullptr gives callers that walk the list a stop
// mark, which is why the array holds kShapeRuleCount + 1 pointers.
const ShapeRuleFn kRuleFunctions[kShapeRuleCount + 1] = {
    shape_rule_e,
    shape_rule_t,
    shape_rule_a,
    shape_rule_a_alt,
    shape_rule_o,
    shape_rule_n,
    shape_rule_ij,
    shape_rule_r,
    shape_rule_s,
    shape_rule_h,
    shape_rule_l,
    shape_rule_d,
    shape_rule_c,
    shape_rule_u,
    shape_rule_m,
    shape_rule_p,
    shape_rule_f,
    shape_rule_y,
    shape_rule_b,
    shape_rule_w,
    shape_rule_g,
    shape_rule_g_alt,
    shape_rule_v,
    shape_rule_k,
    shape_rule_x,
    shape_rule_q,
    shape_rule_z,
    shape_rule_lig_fi,
    shape_rule_lig_ffl_ffi,
    shape_rule_lig_ff,
    shape_rule_lig_fl,
    shape_rule_2,
    shape_rule_3,
    shape_rule_4,
    shape_rule_5,
    shape_rule_6,
    shape_rule_7,
    shape_rule_8,
    shape_rule_9,
    shape_rule_cap_t,
    shape_rule_cap_a,
    shape_rule_cap_e,
    shape_rule_cap_n,
    shape_rule_cap_r,
    shape_rule_cap_h,
    shape_rule_cap_l,
    shape_rule_cap_d,
    shape_rule_cap_m,
    shape_rule_cap_f,
    shape_rule_cap_b,
    shape_rule_cap_g,
    shape_rule_cap_k,
    shape_rule_cap_q,
    shape_rule_cap_j,
    shape_rule_exclam,
    shape_rule_dollar,
    shape_rule_paren_open,
    shape_rule_paren_close,
    shape_rule_slash,
    shape_rule_colon,
    shape_rule_question,
    shape_rule_hash,
    shape_rule_equals,
    shape_rule_percent,
    shape_rule_asterisk,
    shape_rule_angle,
    shape_rule_at,
    shape_rule_plus,
    shape_rule_brace_open,
    shape_rule_brace_close,
    shape_rule_bracket_open,
    shape_rule_bracket_close,
    shape_rule_ampersand,
    shape_rule_pound,
    shape_rule_ae,
    shape_rule_cap_ae,
    shape_rule_oe,
    shape_rule_cent,
    shape_rule_zero_slash,
    shape_rule_cap_oe,
    shape_rule_esszet,
    shape_rule_guillemets,
    shape_rule_question_inverted,
    shape_rule_cedilla,
    shape_rule_section,
    shape_rule_smacker,
    shape_rule_yen,
    shape_rule_i_body,
    shape_rule_marks,
    nullptr,
};

}  // namespace

// The text and offsets pointers alias kTextBlock, so shape_rule_recognised and shape_rule_confused
// read the same bytes the index was built from.
const ShapeRuleTable shape_rule_table = {kRuleFunctions, kTextBlock.text.data(),
                                         kTextBlock.offsets.data()};

// Its initializer is a constant expression, so the array is filled before any dynamic
// initialisation can read it.
const std::array<int16_t, kCodeTestIndexCodes> code_test_index = build_code_test_index();

// No range check: n must lie in 0..88, or offsets is read past its end.
const uint8_t* shape_rule_recognised(int n) {
  return shape_rule_table.text + shape_rule_table.offsets[n];
}

// Steps over the recognised string and its zero. For entry 2, it skips 'a' and 0 and returns the
// pointer to "8". An entry with no confused codes yields a pointer to a lone zero, that is, an
// empty string.
const uint8_t* shape_rule_confused(int n) {
  const uint8_t* s = shape_rule_recognised(n);
  while (*s != 0) ++s;
  return s + 1;
}

// Uses the same None values the header declares, so a test that sets nothing leaves the outputs
// reading as none.
void shape_side_outputs_reset() {
  CurrentGlyphState& g = current_glyph_state();
  g.test_style = kTestStyleNone;
  g.test_slant = kTestSlantNone;
  g.test_aux = kTestAuxNone;
}

// Worked cases: style 1 with slant 7 gives 7/2 = 3, so (1<<4)|3 = 19. Slant 0 gives 0, raised to
// 1, so 17. Slant 40 gives 20, capped to 15. Style 5 with slant -10 stays at nibble 0, so 80.
int style_slant_pack(int style, int slant) {
  int nibble = 0;
  // Slants below -3, including kTestSlantNone (-90), keep nibble 0. Slant -3 still packs: |-3|/2 =
  // 1.
  if (slant >= -3) {
    nibble = std::abs(slant) / 2;
    if (nibble == 0) nibble = 1;
    if (nibble > 15) nibble = 15;
  }
  return ((style & 7) << 4) | nibble;
}
