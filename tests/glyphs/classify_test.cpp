// Classification control: specks, the mode filter, the store's first
// re-use and its verification, which glyphs are filed, the accent split's
// language gate, and the white-path cut.
#include "5_glyphs/classify.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "1_base/engine_state.h"
#include "1_base/error.h"
#include "1_base/line_geometry.h"
#include "1_base/resource.h"
#include "2_records/ambiguity.h"
#include "2_records/char_buffer.h"
#include "2_records/char_tables.h"
#include "2_records/glyph_holder.h"
#include "2_records/page_glyph_store.h"
#include "2_records/page_stats.h"
#include "3_geometry/current_glyph.h"
#include "5_glyphs/mode_classifier.h"
#include "5_glyphs/templates.h"
#include "core/engine_fixture.h"
#include "glyph_art.h"
#include "template_library_fixture.h"

namespace {

using namespace template_fixture;

class Classify : public EngineHeapTest {
 protected:
  void SetUp() override {
    EngineHeapTest::SetUp();
    resources_open();
    EngineState& e = engine_state();
    e.language_bits = 1;
    e.template_sets = 1;
    for (auto& table : e.metric_tables)
      for (uint16_t& w : table) w = 0xFFFF;
    segmenter_line_state() = SegmenterLineState{};
    char_buffer_state().first_of_two_passes = 0;
    char_buffer_state().second_pass_active = 0;
    glyph_store_init();
    answer('x');
  }
  void TearDown() override {
    current_glyph_state() = CurrentGlyphState{};
    release_template_set();
    template_library_override(nullptr, 0, nullptr);
    glyph_store_init();
    engine_state().template_sets = 0;
    resources_close();
    EngineHeapTest::TearDown();
  }

  // The template classifier answers every glyph with this code (with
  // `ranked`, from a library of two classes, as the class pass ranks them
  // on a page).
  void answer(int code, bool ranked = false) {
    ASSERT_EQ(library_.install(code < 256 ? code : 'l', code, ranked ? '-' : 0), 1);
  }

  GlyphHolder* holder(const std::vector<std::string>& art) {
    GlyphHolder* h = heap_alloc_blocks(1);
    EXPECT_NE(h, nullptr);
    glyph_art::draw(h->glyph_image, art, 100, 100);
    return h;
  }

  GlyphHolder* classify(GlyphHolder* h, int mode, int flags, int extra = 0) {
    GlyphHolder* r = nullptr;
    EXPECT_EQ(run_guarded([&] {
                r = classify_glyph(h, mode, flags, &stats_, extra);
                return 0;
              }),
              0);
    return r;
  }

  AcceptAllLibrary library_;
  PageStats stats_{};
};

std::vector<std::string> block_art(int rows, int width) {
  return std::vector<std::string>(static_cast<size_t>(rows), std::string(static_cast<size_t>(width), '#'));
}

// A hollow box: a shape the store can match.
std::vector<std::string> box(int rows, int width) {
  std::vector<std::string> art = block_art(rows, width);
  for (int r = 2; r < rows - 2; ++r)
    for (int c = 2; c < width - 2; ++c) art[r][c] = '.';
  return art;
}

TEST_F(Classify, SpecksAndTheModeFilter) {
  GlyphHolder* h = holder({"##", "##"});
  GlyphHolder* r = classify(h, kClassifyAny, 0x10);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->char_record->code, kCodeSpeck);
  h = holder({"#####"});
  r = classify(h, kClassifyAny, 0x10);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->char_record->code, kCodeSpeck);
  // 2 x 3 is classified.
  h = holder({"###", "###"});
  r = classify(h, kClassifyAny, 0x10);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->char_record->code, 'x');
  // In modes 1 to 3 a speck is refused, and so is a code outside the mode.
  for (int mode : {kClassifyLetterOrDigit, kClassifyAccentBody, kClassifyAccent}) {
    h = holder({"##", "##"});
    h->char_record->code = 77;
    EXPECT_EQ(classify(h, mode, 0x10), nullptr) << mode;
    EXPECT_EQ(h->char_record->code, 0);
  }
  answer('#');
  h = holder(box(12, 10));
  EXPECT_EQ(classify(h, kClassifyLetterOrDigit, 0x10), nullptr);
  h = holder(box(12, 10));
  EXPECT_NE(classify(h, kClassifyAny, 0x10), nullptr);
}

