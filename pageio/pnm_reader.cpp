// The netpbm formats P1 to P6, read here rather than by Leptonica, whose
// reader refuses valid binary PBMs that scanning tools write (files under
// 12 bytes, and pixel data that begins with a white-space byte). The header
// ends with exactly one white-space byte; what follows is pixel data.
#include <sys/stat.h>

#include <cctype>
#include <climits>

#include "page_decoder.h"

namespace {

// read_header must run first. It records the kind (1 to 6), the size, the maxval and the offset of
// the first pixel byte, and decode seeks back to that offset. decode ignores the page index.
class PnmDecoder : public PageDecoder {
 public:
  bool read_header(FILE* file, std::string& error) override {
    if (std::fgetc(file) != 'P') {
      error = kNotAnImage;
      return false;
    }
    const int kind = std::fgetc(file);
    if (kind < '1' || kind > '6') {
      error = kNotAnImage;
      return false;
    }
    kind_ = kind - '0';
    colour_ = kind_ == 3 || kind_ == 6;
    long value = 0;
    if (!header_number(file, value)) return not_an_image(error);
    width_ = static_cast<int>(value);
    if (!header_number(file, value)) return not_an_image(error);
    height_ = static_cast<int>(value);
    maxval_ = 1;
    // P1 and P4 are bilevel and have no maxval field, so maxval_ stays 1 for them.
    if (kind_ != 1 && kind_ != 4) {
      if (!header_number(file, value) || value < 1 || value > 65535) return not_an_image(error);
      maxval_ = static_cast<int>(value);
    }
    // Exactly one white-space byte ends the header.
    const int end = std::fgetc(file);
    // Only one byte is taken here, so a first pixel byte that is itself white space (a P4 row
    // beginning 0x20, say) stays pixel data.
    if (end == EOF || !std::isspace(end)) return not_an_image(error);
    data_start_ = std::ftell(file);
    return true;
  }

  bool decode(FILE* file, int, DecodedPage& page, std::string& error) override {
    if (std::fseek(file, data_start_, SEEK_SET) != 0) return damaged(error);
    // A header that promises more pixels than the file can hold is refused
    // before the page is made.
    struct stat st;
    if (fstat(fileno(file), &st) != 0) return damaged(error);
    // needed is the least number of bytes the pixels can take. An ASCII sample needs a digit plus
    // a separator, except the last one: 10 P2 pixels need 19 bytes and 10 P3 pixels need 59. P1
    // digits may run together, so P1 needs one byte a pixel. P4 rows are padded to whole bytes, so
    // a width of 10 takes 2 bytes a row.
    const long long available = static_cast<long long>(st.st_size) - data_start_;
    const long long pixels = static_cast<long long>(width_) * height_;
    // Once maxval passes 255, each binary sample takes two bytes, most significant first.
    const int sample_bytes = maxval_ > 255 ? 2 : 1;
    long long needed = 0;
    switch (kind_) {
      case 1: needed = pixels; break;
      case 2: needed = pixels * 2 - 1; break;
      case 3: needed = pixels * 6 - 1; break;
      case 4: needed = static_cast<long long>((width_ + 7) / 8) * height_; break;
      case 5: needed = pixels * sample_bytes; break;
      case 6: needed = pixels * 3 * sample_bytes; break;
    }
    if (available < needed) return damaged(error);

    std::vector<uint8_t> grey(static_cast<size_t>(width_));
    PageBuilder builder;
    // P1 and P4 pages are built as bilevel. No resolution is passed (0), and a failed start is
    // reported as a damaged image.
    if (!builder.start(width_, height_, 0, kind_ == 1 || kind_ == 4, page)) return damaged(error);
    const bool ascii = kind_ <= 3;
    const int samples = kind_ == 3 || kind_ == 6 ? 3 : 1;
    std::vector<uint8_t> raw;
    if (kind_ == 4)
      raw.resize(static_cast<size_t>((width_ + 7) / 8));
    else if (!ascii)
      raw.resize(static_cast<size_t>(width_) * samples * sample_bytes);
    for (int y = 0; y < height_; ++y) {
      // raw is left empty for the ASCII kinds, which read their samples straight from the file.
      if (!raw.empty() && std::fread(raw.data(), 1, raw.size(), file) != raw.size()) return damaged(error);
      for (int x = 0; x < width_; ++x) {
        unsigned s[3] = {0, 0, 0};
        if (kind_ == 4) {
          // In P4 a set bit is ink, and the leftmost pixel is the top bit: byte 0x80 gives x = 0
          // grey 0 and x = 1 to 7 white.
          grey[static_cast<size_t>(x)] = (raw[static_cast<size_t>(x >> 3)] & (0x80 >> (x & 7))) ? 0 : 255;
          continue;
        }
        if (kind_ == 1) {
          int c;
          // P1 digits need no separator, and a comment may sit between them. skip_comment always
          // returns true, so a '#' line is skipped inside the loop condition.
          do c = std::fgetc(file);
          while (c != EOF && (std::isspace(c) || (c == '#' && skip_comment(file))));
          if (c != '0' && c != '1') return damaged(error);
          grey[static_cast<size_t>(x)] = c == '1' ? 0 : 255;
          continue;
        }
        for (int i = 0; i < samples; ++i) {
          if (ascii) {
            long v = 0;
            if (!ascii_number(file, v)) return damaged(error);
            // Samples above maxval are clamped to it, so the scaled value never passes 255.
            s[i] = static_cast<unsigned>(std::min<long>(v, maxval_));
          } else {
            const uint8_t* p = raw.data() + (static_cast<size_t>(x) * samples + i) * sample_bytes;
            s[i] = std::min<unsigned>(sample_bytes == 2 ? (p[0] << 8 | p[1]) : p[0], static_cast<unsigned>(maxval_));
          }
          s[i] = to_eight_bits(s[i]);
        }
        grey[static_cast<size_t>(x)] = samples == 3 ? grey_of_rgb(s[0], s[1], s[2]) : static_cast<uint8_t>(s[0]);
      }
      builder.add_row(grey.data());
    }
    builder.finish();
    return true;
  }

