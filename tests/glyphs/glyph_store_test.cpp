// The page glyph store: ids, entries and their masks, matching, making
// room, and the page life cycle.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "1_base/error.h"
#include "2_records/char_tables.h"
#include "2_records/page_glyph_store.h"
#include "3_geometry/glyph_ops.h"
#include "core/engine_fixture.h"
#include "glyph_art.h"

namespace {

using glyph_art::draw;

class GlyphStore : public EngineHeapTest {
 protected:
  void SetUp() override {
    EngineHeapTest::SetUp();
    glyph_store_init();
  }
  void TearDown() override {
    glyph_store_init();
    EngineHeapTest::TearDown();
  }

  // An entry for the art, not linked.
  StoredGlyph* make(const std::vector<std::string>& art) {
    GlyphImage g{};
    draw(&g, art);
    return glyph_store_new_entry(&g.header);
  }
  // An entry for the art, filed with a code.
  StoredGlyph* file(const std::vector<std::string>& art, int code = 'o', uint16_t id = 0) {
    StoredGlyph* e = make(art);
    e->code = static_cast<int16_t>(code);
    glyph_store_insert(e, id);
    return e;
  }
  static int status_of(const std::function<void()>& f) {
    return run_guarded([&] {
      f();
      return 0;
    });
  }
};

std::vector<std::string> outline(int rows, int width) {
  std::vector<std::string> art(static_cast<size_t>(rows), std::string(static_cast<size_t>(width), '.'));
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < width; ++c)
      if (r == 0 || r == rows - 1 || c == 0 || c == width - 1) art[r][c] = '#';
  return art;
}

TEST_F(GlyphStore, IdsStartAt3001AndWrapTo3000) {
  EXPECT_EQ(glyph_store_current_id(), 3000);
  EXPECT_EQ(glyph_store_next_id(), 3001);
  EXPECT_EQ(glyph_store_current_id(), 3001);
  glyph_store_state().last_id = 0xFFFF;
  EXPECT_EQ(glyph_store_next_id(), 3000);
  EXPECT_EQ(glyph_store_next_id(), 3001);
}

TEST_F(GlyphStore, AnEntryCarriesItsBitmapInkAndMasks) {
  StoredGlyph* e = make({"##.", "###", ".##"});
  EXPECT_EQ(e->rows, 3);
  EXPECT_EQ(e->width, 3);
  EXPECT_EQ(e->ink, 7);
  EXPECT_EQ(e->id, 0);
  const int m = stored_glyph_stride(e);
  ASSERT_EQ(m, 1);
  const uint8_t* outer = reinterpret_cast<const uint8_t*>(e) + e->outer_mask;
  const uint8_t* inner = reinterpret_cast<const uint8_t*>(e) + e->inner_mask;
  // The dilation covers columns 0..3 of every row and of the row below;
  // the rest of the byte is outside it.
  for (int r = 0; r <= 3; ++r) EXPECT_EQ(outer[r], 0x0F) << r;
  // No pixel has all of its 3 x 3 neighbourhood inked: no core.
  EXPECT_EQ(inner[0], 0);
  EXPECT_EQ(inner[1], 0);
  // A solid block has an inner core and a one-row glyph two equal outer rows.
  StoredGlyph* solid = make({"####", "####", "####", "####"});
  const uint8_t* core = reinterpret_cast<const uint8_t*>(solid) + solid->inner_mask;
  EXPECT_EQ(core[0], 0);
  EXPECT_EQ(core[1], 0x60);
  EXPECT_EQ(core[2], 0x60);
  StoredGlyph* line = make({"#.#"});
  const uint8_t* lo = reinterpret_cast<const uint8_t*>(line) + line->outer_mask;
  EXPECT_EQ(lo[0], lo[1]);
  EXPECT_EQ(lo[0], 0x0F);
  // A width that is a multiple of 8 keeps the spill in an extra byte.
  StoredGlyph* wide = make({"########"});
  ASSERT_EQ(stored_glyph_stride(wide), 2);
  const uint8_t* wo = reinterpret_cast<const uint8_t*>(wide) + wide->outer_mask;
  EXPECT_EQ(wo[0], 0x00);
  EXPECT_EQ(wo[1], 0x7F);
  EXPECT_EQ(status_of([] { stored_glyph_init(nullptr, nullptr, 0); }), 6103);
}

