// PNG a row at a time through libpng. Interlaced files are read pass by
// pass straight into a 1-bit copy, so no image is ever held in grey.
#include <png.h>

#include <algorithm>
#include <csetjmp>

#include "page_decoder.h"

namespace {

struct PngFailure {
  std::jmp_buf jump;
};

[[noreturn]] void png_fail(png_structp png, png_const_charp) {
  std::longjmp(static_cast<PngFailure*>(png_get_error_ptr(png))->jump, 1);
}
void png_quiet(png_structp, png_const_charp) {}

struct Session {
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngFailure failure;
  bool begin(FILE* file) {
    std::rewind(file);
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, png_fail, png_quiet);
    if (!png) return false;
    info = png_create_info_struct(png);
    if (!info) return false;
    png_init_io(png, file);
    return true;
  }
  ~Session() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
};

// The file's colour map as r, g, b bytes, every entry laid on white by
// its alpha in tRNS; false when the file has no map.
bool palette_on_white_of(const Session& s, std::vector<uint8_t>& rgb) {
  png_colorp palette = nullptr;
  int entries = 0;
  if (!png_get_PLTE(s.png, s.info, &palette, &entries)) return false;
  rgb.clear();
  for (int i = 0; i < entries; ++i)
    rgb.insert(rgb.end(), {palette[i].red, palette[i].green, palette[i].blue});
  png_bytep alpha = nullptr;
  int alphas = 0;
  if (png_get_tRNS(s.png, s.info, &alpha, &alphas, nullptr) && alpha && alphas > 0)
    rgb = palette_on_white(std::move(rgb), std::vector<uint8_t>(alpha, alpha + alphas));
  return true;
}

// How a file's raw rows become grey or page rows.
struct RowFormat {
  int depth = 8;
  int colour = PNG_COLOR_TYPE_GRAY;
  int channels = 1;
  std::vector<uint8_t> palette_grey;
  // The grey or colour that tRNS makes transparent, in samples of the
  // file's depth: paper, read as white.
  bool keyed = false;
  unsigned key[3] = {};

  // Reads the format of an open session's file; false when its palette
  // is missing.
  bool read(const Session& s) {
    depth = png_get_bit_depth(s.png, s.info);
    colour = png_get_color_type(s.png, s.info);
    channels = png_get_channels(s.png, s.info);
    png_color_16p trns = nullptr;
    if ((colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_RGB) &&
        png_get_tRNS(s.png, s.info, nullptr, nullptr, &trns) && trns) {
      keyed = true;
      if (colour == PNG_COLOR_TYPE_GRAY) {
        key[0] = trns->gray;
      } else {
        key[0] = trns->red;
        key[1] = trns->green;
        key[2] = trns->blue;
      }
    }
    if (colour != PNG_COLOR_TYPE_PALETTE) return true;
    std::vector<uint8_t> rgb;
    if (!palette_on_white_of(s, rgb)) return false;
    if (depth < 8) rgb.resize(std::min(rgb.size(), static_cast<size_t>(3) << depth));
    palette_grey = grey_of_palette(rgb, depth);
    palette_grey.resize(256, 0);  // an index past the palette reads black
    return true;
  }

  // Whether the pixel at `p` (8 or 16-bit samples) is the tRNS colour.
  bool is_key(const uint8_t* p, int bytes) const {
    if (!keyed) return false;
    for (int c = 0; c < channels; ++c) {
      const unsigned sample = bytes == 2 ? (p[2 * c] << 8 | p[2 * c + 1]) : p[c];
      if (sample != key[c]) return false;
    }
    return true;
  }

  // Grey of `n` pixels of a raw row.
  void to_grey(const uint8_t* row, int n, uint8_t* grey) const {
    const int bytes = depth == 16 ? 2 : 1;
    for (int x = 0; x < n; ++x) {
      uint8_t v;
      if (depth < 8) {
        const int bit = x * depth;
        const unsigned index = (row[bit >> 3] >> (8 - depth - (bit & 7))) & ((1u << depth) - 1);
        if (colour == PNG_COLOR_TYPE_PALETTE)
          v = palette_grey[index];
        else if (keyed && index == key[0])
          v = 255;
        else
          v = static_cast<uint8_t>(index * (255u / ((1u << depth) - 1)));
      } else {
        const uint8_t* p = row + static_cast<size_t>(x) * channels * bytes;
        if (is_key(p, bytes))
          v = 255;
        else if (colour == PNG_COLOR_TYPE_PALETTE)
          v = palette_grey[p[0]];
        else if (channels >= 3)
          v = grey_of_rgb(p[0], p[bytes], p[2 * bytes]);
        else
          v = p[0];
        // Alpha (grey + alpha, or RGBA) lies on white paper.
        if (channels == 2 || channels == 4) v = grey_on_white(v, p[(channels - 1) * bytes]);
      }
      grey[x] = v;
    }
  }

  // A whole raw row to the builder, converted once where its form allows.
  void add(PageBuilder& builder, const uint8_t* raw, int width, std::vector<uint8_t>& grey) const {
    if (keyed) {
      to_grey(raw, width, grey.data());
      builder.add_row(grey.data());
    } else if (depth == 1 && colour == PNG_COLOR_TYPE_GRAY) {
      builder.add_white_set_row(raw);  // already the page's bits (0 black, 1 white)
    } else if (depth == 8 && colour == PNG_COLOR_TYPE_GRAY) {
      builder.add_row(raw);
    } else if (depth == 8 && colour == PNG_COLOR_TYPE_RGB) {
      builder.add_rgb_row(raw, channels);
    } else {
      to_grey(raw, width, grey.data());
      builder.add_row(grey.data());
    }
  }
};

