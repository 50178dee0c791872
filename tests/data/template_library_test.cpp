// The built-in template library and the class table made with it must
// agree, and every prototype must be reachable by the classifier.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <set>
#include <vector>

#include "1_base/builtin_data.h"
#include "1_base/error.h"
#include "1_base/resource.h"
#include "5_glyphs/templates.h"
#include "8_driver/entry.h"

namespace {

// The classes that have prototypes.
std::set<int> listed_classes() {
  std::set<int> s;
  // Each range is inclusive, so {250, 250} adds the single class 250.
  const int ranges[][2] = {{33, 126},  {129, 150}, {152, 158}, {160, 162}, {167, 170},
                           {175, 179}, {183, 187}, {192, 193}, {199, 201}, {208, 209},
                           {216, 217}, {224, 226}, {232, 234}, {250, 250}};
  for (const auto& r : ranges)
    for (int c = r[0]; c <= r[1]; ++c) s.insert(c);
  return s;
}

// The sets a prototype may stand for, with their members.
const std::vector<std::vector<int>> kSets = {
    {256, 'c', 'C'},      {257, 'k', 'K'},           {259, 'p', 'P'}, {260, 's', 'S'},
    {261, 'u', 'U'},      {262, 'v', 'V'},           {263, 'w', 'W'}, {264, 'x', 'X'}, {265, 'z', 'Z'}, {266, 's', 'S', '5'},
    {267, 'o', 'O', '0', 183, 133},                  {270, '9', 156}, {272, 'l', '1'},
    {273, 'l', 'I', '1'}, {280, 'y', 'Y'},           {285, 's', 'B', '8'},
    {290, 'a', '8'},      {292, 'l', '1', ']'},      {296, 148, 147, 146},
    {302, 'i', '1'},      {306, 'G', '6'},
};

class BuiltinTemplateLibrary : public ::testing::Test {
 protected:
  // Every test starts from the library as resource_get returns it; the 0xFFF value sets the low
  // twelve language bits before any load.
  void SetUp() override {
    resources_open();
    engine_state().language_bits = 0xFFF;
    EngineHandle* h = resource_get(8, 100);
    ASSERT_NE(h, nullptr);
    const uint8_t* data = handle_lock(h);
    bytes_.assign(data, data + h->size);
    handle_unlock(h);
    resource_release(h);
  }
  // Clears any library override and sets language_bits back to 1, so a swapped or damaged library
  // from one test never reaches the next.
  void TearDown() override {
    release_template_set();
    template_library_override(nullptr, 0, nullptr);
    engine_state().language_bits = 1;
    resources_close();
  }
  // Reads high byte first only, the order the tag check in the first test expects of this copy.
  static unsigned u16(const std::vector<uint8_t>& b, size_t at) { return b[at] << 8 | b[at + 1]; }

