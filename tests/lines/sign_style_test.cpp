// Sentence ends and the style vote over page records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "1_base/records.h"
#include "6_lines/line_context.h"
#include "6_lines/sign_passes.h"

namespace {

constexpr uint16_t kStyle = 0x20;

// The records of text (spaces part words; the last record ends the line);
// a '*' in marks flags the record under it.
std::vector<CharRecord> line_of(const std::string& text, const std::string& marks = "") {
  std::vector<CharRecord> out;
  bool start = true;
  int x = 100;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ') {
      out.back().line_flags |= kLineWordEnd;
      start = true;
      x += 12;
      continue;
    }
    CharRecord r{};
    r.code = static_cast<int16_t>(static_cast<uint8_t>(text[i]));
    r.left = static_cast<int16_t>(x);
    r.top = 280;
    r.width = 10;
    r.height = 20;
    if (start) r.line_flags |= kLineWordStart;
    if (i < marks.size() && marks[i] == '*') r.line_flags |= kStyle;
    start = false;
    x += 12;
    out.push_back(r);
  }
  out.back().line_flags |= kLineWordEnd | kLineEnd;
  return out;
}

// The flags back as marks under the text.
std::string marks_of(const std::string& text, const std::vector<CharRecord>& line) {
  std::string m;
  size_t k = 0;
  for (char ch : text) {
    if (ch == ' ') {
      m += ' ';
      continue;
    }
    m += (line[k++].line_flags & kStyle) ? '*' : ' ';
  }
  while (!m.empty() && m.back() == ' ') m.pop_back();
  return m;
}

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST(SentenceEnd, EndsAndAbbreviations) {
  struct Case {
    const char* text;
    int at;  // record index (spaces not counted)
    bool end;
  };
  const Case cases[] = {
      {"It ends.", 6, true},   {"e.g. so", 3, false},  {"A. Smith", 1, false},
      {"why? no", 3, false},   {"why? No", 3, true},   {"end. the", 3, false},
      {"so . the", 2, true},   {"ok?", 2, true},       {"ab: Cd", 2, true},
      {"a,b", 1, false},       {"abc", 2, false},      {"Mr. X", 2, true},
  };
  for (const Case& c : cases) {
    const auto line = line_of(c.text);
    EXPECT_EQ(is_sentence_end(&line[static_cast<size_t>(c.at)], sizeof(CharRecord)), c.end)
        << c.text;
    // The same on line records, walked with their own stride.
    std::vector<LineCharRecord> wide(line.size());
    for (size_t i = 0; i < line.size(); ++i) wide[i].base = line[i];
    EXPECT_EQ(is_sentence_end(&wide[static_cast<size_t>(c.at)].base, sizeof(LineCharRecord)), c.end)
        << c.text;
  }
}

TEST(StyleVote, MinorItalicLeavesPartlyFlaggedWords) {
  const std::string text = "abc def ghi jk";
  auto line = line_of(text, "**  ***      *");
  // Deleted records behind the line end carry 0x20 as "belongs below".
  CharRecord deleted{};
  deleted.line_flags = kLineDeleted | kStyle;
  line.push_back(deleted);
  clear_minor_italic(line.data(), &line.back());
  EXPECT_EQ(marks_of(text, line), "    ***");
  EXPECT_EQ(line.back().line_flags, kLineDeleted | kStyle);
}

struct VoteCase {
  const char* what;
  const char* text;
  const char* marks;
  int carry;
  int region_ended;
  int want;
  const char* want_marks;  // after the vote and clear_minor_italic
};

class StyleVoteTable : public ::testing::TestWithParam<VoteCase> {};

TEST_P(StyleVoteTable, SpreadsAndTrimsTheFlag) {
  const VoteCase& c = GetParam();
  auto line = line_of(c.text, c.marks);
  const int n = static_cast<int>(line.size());
  const int result = word_style_vote(0, n, c.carry, line.data(), c.region_ended);
  EXPECT_EQ(result, c.want);
  if (result & 1) clear_minor_italic(line.data(), &line.back());
  EXPECT_EQ(marks_of(c.text, line), trimmed(c.want_marks));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, StyleVoteTable,
    ::testing::Values(
        VoteCase{"phrase spread over its words", "the quick brown fox jumps over",
                 "    ***** ** ** ***         *", 0, 0, 1, "    ***** ***** ***"},
        VoteCase{"whole line", "one two three", "*** *** *****", 0, 0, 7, "*** *** *****"},
        VoteCase{"stray letters", "abcdefghijk", "   *   *", 0, 0, 1, ""},
        VoteCase{"no flags", "plain words here", "", 0, 0, 0, ""},
        VoteCase{"weak word alone", "jumps over the", "***", 0, 0, 3, ""},
        VoteCase{"weak word carried from the line before", "jumps over the", "***", 4, 0, 3,
                 "*****"},
        VoteCase{"no carry over a region end", "jumps over the", "***", 4, 1, 1, ""},
        VoteCase{"vote again from the line end", "one two three", "          ***", 2, 0, 1,
                 "        *****"},
        VoteCase{"four of four", "xy abcd zz", "   ****", 0, 0, 1, "   ****"},
        VoteCase{"three of four", "xy abcd zz", "   ***", 0, 0, 1, ""},
        VoteCase{"six letters need five", "xy abcdef zz", "   *****", 0, 0, 1, "   ******"},
        VoteCase{"twelve letters need seven", "xy abcdefghijkl zz", "   *******", 0, 0, 1,
                 "   ************"},
        VoteCase{"twelve letters with six", "xy abcdefghijkl zz", "   ******", 0, 0, 1, ""}));

TEST(StyleVote, FontChangeStopsTheCarry) {
  // A styled line in font class 5 is remembered at both edges.
  auto styled = line_of("one two three", "*** *** *****");
  for (CharRecord& r : styled) r.font_class = 5;
  ASSERT_EQ(word_style_vote(0, static_cast<int>(styled.size()), 0, styled.data(), 0), 7);

  for (int font : {5, 6}) {
    auto line = line_of("jumps over the", "***");
    for (CharRecord& r : line) r.font_class = static_cast<int16_t>(font);
    EXPECT_EQ(word_style_vote(0, static_cast<int>(line.size()), 4, line.data(), 0), 3) << font;
    EXPECT_EQ(marks_of("jumps over the", line), font == 5 ? "*****" : "***") << font;
    // Voting the line before again needs the same font at the join.
    auto prev = line_of("one two three", "          ***");
    for (CharRecord& r : prev) r.font_class = static_cast<int16_t>(font == 5 ? 5 : 7);
    const int again = word_style_vote(0, static_cast<int>(prev.size()), 2, prev.data(), 0);
    EXPECT_EQ(again, font == 5 ? 1 : 0) << font;
    EXPECT_EQ(marks_of("one two three", prev), font == 5 ? "        *****" : "          ***");
  }
}

}  // namespace

namespace {

TEST(StyleVote, LineStartWithoutWordStartStaysInTheLine) {
  // A '.' at the very start of the buffer, not flagged as a word start:
  // the vote may not look at records before it (the sanitizer build would
  // catch the read).
  auto line = line_of(".. abcd efgh", "** **** ****");
  line[0].line_flags = 0;
  line[1].line_flags = kLineWordEnd | kStyle;
  EXPECT_EQ(word_style_vote(0, static_cast<int>(line.size()), 4, line.data(), 0), 7);
}

}  // namespace
