// Loading template sets and classifying with them, over small libraries
// the tests build.
#include "5_glyphs/templates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "1_base/bits.h"
#include "1_base/engine_state.h"
#include "1_base/error.h"
#include "1_base/fault.h"
#include "1_base/resource.h"
#include "3_geometry/current_glyph.h"
#include "3_geometry/glyph_reshape.h"
#include "template_library_fixture.h"

namespace {

using namespace template_fixture;

enum : int { kEnglish = 1, kGerman = 8, kSwedish = 128 };

class TemplateLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    resources_open();
    engine_state().language_bits = kEnglish;
  }
  void TearDown() override {
    release_template_set();
    template_library_override(nullptr, 0, nullptr);
    engine_state().language_bits = kEnglish;
    fault_disarm();
    resources_close();
  }

  // The library's bytes must outlive the call; its classes are copied.
  int load(const TestLibrary& library, uint32_t id = kTemplateSetBuiltin) {
    std::memcpy(entries_, library.entries, sizeof entries_);
    table_ = template_builtin_classes;
    table_.classes = entries_;
    template_library_override(library.bytes.data(), static_cast<int32_t>(library.bytes.size()),
                              &table_);
    return run_guarded([id] { return load_template_set(id); });
  }

  static std::vector<int> class_list() {
    const TemplateSetState& s = template_set_state();
    std::vector<int> codes;
    for (int i = 0; i < s.template_class_count; ++i)
      codes.push_back(s.template_class_list[i].class_code);
    return codes;
  }

  TemplateClassEntry entries_[256] = {};
  TemplateClassTable table_{};

  static TemplateCandidate result(int i) { return template_set_state().template_results[i]; }

  // The best-of-one pass has its winner verified on the current glyph, so
  // the glyph is installed as the one under test first.
  static int classify(const TemplateRecord& t, int kind, int n, int mode) {
    static GlyphImage g;
    static GlyphImage twin;
    g = glyph_of(t);
    glyph_transpose(&twin, &g);
    CurrentGlyphState& cg = current_glyph_state();
    cg.current_glyph = cg.base_glyph = &g;
    cg.current_glyph_t = cg.base_glyph_t = &twin;
    set_current_glyph();
    const int status = run_guarded([&] {
      template_classify(&g, kind, n, mode);
      return 0;
    });
    cg = CurrentGlyphState{};
    return status;
  }
};

TestLibrary four_languages() {
  TestLibrary lib;
  lib.classes = {{'A', 1, {{block(0, 15, 0, 7), 'A'}}},
                 {'b', 1, {{block(0, 15, 8, 15), 'b'}}},
                 {150, 1, {{block(0, 7, 0, 15), 150}}},
                 {165, 1, {{block(8, 15, 0, 15), 165}}}};
  return lib.build(), lib;
}

// Four classes of bars; '-' is not proposed in mode 0.
TestLibrary four_bars() {
  TestLibrary lib;
  lib.classes = {{'-', 1, {{block(6, 9, 0, 15), '-'}}},
                 {'A', 1, {{block(0, 15, 0, 3), 'A'}}},
                 {'c', 1, {{block(0, 15, 12, 15), 256}}},
                 {'x', 1, {{block(0, 3, 0, 15), 'x'}}}};
  return lib.build(), lib;
}

TEST_F(TemplateLibrary, LoadsOnceAndReloadsWhenTheLanguageChanges) {
  TestLibrary lib = four_languages();
  EXPECT_EQ(load(lib), 1);
  EXPECT_EQ(class_list(), (std::vector<int>{'A', 'b'}));
  EXPECT_EQ(template_set_state().template_class_count, 2);

  // The same set and language are not read again, even from bad bytes.
  TestLibrary broken = lib;
  broken.bytes[0] = 'X';
  EXPECT_EQ(load(broken), 2);

  struct Step {
    int language;
    std::vector<int> classes;
  } steps[] = {{kGerman, {'A', 'b', 150}},
               {kSwedish, {'A', 'b', 165}},
               {kGerman | kSwedish, {'A', 'b', 150, 165}},
               {kEnglish, {'A', 'b'}}};
  for (const Step& s : steps) {
    engine_state().language_bits = s.language;
    EXPECT_EQ(load(lib), 1) << s.language;
    EXPECT_EQ(class_list(), s.classes) << s.language;
    EXPECT_EQ(load(lib), 2) << s.language;
  }
  release_template_set();
  EXPECT_FALSE(template_set_state().loaded);
  EXPECT_EQ(load(lib), 1);
}

// The prototype records' bytes without their two numbers, which stay in
// the library's byte order (the set holds them decoded beside).
std::vector<uint8_t> record_bytes_but_numbers(const TemplateSetState& set) {
  std::vector<uint8_t> out;
  for (int i = 0; i < set.prototype_count; ++i) {
    const auto* r = reinterpret_cast<const uint8_t*>(&set.prototypes[i]);
    out.insert(out.end(), r, r + offsetof(PrototypeRecord, code_bytes));
  }
  return out;
}

