// The stem-and-arch letters n, h, m and u on glyphs rendered from
// Liberation and DejaVu: what each test answers for its own letter at three
// sizes, that n and h refuse each other and the other small letters, that u
// is only ever the set of both cases, and how the notch repair tightens a
// stored glyph so that a later lookup refuses ink in the notch.
#include "4_shapes/arch_letters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "2_records/glyph_store.h"
#include "2_records/page_glyph_store.h"
#include "3_geometry/profile.h"
#include "core/engine_fixture.h"
#include "glyphs/glyph_art.h"
#include "letter_table.h"

namespace {

using font_glyph::kSans;
using font_glyph::kSansAlt;
using font_glyph::kSerif;
using font_glyph::kSerifAlt;

const LetterRule kN = {"n", shape_rule_n, 5};
const LetterRule kH = {"h", shape_rule_h, 9};
const LetterRule kM = {"m", shape_rule_m, 14};
const LetterRule kU = {"u", shape_rule_u, 13};

class ArchLetters : public LetterTableTest {};

// One answer and one style per face (serif faces first) at every size.
std::vector<LetterCase> by_face(uint32_t c, int answer, int serif_style, int sans_style) {
  std::vector<LetterCase> out;
  for (const char* path : {kSerif, kSerifAlt})
    for (int pixels : {16, 28, 44}) out.push_back({path, pixels, c, answer, serif_style, ""});
  for (const char* path : {kSans, kSansAlt})
    for (int pixels : {16, 28, 44}) out.push_back({path, pixels, c, answer, sans_style, ""});
  return out;
}

TEST_F(ArchLetters, NIsReadWithTheStyleOfItsFeet) {
  check(kN, by_face('n', 'n', kTestStyleSerif, kTestStylePlain));
}

TEST_F(ArchLetters, HIsReadWithTheStyleOfItsFeet) {
  std::vector<LetterCase> cases = by_face('h', 'h', kTestStyleSerif, kTestStylePlain);
  // At 16 px the sans feet show no serif to the row-ink check, and the
  // column next to the border is not inked over 90 percent of the rows:
  // no style.
  for (LetterCase& k : cases)
    if (k.pixels == 16 && (k.path == kSans || k.path == kSansAlt)) k.style = kTestStyleNone;
  check(kH, cases);
}

TEST_F(ArchLetters, MIsReadWithItsSerifs) {
  check(kM, by_face('m', 'm', kTestStyleSerif, kTestStyleNone));
}

TEST_F(ArchLetters, UIsOnlyEverTheSetOfBothCases) {
  std::vector<LetterCase> cases = by_face('u', 261, kTestStyleSerif, kTestStylePlain);
  // The smallest serif u has a closed flat base.
  cases[0] = {kSerif, 16, 'u', 0, 0, "u 20"};
  check(kU, cases);
  check(kU, by_face('U', 261, kTestStyleSerif, kTestStylePlain));
}

TEST_F(ArchLetters, NAndHRefuseEachOther) {
  for (const char* path : {kSerif, kSans, kSansAlt, kSerifAlt})
    for (int pixels : {16, 28, 44}) {
      render(path, pixels, 'n');
      EXPECT_EQ(run(shape_rule_h), 0) << path << " " << pixels;
      render(path, pixels, 'h');
      EXPECT_EQ(run(shape_rule_n), 0) << path << " " << pixels;
    }
}

TEST_F(ArchLetters, OtherSmallLettersAreRefused) {
  refuses_other_letters(kN, "n");
  refuses_other_letters(kH, "h");
  refuses_other_letters(kM, "m");
  refuses_other_letters(kU, "u");
}

// ---- the notch repair on a stored glyph --------------------------------------------------

// An n of 12 x 8 with a notch two columns wide between its legs, `depth`
// rows deep, filed in the page glyph store.
class NotchRepair : public ShapeGlyphTest {
 protected:
  void SetUp() override {
    ShapeGlyphTest::SetUp();
    fault_disarm();
    ASSERT_NE(fresh_engine_heap(), nullptr);
    glyph_store_init();
  }
  void TearDown() override {
    glyph_store_init();
    fault_disarm();
    large_blocks_free_all();
    ShapeGlyphTest::TearDown();
  }

