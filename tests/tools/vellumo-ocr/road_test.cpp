// The page road as the reader takes it: grey pages with light strokes or
// on grey paper, turned pages, and one page written in every form the
// decoders take, each reading as the plain grey page.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "page_decoder.h"
#include "page_forms.h"
#include "page_image.h"
#include "page_road.h"
#include "print_size.h"
#include "reader_run.h"
#include "text_compare.h"

using page_forms::bilevel_page;
using page_forms::drawn_lines;
using page_forms::expected_text;
using page_forms::grey_page;

namespace {

// The text read from `path` along the road with the reader's settings.
std::string road_text(const std::string& path, RoadResult* out = nullptr) {
  PageFile file;
  std::string error;
  if (!file.open(path, error)) return "open: " + error;
  RoadResult result;
  if (!read_file_page_road(file, 0, RoadSettings{}, result, error)) return "read: " + error;
  if (out) *out = result;
  return joined(text_lines(result.text.text));
}

// Character errors of `read` against the drawn lines, in percent.
double cer(const std::string& read) {
  const std::string want = expected_text();
  return 100.0 * edit_distance(joined(text_lines(read)), want) / static_cast<double>(want.size());
}

}  // namespace

// Light strokes (typewriter ribbons, pencil-grey print) stay whole; grey
// paper and shaded paper become white, not black. At a fixed threshold of
// 128 each of these pages reads as nothing or as one black block.
TEST(Road, LightStrokesAndGreyPaperRead) {
  ASSERT_FALSE(test_font_path().empty()) << "no test font";
  const TestBitmap drawn = drawn_lines();
  const struct {
    const char* name;
    int ink, paper, shade;
  } cases[] = {
      {"ink 150 on white", 150, 255, 0},   {"ink 170 on white", 170, 255, 0},
      {"ink 190 on white", 190, 255, 0},   {"ink 140 on grey 200", 140, 200, 0},
      {"ink 30 on dark grey 110", 30, 110, 0}, {"ink 40 on shaded paper", 40, 240, 120},
      {"ink 150 on shaded paper", 150, 245, 60},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PIX* pix = grey_page(drawn, c.ink, c.paper, c.shade);
    const std::string path = dir.file("page.png");
    ASSERT_EQ(pixWrite(path.c_str(), pix, IFF_PNG), 0);
    pixDestroy(&pix);
    RoadResult result;
    const std::string read = road_text(path, &result);
    EXPECT_EQ(result.status, RoadStatus::Text);
    EXPECT_LT(cer(read), 5.0) << read;
  }
}

// A page turned any way is read, turned back; the reader says so on
// standard error and still exits 0.
TEST(Road, ATurnedPageIsReadAndTheReaderSaysSo) {
  ASSERT_FALSE(test_font_path().empty()) << "no test font";
  PIX* upright = bilevel_page(drawn_lines());
  TempDir dir;
  for (int clockwise : {1, 2, 3}) {
    SCOPED_TRACE(clockwise);
    PIX* turned = pixRotateOrth(upright, clockwise);
    const std::string path = dir.file("turned.png");
    ASSERT_EQ(pixWrite(path.c_str(), turned, IFF_PNG), 0);
    pixDestroy(&turned);
    const ReaderRun r = run_reader("'" + path + "'", dir);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_LT(cer(r.out), 5.0) << r.out;
    // Turned back: as many quarter turns counter-clockwise as it lay turned clockwise.
    EXPECT_NE(r.err.find("read turned " + std::to_string(90 * clockwise) + " degrees counter-clockwise"),
              std::string::npos)
        << r.err;
  }
  const std::string path = dir.file("upright.png");
  ASSERT_EQ(pixWrite(path.c_str(), upright, IFF_PNG), 0);
  const ReaderRun r = run_reader("'" + path + "'", dir);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "") << "an upright page is read as it lies";
  pixDestroy(&upright);
}

// One page in each format, depth, palette, alpha, transparency,
// photometric kind and tiling reads as the plain grey PNG does: the same
// text, from print on light paper (never a page read inverted).
TEST(Road, EveryFormOfAPageReadsAsTheGreyPage) {
  ASSERT_FALSE(test_font_path().empty()) << "no test font";
  const TestBitmap drawn = drawn_lines();
  TempDir dir;
  PIX* grey = grey_page(drawn, 0, 255);
  const std::string grey_path = dir.file("grey.png");
  ASSERT_EQ(pixWrite(grey_path.c_str(), grey, IFF_PNG), 0);
  pixDestroy(&grey);
  const std::string want = road_text(grey_path);
  ASSERT_LT(cer(want), 5.0) << want;

  for (const page_forms::Form& c : page_forms::forms(drawn.width, drawn.height)) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("variant");
    ASSERT_TRUE(c.write(drawn, path));
    RoadResult result;
    EXPECT_EQ(road_text(path, &result), want);
    EXPECT_FALSE(result.inverted);
  }
}

