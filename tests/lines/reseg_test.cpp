// Re-segmentation of rejects: which lines are worked, which neighbours a
// reject is grouped with, and that a group is classified once per line.
#include <gtest/gtest.h>

#include <vector>

#include "1_base/page_store.h"
#include "2_records/page_glyph_store.h"
#include "6_lines/char_joining.h"
#include "6_lines/line_context.h"
#include "core/drawn_page.h"
#include "page_fixture.h"

namespace {

class Reseg : public PageFixture {
 protected:
  void SetUp() override {
    PageFixture::SetUp();
    glyph_store_init();
    metrics_ = LineMetrics{};
    metrics_.x_height = 20;
    metrics_.cap_height = 30;
    metrics_.word_gap = 10;
  }
  void TearDown() override {
    glyph_store_init();
    PageFixture::TearDown();
  }

  // A page whose ink is every record's box, filled.
  void ink_boxes(const std::vector<LineCharRecord>& line) {
    store_drawn_page(512, 256, [&line](int y, int x) {
      for (const LineCharRecord& r : line)
        if (y >= r.base.top && y < r.base.top + r.base.height && x >= r.base.left &&
            x < r.base.left + r.base.width)
          return true;
      return false;
    });
  }

  static LineCharRecord rec(int code, int left, int width, int top, int height,
                            uint16_t flags = 0) {
    LineCharRecord r{};
    r.base.code = static_cast<int16_t>(code);
    r.base.left = static_cast<int16_t>(left);
    r.base.width = static_cast<int16_t>(width);
    r.base.top = static_cast<int16_t>(top);
    r.base.height = static_cast<int16_t>(height);
    r.base.line_flags = flags;
    r.fit_baseline = 130;
    r.ref[kRefBaseline] = 130;
    return r;
  }

  LineContext& ctx(std::vector<LineCharRecord>& line) {
    ctx_ = LineContext{};
    ctx_.current = line.data();
    ctx_.line_count = static_cast<int>(line.size());
    ctx_.metrics = &metrics_;
    ctx_.dpi = 200;
    ctx_.char_records = char_buffer_state().char_buffer;
    ctx_.char_count = 0;
    ctx_.batch_count = 0;
    return ctx_;
  }

  LineMetrics metrics_{};
  LineContext ctx_{};
};

TEST_F(Reseg, ARejectBetweenWholeLettersIsClassifiedAloneOnce) {
  // 'A' and 'B' are never pulled into a group, and no stray lies behind the
  // line end: every attempt comes down to the reject alone, and the second
  // time that group is met it is not classified again.
  for (uint32_t refused : {0u, 0x00800000u}) {
    std::vector<LineCharRecord> line = {rec('A', 100, 20, 100, 30, kLineWordStart),
                                        rec(255, 124, 20, 100, 30),
                                        rec('B', 148, 20, 100, 30, kLineWordEnd | kLineEnd)};
    line[1].base.flags = refused;
    ink_boxes(line);
    reseg_line_glyphs(&ctx(line));
    EXPECT_EQ(ctx_.page_stats.reseg_tries, 1) << refused;
    EXPECT_EQ(line[0].base.code, 'A');
    EXPECT_EQ(line[2].base.code, 'B');
  }
}

TEST_F(Reseg, LinesItCannotMeasureOrMostlyDoubtfulAreLeftAlone) {
  struct Case {
    const char* what;
    int x_height, cap_height;
    int rejects;  // of 12 records
  };
  const Case cases[] = {
      {"no heights", 0, 0, 1},
      {"more than two thirds doubtful", 20, 30, 9},
      {"no reject", 20, 30, 0},
  };
  for (const Case& c : cases) {
    metrics_.x_height = static_cast<int16_t>(c.x_height);
    metrics_.cap_height = static_cast<int16_t>(c.cap_height);
    std::vector<LineCharRecord> line;
    for (int i = 0; i < 12; ++i)
      line.push_back(rec(i < c.rejects ? 255 : 'a', 100 + 24 * i, 20, 110, 20,
                         i == 0 ? kLineWordStart : 0));
    line.back().base.line_flags |= kLineWordEnd | kLineEnd;
    ink_boxes(line);
    EXPECT_EQ(reseg_line_glyphs(&ctx(line)), -1) << c.what;
    EXPECT_EQ(ctx_.page_stats.reseg_tries, 0) << c.what;
    EXPECT_EQ(ctx_.line_count, 12) << c.what;
  }
}

TEST_F(Reseg, AnUndecidedLetterIsSettledAsItStands) {
  std::vector<LineCharRecord> line = {rec('w', 100, 20, 110, 20, kLineWordStart),
                                      rec('l', 124, 6, 100, 30, kLinePending | kLineDeleted),
                                      rec('e', 134, 20, 110, 20, kLineWordEnd),
                                      rec('x', 170, 20, 110, 20, kLineWordStart | kLinePending),
                                      rec('y', 194, 20, 110, 20, kLineWordEnd | kLineEnd)};
  ink_boxes(line);
  bool settled = false;
  // No glyph changed (-1), but both words were settled.
  EXPECT_EQ(reseg_line_glyphs(&ctx(line), &settled), -1);
  EXPECT_TRUE(settled);
  EXPECT_EQ(ctx_.page_stats.reseg_tries, 0);  // nothing was cut out again
  const char* codes = "wlexy";
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(line[i].base.code, codes[i]) << i;
    EXPECT_FALSE(line[i].base.line_flags & (kLinePending | kLineDeleted)) << i;
  }
  // Settled once, the line has nothing left to settle.
  EXPECT_EQ(reseg_line_glyphs(&ctx(line), &settled), -1);
  EXPECT_FALSE(settled);
}

TEST_F(Reseg, ALetterWithASecondReadingKeepsItsDoubt) {
  // A speck read 'o' with '.' second: its word is settled, the speck stays
  // in doubt for the re-check that weighs its two readings.
  std::vector<LineCharRecord> line = {rec('w', 100, 20, 110, 20, kLineWordStart | kLinePending),
                                      rec('e', 124, 20, 110, 20),
                                      rec('o', 148, 4, 126, 4, kLineWordEnd | kLineEnd | kLinePending)};
  line[2].base.alt_code = '.';
  ink_boxes(line);
  bool settled = false;
  EXPECT_EQ(reseg_line_glyphs(&ctx(line), &settled), -1);
  EXPECT_TRUE(settled);
  EXPECT_FALSE(line[0].base.line_flags & kLinePending);
  EXPECT_TRUE(line[2].base.line_flags & kLinePending);
  EXPECT_EQ(line[2].base.code, 'o');
}

TEST_F(Reseg, GroupsStayCompactAndSmall) {
  // A reject followed by a run of ten small specks: every group tried is at
  // most six records, so no more than five records can ever be folded into
  // the reject, and the specks far to the right never join it (the group
  // would be wider than twice its height).
  std::vector<LineCharRecord> line = {rec(255, 100, 20, 100, 30, kLineWordStart)};
  for (int i = 0; i < 10; ++i) line.push_back(rec('.', 122 + 6 * i, 4, 126, 4));
  line.back().base.line_flags |= kLineWordEnd | kLineEnd;
  ink_boxes(line);
  const int removed = reseg_line_glyphs(&ctx(line));
  EXPECT_LE(removed, 5);
  EXPECT_GE(ctx_.line_count, 6);
  EXPECT_GT(ctx_.page_stats.reseg_tries, 0);
}

}  // namespace