TEST_F(GlyphStore, LookupSizeRule) {
  file(outline(10, 10));
  struct Case {
    int rows, width;
    bool hit;
  } cases[] = {{10, 10, true}, {11, 11, true}, {9, 9, true}, {12, 10, false}, {10, 12, false},
               {12, 12, false}};
  for (const Case& k : cases) {
    StoredGlyph* probe = make(outline(k.rows, k.width));
    EXPECT_EQ(glyph_store_lookup(probe) != nullptr, k.hit) << k.rows << " x " << k.width;
    glyph_store_free_entry(probe);
  }
}

// Lines on every other row: no inner core, and any pixel dropped or added
// next to a line keeps both glyphs inside each other's dilation.
std::vector<std::string> combed(int removed, int added) {
  std::vector<std::string> art(9, std::string(50, '.'));
  for (int r = 0; r < 9; r += 2) art[static_cast<size_t>(r)] = std::string(50, '#');
  for (int i = 0; i < removed; ++i) art[static_cast<size_t>(2 * (i % 5))][static_cast<size_t>(2 + 2 * (i / 5))] = '.';
  for (int i = 0; i < added; ++i) art[static_cast<size_t>(1 + 2 * (i % 4))][static_cast<size_t>(2 * (i / 4))] = '#';
  return art;
}

TEST_F(GlyphStore, InkRatioLimits) {
  struct Case {
    int removed, added;
    int ratio;
    bool hit;
  } cases[] = {{34, 0, 86, false}, {32, 0, 87, true}, {0, 38, 115, true}, {0, 40, 116, false}};
  for (const Case& k : cases) {
    StoredGlyph* s = file(combed(0, 0));
    ASSERT_EQ(s->ink, 250);
    StoredGlyph* probe = make(combed(k.removed, k.added));
    ASSERT_EQ(probe->ink * 100 / s->ink, k.ratio);
    EXPECT_EQ(glyph_store_lookup(probe) == s, k.hit) << k.ratio;
    glyph_store_free_entry(probe);
    glyph_store_free_entry(s);
  }
}

TEST_F(GlyphStore, AHitMovesToTheFrontAndCountsUpToTheLimit) {
  StoredGlyph* a = file(outline(10, 10));
  file(outline(20, 6));
  ASSERT_EQ(glyph_store_find_id(a->id), a);
  StoredGlyph* probe = make(outline(10, 10));
  a->hits = 0xFFFE;
  ASSERT_EQ(glyph_store_lookup(probe), a);
  EXPECT_EQ(a->hits, 0xFFFF);
  ASSERT_EQ(glyph_store_lookup(probe), a);
  EXPECT_EQ(a->hits, 0xFFFF);
  // The front of the ring is the first entry found for a shared id.
  const uint16_t id = a->id;
  StoredGlyph* twin = file(outline(10, 10), 'x', id);
  EXPECT_EQ(glyph_store_find_id(id), twin);
  ASSERT_EQ(glyph_store_lookup(probe), twin);
  glyph_store_unlink(twin);
  glyph_store_free_entry(twin);
  EXPECT_EQ(glyph_store_lookup(probe), a);
}

TEST_F(GlyphStore, TextOnlyForEntriesMadeWithIt) {
  StoredGlyph* plain = file(outline(10, 10));
  EXPECT_EQ(glyph_store_text_by_id(0), nullptr);
  EXPECT_EQ(glyph_store_text_by_id(plain->id), nullptr);
  EXPECT_EQ(glyph_store_text_by_id(4321), nullptr);
  GlyphImage g{};
  draw(&g, outline(8, 8));
  StoredGlyph* with_text = stored_glyph_init(glyph_store_make_room(&g.header, 8, 0), &g.header, 0);
  std::memcpy(reinterpret_cast<char*>(with_text) + (with_text->inner_mask + 7 * 2 + 3) / 4 * 4,
              "ffi", 4);
  glyph_store_insert(with_text, 0);
  ASSERT_NE(glyph_store_text_by_id(with_text->id), nullptr);
  EXPECT_STREQ(glyph_store_text_by_id(with_text->id), "ffi");
  // Evicted: gone, with its text.
  const uint16_t id = with_text->id;
  glyph_store_unlink(with_text);
  glyph_store_free_entry(with_text);
  EXPECT_EQ(glyph_store_text_by_id(id), nullptr);
  EXPECT_EQ(glyph_store_find_id(id), nullptr);
}

