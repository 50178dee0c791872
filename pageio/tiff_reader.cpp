// TIFF a scanline at a time through libtiff, every directory a page.
// Stripped grey, bilevel, palette and RGB pages, JPEG-compressed ones
// among them, are decoded here; tiled and planar pages are decoded whole by
// libtiff's RGBA reader, and old-style JPEG ones go to Leptonica whole.
// Alpha lies on white paper. One libtiff handle serves every page of the
// file, its directories found in one walk, so that reaching a page costs
// the same whatever its number.
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "page_decoder.h"

namespace {

// libtiff prints its warnings and errors itself unless told not to.
struct QuietTiff {
  QuietTiff() {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  }
};
const QuietTiff quiet;

tmsize_t tiff_read(thandle_t h, void* buffer, tmsize_t n) {
  return static_cast<tmsize_t>(std::fread(buffer, 1, static_cast<size_t>(n), static_cast<FILE*>(h)));
}
tmsize_t tiff_write(thandle_t, void*, tmsize_t) { return 0; }
toff_t tiff_seek(thandle_t h, toff_t offset, int whence) {
  FILE* f = static_cast<FILE*>(h);
  if (std::fseek(f, static_cast<long>(offset), whence) != 0) return static_cast<toff_t>(-1);
  return static_cast<toff_t>(std::ftell(f));
}
int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t h) {
  FILE* f = static_cast<FILE*>(h);
  const long here = std::ftell(f);
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fseek(f, here, SEEK_SET);
  return static_cast<toff_t>(size);
}
int tiff_map(thandle_t, void**, toff_t*) { return 0; }
void tiff_unmap(thandle_t, void*, toff_t) {}

struct TiffHolder {
  TIFF* tif = nullptr;
  explicit TiffHolder(FILE* file)
      : tif((std::rewind(file), TIFFClientOpen("image", "rm", file, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size,
                           tiff_map, tiff_unmap))) {}
  ~TiffHolder() {
    if (tif) TIFFClose(tif);
  }
};

// The alpha a page holds in its first extra sample (EXTRASAMPLE_ASSOCALPHA,
// premultiplied, or _UNASSALPHA), 0 for none; `at` is that sample's place.
uint16_t alpha_of(TIFF* tif, uint16_t spp, int& at) {
  uint16_t count = 0;
  uint16_t* kinds = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds) || count == 0 || !kinds || count >= spp)
    return 0;
  if (kinds[0] != EXTRASAMPLE_ASSOCALPHA && kinds[0] != EXTRASAMPLE_UNASSALPHA) return 0;
  at = spp - count;
  return kinds[0];
}

int dpi_of(TIFF* tif) {
  float x = 0;
  uint16_t unit = RESUNIT_INCH;
  if (!TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) || !(x > 0) || x > 1e6f) return 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (unit == RESUNIT_CENTIMETER) return static_cast<int>(x * 2.54f + 0.5f);
  if (unit == RESUNIT_INCH) return static_cast<int>(x + 0.5f);
  return 0;
}

// A stripped page a scanline at a time, from the current directory of the
// decoder's handle.
class TiffRows : public BuilderRows {
 public:
  explicit TiffRows(TIFF* tif) : tif_(tif) {}