// Light print on a dark ground (a negative scan) is read inverted, in grey,
// bilevel and JPEG alike, and the reader says so. As it lay, the page
// read as nothing or as stray marks.
TEST(Road, ANegativePageIsReadInvertedAndTheReaderSaysSo) {
  ASSERT_FALSE(test_font_path().empty()) << "no test font";
  const TestBitmap drawn = drawn_lines();
  PIX* grey = grey_page(drawn, 250, 10);
  PIX* bilevel = bilevel_page(drawn);
  pixInvert(bilevel, bilevel);
  const struct {
    const char* name;
    PIX* pix;
    int format;
  } cases[] = {{"negative.png", grey, IFF_PNG}, {"negative-1bit.png", bilevel, IFF_PNG},
               {"negative.jpg", grey, IFF_JFIF_JPEG}};
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    ASSERT_EQ(pixWrite(path.c_str(), c.pix, c.format), 0);
    RoadResult result;
    const std::string read = road_text(path, &result);
    EXPECT_EQ(result.status, RoadStatus::Text);
    EXPECT_TRUE(result.inverted);
    EXPECT_LT(cer(read), 5.0) << read;
    const ReaderRun r = run_reader("'" + path + "'", dir);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "vellumo-ocr: " + path + ": read inverted (light print on a dark page)\n");
  }
  pixDestroy(&grey);
  pixDestroy(&bilevel);
}