TEST_F(GlyphStore, AnEmptyStoreThatCannotFitRaises6101WhateverGrowSays) {
  // Unlinked entries fill the pool: nothing can be evicted.
  GlyphImage g{};
  draw(&g, std::vector<std::string>(60, std::string(60, '#')));
  for (int grow : {0, 1}) {
    glyph_store_init();
    int status = 0;
    for (int i = 0; i < 100 && status == 0; ++i)
      status = status_of([&] { glyph_store_make_room(&g.header, 0, grow); });
    EXPECT_EQ(status, 6101) << grow;
    EXPECT_EQ(glyph_store_count(), 0);
    EXPECT_LT(pool_bytes_free(glyph_store_state().pool), kStoreCompactThreshold);
  }
}

TEST_F(GlyphStore, MakingRoomEvictsTheOldestPageEntriesOrGrows) {
  GlyphImage g{};
  draw(&g, std::vector<std::string>(60, std::string(60, '#')));
  // Kept entries (ids up to 3000) are never evicted: the pool grows.
  std::vector<StoredGlyph*> kept;
  int status = status_of([&] {
    for (int i = 0; i < 50; ++i) {
      StoredGlyph* e = stored_glyph_init(glyph_store_make_room(&g.header, 0, 0), &g.header, 0);
      glyph_store_insert(e, static_cast<uint16_t>(2000 + i));
      kept.push_back(e);
    }
  });
  ASSERT_EQ(status, 0);
  EXPECT_EQ(glyph_store_count(), 50);
  EXPECT_GE(glyph_store_state().area_count, 2);
  for (int i = 0; i < 50; ++i) EXPECT_NE(glyph_store_find_id(static_cast<uint16_t>(2000 + i)), nullptr);

  // Page entries: without grow the oldest goes; with grow the pool grows.
  glyph_store_init();
  std::vector<uint16_t> ids;
  status = status_of([&] {
    for (int i = 0; i < 50; ++i) {
      StoredGlyph* e = stored_glyph_init(glyph_store_make_room(&g.header, 0, 0), &g.header, 0);
      glyph_store_insert(e, 0);
      ids.push_back(e->id);
    }
  });
  ASSERT_EQ(status, 0);
  EXPECT_EQ(glyph_store_state().area_count, 1);
  EXPECT_EQ(glyph_store_find_id(ids.front()), nullptr);
  EXPECT_NE(glyph_store_find_id(ids.back()), nullptr);
  const int before = glyph_store_count();
  status = status_of([&] {
    for (int i = 0; i < 10; ++i) glyph_store_insert(
        stored_glyph_init(glyph_store_make_room(&g.header, 0, 1), &g.header, 0), 0);
  });
  ASSERT_EQ(status, 0);
  EXPECT_EQ(glyph_store_count(), before + 10);
  EXPECT_EQ(glyph_store_state().area_count, 2);
}

TEST_F(GlyphStore, FragmentedFreeSpaceEndsInGrowthNotALoop) {
  // Small unlinked entries with every other one freed: plenty of free bytes
  // in holes that no compaction can join, and nothing to evict.
  GlyphImage small{};
  draw(&small, std::vector<std::string>(8, std::string(8, '#')));
  std::vector<StoredGlyph*> held;
  ASSERT_EQ(status_of([&] {
              do {
                held.push_back(glyph_store_make_room(&small.header, 0, 0));
              } while (pool_bytes_free(glyph_store_state().pool) >= 400);
            }),
            0);
  for (size_t i = 0; i < held.size(); i += 2) glyph_store_free_entry(held[i]);
  ASSERT_GE(pool_bytes_free(glyph_store_state().pool), kStoreCompactThreshold);
  GlyphImage big{};
  draw(&big, std::vector<std::string>(60, std::string(60, '#')));
  ASSERT_EQ(status_of([&] { glyph_store_make_room(&big.header, 0, 0); }), 0);
  EXPECT_EQ(glyph_store_state().area_count, 2);
  // When the engine heap cannot give another area either, the request ends
  // in 6101.
  fault_arm(1, true);
  EXPECT_EQ(status_of([&] { glyph_store_make_room(&big.header, 0, 0); }), 6101);
  fault_disarm();
}

