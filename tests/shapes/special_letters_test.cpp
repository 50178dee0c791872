// The ae, AE, oe, OE, slashed zero, sharp s and c cedilla tests on glyphs rendered
// from the training faces at three sizes, directly and through the table,
// in languages that use the letters; their language bars; the other
// letters and digits refused.
#include <gtest/gtest.h>

#include "2_records/char_tables.h"
#include "4_shapes/shape_rules.h"
#include "letter_cases.h"

namespace {

using namespace letter_cases;

const Rule kAe = {"ae", shape_rule_ae, 74, ""};
const Rule kCapAe = {"AE", shape_rule_cap_ae, 75, ""};
const Rule kOe = {"oe", shape_rule_oe, 76, ""};
const Rule kSlashedZero = {"slashed zero", shape_rule_zero_slash, 78, "0oO"};
const Rule kCapOe = {"OE", shape_rule_cap_oe, 79, ""};
const Rule kCedilla = {"cedilla", shape_rule_cedilla, 83, ""};
const Rule kEsszet = {"sharp s", shape_rule_esszet, 80, ""};

constexpr uint32_t kAeLetter = 0xE6;
constexpr uint32_t kCapAeLetter = 0xC6;
constexpr uint32_t kOeLetter = 0x153;
constexpr uint32_t kCapOeLetter = 0x152;
constexpr uint32_t kSlashedO = 0xF8;
constexpr uint32_t kCapSlashedO = 0xD8;
constexpr uint32_t kCCedilla = 0xE7;
constexpr uint32_t kCapCCedilla = 0xC7;
constexpr uint32_t kSharpS = 0xDF;

class SpecialLetters : public LetterCases {
 protected:
  void bar(int code) { char_class_table[static_cast<size_t>(code + 1)] |= kClassNotAllowed; }
  void allow(int code) { char_class_table[static_cast<size_t>(code + 1)] &= ~kClassNotAllowed; }
};

TEST_F(SpecialLetters, AeAndCapitalAeReadAtEverySize) {
  language(kLanguageDanish);
  check_faces(kAe, kAeLetter, 141, {});
  check_faces(kCapAe, kCapAeLetter, 142, {});
  // An e or an E alone is neither.
  check_rejected(kAe, {{kSans, 28, 'e', "ae 2"}, {kSerif, 28, 'a', "ae 2"}});
  check_rejected(kCapAe, {{kSans, 28, 'E', "AE 1"}, {kSerif, 44, 'E', "AE 2"}});
}

TEST_F(SpecialLetters, OeAndCapitalOeRead) {
  language(kLanguageFrench);
  check_faces(kOe, kOeLetter, 143,
              {{kSerif, 16, kOeLetter, "oe 2"}, {kSans, 16, kOeLetter, "oe 2"}, {kSerifAlt, 16, kOeLetter, "oe 2"}});
  check_faces(kCapOe, kCapOeLetter, 149,
              {{kSerif, 16, kCapOeLetter, "OE 2"},
               {kSans, 16, kCapOeLetter, "OE 2"},
               {kSansAlt, 16, kCapOeLetter, "OE 2"},
               {kSansAlt, 28, kCapOeLetter, "OE 2"},
               {kSansAlt, 44, kCapOeLetter, "OE 2"},
               {kSerifAlt, 16, kCapOeLetter, "OE 2"},
               {kSerifAlt, 44, kCapOeLetter, "OE 2"}});
}

TEST_F(SpecialLetters, SlashedOAndCapitalSlashedOAreTheSlashedSet) {
  language(kLanguageDanish);
  check_faces(kSlashedZero, kCapSlashedO, 296, {});
  check_faces(kSlashedZero, kSlashedO, 296,
              {{kSerif, 16, kSlashedO, "slashed zero 2"},
               {kSansAlt, 16, kSlashedO, "slashed zero 3"},
               {kSansAlt, 28, kSlashedO, "slashed zero 6"},
               {kSerifAlt, 16, kSlashedO, "slashed zero 6"}});
  // Without the slash, a ring.
  check_rejected(kSlashedZero, {{kSans, 28, 'o', "slashed zero 3"}, {kSerif, 44, 'O', "slashed zero 3"}});
}

TEST_F(SpecialLetters, CedillaLettersAreTheCedillaSet) {
  language(kLanguageFrench);
  check_faces(kCedilla, kCapCCedilla, 297,
              {{kSans, 16, kCapCCedilla, "cedilla 2"},
               {kSans, 28, kCapCCedilla, "cedilla 2"},
               {kSerifAlt, 44, kCapCCedilla, "cedilla 2"}});
  check_faces(kCedilla, kCCedilla, 297,
              {{kSerif, 16, kCCedilla, "cedilla 2"},
               {kSerif, 28, kCCedilla, "cedilla 2"},
               {kSerif, 44, kCCedilla, "cedilla 4"},
               {kSans, 16, kCCedilla, "cedilla 2"},
               {kSans, 28, kCCedilla, "cedilla 2"},
               {kSansAlt, 28, kCCedilla, "cedilla 2"},
               {kSerifAlt, 16, kCCedilla, "cedilla 2"},
               {kSerifAlt, 44, kCCedilla, "cedilla 2"}});
  // A c without its hook is not one.
  check_rejected(kCedilla, {{kSans, 44, 'c', "cedilla 2"}, {kSansAlt, 44, 'C', "cedilla 2"}});
}

TEST_F(SpecialLetters, SharpSReadsFrom28Pixels) {
  language(kLanguageGerman);
  check_faces(kEsszet, kSharpS, 150,
              {{kSerif, 16, kSharpS, "sharp s 3"},
               {kSans, 16, kSharpS, "sharp s 3"},
               {kSansAlt, 16, kSharpS, "sharp s 3"},
               {kSerifAlt, 16, kSharpS, "sharp s 3"}});
  check(kEsszet, {{"/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf", 16, kSharpS, 150, 0}});
  // A B has a straight stem and a flat foot; a b has one bowl.
  check_rejected(kEsszet, {{kSans, 28, 'B', "sharp s 3"},
                           {kSerif, 44, 'B', "sharp s 3"},
                           {kSans, 28, 'b', "sharp s 1"},
                           {kSansAlt, 44, 'b', "sharp s 3"},
                           {kSans, 44, '8', "sharp s 3"}});
}

TEST_F(SpecialLetters, BarredCodesAnswerZeroAtOnce) {
  language(kLanguageDanish);
  for (int code : {141, 142, 143, 149, 150, 157}) bar(code);
  check_rejected(kAe, {{kSans, 28, kAeLetter, "ae 1"}});
  check_rejected(kCapAe, {{kSans, 28, kCapAeLetter, "AE 1"}});
  check_rejected(kOe, {{kSans, 28, kOeLetter, "oe 1"}});
  check_rejected(kCapOe, {{kSans, 28, kCapOeLetter, "OE 1"}});
  check_rejected(kCedilla, {{kSans, 44, kCCedilla, "cedilla 1"}});
  check_rejected(kEsszet, {{kSans, 44, kSharpS, "sharp s 1"}});
  // The slashed set only when both slashed forms are barred.
  allow(147);
  bar(148);
  check(kSlashedZero, {{kSans, 28, kCapSlashedO, 296, 0}});
  allow(148);
  bar(147);
  check(kSlashedZero, {{kSans, 28, kCapSlashedO, 296, 0}});
  bar(148);
  check_rejected(kSlashedZero, {{kSans, 28, kCapSlashedO, "slashed zero 1"}});
}

TEST_F(SpecialLetters, OtherLettersAndDigitsAreRefused) {
  language(kLanguageDanish);
  // The small sans 8 has an a's hollow low on the left and an e's
  // opening high on the right.
  EXPECT_GT(check_others(kAe, {{kSans, 16, '8', 141, 0}, {kSansAlt, 16, '8', 141, 0}}), 500);
  EXPECT_GT(check_others(kCapAe, {}), 500);
  EXPECT_GT(check_others(kSlashedZero, {}), 500);
  language(kLanguageFrench);
  EXPECT_GT(check_others(kOe, {}), 500);
  EXPECT_GT(check_others(kCapOe, {}), 500);
  EXPECT_GT(check_others(kCedilla, {}), 500);
  language(kLanguageGerman);
  EXPECT_GT(check_others(kEsszet, {}), 500);
}

}  // namespace
