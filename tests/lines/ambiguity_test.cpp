// Ambiguity-set member strings, the member queries and accent composition.
#include "2_records/ambiguity.h"

#include <gtest/gtest.h>

#include <string>

#include "2_records/char_codes.h"
#include "job_chars.h"

namespace {

CharRecord record(int code, int mask = 0) {
  CharRecord r{};
  r.code = static_cast<int16_t>(code);
  r.member_mask = static_cast<uint8_t>(mask);
  return r;
}

TEST(SetStrings, EveryMemberIsARealCharacter) {
  for (int set = kFirstSetCode; set <= kLastSetCode; ++set) {
    const uint8_t* members = set_member_string(set);
    ASSERT_NE(members, nullptr) << set;
    const int n = set_member_count(set);
    EXPECT_GE(n, 2) << set;
    EXPECT_LE(n, 5) << set;
    EXPECT_EQ(members[n], 0) << set;
    EXPECT_EQ(set_full_mask(set), (1 << n) - 1) << set;
    for (int i = 0; i < n; ++i) {
      const int m = members[i];
      EXPECT_NE(char_class_builtin[m + 1], 0) << "set " << set << " member " << m;
      EXPECT_STRNE(code_name(m), "~") << "set " << set << " member " << m;
      EXPECT_NE(m, kCodeReject) << set;
      for (int j = 0; j < i; ++j) EXPECT_NE(members[j], m) << "set " << set << " repeats " << m;
    }
  }
}

TEST(SetStrings, PlainCodesHaveNone) {
  EXPECT_EQ(set_member_string('a'), nullptr);
  EXPECT_EQ(set_member_string(255), nullptr);
  EXPECT_EQ(set_member_string(312), nullptr);
  EXPECT_EQ(set_member_count('a'), 0);
  EXPECT_EQ(set_full_mask('a'), 0);
}

// The plain case pairs 256-265 hold the lower then the upper letter; their
// names show the same two letters, capital first.
TEST(SetStrings, CasePairNamesListTheMembers) {
  for (int set = 256; set <= 265; ++set) {
    const uint8_t* m = set_member_string(set);
    const std::string want = std::string("<") + char(m[1]) + "-" + char(m[0]) + ">";
    EXPECT_EQ(code_name(set), want);
    EXPECT_EQ(m[1], m[0] - 32) << set;
  }
}

TEST(SetMemberAt, WalksLiveMembersInStringOrder) {
  const CharRecord r = record(266, 0b101);  // s S 5
  EXPECT_EQ(set_member_at(r, 0), 's');
  EXPECT_EQ(set_member_at(r, 1), 0);
  EXPECT_EQ(set_member_at(r, 2), '5');
  EXPECT_EQ(set_member_at(r, 3), -1);
  EXPECT_EQ(set_member_at(r, -1), -1);
  EXPECT_EQ(set_member_at(r, 40), -1);
}

TEST(SetMemberAt, MaskBitsBeyondTheMembersAreIgnored) {
  const CharRecord r = record(256, 0xfc);  // two members, only stray bits set
  for (int i = 0; i < 8; ++i) EXPECT_EQ(set_member_at(r, i), -1) << i;
  EXPECT_FALSE(set_has_member(r, 'c'));
  EXPECT_EQ(upper_member_of(r), 0);
}

// A plain code's member_mask may hold a pending set; it is no member mask.
TEST(SetMemberAt, PlainCodeIsItsOwnOnlyMember) {
  const CharRecord r = record('c', 0xff);
  EXPECT_EQ(set_member_at(r, 0), 'c');
  EXPECT_EQ(set_member_at(r, 1), -1);
  EXPECT_TRUE(set_has_member(r, 'c'));
  EXPECT_FALSE(set_has_member(r, 'C'));
  EXPECT_EQ(upper_member_of(r), 0);
  EXPECT_EQ(lower_member_of(r), 'c');
}

struct MemberCase {
  int code;
  int mask;
  int upper, lower, digit, descender, accent;
};

class MemberQueries : public ::testing::TestWithParam<MemberCase> {};

TEST_P(MemberQueries, FindTheFirstLiveMemberOfEachKind) {
  const MemberCase c = GetParam();
  const CharRecord r = record(c.code, c.mask);
  EXPECT_EQ(upper_member_of(r), c.upper);
  EXPECT_EQ(lower_member_of(r), c.lower);
  EXPECT_EQ(digit_member_of(r), c.digit);
  EXPECT_EQ(descender_member_of(r), c.descender);
  EXPECT_EQ(accent_mark_of(r), c.accent);
}

INSTANTIATE_TEST_SUITE_P(
    Sets, MemberQueries,
    ::testing::Values(MemberCase{273, 7, 'I', 'l', '1', 0, 0},      // l I 1
                      MemberCase{273, 5, 0, 'l', '1', 0, 0},        // I ruled out
                      MemberCase{273, 6, 'I', 0, '1', 0, 0},        // l ruled out
                      MemberCase{279, 7, 'B', 'g', '8', 'g', 0},    // g B 8
                      MemberCase{279, 6, 'B', 0, '8', 0, 0},        // g ruled out
                      MemberCase{259, 3, 'P', 'p', 0, 'p', 0},      // p P
                      MemberCase{294, 7, 0, 0, 0, 0, kCodeAcute},   // acute , '
                      MemberCase{294, 6, 0, 0, 0, 0, 0},            // acute ruled out
                      MemberCase{267, 0x1f, 'O', 'o', '0', 0, kCodeRing},
                      MemberCase{267, 0, 0, 0, 0, 0, 0},            // nothing live
                      MemberCase{'q', 0, 0, 'q', 0, 'q', 0},        // plain codes
                      MemberCase{kCodeGrave, 0, 0, 0, 0, 0, kCodeGrave},
                      MemberCase{'7', 0, 0, 0, '7', 0, 0}));

TEST(ShapePropsOf, SetSharesOnlyWhatAllLiveMembersHave) {
  // . , ` ' : all dot-sized and narrow; only the quotes are paired signs.
  EXPECT_EQ(shape_props_of(record(276, 0xf)), kShapeDotSized | kShapeNarrow);
  EXPECT_EQ(shape_props_of(record(276, 0xc)), kShapeDotSized | kShapeNarrow | kShapePaired);
  EXPECT_EQ(shape_props_of(record(276, 0x8)), code_shape_props(39));
  EXPECT_EQ(shape_props_of(record('A')), code_shape_props('A'));
  EXPECT_EQ(shape_props_of(record(312)), 0u);
}

TEST(IsDotSized, SetsMustBePunctuationWithDotSizedMembers) {
  EXPECT_TRUE(is_dot_sized(record(276, 0xf)));
  EXPECT_TRUE(is_dot_sized(record(283, 0x7)));
  EXPECT_FALSE(is_dot_sized(record(282, 0x3)));   // '-' is no dot
  EXPECT_FALSE(is_dot_sized(record(267, 0x10)));  // only the ring, but no punctuation set
  EXPECT_TRUE(is_dot_sized(record('.')));
  EXPECT_FALSE(is_dot_sized(record('a')));
}

struct HeightCase {
  int code;
  int mask;
  int flag;
  int height_class;
};

class CharHeightClass : public ::testing::TestWithParam<HeightCase> {};

TEST_P(CharHeightClass, SortsLettersDigitsAndSigns) {
  const HeightCase c = GetParam();
  EXPECT_EQ(char_height_class(record(c.code, c.mask), c.flag), c.height_class)
      << "code " << c.code << " mask " << c.mask;
}

INSTANTIATE_TEST_SUITE_P(
    Codes, CharHeightClass,
    ::testing::Values(HeightCase{267, 0x1f, 0, 1}, HeightCase{284, 0xf, 0, 1}, HeightCase{293, 7, 1, 1},
                      HeightCase{271, 7, 0, 0}, HeightCase{271, 7, 1, 2},
                      HeightCase{256, 3, 0, 2},   // c C
                      HeightCase{272, 3, 0, 3},   // l 1: a digit among letters
                      HeightCase{272, 1, 0, 2},   // only l left
                      HeightCase{281, 3, 0, 3},   // 1 7
                      HeightCase{276, 0xf, 0, 0}, // signs
                      HeightCase{298, 3, 0, 0},   // i and a sign
                      HeightCase{298, 1, 0, 2},   // the sign ruled out
                      HeightCase{'a', 0, 0, 2}, HeightCase{150, 0, 0, 2}, HeightCase{'7', 0, 0, 3},
                      HeightCase{148, 0, 0, 3}, HeightCase{'/', 0, 0, 1}, HeightCase{':', 0, 0, 1},
                      HeightCase{255, 0, 0, 1}, HeightCase{'.', 0, 0, 0}, HeightCase{252, 0, 0, 0}));

// ---------------------------------------------------------------------------
// Accent composition in a job.

struct ComposeCase {
  int language;
  int base;
  int accent;
  int composed;
};

class AccentCompose : public JobChars, public ::testing::WithParamInterface<ComposeCase> {};

TEST_P(AccentCompose, GivesOnlyRealLettersOfTheJob) {
  const ComposeCase c = GetParam();
  job_language(c.language);
  EXPECT_EQ(accent_compose(c.base, c.accent), c.composed)
      << "language " << c.language << " base " << c.base << " accent " << c.accent;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AccentCompose,
    ::testing::Values(
        // Real compositions.
        ComposeCase{kLanguageGerman, 'U', kCodeDiaeresis, 233}, ComposeCase{kLanguageGerman, 'o', kCodeDiaeresis, 209},
        ComposeCase{kLanguageFrench, 'a', kCodeAcute, 163}, ComposeCase{kLanguageFrench, 'e', kCodeAcute, 179},
        ComposeCase{kLanguageFrench, 'E', kCodeGrave, 186}, ComposeCase{kLanguageSwedish, 'A', kCodeRing, 173},
        ComposeCase{kLanguagePortuguese, 'O', kCodeTilde, 220}, ComposeCase{kLanguageDutch, 'Y', kCodeDiaeresis, 249},
        ComposeCase{kLanguageDutch, 'y', kCodeAcute, 243}, ComposeCase{kLanguageSpanish, 'n', kCodeTilde, 151},
        ComposeCase{kLanguageSpanish, 'N', kCodeTilde, 159}, ComposeCase{kLanguageFrench, kCodeSecondA, kCodeGrave, 162},
        ComposeCase{kLanguageItalian, kCodeDotlessI, kCodeGrave, 194},
        // No accented forms in the job.
        ComposeCase{kLanguageEnglish, 'Y', kCodeDiaeresis, 0}, ComposeCase{kLanguageEnglish, 'i', kCodeAcute, 0},
        ComposeCase{kLanguageEnglish, 'e', kCodeAcute, 179}, ComposeCase{kLanguageEnglish, 'E', kCodeAcute, 0},
        ComposeCase{kLanguageGerman, 'n', kCodeTilde, 0}, ComposeCase{kLanguageFrench, 'i', kCodeAcute, 0},
        // Slots that hold a sign or nothing are no composition.
        ComposeCase{kLanguageAll, 'U', kCodeRing, 0},        // 237, the trade mark sign
        ComposeCase{kLanguageDutch, 'Y', kCodeGrave, 0},     // 250, the florin
        ComposeCase{kLanguageDutch, 'Y', kCodeRing, 0},      // 253, several characters
        ComposeCase{kLanguageDutch, 'Y', kCodeTilde, 0},     // 252, a speck
        ComposeCase{kLanguageDutch, 'Y', kCodeCircumflex, 0},  // 248, the yen
        ComposeCase{kLanguageDutch, 'y', kCodeCircumflex, 0},  // 240, micro
        ComposeCase{kLanguageDutch, 'y', kCodeGrave, 0},       // 242
        ComposeCase{kLanguageAll, 'e', kCodeTilde, 0}, ComposeCase{kLanguageAll, 'o', kCodeRing, 0},
        ComposeCase{kLanguageAll, 'U', kCodeTilde, 0},     // 236
        ComposeCase{kLanguageSpanish, 'n', kCodeAcute, 0},
        // Not a lone accent.
        ComposeCase{kLanguageAll, 'a', 0, 0}, ComposeCase{kLanguageAll, 'a', 3, 0}, ComposeCase{kLanguageAll, 'a', 134, 0},
        ComposeCase{kLanguageAll, 'a', 127, 0}, ComposeCase{kLanguageAll, 'a', 131 + 256, 0},
        // A set with accented forms that is no letter.
        ComposeCase{kLanguageAll, 261, kCodeDiaeresis, 0}));

TEST_F(JobChars, ComposeAndDecomposeRoundTripOverEveryAccentedCode) {
  job_language(kLanguageAll);
  int seen = 0;
  for (int c = 128; c <= 255; ++c) {
    const int accent = code_accent(c);
    if (!accent) continue;
    ++seen;
    // The accented i is built on the dotless body: 'i' itself keeps its dot.
    const int base = code_base_letter(c) == 'i' ? kCodeDotlessI : code_base_letter(c);
    EXPECT_EQ(accent_compose(base, accent), c) << "code " << c;
  }
  EXPECT_EQ(seen, 52);
  // And every composition decomposes to the letter and accent it was made of.
  for (const AccentComposePair& pair : accent_compose_table) {
    if (pair.letter == 0) break;
    for (int accent = kCodeCircumflex; accent <= kCodeRing; ++accent) {
      const int c = accent_compose(pair.letter, accent);
      if (c == 0) continue;
      EXPECT_EQ(code_accent(c), accent);
      const int letter = pair.letter == kCodeDotlessI ? 'i' : pair.letter == kCodeSecondA ? 'a' : pair.letter;
      EXPECT_EQ(code_base_letter(c), letter) << "letter " << int(pair.letter) << " accent " << accent;
    }
  }
}

TEST_F(JobChars, ComposeForRecords) {
  job_language(kLanguageFrench);
  EXPECT_EQ(accent_compose_for(record('l'), kCodeAcute), 195);  // an l-like stroke is the dotless i
  EXPECT_EQ(accent_compose_for(record(273, 7), kCodeCircumflex), 192);
  EXPECT_EQ(accent_compose_for(record('1'), kCodeAcute), 0);  // no l stroke, no accented forms
  EXPECT_EQ(accent_compose_for(record('i'), kCodeAcute), 0);
  EXPECT_EQ(accent_compose_for(record('e'), kCodeGrave), 178);
  EXPECT_EQ(accent_compose_for(record(267, 0x1f), kCodeCircumflex), 208);  // o first
  EXPECT_EQ(accent_compose_for(record(267, 0x1e), kCodeCircumflex), 216);  // o ruled out: O
  EXPECT_EQ(accent_compose_for(record(267, 0x1c), kCodeCircumflex), 0);    // 0, degree, ring
  EXPECT_EQ(accent_compose_for(record(268, 3), kCodeAcute), 163);          // Q then the second a

  job_language(kLanguageGerman);
  EXPECT_EQ(accent_compose_for(record(261, 3), kCodeDiaeresis), 225);  // u first
  EXPECT_EQ(accent_compose_for(record(261, 2), kCodeDiaeresis), 233);
  EXPECT_EQ(accent_compose_for(record('l'), kCodeAcute), 0);  // no accented i in German

  job_language(kLanguageEnglish);
  EXPECT_EQ(accent_compose_for(record(261, 3), kCodeDiaeresis), 225);  // the u of loan words
  EXPECT_EQ(accent_compose_for(record(273, 7), kCodeCircumflex), 0);   // no accented i in English
}

}  // namespace