// Opens a session on the file and reads its header and row format, with
// room for a raw row and `width` grey pixels; false with the error set.
bool start_reading(FILE* file, Session& s, RowFormat& format, int width, std::vector<uint8_t>& raw,
                   std::vector<uint8_t>& grey, std::string& error) {
  if (!s.begin(file)) {
    error = kNotAnImage;
    return false;
  }
  if (setjmp(s.failure.jump)) {
    error = kDamagedImage;
    return false;
  }
  png_read_info(s.png, s.info);
  if (!format.read(s)) {
    error = kDamagedImage;
    return false;
  }
  raw.resize(png_get_rowbytes(s.png, s.info) + 8);
  grey.resize(static_cast<size_t>(width));
  return true;
}

// A non-interlaced file a row at a time.
class PngRows : public BuilderRows {
 public:
  bool open(FILE* file, int width, int height, int dpi, std::string& error) {
    if (!start_reading(file, s_, format_, width, raw_, grey_, error)) return false;
    width_in_ = width;
    begin(width, height, dpi, format_.depth == 1);
    return true;
  }

 protected:
  bool read_source_row(PageBuilder& builder, std::string& error) override {
    if (setjmp(s_.failure.jump)) {
      error = kDamagedImage;
      return false;
    }
    png_read_row(s_.png, raw_.data(), nullptr);
    format_.add(builder, raw_.data(), width_in_, grey_);
    return true;
  }

 private:
  Session s_;
  RowFormat format_;
  int width_in_ = 0;
  std::vector<uint8_t> raw_;
  std::vector<uint8_t> grey_;
};

class PngDecoder : public PageDecoder {
 public:
  bool read_header(FILE* file, std::string& error) override {
    Session s;
    if (!s.begin(file)) {
      error = kNotAnImage;
      return false;
    }
    if (setjmp(s.failure.jump)) {
      error = kNotAnImage;
      return false;
    }
    png_read_info(s.png, s.info);
    width_ = static_cast<int>(std::min<png_uint_32>(png_get_image_width(s.png, s.info), 0x7FFFFFFF));
    height_ = static_cast<int>(std::min<png_uint_32>(png_get_image_height(s.png, s.info), 0x7FFFFFFF));
    interlaced_ = png_get_interlace_type(s.png, s.info) != PNG_INTERLACE_NONE;
    const int colour_type = png_get_color_type(s.png, s.info);
    colour_ = (colour_type & PNG_COLOR_MASK_COLOR) != 0;
    // A map is in colour by what it shows: a transparent entry shows white.
    std::vector<uint8_t> rgb;
    if (colour_type == PNG_COLOR_TYPE_PALETTE && palette_on_white_of(s, rgb))
      colour_ = palette_in_colour(rgb);
    png_uint_32 xres = 0, yres = 0;
    int unit = 0;
    if (png_get_pHYs(s.png, s.info, &xres, &yres, &unit) && unit == PNG_RESOLUTION_METER)
      dpi_ = static_cast<int>(std::min(static_cast<double>(xres) * 0.0254 + 0.5, 1e6));
    return true;
  }

  std::unique_ptr<PageRows> rows(FILE* file, int index, std::string& error) override {
    if (interlaced_) return PageDecoder::rows(file, index, error);
    auto rows = std::make_unique<PngRows>();
    if (!rows->open(file, width_, height_, dpi_, error)) return nullptr;
    return rows;
  }

  bool decode(FILE* file, int index, DecodedPage& page, std::string& error) override {
    if (!interlaced_) return decode_from_rows(file, index, page, error);
    if (static_cast<long long>(width_) * height_ > kWholeDecodeBudget) {
      error = too_large_to_decode(width_, height_);
      return false;
    }
    Session s;
    RowFormat format;
    std::vector<uint8_t> raw;
    std::vector<uint8_t> grey;
    PageBuilder builder;
    if (!start_reading(file, s, format, width_, raw, grey, error)) return false;
    // Each pass holds every pixel of a sub-grid once; the page is gathered
    // in grey, top row first.
    std::vector<uint8_t> source(static_cast<size_t>(width_) * static_cast<size_t>(height_), 255);
    if (setjmp(s.failure.jump)) {
      error = kDamagedImage;
      return false;
    }
    png_start_read_image(s.png);
    for (int pass = 0; pass < 7; ++pass) {
      const png_uint_32 cols = PNG_PASS_COLS(static_cast<png_uint_32>(width_), pass);
      const png_uint_32 rows = PNG_PASS_ROWS(static_cast<png_uint_32>(height_), pass);
      if (cols == 0 || rows == 0) continue;
      for (png_uint_32 r = 0; r < rows; ++r) {
        png_read_row(s.png, raw.data(), nullptr);
        format.to_grey(raw.data(), static_cast<int>(cols), grey.data());
        const int y = static_cast<int>(PNG_ROW_FROM_PASS_ROW(r, pass));
        uint8_t* row = source.data() + static_cast<size_t>(y) * static_cast<size_t>(width_);
        for (png_uint_32 c = 0; c < cols; ++c) row[PNG_COL_FROM_PASS_COL(c, pass)] = grey[c];
      }
    }
    if (!builder.start(width_, height_, dpi_, format.depth == 1, page)) {
      error = "not enough memory for the page";
      return false;
    }
    for (int y = 0; y < height_; ++y) builder.add_row(source.data() + static_cast<size_t>(y) * static_cast<size_t>(width_));
    builder.finish();
    return true;
  }

 private:
  bool interlaced_ = false;
};

}  // namespace

std::unique_ptr<PageDecoder> make_png_decoder() { return std::make_unique<PngDecoder>(); }
