// Formats without a row-by-row decoder here (WebP, JPEG 2000, BMP, CMYK
// JPEG, unusual TIFF layouts...): Leptonica decodes the page whole, which
// is allowed only when the file and its decoded page fit
// kWholeDecodeBudget.
#include <leptonica/allheaders.h>

#include <algorithm>

#include "page_decoder.h"

namespace {

struct PixHolder {
  PIX* pix = nullptr;
  ~PixHolder() {
    if (pix) pixDestroy(&pix);
  }
};

const char kTooLarge[] = "the image is too large to decode in the memory allowed";

class WholeDecoder : public PageDecoder {
 public:
  bool read_header(FILE* file, std::string& error) override {
    if (std::fseek(file, 0, SEEK_END) != 0) {
      error = kNotAnImage;
      return false;
    }
    const long size = std::ftell(file);
    std::rewind(file);
    if (size <= 0) {
      error = kNotAnImage;
      return false;
    }
    if (size > kWholeDecodeBudget) {
      error = kTooLarge;
      return false;
    }
    data_.resize(static_cast<size_t>(size));
    if (std::fread(data_.data(), 1, data_.size(), file) != data_.size()) {
      error = kNotAnImage;
      return false;
    }
    int bps = 0, spp = 0, cmap = 0;
    if (data_.size() < 12 || findFileFormatBuffer(data_.data(), &format_) != 0 ||
        format_ == IFF_UNKNOWN) {
      error = kNotAnImage;
      return false;
    }
    {
      StderrSilenced quiet;
      if (pixReadHeaderMem(data_.data(), data_.size(), &format_, &width_, &height_, &bps, &spp, &cmap) != 0) {
        error = kNotAnImage;
        return false;
      }
    }
    colour_ = spp >= 3 || cmap;
    if (L_FORMAT_IS_TIFF(format_)) {
      tiff_ = true;
      FILE* memory = fmemopen(data_.data(), data_.size(), "rb");
      int count = 0;
      if (memory) {
        StderrSilenced quiet;
        if (tiffGetCount(memory, &count) != 0) count = 0;
        std::fclose(memory);
      }
      pages_ = std::max(count, 1);
    }
    // Each page of a TIFF file is held to the budget as it is read.
    return tiff_ || fits_whole(width_, height_, spp, error);
  }

  bool decode(FILE*, int index, DecodedPage& page, std::string& error) override {
    if (tiff_) {
      l_int32 w = 0, h = 0, bps = 0, spp = 0, res = 0, cmap = 0, format = 0;
      int failed = 0;
      {
        StderrSilenced quiet;
        failed = readHeaderMemTiff(data_.data(), data_.size(), index, &w, &h, &bps, &spp, &res, &cmap, &format);
      }
      if (failed) {
        error = kDamagedImage;
        return false;
      }
      if (!page_size_acceptable(w, h, error) || !fits_whole(w, h, spp, error)) return false;
    }
    PixHolder pix;
    {
      StderrSilenced quiet;
      pix.pix = tiff_ ? pixReadMemTiff(data_.data(), data_.size(), index) : pixReadMem(data_.data(), data_.size());
    }
    if (!pix.pix) {
      error = kDamagedImage;
      return false;
    }
    const int w = pixGetWidth(pix.pix);
    const int h = pixGetHeight(pix.pix);
    if (!page_size_acceptable(w, h, error)) return false;
    const int dpi = pixGetXRes(pix.pix);
    std::vector<uint8_t> grey(static_cast<size_t>(w));
    PageBuilder builder;
    // A 1-bit page is already what the grey step would make of it; with a
    // colour map, its lighter entry is the paper.
    const bool bilevel = pixGetDepth(pix.pix) == 1;
    bool set_is_black = true;
    if (bilevel && pixGetColormap(pix.pix)) {
      PIXCMAP* cmap = pixGetColormap(pix.pix);
      std::vector<uint8_t> rgb;
      for (int i = 0; i < std::min(2, pixcmapGetCount(cmap)); ++i) {
        l_int32 r = 0, g = 0, b = 0;
        pixcmapGetColor(cmap, i, &r, &g, &b);
        rgb.insert(rgb.end(), {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)});
      }
      set_is_black = grey_of_palette(rgb, 1).back() < 128;
    }
    if (!builder.start(w, h, dpi, bilevel, page)) {
      error = kTooLarge;
      return false;
    }
    PixHolder grey_pix;
    if (!bilevel) {
      // Alpha lies on white paper.
      if (pixGetSpp(pix.pix) == 4) {
        PIX* flat = pixRemoveAlpha(pix.pix);
        if (flat) {
          pixDestroy(&pix.pix);
          pix.pix = flat;
        }
      }
      grey_pix.pix = pixConvertTo8(pix.pix, 0);
      if (!grey_pix.pix) {
        error = "cannot turn the image into grey";
        return false;
      }
      pixDestroy(&pix.pix);
    }
    PIX* source = bilevel ? pix.pix : grey_pix.pix;
    const l_uint32* data = pixGetData(source);
    const int wpl = pixGetWpl(source);
    for (int y = 0; y < h; ++y) {
      const l_uint32* line = data + static_cast<size_t>(y) * wpl;
      for (int x = 0; x < w; ++x)
        grey[static_cast<size_t>(x)] =
            bilevel ? ((GET_DATA_BIT(line, x) != 0) == set_is_black ? 0 : 255)
                    : static_cast<uint8_t>(GET_DATA_BYTE(line, x));
      builder.add_row(grey.data());
    }
    builder.finish();
    return true;
  }

 private:
  // Whether a page of this size decodes whole within kWholeDecodeBudget:
  // the page as Leptonica holds it, its grey copy, the file, and for JPEG
  // 2000 the decoder's own 32-bit planes. A page over the size limit is
  // refused by its size, not here.
  bool fits_whole(int width, int height, int spp, std::string& error) const {
    std::string ignored;
    if (!page_size_acceptable(width, height, ignored)) return true;
    const long long pixels = static_cast<long long>(width) * height;
    long long bytes = pixels * 4 + pixels + static_cast<long long>(data_.size());
    if (format_ == IFF_JP2) bytes += pixels * 4 * std::max(spp, 1);
    if (bytes <= kWholeDecodeBudget) return true;
    error = too_large_to_decode(width, height);
    return false;
  }

  std::vector<uint8_t> data_;
  int format_ = IFF_UNKNOWN;
  bool tiff_ = false;
};

}  // namespace

std::unique_ptr<PageDecoder> make_whole_decoder() { return std::make_unique<WholeDecoder>(); }