TEST_F(Classify, AFirstStoreReuseIsVerifiedNotTaken) {
  const int flags = 0x2 | 0x4 | 0x10;
  GlyphHolder* h = holder(box(12, 10));
  GlyphHolder* r = classify(h, kClassifyAny, flags);
  ASSERT_NE(r, nullptr);
  const uint16_t id = r->char_record->glyph_id;
  ASSERT_EQ(glyph_store_count(), 1);
  ASSERT_NE(glyph_store_find_id(id), nullptr);
  EXPECT_EQ(glyph_store_find_id(id)->code, 'x');

  // First re-use: classified again, and the agreeing answer takes the
  // entry's id; nothing new is filed.
  h = holder(box(12, 10));
  r = classify(h, kClassifyAny, flags);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->char_record->glyph_id, id);
  EXPECT_EQ(r->char_record->flags & 0x10000u, 0x10000u);
  EXPECT_EQ(r->char_record->flags & kRecordFromTemplates, kRecordFromTemplates);
  EXPECT_EQ(glyph_store_count(), 1);
  EXPECT_EQ(stats_.store_refusals, 2);

  // Second re-use: the stored reading is the result.
  h = holder(box(12, 10));
  r = classify(h, kClassifyAny, flags);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->char_record->flags, 0x10000u);
  EXPECT_EQ(r->char_record->code, 'x');
  EXPECT_EQ(stats_.store_lookups, 3);
  EXPECT_EQ(stats_.store_refusals, 2);

  // A disagreeing first re-use deletes the entry.
  glyph_store_init();
  h = holder(box(12, 10));
  r = classify(h, kClassifyAny, flags);
  const uint16_t old_id = r->char_record->glyph_id;
  answer('y');
  h = holder(box(12, 10));
  r = classify(h, kClassifyAny, flags);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->char_record->code, 'y');
  EXPECT_EQ(glyph_store_find_id(old_id), nullptr);
  EXPECT_EQ(glyph_store_count(), 1);
  // Flag 0x1000 takes a first re-use at once.
  h = holder(box(12, 10));
  r = classify(h, kClassifyAny, flags | 0x1000);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->char_record->flags, 0x10000u);
}

// Once the stored reading is taken as it stands, the template pass still
// reads each match: when most of them (at least three read) read otherwise,
// the entry goes and the glyph is read anew.
TEST_F(Classify, AStoredGlyphThePageContradictsIsDropped) {
  const int flags = 0x2 | 0x4 | 0x10;
  answer('x', true);
  GlyphHolder* r = nullptr;
  for (int i = 0; i < 3; ++i) r = classify(holder(box(12, 10)), kClassifyAny, flags);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->char_record->flags, 0x10000u);  // taken from the store
  const uint16_t id = r->char_record->glyph_id;
  ASSERT_NE(glyph_store_find_id(id), nullptr);

  answer('y', true);
  // One match read 'x', one 'y': the stored reading stands.
  r = classify(holder(box(12, 10)), kClassifyAny, flags);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->char_record->code, 'x');
  EXPECT_NE(glyph_store_find_id(id), nullptr);
  // Two of three read 'y': the entry is dropped and the glyph read as 'y'.
  r = classify(holder(box(12, 10)), kClassifyAny, flags);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->char_record->code, 'y');
  EXPECT_EQ(glyph_store_find_id(id), nullptr);
}