 private:
  static bool not_an_image(std::string& error) {
    error = kNotAnImage;
    return false;
  }
  static bool damaged(std::string& error) {
    error = kDamagedImage;
    return false;
  }
  // Reads up to and including the line end, or to EOF. It always returns true so that it can sit
  // in a condition chain.
  static bool skip_comment(FILE* file) {
    int c;
    do c = std::fgetc(file);
    while (c != EOF && c != '\n' && c != '\r');
    return true;
  }
  // A decimal number after white space and comments.
  static bool header_number(FILE* file, long& value) {
    int c;
    do {
      c = std::fgetc(file);
      if (c == '#') skip_comment(file), c = ' ';
    } while (c != EOF && std::isspace(c));
    if (c == EOF || !std::isdigit(c)) return false;
    value = 0;
    while (c != EOF && std::isdigit(c)) {
      value = value * 10 + (c - '0');
      // Numbers above INT_MAX are refused, so the later int casts of width, height and maxval keep
      // their value.
      if (value > INT_MAX) return false;
      c = std::fgetc(file);
    }
    // The byte that ended the number is pushed back. In the header, this is the single white-space
    // byte that read_header then checks.
    if (c != EOF) std::ungetc(c, file);
    return true;
  }
  // Uses the header's grammar, so comments may also appear between ASCII samples.
  bool ascii_number(FILE* file, long& value) const {
    if (!header_number(file, value)) return false;
    return true;
  }
  // The value is rounded to the nearest step. With maxval 15, 7 becomes (1785 + 7) / 15 = 119.
  // With maxval 65535, the top byte is kept.
  unsigned to_eight_bits(unsigned v) const {
    if (maxval_ == 255) return v;
    if (maxval_ == 65535) return v >> 8;
    return (v * 255 + static_cast<unsigned>(maxval_) / 2) / static_cast<unsigned>(maxval_);
  }

  int kind_ = 0;
  int maxval_ = 1;
  long data_start_ = 0;
};

}  // namespace

std::unique_ptr<PageDecoder> make_pnm_decoder() { return std::make_unique<PnmDecoder>(); }