// A page that reads empty says what happened: one without ink (blank, at
// any size) reads as "BAD-DATA"; one with ink that gives no text says so
// on standard error, and whether it is mostly dark, with exit status 1.
// Each of these ended with no output and exit status 0.
TEST(Road, APageThatReadsEmptySaysWhatHappened) {
  TempDir dir;
  enum Look { kBlack, kWhite, kSpeck };
  const auto page = [&](const char* name, int w, int h, int depth, Look look, int format) {
    PIX* pix = pixCreate(w, h, depth);
    if ((look == kBlack) == (depth == 1))
      pixSetAll(pix);  // 1 bit: set is black
    else
      pixClearAll(pix);
    if (look == kSpeck) pixSetPixel(pix, w / 2, h / 2 + 1, depth == 1 ? 1 : 0);
    const std::string path = dir.file(name);
    pixWrite(path.c_str(), pix, format);
    pixDestroy(&pix);
    return path;
  };
  const std::string dark = ": no text found on the page, upright or turned; the page is mostly dark\n";
  const std::string light = ": no text found on the page, upright or turned; the page is mostly light\n";
  const struct {
    std::string path;
    int exit_code;
    std::string out;
    std::string err;  // after "vellumo-ocr: PATH"
  } cases[] = {
      {page("black.png", 800, 600, 8, kBlack, IFF_PNG), 1, "", dark},
      {page("black-1bit.png", 800, 600, 1, kBlack, IFF_PNG), 1, "", dark},
      {page("black.jpg", 800, 600, 8, kBlack, IFF_JFIF_JPEG), 1, "", dark},
      {page("speck.png", 800, 600, 1, kSpeck, IFF_PNG), 1, "", light},
      {page("blank.png", 800, 600, 8, kWhite, IFF_PNG), 0, "BAD-DATA\n", ""},
      {page("blank-12000.png", 12000, 12000, 1, kWhite, IFF_PNG), 0, "BAD-DATA\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const ReaderRun r = run_reader("'" + c.path + "'", dir);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err.empty() ? "" : "vellumo-ocr: " + c.path + c.err);
  }
}

namespace {

const char* const kSampleLines[] = {
    "The quick brown fox jumps over the lazy dog.",
    "A reading machine takes a printed page and",
    "reads its text aloud, line by line, word by word.",
    "Pack my box with five dozen liquor jugs.",
};

std::string sample_text() {
  std::string t;
  for (const char* l : kSampleLines) t += std::string(t.empty() ? "" : "\n") + l;
  return t;
}

// The sample page's lines in `points` letters at `dpi` (their size follows
// the resolution by less than a pixel), with half-inch margins.
TestBitmap sample_lines_at(int dpi, double points = 12) {
  const int em = static_cast<int>(points * dpi / 72);
  const int step = em * 3 / 2;
  TestBitmap page((dpi * 9 / 2 + 31) / 32 * 32, dpi + 4 * step);
  TextRenderer r(test_font_path(), em);
  r.set_size(points, dpi);
  int baseline = dpi / 2 + em;
  for (const char* line : kSampleLines) {
    r.draw(page, line, dpi / 2, baseline);
    baseline += step;
  }
  return page;
}

// A 1-bit page as a bitmap in memory (bottom-up rows, set bits white), as
// Vellumo hands its pages to the road.
struct HeldBitmap {
  std::vector<uint8_t> bits;
  BitmapView view;
};
HeldBitmap held_bitmap(PIX* pix, int dpi) {
  HeldBitmap held;
  const int w = pixGetWidth(pix), h = pixGetHeight(pix);
  const int stride = (w + 31) / 32 * 4;
  held.bits.assign(static_cast<size_t>(stride) * static_cast<size_t>(h), 0);
  for (int y = 0; y < h; ++y) {
    const l_uint32* line = pixGetData(pix) + static_cast<size_t>(y) * pixGetWpl(pix);
    uint8_t* row = held.bits.data() + static_cast<size_t>(h - 1 - y) * stride;
    for (int x = 0; x < w; ++x)
      if (!GET_DATA_BIT(line, x)) row[x / 8] = static_cast<uint8_t>(row[x / 8] | (0x80 >> (x % 8)));
  }
  held.view.width = w;
  held.view.height = h;
  held.view.depth = 1;
  held.view.dpi = dpi;
  held.view.bits = held.bits.data();
  return held;
}

// The x-height of the print of a page as the engine takes it.
int x_height_of(const OcrPageImage& page) {
  PrintMeasure measure(page.width);
  std::vector<uint8_t> row(static_cast<size_t>((page.width + 31) / 32 * 4));
  for (int y = 0; y < page.height; ++y) {
    ink_row_from_page(page.bits.data() + (page.height - 1 - y) * row.size(), page.width,
                      row.data());
    measure.add_row(row.data());
  }
  return measure.x_height();
}

}  // namespace

// The sample page's pixels read the same whatever resolution their file
// states, in the reader and in Vellumo (a bitmap in memory): the print is
// measured on the page. Trusting the tag, 1200 dpi read as garbage, 2400
// dpi as no text and 9600 dpi as a page too small to read.
TEST(Road, TheSamePixelsReadTheSameWhateverResolutionTheirFileStates) {
  PIX* sample = pixRead(VELLUMO_SAMPLE_PAGE);
  ASSERT_NE(sample, nullptr);
  TempDir dir;
  for (int dpi : {0, 72, 300, 1200, 2400, 9600}) {
    SCOPED_TRACE(dpi);
    pixSetResolution(sample, dpi, dpi);
    const std::string path = dir.file("sample-" + std::to_string(dpi) + ".png");
    ASSERT_EQ(pixWrite(path.c_str(), sample, IFF_PNG), 0);
    EXPECT_EQ(road_text(path), sample_text());
    const HeldBitmap held = held_bitmap(sample, dpi);
    DecodedPage page;
    ASSERT_TRUE(decode_bitmap(held.view, page));
    EXPECT_EQ(joined(text_lines(read_page_road(std::move(page), RoadSettings{}).text.text)),
              sample_text());
  }
  pixDestroy(&sample);
}

// The reduction has no edge: the sample lines in 11 pt print drawn at 400
// dpi read right stating 399, 400 or 401 dpi, and so do the lines drawn at
// 399 and at 401 dpi. Read as they stood up to 400 dpi and reduced to 300
// dpi above, they read with errors at 399 and 400 dpi and without at 401.
TEST(Road, APageReadsAlikeEitherSideOfFourHundredDpi) {
  ASSERT_FALSE(test_font_path().empty()) << "no test font";
  const struct {
    int drawn_at, stated;
  } cases[] = {{400, 400}, {400, 399}, {400, 401}, {399, 399}, {401, 401}};
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.drawn_at) + " dpi stating " + std::to_string(c.stated));
    PIX* pix = bilevel_page(sample_lines_at(c.drawn_at, 11));
    pixSetResolution(pix, c.stated, c.stated);
    const std::string path = dir.file("page.png");
    ASSERT_EQ(pixWrite(path.c_str(), pix, IFF_PNG), 0);
    pixDestroy(&pix);
    EXPECT_EQ(road_text(path), sample_text());
  }
}

// A page of large print, whatever resolution its file states, reaches the
// engine reduced until its lower-case letters stand kMostXHeight pixels
// high, and reads: a real 600-dpi page reads as it did when the file's
// 600 dpi reduced it to 300 dpi; stating no resolution or a wrong one, it
// was read at its size.
TEST(Road, PagesOfLargePrintAreReducedToTheSizeTheEngineReadsBest) {
  ASSERT_FALSE(test_font_path().empty()) << "no test font";
  const TestBitmap drawn = sample_lines_at(600);
  TempDir dir;
  for (int dpi : {600, 0, 72}) {
    SCOPED_TRACE(dpi);
    PIX* pix = bilevel_page(drawn);
    pixSetResolution(pix, dpi, dpi);
    const std::string path = dir.file("page-" + std::to_string(dpi) + ".png");
    ASSERT_EQ(pixWrite(path.c_str(), pix, IFF_PNG), 0);
    pixDestroy(&pix);
    OcrPageImage page;
    std::string error;
    ASSERT_TRUE(read_page_image(path, page, error)) << error;
    EXPECT_NEAR(x_height_of(page), kMostXHeight, 1);
    const std::string read = road_text(path);
    EXPECT_LE(edit_distance(read, sample_text()), 2) << read;
  }
}
