// The second recognition pass over a rendered line: words the dictionary
// rejects are read again from the page image through the line segmenter
// and replaced only where the new reading is better; the page's line state
// comes back after the pass; an error raised inside the pass leaves
// nothing behind for the next page.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "1_base/error.h"
#include "1_base/fault.h"
#include "2_records/char_buffer.h"
#include "2_records/char_visible.h"
#include "2_records/font_class.h"
#include "5_glyphs/glyph_queue.h"
#include "5_glyphs/templates.h"
#include "7_lexicon/lexicon_language.h"
#include "7_lexicon/word_passes.h"
#include "8_driver/buffer_flush.h"
#include "8_driver/entry.h"
#include "8_driver/segment.h"
#include "core/drawn_page.h"
#include "core/own_process.h"
#include "core/render_text.h"
#include "core/text_pages.h"
#include "dictionary_page_fixture.h"
#include "vellumo/ocr.h"

namespace {

// Vellumo's option word with the option that asks for the pass.
constexpr uint32_t kPassOptionWord = 0x8A220785u | 0x10;
constexpr const char* kFont = "liberation2/LiberationSerif-Regular.ttf";

const LineSegmenterHooks kSegmenter{&segment_line, &segment_state_save, &segment_state_restore,
                                    &segment_line_open, &finish_text};

// What the nested readings see of the engine, through a segmenter that
// watches before it reads.
struct NestedView {
  int calls = 0;
  int out_of_place = 0;
  CharRecord* page_buffer = nullptr;
  FontClass* page_classes = nullptr;
};
NestedView nested;

int watching_segmenter(BitImage* line) {
  const CharBufferModule& b = char_buffer_state();
  ++nested.calls;
  const bool in_place = b.second_pass_active == 1 && b.char_buffer != nested.page_buffer &&
                        b.char_capacity == 500 && b.char_line_limit == 250 && b.char_count == 0 &&
                        b.letter_scoring_flag == 0 &&
                        font_class_table().font_classes != nested.page_classes;
  if (!in_place) ++nested.out_of_place;
  return segment_line(line);
}
const LineSegmenterHooks kWatchingSegmenter{&watching_segmenter, &segment_state_save,
                                            &segment_state_restore, &segment_line_open,
                                            &finish_text};

// Hooks that refuse the pass: the segmenter in the middle of a line, or no
// room for the segmenter's saved state.
bool line_always_open() { return true; }
SegmenterState* save_without_room(SegmenterState*) { return nullptr; }
const LineSegmenterHooks kMidLineSegmenter{&watching_segmenter, &segment_state_save,
                                           &segment_state_restore, &line_always_open, &finish_text};
const LineSegmenterHooks kNoRoomSegmenter{&watching_segmenter, &save_without_room,
                                          &segment_state_restore, &segment_line_open, &finish_text};

class SecondPass : public DictionaryPageFixture {
 protected:
  static constexpr int kWidth = 800;
  static constexpr int kHeight = 128;
  static constexpr int kBaseline = 70;

  void SetUp() override {
    DictionaryPageFixture::SetUp();
    font_ = training_font(kFont);
    EngineState& e = engine_state();
    e.page_width = kWidth;
    e.page_height = kHeight;
    e.option_word = kPassOptionWord;
    glyph_queue_init(e.queue_pool_size);
    ASSERT_GE(run_guarded([] { return load_template_set(kTemplateSetBuiltin); }), 1);
    e.template_sets = 1;
    open_dictionary(kLanguageEnglish);
    e.lexicon_session = session_;
    second_pass_set_segmenter(&kSegmenter);
  }
  void TearDown() override {
    postproc_free_all();
    second_pass_set_segmenter(nullptr);
    engine_state().lexicon_session = nullptr;
    release_template_set();
    DictionaryPageFixture::TearDown();
  }