  std::vector<uint8_t> bytes_;
};

TEST_F(BuiltinTemplateLibrary, SizeFollowsItsCountsAndItBeginsWithTheTag) {
  ASSERT_GE(bytes_.size(), 30u);
  EXPECT_EQ(bytes_[0], 'K');
  EXPECT_EQ(bytes_[1], 'm');
  // The 32-bit word at 24 is built from two big-endian halves.
  EXPECT_EQ(u16(bytes_, 24) << 16 | u16(bytes_, 26), 0x1350001u);
  const size_t groups = u16(bytes_, 28);
  EXPECT_EQ(groups, 16u);
  // The 30 header bytes include the group count, and 32 bytes follow per group. With 16 groups,
  // the prototype count is at 542.
  const size_t p_at = 30 + 32 * groups;
  const size_t prototypes = u16(bytes_, p_at);
  const size_t k_at = p_at + 2 + 40 * prototypes;
  // The key count's offset is checked against the size before it is read.
  ASSERT_LE(k_at + 2, bytes_.size());
  const size_t keys = u16(bytes_, k_at);
  // Each section's count times its entry size must account for every byte of the library.
  EXPECT_EQ(bytes_.size(), 30 + 32 * groups + 2 + 40 * prototypes + 2 + keys);
  // Counts below 32768 stay non-negative when read as signed 16-bit, as the resource test reads
  // them.
  EXPECT_LT(prototypes, 32768u);
  EXPECT_LT(keys, 32768u);
}

TEST_F(BuiltinTemplateLibrary, ClassTableMatchesTheLibrary) {
  // A first load of the set returns 1; a load of a set already in place returns 2, as the language
  // test shows.
  ASSERT_EQ(run_guarded([] { return load_template_set(kTemplateSetBuiltin); }), 1);
  const TemplateSetState& set = template_set_state();
  const std::set<int> listed = listed_classes();
  int next_first = 0;
  // Every code is visited. An unlisted class must be empty, and listed classes must lie back to
  // back in code order: class 33 starts at 0, and class 34 starts at class 33's count.
  for (int code = 0; code < 256; ++code) {
    const TemplateClassEntry& e = builtin_template_classes[code];
    if (!listed.count(code)) {
      EXPECT_EQ(e.count, 0) << "class " << code << " is allowed in no language or not listed";
      continue;
    }
    ASSERT_GT(e.count, 0) << code;
    EXPECT_LE(e.count, kTemplateMaxPerClass) << code;
    EXPECT_EQ(e.first, next_first) << "classes follow each other in code order: " << code;
    next_first = e.first + e.count;
    EXPECT_GE(e.nkeys, 1) << code;
    EXPECT_LE(e.nkeys, 2) << code;
    EXPECT_LE(e.nkeys, e.count) << code;
    // Key rows hold the true distances (at most 255).
    for (int j = e.nkeys; j < e.count; ++j)
      for (int k = 0; k < e.nkeys; ++k) {
        // The distance is clamped to 255 so that it fits one key byte.
        const int d = std::min(255, template_distance(set.prototypes[e.first + j].template_,
                                                      set.prototypes[e.first + k].template_));
        ASSERT_EQ(set.key_bytes[e.key_offset + (j - e.nkeys) * e.nkeys + k], d)
            << code << " " << j << " " << k;
      }
  }
  // The last class must end at the total count, so no prototype lies outside every class.
  EXPECT_EQ(next_first, set.prototype_count);
}

TEST_F(BuiltinTemplateLibrary, PrototypeCodesAndLimits) {
  ASSERT_EQ(run_guarded([] { return load_template_set(kTemplateSetBuiltin); }), 1);
  const TemplateSetState& set = template_set_state();
  for (int code = 0; code < 256; ++code) {
    const TemplateClassEntry& e = builtin_template_classes[code];
    for (int j = 0; j < e.count; ++j) {
      const PrototypeRecord& p = set.prototypes[e.first + j];
      const int p_code = set.prototype_codes[e.first + j];
      EXPECT_LE(p.own_threshold, 55);
      EXPECT_LE(p.max_missing, 35);
      EXPECT_LE(p.max_excess, 38);
      EXPECT_EQ(p.reserved, 0);
      // The verifier takes only these codes as winners over many blank rows.
      if (code == '!' || code == ':' || code == ';' || code == '=' || code == 'i' || code == 'j') {
        EXPECT_EQ(p_code, code) << code;
        continue;
      }
      // A prototype whose code differs from its class must name a set in kSets that lists the
      // class; class 'C' may hold code 256 because that set holds 'c' and 'C'.
      if (p_code == code) continue;
      const auto set_of = std::find_if(kSets.begin(), kSets.end(),
                                       [&](const std::vector<int>& s) { return s[0] == p_code; });
      ASSERT_NE(set_of, kSets.end()) << "class " << code << " prototype code " << p_code;
      EXPECT_NE(std::find(set_of->begin() + 1, set_of->end(), code), set_of->end())
          << "class " << code << " holds set " << p_code;
    }
  }
  // The o/O/0 prototypes live in the class of '0', the c/C ones in 'c'.
  auto class_has = [&](int cls, int wanted) {
    // Scans one class's prototypes for a given prototype code.
    const TemplateClassEntry& e = builtin_template_classes[cls];
    for (int j = 0; j < e.count; ++j)
      if (set.prototype_codes[e.first + j] == wanted) return true;
    return false;
  };
  EXPECT_TRUE(class_has('0', 267));
  EXPECT_TRUE(class_has('c', 256));
  EXPECT_TRUE(class_has(155, 155));
  EXPECT_TRUE(class_has(156, 156));
}

// A capital that is its small letter drawn larger is one picture at 16 x 16:
// a plain prototype of either would settle the case by shape alone, where
// only the glyph's height can.
TEST_F(BuiltinTemplateLibrary, CapitalsThatDifferOnlyInSizeCarryTheirSet) {
  ASSERT_EQ(run_guarded([] { return load_template_set(kTemplateSetBuiltin); }), 1);
  const TemplateSetState& set = template_set_state();
  const struct {
    int code, set_code;
  } pairs[] = {{'o', 267}, {'O', 267}, {146, 296}, {147, 296}};
  for (const auto& pair : pairs) {
    const TemplateClassEntry& e = builtin_template_classes[pair.code];
    // Every prototype of these classes must carry the set code, so none is a plain prototype of
    // its own letter.
    ASSERT_GT(e.count, 0) << pair.code;
    for (int j = 0; j < e.count; ++j)
      EXPECT_EQ(set.prototype_codes[e.first + j], pair.set_code) << "class " << pair.code;
  }
}

TEST_F(BuiltinTemplateLibrary, EveryPrototypeIsFoundByItsOwnPicture) {
  ASSERT_EQ(run_guarded([] { return load_template_set(kTemplateSetBuiltin); }), 1);
  const TemplateSetState& set = template_set_state();
  int group_bits = 0;
  for (int code = 0; code < 256; ++code) {
    const TemplateClassEntry& e = builtin_template_classes[code];
    for (int j = 0; j < e.count; ++j) {
      const PrototypeRecord& p = set.prototypes[e.first + j];
      const uint16_t group_mask = set.prototype_groups[e.first + j];
      // The stored group mask of each prototype must include the group its own picture falls in;
      // otherwise a search restricted to that group could never reach it.
      const uint16_t group = template_group_mask(p.template_);
      ASSERT_NE(group_mask & group, 0) << "its own nearest group: class " << code << " " << j;
      group_bits += std::popcount(group_mask);
      int variant = -1;
      // Each prototype's own picture, searched within its class and that group, must give a result
      // of 0.
      EXPECT_EQ(template_search_class(p.template_, code, group, 256, &variant), 0)
          << "class " << code << " prototype " << j;
    }
  }
  // Groups cut the search: a prototype belongs to few of the 16.
  EXPECT_LT(group_bits, 12 * set.prototype_count);
}

TEST_F(BuiltinTemplateLibrary, ByteSwappedCopyLoadsToTheSameTables) {
  ASSERT_EQ(run_guarded([] { return load_template_set(kTemplateSetBuiltin); }), 1);
  const TemplateSetState& a = template_set_state();
  // Copies of the first load's tables are taken before the release, so the little-endian load can
  // be compared with them afterwards.
  const std::vector<PrototypeRecord> prototypes(a.prototypes, a.prototypes + a.prototype_count);
  const std::vector<uint16_t> codes(a.prototype_codes, a.prototype_codes + a.prototype_count);
  const std::vector<uint16_t> group_masks(a.prototype_groups, a.prototype_groups + a.prototype_count);
  const std::vector<uint8_t> keys(a.key_bytes, a.key_bytes + a.key_count);
  const std::vector<TemplateRecord> groups(a.groups, a.groups + a.group_count);
  release_template_set();

  // The same library written little-endian: tag, set id, counts, codes and
  // group masks swapped.
  std::vector<uint8_t> swapped = bytes_;
  auto swap16 = [&](size_t at) { std::swap(swapped[at], swapped[at + 1]); };
  swap16(0);
  // These two swaps reverse all four bytes of the word at 24, not just each half.
  std::swap(swapped[24], swapped[27]);
  std::swap(swapped[25], swapped[26]);
  swap16(28);
  const size_t p_at = 30 + 32 * groups.size();
  swap16(p_at);
  for (size_t i = 0; i < prototypes.size(); ++i) {
    // Within each 40-byte record, the words at 36 and 38 are swapped; these are the words that are
    // compared below as the codes and the group masks.
    swap16(p_at + 2 + 40 * i + 36);
    swap16(p_at + 2 + 40 * i + 38);
  }
  // The key count follows the last prototype record; the key bytes themselves are single bytes and
  // are left as they are.
  swap16(p_at + 2 + 40 * prototypes.size());
  template_library_override(swapped.data(), static_cast<int32_t>(swapped.size()),
                            &template_builtin_classes);
  ASSERT_EQ(run_guarded([] { return load_template_set(kTemplateSetBuiltin); }), 1);
  const TemplateSetState& b = template_set_state();
  ASSERT_EQ(b.prototype_count, static_cast<int>(prototypes.size()));
  ASSERT_EQ(b.group_count, static_cast<int>(groups.size()));
  for (size_t i = 0; i < prototypes.size(); ++i)
    ASSERT_EQ(std::memcmp(&b.prototypes[i], &prototypes[i], offsetof(PrototypeRecord, code_bytes)), 0) << i;
  EXPECT_EQ(std::vector<uint16_t>(b.prototype_codes, b.prototype_codes + b.prototype_count), codes);
  EXPECT_EQ(std::vector<uint16_t>(b.prototype_groups, b.prototype_groups + b.prototype_count), group_masks);
  EXPECT_EQ(std::memcmp(b.groups, groups.data(), groups.size() * sizeof(TemplateRecord)), 0);
  EXPECT_EQ(std::vector<uint8_t>(b.key_bytes, b.key_bytes + b.key_count), keys);
}

// The built-in set reads its prototype records and key distances where
// they lie in the library; only the numbers whose byte order is undone are
// kept beside them. A library given from elsewhere is copied, and both
// give the same tables.
TEST_F(BuiltinTemplateLibrary, RecordsAreReadInPlaceAndAGivenLibraryIsCopied) {
  const std::vector<uint8_t> library = bytes_;
  const size_t groups = u16(library, 28);
  // Unlike the swap test, p_at and k_at here point past their counts, at the first record and at
  // the first key byte.
  const size_t p_at = 30 + 32 * groups + 2;
  const size_t count = u16(library, p_at - 2);
  const size_t k_at = p_at + 40 * count + 2;
  struct Source {
    const char* what;
    const uint8_t* bytes;  // the library's first byte as the load sees it
    bool in_place;
  };
  const Source sources[] = {{"built in", builtin_template_library, true},
                            {"given", library.data(), false}};
  for (const Source& from : sources) {
    SCOPED_TRACE(from.what);
    // The first pass installs no override, so it loads the built-in library; the second installs
    // the copy.
    if (!from.in_place)
      template_library_override(library.data(), static_cast<int32_t>(library.size()),
                                &template_builtin_classes);
    ASSERT_EQ(run_guarded([] { return load_template_set(kTemplateSetBuiltin); }), 1);
    const TemplateSetState& set = template_set_state();
    ASSERT_EQ(set.prototype_count, static_cast<int>(count));
    const auto* records = reinterpret_cast<const uint8_t*>(set.prototypes);
    // Reading in place means the prototype records and the key bytes point into the library
    // itself. A given library must yield the same contents at a different address.
    EXPECT_EQ(records == from.bytes + p_at, from.in_place);
    EXPECT_EQ(set.key_bytes == from.bytes + k_at, from.in_place);
    EXPECT_EQ(std::memcmp(records, library.data() + p_at, 40 * count), 0);
    EXPECT_EQ(std::memcmp(set.key_bytes, library.data() + k_at, static_cast<size_t>(set.key_count)), 0);
    for (size_t i = 0; i < count; ++i) {
      // Codes and group masks are read high byte first from offsets 36 and 38 of each record.
      ASSERT_EQ(set.prototype_codes[i], u16(library, p_at + 40 * i + 36)) << i;
      ASSERT_EQ(set.prototype_groups[i], u16(library, p_at + 40 * i + 38)) << i;
    }
    // Releasing first makes the next source's load a first load, so it returns 1 and not 2.
    release_template_set();
  }
}

TEST_F(BuiltinTemplateLibrary, DamagedLibraryIsRaisedAsItsError) {
  // get_text turns a failed load into status 15; the load itself raises.
  std::vector<uint8_t> damaged = bytes_;
  // Spoiling the tag and cutting the library to half its length each raise their own code, and
  // after the second failure the set is not marked as loaded.
  damaged[0] = 'X';
  template_library_override(damaged.data(), static_cast<int32_t>(damaged.size()),
                            &template_builtin_classes);
  EXPECT_EQ(run_guarded([] { return load_template_set(kTemplateSetBuiltin); }), 8500);
  damaged = bytes_;
  damaged.resize(damaged.size() / 2);
  template_library_override(damaged.data(), static_cast<int32_t>(damaged.size()),
                            &template_builtin_classes);
  EXPECT_EQ(run_guarded([] { return load_template_set(kTemplateSetBuiltin); }), 1410);
  EXPECT_FALSE(template_set_state().loaded);
}

TEST_F(BuiltinTemplateLibrary, LanguagesLeaveOutTheClassesTheyForbid) {
  struct Case {
    int language;
    int without, with;
  } cases[] = {{1, 150, 140}, {8, 140, 150}, {128, 150, 133}};
  for (const Case& k : cases) {
    // No case releases the set before changing language_bits, yet each case expects 1 from its
    // first load, so a change of language alone must make the load start afresh.
    engine_state().language_bits = k.language;
    ASSERT_EQ(run_guarded([] { return load_template_set(kTemplateSetBuiltin); }), 1);
    const TemplateSetState& s = template_set_state();
    std::set<int> classes;
    for (int i = 0; i < s.template_class_count; ++i) classes.insert(s.template_class_list[i].class_code);
    EXPECT_FALSE(classes.count(k.without)) << k.language;
    EXPECT_TRUE(classes.count(k.with)) << k.language;
    EXPECT_TRUE(classes.count('a')) << k.language;
    // Loading again with the same language returns 2 and keeps the set in place.
    EXPECT_EQ(run_guarded([] { return load_template_set(kTemplateSetBuiltin); }), 2);
  }
}

}  // namespace
