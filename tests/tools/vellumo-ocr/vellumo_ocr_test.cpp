// The command-line reader: image conversion, text conversion and the
// program run on pages and on files that are no pages.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "gif_writer.h"
#include "mutated_files.h"
#include "page_decoder.h"
#include "page_image.h"
#include "page_road.h"
#include "page_text.h"
#include "png_writer.h"
#include "reader_run.h"
#include "render_text.h"
#include "text_utf8.h"
#include "vellumo/ocr.h"

namespace {

int count_lines(const std::string& s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

// Writes a white image of the given depth, with one black pixel at (x, y)
// unless x is negative.
std::string write_image(const TempDir& dir, const std::string& name, int w, int h, int depth,
                        int x = -1, int y = -1) {
  PIX* pix = pixCreate(w, h, depth);
  if (depth == 1) {
    pixClearAll(pix);  // 1 bit: set = black
    if (x >= 0) pixSetPixel(pix, x, y, 1);
  } else {
    pixSetAll(pix);
    if (x >= 0) pixSetPixel(pix, x, y, 0);
  }
  const std::string path = dir.file(name);
  pixWrite(path.c_str(), pix, IFF_PNG);
  pixDestroy(&pix);
  return path;
}

TEST(PageImage, RowsGoBottomUpWithWhiteAsSetBits) {
  for (int depth : {1, 8, 32}) {
    TempDir dir;
    const std::string path = write_image(dir, "dot.png", 40, 3, depth, 9, 0);
    OcrPageImage page;
    std::string error;
    ASSERT_TRUE(read_page_image(path, page, error)) << error;
    EXPECT_EQ(page.width, 40);
    EXPECT_EQ(page.height, 3);
    ASSERT_EQ(page.bits.size(), 3u * 8);  // 40 pixels pad to 8 bytes a row
    // The top row is the last in memory; pixel 9 is bit 6 of byte 1.
    const uint8_t* top = page.bits.data() + 2 * 8;
    EXPECT_EQ(top[0], 0xFF) << depth;
    EXPECT_EQ(top[1], 0xBF) << depth;
    for (int i = 2; i < 8; ++i) EXPECT_EQ(top[i], 0xFF) << depth << " byte " << i;
    for (int i = 0; i < 16; ++i) EXPECT_EQ(page.bits[i], 0xFF) << depth;
  }
}

TEST(PageImage, ReportsWhyAFileIsNoPage) {
  TempDir dir;
  OcrPageImage page;
  std::string error;
  EXPECT_FALSE(read_page_image(dir.file("absent.png"), page, error));
  EXPECT_EQ(error, "No such file or directory");
  std::ofstream(dir.file("text.png")) << "not a picture\n";
  EXPECT_FALSE(read_page_image(dir.file("text.png"), page, error));
  EXPECT_EQ(error, "not an image that can be read");
}

TEST(TextUtf8, Windows1252BecomesUtf8) {
  EXPECT_EQ(cp1252_to_utf8("plain\r\ntext\r\n"), "plain\ntext\n");
  EXPECT_EQ(cp1252_to_utf8("\xE2\xFF"), "\xC3\xA2\xC3\xBF");
  EXPECT_EQ(cp1252_to_utf8("\x80\x97\x9C"), "\xE2\x82\xAC\xE2\x80\x94\xC5\x93");
  EXPECT_EQ(cp1252_to_utf8("\x81"), "\xEF\xBF\xBD");
  EXPECT_EQ(cp1252_to_utf8("a\rb"), "a\rb");
}

TEST(TextUtf8, DoubtMarksAreDropped) {
  EXPECT_EQ(drop_doubt_marks("h^undreds of ^l^ines\r\n"), "hundreds of lines\r\n");
  EXPECT_EQ(drop_doubt_marks("^"), "");
  EXPECT_EQ(drop_doubt_marks("plain"), "plain");
  EXPECT_EQ(drop_doubt_marks(""), "");
}

// The sample page: plain by default, the same text with its doubt marks
// with --marks.
TEST(Reader, PlainTextByDefaultAndMarksOnRequest) {
  TempDir dir;
  const std::string page = std::string("'") + VELLUMO_SAMPLE_PAGE + "'";
  const ReaderRun plain = run_reader(page, dir);
  const ReaderRun marked = run_reader("--marks " + page, dir);
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  ASSERT_EQ(marked.exit_code, 0) << marked.err;
  EXPECT_NE(plain.out.find("quick"), std::string::npos) << plain.out;
  EXPECT_EQ(plain.out.find('^'), std::string::npos) << plain.out;
  EXPECT_EQ(drop_doubt_marks(marked.out), plain.out);
}

// The sample page of the run script, Liberation Serif at 12 pt, reads
// exactly; its k reaches the cap line as high as the P beside it.
TEST(Reader, SamplePageReadsExactly) {
  TempDir dir;
  const ReaderRun r = run_reader(std::string("'") + VELLUMO_SAMPLE_PAGE + "'", dir);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "The quick brown fox jumps over the lazy dog.\n"
            "A reading machine takes a printed page and\n"
            "reads its text aloud, line by line, word by word.\n"
            "Pack my box with five dozen liquor jugs.\n");
}

// Layout finds no text block on a blank page, which the engine answers with
// its own text for that.
TEST(Reader, BlankPageReadsAsBadData) {
  TempDir dir;
  const std::string page = write_image(dir, "blank.png", 640, 480, 8);
  const ReaderRun r = run_reader("'" + page + "'", dir);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "BAD-DATA\n");
  EXPECT_EQ(r.err, "");
}

TEST(Reader, OnePixelImage) {
  TempDir dir;
  const std::string page = write_image(dir, "one.png", 1, 1, 1);
  const ReaderRun r = run_reader("--lang de '" + page + "'", dir);
  // Nothing is left of it after the crop to whole 32-bit words.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vellumo-ocr: " + page + ": the page is too small to read\n");
}

TEST(Reader, HugeImageEndsWithAResult) {
  TempDir dir;
  const std::string page = write_image(dir, "huge.png", 20000, 20000, 1, 10000, 10000);
  const ReaderRun r = run_reader("'" + page + "'", dir);
  // One dot is no text, whichever way the page is turned.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vellumo-ocr: " + page + ": no text found on the page, upright or turned; the page is mostly light\n");
}

