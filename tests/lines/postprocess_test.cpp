// The line post-processing driver over whole batches: word spaces found from
// the gaps, line limits, and words that must survive every path.
#include "6_lines/postprocess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "1_base/error.h"
#include "1_base/fault.h"
#include "6_lines/line_context.h"
#include "7_lexicon/word_postfix.h"
#include "page_fixture.h"

namespace {

class Postprocess : public PageFixture {
 protected:
  // Letters without word flags: `letter_gap` between letters, `word_gap`
  // where the text has a space. The driver must find the words itself.
  void text_line(const std::string& text, int letter_gap = 3, int word_gap = 16) {
    bool space = false;
    bool first = true;
    for (char ch : text) {
      if (ch == ' ') {
        space = true;
        continue;
      }
      if (!first) x_ += space ? word_gap - 4 : letter_gap - 4;
      add(static_cast<uint8_t>(ch), 0, 18);
      space = false;
      first = false;
    }
    end_line();
  }

  // A line of two letters closed by a bare newline record: the buffer's
  // own batch limit never cuts in, so one batch can hold any number.
  void raw_line() {
    add('a', 0, 18);
    add('b', 0, 18);
    CharBufferModule& b = char_buffer_state();
    CharRecord& nl = b.char_buffer[b.char_count++];
    nl = CharRecord{};
    nl.code = kCodeNewline;
    x_ = 100;
    y_ += 8;
  }

  int run_guarded_finish(std::string* text) {
    return run_guarded([&] {
      *text = finish_and_decode();
      return 0;
    });
  }
};

TEST_F(Postprocess, WordsComeFromTheGaps) {
  text_line("the cat sat on a mat and ran home");
  text_line("Then ten hens ate the oats");
  EXPECT_EQ(finish_and_decode(),
            "the cat sat on a mat and ran home\r\nThen ten hens ate the oats\r\n");
}

TEST_F(Postprocess, ReSegmentationSettlesTheWordsOfALineItWorks) {
  // Two letters left in doubt whose boxes fit their readings: nothing is
  // cut out again and no glyph changes, yet their words are settled and
  // the text carries no mark.
  text_line("keep every word");
  CharBufferModule& b = char_buffer_state();
  b.char_buffer[1].line_flags |= kLineUncertain;  // the first 'e'
  b.char_buffer[7].line_flags |= kLineUncertain;  // the 'r' of "every"
  EXPECT_EQ(finish_and_decode(), "keep every word\r\n");
  EXPECT_EQ(page_stats().uncertain_chars, 0);
}

TEST_F(Postprocess, OneRecordLines) {
  text_line("a");
  text_line("I");
  EXPECT_EQ(finish_and_decode(), "a\r\nI\r\n");
}

TEST_F(Postprocess, FullLineTableNeverRaises) {
  // 220 lines fill the line table of a 4000-record buffer exactly.
  alloc_output_tables(400);
  for (int i = 0; i < 220; ++i) raw_line();
  std::string text;
  EXPECT_EQ(run_guarded_finish(&text), 0);
  EXPECT_EQ(char_buffer_state().line_index, 220);
}

TEST_F(Postprocess, LinePastTheTableRaises5103) {
  alloc_output_tables(400);
  for (int i = 0; i < 221; ++i) raw_line();
  std::string text;
  EXPECT_EQ(run_guarded_finish(&text), 5103);
}

TEST_F(Postprocess, StackedLineReordersAreCountedPerPage) {
  // The page's first batch starts the count again; a later batch of the
  // same page, or a word re-read in the second pass, goes on counting.
  struct Case {
    int records_before;
    int second_pass;
    int want;
  };
  const Case cases[] = {{0, 0, 0}, {12, 0, 20}, {0, 1, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.records_before << " " << c.second_pass);
    TearDown();
    SetUp();
    text_line("two words");
    CharBufferModule& b = char_buffer_state();
    std::vector<LineMetrics> metrics(static_cast<size_t>(line_metrics_capacity()));
    b.line_metrics = metrics.data();
    b.first_unflushed = b.char_count;
    b.chars_before_batch = c.records_before;
    b.second_pass_active = c.second_pass;
    line_pass_state().stacked_reorders = 20;
    postprocess_lines(1, &word_postfix_driver);
    EXPECT_EQ(line_pass_state().stacked_reorders, c.want);
    b.line_metrics = nullptr;
    b.second_pass_active = 0;
  }
}

TEST(LineExtent, UnderlineLineJoinsOrBecomesRejects) {
  // "abc" / "___" / "de": the underline line joins the line above as
  // deleted records; after a region end it turns into rejects instead.
  for (bool region_end : {false, true}) {
    std::vector<CharRecord> recs;
    for (int c : std::initializer_list<int>{'a', 'b', 'c', kCodeNewline, '_', 282, '_', kCodeNewline, 'd', 'e'}) {
      CharRecord r{};
      r.code = static_cast<int16_t>(c);
      recs.push_back(r);
    }
    if (region_end) recs[3].line_flags = kLineWordEnd;
    LineContext ctx{};
    ctx.char_records = recs.data();
    ctx.batch_count = static_cast<int>(recs.size());
    const int n = line_extent(0, 1, &ctx);
    SCOPED_TRACE(region_end);
    if (!region_end) {
      EXPECT_EQ(n, 7);
      EXPECT_EQ(recs[3].code, kCodeSpeck);
      for (int i = 3; i < 7; ++i) EXPECT_EQ(recs[static_cast<size_t>(i)].line_flags, kLineDeleted);
    } else {
      EXPECT_EQ(n, 3);
      for (int i = 4; i < 7; ++i) EXPECT_EQ(recs[static_cast<size_t>(i)].code, kCodeReject);
    }
    EXPECT_EQ(ctx.line_count, n);
    EXPECT_EQ(ctx.tolerance, 3);
    // Without join the line ends at its own newline.
    EXPECT_EQ(line_extent(8, 0, &ctx), 2);
  }
}

TEST(LineExtent, LineOfMoreThan250RecordsRaises5102) {
  std::vector<CharRecord> recs(251);
  for (auto& r : recs) r.code = 'a';
  LineContext ctx{};
  ctx.char_records = recs.data();
  ctx.batch_count = 250;
  EXPECT_EQ(line_extent(0, 0, &ctx), 250);
  ctx.batch_count = 251;
  int code = 0;
  try {
    line_extent(0, 0, &ctx);
  } catch (const EngineError& e) {
    code = e.code;
  }
  EXPECT_EQ(code, 5102);
}

TEST_F(Postprocess, SettleAgainFlagNeverDropsAWord) {
  // Whatever allocation fails, a page that still finishes keeps its
  // words: the "settle again" flag of a live word is no deletion.
  int finished = 0;
  for (long nth = 1; nth <= 60; ++nth) {
    TearDown();
    SetUp();
    text_line("keep every word");
    CharBufferModule& b = char_buffer_state();
    // The first word is marked to be settled again, as the word pass
    // leaves a word whose rows disagree.
    for (int i = 0; i < 4; ++i) b.char_buffer[i].line_flags |= kLineDeleted;
    fault_arm(nth);
    std::string text;
    const int status = run_guarded_finish(&text);
    const bool fired = fault_fired();
    fault_disarm();
    if (status != 0) continue;
    ++finished;
    EXPECT_EQ(text, "keep every word\r\n") << "failing request " << nth << (fired ? "" : " (none)");
  }
  EXPECT_GT(finished, 0);
}

}  // namespace
