// The word settling and the later passes of the line driver on small hand-
// built lines: settle_word_refs_and_case, line_context_pass, passes 3 and 4
// and the closing pass, each run on a context the way the driver runs it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "1_base/error.h"
#include "1_base/fault.h"
#include "2_records/ambiguity.h"
#include "2_records/char_codes.h"
#include "2_records/char_tables.h"
#include "6_lines/allowed_chars.h"
#include "6_lines/line_context.h"
#include "6_lines/postprocess.h"
#include "page_fixture.h"

namespace {

constexpr int kBase = 130;  // baseline row of the hand-built words

// ---- settle_word_refs_and_case on one word ----------------------------------------------

// One record of a word with its own rows, as the shape properties of its
// code give them, on the baseline kBase.
struct Glyph {
  int code;
  int top;
  int height;
  int alt = 0;  // alternative code: the record shows no rows of its own
};

class SettleWord : public ::testing::Test {
 protected:
  void SetUp() override {
    metrics_.assign(4, LineMetrics{});
    ctx_ = LineContext{};
    ctx_.metrics = metrics_.data();
    ctx_.dpi = 200;
    ctx_.pass = 2;
    ctx_.current = line_;
  }

  // The word's records, widened as the line passes widen them.
  void make_word(const std::vector<Glyph>& glyphs) {
    std::vector<CharRecord> src;
    int x = 100;
    for (const Glyph& g : glyphs) {
      CharRecord r{};
      r.code = static_cast<int16_t>(g.code);
      r.top = static_cast<int16_t>(g.top);
      r.height = static_cast<int16_t>(g.height);
      r.left = static_cast<int16_t>(x);
      r.width = 14;
      r.alt_code = static_cast<int16_t>(g.alt);
      if (code_is_set(g.code)) r.member_mask = set_full_mask(g.code);
      x += 17;
      src.push_back(r);
    }
    src.front().line_flags |= kLineWordStart;
    src.back().line_flags |= kLineWordEnd | kLineEnd;
    n_ = static_cast<int>(src.size());
    for (int i = 0; i < n_; ++i) line_[i] = LineCharRecord{};
    line_records_from_chars(src.data(), line_, n_, false);
    for (int i = 0; i < n_; ++i) line_[i].fit_baseline = kBase;
    ctx_.line_count = n_;
  }

  bool all_flagged(uint16_t flag) const {
    for (int i = 0; i < n_; ++i)
      if (!(line_[i].base.line_flags & flag)) return false;
    return true;
  }
  bool none_flagged(uint16_t flag) const {
    for (int i = 0; i < n_; ++i)
      if (line_[i].base.line_flags & flag) return false;
    return true;
  }

