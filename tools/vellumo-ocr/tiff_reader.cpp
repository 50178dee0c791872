// TIFF a scanline at a time through libtiff, every directory a page.
// Stripped grey, bilevel, palette and RGB pages are decoded here; tiled,
// planar and JPEG-compressed pages go to Leptonica whole.
#include <tiffio.h>

#include <algorithm>
#include <cstring>

#include "page_decoder.h"

namespace {

// libtiff prints its warnings and errors itself unless told not to.
struct QuietTiff {
  // Null handlers stop libtiff from printing; this static object sets them before any decoder
  // runs.
  QuietTiff() {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  }
};
const QuietTiff quiet;

// These client procedures let libtiff work on the FILE already opened by the caller. Writing
// always reports 0 bytes, since the file is opened only for reading.
tmsize_t tiff_read(thandle_t h, void* buffer, tmsize_t n) {
  return static_cast<tmsize_t>(std::fread(buffer, 1, static_cast<size_t>(n), static_cast<FILE*>(h)));
}
tmsize_t tiff_write(thandle_t, void*, tmsize_t) { return 0; }
toff_t tiff_seek(thandle_t h, toff_t offset, int whence) {
  FILE* f = static_cast<FILE*>(h);
  // libtiff takes (toff_t)-1 as a failed seek; on success it returns the new position.
  if (std::fseek(f, static_cast<long>(offset), whence) != 0) return static_cast<toff_t>(-1);
  return static_cast<toff_t>(std::ftell(f));
}
int tiff_close(thandle_t) { return 0; }
// Measures the file size and then restores the read position, so that a read in progress is not
// disturbed.
toff_t tiff_size(thandle_t h) {
  FILE* f = static_cast<FILE*>(h);
  const long here = std::ftell(f);
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fseek(f, here, SEEK_SET);
  return static_cast<toff_t>(size);
}
// Returning 0 tells libtiff that the file cannot be mapped, so every read goes through
// `tiff_read`.
int tiff_map(thandle_t, void**, toff_t*) { return 0; }
void tiff_unmap(thandle_t, void*, toff_t) {}

struct TiffHolder {
  TIFF* tif = nullptr;
  // The comma expression rewinds before each open, so every holder starts at the start of the
  // file. Mode "rm" reads without memory mapping.
  explicit TiffHolder(FILE* file)
      : tif((std::rewind(file), TIFFClientOpen("image", "rm", file, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size,
                           tiff_map, tiff_unmap))) {}
  ~TiffHolder() {
    if (tif) TIFFClose(tif);
  }
};

int dpi_of(TIFF* tif) {
  float x = 0;
  uint16_t unit = RESUNIT_INCH;
  // Rejects a missing value, zero, negatives, NaN (which fails `x > 0`) and values over 1e6. For
  // example 118.11 per centimetre gives 118.11 × 2.54 + 0.5 = 300.5, which becomes 300.
  if (!TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) || !(x > 0) || x > 1e6f) return 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (unit == RESUNIT_CENTIMETER) return static_cast<int>(x * 2.54f + 0.5f);
  if (unit == RESUNIT_INCH) return static_cast<int>(x + 0.5f);
  return 0;
}

class TiffDecoder : public PageDecoder {
 public:
  bool read_header(FILE* file, std::string& error) override {
    TiffHolder t(file);
    if (!t.tif) {
      error = kNotAnImage;
      return false;
    }
    // A count of 0 is raised to 1, so that the first directory is still tried as a page.
    pages_ = std::max<int>(1, TIFFNumberOfDirectories(t.tif));
    if (!page_header(t.tif, error)) return false;
    return true;
  }