// Each stored glyph keeps its own count of readings, whatever ids the page
// has come to: two glyphs read in turn are both outvoted after three reads.
TEST_F(Classify, StoredGlyphsKeepTheirOwnVotes) {
  answer('y', true);
  StoredGlyph* entries[2];
  const uint16_t ids[2] = {3001, 3001 + 64};
  for (int k = 0; k < 2; ++k) {
    GlyphImage g{};
    glyph_art::draw(&g, box(12, 10));
    entries[k] = glyph_store_new_entry(&g.header);
    ASSERT_NE(entries[k], nullptr);
    entries[k]->code = 'x';
    glyph_store_insert(entries[k], ids[k]);
  }
  GlyphHolder* h = holder(box(12, 10));
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 2; ++k) {
      EXPECT_EQ(store_entry_contradicted(glyph_store_find_id(ids[k]), h->glyph_image), i == 2) << i << " " << k;
      EXPECT_EQ(store_entry_outvoted(glyph_store_find_id(ids[k])), i == 2) << i << " " << k;
    }
}

// A reading the template set shares a character with agrees: 'o' stored,
// the set of o, O, 0 read, and the stored reading stays.
TEST_F(Classify, AStoredGlyphReadAsASetHoldingItStays) {
  const int flags = 0x2 | 0x4 | 0x10;
  answer('o', true);
  GlyphHolder* r = nullptr;
  for (int i = 0; i < 3; ++i) r = classify(holder(box(12, 10)), kClassifyAny, flags);
  ASSERT_NE(r, nullptr);
  const uint16_t id = r->char_record->glyph_id;
  answer(267, true);
  for (int i = 0; i < 4; ++i) {
    r = classify(holder(box(12, 10)), kClassifyAny, flags);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->char_record->code, 'o') << i;
  }
  EXPECT_NE(glyph_store_find_id(id), nullptr);
}

// Ligature readings: the glyph must have the ligature's width, an f at its
// left and its last letter's ink above the x-height at its right.
TEST(LigatureFits, WidthAndParts) {
  const std::vector<std::string> fi = {
      "....###...", "...#..##..", "..##...##.", "..##...##.", "..##......",
      "######.##.", "..##...##.", "..##...##.", "..##...##.", "..##...##.",
      "..##...##.", "..##...##.", "..##...##.", "..##...##.", "..##...##.", ".####.####"};
  const std::vector<std::string> fo = {
      "....###.........", "...#..##........", "..##............", "..##............",
      "..##............", "######...####...", "..##...##....##.", "..##..##......##",
      "..##..##......##", "..##..##......##", "..##..##......##", "..##..##......##",
      "..##..##......##", "..##...##....##.", "..##....######..", ".####...........",};
  const std::vector<std::string> th = {
      ".......##......", ".......##......", ".......##......", "..#....##......",
      "..#....##......", "..#....##......", "#####..##.###..", "..#....####..#.",
      "..#....##....#.", "..#....##....#.", "..#....##....#.", "..#....##....#.",
      "..#....##....#.", "..#....##....#.", "..#.#..##....#.", "...#..####..###"};
  const std::vector<std::string> wi = {
      "..............", "..............", "............##", "............##",
      "..............", "..............", "#...#...#...##", "#...#...#...##",
      ".#..#..#....##", ".#.#.#.#....##", ".#.#.#.#....##", "..#...#.....##",
      "..#...#.....##", "..#...#.....##", "..#...#.....##", "............##"};
  const std::vector<std::string> ffi = {
      "....###..###....", "...#..##...##...", "..##...##....##.", "..##...##....##.",
      "..##...##.......", "##########...##.", "..##...##....##.", "..##...##....##.",
      "..##...##....##.", "..##...##....##.", "..##...##....##.", "..##...##....##.",
      "..##...##....##.", "..##...##....##.", "..##...##....##.", ".####.####..####"};
  struct Case {
    const std::vector<std::string>* art;
    int code;
    bool fits;
  };
  const Case cases[] = {
      {&fi, 134, true},   {&fo, 134, false},  // two letters' width for one ligature
      {&fo, 144, false},  // no i, l or f at its right
      {&th, 144, false},  {&wi, 136, false},   // no f at its left
      {&ffi, 144, true},  {&ffi, 134, false},  // too wide for fi
      {&fi, 144, false},  // too narrow for ffi
      {&fi, 'f', false},  // not a ligature
  };
  for (const Case& c : cases) {
    GlyphImage g;
    glyph_art::draw(&g, *c.art);
    EXPECT_EQ(ligature_fits(&g, c.code), c.fits) << c.code << " on a glyph " << g.header.width
                                                  << " wide";
  }
}

