// Sets still open when the symbol fixes walk a line become one member.
#include "6_lines/char_joining.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "1_base/records.h"
#include "2_records/ambiguity.h"
#include "2_records/char_buffer.h"
#include "2_records/char_codes.h"
#include "2_records/font_class.h"
#include "6_lines/line_context.h"

namespace {

// The two-member set of a letter's two cases.
int case_pair_set(char upper) {
  // Scans codes 256 to 511 for a set whose member string is exactly the two cases of the letter,
  // and returns 0 when no such set exists.
  const char lower = static_cast<char>(upper - 'A' + 'a');
  for (int c = 256; c < 512; ++c) {
    if (!code_is_set(c)) continue;
    const char* m = reinterpret_cast<const char*>(set_member_string(c));
    if (m && std::strlen(m) == 2 && std::strchr(m, upper) && std::strchr(m, lower)) return c;
  }
  return 0;
}

// A record on baseline 300 (x-line 280, cap line 270), 14 pixels apart.
LineCharRecord rec_at(int code, int top, int height, int index) {
  // Lefts step by 14 with width 12, so neighbours are 2 pixels apart. A set record starts with its
  // full member mask, so every member is live.
  LineCharRecord r{};
  r.base.code = static_cast<int16_t>(code);
  r.base.top = static_cast<int16_t>(top);
  r.base.height = static_cast<int16_t>(height);
  r.base.width = 12;
  r.base.left = static_cast<int16_t>(100 + 14 * index);
  r.fit_baseline = 300;
  r.ref[kRefBaseline] = 300;
  r.ref[kRefXLine] = 280;
  r.ref[kRefCap] = 270;
  if (code_is_set(code)) r.base.member_mask = set_full_mask(code);
  return r;
}

// One word of `text`; '#' marks the set's place.
std::vector<LineCharRecord> word_line(const std::string& text, int set, bool cap_height) {
  // A short record spans rows 280 to 300 and a tall one rows 270 to 300, so both sit on baseline
  // 300. Characters below 'a' count as tall, and '#' follows cap_height.
  std::vector<LineCharRecord> line;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool tall = text[i] == '#' ? cap_height : (text[i] < 'a');
    const int code = text[i] == '#' ? set : static_cast<uint8_t>(text[i]);
    line.push_back(rec_at(code, tall ? 270 : 280, tall ? 30 : 20, static_cast<int>(i)));
    // A capital-height set shows no x-line row of its own.
    if (text[i] == '#' && cap_height) line.back().ref[kRefXLine] = 0;
  }
  line.front().base.line_flags |= kLineWordStart;
  line.back().base.line_flags |= kLineWordEnd | kLineEnd;
  return line;
}

int run_fix(std::vector<LineCharRecord>& line) {
  // Only the current line, its length and a tolerance of 3 are set; every other context field
  // stays zero.
  LineContext ctx{};
  ctx.current = line.data();
  ctx.line_count = static_cast<int>(line.size());
  ctx.tolerance = 3;
  return fix_line_symbols(&ctx, 1);
}

TEST(SettleSets, OpenSetBecomesAMemberAndPendsTheSet) {
  const int round_o = 267;
  const int c_set = case_pair_set('C');
  ASSERT_NE(c_set, 0);
  ASSERT_TRUE(code_is_set(round_o));
  const int first_o = set_member_string(round_o)[0];
  struct Case {
    const char* text;
    int set;
    bool cap_height;
    int want;
  };
  const Case cases[] = {
      {"br#wn", round_o, false, first_o},  // x-height: the first live member
      {"WORD#", round_o, true, 'O'},       // capital height in a word of letters
      {"7#", round_o, true, first_o},      // too few letters for the capital
      {"ma#hine", c_set, false, 'c'},
      {"#AT", c_set, true, 'C'},  // two-member sets need no word of letters
  };
  for (const Case& c : cases) {
    std::vector<LineCharRecord> line = word_line(c.text, c.set, c.cap_height);
    const size_t at = std::string(c.text).find('#');
    EXPECT_EQ(run_fix(line), 0) << c.text;
    const CharRecord& r = line[at].base;
    EXPECT_EQ(r.code, c.want) << c.text;
    EXPECT_TRUE(r.line_flags & kLinePending) << c.text;
    // The set stays behind as the pending alternative.
    EXPECT_EQ(255 - static_cast<int8_t>(r.member_mask), c.set) << c.text;
    // Only the settled record is pending, and no set code is left anywhere in the word.
    for (size_t i = 0; i < line.size(); ++i) {
      EXPECT_FALSE(code_is_set(line[i].base.code)) << c.text << " " << i;
      if (i == at) continue;
      EXPECT_FALSE(line[i].base.line_flags & kLinePending) << c.text << " " << i;
    }
  }
}