TEST_F(TemplateLibrary, ByteSwappedCopyLoadsToTheSameTables) {
  TestLibrary big = four_bars();
  big.groups = {block(0, 7, 0, 7), block(8, 15, 8, 15)};
  big.classes[1].prototypes.push_back({block(0, 15, 0, 4), 'A', 0x4000, 9, 8, 7});
  big.classes[1].prototypes.push_back({block(0, 15, 0, 2), 273, 0x8000, 1, 2, 3});
  big.build();
  TestLibrary little = big;
  little.little_endian = true;
  little.build();
  ASSERT_EQ(big.bytes.size(), little.bytes.size());
  ASSERT_NE(big.bytes, little.bytes);

  ASSERT_EQ(load(big), 1);
  const TemplateSetState a = template_set_state();
  const std::vector<uint8_t> groups(reinterpret_cast<uint8_t*>(a.groups),
                                    reinterpret_cast<uint8_t*>(a.groups + a.group_count));
  const std::vector<uint8_t> prototypes = record_bytes_but_numbers(a);
  const std::vector<uint16_t> codes(a.prototype_codes, a.prototype_codes + a.prototype_count);
  const std::vector<uint16_t> group_masks(a.prototype_groups, a.prototype_groups + a.prototype_count);
  const std::vector<uint8_t> keys(a.key_bytes, a.key_bytes + a.key_count);
  EXPECT_EQ(a.prototype_codes[3], 273);
  EXPECT_EQ(a.prototype_groups[3], 0x8000);
  EXPECT_EQ(a.prototypes[2].own_threshold, 9);
  EXPECT_EQ(a.prototypes[2].max_excess, 7);
  release_template_set();

  ASSERT_EQ(load(little), 1);
  const TemplateSetState& b = template_set_state();
  EXPECT_EQ(b.group_count, 2);
  EXPECT_EQ(b.prototype_count, 6);
  EXPECT_EQ(b.key_count, 2);
  EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<uint8_t*>(b.groups),
                                 reinterpret_cast<uint8_t*>(b.groups + b.group_count)),
            groups);
  EXPECT_EQ(record_bytes_but_numbers(b), prototypes);
  EXPECT_EQ(std::vector<uint16_t>(b.prototype_codes, b.prototype_codes + b.prototype_count), codes);
  EXPECT_EQ(std::vector<uint16_t>(b.prototype_groups, b.prototype_groups + b.prototype_count), group_masks);
  EXPECT_EQ(std::vector<uint8_t>(b.key_bytes, b.key_bytes + b.key_count), keys);
}

TEST_F(TemplateLibrary, DamagedLibraryRaisesItsErrorAndLoadsNothing) {
  const TestLibrary good = four_bars();
  const size_t prototypes_at = 30 + 2;
  struct Case {
    const char* what;
    void (*damage)(TestLibrary&);
    int error;
  } cases[] = {
      {"tag", [](TestLibrary& l) { l.bytes[0] = 'k'; }, 8500},
      {"tag bytes equal", [](TestLibrary& l) { l.bytes[1] = 'K'; }, 8500},
      {"other set", [](TestLibrary& l) { l.bytes[27] = 2; }, 8501},
      {"too many groups", [](TestLibrary& l) { l.bytes[29] = 17; }, 8501},
      {"negative prototype count", [](TestLibrary& l) { l.bytes[30] = 0xFF; }, 8501},
      {"cut in the header", [](TestLibrary& l) { l.bytes.resize(20); }, 1410},
      {"cut in the set id", [](TestLibrary& l) { l.bytes.resize(26); }, 1410},
      {"cut in a prototype", [](TestLibrary& l) { l.bytes.resize(prototypes_at + 50); }, 1410},
      {"cut in the key count", [](TestLibrary& l) { l.bytes.resize(l.bytes.size() - 1); },
       1410},
      {"class past the prototypes", [](TestLibrary& l) { l.entries['x'].count = 2; }, 8501},
      {"keys past the key bytes", [](TestLibrary& l) { l.entries['x'].key_offset = 1; }, 8501},
      {"class without keys", [](TestLibrary& l) { l.entries['A'].nkeys = 0; }, 8501},
  };
  for (const Case& k : cases) {
    TestLibrary bad = good;
    k.damage(bad);
    EXPECT_EQ(load(bad), k.error) << k.what;
    EXPECT_FALSE(template_set_state().loaded) << k.what;
    EXPECT_EQ(template_set_state().chain, nullptr) << k.what;
    // Nothing is remembered: the good library is read again.
    EXPECT_EQ(load(good), 1) << k.what;
    release_template_set();
  }
}

TEST_F(TemplateLibrary, SetIdsOtherThanTheBuiltInOne) {
  const TestLibrary lib = four_bars();
  EXPECT_EQ(load(lib, 0x1350002), 0);
  EXPECT_EQ(load(lib, 0), 0);
  // The library holds no data for the two alternative sets.
  EXPECT_EQ(load(lib, kTemplateSetAscii), 8501);
  EXPECT_EQ(load(lib, kTemplateSetAlternate), 8501);
  EXPECT_FALSE(template_set_state().loaded);
  // A loaded set is released by a request for another id.
  EXPECT_EQ(load(lib), 1);
  EXPECT_EQ(load(lib, 0x1350002), 0);
  EXPECT_FALSE(template_set_state().loaded);
}

