// Line records: widening, reference rows, the baseline fit, write-back and
// the record helpers of the line passes.
#include "6_lines/line_context.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "1_base/error.h"
#include "2_records/char_buffer.h"
#include "2_records/char_codes.h"

namespace {

// Builds a record with every field zeroed except the code and the box; width defaults to 14, and
// each value is narrowed to int16_t, so callers keep their coordinates in that range.
CharRecord glyph(int code, int left, int top, int height, int width = 14) {
  CharRecord r{};
  r.code = static_cast<int16_t>(code);
  r.left = static_cast<int16_t>(left);
  r.top = static_cast<int16_t>(top);
  r.height = static_cast<int16_t>(height);
  r.width = static_cast<int16_t>(width);
  return r;
}

// A line of x-height letters sitting on a baseline that rises `rise` rows
// per 4096 columns from row `base` at column 100.
struct LineBuilder {
  // Records in the order they were added; close() expects at least one of them.
  std::vector<CharRecord> recs;
  int base = 300;
  int rise = 0;
  int x = 100;

  // The rise is in 1/4096 row per column, so with rise 82 a letter at column 1000 gives 900 * 82 =
  // 73800, shifted right by 12 to 18 rows, and sits on row 318.
  int baseline_at(int left) const { return base + ((left - 100) * rise >> 12); }
  // The bottom sits `drop` rows below the baseline at the current column, and the top is height
  // rows above that bottom. The next letter starts width + 4 columns further on. The returned
  // reference lasts only until the next add, because push_back may reallocate.
  CharRecord& add(int code, int height, int drop = 0, int width = 14) {
    const int bottom = baseline_at(x) + drop;
    recs.push_back(glyph(code, x, bottom - height, height, width));
    x += width + 4;
    return recs.back();
  }
  // Makes the whole line a single word ending the line; calling it on an empty builder is
  // undefined because of front() and back().
  void close() {
    recs.front().line_flags |= kLineWordStart;
    recs.back().line_flags |= kLineWordEnd | kLineEnd;
  }
};

class LineContextTest : public ::testing::Test {
 protected:
  // Only metrics entry 0 is read, since line_index is 0; out_ holds kLineRecordsMax records, so
  // setup never writes past it.
  void SetUp() override {
    metrics_.assign(8, LineMetrics{});
    ctx_ = LineContext{};
    ctx_.metrics = metrics_.data();
    ctx_.dpi = 200;
    ctx_.line_index = 0;
    out_.assign(kLineRecordsMax, LineCharRecord{});
  }
  void setup(const std::vector<CharRecord>& src, bool sort = false) {
    setup_line_records(out_.data(), src.data(), static_cast<int>(src.size()), sort, &ctx_);
  }