// Legible pages of which the automatic layout kept no text block (clean
// lines beside a dithered band; letters with speckle halos) were read as
// nothing with status 0; they are read whole, as --layout -1 reads them.
// Both pages are read along the reader's road at the size they were made
// at: their print is larger than the road reduces print to, and reduced,
// the dither and the speckles become grey that layout sees otherwise.
TEST(Reader, PagesWhoseLayoutKeepsNoTextBlockAreReadWhole) {
  for (const char* name : {"dithered-band-reads-nothing.png", "speckled-jpeg-reads-nothing.jpg"}) {
    SCOPED_TRACE(name);
    const std::string path = std::string(VELLUMO_TEST_DATA) + "/" + name;
    const auto read = [&](int layout) {
      PageFile file;
      std::string error;
      DecodedPage page;
      page.keep_size = true;
      EXPECT_TRUE(file.open(path, error) && file.read_page(0, page, error)) << error;
      RoadSettings settings;
      settings.layout = layout;
      return read_page_road(std::move(page), settings);
    };
    const RoadResult automatic = read(0);
    const RoadResult whole = read(-1);
    EXPECT_EQ(automatic.status, RoadStatus::Text);
    EXPECT_EQ(automatic.text.text, whole.text.text);
    EXPECT_NE(automatic.text.text.find("page"), std::string::npos) << automatic.text.text;
  }
}

TEST(Reader, BadFilesAreNamedAndTheRestIsRead) {
  TempDir dir;
  const std::string good = write_image(dir, "good.png", 100, 100, 8);
  std::ofstream(dir.file("notes.png")) << "just text\n";
  const ReaderRun r = run_reader("'" + dir.file("missing.png") + "' '" + dir.file("notes.png") + "' '" + good + "'", dir);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(count_lines(r.err), 2);
  EXPECT_NE(r.err.find(dir.file("missing.png") + ": No such file or directory"), std::string::npos);
  EXPECT_NE(r.err.find(dir.file("notes.png") + ": not an image that can be read"), std::string::npos);
  EXPECT_EQ(r.out, "==> " + good + " <==\nBAD-DATA\n");
}

TEST(Reader, TooLargeForTheEngineIsNamed) {
  TempDir dir;
  const std::string page = write_image(dir, "wide.png", 40000, 2, 1);
  const ReaderRun r = run_reader("'" + page + "'", dir);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(count_lines(r.err), 1);
  EXPECT_NE(r.err.find("larger than"), std::string::npos);
}

// A page of dense random dots: every dot is a glyph of its own, far more
// than the page glyph store holds.
std::string write_noise_image(const TempDir& dir, const std::string& name, int side) {
  PIX* pix = pixCreate(side, side, 1);
  uint32_t* words = pixGetData(pix);
  const int wpl = pixGetWpl(pix);
  uint32_t state = 12345;
  for (long i = 0; i < long{wpl} * side; ++i) {
    state = state * 1664525u + 1013904223u;
    words[i] = state;
  }
  const std::string path = dir.file(name);
  pixWrite(path.c_str(), pix, IFF_PNG);
  pixDestroy(&pix);
  return path;
}

// A page that fills the glyph store at once is read in parts rather than
// failing with the store's error. Layout keeps no text block of its dots,
// so the page is read whole, which gives stray marks in one turn or none
// in any: either way an answer, never silence. The message of a page that
// fails all the same is checked with the page text (PageText tests).
TEST(Reader, APageThatFillsTheGlyphStoreIsReadInParts) {
  TempDir dir;
  const std::string page = write_noise_image(dir, "noise.png", 4000);
  const ReaderRun r = run_reader("'" + page + "'", dir);
  EXPECT_EQ(r.err.find("6101"), std::string::npos) << r.err;
  if (r.exit_code == 0) {
    EXPECT_NE(r.out.find_first_not_of(" \n"), std::string::npos) << r.err;
  } else {
    // Random dots are ink on about half of the page, one side or the other.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err.rfind("vellumo-ocr: " + page + ": no text found on the page, upright or turned; the page is mostly ", 0), 0u)
        << r.err;
  }
}

// The most columns the layout holds is the largest count --layout takes
// (a single column reads as the automatic layout reads it); a larger count
// is refused with the most, as the layout would read past its table.
TEST(Reader, LayoutTakesTheMostColumnsTheLayoutHoldsAndNoMore) {
  TempDir dir;
  const std::string page = std::string("'") + VELLUMO_SAMPLE_PAGE + "'";
  const ReaderRun automatic = run_reader(page, dir);
  const ReaderRun most = run_reader("--layout " + std::to_string(kOcrMaxColumns) + " " + page, dir);
  ASSERT_EQ(automatic.exit_code, 0) << automatic.err;
  EXPECT_EQ(most.exit_code, 0) << most.err;
  EXPECT_EQ(most.out, automatic.out);
  EXPECT_EQ(most.err, "");
  for (const int count : {kOcrMaxColumns + 1, 1000, 1 << 20}) {
    const std::string n = std::to_string(count);
    const ReaderRun r = run_reader("--layout " + n + " " + page, dir);
    EXPECT_EQ(r.exit_code, 2) << n;
    EXPECT_EQ(r.err, "vellumo-ocr: layout '" + n + "' is more columns than the layout can hold (at most " +
                         std::to_string(kOcrMaxColumns) + ")\n");
    EXPECT_EQ(r.out, "") << n;
  }
}

TEST(Reader, UsageErrors) {
  TempDir dir;
  const std::string page = write_image(dir, "p.png", 10, 10, 8);
  struct Case {
    std::string args;
    const char* message;
  };
  const std::string p = "'" + page + "'";
  const Case cases[] = {
      {"--lang xx " + p, "unknown language 'xx'"},
      {p + " --lang", "--lang needs a value"},
      {"--layout many " + p, "layout 'many'"},
      {"--layout -2 " + p, "layout '-2' is not -1, 0 or a column count"},
      {"--layout 99999999999999999999 " + p, "layout '99999999999999999999' is not -1, 0 or a column count"},
      {"--colour " + p, "unknown option '--colour'"},
      {"", "usage:"},
  };
  for (const Case& c : cases) {
    const ReaderRun r = run_reader(c.args, dir);
    EXPECT_EQ(r.exit_code, 2) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    EXPECT_LE(count_lines(r.err), 2) << c.args;  // the cause, then the usage
    EXPECT_EQ(r.out, "") << c.args;
  }
}

// ---- decoders --------------------------------------------------------------------------