  bool decode(FILE* file, int index, OcrPageImage& page, std::string& error) override {
    TiffHolder t(file);
    // Each call reopens the file and moves to directory `index`; an index that cannot be reached
    // counts as damage.
    if (!t.tif || !TIFFSetDirectory(t.tif, static_cast<tdir_t>(index))) {
      error = kDamagedImage;
      return false;
    }
    // Every directory has its own size and resolution, so the header is read again and the size
    // limit is checked for each page.
    if (!page_header(t.tif, error) || !page_size_acceptable(width_, height_, error)) return false;
    uint16_t bps = 1, spp = 1, photometric = PHOTOMETRIC_MINISWHITE, planar = PLANARCONFIG_CONTIG;
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(t.tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(t.tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(t.tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(t.tif, TIFFTAG_COMPRESSION, &compression);
    // A file without a photometric tag is read as min-is-white, the same as the default set above.
    if (!TIFFGetField(t.tif, TIFFTAG_PHOTOMETRIC, &photometric)) photometric = PHOTOMETRIC_MINISWHITE;

    const bool grey = (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK) &&
                      (bps == 1 || bps == 2 || bps == 4 || bps == 8 || bps == 16);
    const bool rgb = photometric == PHOTOMETRIC_RGB && (bps == 8 || bps == 16) && spp >= 3;
    const bool palette = photometric == PHOTOMETRIC_PALETTE && spp == 1 && bps <= 8 &&
                         (bps == 1 || bps == 2 || bps == 4 || bps == 8);
    // Anything outside these cases (tiled, planar with several samples, JPEG-compressed, or
    // another photometric or depth) goes to the whole-image decoder.
    const bool streamable = !TIFFIsTiled(t.tif) && (planar == PLANARCONFIG_CONTIG || spp == 1) &&
                            compression != COMPRESSION_JPEG && compression != COMPRESSION_OJPEG &&
                            (grey || rgb || palette);
    if (!streamable) {
      // The whole decoder is created and given the header once, then reused for the later pages of
      // the same file.
      if (!whole_) {
        std::rewind(file);
        whole_ = make_whole_decoder();
        if (!whole_->read_header(file, error)) return false;
      }
      return whole_->decode(file, index, page, error);
    }

    std::vector<uint8_t> palette_grey;
    if (palette) {
      uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
      if (!TIFFGetField(t.tif, TIFFTAG_COLORMAP, &r, &g, &b)) {
        error = kDamagedImage;
        return false;
      }
      std::vector<uint8_t> rgb_map;
      // The colour map has 1 << bps entries (16 for 4 bits) of 16-bit values; only the high byte
      // of each is kept.
      for (int i = 0; i < (1 << bps); ++i) {
        rgb_map.push_back(static_cast<uint8_t>(r[i] >> 8));
        rgb_map.push_back(static_cast<uint8_t>(g[i] >> 8));
        rgb_map.push_back(static_cast<uint8_t>(b[i] >> 8));
      }
      palette_grey = grey_of_palette(rgb_map, bps);
      // Padding the table to 256 entries means an index up to 255 always stays inside it.
      palette_grey.resize(256, 0);
    }
    const tmsize_t line_size = TIFFScanlineSize(t.tif);
    if (line_size <= 0) {
      error = kDamagedImage;
      return false;
    }
    std::vector<uint8_t> line(static_cast<size_t>(line_size));
    std::vector<uint8_t> out(static_cast<size_t>(width_));
    const int bytes = bps == 16 ? 2 : 1;
    PageBuilder builder;
    builder.start(width_, height_, dpi_, page);
    for (int y = 0; y < height_; ++y) {
      if (TIFFReadScanline(t.tif, line.data(), static_cast<uint32_t>(y), 0) < 0) {
        error = kDamagedImage;
        return false;
      }
      for (int x = 0; x < width_; ++x) {
        uint8_t v;
        if (bps < 8) {
          const int bit = x * bps;
          // Samples are packed from the most significant bit. For example, with bps = 4 and x = 3:
          // bit 12 lies in byte 1 at shift 8 - 4 - 4 = 0, the low nibble. Grey is scaled by 255 /
          // 15 = 17, so 15 becomes 255.
          const unsigned s = (line[static_cast<size_t>(bit >> 3)] >> (8 - bps - (bit & 7))) & ((1u << bps) - 1);
          v = palette ? palette_grey[s] : static_cast<uint8_t>(s * (255u / ((1u << bps) - 1)));
        } else {
          const uint8_t* p = line.data() + static_cast<size_t>(x) * spp * bytes;
          auto sample = [&](int i) -> unsigned {
            if (bytes == 1) return p[i];
            uint16_t s16;  // libtiff hands samples over in host order
            std::memcpy(&s16, p + 2 * i, 2);
            // Of a 16-bit sample only the high byte is kept.
            return s16 >> 8;
          };
          v = palette ? palette_grey[p[0]] : rgb ? grey_of_rgb(sample(0), sample(1), sample(2))
                                                 : static_cast<uint8_t>(sample(0));
        }
        // Min-is-white values are flipped, so that higher means lighter as in the other
        // photometric cases.
        if (photometric == PHOTOMETRIC_MINISWHITE) v = static_cast<uint8_t>(255 - v);
        out[static_cast<size_t>(x)] = v;
      }
      builder.add_row(out.data());
    }
    builder.finish();
    return true;
  }

 private:
  bool page_header(TIFF* tif, std::string& error) {
    uint32_t w = 0, h = 0;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h)) {
      error = kNotAnImage;
      return false;
    }
    // Dimensions above the largest int are clamped before the cast.
    width_ = static_cast<int>(std::min<uint32_t>(w, 0x7FFFFFFF));
    height_ = static_cast<int>(std::min<uint32_t>(h, 0x7FFFFFFF));
    dpi_ = dpi_of(tif);
    return true;
  }
};

}  // namespace

std::unique_ptr<PageDecoder> make_tiff_decoder() { return std::make_unique<TiffDecoder>(); }
