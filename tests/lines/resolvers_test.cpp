// Vertical measures, member picks and the case choice by size.
#include "6_lines/resolvers.h"

#include <gtest/gtest.h>

#include <vector>

#include "1_base/error.h"
#include "2_records/ambiguity.h"
#include "2_records/char_buffer.h"
#include "2_records/char_codes.h"
#include "6_lines/line_context.h"

namespace {

// A record on baseline 300 with x-line 280 and cap line 270.
LineCharRecord rec_at(int code, int top, int height) {
  LineCharRecord r{};
  r.base.code = static_cast<int16_t>(code);
  r.base.top = static_cast<int16_t>(top);
  r.base.height = static_cast<int16_t>(height);
  r.base.width = 12;
  r.base.left = 100;
  r.fit_baseline = 300;
  r.ref[kRefBaseline] = 300;
  r.ref[kRefXLine] = 280;
  r.ref[kRefCap] = 270;
  if (code_is_set(code)) r.base.member_mask = set_full_mask(code);
  return r;
}

TEST(VerticalMeasures, NearestReferenceWithinTolerance) {
  struct Case {
    int v, r1, r2, t, want;
  };
  const Case cases[] = {
      {100, 101, 120, 3, 1}, {100, 110, 120, 3, 0}, {119, 101, 120, 3, 2},
      {110, 105, 115, 5, 1},  // a tie goes to the first
      {110, 90, 130, 5, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(which_ref_near(c.v, c.r1, c.r2, c.t), c.want) << c.v;
}

TEST(VerticalMeasures, RowsOfARecord) {
  LineCharRecord low = rec_at('o', 281, 19);
  LineCharRecord tall = rec_at('O', 270, 30);
  LineCharRecord desc = rec_at('p', 281, 27);
  EXPECT_EQ(top_at_xline(&low, 3), 1);
  EXPECT_EQ(top_at_xline(&tall, 3), 0);
  EXPECT_EQ(top_at_capline(&tall, 0, 3), 1);
  EXPECT_EQ(top_at_capline(&low, 0, 3), 0);
  EXPECT_EQ(descends_below_baseline(&desc, 3), 1);
  EXPECT_EQ(descends_below_baseline(&low, 3), 0);
  EXPECT_EQ(height_is_xheight(&low, 3), 1);
  EXPECT_EQ(height_vs_ref(&tall, 3), 1);  // no height row: the cap distance, 30, stands in
  EXPECT_EQ(xheight_of(&low), 20);
  EXPECT_EQ(ref_height_of(&low), 30);
  // Missing rows answer unknown; a small-capital word is never at the x-line.
  LineCharRecord bare = low;
  bare.ref[kRefXLine] = 0;
  EXPECT_EQ(top_at_xline(&bare, 3), -1);
  bare.ref[kRefBaseline] = 0;
  bare.fit_baseline = 0;
  EXPECT_EQ(descends_below_baseline(&bare, 3), -1);
  low.base.line_flags |= kLineSmallCaps;
  EXPECT_EQ(top_at_xline(&low, 3), 0);
}

TEST(MemberPicks, RemovingToTheLastMemberMakesItPlain) {
  std::vector<LineCharRecord> line = {rec_at(273, 281, 19)};  // l I 1, x-height tall
  line[0].base.line_flags = kLineWordStart | kLineWordEnd | kLineEnd;
  EXPECT_EQ(set_remove_member(&line[0], 'I', 3, line.data(), 1), 1);
  EXPECT_EQ(line[0].base.code, 273);
  EXPECT_EQ(set_remove_member(&line[0], 'q', 3, line.data(), 1), 0);
  EXPECT_EQ(set_remove_member(&line[0], '1', 3, line.data(), 1), 1);
  EXPECT_EQ(line[0].base.code, 'l');
  EXPECT_EQ(line[0].base.member_mask, 0);
}

TEST(MemberPicks, CapitalInAWordOfLetters) {
  // "WORD" + set 267 (o O 0) at cap height, no x-line shown.
  std::vector<LineCharRecord> line;
  for (int c : {'W', 'O', 'R', 'D'}) line.push_back(rec_at(c, 270, 30));
  line.push_back(rec_at(267, 270, 30));
  line[0].base.line_flags = kLineWordStart;
  line[4].base.line_flags = kLineWordEnd | kLineEnd;
  line[4].ref[kRefXLine] = 0;
  EXPECT_EQ(pick_set_member(&line[4], 3, line.data(), 5), 'O');
  // Among digits the first live member stands.
  for (int i = 0; i < 4; ++i) line[static_cast<size_t>(i)].base.code = '7';
  EXPECT_EQ(pick_set_member(&line[4], 3, line.data(), 5), 'o');
}

TEST(CaseBySize, SmallSignsAndUndecidedSets) {
  std::vector<LineMetrics> metrics(1);
  LineContext ctx{};
  ctx.metrics = metrics.data();
  ctx.tolerance = 3;
  // A comma-sized '.' keeps its code; a '.' as tall as the x-height has
  // nothing to say by size.
  LineCharRecord dot = rec_at('.', 296, 4);
  EXPECT_EQ(choose_case_by_size(&dot, &ctx), '.');
  LineCharRecord big = rec_at('.', 281, 19);
  EXPECT_EQ(choose_case_by_size(&big, &ctx), 0);
  // A small glyph read as a set keeps the set; the resolvers decide later.
  LineCharRecord set = rec_at(276, 296, 4);
  ctx.from_case_size = 0;
  EXPECT_EQ(choose_case_by_size(&set, &ctx), 276);
  EXPECT_EQ(ctx.from_case_size, 1);
  // A code out of range stops with 5101.
  int code = 0;
  try {
    resolve_ambiguity(400, &set, &ctx);
  } catch (const EngineError& e) {
    code = e.code;
  }
  EXPECT_EQ(code, 5101);
}

}  // namespace
