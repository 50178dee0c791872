// Every test written so far keeps the contract on every printable glyph
// of four fonts at three sizes (the letter, ligature and digit tests with
// the second mode word and the pair option off and on, the i and j test
// also in a language that allows the inverted signs, the guillemets and
// the inverted question sign in two that allow them, the A and colon tests
// in one that allows the ringed A and the inverted exclamation mark): its
// answers stay among the codes and sets it may give, the detached-sign test
// never declines, and nothing reads outside the glyph's features or writes
// outside the scratch images (the sanitizer build checks that: the scratch
// images here are exactly as large as the ones classification gives the
// tests, each its own allocation).
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "2_records/char_tables.h"
#include "4_shapes/ils_deciders.h"
#include "4_shapes/measures.h"
#include "4_shapes/shape_rules.h"
#include "font_glyph.h"
#include "shape_fixture.h"

namespace {

// Each fixture gets three scratch glyphs, each its own heap allocation of one GlyphImage. The
// pointers stay valid for the whole test body because the unique_ptr members live as long as the
// fixture.
class Contract : public ShapeGlyphTest {
 protected:
  std::unique_ptr<GlyphImage> scratch[3] = {std::make_unique<GlyphImage>(),
                                            std::make_unique<GlyphImage>(),
                                            std::make_unique<GlyphImage>()};
  // The base SetUp runs first, and the three scratch pointers are assigned after it, so whatever
  // the base leaves in those fields is replaced by this fixture's own images before any rule runs.
  void SetUp() override {
    ShapeGlyphTest::SetUp();
    ShapeTestInputs& in = shape_test_inputs();
    in.scratch_glyph_a = scratch[0].get();
    in.scratch_glyph_b = scratch[1].get();
    in.scratch_glyph_c = scratch[2].get();
  }
};

TEST_F(Contract, AnswersStayWithinEachTestsCodes) {
  // In each set, 0 is the answer of a test that declines. The other members are the character and
  // set codes that test may return; any answer outside its set fails the check.
  const std::set<int> stroke = {0, 47, 49, 73, 105, 108, 124, 272, 273, 278, 281, 284, 292, 293};
  const std::set<int> second = {73, 49, 272, 302, 308};
  const std::set<int> slash = {0, 47, 92, 284};
  const std::set<int> ring = {0, 'o', 'O', '0', 267};
  const std::set<int> e = {0, 'e'};
  const std::set<int> c_set = {0, 256};
  const std::set<int> a = {0, 'a', 290};
  const std::set<int> a_alt = {0, 155};
  const std::set<int> d = {0, 'd'};
  const std::set<int> b = {0, 'b', 'h'};
  const std::set<int> q = {0, 'q', '9', 275};
  const std::set<int> p = {0, 259};
  const std::set<int> g = {0, 'g', 279};
  const std::set<int> g_alt = {0, 156, 270};
  const std::set<int> t = {0, 't'};
  const std::set<int> f = {0, 'f'};
  const std::set<int> ij = {0, 'i', 'j', 167, 271, 274, 298};
  const std::set<int> n = {0, 'n', 301};
  const std::set<int> h = {0, 'h'};
  const std::set<int> m = {0, 'm'};
  const std::set<int> u = {0, 261};
  const std::set<int> fi = {0, 134};
  const std::set<int> ffl = {0, 136, 144};
  const std::set<int> ff = {0, 137};
  const std::set<int> fl = {0, 135};
  // The diagonal letters, s and the digits, with the pair option off and
  // on and with the second mode word.
  struct Family {
    int (*fn)();
    std::set<int> answers;
  };
  const Family families[] = {
      {shape_rule_s, {0, 260, 266, 291}}, {shape_rule_z, {0, 265, 278, 287}},
      {shape_rule_x, {0, 264}},           {shape_rule_k, {0, 'k'}},
      {shape_rule_y, {0, 280}},           {shape_rule_w, {0, 263}},
      {shape_rule_v, {0, 262}},           {shape_rule_2, {0, '2', 287}},
      {shape_rule_3, {0, '3'}},           {shape_rule_4, {0, '4'}},
      {shape_rule_5, {0, '5', 266}},      {shape_rule_6, {0, '6', 211, 269, 300}},
      {shape_rule_7, {0, '7', 281}},      {shape_rule_8, {0, '8', 285, 289, 290}},
      {shape_rule_9, {0, '9', 270, 275}},
      {shape_rule_cap_t, {0, 'T'}},       {shape_rule_cap_e, {0, 'E'}},
      {shape_rule_cap_f, {0, 'F'}},       {shape_rule_cap_l, {0, 'L'}},
      {shape_rule_cap_h, {0, 'H'}},       {shape_rule_cap_m, {0, 'M'}},
      {shape_rule_cap_a, {0, 'A'}},       {shape_rule_cap_n, {0, 'N'}},
      {shape_rule_cap_k, {0, 'K'}},       {shape_rule_cap_q, {0, 'Q'}},
      {shape_rule_cap_r, {0, 'R'}},       {shape_rule_cap_d, {0, 'D'}},
      {shape_rule_cap_b, {0, 'B', 288, 299}}, {shape_rule_cap_g, {0, 'G'}},
      {shape_rule_cap_j, {0, 'J', 286}},  {shape_rule_exclam, {0, '!'}},
      {shape_rule_paren_open, {0, '('}},  {shape_rule_paren_close, {0, ')'}},
      {shape_rule_colon, {0, ':', ';', 271}}, {shape_rule_question, {0, '?'}},
      {shape_rule_equals, {0, '='}},      {shape_rule_brace_open, {0, '{'}},
      {shape_rule_brace_close, {0, '}'}}, {shape_rule_bracket_open, {0, '['}},
      {shape_rule_bracket_close, {0, ']', 292}},
  };
  const std::set<int> hash = {0, '#'};
  const std::set<int> asterisk = {0, '*'};
  const std::set<int> angle = {0, '<', '>'};
  const std::set<int> at = {0, '@'};
  const std::set<int> plus = {0, '+'};
  const std::set<int> dollar = {0, '$'};
  const std::set<int> percent = {0, '%'};
  const std::set<int> ampersand = {0, '&'};
  const std::set<int> pound = {0, 140};
  const std::set<int> cent = {0, 145};
  const std::set<int> section = {0, 175};
  const std::set<int> round = {0, 242};
  const std::set<int> yen = {0, 248};
  const std::set<int> ae = {0, 141};
  const std::set<int> cap_ae = {0, 142};
  const std::set<int> oe = {0, 143};
  const std::set<int> slashed = {0, 296};
  const std::set<int> cap_oe = {0, 149};
  const std::set<int> cedilla = {0, 297};
  const std::set<int> esszet = {0, 150};
  const std::set<int> guillemets = {0, 152, 153};
  const std::set<int> inverted = {0, 154};
  const std::set<int> ibody = {0, 199};
  // In a language that allows the ringed A and the inverted exclamation
  // mark, the A and colon tests may answer them.
  const std::set<int> ringed_a = {0, 'A', 173};
  const std::set<int> colon_open = {0, ':', ';', 274};
  const std::set<int> marks = {0, 34, 39, 44, 46, 128, 129, 132, 276, 277, 282, 283, 294, 295, 311};
  int glyphs = 0;
  for (const char* path :
       {font_glyph::kSerif, font_glyph::kSans, font_glyph::kSansAlt, font_glyph::kSerifAlt}) {
    for (int pixels : {16, 28, 44}) {
      // ASSERT_TRUE ends the whole test if a font fails to load, rather than letting every glyph
      // of that face pass unchecked.
      font_glyph::Font font(path, pixels);
      ASSERT_TRUE(font.ok()) << path;
      // The line geometry comes from the same font and size as the glyph, so tests that compare a
      // glyph against line heights see consistent numbers.
      segmenter_line_state().current_line = font.line();
      std::vector<uint32_t> codes;
      // The loop covers codes 33 to 126 and 161 to 255, skipping space and the 127 to 160 range.
      // With the five ligatures that makes 94 + 95 + 5 = 194 candidates per face and size.
      for (uint32_t c = 33; c < 256; ++c)
        if (c < 127 || c >= 161) codes.push_back(c);
      for (uint32_t c = 0xFB00; c <= 0xFB04; ++c) codes.push_back(c);  // ff, fi, fl, ffi, ffl
      for (uint32_t c : codes) {
        // Codes the font cannot render are skipped before install and are not counted toward the
        // glyph total.
        if (!font.render(upright(), c)) continue;
        install();
        ++glyphs;
        SCOPED_TRACE(std::string(path) + " " + std::to_string(pixels) + " " + std::to_string(c));
        EXPECT_TRUE(stroke.count(run(decide_il1_confusion)));
        EXPECT_TRUE(stroke.count(run(shape_rule_l)));
        EXPECT_TRUE(second.count(run(decide_il1_confusion_b)));
        EXPECT_TRUE(slash.count(run(shape_rule_slash)));
        // The one mode value drives three settings in turn: second_job_mode for the whole pass,
        // line_small_print for the c test only, and the pair option for the b and q tests only.
        for (int mode : {0, 1}) {
          shape_test_inputs().second_job_mode = mode;
          const int r = run(shape_rule_r);
          EXPECT_TRUE(r == 0 || r == 'r');
          for (int pair : {0, 1}) {
            // The o test alone is run with the pair option both off and on inside each mode.
            engine_state().job.pair_option = static_cast<uint16_t>(pair);
            EXPECT_TRUE(ring.count(run(shape_rule_o)));
          }
          engine_state().job.pair_option = 0;
          EXPECT_TRUE(e.count(run(shape_rule_e)));
          // The small-print flag is set to the mode just around the c test and cleared right
          // after, so no other rule runs with it set.
          segmenter_line_state().line_small_print = mode;
          EXPECT_TRUE(c_set.count(run(shape_rule_c)));
          segmenter_line_state().line_small_print = 0;
          EXPECT_TRUE(a.count(run(shape_rule_a)));
          EXPECT_TRUE(a_alt.count(run(shape_rule_a_alt)));
          EXPECT_TRUE(d.count(run(shape_rule_d)));
          engine_state().job.pair_option = static_cast<uint16_t>(mode);
          EXPECT_TRUE(b.count(run(shape_rule_b)));
          EXPECT_TRUE(q.count(run(shape_rule_q)));
          engine_state().job.pair_option = 0;
          EXPECT_TRUE(p.count(run(shape_rule_p)));
          EXPECT_TRUE(g.count(run(shape_rule_g)));
          EXPECT_TRUE(g_alt.count(run(shape_rule_g_alt)));
          EXPECT_TRUE(t.count(run(shape_rule_t)));
          EXPECT_TRUE(f.count(run(shape_rule_f)));
          // The i and j test is run once in English and once in Spanish, a language that allows
          // the inverted signs. English is restored before the next rules run.
          for (int lang : {kLanguageEnglish, kLanguageSpanish}) {
            language(lang);
            EXPECT_TRUE(ij.count(run(shape_rule_ij)));
          }
          language(kLanguageEnglish);
          EXPECT_TRUE(n.count(run(shape_rule_n)));
          EXPECT_TRUE(h.count(run(shape_rule_h)));
          EXPECT_TRUE(m.count(run(shape_rule_m)));
          EXPECT_TRUE(u.count(run(shape_rule_u)));
          EXPECT_TRUE(fi.count(run(shape_rule_lig_fi)));
          EXPECT_TRUE(ffl.count(run(shape_rule_lig_ffl_ffi)));
          EXPECT_TRUE(ff.count(run(shape_rule_lig_ff)));
          EXPECT_TRUE(fl.count(run(shape_rule_lig_fl)));
        }
        // The three variants are: 0, both options off; 1, the pair option on; 2, the second mode
        // word on. Every family is run under each variant.
        for (int variant = 0; variant < 3; ++variant) {
          shape_test_inputs().second_job_mode = variant == 2 ? 1 : 0;
          engine_state().job.pair_option = static_cast<uint16_t>(variant == 1 ? 1 : 0);
          for (const Family& family : families) {
            const int answer = run(family.fn);
            EXPECT_TRUE(family.answers.count(answer)) << answer;
            // After each family rule, nothing may be left in test_aux above its low 16 bits.
            EXPECT_EQ(current_glyph_state().test_aux & ~0xFFFF, 0);
          }
        }
        // Both options are cleared before the language-specific rules, so those rules run with
        // neither option set.
        shape_test_inputs().second_job_mode = 0;
        engine_state().job.pair_option = 0;
        language(kLanguageGerman);
        EXPECT_TRUE(esszet.count(run(shape_rule_esszet)));
        // Each of these rules runs in both Danish and French.
        for (int lang : {kLanguageDanish, kLanguageFrench}) {
          language(lang);
          EXPECT_TRUE(ae.count(run(shape_rule_ae)));
          EXPECT_TRUE(cap_ae.count(run(shape_rule_cap_ae)));
          EXPECT_TRUE(oe.count(run(shape_rule_oe)));
          EXPECT_TRUE(slashed.count(run(shape_rule_zero_slash)));
          EXPECT_TRUE(cap_oe.count(run(shape_rule_cap_oe)));
          EXPECT_TRUE(cedilla.count(run(shape_rule_cedilla)));
        }
        // The guillemet and inverted question tests run in both French and Spanish, the two
        // languages that allow them.
        for (int lang : {kLanguageFrench, kLanguageSpanish}) {
          language(lang);
          EXPECT_TRUE(guillemets.count(run(shape_rule_guillemets)));
          EXPECT_TRUE(inverted.count(run(shape_rule_question_inverted)));
        }
        language(kLanguageEnglish);
        EXPECT_TRUE(ibody.count(run(shape_rule_i_body)));
        EXPECT_TRUE(hash.count(run(shape_rule_hash)));
        EXPECT_TRUE(asterisk.count(run(shape_rule_asterisk)));
        EXPECT_TRUE(angle.count(run(shape_rule_angle)));
        EXPECT_TRUE(at.count(run(shape_rule_at)));
        EXPECT_TRUE(plus.count(run(shape_rule_plus)));
        EXPECT_TRUE(dollar.count(run(shape_rule_dollar)));
        EXPECT_TRUE(percent.count(run(shape_rule_percent)));
        EXPECT_TRUE(ampersand.count(run(shape_rule_ampersand)));
        EXPECT_TRUE(pound.count(run(shape_rule_pound)));
        EXPECT_TRUE(cent.count(run(shape_rule_cent)));
        EXPECT_TRUE(section.count(run(shape_rule_section)));
        // No language allows 242 and the yen: opened here as one would.
        for (int code : {242, 248}) char_class_table[static_cast<size_t>(code + 1)] &= ~kClassNotAllowed;
        EXPECT_TRUE(round.count(run(shape_rule_smacker)));
        EXPECT_TRUE(yen.count(run(shape_rule_yen)));
        // The language value is a bit mask: OR-ing Swedish and Spanish allows the ringed A and the
        // inverted exclamation mark in one setting.
        language(kLanguageSwedish | kLanguageSpanish);
        EXPECT_TRUE(ringed_a.count(run(shape_rule_cap_a)));
        EXPECT_TRUE(colon_open.count(run(shape_rule_colon)));
        language(kLanguageEnglish);
        // The pair option follows the parity of the code, so the marks test sees it on for odd
        // codes and off for even ones. For example, 'A' (65) runs with it on and 'B' (66) with it
        // off.
        engine_state().job.pair_option = static_cast<uint16_t>(c & 1);
        EXPECT_TRUE(marks.count(run(shape_rule_marks)));
        // Only the return value is checked, and it must be 0 or '?'. The out value is not
        // examined.
        int out = -1;
        const int q = shape_is_question_mark(upright(), turned(), &out);
        EXPECT_TRUE(q == 0 || q == '?');
        // The detail pass gets the same code parity as its argument. Afterwards the same 16-bit
        // limit on test_aux is checked as for the families.
        compute_shape_detail(static_cast<int>(c & 1));
        EXPECT_EQ(current_glyph_state().test_aux & ~0xFFFF, 0);
      }
    }
  }
  // Twelve face and size pairs at 194 candidates each allow at most 2328 glyphs. Requiring more
  // than 1500 catches fonts that are missing or render almost nothing, which would otherwise let
  // the loop pass vacuously.
  EXPECT_GT(glyphs, 1500);
}

}  // namespace