// The page as the reader made it before it had decoders of its own:
// Leptonica decodes the file whole, converts it to grey and thresholds it.
OcrPageImage leptonica_page(const std::string& path) {
  OcrPageImage page;
  PIX* source = pixRead(path.c_str());
  if (!source) return page;
  PIX* binary = nullptr;
  if (pixGetDepth(source) == 1 && !pixGetColormap(source)) {
    binary = pixClone(source);
  } else {
    PIX* grey = pixConvertTo8(source, 0);
    binary = pixThresholdToBinary(grey, 128);
    pixDestroy(&grey);
  }
  const int w = pixGetWidth(binary), h = pixGetHeight(binary);
  const int stride = (w + 31) / 32 * 4;
  page.width = w;
  page.height = h;
  page.bits.assign(static_cast<size_t>(stride) * h, 0xFF);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      l_uint32 v = 0;
      pixGetPixel(binary, x, y, &v);
      if (v) page.bits[static_cast<size_t>(h - 1 - y) * stride + x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
    }
  pixDestroy(&binary);
  pixDestroy(&source);
  return page;
}

// A picture whose grey and colour values cross the threshold everywhere.
PIX* test_picture(int depth, bool colormap = false) {
  const int w = 75, h = 41;
  PIX* rgb = pixCreate(w, h, 32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      pixSetRGBPixel(rgb, x, y, (x * 7 + y * 3) % 256, (x * 5 + y * 11) % 256, (x * 13 + y * 17) % 256);
  PIX* out = nullptr;
  if (depth == 32) {
    out = pixClone(rgb);
  } else if (colormap) {
    out = pixOctreeQuantNumColors(rgb, depth == 8 ? 200 : 16, 0);
    if (depth == 4 && out && pixGetDepth(out) != 4) {
      pixDestroy(&out);
      out = pixFixedOctcubeQuant256(rgb, 0);
    }
  } else {
    PIX* grey = pixConvertRGBToLuminance(rgb);
    if (depth == 8) out = pixClone(grey);
    if (depth == 1) out = pixThresholdToBinary(grey, 128);
    if (depth == 2) out = pixThresholdTo2bpp(grey, 4, 0);
    if (depth == 4) out = pixThresholdTo4bpp(grey, 16, 0);
    if (depth == 16) out = pixConvert8To16(grey, 8);
    pixDestroy(&grey);
  }
  pixDestroy(&rgb);
  return out;
}

struct FormatCase {
  const char* name;
  int depth;
  bool colormap;
  int format;
};

// Every format and depth the row-by-row decoders take makes the page that
// Leptonica's whole-image road made, bit for bit.
TEST(PageImage, DecodersAgreeWithLeptonica) {
  const FormatCase cases[] = {
      {"png1.png", 1, false, IFF_PNG},        {"png2.png", 2, false, IFF_PNG},
      {"png4.png", 4, false, IFF_PNG},        {"png8.png", 8, false, IFF_PNG},
      {"png16.png", 16, false, IFF_PNG},      {"pngrgb.png", 32, false, IFF_PNG},
      {"pngcmap.png", 8, true, IFF_PNG},      {"pngcmap4.png", 4, true, IFF_PNG},
      {"grey.jpg", 8, false, IFF_JFIF_JPEG},  {"rgb.jpg", 32, false, IFF_JFIF_JPEG},
      {"g4.tif", 1, false, IFF_TIFF_G4},      {"lzw8.tif", 8, false, IFF_TIFF_LZW},
      {"zip.tif", 32, false, IFF_TIFF_ZIP},   {"cmap.tif", 8, true, IFF_TIFF_LZW},
      {"raw1.tif", 1, false, IFF_TIFF},       {"raw4.tif", 4, false, IFF_TIFF},
      {"jpeg8.tif", 8, false, IFF_TIFF_JPEG}, {"jpeg.tif", 32, false, IFF_TIFF_JPEG},
      {"bits.pbm", 1, false, IFF_PNM},        {"grey.pgm", 8, false, IFF_PNM},
      {"rgb.ppm", 32, false, IFF_PNM},        {"cmap.gif", 8, true, IFF_GIF},
      {"cmap4.gif", 4, true, IFF_GIF},        {"rgb.bmp", 32, false, IFF_BMP},
      {"rgb.webp", 32, false, IFF_WEBP},
  };
  TempDir dir;
  for (const FormatCase& c : cases) {
    PIX* pix = test_picture(c.depth, c.colormap);
    ASSERT_NE(pix, nullptr) << c.name;
    const std::string path = dir.file(c.name);
    ASSERT_EQ(pixWrite(path.c_str(), pix, c.format), 0) << c.name;
    pixDestroy(&pix);
    const OcrPageImage expected = leptonica_page(path);
    ASSERT_GT(expected.width, 0) << c.name;
    OcrPageImage page;
    std::string error;
    ASSERT_TRUE(read_page_image(path, page, error)) << c.name << ": " << error;
    EXPECT_EQ(page.width, expected.width) << c.name;
    EXPECT_EQ(page.height, expected.height) << c.name;
    EXPECT_TRUE(page.bits == expected.bits) << c.name;
  }
  // The ascii netpbm forms.
  for (int depth : {1, 8, 32}) {
    PIX* pix = test_picture(depth);
    const std::string path = dir.file("ascii" + std::to_string(depth) + ".pnm");
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    pixWriteStreamAsciiPnm(f, pix);
    std::fclose(f);
    pixDestroy(&pix);
    OcrPageImage page;
    std::string error;
    ASSERT_TRUE(read_page_image(path, page, error)) << depth << ": " << error;
    EXPECT_TRUE(page.bits == leptonica_page(path).bits) << depth;
  }
}

// Every page row handed to the engine one at a time, as it is decoded, is
// the engine's form of the row of the page decoded whole: formats read a
// row at a time, reduced pages, and formats decoded whole. Pages kept at
// their size are held to Leptonica's decoding of the file, which shares no
// code with the row decoders; reduced pages to the reader's whole page.
TEST(PageImage, RowsHandedOverAreThoseOfTheWholePage) {
  struct Case {
    const char* name;
    int depth;
    bool colormap;
    int format;
    int dpi;
  };
  const Case cases[] = {
      {"png1.png", 1, false, IFF_PNG, 0},         {"png8.png", 8, false, IFF_PNG, 0},
      {"pngrgb.png", 32, false, IFF_PNG, 0},      {"png16.png", 16, false, IFF_PNG, 0},
      {"pngcmap.png", 8, true, IFF_PNG, 0},       {"grey.jpg", 8, false, IFF_JFIF_JPEG, 0},
      {"rgb.jpg", 32, false, IFF_JFIF_JPEG, 0},   {"lzw8.tif", 8, false, IFF_TIFF_LZW, 0},
      {"zip.tif", 32, false, IFF_TIFF_ZIP, 0},    {"g4.tif", 1, false, IFF_TIFF_G4, 0},
      {"cmap.gif", 8, true, IFF_GIF, 0},          {"grey.pgm", 8, false, IFF_PNM, 0},
      {"png1-600.png", 1, false, IFF_PNG, 600},   {"rgb-600.png", 32, false, IFF_PNG, 600},
      {"rgb-600.jpg", 32, false, IFF_JFIF_JPEG, 600},
  };
  TempDir dir;
  for (const Case& c : cases) {
    PIX* pix = test_picture(c.depth, c.colormap);
    ASSERT_NE(pix, nullptr) << c.name;
    if (c.dpi) pixSetResolution(pix, c.dpi, c.dpi);
    const std::string path = dir.file(c.name);
    ASSERT_EQ(pixWrite(path.c_str(), pix, c.format), 0) << c.name;
    pixDestroy(&pix);
    PageFile file;
    std::string error;
    ASSERT_TRUE(file.open(path, error)) << c.name << ": " << error;
    OcrPageImage page;
    if (c.dpi) {
      ASSERT_TRUE(file.read_page(0, page, error)) << c.name << ": " << error;
    } else {
      page = leptonica_page(path);
      ASSERT_GT(page.width, 0) << c.name;
    }
    std::unique_ptr<PageRows> rows = file.page_rows(0, error);
    ASSERT_NE(rows, nullptr) << c.name << ": " << error;
    EXPECT_EQ(rows->width(), page.width) << c.name;
    ASSERT_EQ(rows->height(), page.height) << c.name;
    const int stride = (page.width + 31) / 32 * 4;
    std::vector<uint8_t> row(static_cast<size_t>(stride)), expected(static_cast<size_t>(stride));
    for (int y = 0; y < page.height; ++y) {
      ASSERT_TRUE(rows->next(row.data(), error)) << c.name << ": " << error;
      // The page's rows are bottom-up with set bits white; the engine's
      // are top-down with set bits ink and nothing past the width.
      const uint8_t* white_set = page.bits.data() + static_cast<size_t>(page.height - 1 - y) * stride;
      for (int i = 0; i < stride; ++i) expected[static_cast<size_t>(i)] = static_cast<uint8_t>(~white_set[i]);
      if (page.width % 32) {
        for (int x = page.width; x < stride * 8; ++x)
          expected[static_cast<size_t>(x / 8)] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
      }
      ASSERT_EQ(row, expected) << c.name << ", row " << y;
    }
  }
}

// Every colour, three or four samples a pixel, is ink exactly when its
// grey as Leptonica's conversion gives it (grey_of_rgb) is below 128.
TEST(PageImage, EveryColourIsInkExactlyWhenItsGreyIsDark) {
  PageBuilder builder;
  builder.start(256, 256 * 256, PageReduction{});
  std::vector<uint8_t> pixels(256 * 4), row(32);
  for (int r = 0; r < 256; ++r)
    for (int g = 0; g < 256; ++g) {
      const int channels = (r + g) % 2 ? 4 : 3;
      for (int b = 0; b < 256; ++b) {
        uint8_t* p = pixels.data() + b * channels;
        p[0] = static_cast<uint8_t>(r);
        p[1] = static_cast<uint8_t>(g);
        p[2] = static_cast<uint8_t>(b);
        if (channels == 4) p[3] = static_cast<uint8_t>(255 - b);
      }
      builder.set_target(row.data());
      builder.add_rgb_row(pixels.data(), channels);
      ASSERT_TRUE(builder.emitted());
      for (int b = 0; b < 256; ++b) {
        const bool ink = (row[static_cast<size_t>(b / 8)] >> (7 - b % 8)) & 1;
        ASSERT_EQ(ink, grey_of_rgb(r, g, b) < 128) << r << " " << g << " " << b;
      }
    }
}

// A page of text saved in each common format reads to the same text row by
// row as from the page decoded whole.
TEST(PageImage, EachFormatReadsTheSameTextRowByRow) {
  const std::string font = test_font_path();
  if (font.empty()) GTEST_SKIP() << "no font";
  TextRenderer text(font, 32);
  ASSERT_TRUE(text.ok());
  TestBitmap drawn(640, 160);
  text.draw(drawn, "Quick fox, 12 jugs.", 40, 70);
  text.draw(drawn, "Every row once.", 40, 130);
  PIX* bits = pixCreate(drawn.width, drawn.height, 1);
  for (int y = 0; y < drawn.height; ++y)
    for (int x = 0; x < drawn.width; ++x)
      if (drawn.pixel(y, x)) pixSetPixel(bits, x, y, 1);
  PIX* grey = pixConvertTo8(bits, 0);
  PIX* rgb = pixConvertTo32(bits);
  const struct {
    const char* name;
    PIX* pix;
    int format;
  } cases[] = {
      {"bits.png", bits, IFF_PNG},       {"grey.png", grey, IFF_PNG},      {"rgb.png", rgb, IFF_PNG},
      {"grey.jpg", grey, IFF_JFIF_JPEG}, {"rgb.jpg", rgb, IFF_JFIF_JPEG},  {"grey.tif", grey, IFF_TIFF_ZIP},
      {"rgb.tif", rgb, IFF_TIFF_ZIP},    {"g4.tif", bits, IFF_TIFF_G4},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const std::string path = dir.file(c.name);
    ASSERT_EQ(pixWrite(path.c_str(), c.pix, c.format), 0) << c.name;
    PageFile file;
    std::string error;
    ASSERT_TRUE(file.open(path, error)) << c.name << ": " << error;
    OcrPageImage page;
    ASSERT_TRUE(file.read_page(0, page, error)) << c.name << ": " << error;
    const PageText whole = read_page_text(page, kLanguageEnglish, 0);
    PageText by_rows;
    ASSERT_TRUE(read_file_page_text(file, 0, kLanguageEnglish, 0, by_rows, error)) << c.name << ": " << error;
    ASSERT_EQ(whole.status, 0) << c.name;
    EXPECT_EQ(by_rows.status, 0) << c.name;
    EXPECT_EQ(by_rows.parts, 1) << c.name;
    EXPECT_EQ(by_rows.text, whole.text) << c.name;
    EXPECT_NE(whole.text.find("jugs"), std::string::npos) << c.name << ": " << whole.text;
  }
  pixDestroy(&rgb);
  pixDestroy(&grey);
  pixDestroy(&bits);
}

// A file whose data end early: row by row it gives the cause, as decoding
// it whole does, and no text.
TEST(PageImage, ACutShortFileFailsRowByRowAsWhole) {
  PIX* pix = test_picture(8);
  TempDir dir;
  const std::string path = dir.file("cut.png");
  ASSERT_EQ(pixWrite(path.c_str(), pix, IFF_PNG), 0);
  pixDestroy(&pix);
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 2);
  PageFile file;
  std::string error;
  ASSERT_TRUE(file.open(path, error)) << error;
  OcrPageImage page;
  std::string whole_error;
  EXPECT_FALSE(file.read_page(0, page, whole_error));
  PageText result;
  std::string rows_error;
  EXPECT_FALSE(read_file_page_text(file, 0, kLanguageEnglish, 0, result, rows_error));
  EXPECT_EQ(rows_error, whole_error);
  EXPECT_FALSE(rows_error.empty());
  EXPECT_EQ(result.parts, 0);
  EXPECT_TRUE(result.text.empty());
}