// Clearing bit 0 rules out the first member, so members[1] is chosen.
TEST(SettleSets, OnlyLiveMembersAreChosen) {
  const int round_o = 267;
  const uint8_t* members = set_member_string(round_o);
  std::vector<LineCharRecord> line = word_line("br#wn", round_o, false);
  // The first member was ruled out earlier: the next live one stands.
  line[2].base.member_mask = static_cast<uint8_t>(set_full_mask(round_o) & ~1u);
  run_fix(line);
  EXPECT_EQ(line[2].base.code, members[1]);
  // A set left with no live member still prints as a member, not as the set
  // and not as an empty record.
  line = word_line("br#wn", round_o, false);
  line[2].base.member_mask = 0;
  run_fix(line);
  EXPECT_EQ(line[2].base.code, members[0]);
  EXPECT_EQ(255 - static_cast<int8_t>(line[2].base.member_mask), round_o);
}

// The set record after the line end keeps code 267, and the letters in the word get no member
// mask.
TEST(SettleSets, RecordsPastTheLineEndAreLeftAlone) {
  std::vector<LineCharRecord> line = word_line("ab", 0, false);
  line.push_back(rec_at(267, 280, 20, 3));  // a deleted record behind the end
  run_fix(line);
  EXPECT_EQ(line[2].base.code, 267);
  EXPECT_EQ(line[0].base.code, 'a');
  EXPECT_EQ(line[0].base.member_mask, 0);
}

// ---- pieces of an 'm' ------------------------------------------------------------------

// A piece at `left`, `width` wide, 20 tall from `top`.
LineCharRecord piece(int code, int left, int width, int top = 280, bool undecided = false) {
  // Placed as rec_at index 0, then moved to the given left and width.
  LineCharRecord r = rec_at(code, top, 20, 0);
  r.base.left = static_cast<int16_t>(left);
  r.base.width = static_cast<int16_t>(width);
  if (undecided) r.base.line_flags |= kLinePending;
  return r;
}

// The later piece is passed first. "n, l" spans 100 to 123, 23 wide and 20 tall, with a 1-pixel
// gap. A gap of 3 or tops 3 rows apart are refused. In the last case the union is 100 to 112, 12
// wide against 20 tall, so it is refused. The 'l' must carry kLinePending.
TEST(JoinNL, AnNAndAnUndecidedLBecomeM) {
  struct Case {
    const char* what;
    LineCharRecord first, second;
    bool joined;
  };
  const Case cases[] = {
      {"n, l", piece('n', 100, 16, 280), piece('l', 117, 6, 280, true), true},
      {"tops 2 apart", piece('n', 100, 16, 280), piece('l', 117, 6, 282, true), true},
      {"l, n", piece('l', 100, 6, 280, true), piece('n', 107, 16, 280), true},
      {"I, n", piece('I', 100, 6, 280, true), piece('n', 107, 16, 280), true},
      {"tops 3 apart", piece('n', 100, 16, 280), piece('l', 117, 6, 283, true), false},
      {"gap of 3", piece('n', 100, 16, 280), piece('l', 119, 6, 280, true), false},
      {"l not undecided", piece('n', 100, 16, 280), piece('l', 117, 6, 280), false},
      {"union taller than wide", piece('n', 100, 8, 280), piece('l', 109, 3, 280, true), false},
  };
  for (const Case& c : cases) {
    LineCharRecord first = c.first, second = c.second;
    EXPECT_EQ(join_n_l(&second, &first), c.joined ? 1 : 0) << c.what;
    if (!c.joined) {
      EXPECT_EQ(first.base.code, c.first.base.code) << c.what;
      EXPECT_EQ(second.base.code, c.second.base.code) << c.what;
      continue;
    }
    EXPECT_EQ(first.base.code, 'm') << c.what;
    EXPECT_EQ(second.base.code, 0) << c.what;
    EXPECT_EQ(first.base.left, c.first.base.left) << c.what;
    EXPECT_EQ(first.base.left + first.base.width, c.second.base.left + c.second.base.width)
        << c.what;
    EXPECT_EQ(first.base.top, std::min(c.first.base.top, c.second.base.top)) << c.what;
    EXPECT_TRUE(first.base.flags & kCharJoinedPiece) << c.what;
    EXPECT_TRUE(second.base.flags & kCharJoinedPiece) << c.what;
    EXPECT_FALSE(first.base.line_flags & kLinePending) << c.what;
  }
}

