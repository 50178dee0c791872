// The page's word passes over hand-built batches: the give-up rule, the
// abbreviation period, the spacing retry, the document word list of a
// batch, replacements in the page buffer and the batch hand-over of the
// end-of-batch pass.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "1_base/error.h"
#include "2_records/char_buffer.h"
#include "2_records/char_visible.h"
#include "2_records/code_maps.h"
#include "2_records/glyph_image.h"
#include "3_geometry/glyph_ops.h"
#include "5_glyphs/templates.h"
#include "6_lines/char_recheck.h"
#include "7_lexicon/doc_words.h"
#include "7_lexicon/font_stats.h"
#include "7_lexicon/lexicon_language.h"
#include "7_lexicon/lexicon_reader.h"
#include "7_lexicon/lexicon_session.h"
#include "7_lexicon/word_correct.h"
#include "7_lexicon/word_passes.h"
#include "8_driver/buffer_flush.h"
#include "core/drawn_page.h"
#include "dictionary_page_fixture.h"
#include "lexicon_fixture.h"

namespace {

constexpr uint32_t kEngineMode = 0x8A220785u;

class PageWords : public DictionaryPageFixture {
 protected:
  void TearDown() override {
    postproc_free_all();
    close_session();
    DictionaryPageFixture::TearDown();
  }
  void open_session(int language, const std::vector<uint8_t>* block = nullptr) {
    close_session();
    open_dictionary(language, block);
    engine_state().lexicon_session = session_;
    engine_state().language_bits = language;
  }
  void close_session() {
    close_dictionary();
    engine_state().lexicon_session = nullptr;
  }

  // Appends a line of words (one space = a gap of `gap` pixels; '|' = a
  // word break of 2 pixels, the narrowest of the line) and its newline.
  void line(const std::string& text, int gap = 20) {
    CharBufferModule& b = char_buffer_state();
    starts_.push_back(b.char_count);
    int x = 100;
    bool start = true;
    for (size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c == ' ' || c == '|') continue;
      CharRecord& r = b.char_buffer[b.char_count++];
      r = CharRecord{};
      r.code = int16_t(uint8_t(c));
      r.top = int16_t(y_);
      r.left = int16_t(x);
      r.width = 16;
      r.height = 24;
      r.ink_percent = 40;
      r.font_class = 1;
      r.confidence = 90;
      if (start) r.line_flags |= kLineWordStart;
      start = false;
      const char next = i + 1 < text.size() ? text[i + 1] : ' ';
      if (next == ' ' || next == '|') {
        r.line_flags |= kLineWordEnd;
        start = true;
      }
      x += 18 + (next == ' ' ? gap : 0);
    }
    b.char_buffer[b.char_count - 1].line_flags |= kLineEnd;
    CharRecord& nl = b.char_buffer[b.char_count++];
    nl = CharRecord{};
    nl.code = kCodeNewline;
    y_ += 40;
  }

  // Runs one batch of the records in the buffer through the word passes.
  PostprocContext* run(int final = 0, uint16_t word_options = 0) {
    CharBufferModule& b = char_buffer_state();
    metrics_.assign(starts_.size() + 1, LineMetrics{});
    for (size_t i = 0; i < starts_.size(); ++i) metrics_[i].first_record = int16_t(starts_[i]);
    int count = b.char_count;
    int capacity = b.char_capacity;
    PostprocContext* ctx = postprocess_page_text(kEngineMode, b.char_buffer, &count, &capacity,
                                                 metrics_.data(), int(starts_.size()), word_options,
                                                 " ", 1, session_, final);
    b.char_count = count;
    return ctx;
  }
  std::string text() const {
    const CharBufferModule& b = char_buffer_state();
    std::string out;
    for (int i = 0; i < b.char_count; ++i) {
      const CharRecord& r = b.char_buffer[i];
      if (r.code == kCodeNewline) {
        out += '\n';
        continue;
      }
      if (!char_is_visible(&r)) continue;
      if ((r.line_flags & kLineWordStart) && !out.empty() && out.back() != '\n') out += ' ';
      out += char(r.code);
    }
    return out;
  }

  std::vector<int> starts_;
  std::vector<LineMetrics> metrics_;
  int y_ = 100;
};