// Binary PBMs that scanning tools write and Leptonica's reader refuses.
TEST(PageImage, OwnPbmReader) {
  struct Case {
    const char* name;
    std::string bytes;
    int width, height;
    std::vector<uint8_t> top_row;  // the engine's bytes of the top row
  };
  const Case cases[] = {
      {"one black pixel, 8 bytes", std::string("P4\n1 1\n\x80", 8), 1, 1, {0x7F, 0xFF, 0xFF, 0xFF}},
      {"first pixel byte a space", std::string("P4\n8 1\n\x20", 8), 8, 1, {0xDF, 0xFF, 0xFF, 0xFF}},
      {"first pixel byte a tab", std::string("P4\n16 1\n\x09\x0B", 10), 16, 1, {0xF6, 0xF4, 0xFF, 0xFF}},
      {"comment in the header", std::string("P4 # scanner\n8 1\n\x0C", 19), 8, 1, {0xF3, 0xFF, 0xFF, 0xFF}},
      {"ascii bits", std::string("P1\n3 1\n1 0 1\n"), 3, 1, {0x5F, 0xFF, 0xFF, 0xFF}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.file("page.pbm");
    std::ofstream(path, std::ios::binary) << c.bytes;
    OcrPageImage page;
    std::string error;
    ASSERT_TRUE(read_page_image(path, page, error)) << c.name << ": " << error;
    EXPECT_EQ(page.width, c.width) << c.name;
    EXPECT_EQ(page.height, c.height) << c.name;
    ASSERT_GE(page.bits.size(), 4u) << c.name;
    EXPECT_EQ(std::vector<uint8_t>(page.bits.end() - 4, page.bits.end()), c.top_row) << c.name;
  }
  // Headers that promise more than the file holds are refused before the
  // page is made.
  const struct {
    std::string bytes;
    const char* cause;
  } bad[] = {
      {"P4\n100000 100000\n" + std::string(37000, '\0'), "larger than 32736 a side"},
      {"P4\n30000 30000\n" + std::string(37000, '\0'), "damaged or cut short"},
      {"P5\n300 300\n255\n" + std::string(100, '\0'), "damaged or cut short"},
      {"P4\n8\n", "not an image"},
      {"P7\n", "not an image"},
  };
  for (const auto& b : bad) {
    const std::string path = dir.file("bad.pbm");
    std::ofstream(path, std::ios::binary) << b.bytes;
    OcrPageImage page;
    std::string error;
    EXPECT_FALSE(read_page_image(path, page, error)) << b.cause;
    EXPECT_NE(error.find(b.cause), std::string::npos) << error;
    EXPECT_TRUE(page.bits.empty()) << b.cause;
  }
}

// A page without print to measure (a black box) is reduced by its file's
// resolution: above 300 dpi to 300 dpi, with no edge where the reduction
// starts; up to 300 dpi it is read as it stands.
TEST(PageImage, HighResolutionPagesAreReducedTo300Dpi) {
  struct Case {
    int dpi;
    int format;
    int width, height;  // of the page the engine gets
  };
  const Case cases[] = {
      {600, IFF_PNG, 300, 150},       {400, IFF_PNG, 450, 225}, {1200, IFF_TIFF_G4, 150, 75},
      {600, IFF_JFIF_JPEG, 300, 150}, {300, IFF_PNG, 600, 300}, {0, IFF_PNG, 600, 300},
  };
  TempDir dir;
  for (const Case& c : cases) {
    PIX* pix = pixCreate(600, 300, c.format == IFF_TIFF_G4 ? 1 : 8);
    if (c.format == IFF_TIFF_G4) {
      pixRasterop(pix, 100, 60, 200, 120, PIX_SET, nullptr, 0, 0);
    } else {
      pixSetAll(pix);
      pixRasterop(pix, 100, 60, 200, 120, PIX_CLR, nullptr, 0, 0);
    }
    pixSetResolution(pix, c.dpi, c.dpi);
    const std::string path = dir.file("page" + std::to_string(c.dpi) + "." + std::to_string(c.format));
    ASSERT_EQ(pixWrite(path.c_str(), pix, c.format), 0);
    pixDestroy(&pix);
    OcrPageImage page;
    std::string error;
    ASSERT_TRUE(read_page_image(path, page, error)) << error;
    EXPECT_EQ(page.width, c.width) << c.dpi;
    EXPECT_EQ(page.height, c.height) << c.dpi;
    // The black box keeps its place and its share of the page.
    const int stride = (page.width + 31) / 32 * 4;
    int black = 0;
    for (int y = 0; y < page.height; ++y)
      for (int x = 0; x < page.width; ++x)
        black += !(page.bits[static_cast<size_t>(page.height - 1 - y) * stride + x / 8] & (0x80 >> (x % 8)));
    EXPECT_NEAR(black, page.width * page.height * 2 / 15, page.width / 20 + 2) << c.dpi << " " << c.format;
  }
}

// A 1-bit grey PNG's rows go into the page as they stand; the page must be
// the one its 8-bit grey twin makes, at a resolution read as it stands and
// at one that is reduced, and bits past the width in the file's rows (which
// writers may leave black) must not reach the page.
TEST(PageImage, OneBitPngRowsMakeTheSamePageAsGrey) {
  TempDir dir;
  for (int dpi : {200, 600}) {
    PIX* bits = pixCreate(75, 41, 1);
    for (int y = 0; y < 41; ++y)
      for (int x = 0; x < 75; ++x)
        if ((x * 7 + y * 13) % 5 < 2) pixSetPixel(bits, x, y, 1);
    PIX* grey = pixConvert1To8(nullptr, bits, 255, 0);
    pixSetResolution(bits, dpi, dpi);
    pixSetResolution(grey, dpi, dpi);
    const std::string one = dir.file("one" + std::to_string(dpi) + ".png");
    const std::string eight = dir.file("eight" + std::to_string(dpi) + ".png");
    ASSERT_EQ(pixWrite(one.c_str(), bits, IFF_PNG), 0);
    ASSERT_EQ(pixWrite(eight.c_str(), grey, IFF_PNG), 0);
    pixDestroy(&bits);
    pixDestroy(&grey);
    OcrPageImage from_bits, from_grey;
    std::string error;
    ASSERT_TRUE(read_page_image(one, from_bits, error)) << error;
    ASSERT_TRUE(read_page_image(eight, from_grey, error)) << error;
    EXPECT_EQ(from_bits.width, dpi > 400 ? 38 : 75);
    EXPECT_EQ(from_bits.width, from_grey.width) << dpi;
    EXPECT_EQ(from_bits.height, from_grey.height) << dpi;
    EXPECT_TRUE(from_bits.bits == from_grey.bits) << dpi;
  }
  // 11 x 2, written with every bit past the width black.
  const std::string path = dir.file("padding.png");
  const uint8_t top[2] = {0x7F, 0xE0};     // pixel 0 black, pixels 1-10 white
  const uint8_t bottom[2] = {0xFF, 0xC0};  // pixel 10 black
  ASSERT_TRUE(write_png(path, 11, 2, PNG_COLOR_TYPE_GRAY, 1, [&](int y, std::vector<uint8_t>& row) {
    std::copy_n(y == 0 ? top : bottom, 2, row.begin());
  }));
  OcrPageImage page;
  std::string error;
  ASSERT_TRUE(read_page_image(path, page, error)) << error;
  const std::vector<uint8_t> expected = {0xFF, 0xDF, 0xFF, 0xFF,   // bottom row first
                                         0x7F, 0xFF, 0xFF, 0xFF};  // top row
  EXPECT_EQ(page.bits, expected);
}

bool black_at(const OcrPageImage& page, int y, int x) {
  const int stride = (page.width + 31) / 32 * 4;
  return !(page.bits[static_cast<size_t>(page.height - 1 - y) * stride + x / 8] & (0x80 >> (x % 8)));
}

TEST(PageImage, EveryImageOfAnAnimatedGifIsAPage) {
  TempDir dir;
  const std::string path = dir.file("anim.gif");
  std::vector<GifPixelType> full(40 * 20, 0);
  full[5 * 40 + 3] = 1;    // frame 1: dots at (5, 3) and (15, 30)
  full[15 * 40 + 30] = 1;
  std::vector<GifPixelType> patch(16, 0);  // frame 2 at (4, 1): transparent but for (7, 4)
  patch[3 * 4 + 3] = 1;
  ASSERT_TRUE(write_gif(path, {{0, 0, 40, 20, -1, DISPOSE_DO_NOT, full},
                               {1, 4, 4, 4, 0, DISPOSE_BACKGROUND, patch},
                               {20, 2, 4, 4, -1, DISPOSE_DO_NOT, std::vector<GifPixelType>(16, 0)}}));
  PageFile file;
  std::string error;
  ASSERT_TRUE(file.open(path, error)) << error;
  ASSERT_EQ(file.page_count(), 3);
  OcrPageImage p1, p2, p3;
  ASSERT_TRUE(file.read_page(0, p1, error)) << error;
  ASSERT_TRUE(file.read_page(1, p2, error)) << error;
  ASSERT_TRUE(file.read_page(2, p3, error)) << error;
  EXPECT_TRUE(black_at(p1, 5, 3));
  EXPECT_FALSE(black_at(p1, 7, 4));
  EXPECT_TRUE(black_at(p2, 5, 3));  // seen through the second image
  EXPECT_TRUE(black_at(p2, 7, 4));
  EXPECT_FALSE(black_at(p3, 5, 3));  // the second image's place went back to white
  EXPECT_FALSE(black_at(p3, 7, 4));
  EXPECT_TRUE(black_at(p3, 15, 30));
  // Read out of order, a page is the same.
  OcrPageImage again;
  ASSERT_TRUE(file.read_page(1, again, error)) << error;
  EXPECT_TRUE(again.bits == p2.bits);
}

// Pixels of grey `grey` covering `alpha` of white paper, both multiples
// of 17 so that 4-bit samples hold them too; what each shows is
// grey * alpha / 255 + 255 - alpha.
struct Covering {
  unsigned grey, alpha;
};
const Covering kCoverings[] = {{0, 255}, {0, 0}, {255, 0}, {102, 204}, {204, 136}, {34, 68}};

bool write_covering_png(const std::string& path, int colour, int depth) {
  PngExtras extras;
  std::vector<uint8_t> pixels;
  if (colour == PNG_COLOR_TYPE_PALETTE) {
    // One entry a pixel, its alpha in tRNS.
    for (const Covering& c : kCoverings) {
      const png_byte grey = static_cast<png_byte>(c.grey);
      extras.palette.push_back({grey, grey, grey});
      extras.trns.push_back(static_cast<uint8_t>(c.alpha));
      pixels.push_back(static_cast<uint8_t>(pixels.size()));
    }
  } else {
    const int colours = colour == PNG_COLOR_TYPE_RGB_ALPHA ? 3 : 1;
    for (const Covering& c : kCoverings)
      for (int i = 0; i <= colours; ++i) {
        const unsigned v = i < colours ? c.grey : c.alpha;
        if (depth == 16) pixels.push_back(static_cast<uint8_t>(v));  // big-endian v * 257
        pixels.push_back(static_cast<uint8_t>(v));
      }
  }
  return write_png(
      path, static_cast<int>(std::size(kCoverings)), 1, colour, depth,
      [&](int, std::vector<uint8_t>& row) { std::copy_n(pixels.begin(), row.size(), row.begin()); },
      extras);
}

enum class TiffLayout { Strips, Tile, Planes };

// Grey (one colour sample) or RGB (three) with alpha of kind `extra`,
// premultiplied when associated: in strips, in one 16 x 16 tile or in
// separate planes.
bool write_covering_tiff(const std::string& path, int colours, int bps, uint16_t extra, TiffLayout layout) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return false;
  const int n = static_cast<int>(std::size(kCoverings));
  const int spp = colours + 1;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, n);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bps);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, colours == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  const bool planes = layout == TiffLayout::Planes;
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  // Samples of 8 bits, a plane at a time or a pixel at a time, then packed
  // to the depth.
  std::vector<unsigned> samples;
  for (int plane = 0; plane < (planes ? spp : 1); ++plane)
    for (const Covering& c : kCoverings) {
      const unsigned grey = extra == EXTRASAMPLE_ASSOCALPHA ? (c.grey * c.alpha + 127) / 255 : c.grey;
      for (int i = 0; i < spp; ++i)
        if (!planes || i == plane) samples.push_back(i < colours ? grey : c.alpha);
    }
  std::vector<uint8_t> bytes(samples.size() * 2, 0);
  for (size_t i = 0; i < samples.size(); ++i) {
    const unsigned v = samples[i];
    if (bps == 16) {
      const uint16_t s = static_cast<uint16_t>(v * 257);
      std::memcpy(&bytes[2 * i], &s, 2);
    } else if (bps == 8) {
      bytes[i] = static_cast<uint8_t>(v);
    } else {
      bytes[i / 2] |= static_cast<uint8_t>((v / 17) << (i % 2 ? 0 : 4));
    }
  }
  bool ok = true;
  if (layout == TiffLayout::Tile) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
    std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize(tif)), 0);
    const size_t row_bytes = static_cast<size_t>(n * spp * bps / 8);
    std::memcpy(tile.data(), bytes.data(), std::min(tile.size(), row_bytes));
    ok = TIFFWriteTile(tif, tile.data(), 0, 0, 0, 0) >= 0;
  } else {
    const size_t plane_bytes = static_cast<size_t>(n * bps / 8);
    for (int plane = 0; plane < (planes ? spp : 1); ++plane)
      ok = ok && TIFFWriteScanline(tif, &bytes[plane * plane_bytes], 0, static_cast<uint16_t>(plane)) >= 0;
  }
  TIFFClose(tif);
  return ok;
}

