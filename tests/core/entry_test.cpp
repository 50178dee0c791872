// The engine entry: ocr_page, the open and job records and their checks,
// injected failures.
#include "8_driver/entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "1_base/builtin_data.h"
#include "1_base/error.h"
#include "1_base/fault.h"
#include "1_base/page_store.h"
#include "5_glyphs/templates.h"
#include "core/own_process.h"
#include "text_pages.h"
#include "vellumo/ocr.h"

namespace {

// A white page: set bits are white, rows padded to 4 bytes.
std::vector<uint8_t> blank_page(int width, int height) {
  const int stride = (width + 31) / 32 * 4;
  return std::vector<uint8_t>(static_cast<size_t>(stride) * height, 0xFF);
}

struct PageResult {
  int status;
  std::string text;
};

PageResult read_page(int width, int height, int language = 1) {
  const std::vector<uint8_t> page = blank_page(width, height);
  char text[256];
  std::memset(text, '#', sizeof text);
  text[sizeof text - 1] = '\0';
  const int status = ocr_page(width, height, language, page.data(), text, sizeof text, 0);
  return {status, text};
}

// The statuses of a page that fails.
bool is_failure_status(int status) {
  return status == kOcrStatusNotOpened || status == kOcrStatusPageRefused ||
         status == kOcrStatusLayoutFailed || status == kOcrStatusTextFailed;
}

#define ENGINE_TEST(name) \
  void name##_body();     \
  TEST(EntryDeathTest, name) { in_own_process(name##_body); } \
  void name##_body()

// Opens the engine and sets up a job as ocr_page sets it up for a 64 x 64
// page; returns that job.
JobParams open_engine() {
  EXPECT_EQ(read_page(64, 64).status, 0);
  JobParams job{};
  job.size = sizeof(JobParams);
  job.bytes_per_row = 8;
  job.rows = 64;
  job.dpi = 200;
  job.language = 1;
  job.orientation_check = 1;
  job.image_follows = 1;
  job.preview_interval = 5;
  job.report_interval = 5;
  job.options = 1;
  job.reserved_word = 3;
  job.lexicon_session = engine_state().lexicon_session;
  job.bits_per_pixel = 1;
  return job;
}

ENGINE_TEST(BlankPageReadsAsNoText) {
  const JobParams good = open_engine();
  (void)good;
  const PageResult r = read_page(320, 200);
  EXPECT_EQ(r.status, 0);
  // Layout finds no block on a page without ink.
  EXPECT_EQ(r.text, "BAD-DATA");
  EXPECT_EQ(engine_state().page_width, 320);
  EXPECT_EQ(engine_state().page_height, 224);  // rounded up to 32
}

// A page's trace line reaches the caller's log, once per page, and
// nothing reaches standard output.
void keep_line(void* lines, const char* line) {
  static_cast<std::vector<std::string>*>(lines)->push_back(line);
}

ENGINE_TEST(TraceLinesGoToTheLogCallback) {
  std::vector<std::string> lines;
  ocr_set_log(keep_line, &lines);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(read_page(320, 200).status, 0);
  EXPECT_EQ(read_page(64, 64).status, 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  ocr_set_log(nullptr, nullptr);
  EXPECT_EQ(read_page(64, 64).status, 0);
  EXPECT_EQ(lines, (std::vector<std::string>{"iinit x = 320 y = 224 bps = 1\n",
                                             "iinit x = 64 y = 64 bps = 1\n"}));
}

// Every page that reads empty ends in one defined answer: a page without
// ink reads as "BAD-DATA" whatever its size (one too large for the
// layout's maps at full resolution used to be taken whole and read as an
// empty text), and a page with ink that gives no text (a speck, a black
// page of any size) ends with its own status and leaves the buffer alone.
ENGINE_TEST(EmptyReadingsEndInADefinedAnswer) {
  const JobParams good = open_engine();
  (void)good;
  const struct {
    int width, height;
  } blanks[] = {{640, 480}, {12000, 12000}, {kOcrMaxPageSide, 40}};
  for (const auto& size : blanks) {
    const PageResult r = read_page(size.width, size.height);
    EXPECT_EQ(r.status, 0) << size.width << " x " << size.height;
    EXPECT_EQ(r.text, "BAD-DATA") << size.width << " x " << size.height;
  }
  // A one-pixel speck on a row the layout's maps sample and one on a row
  // they skip.
  for (const int row : {200, 201}) {
    std::vector<uint8_t> page = blank_page(640, 480);
    const int stride = 640 / 8;
    page[static_cast<size_t>(480 - 1 - row) * stride + 40] = 0xF7;
    char text[16] = "untouched";
    EXPECT_EQ(ocr_page(640, 480, 1, page.data(), text, sizeof text, 0), kOcrStatusNoText) << "row " << row;
    EXPECT_STREQ(text, "untouched") << "row " << row;
    EXPECT_EQ(ocr_page_error(), 0) << "no engine error behind it";
  }
  for (const auto& size : blanks) {
    std::vector<uint8_t> page = blank_page(size.width, size.height);
    std::fill(page.begin(), page.end(), 0);
    char text[16] = "untouched";
    EXPECT_EQ(ocr_page(size.width, size.height, 1, page.data(), text, sizeof text, 0), kOcrStatusNoText)
        << "black, " << size.width << " x " << size.height;
    EXPECT_STREQ(text, "untouched") << "black, " << size.width << " x " << size.height;
  }
}

ENGINE_TEST(EveryLanguageCodeReads) {
  const JobParams good = open_engine();
  (void)good;
  for (int language : {1, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 0, 3, 0x7FFF}) {
    EXPECT_EQ(read_page(100, 50, language).status, 0) << language;
    EXPECT_EQ(engine_state().language_bits, language & 0xFFF);
  }
}

ENGINE_TEST(JobRecordChecks) {
  const JobParams good = open_engine();
  (void)good;
  struct Case {
    const char* name;
    void (*spoil)(JobParams&);
    int status;
  };
  const Case cases[] = {
      {"good", [](JobParams&) {}, 0},
      {"layout mode below -1", [](JobParams& j) { j.layout_mode = -2; }, 5960},
      {"layout mode -1", [](JobParams& j) { j.layout_mode = -1; }, 0},
      {"template set 4", [](JobParams& j) { j.template_set_selector = 4; }, 5967},
      {"template set -1", [](JobParams& j) { j.template_set_selector = -1; }, 5967},
      {"dpi 0", [](JobParams& j) { j.dpi = 0; }, 5961},
      {"preview interval", [](JobParams& j) { j.preview_interval = -1; }, 5962},
      {"report interval", [](JobParams& j) { j.report_interval = -1; }, 5962},
      {"no session", [](JobParams& j) { j.lexicon_session = nullptr; }, 5964},
      {"no session, no word passes", [](JobParams& j) { j.lexicon_session = nullptr; j.options = 0; }, 0},
      {"reserved mode 2", [](JobParams& j) { j.reserved_mode = 2; }, 5959},
      {"reserved mode 3", [](JobParams& j) { j.reserved_mode = 3; }, 0},
      {"depth 2", [](JobParams& j) { j.bits_per_pixel = 2; }, 5965},
      {"first check wins", [](JobParams& j) { j.reserved_mode = 7; j.layout_mode = -5; }, 5960},
  };
  ASSERT_NE(good.lexicon_session, nullptr);
  for (const Case& c : cases) {
    JobParams job = good;
    c.spoil(job);
    EXPECT_EQ(job_setup(&job), c.status) << c.name;
  }
}

ENGINE_TEST(AcceptedJobIsCopiedBackNormalised) {
  const JobParams good = open_engine();
  (void)good;
  JobParams job = good;
  job.dpi = 300;
  job.language = 0x1008;
  job.pair_option = 7;
  ASSERT_EQ(job_setup(&job), 0);
  EXPECT_EQ(job.version, 95);
  EXPECT_EQ(job.pair_option, 1);
  EXPECT_EQ(job.reserved_word, 1);
  EXPECT_EQ(job.spill_limit, -1);
  EXPECT_EQ(engine_state().page_dpi, 300);
  EXPECT_EQ(engine_state().language_bits, 8);
  EXPECT_EQ(engine_state().option_word, 0x8A220785u);
}

ENGINE_TEST(RefusedJobLeavesThePreviousOneInForce) {
  const JobParams good = open_engine();
  (void)good;
  JobParams job = good;
  job.dpi = 240;
  ASSERT_EQ(job_setup(&job), 0);
  JobParams bad = good;
  bad.dpi = 0;
  bad.language = 4;
  EXPECT_EQ(job_setup(&bad), 5961);
  EXPECT_EQ(engine_state().page_dpi, 240);
  EXPECT_EQ(engine_state().language_bits, 1);
}

ENGINE_TEST(ShortRecordReadsNothingBeyondItsSize) {
  const JobParams good = open_engine();
  (void)good;
  JobParams job = good;
  job.reserved_mode = 2;  // refused if it were read
  job.size = offsetof(JobParams, reserved_mode);
  EXPECT_EQ(job_setup(&job), 0);
  // Cut before the depth, the record asks for depth 0.
  job.size = offsetof(JobParams, spill_limit);
  EXPECT_EQ(job_setup(&job), 5965);
}

ENGINE_TEST(JobWithoutImageNeedsAnEarlierPage) {
  const JobParams good = open_engine();
  (void)good;
  JobParams job = good;
  job.image_follows = 0;
  EXPECT_EQ(job_setup(&job), 0);  // the page before carried one
  engine_state().no_page_image = true;
  EXPECT_EQ(job_setup(&job), 5968);
  engine_state().no_page_image = false;
}

TEST(Entry, OptionWord) {
  EXPECT_EQ(mode_word_from_options(0), 4u);
  EXPECT_EQ(mode_word_from_options(1), 0x8A220785u);
  EXPECT_EQ(mode_word_from_options(0x71), 0x8A2207F5u);
  EXPECT_EQ(mode_word_from_options(0x70), 4u);
}

TEST(Entry, BannerVersion) {
  EXPECT_EQ(version_from_banner("Glyphor Version .95"), 95);
  EXPECT_EQ(version_from_banner("v12.3"), 12);
  EXPECT_EQ(version_from_banner("none"), 0);
}

ENGINE_TEST(ImageInputModes) {
  const JobParams good = open_engine();
  (void)good;
  engine_state().image_state = kImageStripsOpen | 1;
  EXPECT_EQ(image_input_done(16), 0);
  EXPECT_TRUE(engine_state().image_state & kImageEndedWithStrips);
}

ENGINE_TEST(RegionOutsideThePageIsRefused) {
  const JobParams good = open_engine();
  (void)good;
  ASSERT_EQ(read_page(320, 200).status, 0);  // page of 40 x 28 units
  EXPECT_EQ(recognise_region(0, 0, 28, 40, nullptr), 0);
  EXPECT_EQ(recognise_region(1, 0, 28, 40, nullptr), 300);
  EXPECT_EQ(recognise_region(0, 1, 28, 40, nullptr), 300);
  EXPECT_EQ(recognise_region(-1, 0, 2, 2, nullptr), 301);
  EXPECT_EQ(recognise_region(0, 0, 0, 2, nullptr), 302);
}

ENGINE_TEST(BadArgumentsLeaveTheBufferAlone) {
  const JobParams good = open_engine();
  (void)good;
  const std::vector<uint8_t> page = blank_page(64, 64);
  char text[8] = "keep";
  EXPECT_EQ(ocr_page(0, 64, 1, page.data(), text, sizeof text, 0), kOcrStatusPageRefused);
  EXPECT_EQ(ocr_page(64, -3, 1, page.data(), text, sizeof text, 0), kOcrStatusPageRefused);
  EXPECT_EQ(ocr_page(kOcrMaxPageSide + 1, 64, 1, page.data(), text, sizeof text, 0), kOcrStatusPageRefused);
  EXPECT_EQ(ocr_page(64, 64, 1, nullptr, text, sizeof text, 0), kOcrStatusPageRefused);
  EXPECT_EQ(ocr_page(64, 64, 1, page.data(), text, 0, 0), kOcrStatusTextFailed);
  EXPECT_EQ(ocr_page(64, 64, 1, page.data(), nullptr, 8, 0), kOcrStatusTextFailed);
  EXPECT_STREQ(text, "keep");
}

// The text step loads the glyph template library; a damaged library ends
// the page with 15, raises its own error in the step and leaves the
// caller's buffer alone. Nothing of the damaged set stays loaded, so the
// next page reads the library again.
ENGINE_TEST(DamagedTemplateLibraryEndsThePageWith15) {
  const JobParams good = open_engine();
  (void)good;
  const std::vector<uint8_t> library(builtin_template_library,
                                     builtin_template_library + builtin_template_library_size());
  struct Damage {
    const char* what;
    size_t at;        // byte changed
    uint8_t value;    // its new value
    size_t keep;      // bytes left (the rest cut off)
    int step_error;
  } damages[] = {
      {"byte-order tag", 1, 'X', library.size(), 8500},
      {"set id", 27, 0x02, library.size(), 8501},
      {"cut short", 0, 'K', library.size() / 2, 1410},
  };
  const std::vector<uint8_t> page = blank_page(64, 64);
  for (const Damage& d : damages) {
    std::vector<uint8_t> bad(library.begin(), library.begin() + static_cast<long>(d.keep));
    bad[d.at] = d.value;
    // As when the engine releases its word-level tables between pages.
    release_template_set();
    template_library_override(bad.data(), static_cast<int32_t>(bad.size()),
                              &template_builtin_classes);
    char text[16] = "untouched";
    EXPECT_EQ(ocr_page(64, 64, 1, page.data(), text, sizeof text, 0), kOcrStatusTextFailed) << d.what;
    EXPECT_STREQ(text, "untouched") << d.what;
    EXPECT_FALSE(template_set_state().loaded) << d.what;
    const uint8_t* stream = nullptr;
    int length = -1;
    EXPECT_EQ(get_text(&stream, &length), d.step_error) << d.what;
    EXPECT_EQ(length, 0) << d.what;
  }
  template_library_override(nullptr, 0, nullptr);
  const PageResult again = read_page(64, 64);
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.text, "BAD-DATA");
  EXPECT_TRUE(template_set_state().loaded);
}

TEST(Entry, TextIsCutToTheCapacity) {
  const char* stream = "BAD-DATA";
  char text[4] = "xyz";
  EXPECT_EQ(decode_output_stream(reinterpret_cast<const uint8_t*>(stream), 8, text, sizeof text, 1), 3);
  EXPECT_STREQ(text, "BAD");
}

ENGINE_TEST(OddSizesRead) {
  const JobParams good = open_engine();
  (void)good;
  for (int w : {1, 31, 33, 1000})
    for (int h : {1, 31, 32, 33, 95}) {
      const PageResult r = read_page(w, h);
      EXPECT_EQ(r.status, 0) << w << " x " << h;
      EXPECT_EQ(r.text, "BAD-DATA") << w << " x " << h;
    }
}

// Failing each memory or handle request of a page in turn: a failure is
// -1 (the engine cannot open, get its arena or set the job up), 12 (the
// page cannot be taken in), 14 (it cannot be laid out) or 15 (its text
// cannot be read); the caller's buffer stays as it was, and the call after
// it reads the page.
void fail_each_request(bool first_call) {
  std::set<int> seen;
  for (long n = 1; n < 5000; ++n) {
    const std::vector<uint8_t> page = blank_page(200, 300);
    char text[64] = "untouched";
    fault_arm(n, first_call);
    const int status = ocr_page(200, 300, 1, page.data(), text, sizeof text, 0);
    const bool fired = fault_fired();
    fault_disarm();
    if (!fired) {
      EXPECT_EQ(status, 0);
      break;
    }
    if (status == 0) {
      // The failure was absorbed (an optional file, a retry, the layout
      // without its maps): the blank page still reads as no text.
      EXPECT_STREQ(text, "BAD-DATA") << "request " << n;
    } else {
      // Memory for the open or the job (-1), the strips (12), the layout's
      // tables (14), or the text step's own tables, the template library
      // among them (15).
      EXPECT_TRUE(is_failure_status(status))
          << "request " << n << ": " << status;
      EXPECT_STREQ(text, "untouched") << "request " << n;
      seen.insert(status);
    }
    if (!first_call) {
      char again[64] = "";
      EXPECT_EQ(ocr_page(200, 300, 1, page.data(), again, sizeof again, 0), 0) << "after " << n;
      EXPECT_STREQ(again, "BAD-DATA");
    }
  }
  if (first_call) {
    EXPECT_TRUE(seen.count(-1));
  } else {
    EXPECT_TRUE(seen.count(-1));
    EXPECT_TRUE(seen.count(12));
  }
}

ENGINE_TEST(FailEachRequestOfALaterPage) {
  const JobParams good = open_engine();
  (void)good;
  fail_each_request(false);
}

// Every request from the n-th on fails until the page reads: the open and
// the arena are tried again by each call until they succeed.
ENGINE_TEST(FirstCallRetriesTheOpen) { fail_each_request(true); }

// The same walk over a page of text, which takes the requests of every
// stage: the line finding, the classifiers, the glyph store and queue, the
// line passes and the output. Each failure ends in a status of its step or
// is absorbed; the buffer stays as it was on a failure, and the next call
// reads the text again as it read it before.
ENGINE_TEST(FailEachRequestOfATextPage) {
  const std::string font = training_font("liberation2/LiberationSerif-Regular.ttf");
  ASSERT_FALSE(font.empty()) << "fonts-liberation2 is not installed";
  const TestBitmap drawn = render_text_page(font, 32, {"Quick fox, 12 jugs."}, 416, 60);
  const std::vector<uint8_t> page = caller_page(drawn);
  char expected[256] = "";
  ASSERT_EQ(ocr_page(drawn.width, drawn.height, 1, page.data(), expected, sizeof expected, 0), 0);
  ASSERT_GT(std::strlen(expected), 10u) << expected;
  std::set<int> seen;
  long n = 1;
  for (; n < 20000; ++n) {
    char text[256] = "untouched";
    fault_arm(n, false);
    const int status = ocr_page(drawn.width, drawn.height, 1, page.data(), text, sizeof text, 0);
    const bool fired = fault_fired();
    fault_disarm();
    if (!fired) {
      EXPECT_EQ(status, 0);
      EXPECT_STREQ(text, expected);
      break;
    }
    seen.insert(status);
    if (status != 0) {
      // The line segmenter gives up a line whose work tables it cannot
      // have; this page's one line gone, the page reads as no text.
      EXPECT_TRUE(is_failure_status(status) || status == kOcrStatusNoText)
          << "request " << n << ": " << status;
      EXPECT_STREQ(text, "untouched") << "request " << n;
    }
    char again[256] = "";
    EXPECT_EQ(ocr_page(drawn.width, drawn.height, 1, page.data(), again, sizeof again, 0), 0)
        << "after " << n;
    EXPECT_STREQ(again, expected) << "after " << n;
  }
  EXPECT_GT(n, 100) << "a text page takes many requests";
  EXPECT_TRUE(seen.count(-1));
  EXPECT_TRUE(seen.count(12));
  EXPECT_TRUE(seen.count(15));
}

}  // namespace

// ---- a page handed over a row at a time ---------------------------------------------

namespace {

// The page's rows as the store holds them once image input has ended.
std::vector<std::vector<uint8_t>> stored_rows(int width, int height, const std::function<int()>& feed) {
  JobParams job = open_engine();
  EngineState& e = engine_state();
  e.page_width = (width + 31) & ~31;
  e.page_height = (height + 31) & ~31;
  job.bytes_per_row = static_cast<int16_t>(e.page_width / 8);
  job.rows = static_cast<int16_t>(e.page_height);
  EXPECT_EQ(job_setup(&job), 0);
  const int input = run_guarded([&]() -> int {
    arm_error_guard();
    e.strip_count = e.page_height / 32;
    e.strips_stored = 0;
    if (feed() != 2) return -12;
    return image_input_done(16);
  });
  EXPECT_EQ(input, 0);
  std::vector<std::vector<uint8_t>> rows;
  for (int y = 0; y < e.page_height; ++y) {
    const uint8_t* row = strip_row_ptr(y);
    rows.emplace_back(row, row + e.page_width / 8);
  }
  return rows;
}

// A caller's page with every padding bit set at random too.
struct RowPage {
  int width, height, stride;
  std::vector<uint8_t> bits;  // bottom-up, set = white
  int failing_row = -1;       // a row the source cannot give
};

RowPage random_page(int width, int height, unsigned seed) {
  RowPage p{width, height, (width + 31) / 32 * 4, {}};
  p.bits.resize(static_cast<size_t>(p.stride) * height);
  for (uint8_t& b : p.bits) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  return p;
}

// Rows for ocr_page_rows made from the caller's page by hand.
bool rows_of(void* context, int row, uint8_t* out) {
  const auto* p = static_cast<const RowPage*>(context);
  if (row == p->failing_row) return false;
  const uint8_t* in = p->bits.data() + static_cast<size_t>(p->height - 1 - row) * p->stride;
  for (int i = 0; i < p->stride; ++i) out[i] = static_cast<uint8_t>(~in[i]);
  return true;
}

// Rows fed one at a time make the strips that the bitmap makes, the rows
// past the page's height white in both.
ENGINE_TEST(RowsFedMakeTheStripsTheBitmapMakes) {
  const struct {
    int width, height;
  } sizes[] = {{1, 1}, {31, 33}, {32, 32}, {33, 95}, {100, 64}, {1000, 41}};
  unsigned seed = 7;
  for (const auto& size : sizes) {
    RowPage page = random_page(size.width, size.height, seed++);
    const auto from_bitmap = stored_rows(size.width, size.height,
                                         [&] { return feed_image_strips(page.width, page.height, page.bits.data()); });
    const auto from_rows =
        stored_rows(size.width, size.height, [&] { return feed_image_rows(page.width, page.height, rows_of, &page); });
    ASSERT_EQ(from_bitmap.size(), from_rows.size());
    for (size_t y = 0; y < from_rows.size(); ++y) {
      EXPECT_EQ(from_rows[y], from_bitmap[y]) << size.width << " x " << size.height << ", row " << y;
      if (y >= static_cast<size_t>(size.height)) {
        EXPECT_EQ(from_rows[y], std::vector<uint8_t>(from_rows[y].size(), 0)) << "row " << y;
      }
    }
  }
}

// The same page read both ways gives the same text; a source that fails a
// row ends the page with 12 and leaves the buffer as it was.
ENGINE_TEST(APageReadRowByRowReadsAsTheBitmap) {
  const std::string font = training_font("liberation2/LiberationSerif-Regular.ttf");
  if (font.empty()) GTEST_SKIP() << "font missing";
  const TestBitmap drawn = render_text_page(font, 32, {"Quick fox, 12 jugs."}, 416, 60);
  RowPage page{drawn.width, drawn.height, (drawn.width + 31) / 32 * 4, caller_page(drawn)};
  char whole[512] = "";
  ASSERT_EQ(ocr_page(page.width, page.height, 1, page.bits.data(), whole, sizeof whole, 0), 0);
  EXPECT_NE(std::string(whole).find("jugs"), std::string::npos) << whole;
  char rows[512] = "";
  ASSERT_EQ(ocr_page_rows(page.width, page.height, 1, rows_of, &page, rows, sizeof rows, 0), 0);
  EXPECT_STREQ(rows, whole);
  for (int failing : {0, 31, page.height - 1}) {
    page.failing_row = failing;
    char text[64] = "untouched";
    EXPECT_EQ(ocr_page_rows(page.width, page.height, 1, rows_of, &page, text, sizeof text, 0), kOcrStatusPageRefused)
        << failing;
    EXPECT_STREQ(text, "untouched");
  }
  page.failing_row = -1;
  char again[512] = "";
  EXPECT_EQ(ocr_page_rows(page.width, page.height, 1, rows_of, &page, again, sizeof again, 0), 0);
  EXPECT_STREQ(again, whole);
  EXPECT_EQ(ocr_page_rows(page.width, page.height, 1, nullptr, nullptr, again, sizeof again, 0),
            kOcrStatusPageRefused);
}

}  // namespace