// n words of one kind per line, ten to a line.
std::vector<std::string> word_lines(const char* word, int n) {
  std::vector<std::string> lines;
  for (int i = 0; i < n; i += 10) {
    std::string l;
    for (int k = i; k < n && k < i + 10; ++k) {
      if (!l.empty()) l += ' ';
      l += word;
    }
    lines.push_back(l);
  }
  return lines;
}

TEST_F(PageWords, GivingUpFollowsTheFoundShareOfCheckedWords) {
  struct Case {
    int dpi, checked, found, attempted;
    bool gives_up;
  };
  const Case cases[] = {
      {300, 70, 38, 30, true},  {300, 70, 39, 30, false}, {300, 69, 0, 30, false},
      {200, 50, 24, 60, true},  {200, 50, 25, 60, false}, {200, 49, 0, 60, false},
      {250, 70, 38, 30, true},  {249, 50, 24, 60, true},
      // Before the correction has been tried on enough words the found
      // share alone does not give the page up.
      {300, 70, 0, 29, false},  {200, 50, 0, 59, false},  {249, 50, 0, 30, false},
  };
  for (const Case& c : cases) {
    PostprocContext ctx{};
    ctx.checked_words = uint16_t(c.checked);
    ctx.found_words = uint16_t(c.found);
    ctx.attempted_words = uint16_t(c.attempted);
    ctx.corrected_words = uint16_t(c.attempted);
    EXPECT_EQ(give_up_due(&ctx, c.dpi, false), c.gives_up)
        << c.dpi << " " << c.checked << " " << c.found << " " << c.attempted;
    EXPECT_EQ(give_up_due(&ctx, c.dpi, true), c.gives_up)
        << c.dpi << " " << c.checked << " " << c.found << " " << c.attempted;
  }
  // After a batch's correction the other counters count too.
  PostprocContext ctx{};
  ctx.well_read_words = 40;
  ctx.good_words = 26;  // 65 percent
  EXPECT_TRUE(give_up_due(&ctx, 300, true));
  EXPECT_FALSE(give_up_due(&ctx, 300, false));
  ctx.good_words = 27;
  EXPECT_FALSE(give_up_due(&ctx, 300, true));
  ctx = PostprocContext{};
  ctx.attempted_words = 60;
  ctx.corrected_words = 14;
  EXPECT_TRUE(give_up_due(&ctx, 200, true));
  ctx.corrected_words = 15;
  EXPECT_FALSE(give_up_due(&ctx, 200, true));
}

// A page whose first pass finds fewer than half its words may be a page
// misread in its own language: it is corrected, and given up only when
// the correction, tried on enough words, does not mend them.
TEST_F(PageWords, APageOfMostlyUnknownWordsIsCorrectedBeforeItIsGivenUp) {
  struct Case {
    int dpi, found, checked;
    bool gives_up;
  };
  // 26 unknown words at 200 dpi are fewer than the correction needs to
  // be judged; 32 at 300 dpi are more, and none of them can be mended.
  const Case cases[] = {{200, 24, 50, false}, {300, 38, 70, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dpi << " dpi, " << c.found << " found");
    TearDown();
    SetUp();
    open_session(1);
    engine_state().page_dpi = c.dpi;
    starts_.clear();
    for (const std::string& l : word_lines("house", c.found)) line(l);
    // Unknown words each seen once and too short to count as well read or
    // to enter the document word list.
    std::string unknown;
    for (int i = 0; i < c.checked - c.found; ++i) {
      if (i > 0 && i % 10 == 0) {
        line(unknown);
        unknown.clear();
      }
      if (!unknown.empty()) unknown += ' ';
      unknown += std::string("q") + char('w' + i / 10) + char('a' + i % 10);
    }
    line(unknown);
    PostprocContext* ctx = run(0);
    ASSERT_NE(ctx, nullptr);
    EXPECT_GE(ctx->checked_words, c.checked);
    EXPECT_GE(ctx->found_words, c.found);
    EXPECT_EQ(ctx->give_up != 0, c.gives_up);
    CharBufferModule& b = char_buffer_state();
    if (!c.gives_up) {
      // The correction went down to the page's last word.
      EXPECT_EQ(ctx->attempted_words, c.checked - c.found);
      EXPECT_EQ(b.char_buffer[starts_.back()].line_flags & 0xC000, 0xC000);
      continue;
    }
    EXPECT_GE(ctx->attempted_words, c.dpi >= 250 ? 30 : 60) << "corrected before giving up";
    // At the page's end the marks of the checked words go.
    for (int i = 0; i < b.char_count; ++i) b.char_buffer[i].line_flags |= kLineNotInDictionary;
    starts_.clear();
    run(1);
    for (int i = 0; i < b.char_count; ++i) {
      if (char_is_visible(&b.char_buffer[i])) {
        EXPECT_EQ(b.char_buffer[i].line_flags & kLineNotInDictionary, 0) << i;
      }
    }
  }
}