TEST_F(TemplateLibrary, EveryFailedMemoryRequestOfALoadLeavesNoSet) {
  TestLibrary lib = four_bars();
  lib.groups = {block(0, 7, 0, 7)};
  lib.build();
  int status = 0;
  for (long nth = 1; nth < 20; ++nth) {
    fault_arm(nth);
    status = load(lib);
    const bool fired = fault_fired();
    fault_disarm();
    if (!fired) break;
    EXPECT_EQ(status, 1412) << nth;
    EXPECT_FALSE(template_set_state().loaded) << nth;
  }
  EXPECT_EQ(status, 1);
}

TEST_F(TemplateLibrary, BuiltInLibraryLoadsThroughTheResource) {
  EXPECT_EQ(run_guarded([] { return load_template_set(kTemplateSetBuiltin); }), 1);
  int classes = 0;
  for (int code = 33; code < 256; ++code)
    if (builtin_template_classes[code].count > 0 && char_in_language(code)) ++classes;
  EXPECT_EQ(template_set_state().template_class_count, classes);
  EXPECT_EQ(run_guarded([] { return load_template_set(kTemplateSetBuiltin); }), 2);
}

TEST_F(TemplateLibrary, GroupIsTheNearestGroupTemplate) {
  TestLibrary lib = four_bars();
  lib.groups = {block(0, 7, 0, 7), block(0, 7, 8, 15), block(8, 15, 0, 7)};
  lib.build();
  ASSERT_EQ(load(lib), 1);
  struct Case {
    TemplateRecord glyph;
    uint16_t mask;
  } cases[] = {
      {block(0, 7, 0, 7), 0x8000},
      {block(0, 7, 9, 15), 0x4000},
      {block(9, 15, 0, 7), 0x2000},
      // As near to the first as to the second: the earlier wins.
      {block(0, 7, 4, 11), 0x8000},
  };
  for (const Case& k : cases) EXPECT_EQ(template_group_mask(k.glyph), k.mask);

  release_template_set();
  TestLibrary none = four_bars();
  ASSERT_EQ(load(none), 1);
  EXPECT_EQ(template_group_mask(block(0, 7, 0, 7)), 0xFFFF);

  // No group nearer than 256: every group is allowed.
  TestLibrary one = four_bars();
  one.groups = {block(0, 15, 0, 15)};
  one.build();
  release_template_set();
  ASSERT_EQ(load(one), 1);
  EXPECT_EQ(template_group_mask(TemplateRecord{}), 0xFFFF);
  EXPECT_EQ(template_group_mask(block(0, 0, 0, 0)), 0x8000);
}

// Class 'A': a key and two prototypes near it.
struct SearchCase {
  TestLibrary lib;
  TemplateRecord key = block(0, 15, 0, 7);
  TemplateRecord near_key = flip(key, block(0, 0, 0, 2));   // 3 from the key
  TemplateRecord off_key = flip(key, block(0, 1, 0, 7));    // 16 from the key
  SearchCase() {
    lib.classes = {{'A', 1, {{key, 'A'}, {near_key, 'A'}, {off_key, 'A'}}}};
    lib.build();
  }
};

TEST_F(TemplateLibrary, KeyWithinFourOrBeyond120DecidesTheClassAlone) {
  SearchCase s;
  ASSERT_EQ(load(s.lib), 1);
  struct Case {
    const char* what;
    TemplateRecord glyph;
    int distance, variant;
  } cases[] = {
      {"the key itself", s.key, 0, 0},
      {"within 4 of the key, though a prototype matches", s.near_key, 3, 0},
      {"searched further", flip(s.key, block(0, 0, 0, 5)), 3, 1},
      {"nearer a further prototype", flip(s.off_key, block(5, 5, 0, 0)), 1, 2},
      {"beyond 120", block(0, 15, 8, 15), 256, 0},
  };
  for (const Case& k : cases) {
    int variant = -1;
    EXPECT_EQ(template_search_class(k.glyph, 'A', 0xFFFF, 256, &variant), k.distance) << k.what;
    EXPECT_EQ(variant, k.variant) << k.what;
  }
}

TEST_F(TemplateLibrary, PrototypesOutsideTheKeyWindowOrGroupAreNotCompared) {
  SearchCase s;
  s.lib.classes = {{'A', 1, {{s.key, 'A'}, {s.off_key, 'A'}}}};
  const TemplateRecord glyph = flip(s.off_key, block(10, 10, 0, 1));  // 18 from the key, 2 from off_key
  struct Case {
    const char* what;
    uint8_t key_byte;
    uint16_t prototype_group, glyph_group;
    int bound;
    int distance, variant;
  } cases[] = {
      {"true key distance", 16, 0xFFFF, 0xFFFF, 256, 2, 1},
      {"stored distance outside the window", 40, 0xFFFF, 0xFFFF, 256, 18, 0},
      {"window narrowed by the running bound", 16, 0xFFFF, 0xFFFF, 1, 18, 0},
      {"bound just wide enough", 16, 0xFFFF, 0xFFFF, 2, 2, 1},
      {"another group", 16, 0x4000, 0x8000, 256, 18, 0},
      {"a shared group", 16, 0x4001, 0x0001, 256, 2, 1},
  };
  for (const Case& k : cases) {
    TestLibrary lib = s.lib;
    lib.classes[0].prototypes[1].group_mask = k.prototype_group;
    lib.build();
    lib.bytes[lib.key_byte_offset('A', 1, 0)] = k.key_byte;
    ASSERT_EQ(load(lib), 1) << k.what;
    int variant = -1;
    EXPECT_EQ(template_search_class(glyph, 'A', k.glyph_group, k.bound, &variant), k.distance)
        << k.what;
    EXPECT_EQ(variant, k.variant) << k.what;
    release_template_set();
  }
}