TEST_F(Classify, WhichGlyphsAreFiled) {
  const int flags = 0x4 | 0x10;
  // A certain 8 x 8 glyph is not filed; a 9-row one is.
  classify(holder(box(8, 8)), kClassifyAny, flags);
  EXPECT_EQ(glyph_store_count(), 0);
  classify(holder(box(9, 8)), kClassifyAny, flags);
  EXPECT_EQ(glyph_store_count(), 1);
  // A tall narrow stroke read as l/1 is never filed.
  answer(272);
  glyph_store_init();
  GlyphHolder* r = classify(holder(block_art(21, 6)), kClassifyAny, flags);
  ASSERT_NE(r, nullptr);
  // The I/l/1 decider may narrow the set; either way the stroke stays out.
  EXPECT_TRUE(r->char_record->code == 272 || r->char_record->code == 273) << r->char_record->code;
  EXPECT_EQ(glyph_store_count(), 0);
  // Without the filing flag nothing is filed.
  answer('x');
  classify(holder(box(12, 10)), kClassifyAny, 0x10);
  EXPECT_EQ(glyph_store_count(), 0);
}

TEST_F(Classify, AnEnglishJobNeverTriesTheAccentSplit) {
  const uint16_t saved = char_class_table['o' + 1];
  char_class_table['o' + 1] |= kClassAccentedForms;
  // A stored o, and a later entry in front of it.
  const std::vector<std::string> o = {".####.", "##..##", "##..##", "##..##", ".####."};
  GlyphImage g{};
  glyph_art::draw(&g, o);
  StoredGlyph* letter = glyph_store_new_entry(&g.header);
  letter->code = 'o';
  glyph_store_insert(letter, 0);
  glyph_art::draw(&g, box(20, 20));
  StoredGlyph* other = glyph_store_new_entry(&g.header);
  other->code = 'x';
  glyph_store_insert(other, 0);
  // The accent touches the body, so that only the store can part them.
  std::vector<std::string> accented = {"...##.", "..##.."};
  accented.insert(accented.end(), o.begin(), o.end());
  auto front = [] {
    return reinterpret_cast<StoredGlyph*>(block_next(&glyph_store_state().ring->block));
  };
  struct Case {
    int language;
    bool tried;
  } cases[] = {{1, false}, {4, true}, {1, false}};
  for (const Case& k : cases) {
    engine_state().language_bits = k.language;
    // The other entry to the front, as its lookup leaves it.
    StoredGlyph* probe = glyph_store_new_entry(&g.header);
    ASSERT_EQ(glyph_store_lookup(probe), other);
    glyph_store_free_entry(probe);
    ASSERT_EQ(front(), other);
    classify(holder(accented), kClassifyAny, 0x2 | 0x8);
    // Looking for a body under an accent brings the stored o to the front.
    EXPECT_EQ(front() == letter, k.tried) << k.language;
  }
  char_class_table['o' + 1] = saved;
}

