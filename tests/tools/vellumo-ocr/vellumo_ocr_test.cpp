// The command-line reader: image conversion, text conversion and the
// program run on pages and on files that are no pages.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "page_image.h"
#include "text_utf8.h"

namespace {

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/vellumo-ocr-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made) path_ = made;
  }
  ~TempDir() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct ReaderRun {
  int exit_code;
  std::string out;
  std::string err;
};

ReaderRun run_reader(const std::string& args, const TempDir& dir) {
  const std::string out = dir.file("stdout.txt");
  const std::string err = dir.file("stderr.txt");
  const std::string command = std::string(VELLUMO_OCR_PATH) + " " + args + " >'" + out + "' 2>'" + err + "'";
  const int raw = std::system(command.c_str());
  ReaderRun r;
  r.exit_code = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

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

TEST(Reader, BlankPageGivesNoText) {
  TempDir dir;
  const std::string page = write_image(dir, "blank.png", 640, 480, 8);
  const ReaderRun r = run_reader("'" + page + "'", dir);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

TEST(Reader, OnePixelImage) {
  TempDir dir;
  const std::string page = write_image(dir, "one.png", 1, 1, 1);
  const ReaderRun r = run_reader("--lang de '" + page + "'", dir);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
}

TEST(Reader, HugeImageEndsWithAResult) {
  TempDir dir;
  const std::string page = write_image(dir, "huge.png", 20000, 20000, 1, 10000, 10000);
  const ReaderRun r = run_reader("'" + page + "'", dir);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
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
  EXPECT_EQ(r.out, "==> " + good + " <==\n");
}

TEST(Reader, TooLargeForTheEngineIsNamed) {
  TempDir dir;
  const std::string page = write_image(dir, "wide.png", 40000, 2, 1);
  const ReaderRun r = run_reader("'" + page + "'", dir);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(count_lines(r.err), 1);
  EXPECT_NE(r.err.find("larger than"), std::string::npos);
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

}  // namespace
