// The punctuation and bracket tests ! ( ) : ; ? = { } [ ] on glyphs rendered
// from Liberation and DejaVu at three sizes, directly and through the
// table; the letters and digits they refuse; and fixtures for their
// edges: the semicolon whose lower part is the inverted exclamation mark's
// height, in languages that bar and allow that mark; exclamation marks
// whose gap runs to the last row or from the first; equals bars that
// touch; parens too short for their axis; and the line-height check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "glyphs/glyph_art.h"
#include "letter_cases.h"

namespace {

using namespace letter_cases;

const Rule kExclam = {"!", shape_rule_exclam, 54, "!"};
const Rule kParenOpen = {"(", shape_rule_paren_open, 56, "("};
const Rule kParenClose = {")", shape_rule_paren_close, 57, ")"};
const Rule kColon = {":", shape_rule_colon, 59, ":;"};
const Rule kQuestion = {"?", shape_rule_question, 60, "?"};
const Rule kEquals = {"=", shape_rule_equals, 62, "="};
const Rule kBraceOpen = {"{", shape_rule_brace_open, 68, "{"};
const Rule kBraceClose = {"}", shape_rule_brace_close, 69, "}"};
const Rule kBracketOpen = {"[", shape_rule_bracket_open, 70, "["};
const Rule kBracketClose = {"]", shape_rule_bracket_close, 71, "]"};

class Punctuation : public LetterCases {
 protected:
  void draw(const std::vector<std::string>& art) {
    glyph_art::draw(upright(), art);
    install();
  }
};

// Each sign at every face and size, or the step that rejects it: at 16 px
// the ! of Liberation shows no gap in its fit, the ? too few rows for the
// question-mark measure, the ; of DejaVu Sans a tail too thin for step 11
// (the other faces' ; at 16 px are short enough to read as ':'); the {
// and } of several faces bend the wrong way at step 2 or 7 (3 for }); the
// ] below 44 px has an inner notch of less than five columns (step 10).
TEST_F(Punctuation, SignsAreRead) {
  check(kExclam, {{kSerif, 28, '!', 33, 0},
                  {kSerif, 44, '!', 33, 0},
                  {kSans, 16, '!', 33, 0},
                  {kSans, 28, '!', 33, 0},
                  {kSans, 44, '!', 33, 0},
                  {kSansAlt, 28, '!', 33, 0},
                  {kSansAlt, 44, '!', 33, 0},
                  {kSerifAlt, 16, '!', 33, 0},
                  {kSerifAlt, 28, '!', 33, 0},
                  {kSerifAlt, 44, '!', 33, 0}});
  check_rejected(kExclam, {{kSerif, 16, '!', "! 3"}, {kSansAlt, 16, '!', "! 3"}});
  check(kParenOpen, {{kSerif, 16, '(', 40, 0},
                     {kSerif, 28, '(', 40, 0},
                     {kSerif, 44, '(', 40, 0},
                     {kSans, 16, '(', 40, 0},
                     {kSans, 28, '(', 40, 0},
                     {kSans, 44, '(', 40, 0},
                     {kSansAlt, 16, '(', 40, 0},
                     {kSansAlt, 28, '(', 40, 0},
                     {kSansAlt, 44, '(', 40, 0},
                     {kSerifAlt, 16, '(', 40, 0},
                     {kSerifAlt, 28, '(', 40, 0},
                     {kSerifAlt, 44, '(', 40, 0}});
  check(kParenClose, {{kSerif, 16, ')', 41, 0},
                      {kSerif, 28, ')', 41, 0},
                      {kSerif, 44, ')', 41, 0},
                      {kSans, 16, ')', 41, 0},
                      {kSans, 28, ')', 41, 0},
                      {kSans, 44, ')', 41, 0},
                      {kSansAlt, 16, ')', 41, 0},
                      {kSansAlt, 28, ')', 41, 0},
                      {kSansAlt, 44, ')', 41, 0},
                      {kSerifAlt, 16, ')', 41, 0},
                      {kSerifAlt, 28, ')', 41, 0},
                      {kSerifAlt, 44, ')', 41, 0}});
  check(kColon,
        {{kSerif, 16, ':', 58, 0},    {kSerif, 16, ';', 58, 0},    {kSerif, 28, ':', 58, 0},
         {kSerif, 28, ';', 59, 0},    {kSerif, 44, ':', 58, 0},    {kSerif, 44, ';', 59, 0},
         {kSans, 16, ':', 58, 0},     {kSans, 28, ':', 58, 0},     {kSans, 28, ';', 59, 0},
         {kSans, 44, ':', 58, 0},     {kSans, 44, ';', 59, 0},     {kSansAlt, 16, ':', 58, 0},
         {kSansAlt, 16, ';', 58, 0},  {kSansAlt, 28, ':', 58, 0},  {kSansAlt, 28, ';', 59, 0},
         {kSansAlt, 44, ':', 58, 0},  {kSansAlt, 44, ';', 59, 0},  {kSerifAlt, 16, ':', 58, 0},
         {kSerifAlt, 16, ';', 58, 0}, {kSerifAlt, 28, ':', 58, 0}, {kSerifAlt, 28, ';', 59, 0},
         {kSerifAlt, 44, ':', 58, 0}, {kSerifAlt, 44, ';', 59, 0}});
  check_rejected(kColon, {{kSans, 16, ';', ": 11"}});
  check(kQuestion, {{kSerif, 28, '?', 63, 0},
                    {kSerif, 44, '?', 63, 0},
                    {kSans, 28, '?', 63, 0},
                    {kSans, 44, '?', 63, 0},
                    {kSansAlt, 28, '?', 63, 0},
                    {kSansAlt, 44, '?', 63, 0},
                    {kSerifAlt, 28, '?', 63, 0},
                    {kSerifAlt, 44, '?', 63, 0}});
  check_rejected(kQuestion, {{kSerif, 16, '?', "? 1"},
                             {kSans, 16, '?', "? 1"},
                             {kSansAlt, 16, '?', "? 1"},
                             {kSerifAlt, 16, '?', "? 1"}});
  check(kEquals, {{kSerif, 16, '=', 61, 0},
                  {kSerif, 28, '=', 61, 0},
                  {kSerif, 44, '=', 61, 0},
                  {kSans, 16, '=', 61, 0},
                  {kSans, 28, '=', 61, 0},
                  {kSans, 44, '=', 61, 0},
                  {kSansAlt, 16, '=', 61, 0},
                  {kSansAlt, 28, '=', 61, 0},
                  {kSansAlt, 44, '=', 61, 0},
                  {kSerifAlt, 16, '=', 61, 0},
                  {kSerifAlt, 28, '=', 61, 0},
                  {kSerifAlt, 44, '=', 61, 0}});
  check(kBraceOpen, {{kSans, 16, '{', 123, 0},
                     {kSans, 28, '{', 123, 0},
                     {kSansAlt, 28, '{', 123, 0},
                     {kSerifAlt, 44, '{', 123, 0}});
  check_rejected(kBraceOpen, {{kSerif, 16, '{', "{ 2"},
                              {kSerif, 28, '{', "{ 7"},
                              {kSerif, 44, '{', "{ 7"},
                              {kSans, 44, '{', "{ 7"},
                              {kSansAlt, 16, '{', "{ 2"},
                              {kSansAlt, 44, '{', "{ 7"},
                              {kSerifAlt, 16, '{', "{ 2"},
                              {kSerifAlt, 28, '{', "{ 7"}});
  check(kBraceClose, {{kSerif, 28, '}', 125, 0},
                      {kSerif, 44, '}', 125, 0},
                      {kSans, 16, '}', 125, 0},
                      {kSans, 28, '}', 125, 0},
                      {kSans, 44, '}', 125, 0},
                      {kSansAlt, 28, '}', 125, 0},
                      {kSansAlt, 44, '}', 125, 0},
                      {kSerifAlt, 16, '}', 125, 0},
                      {kSerifAlt, 28, '}', 125, 0},
                      {kSerifAlt, 44, '}', 125, 0}});
  check_rejected(kBraceClose, {{kSerif, 16, '}', "} 3"}, {kSansAlt, 16, '}', "} 3"}});
  check(kBracketOpen, {{kSerif, 16, '[', 91, 0},
                       {kSerif, 28, '[', 91, 0},
                       {kSerif, 44, '[', 91, 0},
                       {kSans, 16, '[', 91, 0},
                       {kSans, 28, '[', 91, 0},
                       {kSans, 44, '[', 91, 0},
                       {kSansAlt, 16, '[', 91, 0},
                       {kSansAlt, 28, '[', 91, 0},
                       {kSansAlt, 44, '[', 91, 0},
                       {kSerifAlt, 16, '[', 91, 0},
                       {kSerifAlt, 28, '[', 91, 0},
                       {kSerifAlt, 44, '[', 91, 0}});
  check(kBracketClose, {{kSerif, 44, ']', 93, 0},
                        {kSans, 44, ']', 93, 0},
                        {kSansAlt, 44, ']', 93, 0},
                        {kSerifAlt, 44, ']', 93, 0}});
  check_rejected(kBracketClose, {{kSerif, 16, ']', "] 10"},
                                 {kSerif, 28, ']', "] 10"},
                                 {kSans, 16, ']', "] 10"},
                                 {kSans, 28, ']', "] 10"},
                                 {kSansAlt, 16, ']', "] 10"},
                                 {kSansAlt, 28, ']', "] 10"},
                                 {kSerifAlt, 16, ']', "] 10"},
                                 {kSerifAlt, 28, ']', "] 10"}});
}

TEST_F(Punctuation, LettersAndDigitsAreRefused) {
  // The [ test reads the Liberation Serif t at 16 px as '['.
  EXPECT_GT(check_others(kBracketOpen, {{kSerif, 16, 't', '[', 0}}), 500);
  for (const Rule& rule : {kExclam, kParenOpen, kParenClose, kColon, kQuestion, kEquals, kBraceOpen,
                           kBraceClose, kBracketClose})
    EXPECT_GT(check_others(rule, {}), 500) << rule.name;
}

TEST_F(Punctuation, ASemicolonWithATallTailIsASetWithTheInvertedExclamationMark) {
  // A dot of 4 rows, a gap of 4 and a tail of 12 (60 percent of the rows)
  // four columns wide.
  const std::vector<std::string> art = {"####", "####", "####", "####", "....", "....", "....",
                                        "....", "####", "####", "####", "####", "####", "####",
                                        ".###", ".###", ".###", "..##", "..##", "..##"};
  draw(art);
  language(kLanguageEnglish);  // bars the inverted exclamation mark
  EXPECT_EQ(run(shape_rule_colon), 271) << shape_reject_where();
  language(kLanguageSpanish);
  EXPECT_EQ(run(shape_rule_colon), 274) << shape_reject_where();
  // A tail under half the rows (7 of 15) is the semicolon itself.
  std::vector<std::string> short_tail(art.begin(), art.begin() + 15);
  draw(short_tail);
  EXPECT_EQ(run(shape_rule_colon), ';') << shape_reject_where();
}

TEST_F(Punctuation, AnExclamationGapThatReachesAnEndIsNoExclamationMark) {
  // The gap runs to the last row: no dot under the stem.
  std::vector<std::string> art(10, ".##.");
  for (int i = 0; i < 4; ++i) art.push_back("....");
  draw(art);
  EXPECT_EQ(run(shape_rule_exclam), 0);
  EXPECT_STREQ(shape_reject_where(), "! 4");
  // Blank rows above a stem and its dot: the gap starts at the first row.
  art.assign(3, "....");
  for (int i = 0; i < 10; ++i) art.push_back(".##.");
  art.push_back(".##.");
  draw(art);
  EXPECT_EQ(run(shape_rule_exclam), 0);
  EXPECT_STREQ(shape_reject_where(), "! 4");
}

TEST_F(Punctuation, EqualsBarsThatTouchAreReadOnlyWhenWide) {
  const std::vector<std::string> joined = {"############", "############", "#...........",
                                           "#...........", "############", "############"};
  draw(joined);
  EXPECT_EQ(run(shape_rule_equals), '=') << shape_reject_where();
  // One bar is no '=', whatever its crossing block makes of a single row.
  for (int rows : {1, 2, 3}) {
    draw(std::vector<std::string>(static_cast<size_t>(rows), "############"));
    EXPECT_EQ(run(shape_rule_equals), 0) << rows;
    EXPECT_EQ(run(shape_rule_colon), 0) << rows;
  }
  // Narrower than twice its height.
  std::vector<std::string> narrow;
  for (const std::string& row : joined) narrow.push_back(row.substr(0, 11));
  draw(narrow);
  EXPECT_EQ(run(shape_rule_equals), 0);
}

TEST_F(Punctuation, ParensTooShortForTheirAxisAreRejected) {
  for (int rows = 1; rows <= 5; ++rows) {
    std::vector<std::string> art;
    for (int r = 0; r < rows; ++r) art.push_back(r == 0 || r == rows - 1 ? "#." : ".#");
    draw(art);
    EXPECT_EQ(run(shape_rule_paren_close), 0) << rows;
    for (std::string& row : art) std::swap(row[0], row[1]);
    draw(art);
    EXPECT_EQ(run(shape_rule_paren_open), 0) << rows;
  }
}

TEST_F(Punctuation, BracketsAndParensMustReachTheLinesMiddleHeight) {
  struct Sign {
    const Rule& rule;
    uint32_t c;
    int answer;
  };
  for (const Sign& s : {Sign{kParenOpen, '(', '('}, Sign{kParenClose, ')', ')'},
                        Sign{kBracketOpen, '[', '['}, Sign{kBraceClose, '}', '}'}}) {
    SCOPED_TRACE(s.rule.name);
    render(kSans, 28, s.c);
    ASSERT_EQ(run(s.rule.fn), s.answer);
    const int rows = upright()->header.rows;
    LineGeometry& line = current_line();
    line.main_height = rows;
    line.tall_height = rows + 2;  // the middle is one row above the glyph's height
    EXPECT_EQ(run(s.rule.fn), 0);
    line.tall_height = 0;  // without both heights the check holds nothing against it
    EXPECT_EQ(run(s.rule.fn), s.answer);
    line.tall_height = rows + 2;
    line.main_height = 0;
    EXPECT_EQ(run(s.rule.fn), s.answer);
  }
}

}  // namespace