// After the join the line closes up: 'e' moves to index 2 and takes the line end, and the last
// slot is left over.
TEST(JoinNL, TheJoinedPieceLeavesTheLine) {
  std::vector<LineCharRecord> line = {piece('a', 80, 16), piece('n', 100, 16),
                                      piece('l', 117, 6, 280, true), piece('e', 126, 16)};
  line[0].base.line_flags = kLineWordStart;
  line[3].base.line_flags = kLineWordEnd | kLineEnd;
  EXPECT_EQ(run_fix(line), 0);
  EXPECT_EQ(line[1].base.code, 'm');
  EXPECT_EQ(line[2].base.code, 'e');
  EXPECT_TRUE(line[2].base.line_flags & kLineEnd);
  EXPECT_TRUE(line[3].base.line_flags & kLineDeleted);  // behind the line end
}

// ---- punctuation gaps ------------------------------------------------------------------

class PunctuationGaps : public ::testing::Test {
 protected:
  // Font class slot 1 is left default; make_line gives every record that class.
  void SetUp() override {
    metrics_ = LineMetrics{};
    metrics_.word_gap = 10;
    metrics_.letter_gap = 3;
    metrics_.x_height = 20;
    metrics_.cap_height = 28;
    table_[1] = FontClass{};
    ctx_ = LineContext{};
    ctx_.metrics = &metrics_;
    ctx_.font_table = table_;
    ctx_.tolerance = 3;
  }

  // Words of `text` split at spaces, letters 12 wide and 2 apart, words
  // `space` apart; '_' stands for a space of `narrow` pixels.
  void make_line(const std::string& text, int space = 16, int narrow = 6) {
    // Letters are 12 wide and x advances by width + 2. At a space x advances by space - 2, so
    // words are space pixels apart: 16 by default, 6 for '_'. A comma spans rows 296 to 304, past
    // baseline 300.
    line_.clear();
    int x = 100;
    bool start = true;
    int words = 0;
    for (char ch : text) {
      if (ch == ' ' || ch == '_') {
        line_.back().base.line_flags |= kLineWordEnd;
        x += (ch == ' ' ? space : narrow) - 2;
        start = true;
        continue;
      }
      const bool tall = ch >= '0' && ch <= '9';
      LineCharRecord r = rec_at(static_cast<uint8_t>(ch), tall ? 272 : 280, tall ? 28 : 20, 0);
      r.base.left = static_cast<int16_t>(x);
      r.base.font_class = 1;
      if (ch == ',') {
        r.base.top = 296;
        r.base.height = 8;
        r.base.width = 4;
      }
      if (start) {
        r.base.line_flags |= kLineWordStart;
        ++words;
      }
      start = false;
      x += r.base.width + 2;
      line_.push_back(r);
    }
    line_.back().base.line_flags |= kLineWordEnd | kLineEnd;
    metrics_.word_count = static_cast<int16_t>(words);
    ctx_.current = line_.data();
    ctx_.line_count = static_cast<int>(line_.size());
  }

  // The line's words, joined by single spaces.
  std::string words() const {
    // Reading stops at the first kLineEnd, so records past the line end are ignored.
    std::string s;
    for (const LineCharRecord& r : line_) {
      if ((r.base.line_flags & kLineWordStart) && !s.empty()) s += ' ';
      s += static_cast<char>(r.base.code);
      if (r.base.line_flags & kLineEnd) break;
    }
    return s;
  }

  LineMetrics metrics_{};
  FontClass table_[kFontClassSlots] = {};
  LineContext ctx_{};
  std::vector<LineCharRecord> line_;
};

// The narrow 6-pixel gap between '1' and "995" is closed in the six-word line but kept in the
// shorter one. A real 16-pixel gap always stays, and a comma after a 16-pixel gap joins the word
// before it.
TEST_F(PunctuationGaps, ADigitOnesGapAndACommaSetApartClose) {
  struct Case {
    const char* line;
    const char* words;
  };
  const Case cases[] = {
      {"it cost 1_995 in all", "it cost 1995 in all"},  // more than 3 words
      {"cost 1_995", "cost 1 995"},                      // 2 words: left alone
      {"it cost 1 995 in all", "it cost 1 995 in all"},  // a real space
      {"one , two three four", "one, two three four"},   // a comma set apart
  };
  for (const Case& c : cases) {
    make_line(c.line);
    punctuation_gaps(&ctx_);
    EXPECT_EQ(words(), c.words) << c.line;
  }
}

// A negative word gap leaves both the narrow digit gap and the set-apart comma as they were.
TEST_F(PunctuationGaps, FixedPitchLinesAreLeftToTheirCells) {
  make_line("it cost 1_995 in all , too");
  metrics_.word_gap = -20;
  punctuation_gaps(&ctx_);
  EXPECT_EQ(words(), "it cost 1 995 in all , too");
}

}  // namespace
