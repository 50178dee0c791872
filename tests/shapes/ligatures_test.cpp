// The f-ligatures fi, ffl and ffi, ff and fl on glyphs rendered from the
// fixture faces that draw them (Liberation Serif has fi and fl only): what
// each test answers at three sizes, and that none of them answers for a
// single small letter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "letter_table.h"

namespace {

using font_glyph::kSans;
using font_glyph::kSansAlt;
using font_glyph::kSerif;
using font_glyph::kSerifAlt;

const LetterRule kFi = {"fi", shape_rule_lig_fi, 27};
const LetterRule kFflFfi = {"ffl/ffi", shape_rule_lig_ffl_ffi, 28};
const LetterRule kFf = {"ff", shape_rule_lig_ff, 29};
const LetterRule kFl = {"fl", shape_rule_lig_fl, 30};

constexpr uint32_t kLigFf = 0xFB00;
constexpr uint32_t kLigFi = 0xFB01;
constexpr uint32_t kLigFl = 0xFB02;
constexpr uint32_t kLigFfi = 0xFB03;
constexpr uint32_t kLigFfl = 0xFB04;

class Ligatures : public LetterTableTest {};

TEST_F(Ligatures, Fi) {
  // Liberation Sans draws its fi with a stem too short for one crossing
  // in most rows (step 1).
  check(kFi, {{kSerif, 16, kLigFi, 0, 0, "fi 4"},
              {kSerif, 28, kLigFi, 134, 1, ""},
              {kSerif, 44, kLigFi, 134, 1, ""},
              {kSans, 16, kLigFi, 0, 0, "fi 8"},
              {kSans, 28, kLigFi, 134, 2, ""},
              {kSans, 44, kLigFi, 134, 2, ""},
              {kSansAlt, 16, kLigFi, 0, 0, "fi 8"},
              {kSansAlt, 28, kLigFi, 0, 0, "fi 1"},
              {kSansAlt, 44, kLigFi, 0, 0, "fi 1"},
              {kSerifAlt, 16, kLigFi, 0, 0, "fi 10"},
              {kSerifAlt, 28, kLigFi, 134, 1, ""},
              {kSerifAlt, 44, kLigFi, 134, 1, ""}});
}

TEST_F(Ligatures, FflAndFfi) {
  // DejaVu's f hooks leave a deep notch in the top (step 2); Liberation
  // Sans has too few rows crossed three times (step 1).
  for (int pixels : {16, 28, 44})
    check(kFflFfi, {{kSans, pixels, kLigFfl, 0, 0, "ffl 2"},
                    {kSans, pixels, kLigFfi, 144, 2, ""},
                    {kSansAlt, pixels, kLigFfl, 0, 0, "ffl 1"},
                    {kSansAlt, pixels, kLigFfi, 0, 0, "ffl 1"},
                    {kSerifAlt, pixels, kLigFfl, 0, 0, "ffl 2"},
                    {kSerifAlt, pixels, kLigFfi, 0, 0, "ffl 2"}});
}

TEST_F(Ligatures, Ff) {
  check(kFf, {{kSans, 16, kLigFf, 0, 0, "ff 16"},
              {kSans, 28, kLigFf, 137, 0, ""},
              {kSans, 44, kLigFf, 137, 0, ""},
              {kSansAlt, 16, kLigFf, 0, 0, "ff 1"},
              {kSansAlt, 28, kLigFf, 0, 0, "ff 1"},
              {kSansAlt, 44, kLigFf, 0, 0, "ff 1"},
              {kSerifAlt, 16, kLigFf, 0, 0, "ff 16"},
              {kSerifAlt, 28, kLigFf, 0, 0, "ff 1"},
              {kSerifAlt, 44, kLigFf, 0, 0, "ff 1"}});
}

TEST_F(Ligatures, Fl) {
  check(kFl, {{kSerif, 16, kLigFl, 0, 0, "fl 15"},
              {kSerif, 28, kLigFl, 135, 0, ""},
              {kSerif, 44, kLigFl, 135, 0, ""},
              {kSans, 16, kLigFl, 0, 0, "fl 15"},
              {kSans, 28, kLigFl, 135, 0, ""},
              {kSans, 44, kLigFl, 135, 0, ""},
              {kSansAlt, 16, kLigFl, 0, 0, "fl 3"},
              {kSansAlt, 28, kLigFl, 0, 0, "fl 6"},
              {kSansAlt, 44, kLigFl, 0, 0, "fl 6"},
              {kSerifAlt, 16, kLigFl, 0, 0, "fl 10"},
              {kSerifAlt, 28, kLigFl, 135, 0, ""},
              {kSerifAlt, 44, kLigFl, 135, 0, ""}});
}

TEST_F(Ligatures, SingleLettersAreRefused) {
  for (const LetterRule* rule : {&kFi, &kFflFfi, &kFf, &kFl}) refuses_other_letters(*rule, "");
}

}  // namespace
