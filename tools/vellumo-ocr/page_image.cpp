#include "page_image.h"

#include <leptonica/allheaders.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace {

// Leptonica reports its own failures on stderr; the reader states the
// cause in one line instead.
struct QuietLeptonica {
  QuietLeptonica() { setMsgSeverity(L_SEVERITY_NONE); }
};
const QuietLeptonica quiet;

struct PixHolder {
  PIX* pix = nullptr;
  ~PixHolder() {
    if (pix) pixDestroy(&pix);
  }
};

}  // namespace

bool read_page_image(const std::string& path, OcrPageImage& page, std::string& error) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    error = std::strerror(errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    error = "is a directory";
    return false;
  }
  PixHolder source;
  source.pix = pixRead(path.c_str());
  if (!source.pix) {
    error = "not an image that can be read";
    return false;
  }
  const int width = pixGetWidth(source.pix);
  const int height = pixGetHeight(source.pix);
  if (width < 1 || height < 1) {
    error = "empty image";
    return false;
  }
  // A 1-bit image is already what the grey step would make of it.
  PixHolder binary;
  if (pixGetDepth(source.pix) == 1 && !pixGetColormap(source.pix)) {
    binary.pix = pixClone(source.pix);
  } else {
    PixHolder grey;
    grey.pix = pixConvertTo8(source.pix, 0);
    if (!grey.pix) {
      error = "cannot turn the image into grey";
      return false;
    }
    binary.pix = pixThresholdToBinary(grey.pix, 128);
  }
  if (!binary.pix) {
    error = "out of memory turning the image into one bit";
    return false;
  }
  // Leptonica: rows top-down in 32-bit words, set bit = black. The engine:
  // rows bottom-up, bytes most significant bit first, set bit = white.
  const int stride = (width + 31) / 32 * 4;
  page.width = width;
  page.height = height;
  page.bits.assign(static_cast<size_t>(stride) * static_cast<size_t>(height), 0xFF);
  const l_uint32* data = pixGetData(binary.pix);
  const int wpl = pixGetWpl(binary.pix);
  const int full_bytes = width / 8;
  const int tail_bits = width % 8;
  for (int y = 0; y < height; ++y) {
    const l_uint32* line = data + static_cast<size_t>(y) * wpl;
    uint8_t* out = page.bits.data() + static_cast<size_t>(height - 1 - y) * stride;
    for (int j = 0; j < full_bytes; ++j) out[j] = static_cast<uint8_t>(~GET_DATA_BYTE(line, j));
    if (tail_bits) {
      // Pixels past the right edge are white.
      const uint8_t inside = static_cast<uint8_t>(0xFF << (8 - tail_bits));
      out[full_bytes] = static_cast<uint8_t>(~GET_DATA_BYTE(line, full_bytes) | ~inside);
    }
  }
  return true;
}