// A capital read inside a lower-case word (a typewritten o whose slash
// rises above the x-height read as the capital) becomes lower case when
// the word is then known: the word is read as known, not left to the
// correction, which would mark it corrected.
TEST_F(PageWords, ACapitalInsideAWordBecomesLowerCaseWhenTheWordIsThenKnown) {
  const std::vector<uint8_t> block = build_language_block("english", {"we", "saw", "house", "garden"});
  struct Case {
    const char* word;
    bool from_set;  // the capital was read from a case set
    const char* want;
    bool corrected;  // replaced by the correction, not read as known
  };
  const Case cases[] = {
      {"hOuse", false, "house", false},  {"houSe", false, "house", false},
      {"garDen", true, "garden", false}, {"garDen", false, "garden", true},  // D and d differ in shape
      {"hOuSe", false, "hOuSe", false},  // two capitals
      {"qOxzk", false, "qOxzk", false},  // unknown either way
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.word << (c.from_set ? " from a set" : ""));
    TearDown();
    SetUp();
    open_session(1, &block);
    starts_.clear();
    line(std::string("we saw ") + c.word);
    CharBufferModule& b = char_buffer_state();
    if (c.from_set) {
      for (int i = 0; i < b.char_count; ++i)
        if (b.char_buffer[i].code == 'D') b.char_buffer[i].flags |= kCharIsSet;
    }
    PostprocContext* ctx = run(0);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(text(), std::string("we saw ") + c.want + "\n");
    const int word = starts_[0] + 5;  // the third word's first record
    EXPECT_EQ((b.char_buffer[word].line_flags & kLineCorrected) != 0, c.corrected);
  }
}

TEST_F(PageWords, ACommaAfterAnAbbreviationBecomesItsPeriod) {
  // A dictionary that knows "etc." only with its period.
  const std::vector<uint8_t> block = build_language_block("english", {"etc.", "house", "garden"});
  open_session(1, &block);
  PostprocContext probe{};
  probe.session = session_;
  if (word_in_lexicon(&probe, reinterpret_cast<const uint8_t*>("etc")))
    GTEST_SKIP() << "the dictionary reader accepts the word without its period";
  ASSERT_EQ(word_in_lexicon(&probe, reinterpret_cast<const uint8_t*>("etc.")), 1);
  line("house etc, garden");
  run(0);
  EXPECT_EQ(text(), "house etc. garden\n");
}