  std::vector<LineMetrics> metrics_;
  LineContext ctx_{};
  LineCharRecord line_[kLineRecordsMax] = {};
  int n_ = 0;
};

// x-height letters 20 high, capitals and ascenders 30, on the baseline.
Glyph low(int c) { return {c, kBase - 20, 20}; }
Glyph tall(int c) { return {c, kBase - 30, 30}; }

TEST_F(SettleWord, RowsDecideWhetherTheWordSettlesOrIsFlagged) {
  struct Case {
    const char* name;
    std::vector<Glyph> word;
    int pass;
    int result;
    bool flagged;  // every record gets "settle again" (8)
  };
  const Case cases[] = {
      {"rows that agree", {tall('H'), low('e'), tall('l'), tall('l'), low('o')}, 2, 1, false},
      // One letter 8 pixels below the others: the baseline spread exceeds
      // the tolerance of a 30-pixel cap height (5).
      {"a sunk letter", {tall('H'), low('e'), {'l', kBase - 22, 30}, tall('l'), low('o')}, 2, 0,
       true},
      // A capital two pixels high: its cap row lies within the tolerance of
      // the baseline, so the word's rows contradict each other.
      {"a flat capital", {{'H', kBase - 2, 2}, low('e'), low('n')}, 2, 0, true},
      // Capitals shrinking after the first: small capitals wait for the
      // font classes in pass 1, and are settled like any word later.
      {"small capitals, pass 1",
       {tall('H'), {'E', kBase - 26, 26}, {'L', kBase - 26, 26}, {'P', kBase - 26, 26}}, 1, -1,
       false},
      {"small capitals, pass 2",
       {tall('H'), {'E', kBase - 26, 26}, {'L', kBase - 26, 26}, {'P', kBase - 26, 26}}, 2, 1,
       false},
      // Signs that show no row: no tolerance, nothing to settle or flag.
      {"no rows", {{'-', kBase - 12, 3}, {'-', kBase - 12, 3}}, 2, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make_word(c.word);
    ctx_.pass = c.pass;
    EXPECT_EQ(settle_word_refs_and_case(line_, &ctx_), c.result);
    if (c.flagged)
      EXPECT_TRUE(all_flagged(kLineDeleted));
    else
      EXPECT_TRUE(none_flagged(kLineDeleted));
  }
}

TEST_F(SettleWord, ToleranceComesFromTheFirstRecordsRows) {
  struct Case {
    Glyph first;
    int tolerance;
  };
  const Case cases[] = {
      {{'H', kBase - 42, 42}, 7},  // cap line: 42 / 6
      {{'d', kBase - 36, 36}, 6},  // ascender: 36 / 6
      {{'o', kBase - 18, 18}, 4},  // x-line: (18 + 2) / 5
      {{'o', kBase - 9, 9}, 3},    // never below 3
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first.code);
    make_word({c.first, low('o')});
    ctx_.tolerance = 0;
    settle_word_refs_and_case(line_, &ctx_);
    EXPECT_EQ(ctx_.tolerance, c.tolerance);
  }
}

TEST_F(SettleWord, AnAlternativeIsChosenBySizeAndCleared) {
  // An 'o' 18 high with the alternative 'O', after a capital 30 high
  // (tolerance 5) and with no x-line in the word: too tall to be sure of the
  // small letter and too short for the capital, so the choice waits for the
  // last round, which takes the alternative. Its cap row then comes from its
  // own glyph, 12 rows below the 'H's, and the word is marked to be settled
  // again.
  make_word({tall('H'), {'o', kBase - 18, 18, 'O'}});
  EXPECT_EQ(settle_word_refs_and_case(line_, &ctx_), 0);
  EXPECT_EQ(line_[1].base.code, 'O');
  EXPECT_EQ(line_[1].base.alt_code, 0);
  EXPECT_EQ(ctx_.case_flag, 1);
  EXPECT_EQ(line_[1].ref[kRefCap], kBase - 18);
  EXPECT_TRUE(all_flagged(kLineDeleted));

  // After an 'n' the word has an x-line, and an 'o' of x-height stays
  // small at once, in the first round.
  make_word({tall('H'), low('n'), {'o', kBase - 20, 20, 'O'}});
  ctx_.case_flag = 0;
  EXPECT_EQ(settle_word_refs_and_case(line_, &ctx_), 1);
  EXPECT_EQ(line_[2].base.code, 'o');
  EXPECT_EQ(line_[2].base.alt_code, 0);
  EXPECT_EQ(ctx_.case_flag, 0);
  EXPECT_TRUE(none_flagged(kLineDeleted));
}

TEST_F(SettleWord, ACodePastTheSetsRaises5101) {
  make_word({tall('H'), low('e'), low('n')});
  line_[1].base.code = 400;
  int code = 0;
  try {
    settle_word_refs_and_case(line_, &ctx_);
  } catch (const EngineError& e) {
    code = e.code;
  }
  EXPECT_EQ(code, 5101);
}

TEST_F(SettleWord, ContextPassResettlesFlaggedWordsFromTheirRecords) {
  // Two words marked "settle again"; their page records are sound, so the
  // pass re-widens them, settles them and clears the mark. A word of
  // contradicting rows keeps it.
  std::vector<CharRecord> page;
  auto put = [&](Glyph g, uint16_t flags, int left) {
    CharRecord r{};
    r.code = static_cast<int16_t>(g.code);
    r.top = static_cast<int16_t>(g.top);
    r.height = static_cast<int16_t>(g.height);
    r.left = static_cast<int16_t>(left);
    r.width = 14;
    r.line_flags = flags;
    page.push_back(r);
  };
  put(tall('H'), kLineWordStart | kLineDeleted, 100);
  put(low('e'), kLineDeleted, 117);
  put(low('n'), kLineWordEnd | kLineDeleted, 134);
  put(tall('T'), kLineWordStart, 170);
  put(low('o'), kLineWordEnd, 187);
  put({'H', kBase - 2, 2}, kLineWordStart | kLineDeleted, 220);
  put(low('a'), kLineWordEnd | kLineEnd | kLineDeleted, 237);
  n_ = static_cast<int>(page.size());
  line_records_from_chars(page.data(), line_, n_, false);
  for (int i = 0; i < n_; ++i) line_[i].fit_baseline = kBase;
  ctx_.char_records = page.data();
  ctx_.line_start = 0;
  ctx_.line_count = n_;
  line_context_pass(&ctx_);
  EXPECT_EQ(ctx_.inner_pass, 0);
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(line_[i].base.line_flags & kLineDeleted) << i;
  EXPECT_TRUE(line_[5].base.line_flags & kLineDeleted);
  EXPECT_TRUE(line_[6].base.line_flags & kLineDeleted);
  // The words' own flags are kept through the re-widening.
  EXPECT_TRUE(line_[6].base.line_flags & kLineEnd);
  EXPECT_TRUE(line_[3].base.line_flags & kLineWordStart);
}

// ---- passes over a batch -----------------------------------------------------------------

class LinePasses : public PageFixture {
 protected:
  void TearDown() override {
    if (ctx_) {
      postprocess_buffers_release(ctx_);
      line_ctx_free(ctx_);
    }
    char_buffer_state().line_metrics = nullptr;
    set_allowed_string(nullptr);
    char_class_table = char_class_builtin;
    PageFixture::TearDown();
  }

