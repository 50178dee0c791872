// The shape-test table, its per-code index and the side-output packing.
#include "4_shapes/shape_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Copies bytes up to the first zero byte, so one table string is read up to its terminator and
// never includes it.
std::basic_string<uint8_t> str(const uint8_t* s) { return std::basic_string<uint8_t>(s); }
// Each int is truncated to one byte; an empty list gives an empty string, which is how entries
// with no confused characters are written below.
std::basic_string<uint8_t> codes(std::initializer_list<int> c) {
  std::basic_string<uint8_t> s;
  for (int x : c) s.push_back(static_cast<uint8_t>(x));
  return s;
}

// The table holds kShapeRuleCount functions followed by a null at index kShapeRuleCount, so a walk
// over the functions can stop at the null.
TEST(ShapeTable, HasEightyNineEntriesEndedByNull) {
  for (int n = 0; n < kShapeRuleCount; ++n) EXPECT_NE(shape_rule_table.functions[n], nullptr) << n;
  EXPECT_EQ(shape_rule_table.functions[kShapeRuleCount], nullptr);
}

TEST(ShapeTable, RecognisedStringsHoldOneHundredTwentyOneCharacters) {
  size_t total = 0;
  std::set<int> distinct;
  for (int n = 0; n < kShapeRuleCount; ++n) {
    total += str(shape_rule_recognised(n)).size();
    for (uint8_t c : str(shape_rule_recognised(n))) distinct.insert(c);
  }
  // Equal total and distinct counts mean no character is repeated, either within one entry or
  // across entries.
  EXPECT_EQ(total, 121u);
  // No character is recognised by two entries, so a rejected list of one
  // classification never repeats one.
  EXPECT_EQ(distinct.size(), 121u);
}

// Each entry's recognised string starts at text plus its offset, and its confused string starts
// right after the recognised string's zero byte. The next entry starts after the confused string's
// zero byte; for entry 2, "a" then "8" puts entry 3 four bytes further on.
TEST(ShapeTable, ConfusedStringFollowsTheRecognisedOnesZero) {
  for (int n = 0; n < kShapeRuleCount; ++n) {
    const uint8_t* rec = shape_rule_table.text + shape_rule_table.offsets[n];
    EXPECT_EQ(rec, shape_rule_recognised(n));
    EXPECT_EQ(shape_rule_confused(n), rec + str(rec).size() + 1);
    if (n + 1 < kShapeRuleCount) {
      EXPECT_EQ(shape_rule_table.offsets[n + 1],
                shape_rule_table.offsets[n] + str(rec).size() + 1 +
                    str(shape_rule_confused(n)).size() + 1);
    }
  }
}

struct EntryCase {
  int entry;
  std::basic_string<uint8_t> recognised;
  std::basic_string<uint8_t> confused;
};

TEST(ShapeTable, EntriesCarryTheirStrings) {
  const EntryCase cases[] = {
      {0, codes({'e'}), codes({})},
      {2, codes({'a'}), codes({'8'})},
      {3, codes({155}), codes({})},
      {4, codes({'o', 'O', '0', 133, 183}), codes({})},
      {6, codes({'i', 'j'}), codes({';', 154, 167})},
      {10, codes({'l', 'I', '1'}), codes({'/', '7', ']', 'Z', '['})},
      {28, codes({136, 144}), codes({})},
      {35, codes({'6'}), codes({'b', 211, 219})},
      {37, codes({'8'}), codes({'a', 'g', 's', 'B'})},
      {49, codes({'B'}), codes({'g', '8', 's', 150})},
      {58, codes({'/', '\\'}), codes({'l', 'I', '1'})},
      {59, codes({':', ';'}), codes({'i', 'j', 167})},
      {71, codes({']'}), codes({'l', '1'})},
      {83, codes({157, 158}), codes({})},
      {87, codes({199}), codes({})},
      {88, codes({'\'', ',', '.', '-', '_', '`', 128, 129, 130, 131, 132}), codes({'"'})},
  };
  for (const EntryCase& c : cases) {
    EXPECT_EQ(str(shape_rule_recognised(c.entry)), c.recognised) << c.entry;
    EXPECT_EQ(str(shape_rule_confused(c.entry)), c.confused) << c.entry;
  }
}

// An index value of -1 marks a code that no entry holds.
TEST(CodeTestIndex, IndexesOneHundredTwentySixCodes) {
  int indexed = 0;
  for (int code = 0; code < kCodeTestIndexCodes; ++code)
    if (code_test_index[code] >= 0) ++indexed;
  EXPECT_EQ(indexed, 126);
}

TEST(CodeTestIndex, NamesTheFirstEntryHoldingTheCode) {
  const std::pair<int, int> cases[] = {
      {'8', 2},  {'5', 8},  {')', 53}, {'e', 0},  {'"', 5},   {'Z', 10}, {133, 4},
      {199, 87}, {'~', -1}, {'^', -1}, {'9', 21}, {'h', 9},   {'l', 10}, {'/', 10},
      {'\\', 58}, {'.', 88}, {128, 88}, {173, 40}, {150, 49}, {0, -1},   {248, 86},
  };
  for (auto [code, entry] : cases) EXPECT_EQ(code_test_index[code], entry) << code;
}

// Code 0 is skipped because it is the terminator and can never be found in a string; entries are
// scanned in order and the scan stops at the first match, so the index names the lowest entry
// holding the code in either string.
TEST(CodeTestIndex, AgreesWithTheStringsOfEveryEntry) {
  for (int code = 1; code < kCodeTestIndexCodes; ++code) {
    int first = -1;
    for (int n = 0; n < kShapeRuleCount && first < 0; ++n)
      if (str(shape_rule_recognised(n)).find(static_cast<uint8_t>(code)) != std::string::npos ||
          str(shape_rule_confused(n)).find(static_cast<uint8_t>(code)) != std::string::npos)
        first = n;
    EXPECT_EQ(code_test_index[code], first) << code;
  }
}

// Slants of -4 and below give nibble 0, slants of 30 and above give nibble 15, and the slants
// shown from -3 to 3 all give 1.
TEST(StyleSlantPack, SlantNibbleOverItsEdges) {
  const std::pair<int, int> cases[] = {
      {-90, 0}, {-5, 0}, {-4, 0}, {-3, 1}, {-2, 1}, {0, 1},   {2, 1},
      {3, 1},   {5, 2},  {29, 14}, {30, 15}, {31, 15}, {40, 15}, {90, 15},
  };
  for (auto [slant, nibble] : cases) EXPECT_EQ(style_slant_pack(0, slant), nibble) << slant;
}

// The style's low three bits are shifted above the nibble: 0x0C & 7 = 4 and slant 12 gives nibble
// 6, so the result is 0x40 | 6 = 0x46.
TEST(StyleSlantPack, StyleGoesAboveTheNibble) {
  EXPECT_EQ(style_slant_pack(kTestStyleSerif, -90), 0x10);
  EXPECT_EQ(style_slant_pack(kTestStylePlain, 4), 0x22);
  EXPECT_EQ(style_slant_pack(kTestStyleItalic, 12), 0x46);
  EXPECT_EQ(style_slant_pack(0x0C, 12), 0x46);  // only the low three bits count
}

}  // namespace