  // 1 when ready, 0 when the page is not one to read a row at a time, -1
  // with the cause when it is damaged.
  int open(int width, int height, int dpi, std::string& error) {
    TIFF* tif = tif_;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps_);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp_);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric_)) photometric_ = PHOTOMETRIC_MINISWHITE;
    alpha_ = alpha_of(tif, spp_, alpha_at_);
    if (compression == COMPRESSION_JPEG && photometric_ == PHOTOMETRIC_YCBCR && !TIFFIsTiled(tif)) {
      // libjpeg hands the rows over in RGB, as libtiff's RGBA reader has it
      // do for Leptonica.
      TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
      photometric_ = PHOTOMETRIC_RGB;
    }

    const bool grey = (photometric_ == PHOTOMETRIC_MINISWHITE || photometric_ == PHOTOMETRIC_MINISBLACK) &&
                      (bps_ == 1 || bps_ == 2 || bps_ == 4 || bps_ == 8 || bps_ == 16);
    rgb_ = photometric_ == PHOTOMETRIC_RGB && (bps_ == 8 || bps_ == 16) && spp_ >= 3;
    palette_ = photometric_ == PHOTOMETRIC_PALETTE && (spp_ == 1 || (alpha_ && alpha_at_ == 1)) &&
               (bps_ == 1 || bps_ == 2 || bps_ == 4 || bps_ == 8);
    const bool streamable = !TIFFIsTiled(tif) && (planar == PLANARCONFIG_CONTIG || spp_ == 1) &&
                            compression != COMPRESSION_OJPEG && (grey || rgb_ || palette_);
    if (!streamable) {
      if (compression == COMPRESSION_OJPEG) return 0;
      // Tiles or separate planes: libtiff's own reader gathers the page.
      char message[1024];
      if (!TIFFRGBAImageOK(tif, message)) return 0;
      if (static_cast<long long>(width) * height * 4 > kWholeDecodeBudget) {
        error = too_large_to_decode(width, height);
        return -1;
      }
      rgba_.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
      if (!TIFFReadRGBAImageOriented(tif, static_cast<uint32_t>(width), static_cast<uint32_t>(height), rgba_.data(),
                                     ORIENTATION_TOPLEFT, 0)) {
        error = kDamagedImage;
        return -1;
      }
      // libtiff's reader premultiplies by an alpha all but grey samples
      // stored beside their alpha, which it hands over as they stand.
      rgba_premultiplied_ = !grey || planar != PLANARCONFIG_CONTIG || alpha_ == EXTRASAMPLE_ASSOCALPHA;
      out_.resize(static_cast<size_t>(width));
      width_in_ = width;
      begin(width, height, dpi, bps_ == 1 && spp_ == 1);
      return 1;
    }

    if (palette_) {
      uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
      if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b)) {
        error = kDamagedImage;
        return -1;
      }
      std::vector<uint8_t> rgb_map;
      for (int i = 0; i < (1 << bps_); ++i) {
        rgb_map.push_back(static_cast<uint8_t>(r[i] >> 8));
        rgb_map.push_back(static_cast<uint8_t>(g[i] >> 8));
        rgb_map.push_back(static_cast<uint8_t>(b[i] >> 8));
      }
      palette_grey_ = grey_of_palette(rgb_map, bps_);
      palette_grey_.resize(256, 0);
    }
    const tmsize_t line_size = TIFFScanlineSize(tif);
    if (line_size <= 0) {
      error = kDamagedImage;
      return -1;
    }
    line_.resize(static_cast<size_t>(line_size));
    out_.resize(static_cast<size_t>(width));
    width_in_ = width;
    begin(width, height, dpi, bps_ == 1 && spp_ == 1);
    return 1;
  }

 protected:
  bool read_source_row(PageBuilder& builder, std::string& error) override {
    if (!rgba_.empty()) {
      const uint32_t* p = rgba_.data() + static_cast<size_t>(row_++) * static_cast<size_t>(width_in_);
      for (int x = 0; x < width_in_; ++x) {
        const uint8_t v = grey_of_rgb(TIFFGetR(p[x]), TIFFGetG(p[x]), TIFFGetB(p[x]));
        const unsigned a = TIFFGetA(p[x]);
        out_[static_cast<size_t>(x)] = rgba_premultiplied_ ? premultiplied_grey_on_white(v, a) : grey_on_white(v, a);
      }
      builder.add_row(out_.data());
      return true;
    }
    if (TIFFReadScanline(tif_, line_.data(), static_cast<uint32_t>(row_++), 0) < 0) {
      error = kDamagedImage;
      return false;
    }
    // Plain 8-bit grey and colour rows go to the builder as they stand.
    if (bps_ == 8 && !palette_ && photometric_ == PHOTOMETRIC_MINISBLACK && spp_ == 1) {
      builder.add_row(line_.data());
      return true;
    }
    if (bps_ == 8 && rgb_ && (spp_ == 3 || spp_ == 4) && !alpha_) {
      builder.add_rgb_row(line_.data(), spp_);
      return true;
    }
    // Bilevel rows go as bits: set is white in a min-is-black page, and
    // turned so in a min-is-white one.
    if (bps_ == 1 && spp_ == 1 && !palette_) {
      if (photometric_ == PHOTOMETRIC_MINISWHITE)
        for (uint8_t& byte : line_) byte = static_cast<uint8_t>(~byte);
      builder.add_white_set_row(line_.data());
      return true;
    }
    for (int x = 0; x < width_in_; ++x) {
      uint8_t v = palette_ ? palette_grey_[sample(x, 0)]
                  : rgb_   ? grey_of_rgb(sample(x, 0), sample(x, 1), sample(x, 2))
                           : static_cast<uint8_t>(sample(x, 0));
      if (alpha_ == EXTRASAMPLE_ASSOCALPHA) {
        // Premultiplied: the paper shows through what the alpha leaves
        // uncovered. A white-is-zero sample is the cover itself, so the
        // page is its inverse whatever the alpha.
        v = photometric_ == PHOTOMETRIC_MINISWHITE ? static_cast<uint8_t>(255 - v)
                                                   : premultiplied_grey_on_white(v, sample(x, alpha_at_));
      } else {
        if (photometric_ == PHOTOMETRIC_MINISWHITE) v = static_cast<uint8_t>(255 - v);
        if (alpha_) v = grey_on_white(v, sample(x, alpha_at_));
      }
      out_[static_cast<size_t>(x)] = v;
    }
    builder.add_row(out_.data());
    return true;
  }

 private:
  // Sample `i` of pixel `x` of the scanline read: a palette index as it
  // stands, any other sample (an alpha beside the index too) scaled to 8
  // bits.
  unsigned sample(int x, int i) const {
    const size_t n = static_cast<size_t>(x) * spp_ + static_cast<size_t>(i);
    if (bps_ == 16) {
      uint16_t s16;  // libtiff hands samples over in host order
      std::memcpy(&s16, line_.data() + 2 * n, 2);
      return s16 >> 8;
    }
    if (bps_ == 8) return line_[n];
    const size_t bit = n * bps_;
    const unsigned s = (line_[bit >> 3] >> (8 - bps_ - (bit & 7))) & ((1u << bps_) - 1);
    return palette_ && i == 0 ? s : s * (255u / ((1u << bps_) - 1));
  }

  TIFF* tif_;
  uint16_t bps_ = 1, spp_ = 1, photometric_ = PHOTOMETRIC_MINISWHITE;
  uint16_t alpha_ = 0;  // the kind of alpha in sample alpha_at_, 0 for none
  int alpha_at_ = 0;
  bool rgba_premultiplied_ = false;  // of rgba_
  bool rgb_ = false, palette_ = false;
  int width_in_ = 0;
  int row_ = 0;
  std::vector<uint8_t> palette_grey_;
  std::vector<uint8_t> line_;
  std::vector<uint8_t> out_;
  std::vector<uint32_t> rgba_;  // a tiled or planar page, whole
};