  // A text line with its word flags, the line end on its last record.
  // Letters stand on the baseline y_ + 30: x-height letters 20 high,
  // capitals and ascenders 30, descenders reach 7 below.
  void text_line(const std::string& text) {
    bool start = true;
    CharRecord* last = nullptr;
    for (size_t i = 0; i < text.size(); ++i) {
      const char ch = text[i];
      if (ch == ' ') {
        if (last) last->line_flags |= kLineWordEnd;
        start = true;
        x_ += 10;
        continue;
      }
      CharRecord& r = add(static_cast<uint8_t>(ch), start ? kLineWordStart : 0, 14);
      const bool is_tall = std::isupper(static_cast<unsigned char>(ch)) ||
                           std::isdigit(static_cast<unsigned char>(ch)) ||
                           std::string("bdfhklt").find(ch) != std::string::npos;
      const bool descends = std::string("gjpqy").find(ch) != std::string::npos;
      r.height = static_cast<int16_t>(is_tall ? 30 : descends ? 27 : 20);
      r.top = static_cast<int16_t>(y_ + (is_tall ? 0 : 10));
      start = false;
      last = &r;
    }
    last->line_flags |= kLineWordEnd | kLineEnd;
    end_line();
  }

  CharRecord& rec(int i) { return char_buffer_state().char_buffer[i]; }

  std::string line_text(int first) {
    std::string out;
    for (int i = first; rec(i).code != kCodeNewline; ++i) {
      if (rec(i).line_flags & kLineDeleted) continue;
      if ((rec(i).line_flags & kLineWordStart) && !out.empty()) out += ' ';
      out += static_cast<char>(rec(i).code);
    }
    return out;
  }

  // A context loaded over the buffer, as the driver has it after pass 1.
  LineContext* load() {
    CharBufferModule& b = char_buffer_state();
    metrics_.assign(static_cast<size_t>(line_metrics_capacity()), LineMetrics{});
    b.line_metrics = metrics_.data();
    b.first_unflushed = b.char_count;
    ctx_ = line_ctx_alloc();
    EXPECT_NE(ctx_, nullptr);
    line_ctx_load(ctx_);
    postprocess_buffers_alloc(ctx_);
    ctx_->records_end = ctx_->char_records + ctx_->batch_count;
    int lines = 0;
    for (int i = 0; i < ctx_->batch_count; ++i) lines += rec(i).code == kCodeNewline;
    ctx_->last_line = lines - 1;
    return ctx_;
  }