// A search that starts at a running bound below its keys' best distance
// widens its window to each nearer prototype it meets: a later prototype
// outside the bound's window but inside the widened one is still measured.
TEST_F(TemplateLibrary, AWindowWidenedByANearerPrototypeReachesLaterOnes) {
  const TemplateRecord glyph{};                          // blank
  const TemplateRecord key = block(0, 1, 0, 8);          // 18 pixels: 18 from the glyph
  const TemplateRecord nearer = flip(block(0, 0, 0, 4),  // 5 of the key's pixels and 5 others:
                                     block(15, 15, 0, 4));  // 10 from the glyph, 18 from the key
  const TemplateRecord nearest = block(10, 10, 0, 2);    // 3 from the glyph, 21 from the key
  TestLibrary lib;
  lib.classes = {{'A', 1, {{key, 'A'}, {nearer, 'A'}, {nearest, 'A'}}}};
  lib.build();
  ASSERT_EQ(load(lib), 1);
  struct Case {
    int bound;
    int distance, variant;
  } cases[] = {{1, 3, 2}, {0, 3, 2}, {256, 3, 2}};
  for (const Case& k : cases) {
    int variant = -1;
    EXPECT_EQ(template_search_class(glyph, 'A', 0xFFFF, k.bound, &variant), k.distance) << k.bound;
    EXPECT_EQ(variant, k.variant) << k.bound;
  }
}

// The windowed search gives what the plain scan of every prototype gives
// (the windows switched off), also when a running bound below the keys'
// best makes the window widen part way through, for classes of a few
// prototypes up to 64 besides the keys.
TEST_F(TemplateLibrary, WindowedSearchGivesWhatThePlainScanGives) {
  uint32_t seed = 2024;
  auto next = [&seed]() { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  // Pictures near one of a few bases, so that distances fall in and out of
  // the windows; some prototypes in another group.
  const TemplateRecord bases[3] = {block(0, 15, 0, 7), block(4, 11, 2, 13), block(0, 7, 0, 15)};
  auto noisy = [&](const TemplateRecord& base, int flips) {
    TemplateRecord t = base;
    for (int f = 0; f < flips; ++f) {
      const uint32_t bit = next() % 256;
      t.bytes[bit / 8] = static_cast<uint8_t>(t.bytes[bit / 8] ^ (0x80 >> (bit % 8)));
    }
    return t;
  };
  for (int size : {5, 40, 52, 63, 64}) {
    TestLibrary lib;
    TestClass c{'A', 3, {}};
    for (int j = 0; j < size + 3; ++j) {
      TestPrototype p{noisy(bases[next() % 3], static_cast<int>(next() % 40)), 'A'};
      if (next() % 5 == 0) p.group_mask = 0x4000;
      c.prototypes.push_back(p);
    }
    lib.classes = {c};
    lib.build();
    ASSERT_EQ(load(lib), 1) << size;
    TemplateSetState& set = template_set_state();
    uint8_t* const columns = set.key_columns;
    ASSERT_NE(columns, nullptr);
    for (int g = 0; g < 150; ++g) {
      const TemplateRecord glyph = noisy(bases[next() % 3], static_cast<int>(next() % 50));
      const int bound = g % 3 == 0 ? 256 : static_cast<int>(next() % 60);
      const uint16_t group = g % 4 == 0 ? 0x8000 : 0xFFFF;
      int windowed_variant = -1, plain_variant = -1;
      const int windowed = template_search_class(glyph, 'A', group, bound, &windowed_variant);
      set.key_columns = nullptr;
      const int plain = template_search_class(glyph, 'A', group, bound, &plain_variant);
      set.key_columns = columns;
      EXPECT_EQ(windowed, plain) << "size " << size << " glyph " << g << " bound " << bound;
      EXPECT_EQ(windowed_variant, plain_variant) << "size " << size << " glyph " << g << " bound " << bound;
    }
    release_template_set();
  }
}

TEST_F(TemplateLibrary, ClassPassRanksSearchedClassesBeforeMaskedOnes) {
  const TestLibrary lib = four_bars();
  ASSERT_EQ(load(lib), 1);
  const TemplateRecord dash = block(6, 9, 0, 15);
  struct Case {
    int mode;
    std::vector<int> classes;
    std::vector<int> distances;
  } cases[] = {
      {2, {'-', 'A', 'c', 'x'}, {0, 96, 96, 128}},
      {5, {'-', 'A', 'c', 'x'}, {0, 96, 96, 128}},
      // Mode 0 does not propose '-': it follows, not searched.
      {0, {'A', 'c', 'x', '-'}, {96, 96, 128, kTemplateNotSearched}},
      // Mode 1 proposes letters and digits only.
      {1, {'A', 'c', 'x', '-'}, {96, 96, 128, kTemplateNotSearched}},
  };
  for (const Case& k : cases) {
    ASSERT_EQ(classify(dash, 1, 4, k.mode), 0);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(result(i).class_code, k.classes[i]) << "mode " << k.mode << " slot " << i;
      EXPECT_EQ(result(i).distance, k.distances[i]) << "mode " << k.mode << " slot " << i;
    }
    // Every entry carries its prototype's code and limits.
    EXPECT_EQ(result(k.mode == 2 || k.mode == 5 ? 2 : 1).result_code, 256);
  }
}