// An accent piece: the templates read no lone accents in the accent mode
// (an acute accent reads as an apostrophe, a grave one as a back quote);
// the marks test's answer names the accent, and a plain sign is refused.
TEST_F(Classify, AnAccentPieceTakesTheMarksTestsReading) {
  engine_state().language_bits = kLanguageFrench;
  struct Case {
    const char* what;
    int template_code;
    std::vector<std::string> art;
    int accent;  // 0: refused
  } cases[] = {
      {"acute", '\'', {"..##", ".###", ".##.", "##..", "#..."}, kCodeAcute},
      {"grave", '`', {"##..", "###.", ".##.", "..##", "...#"}, kCodeGrave},
      {"a ring of ink is no accent", 'x', {"######", "#....#", "#....#", "#....#", "######"}, 0},
  };
  for (const Case& k : cases) {
    answer(k.template_code);
    GlyphHolder* r = classify(holder(k.art), kClassifyAccent, 0xF0);
    if (k.accent == 0) {
      EXPECT_EQ(r, nullptr) << k.what;
      continue;
    }
    ASSERT_NE(r, nullptr) << k.what;
    EXPECT_EQ(accent_mark_of(*r->char_record), k.accent) << k.what;
    EXPECT_EQ(r->char_record->flags & kRecordFromTemplates, 0u) << k.what;
  }
}

// The pieces a ligature reading is cut into stand as letters; an accent
// cut off after a letter (the dots of an u after an f) rides with it.
TEST_F(Classify, CutPiecesAreLettersWithTheirAccents) {
  struct Case {
    std::vector<int> codes;
    bool letters;
  } cases[] = {
      {{'f', 'u'}, true},
      {{'f', 'u', kCodeDiaeresis}, true},
      {{'f', ','}, false},
      {{kCodeDiaeresis, 'u'}, false},
  };
  for (const Case& k : cases) {
    GlyphHolder* ring = heap_alloc_blocks(static_cast<int>(k.codes.size()));
    ASSERT_NE(ring, nullptr);
    GlyphHolder* h = ring;
    for (int code : k.codes) {
      h->char_record->code = static_cast<int16_t>(code);
      h = h->next;
    }
    EXPECT_EQ(pieces_are_letters(ring), k.letters) << k.codes.size() << " " << k.codes[0];
  }
}

TEST_F(Classify, AStaircaseOfWhiteSplitsTouchingShapes) {
  // The left shape is wider below, the right one above: no blank column,
  // but a white staircase from bottom to top.
  std::vector<std::string> art;
  for (int r = 0; r < 6; ++r) art.push_back("####.#####");
  art.push_back("####...###");
  for (int r = 0; r < 5; ++r) art.push_back("######.###");
  GlyphImage glyph{};
  glyph_art::draw(&glyph, art);
  GlyphImage right{};
  ASSERT_EQ(glyph_find_stroke_cuts(&glyph, &right), 1);
  std::vector<std::string> left_expect;
  for (int r = 0; r < 7; ++r) left_expect.push_back("####..");
  for (int r = 0; r < 5; ++r) left_expect.push_back("######");
  EXPECT_EQ(glyph_art::text(&glyph), left_expect);
  std::vector<std::string> right_expect;
  for (int r = 0; r < 6; ++r) right_expect.push_back("#####");
  for (int r = 0; r < 6; ++r) right_expect.push_back("..###");
  EXPECT_EQ(glyph_art::text(&right), right_expect);
  EXPECT_EQ(right.header.left, 5);
  // Too narrow or too short: not cut.
  GlyphImage small{};
  glyph_art::draw(&small, {"##.##", "##.##", "##.##"});
  EXPECT_EQ(glyph_find_stroke_cuts(&small, &right), 0);
}

TEST_F(Classify, AWindingPathStopsAtTheBufferLimit) {
  // A white run that steps right and back every two rows needs a vertex
  // per step: far more than the path buffer holds.
  std::vector<std::string> art;
  for (int r = 0; r < 60; ++r) {
    std::string row(24, '#');
    const int at = (r / 2) % 2 == 0 ? 10 : 12;
    row[static_cast<size_t>(at)] = '.';
    row[static_cast<size_t>(at + 1)] = '.';
    art.push_back(row);
  }
  GlyphImage glyph{};
  glyph_art::draw(&glyph, art);
  const std::vector<std::string> before = glyph_art::text(&glyph);
  GlyphImage right{};
  EXPECT_EQ(glyph_find_stroke_cuts(&glyph, &right), 0);
  EXPECT_EQ(glyph_art::text(&glyph), before);
}

}  // namespace