  std::vector<LineMetrics> metrics_;
  LineContext* ctx_ = nullptr;
};

TEST_F(LinePasses, EveryWorkingBufferRequestCanFailAndRaises1902) {
  // Two line buffers, the chain links and heads, eleven work tables (the
  // gap and height histograms among them) and the two font tables: each is
  // a heap request of its own, and a missing one stops the batch with 1902.
  text_line("abc");
  CharBufferModule& b = char_buffer_state();
  metrics_.assign(static_cast<size_t>(line_metrics_capacity()), LineMetrics{});
  b.line_metrics = metrics_.data();
  b.first_unflushed = b.char_count;
  constexpr int kRequests = 2 + 2 + kWorkTableCount + 2;
  for (long nth = 1; nth <= kRequests + 1; ++nth) {
    SCOPED_TRACE(nth);
    LineContext* ctx = line_ctx_alloc();
    ASSERT_NE(ctx, nullptr);
    line_ctx_load(ctx);
    fault_arm(nth);
    const int status = run_guarded([&] {
      postprocess_buffers_alloc(ctx);
      return 0;
    });
    const bool fired = fault_fired();
    fault_disarm();
    EXPECT_EQ(status, nth <= kRequests ? 1902 : 0);
    EXPECT_EQ(fired, nth <= kRequests);
    if (status == 0) {
      for (int k = 0; k < kWorkTableCount; ++k) EXPECT_NE(ctx->work_tables[k], nullptr);
      postprocess_buffers_release(ctx);
    }
    line_ctx_free(ctx);
  }
}

TEST_F(LinePasses, Pass3TurnsPendingDigitShapesIntoLetters) {
  struct Case {
    const char* text;
    int at;        // the digit shape's index
    bool pending;  // flagged to be decided again
    bool descends;
    const char* allowed;  // allowed-character string, or null
    const char* want;
  };
  const Case cases[] = {
      {"ca5e", 2, true, false, nullptr, "case"},
      {"do9", 2, true, true, nullptr, "dog"},
      // A '5' never becomes 'g', even when it descends.
      {"pa5", 2, true, true, nullptr, "pas"},
      // Only pending records are changed.
      {"do9", 2, false, true, nullptr, "do9"},
      // 's' not allowed: the record stays as it is, still pending.
      {"ca5e", 2, true, false, "cae5", "ca5e"},
      // A 'B' at the x-line reads as a small letter in any word.
      {"aB", 1, true, false, nullptr, "as"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TearDown();
    SetUp();
    if (c.allowed) {
      set_allowed_string(reinterpret_cast<const uint8_t*>(c.allowed));
      build_allowed_chars(allowed_string(), 1);
    }
    text_line(c.text);
    CharRecord& shape = rec(c.at);
    shape.top = static_cast<int16_t>(100 + 10);  // from the x-line ...
    shape.height = static_cast<int16_t>(c.descends ? 27 : 20);  // ... down
    if (c.pending) shape.line_flags |= kLinePending;
    LineContext* ctx = load();
    postprocess_pass3(ctx, false);
    EXPECT_EQ(line_text(0), c.want);
    const bool changed = std::string(c.text) != c.want;
    EXPECT_EQ((rec(c.at).flags & 0x800000) != 0, changed);
    if (c.pending) {
      EXPECT_EQ((rec(c.at).line_flags & kLinePending) != 0, !changed);
    }
  }
}

TEST_F(LinePasses, Pass4RestoresMarkedRecordsOfPendingWordsAndClearsTheSymbolFlag) {
  text_line("abc def");
  text_line("ghi");
  // "abc" holds a pending 'b': its other records lose the "settle again"
  // mark. "def" has no pending record and keeps its marks.
  rec(0).line_flags |= kLineDeleted;
  rec(1).line_flags |= kLinePending;
  rec(2).line_flags |= kLineDeleted;
  rec(3).line_flags |= kLineDeleted;
  rec(5).line_flags |= kLineDeleted;
  LineContext* ctx = load();
  // Only the second line is flagged for the symbol fixes: they find the
  // line's words again, which clears every mark of a flagged line.
  metrics_[0].flags = 0;
  metrics_[1].flags = 0x40 | 0x80;
  postprocess_pass4(ctx);
  EXPECT_FALSE(rec(0).line_flags & kLineDeleted);
  EXPECT_FALSE(rec(2).line_flags & kLineDeleted);
  EXPECT_TRUE(rec(1).line_flags & kLinePending);
  EXPECT_TRUE(rec(3).line_flags & kLineDeleted);
  EXPECT_TRUE(rec(5).line_flags & kLineDeleted);
  EXPECT_EQ(metrics_[0].flags, 0);
  EXPECT_EQ(metrics_[1].flags, 0x80);
  EXPECT_EQ(ctx->pass, 4);
}

TEST_F(LinePasses, ClosingPassComposesAccentsOnSettledLines) {
  constexpr int kAcute = 131;
  struct Case {
    int language;
    int final;
    bool composed[3];  // per line
  };
  const Case cases[] = {
      {4, 0, {true, true, false}},  // the batch's last line may continue
      {4, 1, {true, true, true}},   // the page's last batch: every line
      {1, 1, {false, false, false}},  // English has no accented forms
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "language " << c.language << " final " << c.final);
    TearDown();
    SetUp();
    engine_state().language_bits = c.language;
    build_allowed_chars(nullptr, c.language);
    int starts[3];
    for (int line = 0; line < 3; ++line) {
      starts[line] = char_buffer_state().char_count;
      text_line("cafe");
      CharRecord& e = rec(starts[line] + 3);
      e.accent = kAcute;
      // Settled as a small capital: the pending mark goes with the line.
      e.line_flags |= kLineSmallCapsFirst | kLinePending;
    }
    rec(starts[1] + 4).line_flags |= kLineWordEnd;  // line 1 ends a region
    LineContext* ctx = load();
    postprocess_closing_pass(ctx, c.final);
    for (int line = 0; line < 3; ++line) {
      SCOPED_TRACE(line);
      const CharRecord& e = rec(starts[line] + 3);
      EXPECT_EQ(metrics_[static_cast<size_t>(line)].first_record, starts[line]);
      EXPECT_EQ(metrics_[static_cast<size_t>(line)].flags, line == 1 ? 0x80 : 0);
      const bool settled = c.final || line < 2;
      EXPECT_EQ((e.line_flags & kLinePending) == 0, settled);
      if (c.composed[line]) {
        EXPECT_NE(e.code, 'e');
        EXPECT_EQ(code_accent(e.code), kAcute);
      } else {
        EXPECT_EQ(e.code, 'e');
      }
    }
  }
}

}  // namespace
