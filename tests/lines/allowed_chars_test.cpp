// Allowed characters of a job: by language and by an allowed string.
#include "6_lines/allowed_chars.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "1_base/resource.h"
#include "2_records/ambiguity.h"
#include "2_records/char_codes.h"
#include "2_records/code_maps.h"
#include "job_chars.h"

namespace {

struct LanguageCase {
  int language;
  int code;
  bool allowed;
};

class AllowedByLanguage : public JobChars, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(AllowedByLanguage, FollowsTheLanguageMasks) {
  const LanguageCase c = GetParam();
  EXPECT_EQ(build_allowed_chars(nullptr, c.language), 0);
  EXPECT_EQ(code_allowed(c.code), c.allowed) << "language " << c.language << " code " << c.code;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AllowedByLanguage,
    ::testing::Values(
        LanguageCase{kLanguageEnglish, 150, false}, LanguageCase{kLanguageGerman, 150, true},
        LanguageCase{kLanguageGerman, 151, false}, LanguageCase{kLanguageSpanish, 151, true},
        LanguageCase{kLanguageSpanish, 154, true}, LanguageCase{kLanguageEnglish, 154, false},
        LanguageCase{kLanguageEnglish, 140, true}, LanguageCase{kLanguageFrench, 140, false},
        LanguageCase{kLanguageFrench, 143, true}, LanguageCase{kLanguageDanish, 146, true},
        LanguageCase{kLanguageDanish, 148, false}, LanguageCase{kLanguageNorwegian, 148, false},
        LanguageCase{kLanguageFinnish, 148, true}, LanguageCase{kLanguageDutch, 250, true},
        LanguageCase{kLanguageGerman, 250, false}, LanguageCase{kLanguageEnglish, 152, false},
        LanguageCase{kLanguageSwedish, 152, true}, LanguageCase{kLanguageEnglish, 128, true},
        LanguageCase{kLanguageEnglish, 129, false}, LanguageCase{kLanguageGerman, 129, true},
        LanguageCase{kLanguagePortuguese, 164, true}, LanguageCase{kLanguageSpanish, 164, false},
        LanguageCase{kLanguageItalian, 214, true},
        // Letters of the word lists: Portuguese â, the é of English loan words.
        LanguageCase{kLanguagePortuguese, 160, true}, LanguageCase{kLanguageSpanish, 160, false},
        LanguageCase{kLanguageEnglish, 179, true}, LanguageCase{kLanguageEnglish, 187, false},
        // Finnish reads a, A, o, O with a diaeresis and the lone diaeresis.
        LanguageCase{kLanguageFinnish, 161, true}, LanguageCase{kLanguageFinnish, 169, true},
        LanguageCase{kLanguageFinnish, 209, true}, LanguageCase{kLanguageFinnish, 217, true},
        LanguageCase{kLanguageFinnish, 129, true}, LanguageCase{kLanguageFinnish, 225, false},
        LanguageCase{kLanguageFinnish, 165, false},
        // Specks, set-aside glyphs and rejects have no language.
        LanguageCase{kLanguageEnglish, 252, false}, LanguageCase{kLanguageEnglish, 254, false},
        LanguageCase{kLanguageEnglish, 255, false}, LanguageCase{kLanguageEnglish, 253, true},
        // ASCII and every ambiguity set stay allowed.
        LanguageCase{kLanguageEnglish, 'a', true}, LanguageCase{kLanguageEnglish, 1, true},
        LanguageCase{kLanguageEnglish, 127, true}, LanguageCase{kLanguageEnglish, 256, true},
        LanguageCase{kLanguageEnglish, 296, true}, LanguageCase{kLanguageDanish, 311, true},
        // The ignored bit, and values that name no language, which read as English.
        LanguageCase{kLanguageGerman | kLanguageIgnoredBit, 150, true}, LanguageCase{kLanguageIgnoredBit, 140, true},
        LanguageCase{0, 140, true}, LanguageCase{0, 128, true}, LanguageCase{0x1000, 140, true},
        LanguageCase{0x1000, 150, false},
        // Bit 2 goes with English.
        LanguageCase{kLanguageEnglishAlt, 140, true}, LanguageCase{kLanguageEnglishAlt, 152, false}));

TEST_F(JobChars, EnglishForbidsExactlyTheHighCodesWithoutTheEnglishBit) {
  job_language(kLanguageEnglish);
  for (int c = 1; c <= 311; ++c) {
    const bool expected = c < 128 || c > 255 || (language_char_masks[c - 128] & kLanguageEnglish);
    EXPECT_EQ(code_allowed(c), expected) << c;
  }
}

TEST_F(JobChars, CodeZeroIsNeverAllowedAndOnlyThatBitRemains) {
  for (int language : {kLanguageEnglish, kLanguageGerman, kLanguageAll}) {
    job_language(language);
    EXPECT_EQ(code_class(0), kClassNotAllowed);
  }
  build_allowed_chars(reinterpret_cast<const uint8_t*>("a"), kLanguageEnglish);
  EXPECT_EQ(code_class(0), kClassNotAllowed);
}

struct FormsCase {
  int language;
  int code;
  bool has_forms;
};

class AccentedForms : public JobChars, public ::testing::WithParamInterface<FormsCase> {};

TEST_P(AccentedForms, FollowTheLanguage) {
  const FormsCase c = GetParam();
  job_language(c.language);
  EXPECT_EQ((code_class(c.code) & kClassAccentedForms) != 0, c.has_forms)
      << "language " << c.language << " code " << c.code;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AccentedForms,
    ::testing::Values(FormsCase{kLanguageEnglish, 'i', false}, FormsCase{kLanguageEnglish, 'E', false},
                      FormsCase{kLanguageEnglish, 'e', true}, FormsCase{kLanguageGerman, 'i', false},
                      FormsCase{kLanguageFrench, 'e', true}, FormsCase{kLanguageGerman, 'e', true},
                      FormsCase{kLanguageGerman, 'u', true}, FormsCase{kLanguageDutch, 'u', true},
                      FormsCase{kLanguageDutch, 'y', true}, FormsCase{kLanguageFrench, 'y', false},
                      FormsCase{kLanguageSpanish, 'n', true}, FormsCase{kLanguageSpanish, 301, true},
                      FormsCase{kLanguageGerman, 'N', false}, FormsCase{kLanguageItalian, 199, true},
                      FormsCase{kLanguageGerman, 273, false}, FormsCase{kLanguageGerman, 267, true},
                      // Codes not in the list keep their built-in bit.
                      FormsCase{kLanguageEnglish, 302, true}, FormsCase{kLanguageEnglish, 308, true},
                      FormsCase{kLanguageFrench, 'i', false}, FormsCase{kLanguageFrench, 'b', false}));

// The accented-forms languages of a letter are those of its accented codes;
// for a set, those of its members.
TEST(CharTablesAgree, AccentedFormsLanguagesAreThoseOfTheComposedCodes) {
  auto letter_languages = [](int code) {
    const int letter = code == kCodeDotlessI ? 'i' : code == kCodeSecondA ? 'a' : code;
    uint16_t languages = 0;
    for (int c = 128; c <= 255; ++c)
      if (code_base_letter(c) == letter) languages |= language_char_masks[c - 128];
    return languages;
  };
  for (const AccentBaseMask& m : accent_base_masks) {
    if (m.code == 0) break;
    EXPECT_TRUE(char_class_builtin[m.code + 1] & kClassAccentedForms) << m.code;
    uint16_t languages = 0;
    if (code_is_set(m.code)) {
      const uint8_t* members = set_member_string(m.code);
      for (int i = 0; members[i]; ++i) languages |= letter_languages(members[i]);
    } else {
      languages = letter_languages(m.code);
    }
    EXPECT_EQ(m.languages, languages) << "code " << m.code;
  }
}

TEST_F(JobChars, EachJobRebuildsFromScratch) {
  job_language(kLanguageGerman);
  ASSERT_TRUE(code_allowed(150));
  job_language(kLanguageEnglish);
  EXPECT_FALSE(code_allowed(150));
  EXPECT_FALSE(code_class('U') & kClassAccentedForms);
  job_language(kLanguageGerman);
  EXPECT_TRUE(code_allowed(150));
  EXPECT_TRUE(code_class('U') & kClassAccentedForms);
  // A string job followed by a language job.
  build_allowed_chars(reinterpret_cast<const uint8_t*>("xyz"), 0);
  ASSERT_FALSE(code_allowed('a'));
  job_language(kLanguageEnglish);
  EXPECT_TRUE(code_allowed('a'));
  EXPECT_TRUE(code_allowed(281));
}

TEST_F(JobChars, OnlyTheTwoJobBitsEverChange) {
  const uint8_t string[] = {'a', 160, 'f', 'i', 0};
  for (int pass = 0; pass < 3; ++pass) {
    if (pass == 2)
      build_allowed_chars(string, 0);
    else
      job_language(pass == 0 ? kLanguageEnglish : kLanguageAll);
    for (int c = -1; c <= 311; ++c) {
      if (c == 0) continue;
      EXPECT_EQ(code_class(c) & ~(kClassNotAllowed | kClassAccentedForms),
                char_class_builtin[c + 1] & ~(kClassNotAllowed | kClassAccentedForms))
          << "code " << c;
    }
  }
}

// ---------------------------------------------------------------------------
// Allowed string.

std::vector<int> allowed_codes() {
  std::vector<int> codes;
  for (int c = 1; c <= 255; ++c)
    if (code_allowed(c)) codes.push_back(c);
  return codes;
}

TEST_F(JobChars, StringOfAAndEAllowsTheirShapesAndNoAccent) {
  const uint8_t string[] = {'a', 'e', 0};
  EXPECT_EQ(build_allowed_chars(string, kLanguageAll), 0);
  EXPECT_EQ(allowed_codes(), (std::vector<int>{'a', 'e', kCodeSecondA, kCodeSeveral, kCodeReject}));
  EXPECT_FALSE(code_class('a') & kClassAccentedForms);
  EXPECT_FALSE(code_class('e') & kClassAccentedForms);
  // Sets live on while one member is allowed.
  EXPECT_TRUE(code_allowed(290));   // a 8
  EXPECT_TRUE(code_allowed(268));   // Q and the second a
  EXPECT_FALSE(code_allowed(256));  // c C
  EXPECT_FALSE(code_allowed(267));
}

TEST_F(JobChars, AccentedLetterInTheStringAllowsItsAccentAndBase) {
  const uint8_t string[] = {'a', 'e', 160, 0};
  EXPECT_EQ(build_allowed_chars(string, kLanguageEnglish), 160);
  EXPECT_TRUE(code_allowed(kCodeCircumflex));
  EXPECT_FALSE(code_allowed(kCodeAcute));
  EXPECT_TRUE(code_class('a') & kClassAccentedForms);
  EXPECT_TRUE(code_class(kCodeSecondA) & kClassAccentedForms);
  EXPECT_TRUE(code_class(290) & kClassAccentedForms);  // the set a 8 through its member a
  EXPECT_FALSE(code_class('e') & kClassAccentedForms);
  EXPECT_FALSE(code_class('A') & kClassAccentedForms);
}

struct StringCase {
  std::vector<uint8_t> string;
  int first_accented;
  std::vector<int> allowed;  // must be allowed
  std::vector<int> barred;   // must not be
};

class AllowedByString : public JobChars, public ::testing::WithParamInterface<StringCase> {};

TEST_P(AllowedByString, AddsVariantsAndBases) {
  const StringCase& c = GetParam();
  std::vector<uint8_t> s = c.string;
  s.push_back(0);
  EXPECT_EQ(build_allowed_chars(s.data(), kLanguageEnglish), c.first_accented);
  for (int code : c.allowed) EXPECT_TRUE(code_allowed(code)) << code;
  for (int code : c.barred) EXPECT_FALSE(code_allowed(code)) << code;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AllowedByString,
    ::testing::Values(
        // Ligatures follow their letters.
        StringCase{{'f'}, 0, {'f', 134, 135, 136, 137, 144}, {'i', 'l'}},
        StringCase{{'i'}, 0, {'i', 134, 144, kCodeDotlessI}, {135, 137, 'f'}},
        // The florin allows f; the rules run once in order, so the ligature
        // rules before it do not see that f.
        StringCase{{kCodeFlorin}, 0, {kCodeFlorin, 'f'}, {137, 134, 'a'}},
        // The first accented letter in the order built is answered.
        StringCase{{'o', 163, 209}, 163, {'a', 'o', kCodeAcute, kCodeDiaeresis},
                   {'O', 'A', kCodeGrave}},
        // n tilde allows n, but the lone tilde only comes with a, A, o, O tilde.
        StringCase{{kCodeNTilde}, kCodeNTilde, {'n', kCodeNTilde, 301}, {'N', kCodeCapNTilde, kCodeTilde}},
        // Codes without a class word are not taken from the string; the
        // reject always stays allowed, specks do not.
        StringCase{{'x', kCodeSpeck, 174, 166}, 0, {'x', kCodeReject, kCodeSeveral, 264}, {kCodeSpeck, 174, 166, 'a'}},
        // An empty string leaves only the several-characters code and the reject.
        StringCase{{}, 0, {kCodeSeveral, kCodeReject}, {'a', '0', ' ', 10}}));

TEST_F(JobChars, SetsWhoseMembersAreAllBarredAreBarred) {
  const uint8_t string[] = {'l', 0};
  build_allowed_chars(string, kLanguageEnglish);
  for (int set = kFirstSetCode; set <= kLastSetCode; ++set) {
    const uint8_t* members = set_member_string(set);
    bool any = false;
    for (int i = 0; members[i]; ++i) any = any || code_allowed(members[i]);
    EXPECT_EQ(code_allowed(set), any) << set;
  }
  EXPECT_TRUE(code_allowed(273));
  EXPECT_FALSE(code_allowed(256));
}

// A caller's string of allowed characters, read through the code map.
class AllowedFromCaller : public ::testing::Test {
 protected:
  void SetUp() override { resources_open(); }
  void TearDown() override {
    char_map_free();
    resources_close();
  }
};

TEST_F(AllowedFromCaller, ConvertsInPlaceAndDropsBytesWithoutACode) {
  char text[] = "a\xE9" "b\x80" "c\x80";  // e acute; the euro sign has no code
  EXPECT_EQ(filter_text_to_engine_codes(text), text);
  EXPECT_EQ(std::string(text), std::string("a\xB3" "bc"));
  char none[] = "\x80\x80";
  EXPECT_EQ(filter_text_to_engine_codes(none), none);
  EXPECT_EQ(none[0], '\0');
  EXPECT_EQ(filter_text_to_engine_codes(nullptr), nullptr);
}

}  // namespace
