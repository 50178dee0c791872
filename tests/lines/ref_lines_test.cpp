// Reference lines of words: estimates, spreading and the misfit flags.
#include "6_lines/ref_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "2_records/char_buffer.h"
#include "6_lines/line_context.h"

namespace {

// A word on baseline 300: capitals 30 high, x-height letters 20, with the
// shape rows set as the line setup sets them.
std::vector<LineCharRecord> word_of(const std::string& text, int base = 300) {
  std::vector<LineCharRecord> w(text.size() + 1);
  int x = 100;
  for (size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    CharRecord& r = w[i].base;
    // Going through uint8_t keeps characters above 127 as codes 128 to 255 instead of negative
    // values.
    r.code = static_cast<int16_t>(static_cast<uint8_t>(ch));
    const bool cap = ch >= 'A' && ch <= 'Z';
    const bool desc = ch == 'p' || ch == 'g';
    // Capitals, 'd' and 'l' are 30 high with top 270; 'p' and 'g' are 28 high with top 280, so
    // they reach 8 rows below the baseline; every other letter is 20 high with top 280.
    r.height = static_cast<int16_t>(cap || ch == 'd' || ch == 'l' ? 30 : desc ? 28 : 20);
    r.top = static_cast<int16_t>(desc ? base - 20 : base - r.height);
    r.left = static_cast<int16_t>(x);
    r.width = 16;
    // Each box is 16 wide and the next starts 20 further on, which leaves a 4-pixel gap between
    // letters.
    x += 20;
    // This call comes after the box fields are filled in, because it works from the record's
    // shape.
    set_refs_from_shape(&w[i]);
    w[i].fit_baseline = static_cast<int16_t>(base);
  }
  // Only the first and last letters get word flags; the spare record after the word is left
  // value-initialized with no flags.
  w.front().base.line_flags |= kLineWordStart;
  w[text.size() - 1].base.line_flags |= kLineWordEnd | kLineEnd;
  return w;
}

// Swapping p and q changes the result: {30,20,1,2} gives 4 and {30,20,2,1} gives 5.
TEST(RefLines, ToleranceForms) {
  struct Case {
    int h, x, p, q, want;
  };
  const Case cases[] = {
      {30, 0, 0, 0, 5}, {12, 0, 0, 0, 3},  {0, 20, 0, 0, 4},
      {30, 20, 1, 2, 4}, {30, 20, 2, 1, 5}, {0, 0, 0, 0, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(ref_tolerance(c.h, c.x, c.p, c.q), c.want);
}

TEST(RefLines, WordEstimatesItsOwnHeights) {
  auto w = word_of("Hand");
  int x = 0, cap = 0;
  uint16_t ch[64], xh[64];
  estimate_word_heights(w.data(), &x, &cap, ch, xh);
  EXPECT_EQ(x, 20);
  EXPECT_EQ(cap, 30);
  // A letter too short for a capital sends the cap estimate away.
  w[0].ref[kRefCap] = 290;
  estimate_word_heights(w.data(), &x, &cap, ch, xh);
  EXPECT_EQ(cap, 0);
  EXPECT_EQ(x, 20);
}

TEST(RefLines, SetWordRefsGivesEveryRecordTheRows) {
  std::vector<LineMetrics> metrics(1);
  LineContext ctx{};
  ctx.metrics = metrics.data();
  auto w = word_of("Hand");
  ctx.current = w.data();
  set_word_refs(w.data(), &ctx);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(w[static_cast<size_t>(i)].ref[kRefBaseline], 300);
    EXPECT_EQ(w[static_cast<size_t>(i)].ref[kRefXLine], 280);
    EXPECT_EQ(w[static_cast<size_t>(i)].ref[kRefCap], 270);
    EXPECT_EQ(w[static_cast<size_t>(i)].ref[kRefHeight], 31);
  }
  // This is the value ref_tolerance gives for a height of 30 with no x-height.
  EXPECT_EQ(ctx.tolerance, 5);
}

TEST(RefLines, SpreadKeepsOffsetFromTheSlopedBaseline) {
  auto w = word_of("anna");
  // The fitted baseline slopes down by one row per letter, from 300 to 303.
  for (size_t i = 0; i < 4; ++i) w[i].fit_baseline = static_cast<int16_t>(300 + i);
  w[1].ref[kRefXLine] = 0;
  w[3].ref[kRefXLine] = 0;
  w[2].ref[kRefXLine] = 279;  // one row off the others
  EXPECT_EQ(spread_ref_keep_offset(w.data(), kRefXLine), 3);
  // The empty rows take the -20 offset from their own fitted baseline: 301-20 gives 281 and 303-20
  // gives 283.
  EXPECT_EQ(w[1].ref[kRefXLine], 281);
  EXPECT_EQ(w[3].ref[kRefXLine], 283);
  // Record 2 is highest relative to its fit (279 on 302, an offset of -23). With that offset,
  // record 0 gets 300-23=277 and record 3 gets 303-23=280.
  align_ref_to_highest(w.data(), kRefXLine);
  EXPECT_EQ(w[0].ref[kRefXLine], 277);
  EXPECT_EQ(w[3].ref[kRefXLine], 280);
}

TEST(RefLines, ShortDescenderAndSmallCapitals) {
  auto w = word_of("pop");
  // Record 2 keeps the descender row its shape gives (280+28=308), so only record 0 is flagged.
  w[0].ref[kRefDescender] = 302;  // hardly below the baseline
  EXPECT_EQ(flag_short_descenders(w.data(), 3), 1);
  EXPECT_TRUE(w[0].base.line_flags & kLinePending);
  EXPECT_FALSE(w[2].base.line_flags & kLinePending);

  auto caps = word_of("HAT");
  for (int i = 1; i < 3; ++i) {
    // 'A' and 'T' now end on the baseline but stand only 22 high, against 30 for 'H'.
    caps[static_cast<size_t>(i)].base.top = 278;
    caps[static_cast<size_t>(i)].base.height = 22;
  }
  EXPECT_EQ(flag_small_caps(caps.data()), 1);
  EXPECT_TRUE(caps[0].base.line_flags & kLineSmallCapsFirst);
  EXPECT_TRUE(caps[2].base.line_flags & kLineSmallCaps);
  auto plain = word_of("HAT");
  EXPECT_EQ(flag_small_caps(plain.data()), 0);
}

TEST(RefLines, BorrowedBaselineTakesTheNeighboursOffset) {
  // "ab ..." then a word without a baseline row of its own.
  std::vector<LineCharRecord> line = word_of("ab--");
  // The flags are assigned rather than combined, which splits the line into the words "ab" and
  // "--".
  line[1].base.line_flags = kLineWordEnd;
  line[2].base.line_flags = kLineWordStart;
  line[3].base.line_flags = kLineWordEnd | kLineEnd;
  // The first word's baseline row lies 2 below its fitted 300. The second word takes that +2
  // offset, so it gets 302.
  for (int i : {0, 1}) line[static_cast<size_t>(i)].ref[kRefBaseline] = 302;
  for (int i : {2, 3}) line[static_cast<size_t>(i)].ref[kRefBaseline] = 0;
  borrow_baseline(&line[2], line.data(), 200, 4);
  EXPECT_EQ(line[2].ref[kRefBaseline], 302);
  EXPECT_EQ(line[3].ref[kRefBaseline], 302);
}

TEST(RefLines, MisfitsAreFlagged) {
  std::vector<LineMetrics> metrics(1);
  LineContext ctx{};
  ctx.metrics = metrics.data();
  auto w = word_of("Hanna");
  ctx.current = w.data();
  EXPECT_EQ(fit_line_refs_word(w.data(), 0, &ctx), 0);
  // An 'n' as tall as a capital does not fit the x-height.
  w[2].base.top = 270;
  w[2].base.height = 30;
  EXPECT_EQ(fit_line_refs_word(w.data(), 0, &ctx), 1);
  EXPECT_TRUE(w[2].base.line_flags & kLinePending);
}

}  // namespace
