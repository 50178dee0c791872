// The character tables: content where it is easy to get wrong (digits written
// as characters versus decimal codes), lookups at the table edges, and the
// agreement between tables that describe the same letters.
#include "2_records/char_codes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// 312 is the first code past the last set code (311) used in these tests.
TEST(CharClass, CodeMinusOneAndOutOfRangeHaveNoClass) {
  EXPECT_EQ(code_class(-1), 0);
  EXPECT_EQ(code_class(-2), 0);
  EXPECT_EQ(code_class(312), 0);
  EXPECT_EQ(code_class(40000), 0);
}

struct ClassCase {
  int code;
  uint16_t word;
};

class BuiltinClass : public ::testing::TestWithParam<ClassCase> {};

// The builtin class table is indexed by code + 1, so code -1 reads slot 0.
TEST_P(BuiltinClass, MatchesTheDocumentedWord) {
  const ClassCase c = GetParam();
  EXPECT_EQ(char_class_builtin[c.code + 1], c.word) << "code " << c.code;
}

// Digits written as characters ('0' is 48, word 0x0184) must not be confused with the decimal
// codes 0 to 9, whose words are 0x0020 and 0x0028.
INSTANTIATE_TEST_SUITE_P(
    Codes, BuiltinClass,
    ::testing::Values(ClassCase{0, 0x0020}, ClassCase{8, 0x0020}, ClassCase{9, 0x0028}, ClassCase{10, 0x0028},
                      ClassCase{14, 0x0020}, ClassCase{32, 0x0048}, ClassCase{'0', 0x0184},
                      ClassCase{'1', 0x0084}, ClassCase{'9', 0x0184}, ClassCase{'!', 0x0010},
                      ClassCase{'#', 0x0110}, ClassCase{'A', 0x0d81}, ClassCase{'E', 0x1d81},
                      ClassCase{'I', 0x0c01}, ClassCase{'J', 0x1001}, ClassCase{'a', 0x0d82},
                      ClassCase{'i', 0x0902}, ClassCase{'l', 0x5002}, ClassCase{'y', 0x1502},
                      ClassCase{127, 0x0000}, ClassCase{131, 0x2010}, ClassCase{134, 0x0302},
                      ClassCase{136, 0x1302}, ClassCase{148, 0x0104}, ClassCase{199, 0x4c02},
                      ClassCase{214, 0x0000}, ClassCase{222, 0x0801}, ClassCase{237, 0x1301},
                      ClassCase{255, 0x0000}, ClassCase{267, 0x2d07}, ClassCase{273, 0x5c07},
                      ClassCase{281, 0x0004}, ClassCase{300, 0x0007}, ClassCase{311, 0x2010}));

struct ShapeCase {
  int code;
  uint32_t props;
};

class BuiltinShape : public ::testing::TestWithParam<ShapeCase> {};

// code_shape_props returns the builtin shape bits for codes up to 255; sets and -1 give 0.
TEST_P(BuiltinShape, MatchesTheDocumentedBits) {
  const ShapeCase c = GetParam();
  EXPECT_EQ(code_shape_props(c.code), c.props) << "code " << c.code;
}

INSTANTIATE_TEST_SUITE_P(
    Codes, BuiltinShape,
    ::testing::Values(ShapeCase{' ', 0}, ShapeCase{'.', 0x1800}, ShapeCase{'0', 0x248a}, ShapeCase{'1', 0x341a},
                      ShapeCase{'A', 0x00c3}, ShapeCase{'g', 0x00a0}, ShapeCase{'l', 0x3012},
                      ShapeCase{'-', 0xd000}, ShapeCase{160, 0x028a}, ShapeCase{171, 0x0382},
                      ShapeCase{199, 0x3006},
                      // Ambiguity sets and codes past the table have no entry.
                      ShapeCase{256, 0}, ShapeCase{273, 0}, ShapeCase{-1, 0}));

struct NameCase {
  int code;
  const char* name;
};

class CodeName : public ::testing::TestWithParam<NameCase> {};

TEST_P(CodeName, IsTheDisplayName) {
  const NameCase c = GetParam();
  EXPECT_STREQ(code_name(c.code), c.name) << "code " << c.code;
}

