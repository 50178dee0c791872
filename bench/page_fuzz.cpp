// page_fuzz [--pages N] [--files N] [--seed S]
//
// The longer fuzz run (bench/fuzz_pages.sh builds it with the sanitizers
// and runs it in slices). Two kinds of input:
//   pages  generated pages (blobs, noise, giant letters, tiny text, skewed
//          text, strokes) straight through ocr_page;
//   files  generated pages written as PNG, PBM, TIFF, JPEG, GIF, WebP and
//          JPEG 2000, then mutated (bit flips, changed header numbers, cut
//          tails), read page by page through the reader's decoders and,
//          when they decode, through ocr_page.
// Prints the inputs, the ocr_page runs and the failures (an unknown status
// or a decoder that accepts a page of an impossible size). A memory fault
// ends the process under the sanitizers; the script counts those.
#include <leptonica/allheaders.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/ocr_page.h"
#include "generated_pages.h"
#include "page_image.h"

namespace {

struct Figures {
  long inputs = 0;
  long runs = 0;
  long failures = 0;
};

int read_text(int width, int height, const uint8_t* bits, std::vector<char>& text) {
  // The engine's trace line goes to standard output; the figures must not
  // drown in it.
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  FILE* sink = std::fopen("/dev/null", "w");
  if (sink) dup2(fileno(sink), STDOUT_FILENO);
  const int status = ocr_page(width, height, 1, bits, text.data(), static_cast<int>(text.size()), 0);
  std::fflush(stdout);
  if (saved >= 0) {
    dup2(saved, STDOUT_FILENO);
    close(saved);
  }
  if (sink) std::fclose(sink);
  return status;
}

bool known_status(int status) { return status == 0 || status == 15; }

void run_pages(uint32_t first, long count, Figures& f) {
  std::vector<char> text(65536);
  for (long i = 0; i < count; ++i) {
    const uint32_t seed = first + static_cast<uint32_t>(i);
    const PageKind kind = static_cast<PageKind>(seed % static_cast<uint32_t>(PageKind::kCount));
    const TestBitmap page = generated_page(kind, seed);
    const std::vector<uint8_t> bits = engine_page_bits(page);
    ++f.inputs;
    ++f.runs;
    const int status = read_text(page.width, page.height, bits.data(), text);
    if (!known_status(status)) {
      ++f.failures;
      std::printf("page %s seed %u: status %d\n", page_kind_name(kind), seed, status);
    }
  }
}

// The generated page as a Leptonica image, 1-bit or grey.
PIX* page_pix(const TestBitmap& page, bool grey) {
  PIX* pix = pixCreate(page.width, page.height, 1);
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x)
      if (page.pixel(y, x)) pixSetPixel(pix, x, y, 1);
  if (!grey) return pix;
  PIX* g = pixConvert1To8(nullptr, pix, 255, 0);
  pixDestroy(&pix);
  return g;
}

void mutate(std::vector<uint8_t>& data, PageRandom& random) {
  if (data.empty()) return;
  switch (random.below(4)) {
    case 0:  // a few bit flips
      for (int n = random.between(1, 8); n > 0; --n)
        data[static_cast<size_t>(random.below(static_cast<int>(data.size())))] ^=
            static_cast<uint8_t>(1u << random.below(8));
      break;
    case 1:  // a byte of the header set to an extreme
      data[static_cast<size_t>(random.below(std::min<int>(64, static_cast<int>(data.size()))))] =
          random.below(2) ? 0xFF : 0x00;
      break;
    case 2:  // the tail cut off
      data.resize(static_cast<size_t>(random.below(static_cast<int>(data.size()))));
      break;
    default:  // a run of bytes overwritten
      for (int n = random.between(1, 64), at = random.below(static_cast<int>(data.size())); n > 0 && at < static_cast<int>(data.size()); --n, ++at)
        data[static_cast<size_t>(at)] = static_cast<uint8_t>(random.next());
      break;
  }
}

void run_files(uint32_t first, long count, const std::string& folder, Figures& f) {
  static const struct {
    int format;
    bool grey;
    const char* name;
  } kFormats[] = {
      {IFF_PNG, true, "png"},          {IFF_PNG, false, "png"},   {IFF_PNM, false, "pbm"},
      {IFF_TIFF_G4, false, "tif"},     {IFF_TIFF_LZW, true, "tif"}, {IFF_JFIF_JPEG, true, "jpg"},
      {IFF_GIF, true, "gif"},          {IFF_WEBP, true, "webp"},  {IFF_JP2, true, "jp2"},
  };
  std::vector<char> text(65536);
  for (long i = 0; i < count; ++i) {
    const uint32_t seed = first + static_cast<uint32_t>(i);
    PageRandom random(seed);
    const auto& format = kFormats[seed % (sizeof kFormats / sizeof kFormats[0])];
    const PageKind kind = static_cast<PageKind>(random.below(static_cast<int>(PageKind::kCount)));
    PIX* pix = page_pix(generated_page(kind, seed), format.grey);
    if (random.below(4) == 0) pixSetResolution(pix, 600, 600);
    l_uint8* encoded = nullptr;
    size_t size = 0;
    const int written = pixWriteMem(&encoded, &size, pix, format.format);
    pixDestroy(&pix);
    if (written != 0 || !encoded) continue;
    std::vector<uint8_t> data(encoded, encoded + size);
    lept_free(encoded);
    if (random.below(8) != 0) mutate(data, random);
    const std::string path = folder + "/fuzz." + format.name;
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
        std::printf("file %s seed %u: page of %d x %d decoded\n", format.name, seed, page.width, page.height);
        continue;
      }
      ++f.runs;
      const int status = read_text(page.width, page.height, page.bits.data(), text);
      if (!known_status(status)) {
        ++f.failures;
        std::printf("file %s seed %u page %d: status %d\n", format.name, seed, p + 1, status);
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
  std::printf("inputs %ld runs %ld failures %ld\n", f.inputs, f.runs, f.failures);
  return f.failures ? 1 : 0;
}
