// The pound, cent, section, yen and 242 (the round currency sign) tests on
// glyphs rendered from the training faces at three sizes, directly and
// through the table; their language bars; the first-peak search the pound
// test reads its bar with.
#include <gtest/gtest.h>

#include "2_records/char_tables.h"
#include "4_shapes/shape_rules.h"
#include "letter_cases.h"

namespace {

using namespace letter_cases;

const Rule kPound = {"pound", shape_rule_pound, 73, ""};
const Rule kCent = {"cent", shape_rule_cent, 77, ""};
const Rule kSection = {"section", shape_rule_section, 84, ""};
const Rule kRound = {"242", shape_rule_smacker, 85, ""};
const Rule kYen = {"yen", shape_rule_yen, 86, ""};

constexpr uint32_t kPoundSign = 0xA3;
constexpr uint32_t kCentSign = 0xA2;
constexpr uint32_t kSectionSign = 0xA7;
constexpr uint32_t kCurrencySign = 0xA4;
constexpr uint32_t kYenSign = 0xA5;

class CurrencySigns : public LetterCases {
 protected:
  // No language of the reader allows 242 and the yen: these tests open
  // them as a page whose language did would.
  void allow(int code) { char_class_table[static_cast<size_t>(code + 1)] &= ~kClassNotAllowed; }
  void bar(int code) { char_class_table[static_cast<size_t>(code + 1)] |= kClassNotAllowed; }
};

TEST_F(CurrencySigns, PoundReadsFrom28Pixels) {
  check_faces(kPound, kPoundSign, 140,
              {{kSerif, 16, kPoundSign, "pound 4"},
               {kSans, 16, kPoundSign, "pound 9"},
               {kSansAlt, 16, kPoundSign, "pound 3"},
               {kSerifAlt, 16, kPoundSign, "pound 2"}});
}

TEST_F(CurrencySigns, CentReadsWhereItsBarDoesNotEndInAFoot) {
  check_faces(kCent, kCentSign, 145,
              {{kSerif, 16, kCentSign, "cent 6"},
               {kSerif, 44, kCentSign, "cent 4"},
               {kSans, 16, kCentSign, "cent 6"},
               {kSans, 44, kCentSign, "cent 4"},
               {kSansAlt, 16, kCentSign, "cent 7"},
               {kSerifAlt, 16, kCentSign, "cent 6"},
               {kSerifAlt, 44, kCentSign, "cent 4"}});
}

TEST_F(CurrencySigns, SectionReadsWithItsNotchesApart) {
  check_faces(kSection, kSectionSign, 175,
              {{kSerif, 16, kSectionSign, "section 2"},
               {kSans, 16, kSectionSign, "section 2"},
               {kSans, 28, kSectionSign, "section 2"},
               {kSans, 44, kSectionSign, "section 2"},
               {kSansAlt, 16, kSectionSign, "section 2"},
               {kSansAlt, 28, kSectionSign, "section 2"},
               {kSerifAlt, 16, kSectionSign, "section 2"}});
}

TEST_F(CurrencySigns, TheRoundCurrencySignReadsAs242) {
  allow(242);
  check_faces(kRound, kCurrencySign, 242,
              {{kSerif, 16, kCurrencySign, "242 7"},
               {kSerif, 28, kCurrencySign, "242 2"},
               {kSerif, 44, kCurrencySign, "242 2"},
               {kSans, 16, kCurrencySign, "242 12"},
               {kSansAlt, 16, kCurrencySign, "242 12"},
               {kSansAlt, 44, kCurrencySign, "242 12"},
               {kSerifAlt, 16, kCurrencySign, "242 3"}});
  // A ring without the corner spurs is not it.
  check_rejected(kRound, {{kSans, 28, 'o', "242 6"}, {kSerif, 44, 'o', "242 6"}, {kSans, 28, 'O', "242 3"}});
}

TEST_F(CurrencySigns, YenReadsWithItsBarsUnderTheArms) {
  allow(248);
  check_faces(kYen, kYenSign, 248,
              {{kSerif, 44, kYenSign, "yen 2"},
               {kSans, 16, kYenSign, "yen 2"},
               {kSansAlt, 16, kYenSign, "yen 2"},
               {kSerifAlt, 16, kYenSign, "yen 3"},
               {kSerifAlt, 44, kYenSign, "yen 2"}});
  // A Y has no bar across its stem.
  check_rejected(kYen, {{kSerif, 28, 'Y', "yen 9"}, {kSans, 28, 'Y', "yen 9"}, {kSansAlt, 44, 'Y', "yen 9"}});
}

TEST_F(CurrencySigns, BarredCodesAnswerZeroAtOnce) {
  // English bars 242 and the yen; a language barring the section sign is
  // made by hand.
  check_rejected(kRound, {{kSans, 28, kCurrencySign, "242 1"}});
  check_rejected(kYen, {{kSans, 28, kYenSign, "yen 1"}});
  bar(175);
  check_rejected(kSection, {{kSerif, 28, kSectionSign, "section 1"}});
}

TEST_F(CurrencySigns, OtherLettersAndDigitsAreRefused) {
  allow(242);
  allow(248);
  EXPECT_GT(check_others(kPound, {}), 500);
  EXPECT_GT(check_others(kCent, {}), 500);
  EXPECT_GT(check_others(kSection, {}), 500);
  EXPECT_GT(check_others(kRound, {}), 500);
  EXPECT_GT(check_others(kYen, {}), 500);
}

}  // namespace