TEST_F(GlyphStore, RebuildingTheInnerMaskOverAllRowsTouchesOnlyTheInnerRows) {
  StoredGlyph* e = make(std::vector<std::string>(6, "######"));
  uint8_t* inner = reinterpret_cast<uint8_t*>(e) + e->inner_mask;
  std::memset(inner, 0, 5);
  stored_glyph_rebuild_inner_mask(e, 0, 0, 6, 6);
  EXPECT_EQ(inner[0], 0);
  for (int r = 1; r <= 4; ++r) EXPECT_EQ(inner[r], 0x78) << r;  // columns 1..4
  // An empty span changes nothing.
  std::memset(inner, 0, 5);
  stored_glyph_rebuild_inner_mask(e, 2, 0, 0, 6);
  for (int r = 0; r < 5; ++r) EXPECT_EQ(inner[r], 0);
}

TEST_F(GlyphStore, RebuildingTheOuterMaskForbidsTheDiagonals) {
  StoredGlyph* e = make({"....", ".#..", "....", "...."});
  uint8_t* outer = reinterpret_cast<uint8_t*>(e) + e->outer_mask;
  // The 3 x 3 dilation allows (0, 0); the cross does not.
  EXPECT_FALSE(outer[0] & 0x80);
  stored_glyph_rebuild_outer_mask(e, 0, 0, 4, 4);
  EXPECT_TRUE(outer[0] & 0x80);
  EXPECT_FALSE(outer[0] & 0x40);  // straight above the pixel
  EXPECT_FALSE(outer[1] & 0x40);  // the pixel itself
}

TEST_F(GlyphStore, HalfInkRowMatchesTheImageRule) {
  const std::vector<std::vector<std::string>> arts = {
      {"#", "."}, {"....", ".#..", "....", "...."}, {"###", "#..", "#..", "###"},
      {"#.", "##", "##", "##", ".#"}};
  for (const auto& art : arts) {
    GlyphImage g{};
    draw(&g, art);
    StoredGlyph* e = glyph_store_new_entry(&g.header);
    EXPECT_EQ(stored_glyph_half_ink_row(e), glyph_ink_stats(&g)) << art.size();
    EXPECT_EQ(stored_glyph_ink_percent(e), g.header.ink_percent);
  }
}

TEST_F(GlyphStore, SimilarGlyphsInsideOrAround) {
  const std::vector<std::string> solid = {"#####", "#####", "#####", "#####", "#####"};
  const std::vector<std::string> holed = {"#####", "#####", "##.##", "#####", "#####"};
  struct Case {
    const std::vector<std::string>* stored;
    const std::vector<std::string>* probe;
    int distance;
  } cases[] = {
      // The probe lies inside the stored glyph and lacks one of its core
      // pixels: negative.
      {&solid, &holed, -1},
      // The stored glyph lies inside the probe: positive.
      {&holed, &solid, 1},
  };
  for (const Case& k : cases) {
    glyph_store_init();
    StoredGlyph* s = file(*k.stored, 'o');
    StoredGlyph* probe = make(*k.probe);
    int distance = 0;
    ASSERT_EQ(glyph_store_find_similar(probe, &distance), s);
    EXPECT_EQ(distance, k.distance);
    // A stored glyph that is no letter or digit is not offered; nor one
    // with the probe's own id.
    s->code = '.';
    EXPECT_EQ(glyph_store_find_similar(probe, &distance), nullptr);
    s->code = 'o';
    probe->id = s->id;
    EXPECT_EQ(glyph_store_find_similar(probe, &distance), nullptr);
  }
}