TEST_F(PageWords, SpacingIsRetriedForALineWithAFewKnownWords) {
  // Ten checked words; "hou|se" and "gar|den" part at the narrowest gap of
  // the line. Joined they are known, and the found count grows by two.
  struct Case {
    int language;
    const char* line;
    const char* after;
  };
  const Case cases[] = {
      // 3 of 10 found: the narrowest breaks go, the new words are known.
      {1, "the and was hou|se gard|en qxzv wqk wbx", "the and was house garden qxzv wqk wbx\n"},
      // 2 of 10 (20 percent): left as it is.
      {1, "the and qxz hou|se gard|en qxzv wqk wbx", "the and qxz hou se gard en qxzv wqk wbx\n"},
      // 3 of 10 but the joins find nothing: the old spacing comes back.
      {1, "the and was qx|zv gq|zv qxzv wqk wbx", "the and was qx zv gq zv qxzv wqk wbx\n"},
      // German, where the retry runs as well.
      {8, "und der die zwi|schen ge|stern qxzv wqk wbx", "und der die zwischen gestern qxzv wqk wbx\n"},
      {8, "und der qxz zwi|schen ge|stern qxzv wqk wbx", "und der qxz zwi schen ge stern qxzv wqk wbx\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TearDown();
    SetUp();
    open_session(c.language);
    starts_.clear();
    line(c.line);
    run(0);
    EXPECT_EQ(text(), c.after);
  }
}

TEST_F(PageWords, TheKeepSpacingOptionStopsTheRetry) {
  open_session(1);
  line("the and was hou|se gard|en qxzv wqk wbx");
  run(0, kWordOptionKeepSpacing);
  EXPECT_EQ(text(), "the and was hou se gard en qxzv wqk wbx\n");
}

TEST_F(PageWords, RecurringUnknownWordsStayInTheDocumentList) {
  open_session(1);
  // Capitalised words need 3 sightings in a batch, lower-case ones 7.
  line("Quillane Quillane Vellumo Vellumo Vellumo");
  line("glyphic glyphic glyphic glyphic glyphic glyphic glyphic");
  line("trawlex trawlex trawlex trawlex trawlex trawlex");
  PostprocContext* ctx = run(0);
  ASSERT_NE(ctx, nullptr);
  auto seen = [&](const char* w) { return doc_list_lookup(ctx->doc_list, reinterpret_cast<const uint8_t*>(w)); };
  EXPECT_EQ(seen("Quillane"), 0);
  EXPECT_EQ(seen("Vellumo"), 3);
  EXPECT_EQ(seen("glyphic"), 7);
  EXPECT_EQ(seen("trawlex"), 0);
}

TEST_F(PageWords, WithoutADictionaryWordsAreSplitAndFontsCountedOnly) {
  line("the and was hou|se gard|en qxzv wqk wbx");
  PostprocContext* ctx = run(0);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(text(), "the and was hou se gard en qxzv wqk wbx\n");
  EXPECT_EQ(ctx->found_words, 0);
  EXPECT_GT(font_stats_node_count(), 0);
}

TEST_F(PageWords, AReplacementMovesTheRestOfTheBatch) {
  open_session(1);
  line("one two three");
  line("four");
  PostprocContext* ctx = run(0);
  CharBufferModule& b = char_buffer_state();
  ctx->records_first = b.char_buffer;
  ctx->records_end = b.char_buffer + b.char_count;
  ctx->capacity_end = b.char_buffer + b.char_count + 2;
  ctx->metrics_index = 0;
  NodePool* pool = node_pool_create(8, sizeof(WordRecord));
  ListNode* head = node_pool_list_head(pool);
  ASSERT_EQ(split_words(b.char_buffer, b.char_buffer + 11, pool, head, ' '), 3);
  ListNode* two = head->next->next;
  CharRecord longer[5];
  for (int i = 0; i < 5; ++i) {
    longer[i] = *word_of(two)->first;
    longer[i].code = int16_t("twice"[i]);
    longer[i].line_flags = i == 0 ? kLineWordStart : i == 4 ? kLineWordEnd : 0;
  }
  // "two" (3 records) becomes "twice" (5): everything behind moves by 2.
  EXPECT_EQ(replace_word_chars(ctx, word_of(two)->first, word_of(two)->end, longer, longer + 5, pool, two), 2);
  b.char_count += 2;
  EXPECT_EQ(text(), "one twice three\nfour\n");
  EXPECT_EQ(metrics_[1].first_record, 12 + 2);
  EXPECT_EQ(word_of(two)->item_count, 5);
  EXPECT_EQ(word_of(head->prev)->first->code, 't');
  EXPECT_EQ(word_of(head->prev)->first - b.char_buffer, 6 + 2);
  // No room for one more record.
  int code = 0;
  try {
    replace_word_chars(ctx, word_of(two)->first, word_of(two)->end, longer, longer + 5, pool, two);
    CharRecord six[6] = {longer[0], longer[1], longer[2], longer[3], longer[4], longer[4]};
    replace_word_chars(ctx, word_of(two)->first, word_of(two)->end, six, six + 6, pool, two);
  } catch (const EngineError& e) {
    code = e.code;
  }
  EXPECT_EQ(code, 7701);
  // A word replaced by nothing leaves the list.
  ListNode* one = head->next;
  replace_word_chars(ctx, word_of(one)->first, word_of(one)->end, longer, longer, pool, one);
  EXPECT_EQ(list_count(head), 2);
  node_pool_free(pool);
}

// A stand-in for the word passes that lengthens the batch's first record
// into three, within the room it is given.
PostprocContext fake_context;
int fake_room = 0;
PostprocContext* lengthen_first_record(uint32_t, CharRecord* first, int* count, int* capacity,
                                       LineMetrics* metrics, int metrics_count, uint16_t,
                                       const char*, int, void*, int) {
  fake_room = *capacity;
  if (*count + 2 > *capacity) throw_error(kErrReplaceOverflow);
  std::memmove(first + 3, first + 1, sizeof(CharRecord) * size_t(*count - 1));
  first[1] = first[0];
  first[2] = first[0];
  *count += 2;
  fake_context.line_metrics = metrics;
  fake_context.line_count = metrics_count;
  return &fake_context;
}

TEST_F(PageWords, RecordsKeptForTheNextBatchComeOutUnchanged) {
  // A batch of two lines, and a last line kept for the next batch.
  line("ab cd");
  line("ef");
  CharBufferModule& b = char_buffer_state();
  const int batch = b.char_count;
  line("kept line");
  const int kept = b.char_count - batch;
  const std::vector<CharRecord> tail(b.char_buffer + batch, b.char_buffer + b.char_count);
  b.first_unflushed = batch;
  std::vector<LineMetrics> metrics(4);
  run_batch_postprocess(&lengthen_first_record, metrics.data(), 2, 0);
  EXPECT_EQ(fake_room, b.char_capacity - kept) << "the kept records are no room of the batch";
  EXPECT_EQ(b.first_unflushed, batch + 2);
  EXPECT_EQ(b.char_count, batch + 2 + kept);
  for (int i = 0; i < kept; ++i)
    EXPECT_EQ(std::memcmp(&b.char_buffer[batch + 2 + i], &tail[size_t(i)], sizeof(CharRecord)), 0) << i;
  // A batch that would grow into the kept records raises 7701 instead.
  b.char_capacity = batch + kept + 1;
  int code = 0;
  try {
    run_batch_postprocess(&lengthen_first_record, metrics.data(), 2, 0);
  } catch (const EngineError& e) {
    code = e.code;
  }
  EXPECT_EQ(code, 7701);
}

}  // namespace