  static std::vector<std::string> notched(int depth, bool ink_in_notch) {
    std::vector<std::string> art(12, "########");
    for (int r = 12 - depth; r < 12; ++r) art[static_cast<size_t>(r)] = "###..###";
    if (ink_in_notch) art[11][3] = '#';
    return art;
  }
  // Installs the art as the glyph under test with its own filed entry.
  StoredGlyph* install_filed(const std::vector<std::string>& art) {
    glyph_art::draw(upright(), art);
    install();
    StoredGlyph* e = glyph_store_new_entry(&upright()->header);
    glyph_store_insert(e, 0);
    current_glyph_state().current_store_entry = e;
    return e;
  }
  StoredGlyph* lookup(const std::vector<std::string>& art) {
    GlyphImage probe{};
    glyph_art::draw(&probe, art);
    StoredGlyph* p = glyph_store_new_entry(&probe.header);
    StoredGlyph* found = glyph_store_lookup(p);
    glyph_store_free_entry(p);
    return found;
  }
  // The outer mask's rows with column c set.
  static std::vector<int> rows_with(StoredGlyph* e, int c) {
    std::vector<int> out;
    const uint8_t* m = stored_glyph_outer_mask(e);
    for (int r = 0; r <= e->rows; ++r)
      if ((m[r * stored_glyph_mask_stride(e) + (c >> 3)] >> (7 - (c & 7))) & 1) out.push_back(r);
    return out;
  }
  // The vertex of the twin's bottom fit at the notch.
  int notch_vertex() {
    const PolyProfile* BF = &current_glyph_state().base_glyph_t->right.fine;
    return profile_argmax_fwd(BF->value, 0, BF->vertex_count - 1);
  }
};

TEST_F(NotchRepair, SixRowsDeepPaintsFourMaskRowsFromTheStoredRowUp) {
  StoredGlyph* e = install_filed(notched(6, false));
  const int v = notch_vertex();
  const PolyProfile* BF = &current_glyph_state().base_glyph_t->right.fine;
  ASSERT_EQ(BF->value[v], 6);
  const int c = BF->pos[v];
  ASSERT_EQ(c, 3);
  // Before: the dilation of the legs covers the narrow notch, so a glyph
  // with ink at its foot still matches.
  EXPECT_EQ(rows_with(e, c), std::vector<int>{});
  EXPECT_EQ(lookup(notched(6, true)), e);
  repair_fill_column_run(v);
  EXPECT_EQ(rows_with(e, c), (std::vector<int>{9, 10, 11, 12}));
  EXPECT_EQ(rows_with(e, c + 1), std::vector<int>{});
  // After: the same glyph matches, the one with ink in the notch does not.
  EXPECT_EQ(lookup(notched(6, false)), e);
  EXPECT_EQ(lookup(notched(6, true)), nullptr);
}

TEST_F(NotchRepair, TwoRowsOrLessPaintNothing) {
  for (int depth : {1, 2}) {
    StoredGlyph* e = install_filed(notched(depth, false));
    const int v = notch_vertex();
    ASSERT_EQ(current_glyph_state().base_glyph_t->right.fine.value[v], depth);
    const std::vector<uint8_t> before(stored_glyph_outer_mask(e),
                                      stored_glyph_outer_mask(e) + (e->rows + 1) * 2);
    repair_fill_column_run(v);
    EXPECT_EQ(std::vector<uint8_t>(stored_glyph_outer_mask(e),
                                   stored_glyph_outer_mask(e) + (e->rows + 1) * 2),
              before)
        << depth;
  }
}

TEST_F(NotchRepair, NothingWithoutAStoredGlyph) {
  StoredGlyph* e = install_filed(notched(6, false));
  current_glyph_state().current_store_entry = nullptr;
  repair_fill_column_run(notch_vertex());
  EXPECT_EQ(rows_with(e, 3), std::vector<int>{});
}

// The n test repairs its own entry when the unrepaired glyph's bottom shows
// one narrow notch; the DejaVu Sans n's notch is wide, the entry unchanged.
TEST_F(NotchRepair, AnAcceptedNWithAWideGapLeavesItsEntryAlone) {
  font_glyph::Font font(kSans, 28);
  ASSERT_TRUE(font.render(upright(), 'n'));
  segmenter_line_state().current_line = font.line();
  install();
  StoredGlyph* e = glyph_store_new_entry(&upright()->header);
  glyph_store_insert(e, 0);
  current_glyph_state().current_store_entry = e;
  const int stride = stored_glyph_mask_stride(e);
  const std::vector<uint8_t> before(stored_glyph_outer_mask(e),
                                    stored_glyph_outer_mask(e) + (e->rows + 1) * stride);
  ASSERT_EQ(run(shape_rule_n), 'n');
  EXPECT_EQ(std::vector<uint8_t>(stored_glyph_outer_mask(e),
                                 stored_glyph_outer_mask(e) + (e->rows + 1) * stride),
            before);
}

}  // namespace
