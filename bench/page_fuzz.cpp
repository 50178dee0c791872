// page_fuzz [--pages N] [--files N] [--seed S]
//
// The longer fuzz run (bench/fuzz_pages.sh builds it with the sanitizers
// and runs it in slices). Two kinds of input:
//   pages  generated pages (blobs, noise, giant letters, tiny text, skewed
//          text, strokes) through ocr_page;
//   files  generated pages written as PNG, PBM, PGM, TIFF, JPEG, GIF, WebP,
//          JPEG 2000 and BMP, then mutated (bit flips, changed header numbers, cut
//          tails), read page by page through the reader's decoders and,
//          when they decode, through ocr_page.
// Every page goes to ocr_page as the reader calls it (in parts when it
// fills one of the engine's tables). Prints the inputs, the ocr_page runs
// (parts read or failed), the failures (an unknown status
// or a decoder that accepts a page of an impossible size) and the silent
// pages (an ocr_page call that ends with status 0 but no text: neither
// text nor a status that says there is none). Each file's page is also
// read along the page road as the reader reads it; a page that would
// leave the reader printing nothing with exit status 0 is a silent exit.
// A memory fault ends the process under the sanitizers; the script counts
// those.
#include <leptonica/allheaders.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "generated_pages.h"
#include "mutated_files.h"
#include "page_image.h"
#include "page_road.h"
#include "page_text.h"
#include "text_utf8.h"
#include "vellumo/ocr.h"

namespace {

struct Figures {
  long inputs = 0;
  long runs = 0;
  long failures = 0;
  long silent = 0;
  long silent_exits = 0;
};

bool known_status(int status) { return status == kOcrStatusOk || status == kOcrStatusTextFailed || status == kOcrStatusNoText; }

bool blank(const char* text) {
  for (; *text; ++text)
    if (*text != ' ' && *text != '\r' && *text != '\n') return false;
  return true;
}

// A page through ocr_page as the reader calls it: in parts when it fills
// one of the engine's tables; the engine's trace line is set aside. A page
// of which a call ends with status 0 but without text is silent.
int read_text(const OcrPageImage& page, Figures& f, bool& silent) {
  silent = false;
  const PageText read = read_page_text(page, [&](const OcrPageImage& part, std::vector<char>& text, int& error) {
    const int status = read_engine(part, 1, 0, text, error);
    if (status == kOcrStatusOk && blank(text.data())) silent = true;
    return status;
  });
  f.runs += read.parts + read.failed;
  if (silent) ++f.silent;
  return read.status;
}

// Page `index` of a file along the page road, as the reader reads it: a
// page read as text that prints as nothing ends the reader silently.
bool silent_exit(PageFile& file, int index) {
  RoadResult road;
  std::string error;
  if (!read_file_page_road(file, index, RoadSettings{}, road, error)) return false;
  if (road.status != RoadStatus::Text) return false;
  return cp1252_to_utf8(drop_doubt_marks(road.text.text)).find_first_not_of(" \r\n") == std::string::npos;
}

void run_pages(uint32_t first, long count, Figures& f) {
  for (long i = 0; i < count; ++i) {
    const uint32_t seed = first + static_cast<uint32_t>(i);
    const PageKind kind = static_cast<PageKind>(seed % static_cast<uint32_t>(PageKind::kCount));
    const TestBitmap drawn = generated_page(kind, seed);
    OcrPageImage page;
    page.width = drawn.width;
    page.height = drawn.height;
    page.bits = engine_page_bits(drawn);
    ++f.inputs;
    bool silent = false;
    const int status = read_text(page, f, silent);
    if (!known_status(status)) {
      ++f.failures;
      std::printf("page %s seed %u: status %d\n", page_kind_name(kind), seed, status);
    }
    if (silent) std::printf("silent page %s seed %u\n", page_kind_name(kind), seed);
  }
}

// The generated page as a 1-bit Leptonica image.
PIX* page_pix(const TestBitmap& page) {
  PIX* pix = pixCreate(page.width, page.height, 1);
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x)
      if (page.pixel(y, x)) pixSetPixel(pix, x, y, 1);
  return pix;
}

void run_files(uint32_t first, long count, const std::string& folder, Figures& f) {
  for (long i = 0; i < count; ++i) {
    const uint32_t seed = first + static_cast<uint32_t>(i);
    const FuzzFormat& format = kFuzzFormats[seed % kFuzzFormatCount];
    const PageKind kind = static_cast<PageKind>((seed / kFuzzFormatCount) % static_cast<uint32_t>(PageKind::kCount));
    PIX* pix = page_pix(generated_page(kind, seed));
    const std::vector<uint8_t> data = fuzz_image_file(pix, format, seed);
    pixDestroy(&pix);
    if (data.empty()) continue;
    const std::string path = folder + "/fuzz." + format.extension;
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) continue;
    std::fwrite(data.data(), 1, data.size(), out);
    std::fclose(out);
    ++f.inputs;
    PageFile file;
    std::string error;
    if (!file.open(path, error)) continue;
    for (int p = 0; p < file.page_count() && p < 4; ++p) {
      OcrPageImage page;
      if (!file.read_page(p, page, error)) continue;
      if (page.width < 1 || page.height < 1 || page.width > kOcrMaxPageSide || page.height > kOcrMaxPageSide) {
        ++f.failures;
        std::printf("file %s seed %u: page of %d x %d decoded\n", format.extension, seed, page.width, page.height);
        continue;
      }
      bool silent = false;
      const int status = read_text(page, f, silent);
      if (!known_status(status)) {
        ++f.failures;
        std::printf("file %s seed %u page %d: status %d\n", format.extension, seed, p + 1, status);
      }
      if (silent) std::printf("silent file %s seed %u page %d\n", format.extension, seed, p + 1);
      if (silent_exit(file, p)) {
        ++f.silent_exits;
        std::printf("silent exit file %s seed %u page %d\n", format.extension, seed, p + 1);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  long pages = 200, files = 200;
  uint32_t seed = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--pages") pages = std::atol(argv[i + 1]);
    else if (arg == "--files") files = std::atol(argv[i + 1]);
    else if (arg == "--seed") seed = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
  }
  char folder[] = "/tmp/page-fuzz-XXXXXX";
  if (!mkdtemp(folder)) return 2;
  Figures f;
  run_pages(seed, pages, f);
  run_files(seed, files, folder, f);
  std::system((std::string("rm -rf '") + folder + "'").c_str());
  std::printf("inputs %ld runs %ld failures %ld silent %ld silent-exits %ld\n", f.inputs, f.runs, f.failures,
              f.silent, f.silent_exits);
  return f.failures ? 1 : 0;
}