  std::vector<LineMetrics> metrics_;
  LineContext ctx_{};
  std::vector<LineCharRecord> out_;
};

// Each glyph spans rows 200 to 230. A row the code's shape shows is set to the bottom (230) or the
// top (200), and any other row stays 0.
TEST(LineRefs, RowsFollowTheShapeOfTheCode) {
  struct Case {
    int code;
    bool baseline, descender, xline, cap;
  };
  // Letters of the three heights and a descender (whose top the table
  // does not count as an x-line).
  const Case cases[] = {
      {'a', true, false, true, false},
      {'p', false, true, false, false},
      {'H', true, false, false, true},
  };
  for (const Case& c : cases) {
    LineCharRecord r{};
    r.base = glyph(c.code, 50, 200, 30);
    set_refs_from_shape(&r);
    SCOPED_TRACE(std::string(1, static_cast<char>(c.code)));
    EXPECT_EQ(r.ref[kRefBaseline] != 0, c.baseline);
    if (c.baseline) {
      EXPECT_EQ(r.ref[kRefBaseline], 230);
    }
    EXPECT_EQ(r.ref[kRefDescender] != 0, c.descender);
    if (c.descender) {
      EXPECT_EQ(r.ref[kRefDescender], 230);
    }
    EXPECT_EQ(r.ref[kRefXLine] != 0, c.xline);
    if (c.xline) {
      EXPECT_EQ(r.ref[kRefXLine], 200);
    }
    EXPECT_EQ(r.ref[kRefCap] != 0, c.cap);
    // Only the low 16 bits of the table's shape properties are expected in the record.
    EXPECT_EQ(static_cast<uint32_t>(static_cast<uint16_t>(r.shape_props)),
              code_shape_props(c.code) & 0xFFFFu);
  }
}

TEST(LineRefs, WideningReportsOrderAndKeepsWhatItIsAskedTo) {
  std::vector<CharRecord> src = {glyph('a', 10, 10, 20), glyph('b', 40, 10, 20),
                                 glyph('c', 30, 10, 20)};
  std::vector<LineCharRecord> dst(3);
  // The lefts 10, 40, 30 are out of order and the call returns true; the first two alone are in
  // order and it returns false.
  EXPECT_TRUE(line_records_from_chars(src.data(), dst.data(), 3, false));
  EXPECT_FALSE(line_records_from_chars(src.data(), dst.data(), 2, false));

  // Kept fields survive a fresh copy of the boxes.
  dst[0].base.code = 'o';
  dst[0].fit_baseline = 77;
  dst[0].base.confidence = 12;
  src[0].top = 11;
  // With the last argument true, the box is copied again (top becomes 11) while code, fit_baseline
  // and confidence keep what was written into dst.
  line_records_from_chars(src.data(), dst.data(), 1, true);
  EXPECT_EQ(dst[0].base.code, 'o');
  EXPECT_EQ(dst[0].fit_baseline, 77);
  EXPECT_EQ(dst[0].base.confidence, 12);
  EXPECT_EQ(dst[0].base.top, 11);

  // A record with an alternative or still pending shows no rows.
  src[1].alt_code = 'h';
  src[2].line_flags = kLinePending;
  line_records_from_chars(src.data(), dst.data(), 3, false);
  for (int i = 1; i < 3; ++i)
    for (int k = 0; k < kRefCount; ++k) EXPECT_EQ(dst[static_cast<size_t>(i)].ref[k], 0);
}

// With x-height 20 and cap height 30 the mean is 25. With no x-height, 2/3 of 30 gives 20 and the
// result is still 25. A set unit overrides both. With every metric zero, only the record heights
// 20 and 30 are averaged, giving 25.
TEST_F(LineContextTest, TypicalHeightFallsBackThroughMetricsToRecords) {
  std::vector<CharRecord> src = {glyph('a', 10, 10, 20), glyph('b', 40, 10, 30),
                                 glyph('.', 70, 26, 4, 4)};
  line_records_from_chars(src.data(), out_.data(), 3, false);
  LineMetrics& m = metrics_[0];
  m.cap_height = 30;
  m.x_height = 20;
  EXPECT_EQ(line_typical_height(out_.data(), 3, metrics_.data(), 0), 25);
  m.x_height = 0;  // 2/3 of the cap height stands in
  EXPECT_EQ(line_typical_height(out_.data(), 3, metrics_.data(), 0), 25);
  m.cap_height = 0;
  m.x_height = 20;
  EXPECT_EQ(line_typical_height(out_.data(), 3, metrics_.data(), 0), 25);
  m.x_height = 0;
  m.unit = 33;
  EXPECT_EQ(line_typical_height(out_.data(), 3, metrics_.data(), 0), 33);
  m.unit = 0;  // the dot is left out of the mean
  EXPECT_EQ(line_typical_height(out_.data(), 3, metrics_.data(), 0), 25);
}

TEST_F(LineContextTest, SlopedLineGetsItsSlopeBack) {
  LineBuilder b;
  // 30 letters 18 columns apart span 522 columns, so the baseline falls about 10 rows from first
  // to last.
  b.rise = 82;  // 2 rows per 100 columns
  for (int i = 0; i < 30; ++i) b.add("anemo"[i % 5], 20);
  b.close();
  metrics_[0].x_height = 20;
  setup(b.recs);
  EXPECT_NEAR(metrics_[0].slope, 82, 4);
  for (size_t i = 0; i < b.recs.size(); ++i)
    EXPECT_NEAR(out_[i].fit_baseline, b.baseline_at(b.recs[i].left), 1) << i;
}

// Twenty letters sit level on row 300 and one is 40 rows lower. The refit must leave that point
// out, giving a slope under 300 and the twenty letters fitted within one row of 300.
TEST_F(LineContextTest, RefitDropsAnEndPointThatBreaksTheSlope) {
  LineBuilder b;
  for (int i = 0; i < 20; ++i) b.add('n', 20);
  // The last letter sits far below the others: a fit through it is steep.
  b.add('n', 20, 40);
  b.close();
  metrics_[0].x_height = 20;
  setup(b.recs);
  EXPECT_LT(std::abs(metrics_[0].slope), 300);
  for (int i = 0; i < 20; ++i) EXPECT_NEAR(out_[static_cast<size_t>(i)].fit_baseline, 300, 1) << i;
}

TEST_F(LineContextTest, OneRecordLineIsLevel) {
  // Top 270 plus height 30 puts the bottom on row 300, the expected baseline and origin.
  std::vector<CharRecord> src = {glyph('H', 100, 270, 30)};
  src[0].line_flags = kLineWordStart | kLineWordEnd | kLineEnd;
  setup(src);
  EXPECT_EQ(out_[0].fit_baseline, 300);
  EXPECT_EQ(metrics_[0].slope, 0);
  EXPECT_EQ(metrics_[0].origin_y, 300);
}

TEST_F(LineContextTest, DescendersAloneStillGiveALine) {
  // No record shows a baseline; bottoms of plain letters serve instead.
  LineBuilder b;
  // Each 'p' is 26 high with its bottom 6 rows below 300, so the level fit lands on 306.
  for (int i = 0; i < 5; ++i) b.add('p', 26, 6);
  b.close();
  setup(b.recs);
  // The fit follows the bottoms (kind 3): a level line through them.
  EXPECT_EQ(out_[0].fit_baseline, 306);
  EXPECT_EQ(metrics_[0].slope, 0);
}

// The input lefts are 10, 50, 30 and the line end sits on 'b', last in input. Sorting puts 'c'
// last, and the flag must follow that position, not the record.
TEST_F(LineContextTest, SortMovesTheLineEndWithTheLastRecord) {
  std::vector<CharRecord> src = {glyph('a', 10, 280, 20), glyph('c', 50, 280, 20),
                                 glyph('b', 30, 280, 20)};
  src[2].line_flags = kLineEnd;
  setup(src, false);
  EXPECT_EQ(out_[1].base.code, 'c');  // left as it came
  setup(src, true);
  EXPECT_EQ(out_[0].base.code, 'a');
  EXPECT_EQ(out_[1].base.code, 'b');
  EXPECT_EQ(out_[2].base.code, 'c');
  EXPECT_TRUE(out_[2].base.line_flags & kLineEnd);
  EXPECT_FALSE(out_[1].base.line_flags & kLineEnd);
}

TEST(LineRecords, PutCharRecordsStopsAtTheBufferEnd) {
  std::vector<CharRecord> page(kPageRecordsMax);
  std::vector<LineCharRecord> line(2);
  line[0].base.code = 'x';
  line[1].base.code = 'y';
  char_buffer_state().char_capacity = kPageRecordsMax;
  // The return value is the index after the last record written: 3999 + 1.
  EXPECT_EQ(put_char_records(line.data(), 3999, 1, 0, page.data()), 4000);
  EXPECT_EQ(page[3999].code, 'x');
  int code = 0;
  try {
    // Two records from index 3999 would reach past the capacity, so the call throws EngineError
    // 5104 instead of writing.
    put_char_records(line.data(), 3999, 2, 0, page.data());
  } catch (const EngineError& e) {
    code = e.code;
  }
  EXPECT_EQ(code, 5104);
  // A smaller buffer bounds the write too.
  char_buffer_state().char_capacity = 1000;
  code = 0;
  try {
    put_char_records(line.data(), 999, 2, 0, page.data());
  } catch (const EngineError& e) {
    code = e.code;
  }
  EXPECT_EQ(code, 5104);
  // The capacity lives in shared buffer state and is put back so later tests see the full page.
  char_buffer_state().char_capacity = kPageRecordsMax;
}

// Records stand 20 columns apart, all 20 high from row 10. One default record follows the last,
// and flags are given per letter.
std::vector<LineCharRecord> line_of(const std::string& codes, const std::vector<uint16_t>& flags) {
  std::vector<LineCharRecord> line(codes.size() + 1);
  for (size_t i = 0; i < codes.size(); ++i) {
    line[i].base = glyph(codes[i], static_cast<int>(10 + 20 * i), 10, 20);
    line[i].base.line_flags = flags[i];
  }
  return line;
}

TEST(LineRecords, SpaceRecordMovesBehindTheLineEnd) {
  // "ab cd": delete 'c', the start of the second word.
  auto line = line_of("abcd", {1, 2, 1, 2 | 4});
  // Deleting 'c' moves 'd' into its slot, taking over the word start, and parks 'c' in the next
  // slot with only the delete flag.
  ASSERT_EQ(make_space_record(&line[2], kLineDeleted, &line[0]), 1);
  EXPECT_EQ(line[2].base.code, 'd');
  EXPECT_EQ(line[2].base.line_flags, 1 | 2 | 4);  // takes the word start
  EXPECT_EQ(line[3].base.code, 'c');
  EXPECT_EQ(line[3].base.line_flags, kLineDeleted);

  // The line end stays; its predecessor ends the word and the line.
  auto tail = line_of("ab", {1, 2 | 4});
  // When the record to delete is the line end, it turns into a speck and its predecessor ends both
  // the word and the line.
  tail[1].base.code = kCodeReject;
  ASSERT_EQ(make_space_record(&tail[1], kLineDeleted, &tail[0]), 1);
  EXPECT_EQ(tail[1].base.code, kCodeSpeck);
  EXPECT_EQ(tail[0].base.line_flags, 1 | 2 | 4);

  // A one-record line has nothing to delete into.
  auto one = line_of("a", {1 | 2 | 4});
  // The return of 0 means nothing moved; the lone record's flags are left as they were.
  EXPECT_EQ(make_space_record(&one[0], kLineDeleted, &one[0]), 0);
  EXPECT_EQ(one[0].base.line_flags, 1 | 2 | 4);
}

TEST(LineRecords, WordFlagsStayWithinTheWord) {
  auto line = line_of("abcd", {1, 2, 1, 2 | 4});
  // Marking starts at 'a' and stops at 'b', the word end, so 'c' of the next word stays unmarked.
  word_flag_for_recheck(&line[0]);
  EXPECT_TRUE(line[1].base.line_flags & kLineDeleted);
  EXPECT_FALSE(line[2].base.line_flags & kLineDeleted);
  line[1].base.line_flags |= kLinePending;
  // Clearing removes both the recheck mark and the pending mark, leaving the word flags 1 and 2.
  word_clear_recheck(&line[0]);
  EXPECT_EQ(line[0].base.line_flags, 1);
  EXPECT_EQ(line[1].base.line_flags, 2);
}

TEST(LineRecords, WordRefDistanceTakesTheSmallest) {
  auto line = line_of("abc", {1, 0, 2 | 4});
  // With every fit baseline at 100, the digit rows 70 and 80 lie 30 and 20 away. The smallest is
  // 20; the unset digit row on 'b' is not counted, and with no cap rows at all the answer is 0.
  for (auto& r : line) r.fit_baseline = 100;
  line[0].ref[kRefDigit] = 70;
  line[2].ref[kRefDigit] = 80;
  EXPECT_EQ(word_ref_distance(&line[0], kRefDigit), 20);
  EXPECT_EQ(word_ref_distance(&line[0], kRefCap), 0);
}

// The line after the newline at index 1 holds only '_' and code 282, so two trailing records are
// counted. After the second newline comes 'b', so none are counted there.
TEST(LineRecords, UnderlineLineIsVoidedOrDeleted) {
  std::vector<CharRecord> recs = {glyph('a', 0, 0, 10), glyph(kCodeNewline, 0, 0, 0),
                                  glyph('_', 0, 0, 2), glyph(282, 20, 0, 2),
                                  glyph(kCodeNewline, 0, 0, 0), glyph('b', 0, 0, 10)};
  CharRecord* end = recs.data() + recs.size();
  EXPECT_EQ(count_trailing_rules(&recs[1], end), 2);
  EXPECT_EQ(count_trailing_rules(&recs[4], end), 0);
  EXPECT_EQ(count_trailing_rules(&recs[0] - 0, &recs[1]), 0);

  std::vector<CharRecord> voided = recs;
  // Voiding turns the two trailing records into rejects, keeps the newline and returns the next
  // newline.
  EXPECT_EQ(void_line_tail(&voided[1], voided.data() + voided.size(), false), &voided[4]);
  EXPECT_EQ(voided[2].code, kCodeReject);
  EXPECT_EQ(voided[3].code, kCodeReject);
  EXPECT_EQ(voided[1].code, kCodeNewline);

  // Deleting instead turns the newline into a speck and marks it and the trailing records deleted,
  // but keeps code 282 as it was.
  EXPECT_EQ(void_line_tail(&recs[1], end, true), &recs[4]);
  EXPECT_EQ(recs[1].code, kCodeSpeck);
  EXPECT_EQ(recs[1].line_flags, kLineDeleted);
  EXPECT_EQ(recs[2].line_flags, kLineDeleted);
  EXPECT_EQ(recs[3].code, 282);
}

}  // namespace
