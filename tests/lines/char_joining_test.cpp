// Sets still open when the symbol fixes walk a line become one member.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/records.h"
#include "lines/ambiguity.h"
#include "lines/char_codes.h"
#include "lines/char_joining.h"
#include "lines/line_context.h"

namespace {

// The two-member set of a letter's two cases.
int case_pair_set(char upper) {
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
    for (size_t i = 0; i < line.size(); ++i) {
      EXPECT_FALSE(code_is_set(line[i].base.code)) << c.text << " " << i;
      if (i == at) continue;
      EXPECT_FALSE(line[i].base.line_flags & kLinePending) << c.text << " " << i;
    }
  }
}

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

TEST(SettleSets, RecordsPastTheLineEndAreLeftAlone) {
  std::vector<LineCharRecord> line = word_line("ab", 0, false);
  line.push_back(rec_at(267, 280, 20, 3));  // a deleted record behind the end
  run_fix(line);
  EXPECT_EQ(line[2].base.code, 267);
  EXPECT_EQ(line[0].base.code, 'a');
  EXPECT_EQ(line[0].base.member_mask, 0);
}

}  // namespace