// Codes below 32 and 312 share the name "~" with 126 and 180.
INSTANTIATE_TEST_SUITE_P(
    Codes, CodeName,
    ::testing::Values(NameCase{273, "<I-1-l>"}, NameCase{32, " "}, NameCase{'A', "A"}, NameCase{126, "~"},
                      NameCase{127, ",,"}, NameCase{138, " -- "}, NameCase{155, "a"}, NameCase{180, "~"},
                      NameCase{199, "<i-body>"}, NameCase{238, "<|>"}, NameCase{255, "<reject>"},
                      NameCase{256, "<C-c>"}, NameCase{301, "<n-\">"}, NameCase{310, "<.\">"},
                      NameCase{311, "<-_~>"},
                      // No name below 32 or past the sets: the unused-slot name.
                      NameCase{10, "~"}, NameCase{312, "~"}));

// Every code from space through the last set code must have a printable name.
TEST(CodeName, EveryNamedCodeHasANonEmptyName) {
  for (int c = 32; c <= 311; ++c) {
    ASSERT_NE(code_name(c), nullptr) << c;
    EXPECT_GT(std::strlen(code_name(c)), 0u) << c;
  }
}

// A composed letter is named by its base letter and the accent's word.
TEST(CharTablesAgree, ComposedLettersAreNamedByBaseAndAccent) {
  // words is indexed by code_accent(c) - 128, so accent values run from 128 to 133 in this order.
  // A letter with base 'e' and accent 131 would need the name "<e acute>".
  const char* words[] = {"circm", "diars", "grave", "acute", "tilde", "angst"};
  int composed = 0;
  for (int c = 128; c <= 255; ++c) {
    if (!code_accent(c)) continue;
    ++composed;
    const std::string want =
        std::string("<") + static_cast<char>(code_base_letter(c)) + " " + words[code_accent(c) - 128] + ">";
    EXPECT_EQ(code_name(c), want) << "code " << c;
  }
  // 2 × 6 + 4 × 6 + 2 × 5 + 6 = 52 composed letters between 128 and 255.
  EXPECT_EQ(composed, 2 * 6 + 4 * 6 + 2 * 5 + 6);
}

// The accent-above shape bit is carried by exactly the composed letters.
TEST(CharTablesAgree, AccentAboveShapeMarksExactlyTheComposedLetters) {
  // Checked over all 256 byte codes: a code has the accent-above bit exactly when it has an
  // accent, and it has a base letter exactly when it has an accent.
  for (int c = 0; c <= 255; ++c) {
    const bool accent_above = (code_shape_props(c) & kShapeAccentAbove) != 0;
    EXPECT_EQ(accent_above, code_accent(c) != 0) << "code " << c;
    EXPECT_EQ(code_base_letter(c) != 0, code_accent(c) != 0) << "code " << c;
  }
}

// A composed letter keeps its base letter's case.
TEST(CharTablesAgree, ComposedLettersShareTheCaseOfTheirBase) {
  for (int c = 128; c <= 255; ++c) {
    if (!code_base_letter(c)) continue;
    // Only the upper and lower bits are compared, so other class bits may differ from the base
    // letter's.
    const uint16_t base_case = char_class_builtin[code_base_letter(c) + 1] & (kClassUpper | kClassLower);
    EXPECT_EQ(char_class_builtin[c + 1] & (kClassUpper | kClassLower), base_case) << "code " << c;
  }
}

// For each of the 14 letters, the list returned must hold exactly the codes from 128 to 255 whose
// base is that letter, in strictly ascending order.
TEST(CharTablesAgree, ComposedListsFollowTheDecomposition) {
  const char letters[] = "nNaAeEiIoOuUyY";
  for (const char* p = letters; *p; ++p) {
    int count = -1;
    const uint8_t* codes = code_composed_forms(*p, &count);
    ASSERT_NE(codes, nullptr) << *p;
    int expected = 0;
    for (int c = 128; c <= 255; ++c) expected += code_base_letter(c) == *p;
    EXPECT_EQ(count, expected) << *p;
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(code_base_letter(codes[i]), *p);
      if (i > 0) {
        EXPECT_LT(codes[i - 1], codes[i]);
      }
    }
  }
  // count starts at -1 so the check below shows that a letter with no composed forms still has 0
  // written.
  int count = -1;
  EXPECT_EQ(code_composed_forms('b', &count), nullptr);
  EXPECT_EQ(count, 0);
}