TEST_F(GlyphStore, AStoredLetterUnderAnAccentIsFoundAndCutAway) {
  const uint16_t saved = char_class_table['o' + 1];
  char_class_table['o' + 1] |= kClassAccentedForms;
  const std::vector<std::string> letter = {".####.", "##..##", "##..##", "##..##", ".####."};
  file(letter, 'o');
  std::vector<std::string> accented = {"...##.", "..##..", "......"};
  accented.insert(accented.end(), letter.begin(), letter.end());
  GlyphImage g{};
  draw(&g, accented);
  StoredGlyph* probe = glyph_store_new_entry(&g.header);
  int offset = 0;
  StoredGlyph* found = glyph_store_find_body_in(probe, &offset);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(offset, 3);
  stored_glyph_cut_body(&g.header, offset, found);
  glyph_ink_bounds(&g, &g);
  EXPECT_EQ(glyph_art::text(&g), (std::vector<std::string>{".##", "##."}));
  char_class_table['o' + 1] = saved;
}

TEST_F(GlyphStore, APageResetKeepsRenumbersTrimsOrEmpties) {
  auto fill = [&] {
    glyph_store_init();
    file(outline(10, 10), 'o', 2500);
    file(outline(12, 12), 'o');
    file(outline(14, 14), 'o');
  };
  // The heap is made again over the same arena, as a new page does.
  auto new_page = [&](int keep, int trim) {
    heap_init(arena_, kTestArenaBytes);
    glyph_store_page_reset(keep, trim);
  };
  fill();
  glyph_store_next_id();
  new_page(1, 0);
  EXPECT_EQ(glyph_store_count(), 3);
  EXPECT_NE(glyph_store_find_id(2500), nullptr);
  EXPECT_NE(glyph_store_find_id(3001), nullptr);
  EXPECT_NE(glyph_store_find_id(3002), nullptr);
  EXPECT_EQ(glyph_store_current_id(), 3002);
  EXPECT_EQ(glyph_store_find_id(3001)->from_earlier_page, 1);
  // The kept entries still match.
  StoredGlyph* probe = make(outline(12, 12));
  EXPECT_NE(glyph_store_lookup(probe), nullptr);

  fill();
  new_page(0, 1);
  EXPECT_EQ(glyph_store_count(), 1);
  EXPECT_NE(glyph_store_find_id(2500), nullptr);

  fill();
  new_page(0, 0);
  EXPECT_EQ(glyph_store_count(), 0);
  EXPECT_EQ(glyph_store_current_id(), 3000);

  // A reclaim that cannot be had starts the store empty.
  fill();
  heap_init(arena_, kTestArenaBytes);
  fault_arm(1);
  glyph_store_page_reset(1, 0);
  fault_disarm();
  EXPECT_EQ(glyph_store_count(), 0);
}