  // Draws the words of `shown` on the page and fills the buffer with one
  // line that reads `read` (letter for letter over the drawn letters).
  void line(const std::vector<std::string>& shown, const std::vector<std::string>& read) {
    TestBitmap page(kWidth, kHeight);
    TextRenderer text(font_, 32);
    ASSERT_TRUE(text.ok());
    CharBufferModule& b = char_buffer_state();
    int x = 40;
    for (size_t w = 0; w < shown.size(); ++w) {
      ASSERT_EQ(shown[w].size(), read[w].size());
      for (size_t i = 0; i < shown[w].size(); ++i) {
        // Each letter alone first, for its box.
        TestBitmap alone(kWidth, kHeight);
        const std::string letter(1, shown[w][i]);
        const int next = text.draw(alone, letter, x, kBaseline);
        text.draw(page, letter, x, kBaseline);
        CharRecord& r = b.char_buffer[b.char_count++];
        r = CharRecord{};
        r.code = int16_t(uint8_t(read[w][i]));
        set_ink_box(alone, &r);
        r.font_class = 1;
        r.confidence = 90;
        r.ink_percent = 40;
        if (i == 0) r.line_flags |= kLineWordStart;
        if (i + 1 == shown[w].size()) r.line_flags |= kLineWordEnd;
        x = next;
      }
      x += 18;
    }
    b.char_buffer[b.char_count - 1].line_flags |= kLineEnd;
    CharRecord& nl = b.char_buffer[b.char_count++];
    nl = CharRecord{};
    nl.code = kCodeNewline;
    store_drawn_page(kWidth, kHeight, [&page](int y, int xx) { return page.pixel(y, xx); });
  }

  static void set_ink_box(const TestBitmap& g, CharRecord* r) {
    int top = g.height, left = g.width, bottom = -1, right = -1;
    for (int y = 0; y < g.height; ++y)
      for (int x = 0; x < g.width; ++x)
        if (g.pixel(y, x)) {
          top = std::min(top, y);
          left = std::min(left, x);
          bottom = std::max(bottom, y);
          right = std::max(right, x);
        }
    r->top = int16_t(top);
    r->left = int16_t(left);
    r->height = int16_t(bottom - top + 1);
    r->width = int16_t(right - left + 1);
  }

  // The batch through the page's word passes, as the end of a page hands
  // it over.
  void run_passes() {
    CharBufferModule& b = char_buffer_state();
    metrics_.assign(2, LineMetrics{});
    int count = b.char_count;
    int capacity = b.char_capacity;
    ASSERT_NE(postprocess_page_text(engine_state().option_word, b.char_buffer, &count, &capacity,
                                    metrics_.data(), 1, 0, " ", 1, session_, 1),
              nullptr);
    b.char_count = count;
  }

  static std::string text() {
    const CharBufferModule& b = char_buffer_state();
    std::string out;
    for (int i = 0; i < b.char_count; ++i) {
      const CharRecord& r = b.char_buffer[i];
      if (!char_is_visible(&r)) continue;
      if ((r.line_flags & kLineWordStart) && !out.empty()) out += ' ';
      out += char(r.code);
    }
    return out;
  }