class TiffDecoder : public PageDecoder {
 public:
  bool read_header(FILE* file, std::string& error) override {
    tiff_ = std::make_unique<TiffHolder>(file);
    TIFF* tif = tiff_->tif;
    if (!tif) {
      error = kNotAnImage;
      return false;
    }
    pages_ = std::max<int>(1, TIFFNumberOfDirectories(tif));
    if (!page_header(tif, error)) return false;
    // Each directory's offset; the walk stops at one that cannot be read,
    // and a page past it is sought from the first.
    do directories_.push_back(TIFFCurrentDirOffset(tif));
    while (directories_.size() < static_cast<size_t>(pages_) && TIFFReadDirectory(tif));
    return true;
  }

  bool decode(FILE* file, int index, DecodedPage& page, std::string& error) override {
    bool whole = false;
    std::unique_ptr<TiffRows> rows = open_rows(file, index, whole, error);
    if (whole) return whole_->decode(file, index, page, error);
    if (!rows) return false;
    return rows->collect(page, error);
  }

  bool colour(FILE*, int index) override {
    TIFF* tif = tiff_ ? tiff_->tif : nullptr;
    if (!tif || !go_to_page(tif, index)) return false;
    uint16_t photometric = PHOTOMETRIC_MINISWHITE, bps = 1;
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    if (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK) return false;
    if (photometric != PHOTOMETRIC_PALETTE) return true;
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (bps > 8 || !TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b)) return true;
    std::vector<uint8_t> rgb;
    for (int i = 0; i < (1 << bps); ++i)
      rgb.insert(rgb.end(), {static_cast<uint8_t>(r[i] >> 8), static_cast<uint8_t>(g[i] >> 8),
                             static_cast<uint8_t>(b[i] >> 8)});
    return palette_in_colour(rgb);
  }

  std::unique_ptr<PageRows> rows(FILE* file, int index, std::string& error) override {
    bool whole = false;
    std::unique_ptr<TiffRows> rows = open_rows(file, index, whole, error);
    if (whole) return whole_->rows(file, index, error);
    return rows;
  }

 private:
  // Page `index` a row at a time; `whole` set (and null returned) when the
  // page goes to the whole-image decoder, which is then ready.
  std::unique_ptr<TiffRows> open_rows(FILE* file, int index, bool& whole, std::string& error) {
    TIFF* tif = tiff_ ? tiff_->tif : nullptr;
    if (!tif || !go_to_page(tif, index)) {
      error = kDamagedImage;
      return nullptr;
    }
    auto rows = std::make_unique<TiffRows>(tif);
    if (!page_header(tif, error) || !page_size_acceptable(width_, height_, error)) return nullptr;
    const int ready = rows->open(width_, height_, dpi_, error);
    if (ready < 0) return nullptr;
    if (ready == 0) {
      rows.reset();
      whole = true;
      if (!whole_) {
        std::rewind(file);
        whole_ = make_whole_decoder();
        if (!whole_->read_header(file, error)) {
          whole_.reset();
          whole = false;
        }
      }
      return nullptr;
    }
    return rows;
  }

  // Makes page `index` the handle's current directory, read afresh.
  bool go_to_page(TIFF* tif, int index) const {
    if (index >= 0 && static_cast<size_t>(index) < directories_.size())
      return TIFFSetSubDirectory(tif, directories_[static_cast<size_t>(index)]) != 0;
    return TIFFSetDirectory(tif, static_cast<tdir_t>(index)) != 0;
  }

  bool page_header(TIFF* tif, std::string& error) {
    uint32_t w = 0, h = 0;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h)) {
      error = kNotAnImage;
      return false;
    }
    width_ = static_cast<int>(std::min<uint32_t>(w, 0x7FFFFFFF));
    height_ = static_cast<int>(std::min<uint32_t>(h, 0x7FFFFFFF));
    dpi_ = dpi_of(tif);
    return true;
  }

  // The one handle; a page's rows and colour() move it to their page.
  std::unique_ptr<TiffHolder> tiff_;
  std::vector<uint64_t> directories_;
};

}  // namespace

std::unique_ptr<PageDecoder> make_tiff_decoder() { return std::make_unique<TiffDecoder>(); }