// Every form of alpha (and tRNS alphas of a map) lays the page on white
// paper by the alpha's kind: premultiplied (TIFF's associated alpha) or
// not, in the rows read a scanline at a time and in those of libtiff's
// own reader (tiles). Partly covering pixels tell the kinds apart.
TEST(PageImage, AlphaLaysThePageOnWhitePaper) {
  const int kTiff = -1;
  const uint16_t kUnassociated = EXTRASAMPLE_UNASSALPHA, kPremultiplied = EXTRASAMPLE_ASSOCALPHA;
  struct Case {
    const char* name;
    int png_colour;  // a PNG of this colour type, or kTiff
    int colours;     // of a TIFF: 1 grey, 3 RGB
    int depth;
    uint16_t alpha;  // of a TIFF
    TiffLayout layout;
  };
  const Case cases[] = {
      {"grey+alpha PNG", PNG_COLOR_TYPE_GRAY_ALPHA, 0, 8, 0, TiffLayout::Strips},
      {"RGBA PNG", PNG_COLOR_TYPE_RGB_ALPHA, 0, 8, 0, TiffLayout::Strips},
      {"RGBA PNG, 16 bits", PNG_COLOR_TYPE_RGB_ALPHA, 0, 16, 0, TiffLayout::Strips},
      {"palette PNG with tRNS", PNG_COLOR_TYPE_PALETTE, 0, 8, 0, TiffLayout::Strips},
      {"grey+alpha TIFF", kTiff, 1, 8, kUnassociated, TiffLayout::Strips},
      {"grey+alpha TIFF, 4 bits", kTiff, 1, 4, kUnassociated, TiffLayout::Strips},
      {"grey+alpha TIFF, premultiplied", kTiff, 1, 8, kPremultiplied, TiffLayout::Strips},
      {"RGBA TIFF", kTiff, 3, 8, kUnassociated, TiffLayout::Strips},
      {"RGBA TIFF, 16 bits", kTiff, 3, 16, kUnassociated, TiffLayout::Strips},
      {"RGBA TIFF, premultiplied", kTiff, 3, 8, kPremultiplied, TiffLayout::Strips},
      {"tiled RGBA TIFF", kTiff, 3, 8, kUnassociated, TiffLayout::Tile},
      {"tiled RGBA TIFF, premultiplied", kTiff, 3, 8, kPremultiplied, TiffLayout::Tile},
      {"planar grey+alpha TIFF", kTiff, 1, 8, kUnassociated, TiffLayout::Planes},
      {"planar grey+alpha TIFF, premultiplied", kTiff, 1, 8, kPremultiplied, TiffLayout::Planes},
      {"planar RGBA TIFF", kTiff, 3, 8, kUnassociated, TiffLayout::Planes},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("covering");
    ASSERT_TRUE(c.png_colour == kTiff ? write_covering_tiff(path, c.colours, c.depth, c.alpha, c.layout)
                                      : write_covering_png(path, c.png_colour, c.depth));
    PageFile file;
    DecodedPage page;
    std::string error;
    ASSERT_TRUE(file.open(path, error) && file.read_page(0, page, error)) << error;
    ASSERT_TRUE(page.grey);
    for (size_t x = 0; x < std::size(kCoverings); ++x) {
      const Covering& k = kCoverings[x];
      const double shown = k.grey * k.alpha / 255.0 + 255 - k.alpha;
      l_uint32 v = 0;
      pixGetPixel(page.grey.get(), static_cast<int>(x), 0, &v);
      EXPECT_NEAR(v, shown, 1.0) << "grey " << k.grey << " alpha " << k.alpha;
    }
  }
}