// Taking the n nearest in one pass gives what taking the nearest untaken
// entry n times gives: the same classes, distances and variants in the same
// slots, the same entries marked taken, ties to the earlier entry and, once
// nothing below 256 is left, the first entry as it stands then.
TEST(TemplateTakeBest, OnePassGivesWhatRepeatedNearestGives) {
  auto repeated_nearest = [](std::vector<TemplateCandidate>& list, int n) {
    std::vector<TemplateCandidate> out(static_cast<size_t>(n));
    for (int slot = 0; slot < n; ++slot) {
      int best = 0;
      for (size_t i = 0; i < list.size(); ++i)
        if (list[i].distance < 256 && list[i].distance < list[static_cast<size_t>(best)].distance)
          best = static_cast<int>(i);
      if (list[static_cast<size_t>(best)].distance >= 256) best = 0;
      TemplateCandidate& from = list[static_cast<size_t>(best)];
      out[static_cast<size_t>(slot)].class_code = from.class_code;
      out[static_cast<size_t>(slot)].distance = from.distance;
      out[static_cast<size_t>(slot)].variant = from.variant;
      from.distance = kTemplateTaken;
    }
    return out;
  };
  struct Case {
    const char* name;
    std::vector<int> distances;
  } cases[] = {
      {"ties go to the earlier entry", {40, 12, 12, 7, 12, 40}},
      {"not searched counts as 225", {kTemplateNotSearched, 250, 224, kTemplateNotSearched}},
      {"first entry is the fallback, taken or not", {300, 256, 9, 300}},
      {"first entry nearest, then fallback to it", {5, 256, 300}},
      {"nothing below 256", {256, 300, 256}},
      {"one entry", {17}},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // And many lists of repeated small distances, so that ties abound.
  uint32_t seed = 12345;
  auto next = [&seed]() { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  for (int t = 0; t < 400; ++t) {
    Case c{"random", {}};
    const int count = 1 + static_cast<int>(next() % 120);
    for (int i = 0; i < count; ++i) {
      const uint32_t r = next() % 20;
      c.distances.push_back(r < 2 ? 300 : r < 3 ? 256 : r < 4 ? kTemplateNotSearched
                                                             : static_cast<int>(next() % 24) * 10);
    }
    all.push_back(c);
  }
  TemplateSetState& set = template_set_state();
  const TemplateSetState saved = set;
  for (const Case& c : all) {
    const int count = static_cast<int>(c.distances.size());
    for (int n = 1; n <= std::min(count, 6); ++n) {
      std::vector<TemplateCandidate> list(static_cast<size_t>(count));
      for (int i = 0; i < count; ++i) {
        list[static_cast<size_t>(i)].class_code = static_cast<uint8_t>(33 + i);
        list[static_cast<size_t>(i)].distance = static_cast<int16_t>(c.distances[static_cast<size_t>(i)]);
        list[static_cast<size_t>(i)].variant = static_cast<int16_t>(i % 7);
      }
      std::vector<TemplateCandidate> expected_list = list;
      const std::vector<TemplateCandidate> expected = repeated_nearest(expected_list, n);
      std::vector<TemplateCandidate> results(static_cast<size_t>(count));
      set.template_class_list = list.data();
      set.template_class_count = count;
      set.template_results = results.data();
      template_take_best(n);
      set = saved;
      for (int slot = 0; slot < n; ++slot) {
        const TemplateCandidate& got = results[static_cast<size_t>(slot)];
        const TemplateCandidate& want = expected[static_cast<size_t>(slot)];
        EXPECT_EQ(got.class_code, want.class_code) << c.name << " n " << n << " slot " << slot;
        EXPECT_EQ(got.distance, want.distance) << c.name << " n " << n << " slot " << slot;
        EXPECT_EQ(got.variant, want.variant) << c.name << " n " << n << " slot " << slot;
      }
      for (int i = 0; i < count; ++i)
        EXPECT_EQ(list[static_cast<size_t>(i)].distance, expected_list[static_cast<size_t>(i)].distance)
            << c.name << " n " << n << " entry " << i;
    }
  }
}

// A picture searched again finds what it found the first time, also after
// many other pictures (more than the searches kept) and in another mode;
// a set loaded anew is searched anew.
TEST_F(TemplateLibrary, SearchesKeptForAPictureGiveWhatAFreshSearchGives) {
  TestLibrary lib;
  lib.classes = {{'-', 1, {{block(6, 9, 0, 15), '-'}, {block(5, 10, 0, 15), '-'}}},
                 {'A', 2, {{block(0, 15, 0, 3), 'A'}, {block(0, 15, 0, 5), 'A'}, {block(0, 15, 1, 4), 'A'}}},
                 {'c', 1, {{block(0, 15, 12, 15), 256}, {block(2, 13, 11, 15), 256}}},
                 {'x', 1, {{block(0, 3, 0, 15), 'x'}}}};
  lib.build();
  ASSERT_EQ(load(lib), 1);
  std::vector<TemplateRecord> pictures;
  for (int r = 0; r < 12; ++r)
    for (int c = 0; c < 12; ++c) pictures.push_back(block(r, r + 4, c, c + 3));
  struct Reading {
    int code, distance, variant;
    bool operator==(const Reading&) const = default;
  };
  auto read = [&](const TemplateRecord& t, int mode) {
    EXPECT_EQ(classify(t, 1, 4, mode), 0);
    std::vector<Reading> out;
    for (int i = 0; i < 4; ++i) out.push_back({result(i).class_code, result(i).distance, result(i).variant});
    return out;
  };
  std::vector<std::vector<Reading>> first, first_mode0;
  for (const TemplateRecord& t : pictures) first.push_back(read(t, 2));
  for (const TemplateRecord& t : pictures) first_mode0.push_back(read(t, 0));
  for (size_t i = pictures.size(); i-- > 0;) {
    EXPECT_EQ(read(pictures[i], 5), first[i]) << "picture " << i;
    EXPECT_EQ(read(pictures[i], 0), first_mode0[i]) << "picture " << i;
  }
  // Another set under the same pictures: '-' is now a single wider bar.
  release_template_set();
  TestLibrary other = lib;
  other.classes[0].prototypes = {{block(4, 11, 0, 15), '-'}};
  other.build();
  ASSERT_EQ(load(other), 1);
  const TemplateRecord dash = block(6, 9, 0, 15);
  const std::vector<Reading> again = read(dash, 2);
  EXPECT_EQ(again[0].code, '-');
  EXPECT_EQ(again[0].distance, 64);
}

// A search kept for a picture holds each class's distance and variant in a
// byte: a distance above 254 or a variant above 127 cannot be held, so such
// a search is not kept, and the picture searched again reads as it did.
TEST_F(TemplateLibrary, SearchesThatDoNotFitTheTableReadAgainAsTheyDid) {
  const TemplateRecord full = block(0, 15, 0, 15);
  // 'o': one blank prototype, 256 from the full block. 'v': 130
  // prototypes, 64 from the full block but the last, 3 from it (variant
  // 129).
  TestLibrary lib;
  TestClass far_class{'o', 1, {{TemplateRecord{}, 'o'}}};
  TestClass many{'v', 1, {}};
  for (int j = 0; j < 129; ++j) many.prototypes.push_back({block(0, 15, 0, 11), 'v'});
  many.prototypes.push_back({flip(full, block(0, 0, 0, 2)), 'v'});
  lib.classes = {far_class, many};
  lib.build();
  ASSERT_EQ(load(lib), 1);
  auto entry = [](int code) {
    const TemplateSetState& s = template_set_state();
    for (int i = 0; i < s.template_class_count; ++i)
      if (s.template_class_list[i].class_code == code) return s.template_class_list[i];
    return TemplateCandidate{};
  };
  struct Case {
    int code, distance, variant;
  } cases[] = {{'o', 256, 0}, {'v', 3, 129}};
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(classify(full, 1, 2, 2), 0);
    for (const Case& c : cases) {
      const TemplateCandidate got = entry(c.code);
      // A class taken into the results is marked taken in the list.
      const int distance = got.distance == kTemplateTaken ? (result(0).class_code == c.code ? result(0).distance
                                                                                         : result(1).distance)
                                                          : got.distance;
      EXPECT_EQ(distance, c.distance) << static_cast<char>(c.code) << " round " << round;
      EXPECT_EQ(got.variant, c.variant) << static_cast<char>(c.code) << " round " << round;
    }
  }
}

// Glyphs normalised before give the picture they gave then: glyphs of the
// same bytes but another width or height, or one pixel apart, read as a
// fresh set reads each of them.
TEST_F(TemplateLibrary, PicturesKeptForABitmapGiveWhatAFreshNormalisationGives) {
  const TestLibrary lib = four_bars();
  struct Shape {
    int rows, width;
    int r0, r1, c0, c1;  // an ink block
  };
  std::vector<Shape> shapes;
  // The same bytes under many widths (more glyphs than pictures are kept,
  // so that some share a place), and blocks across the glyph.
  for (int rows : {8, 20})
    for (int width = 6; width < 32; ++width) shapes.push_back({rows, width, 1, rows / 2, 1, 4});
  for (int rows : {8, 20, 30})
    for (int width : {5, 12, 13, 30})
      for (int start : {0, 2}) shapes.push_back({rows, width, start, rows / 2, start, width - 1});
  auto glyph_of_shape = [](const Shape& s, bool extra_pixel) {
    GlyphImage g;
    std::memset(&g, 0, sizeof g);
    g.header.rows = static_cast<int16_t>(s.rows);
    g.header.width = static_cast<int16_t>(s.width);
    g.header.bytes_per_row = 4;  // every width here shares one row length
    g.header.size = static_cast<uint16_t>(4 * s.rows);
    for (int r = s.r0; r <= s.r1; ++r)
      for (int c = s.c0; c <= s.c1; ++c) g.header.row(r)[c >> 3] |= static_cast<uint8_t>(0x80 >> (c & 7));
    if (extra_pixel) g.header.row(s.rows - 1)[0] |= 0x80;
    return g;
  };
  auto read = [&](const GlyphImage& g) {
    EXPECT_EQ(run_guarded([&] {
                template_classify(&g, 1, 4, 2);
                return 0;
              }),
              0);
    std::vector<int> out;
    for (int i = 0; i < 4; ++i) out.insert(out.end(), {result(i).class_code, result(i).distance, result(i).variant});
    return out;
  };
  std::vector<GlyphImage> glyphs;
  for (const Shape& s : shapes)
    for (bool extra : {false, true}) glyphs.push_back(glyph_of_shape(s, extra));
  std::vector<std::vector<int>> fresh;
  for (const GlyphImage& g : glyphs) {
    ASSERT_EQ(load(lib), 1);
    fresh.push_back(read(g));
    release_template_set();
  }
  ASSERT_EQ(load(lib), 1);
  for (int round = 0; round < 2; ++round)
    for (size_t i = 0; i < glyphs.size(); ++i) EXPECT_EQ(read(glyphs[i]), fresh[i]) << "glyph " << i << " round " << round;
  // The shapes do not all read alike: the check has something to tell apart.
  EXPECT_NE(fresh.front(), fresh.back());
}

TEST_F(TemplateLibrary, BestOfOneChecksThePrototypeLimits) {
  // Against the bar of 'A' (columns 0..3) a bar of columns 0..1 misses 16
  // core pixels and shows 16 of excess: score 32 + 96, confidence 48.
  const TemplateRecord glyph = block(0, 15, 0, 1);
  struct Case {
    uint8_t max_missing, max_excess;
    int result_code, confidence;
  } cases[] = {
      {35, 38, 'A', 48},
      {16, 16, 'A', 48},
      {15, 38, 0, 0},
      {35, 15, 0, 0},
  };
  for (const Case& k : cases) {
    TestLibrary lib = four_bars();
    lib.classes[1].prototypes[0].max_missing = k.max_missing;
    lib.classes[1].prototypes[0].max_excess = k.max_excess;
    // Close enough that the verifier takes the winner without pair rules.
    lib.classes[1].prototypes[0].own_threshold = 255;
    lib.build();
    ASSERT_EQ(load(lib), 1);
    ASSERT_EQ(classify(glyph, 1, 1, 2), 0);
    EXPECT_EQ(result(0).class_code, 'A');
    EXPECT_EQ(result(0).result_code, k.result_code) << int(k.max_missing) << " " << int(k.max_excess);
    EXPECT_EQ(result(0).confidence, k.confidence) << int(k.max_missing) << " " << int(k.max_excess);
    if (k.result_code) {
      EXPECT_EQ(result(0).missing, 16);
      EXPECT_EQ(result(0).excess, 16);
      EXPECT_EQ(result(0).max_missing, k.max_missing);
    }
    // The two runners-up are there for the verifier.
    EXPECT_EQ(result(1).class_code, '-');
    EXPECT_EQ(result(2).class_code, 'x');
    release_template_set();
  }
}

TEST_F(TemplateLibrary, BestOfOneGivesThePrototypeCodeNotTheClass) {
  TestLibrary lib = four_bars();
  lib.classes[2].prototypes[0].own_threshold = 255;
  lib.build();
  ASSERT_EQ(load(lib), 1);
  ASSERT_EQ(classify(block(0, 15, 12, 15), 1, 1, 0), 0);
  EXPECT_EQ(result(0).class_code, 'c');
  EXPECT_EQ(result(0).result_code, 256);
  EXPECT_EQ(result(0).confidence, 100);
}

TEST_F(TemplateLibrary, OnlyKindsOneAndTwo) {
  const TestLibrary lib = four_bars();
  ASSERT_EQ(load(lib), 1);
  for (int kind : {0, 3, -1}) EXPECT_EQ(classify(block(0, 3, 0, 3), kind, 1, 0), 8510) << kind;
}

TEST_F(TemplateLibrary, CandidatesAboveTenWithSecondShapesAsLetters) {
  TestLibrary lib;
  lib.classes = {{'x', 1, {{block(0, 15, 8, 15), 'x'}}},
                 {155, 1, {{block(0, 15, 0, 7), 155}}},
                 {156, 1, {{block(0, 15, 0, 6), 156}}}};
  lib.build();
  ASSERT_EQ(load(lib), 1);
  const GlyphImage g = glyph_of(block(0, 15, 0, 7));
  int32_t out[3][4];
  for (auto& row : out)
    for (int32_t& v : row) v = -7;
  const int n = template_candidates(&g, out, 3);
  // 'x' lies 256 away: confidence 10, not reported.
  ASSERT_EQ(n, 2);
  EXPECT_EQ(out[0][0], 'a');
  EXPECT_EQ(out[0][1], 100);
  EXPECT_EQ(out[0][2], 100);
  EXPECT_EQ(out[0][3], -7);
  EXPECT_EQ(out[1][0], 'g');
  EXPECT_GT(out[1][1], 10);
  EXPECT_EQ(out[1][1], out[1][2]);
  EXPECT_EQ(out[2][0], -7);
}

TEST_F(TemplateLibrary, LargeGlyphsAreHalvedBeforeCandidatesAndScores) {
  // Ink on every odd row: halving keeps the even rows, an empty glyph.
  TestLibrary lib;
  lib.classes = {{'A', 1, {{block(0, 15, 0, 15), 'A'}}}, {'c', 1, {{block(0, 0, 0, 0), 'c'}}}};
  lib.build();
  ASSERT_EQ(load(lib), 1);
  for (int side : {63, 64}) {
    GlyphImage g;
    std::memset(&g, 0, sizeof g);
    g.header.rows = static_cast<int16_t>(side);
    g.header.width = static_cast<int16_t>(side);
    g.header.bytes_per_row = 8;
    for (int r = 1; r < side; r += 2) std::memset(g.bitmap + 8 * r, 0xFF, 8);
    const GlyphImage before = g;
    int32_t out[2][4] = {};
    ASSERT_EQ(template_candidates(&g, out, 2), 1) << side;
    EXPECT_EQ(out[0][0], side == 64 ? 'c' : 'A') << side;
    const uint8_t codes[] = {'A', 'c'};
    int32_t scores[2] = {};
    EXPECT_EQ(template_score_codes(&g, codes, scores, 2, 50), 2);
    if (side == 64) {
      EXPECT_LT(scores[0], scores[1]);
    } else {
      EXPECT_GT(scores[0], scores[1]);
    }
    EXPECT_EQ(std::memcmp(&before, &g, sizeof g), 0) << "the caller's glyph is not changed";
  }
}

TEST_F(TemplateLibrary, ScoreCodesRejectsCodesWithoutPrototypes) {
  const TestLibrary lib = four_bars();
  ASSERT_EQ(load(lib), 1);
  const GlyphImage g = glyph_of(block(0, 15, 0, 3));
  const uint8_t codes[] = {'A', 'q', 'x', 200};
  int32_t out[4] = {};
  EXPECT_EQ(template_score_codes(&g, codes, out, 4, 50), 2);
  EXPECT_EQ(out[0], 100);
  EXPECT_EQ(out[1], 50);
  // A code with prototypes is scored even when the score is the lowest.
  EXPECT_EQ(out[2], 10);
  EXPECT_EQ(out[3], 50);
  const TemplateCandidate& q = template_set_state().template_code_list[1];
  EXPECT_EQ(q.result_code, 255);
  EXPECT_EQ(q.confidence, 10);
}

TEST_F(TemplateLibrary, ScoreCodesBeyondTheListLengthAreRejects) {
  // Four classes are loaded: only four codes fit the code list; the rest
  // still get the caller's reject value.
  const TestLibrary lib = four_bars();
  ASSERT_EQ(load(lib), 1);
  const GlyphImage g = glyph_of(block(0, 15, 0, 3));
  const uint8_t codes[] = {'x', 'c', '-', 'A', 'A', 'c'};
  int32_t out[6];
  for (int32_t& v : out) v = -1;
  EXPECT_EQ(template_score_codes(&g, codes, out, 6, 33), 4);
  EXPECT_EQ(template_set_state().template_list_length, 4);
  EXPECT_GT(out[3], out[0]);
  for (int i = 0; i < 4; ++i) EXPECT_NE(out[i], 33) << i;
  EXPECT_EQ(out[4], 33);
  EXPECT_EQ(out[5], 33);
}

TEST_F(TemplateLibrary, CodeListPassBoundsLaterCodesByTheBestSoFar) {
  // 'A' matches exactly; the class of 'c' is then searched with radius 0
  // and reports its key's distance, not its nearer second prototype's.
  TestLibrary lib;
  lib.classes = {{'A', 1, {{block(0, 15, 0, 7), 'A'}}},
                 {'c', 1, {{block(0, 15, 0, 3), 'c'}, {block(0, 15, 0, 5), 'c'}}}};
  lib.build();
  ASSERT_EQ(load(lib), 1);
  const GlyphImage g = glyph_of(block(0, 15, 0, 7));
  struct Case {
    std::vector<uint8_t> codes;
    int c_distance;
  } cases[] = {{{'c'}, 32}, {{'A', 'c'}, 64}};
  for (const Case& k : cases) {
    int32_t out[2];
    template_score_codes(&g, k.codes.data(), out, static_cast<int>(k.codes.size()), 0);
    const TemplateCandidate& c = template_set_state().template_code_list[k.codes.size() - 1];
    EXPECT_EQ(c.distance, k.c_distance);
    EXPECT_EQ(c.result_code, 0);
  }
}

TEST_F(TemplateLibrary, NothingLoadedNothingClassified) {
  const GlyphImage g = glyph_of(block(0, 3, 0, 3));
  int32_t out[2][4] = {};
  EXPECT_EQ(template_candidates(&g, out, 2), 0);
  const uint8_t codes[] = {'A', 'c'};
  int32_t scores[2] = {};
  EXPECT_EQ(template_score_codes(&g, codes, scores, 2, 50), 0);
  EXPECT_EQ(scores[0], 50);
  EXPECT_EQ(scores[1], 50);
}

TEST(CharInLanguage, AsciiAlwaysOthersByLanguage) {
  struct Case {
    int code, language, allowed;
  } cases[] = {
      {'a', 0, 0xFF},   {127, 0, 0xFF},   {150, kGerman, 0xFF}, {150, kEnglish, 0},
      {165, kSwedish, 0xFF}, {165, kGerman, 0}, {155, kEnglish, 0xFF}, {248, 0xFFF, 0},
      {238, 0xFFF, 0},  {242, 0xFFF, 0},  {140, 2, 0xFF},       {148, 256, 0},
  };
  for (const Case& k : cases) {
    engine_state().language_bits = k.language;
    EXPECT_EQ(char_in_language(k.code), k.allowed) << k.code << " " << k.language;
  }
  engine_state().language_bits = kEnglish;
}

}  // namespace