  std::string font_;
  std::vector<LineMetrics> metrics_;
};

TEST_F(SecondPass, ARejectedWordIsReadAgainAndKeptOnlyWhenTheDictionaryLikesItBetter) {
  if (font_.empty()) GTEST_SKIP() << "font missing: " << kFont;
  struct Case {
    const char* name;
    std::vector<std::string> shown, read;
    const char* after;
    bool replaced;  // the middle word
    uint32_t reread;  // 0x40: unsmoothed, from plane 1 (the page: there is none)
    int pass_value;   // of a new reading
  };
  const Case cases[] = {
      {"a misread letter: the page's reading replaces it", {"the", "house", "stands"},
       {"the", "hcuse", "stands"}, "the house stands", true, 0, 2},
      {"the page itself shows the unknown word: the old reading stays", {"the", "hcuse", "stands"},
       {"the", "hcuse", "stands"}, "the hcuse stands", false, 0, 2},
      {"unsmoothed without a plane 1: the page is read and the new records name plane 0",
       {"the", "house", "stands"}, {"the", "hcuse", "stands"}, "the house stands", true, 0x40, 0},
  };
  for (size_t n = 0; n < std::size(cases); ++n) {
    const Case& c = cases[n];
    if (n > 0) SetUp();
    engine_state().option_word = kPassOptionWord | c.reread;
    line(c.shown, c.read);
    const CharBufferModule& b = char_buffer_state();
    const std::vector<CharRecord> before(b.char_buffer, b.char_buffer + b.char_count);
    run_passes();
    EXPECT_EQ(text(), c.after) << c.name;
    // The known words around it keep their records as they were.
    const std::vector<CharRecord> now(b.char_buffer, b.char_buffer + b.char_count);
    ASSERT_EQ(now.size(), before.size()) << c.name;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(std::memcmp(&now[i], &before[i], sizeof(CharRecord)), 0) << c.name << i;
    for (size_t k = 1; k <= 6; ++k) {
      const CharRecord& a = now[now.size() - 1 - k];
      const CharRecord& o = before[before.size() - 1 - k];
      EXPECT_EQ(a.code, o.code) << c.name << k;
      EXPECT_EQ(a.left, o.left) << c.name << k;
      EXPECT_EQ(a.pass_value, 0) << c.name << k;
    }
    // A new reading carries the plane it was read from (2: smoothed page)
    // and the font class of the old letters it stands on.
    for (int i = 3; i < 8; ++i) {
      EXPECT_EQ(now[size_t(i)].pass_value, c.replaced ? c.pass_value : 0) << c.name << i;
      EXPECT_EQ(now[size_t(i)].font_class, 1) << c.name << i;
    }
    EXPECT_TRUE(now[3].line_flags & kLineWordStart) << c.name;
    EXPECT_TRUE(now[7].line_flags & kLineWordEnd) << c.name;
    // Only a word the dictionary still rejects is marked so.
    EXPECT_FALSE(now[0].line_flags & kLineNotInDictionary) << c.name;
    EXPECT_EQ(bool(now[3].line_flags & kLineNotInDictionary), !c.replaced) << c.name;
    if (n + 1 < std::size(cases)) TearDown();
  }
}

TEST_F(SecondPass, WordsAreReadIntoABufferOfTheirOwnAndThePageStateComesBack) {
  if (font_.empty()) GTEST_SKIP() << "font missing: " << kFont;
  line({"we", "saw", "hcuse", "and", "fqrest"}, {"we", "saw", "hcuse", "and", "fqrest"});
  CharBufferModule& b = char_buffer_state();
  // A glyph of the page still waits in the queue, and letters are scored.
  auto* waiting = static_cast<BitImage*>(engine_alloc(1, long{sizeof(BitImage)} + 64, kAllocZero, nullptr));
  ASSERT_NE(waiting, nullptr);
  waiting->rows = 8;
  waiting->width = 8;
  waiting->bytes_per_row = 4;
  waiting->size = 32;
  waiting->bits()[0] = 0xFF;
  glyph_queue_add(waiting, 3);
  engine_free(waiting);
  b.letter_scoring_flag = 1;
  b.chars_in_line = 7;
  b.chars_added = 5;
  b.lines_in_buffer = 3;
  // The metrics of the page's batch: the nested readings install their own.
  LineMetrics page_metrics[2] = {};
  b.line_metrics = page_metrics;
  b.line_index = 1;
  const CharBufferModule was = b;
  const FontClassTable classes = font_class_table();
  const SegmenterState segmenter = segmenter_state();
  const int pending = glyph_queue_pending_count();
  BlockHeader* top = page_heap_top();
  nested = NestedView{};
  nested.page_buffer = b.char_buffer;
  nested.page_classes = classes.font_classes;
  second_pass_set_segmenter(&kWatchingSegmenter);

  run_passes();

  EXPECT_EQ(nested.calls, 2);  // hcuse, fqrest
  EXPECT_EQ(nested.out_of_place, 0);
  EXPECT_EQ(b.char_buffer, was.char_buffer);
  EXPECT_EQ(b.char_capacity, was.char_capacity);
  EXPECT_EQ(b.char_line_limit, was.char_line_limit);
  EXPECT_EQ(b.first_unflushed, was.first_unflushed);
  EXPECT_EQ(b.chars_in_line, was.chars_in_line);
  EXPECT_EQ(b.chars_added, was.chars_added);
  EXPECT_EQ(b.lines_in_buffer, was.lines_in_buffer);
  EXPECT_EQ(b.chars_before_batch, was.chars_before_batch);
  EXPECT_EQ(b.line_metrics, was.line_metrics);
  EXPECT_EQ(b.line_index, was.line_index);
  EXPECT_EQ(b.second_pass_active, 0);
  EXPECT_EQ(b.letter_scoring_flag, 1);
  EXPECT_EQ(b.saved_capacity, 0);
  EXPECT_EQ(font_class_table().font_classes, classes.font_classes);
  EXPECT_EQ(font_class_table().font_class_count, classes.font_class_count);
  EXPECT_EQ(std::memcmp(&segmenter_state(), &segmenter, sizeof segmenter), 0);
  EXPECT_EQ(glyph_queue_pending_count(), pending);
  EXPECT_EQ(page_heap_top(), top);
  EXPECT_EQ(image_plane_current(), 0);
  b.line_metrics = nullptr;
}

TEST_F(SecondPass, ALineIsLeftAsItIsWhenThePassMayNotReadOrHasNoRoom) {
  if (font_.empty()) GTEST_SKIP() << "font missing: " << kFont;
  const struct {
    const char* name;
    const LineSegmenterHooks* hooks;
  } cases[] = {
      {"a batch flushed in the middle of a line", &kMidLineSegmenter},
      {"no room for the segmenter's state", &kNoRoomSegmenter},
  };
  for (size_t n = 0; n < std::size(cases); ++n) {
    if (n > 0) SetUp();
    // The page shows what was read: a pass that read would still read
    // both unknown words again.
    line({"we", "saw", "hcuse", "and", "fqrest"}, {"we", "saw", "hcuse", "and", "fqrest"});
    CharBufferModule& b = char_buffer_state();
    b.letter_scoring_flag = 1;
    const CharRecord* buffer = b.char_buffer;
    BlockHeader* top = page_heap_top();
    nested = NestedView{};
    second_pass_set_segmenter(cases[n].hooks);
    run_passes();
    EXPECT_EQ(nested.calls, 0) << cases[n].name;
    EXPECT_EQ(text(), "we saw hcuse and fqrest") << cases[n].name;
    for (int i = 0; i < b.char_count; ++i) EXPECT_EQ(b.char_buffer[i].pass_value, 0) << cases[n].name << i;
    EXPECT_EQ(b.char_buffer, buffer) << cases[n].name;
    EXPECT_EQ(b.second_pass_active, 0) << cases[n].name;
    EXPECT_EQ(b.letter_scoring_flag, 1) << cases[n].name;
    EXPECT_EQ(page_heap_top(), top) << cases[n].name;
    if (n + 1 < std::size(cases)) TearDown();
  }
}

TEST(SecondPassMeasures, BoxDistancesAndLetterDigitBalance) {
  CharRecord a{};
  a.top = 10, a.left = 100, a.height = 20, a.width = 30;
  CharRecord b = a;
  b.left = 104;  // the same right edge: narrower by 4 on the left
  b.width = 26;
  b.top = 12;
  b.height = 18;
  const struct {
    int mask, distance;
  } distances[] = {{1, 4 + 2}, {2, 2 + 0}, {4, 4 + 0}, {8, 0 + 0}, {5, 6 + 4}, {10, 2 + 0}, {15, 6 + 2 + 4 + 0}};
  for (const auto& d : distances) {
    EXPECT_EQ(box_distance(a, b, d.mask), d.distance) << d.mask;
    EXPECT_EQ(box_distance(b, a, d.mask), d.distance) << d.mask;
  }
  const struct {
    const char* text;
    int balance;
  } texts[] = {{"house", 5}, {"h0use", 3}, {"b0b0", 2}, {"1999", 4}, {"A4", 2}, {"a-1", 2}, {"", 0}, {"~.,", 0}};
  for (const auto& t : texts)
    EXPECT_EQ(letter_digit_balance(reinterpret_cast<const uint8_t*>(t.text)), t.balance) << t.text;
}

// ---- a whole page through the engine's entry -------------------------------------------------

struct PageRead {
  int status = -99;
  std::string stream;  // the output stream, records and all
  std::string text;
};

// Reads a page as ocr_page does, with the job options given (and a page
// buffer of `capacity` records instead of the job's own, when given).
PageRead read_with_options(const TestBitmap& page, int32_t options, int capacity = 0) {
  PageRead out;
  EngineState& e = engine_state();
  select_language_table(kLanguageEnglish);
  e.page_width = (page.width + 31) & ~31;
  e.page_height = (page.height + 31) & ~31;
  e.page_dpi = 200;
  JobParams job{};
  job.size = sizeof(JobParams);
  job.bytes_per_row = int16_t(e.page_width / 8);
  job.rows = int16_t(e.page_height);
  job.dpi = 200;
  job.language = kLanguageEnglish;
  job.orientation_check = 1;
  job.image_follows = 1;
  job.preview_interval = 5;
  job.report_interval = 5;
  job.options = options;
  job.reserved_word = 3;
  job.lexicon_session = e.lexicon_session;
  job.bits_per_pixel = 1;
  if ((out.status = job_setup(&job)) != 0) return out;
  if (capacity > 0) char_buffer_state().char_capacity = capacity;
  const std::vector<uint8_t> bits = caller_page(page);
  out.status = run_guarded([&]() -> int {
    arm_error_guard();
    e.strip_count = e.page_height / 32;
    e.strips_stored = 0;
    if (feed_image_strips(page.width, page.height, bits.data()) != 2) return -12;
    return image_input_done(16);
  });
  if (out.status != 0) return out;
  lexicon_open_builtin("builtin");
  if ((out.status = recognise_region(0, 0, e.page_height / 8, e.page_width / 8, nullptr)) != 0) return out;
  const uint8_t* stream = nullptr;
  int length = 0;
  if ((out.status = get_text(&stream, &length)) != 0) return out;
  out.stream.assign(reinterpret_cast<const char*>(stream), size_t(length));
  std::vector<char> text(size_t(length) * 4 + 64, '\0');
  decode_output_stream(stream, length, text.data(), int(text.size()), 1);
  out.text = text.data();
  return out;
}

int nested_reads = 0;
int fail_on_read = 0;
// Reads word boxes as the segmenter does, counting them; the read numbered
// fail_on_read fails instead, as a heap that has run out would.
int failing_segmenter(BitImage* line) {
  if (++nested_reads == fail_on_read) throw_error(kErrNoMemory);
  return segment_line(line);
}
const LineSegmenterHooks kFailingSegmenter{&failing_segmenter, &segment_state_save,
                                           &segment_state_restore, &segment_line_open,
                                           &finish_text};

TEST(SecondPassDeathTest, AfterAnErrorInsideThePassTheNextPageReadsAsItReadsAlone) {
  const std::string font = training_font(kFont);
  if (font.empty()) GTEST_SKIP() << "font missing: " << kFont;
  in_own_process([&] {
    // Long enough to fill more than one batch of a smaller buffer.
    std::vector<std::string> lines;
    for (int i = 0; i < 9; ++i)
      lines.push_back("The quick brown fox jumps over the lazy dog and runs home.");
    const TestBitmap next = render_text_page(font, 32, lines, 1216, 52);
    const TestBitmap failing = render_text_page(
        font, 32, {"We saw the hcuse and the fqrest and the rlver.", "Thcse wards are nat right."},
        1216, 60);
    std::vector<char> opened(64);
    const TestBitmap blank(64, 64);
    const std::vector<uint8_t> blank_bits = caller_page(blank);
    EXPECT_EQ(ocr_page(64, 64, kLanguageEnglish, blank_bits.data(), opened.data(), 64, 0), 0);

    const PageRead alone = read_with_options(next, 1);
    EXPECT_EQ(alone.status, 0);
    EXPECT_GT(alone.text.size(), 400u);

    fail_on_read = 2;
    second_pass_set_segmenter(&kFailingSegmenter);
    const PageRead failed = read_with_options(failing, 0x11);
    second_pass_set_segmenter(&kSegmenter);
    EXPECT_EQ(nested_reads, 2);
    EXPECT_EQ(failed.status, kErrNoMemory);

    const PageRead after = read_with_options(next, 1);
    EXPECT_EQ(after.status, 0);
    EXPECT_EQ(after.text, alone.text);
    EXPECT_TRUE(after.stream == alone.stream);
    // The pass itself still reads once the segmenter reads again.
    nested_reads = 0;
    fail_on_read = 0;
    second_pass_set_segmenter(&kFailingSegmenter);
    const PageRead with_pass = read_with_options(failing, 0x11);
    EXPECT_EQ(with_pass.status, 0);
    EXPECT_GE(nested_reads, 3);
    // Unsmoothed re-reading asks for plane 1, which this engine does
    // not keep: the page is read instead, and the page still reads.
    const int smoothed_reads = nested_reads;
    const PageRead unsmoothed = read_with_options(failing, 0x41);
    EXPECT_EQ(unsmoothed.status, 0);
    EXPECT_GT(nested_reads, smoothed_reads);
  });
}

// A batch flushed while a line is being cut (the buffer filled in the
// middle of it) must not read anything: that line's cells, scratch row and
// rules are still in use.
int deferred = 0;
int counting_segmenter(BitImage* line) {
  ++nested_reads;
  return segment_line(line);
}
bool watching_line_open() {
  const bool open = segment_line_open();
  if (open) ++deferred;
  return open;
}
const LineSegmenterHooks kCountingSegmenter{&counting_segmenter, &segment_state_save,
                                            &segment_state_restore, &watching_line_open,
                                            &finish_text};

TEST(SecondPassDeathTest, ABatchFlushedInTheMiddleOfALineReadsNothingAgain) {
  const std::string font = training_font(kFont);
  if (font.empty()) GTEST_SKIP() << "font missing: " << kFont;
  in_own_process([&] {
    // A short line, then long ones into a buffer of 310 records: the short
    // line ends below the size that flushes at a line's end, the long one
    // after it fills the buffer halfway through.
    std::string long_line;
    for (int i = 0; i < 5; ++i) long_line += "We saw the hcuse and the fqrest and the rlver. ";
    const TestBitmap page =
        render_text_page(font, 28, {"We saw the hcuse and the fqrest.", long_line, long_line}, 3008, 52);
    std::vector<char> opened(64);
    const TestBitmap blank(64, 64);
    const std::vector<uint8_t> blank_bits = caller_page(blank);
    EXPECT_EQ(ocr_page(64, 64, kLanguageEnglish, blank_bits.data(), opened.data(), 64, 0), 0);

    nested_reads = 0;
    second_pass_set_segmenter(&kCountingSegmenter);
    const PageRead read = read_with_options(page, 0x11, 310);
    second_pass_set_segmenter(&kSegmenter);
    EXPECT_EQ(read.status, 0);
    EXPECT_GT(read.text.size(), 400u);
    // The batches flushed in the middle of a line asked and were told to
    // wait; those flushed at a line's end were read again.
    EXPECT_GT(deferred, 0);
    EXPECT_GT(nested_reads, 0);
    EXPECT_FALSE(segment_line_open());
  });
}

}  // namespace