// A short seeded run of damaged files in every format: each is read or
// refused with a cause, never with a page of an impossible size (the
// sanitizers watch the rest); the longer run is bench/fuzz_pages.sh.
TEST(PageImage, DamagedFilesAreReadOrRefused) {
  TempDir dir;
  PIX* picture = test_picture(1);
  int read = 0, refused = 0;
  for (uint32_t seed = 1; seed <= 6 * kFuzzFormatCount; ++seed) {
    const FuzzFormat& format = kFuzzFormats[seed % kFuzzFormatCount];
    const std::vector<uint8_t> data = fuzz_image_file(picture, format, seed);
    if (data.empty()) continue;
    const std::string path = dir.file(std::string("fuzz.") + format.extension);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                static_cast<std::streamsize>(data.size()));
    PageFile file;
    std::string error;
    if (!file.open(path, error)) {
      EXPECT_FALSE(error.empty()) << seed;
      ++refused;
      continue;
    }
    for (int p = 0; p < file.page_count() && p < 3; ++p) {
      OcrPageImage page;
      if (file.read_page(p, page, error)) {
        ++read;
        EXPECT_GE(page.width, 1) << seed;
        EXPECT_LE(page.width, kOcrMaxPageSide) << seed << " " << format.extension;
        EXPECT_GE(page.height, 1) << seed;
        EXPECT_LE(page.height, kOcrMaxPageSide) << seed << " " << format.extension;
        EXPECT_EQ(page.bits.size(), static_cast<size_t>((page.width + 31) / 32 * 4) * page.height) << seed;
      } else {
        EXPECT_FALSE(error.empty()) << seed;
        ++refused;
      }
    }
  }
  pixDestroy(&picture);
  EXPECT_GT(read, 0);
  EXPECT_GT(refused, 0);
}