namespace {

TEST_F(PageWords, ACapitalReadFromACaseSetBecomesLowerCaseInsideASentence) {
  // Below 250 dpi. A capital whose lower-case form would carry a dot (or
  // an accent) was read without one and stays.
  open_session(1);
  line("we saw Ice and Cat there");
  CharBufferModule& b = char_buffer_state();
  for (int i = 0; i < b.char_count; ++i)
    if (b.char_buffer[i].code == 'I' || b.char_buffer[i].code == 'C') b.char_buffer[i].flags |= kCharIsSet;
  run(0);
  EXPECT_EQ(text(), "we saw Ice and cat there\n");
}

TEST_F(PageWords, AtHighResolutionCapitalsStay) {
  open_session(1);
  engine_state().page_dpi = 300;
  line("we saw Ice and Cat there");
  CharBufferModule& b = char_buffer_state();
  for (int i = 0; i < b.char_count; ++i)
    if (b.char_buffer[i].code == 'C') b.char_buffer[i].flags |= kCharIsSet;
  run(0);
  EXPECT_EQ(text(), "we saw Ice and Cat there\n");
}

}  // namespace

namespace {

TEST(SpellingChoice, TheBestSpellingMustReadBetterThanTheWord) {
  const struct {
    int s0;
    std::vector<int> scores;  // in the order tried
    bool counts, replaces;
    int best;
  } cases[] = {
      {100, {18}, false, false, -1},       // below 100 x 51 / 256 = 19
      {100, {19}, true, false, 19},        // counts: the word has alternatives
      {100, {100}, true, false, 100},      // exactly the word's own score
      {100, {101}, true, true, 101},
      {100, {120, 120, 110}, true, true, 120},
      {0, {0}, false, false, -1},          // the threshold is at least 1
      {0, {1}, true, true, 1},
      {254, {50, 254}, true, false, 254},  // 254 x 51 / 256 = 50
  };
  for (const auto& c : cases) {
    SpellingChoice choice(c.s0);
    for (int s : c.scores) choice.offer(s);
    EXPECT_EQ(choice.any, c.counts) << c.s0 << " " << c.scores.back();
    EXPECT_EQ(choice.replaces(), c.replaces) << c.s0 << " " << c.scores.back();
    EXPECT_EQ(choice.best, c.best) << c.s0 << " " << c.scores.back();
  }
  // Of two equal scores the first tried stays (the composed form before
  // the expanded one).
  SpellingChoice tie(80);
  EXPECT_TRUE(tie.offer(90));
  EXPECT_FALSE(tie.offer(90));
  EXPECT_TRUE(tie.offer(91));
}

TEST(SpellingChoice, AReadingThatFitsTheFontsWorseStaysBelowTheWord) {
  const struct {
    int s0, score;
    bool fits;
    int capped;
  } cases[] = {
      {80, 95, false, 79}, {80, 80, false, 79}, {80, 79, false, 79},
      {80, 95, true, 95},  {0, 10, false, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SpellingChoice(c.s0).capped(c.score, c.fits), c.capped)
        << c.s0 << " " << c.score << " " << c.fits;
}

TEST_F(PageWords, TheLineCorrectionMarksUnknownWordsAndClearsTheDoubtOfKnownOnes) {
  const std::vector<uint8_t> block = build_language_block("english", {"we", "saw", "there"});
  open_session(1, &block);
  line("we saw qxzvk there");
  CharBufferModule& b = char_buffer_state();
  CharRecord* r = b.char_buffer;
  // "saw": letters 2..4, doubtful.
  for (int i = 2; i <= 4; ++i) {
    r[i].flags |= 0x8000000 | 0x400000;
    r[i].line_flags |= 0x1000;
  }
  run(0);
  EXPECT_EQ(text(), "we saw qxzvk there\n");
  for (int i = 2; i <= 4; ++i) {
    EXPECT_EQ(r[i].flags & 0x8400000, 0u) << i;
    EXPECT_EQ(r[i].line_flags & 0x1000, 0) << i;
  }
  EXPECT_EQ(r[0].line_flags & 0xC000, 0) << "found";
  EXPECT_EQ(r[5].line_flags & 0xC000, 0xC000) << "checked, not found";
  EXPECT_EQ(r[10].line_flags & 0xC000, 0) << "found";
}

// A word hyphenated at a line's end takes the first word of the next
// line; the rest of that line is still checked and corrected.
TEST_F(PageWords, TheLineAfterAHyphenatedWordIsCorrectedPastItsFirstWord) {
  const std::vector<uint8_t> block =
      build_language_block("english", {"we", "saw", "there", "example", "again"});
  open_session(1, &block);
  line("we saw an ex-");
  line("ample qxzvk there again");
  line("we saw qxzvk");
  run(0);
  const CharBufferModule& b = char_buffer_state();
  auto first_of = [&](int line_index, int word) {
    int w = -1;
    for (int i = starts_[size_t(line_index)]; i < b.char_count; ++i)
      if ((b.char_buffer[i].line_flags & kLineWordStart) && ++w == word) return b.char_buffer[i];
    return CharRecord{};
  };
  EXPECT_EQ(first_of(1, 1).line_flags & 0xC000, 0xC000) << "checked, not found";
  EXPECT_EQ(first_of(1, 2).line_flags & 0xC000, 0) << "found";
  EXPECT_EQ(first_of(2, 2).line_flags & 0xC000, 0xC000) << "the line after";
}

TEST_F(PageWords, LettersReadAgainAreScoredAgainstTheirOwnTemplates) {
  ASSERT_GE(run_guarded([] { return load_template_set(kTemplateSetBuiltin); }), 1);
  engine_state().template_sets = 1;
  const std::vector<uint8_t> block = build_language_block("english", {"we", "saw", "there"});
  open_session(1, &block);
  line("we saw qxzvk there");
  CharBufferModule& b = char_buffer_state();
  std::vector<CharRecord> boxes(b.char_buffer + 5, b.char_buffer + 10);  // qxzvk
  store_drawn_page(1600, 2208, [&](int y, int x) {
    for (const CharRecord& c : boxes)
      if (y >= c.top + 2 && y < c.top + c.height - 2 && x >= c.left + 3 && x < c.left + c.width - 3)
        return true;
    return false;
  });
  run(0);
  EXPECT_EQ(b.letter_scoring_flag, 0);
  ASSERT_EQ(text(), "we saw qxzvk there\n");
  for (int i = 5; i < 10; ++i) {
    const CharRecord& r = b.char_buffer[i];
    EXPECT_TRUE(r.flags & kCharRescored) << i;
    GlyphImage glyph{};
    CharRecord* one[] = {&b.char_buffer[i]};
    ASSERT_EQ(glyph_from_boxes(&glyph, one, 1), 1);
    const uint8_t code = uint8_t(r.code);
    uint8_t score = 0;
    score_word_letters(&glyph, &code, &score, 1);
    EXPECT_EQ(r.confidence, score) << i;
  }
  release_template_set();
}

}  // namespace