// Each ligature entry's count equals the length of its letters, and the code's display name is
// those letters.
TEST(Ligature, EntriesSpellTheirLetters) {
  struct {
    int code;
    const char* letters;
  } cases[] = {{134, "fi"}, {135, "fl"}, {136, "ffl"}, {137, "ff"}, {144, "ffi"}};
  for (const auto& c : cases) {
    const LigatureEntry* e = code_ligature(c.code);
    ASSERT_NE(e, nullptr) << c.code;
    EXPECT_STREQ(e->letters, c.letters);
    EXPECT_EQ(e->count, std::strlen(c.letters));
    // The display name of a ligature is its letters.
    EXPECT_STREQ(code_name(c.code), c.letters);
  }
}

// These codes carry kClassMulti but have no ligature entry, so a multi bit alone does not promise
// an entry.
TEST(Ligature, MultiLetterCodesWithoutEntryGiveNone) {
  for (int code : {141, 142, 143, 149, 237}) {
    EXPECT_TRUE(code_class(code) & kClassMulti) << code;
    EXPECT_EQ(code_ligature(code), nullptr) << code;
  }
  EXPECT_EQ(code_ligature('f'), nullptr);
  EXPECT_EQ(code_ligature(0), nullptr);  // the table's end marker is no entry
}

// Every ligature entry is reachable: its code carries the multi bit.
TEST(CharTablesAgree, LigatureCodesCarryTheMultiBit) {
  // The ligature table ends at the first entry whose code is 0.
  for (const LigatureEntry& e : ligature_table) {
    if (e.code == 0) break;
    EXPECT_TRUE(char_class_builtin[e.code + 1] & kClassMulti) << int(e.code);
  }
}

struct ExtentCase {
  int code;
  uint16_t extent;
};

class CodeExtent : public ::testing::TestWithParam<ExtentCase> {};

TEST_P(CodeExtent, MarksSignsAboveLettersOnly) {
  const ExtentCase c = GetParam();
  EXPECT_EQ(code_extent(c.code), c.extent) << "code " << c.code;
}

INSTANTIATE_TEST_SUITE_P(
    Codes, CodeExtent,
    ::testing::Values(ExtentCase{'i', 0x100}, ExtentCase{'j', 0}, ExtentCase{'a', 0}, ExtentCase{'A', 0},
                      ExtentCase{160, 0x100}, ExtentCase{195, 0x100}, ExtentCase{212, 0x100},
                      ExtentCase{241, 0x100}, ExtentCase{243, 0x100}, ExtentCase{168, 0x200},
                      ExtentCase{203, 0x200}, ExtentCase{251, 0x200},
                      // n and N tilde are no vowels; 199 has no dot; signs and sets are plain.
                      ExtentCase{151, 0}, ExtentCase{159, 0}, ExtentCase{199, 0}, ExtentCase{166, 0},
                      ExtentCase{'(', 0}, ExtentCase{267, 0}, ExtentCase{311, 0}, ExtentCase{312, 0}));

// From code 0 to 311, code_extent sets no bit other than kExtentSignOverLower and
// kExtentAccentOverCapital.
TEST(CodeExtent, OnlyItsTwoBitsAreUsed) {
  for (int c = 0; c <= 311; ++c)
    EXPECT_EQ(code_extent(c) & ~(kExtentSignOverLower | kExtentAccentOverCapital), 0) << c;
}

TEST(LanguageMasks, SlashedZeroExcludesOnlyDanishAndNorwegian) {
  // The language masks start at code 128, so code 148 reads slot 20.
  EXPECT_EQ(language_char_masks[148 - 128], kLanguageAll & ~(kLanguageDanish | kLanguageNorwegian));
}
}  // namespace