// The masks are built a byte at a time; they must equal, bit for bit, the
// rule stated pixel by pixel: outer = no ink in the 3 x 3 neighbourhood
// (rows 0..rows, the row below included), inner = the whole 3 x 3
// neighbourhood inked (rows 1..rows-2), in either alignment.
TEST(GlyphStoreMasks, ByteWiseMasksEqualThePixelRuleOnManyShapes) {
  struct Shape {
    int rows, width;
    std::vector<uint8_t> ink;  // rows x width, 1 = ink
  };
  std::mt19937 random(19);
  std::vector<Shape> shapes;
  auto add = [&](int rows, int width, const std::function<bool(int, int)>& inked) {
    Shape s{rows, width, std::vector<uint8_t>(static_cast<size_t>(rows * width))};
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < width; ++c) s.ink[static_cast<size_t>(r * width + c)] = inked(r, c);
    shapes.push_back(s);
  };
  // Every width around the byte edges, each with a solid, a hollow and a
  // noisy glyph; one- and two-row glyphs; a pixel in each corner.
  for (int width = 1; width <= 66; ++width) {
    const int rows = 1 + width % 13;
    add(rows, width, [](int, int) { return true; });
    add(rows, width, [&](int r, int c) { return r == 0 || c == 0 || r == rows - 1 || c == width - 1; });
    for (int density : {20, 50, 85})
      add(rows + 3, width, [&](int, int) { return static_cast<int>(random() % 100) < density; });
    add(1, width, [&](int, int) { return random() % 2 == 0; });
    add(2, width, [&](int, int) { return random() % 3 != 0; });
    add(5, width, [&](int r, int c) { return (r == 0 || r == 4) && (c == 0 || c == width - 1); });
  }
  // Glyph-sized shapes of random density.
  for (int i = 0; i < 200; ++i) {
    const int rows = 1 + static_cast<int>(random() % 64);
    const int width = 1 + static_cast<int>(random() % 64);
    const int density = static_cast<int>(random() % 101);
    add(rows, width, [&](int, int) { return static_cast<int>(random() % 100) < density; });
  }
  // Wider than the rows the builder keeps on its stack.
  add(3, 700, [&](int r, int c) { return (r + c) % 5 != 0; });

  for (const Shape& shape : shapes) {
    for (int right : {0, 1}) {
      for (bool dirty_padding : {false, true}) {
        const int bpr = (shape.width + 7) / 8;
        std::vector<uint32_t> glyph_words((sizeof(BitImage) + static_cast<size_t>(shape.rows * bpr)) / 4 + 2);
        auto* glyph = reinterpret_cast<BitImage*>(glyph_words.data());
        glyph->rows = static_cast<int16_t>(shape.rows);
        glyph->width = static_cast<int16_t>(shape.width);
        glyph->bytes_per_row = static_cast<int16_t>(bpr);
        glyph->size = static_cast<uint16_t>(shape.rows * bpr);
        for (int r = 0; r < shape.rows; ++r) {
          uint8_t* row = glyph->row(r);
          for (int c = 0; c < shape.width; ++c)
            if (shape.ink[static_cast<size_t>(r * shape.width + c)]) row[c >> 3] |= static_cast<uint8_t>(0x80 >> (c & 7));
          // Bits past the width are no ink of the glyph.
          if (dirty_padding && (shape.width & 7)) row[bpr - 1] |= static_cast<uint8_t>(0xFF >> (shape.width & 7));
        }
        std::vector<uint32_t> entry_words(static_cast<size_t>(stored_glyph_bytes(glyph, 0)) / 4 + 1);
        auto* e = stored_glyph_init(reinterpret_cast<StoredGlyph*>(entry_words.data()), glyph, right);
        const int rows = shape.rows;
        const int width = shape.width;
        const int m = stored_glyph_stride(e);
        const int om = right ? 8 * m - width : 0;
        auto ink = [&](int r, int c) {
          return r >= 0 && r < rows && c >= 0 && c < width && shape.ink[static_cast<size_t>(r * width + c)];
        };
        const uint8_t* outer = reinterpret_cast<const uint8_t*>(e) + e->outer_mask;
        const uint8_t* inner = reinterpret_cast<const uint8_t*>(e) + e->inner_mask;
        std::string wrong;
        for (int r = 0; r <= rows && wrong.empty(); ++r)
          for (int p = 0; p < 8 * m; ++p) {
            const int c = p - om;
            bool near = false;
            for (int dr = -1; dr <= 1; ++dr)
              for (int dc = -1; dc <= 1; ++dc) near = near || ink(r + dr, c + dc);
            const bool bit = (outer[r * m + (p >> 3)] >> (7 - (p & 7))) & 1;
            if (bit == near) {
              wrong = "outer row " + std::to_string(r) + " bit " + std::to_string(p);
              break;
            }
          }
        for (int r = 0; r + 1 < rows && wrong.empty(); ++r)
          for (int p = 0; p < 8 * m; ++p) {
            const int c = p - om;
            bool core = r >= 1 && r + 1 < rows;
            for (int dr = -1; dr <= 1; ++dr)
              for (int dc = -1; dc <= 1; ++dc) core = core && ink(r + dr, c + dc);
            const bool bit = (inner[r * m + (p >> 3)] >> (7 - (p & 7))) & 1;
            if (bit != core) {
              wrong = "inner row " + std::to_string(r) + " bit " + std::to_string(p);
              break;
            }
          }
        EXPECT_EQ(wrong, "") << rows << " x " << width << (right ? " right-aligned" : " left-aligned")
                             << (dirty_padding ? ", padding bits set" : "");
      }
    }
  }
}

}  // namespace