// ---- the program on hostile files --------------------------------------------------------

TEST(Reader, EveryPageOfAMultiPageFileHasItsHeader) {
  TempDir dir;
  PIXA* pixa = pixaCreate(3);
  for (int i = 0; i < 3; ++i) {
    PIX* pix = pixCreate(64, 32, 1);
    pixaAddPix(pixa, pix, L_INSERT);
  }
  const std::string tiff = dir.file("three.tif");
  ASSERT_EQ(pixaWriteMultipageTiff(tiff.c_str(), pixa), 0);
  pixaDestroy(&pixa);
  const std::string gif = dir.file("two.gif");
  ASSERT_TRUE(write_gif(gif, {{0, 0, 40, 20, -1, DISPOSE_DO_NOT, std::vector<GifPixelType>(800, 0)},
                              {0, 0, 40, 20, -1, DISPOSE_DO_NOT, std::vector<GifPixelType>(800, 0)}}));
  const ReaderRun r = run_reader("'" + tiff + "' '" + gif + "'", dir);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Blank pages, each read as such under its own header.
  EXPECT_EQ(r.out, "==> " + tiff + " [page 1] <==\nBAD-DATA\n==> " + tiff + " [page 2] <==\nBAD-DATA\n==> " +
                       tiff + " [page 3] <==\nBAD-DATA\n==> " + gif + " [page 1] <==\nBAD-DATA\n==> " + gif +
                       " [page 2] <==\nBAD-DATA\n");
  const ReaderRun one = run_reader("'" + tiff + "'", dir);
  EXPECT_NE(one.out.find("[page 3]"), std::string::npos);
}

// Each bad file gets exactly one line, whatever the image libraries think
// of it; a FIFO is refused, not waited on.
TEST(Reader, OneLineForEachBadFile) {
  TempDir dir;
  const std::string good = write_image(dir, "good.png", 100, 100, 8);
  const std::string png = slurp(good);
  std::vector<std::pair<std::string, std::string>> files = {
      {"cut.png", png.substr(0, png.size() / 2)},
      {"badcrc.png", png.substr(0, 40) + std::string(1, static_cast<char>(png[40] ^ 0x55)) + png.substr(41)},
      {"cut.tif", std::string("II*\0\x08\0\0\0\x03\0", 10)},
      {"cut.gif", std::string("GIF89a\x28\0\x14\0\x80\0\0", 13)},
      {"cut.jpg", std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10)},
      {"empty.png", ""},
  };
  std::string args;
  for (const auto& f : files) {
    std::ofstream(dir.file(f.first), std::ios::binary) << f.second;
    args += " '" + dir.file(f.first) + "'";
  }
  const std::string fifo = dir.file("pipe.png");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const ReaderRun r = run_reader("--" + args + " '" + fifo + "' /dev/null '" + dir.path() + "'", dir);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(count_lines(r.err), static_cast<int>(files.size()) + 3) << r.err;
  EXPECT_NE(r.err.find(fifo + ": not a regular file\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("/dev/null: not a regular file\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(dir.path() + ": is a directory\n"), std::string::npos) << r.err;
  for (const auto& f : files)
    EXPECT_NE(r.err.find("vellumo-ocr: " + dir.file(f.first) + ": "), std::string::npos) << f.first << r.err;
  EXPECT_EQ(r.out, "");
}

TEST(Reader, UnreadableFileSaysPermissionDenied) {
  TempDir dir;
  chmod(dir.path().c_str(), 0755);
  const std::string page = write_image(dir, "locked.png", 10, 10, 8);
  chmod(page.c_str(), 0);
  // Root reads any file; the check runs as an ordinary user then.
  const std::string as_user = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  const std::string out = dir.file("stdout.txt"), err = dir.file("stderr.txt");
  const int raw = std::system((as_user + VELLUMO_OCR_PATH + " '" + page + "' >'" + out + "' 2>'" + err + "'").c_str());
  EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1);
  EXPECT_EQ(slurp(err), "vellumo-ocr: " + page + ": permission denied\n");
}

TEST(Reader, NamesAreTakenAsTheyStand) {
  TempDir dir;
  // A name that looks like an option, after "--".
  const std::string dash = write_image(dir, "-x.png", 64, 32, 8);
  const ReaderRun r = run_reader("-- '" + dash + "' -x.png", dir);
  EXPECT_EQ(count_lines(r.err), 1) << r.err;  // the relative -x.png is not in the working folder
  EXPECT_NE(r.err.find("-x.png: No such file or directory"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("==> " + dash + " <=="), std::string::npos) << r.out;
  // Control characters in a name are escaped in the header and in messages.
  const std::string odd = write_image(dir, "a\nb\x01.png", 64, 32, 8);
  const ReaderRun o = run_reader("'" + odd + "' '" + dir.file("gone\tfile.png") + "'", dir);
  EXPECT_EQ(o.out, "==> " + dir.file("a\\nb\\x01.png") + " <==\nBAD-DATA\n");
  EXPECT_EQ(o.err, "vellumo-ocr: " + dir.file("gone\\tfile.png") + ": No such file or directory\n");
}

TEST(Reader, HelpSaysHowHighResolutionPagesAreRead) {
  TempDir dir;
  const ReaderRun r = run_reader("--help", dir);
  EXPECT_EQ(r.exit_code, 0);
  // The help's lines joined, as the sentences run.
  std::string help = r.out;
  for (char& c : help)
    if (c == '\n') c = ' ';
  const std::string says[] = {
      "letters over " + std::to_string(kMostXHeight) + " pixels high) is reduced to that size",
      "measured on the page, whatever resolution its file states",
      "reduced to " + std::to_string(kReducedDpi) + " dpi when its file states more",
  };
  for (const std::string& s : says)
    EXPECT_NE(help.find(s), std::string::npos) << s << "\n" << r.out;
}

}  // namespace
