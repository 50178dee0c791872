// JPEG a scanline at a time through libjpeg. Grey and colour files are
// decoded here; CMYK files go to Leptonica whole.
#include <csetjmp>
#include <cstddef>
#include <cstdio>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "page_decoder.h"

namespace {

struct JpegFailure {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void jpeg_fail(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1);
}
// Warnings (corrupt data, a file cut short) are counted, never printed;
// the rows libjpeg cannot decode come out grey, as Leptonica reads them.
void jpeg_quiet(j_common_ptr info, int level) {
  if (level < 0) ++info->err->num_warnings;
}
void jpeg_no_output(j_common_ptr) {}

struct Session {
  jpeg_decompress_struct info{};
  JpegFailure failure{};
  bool created = false;
  void begin(FILE* file) {
    std::rewind(file);
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jpeg_fail;
    failure.manager.emit_message = jpeg_quiet;
    failure.manager.output_message = jpeg_no_output;
    jpeg_create_decompress(&info);
    created = true;
    jpeg_stdio_src(&info, file);
  }
  ~Session() {
    if (created) jpeg_destroy_decompress(&info);
  }
};

// A grey or colour file a scanline at a time.
class JpegRows : public BuilderRows {
 public:
  bool open(FILE* file, int width, int height, int dpi, std::string& error) {
    if (setjmp(s_.failure.jump)) {
      error = failure_text();
      return false;
    }
    s_.begin(file);
    // Progressive files keep their coefficients; they must fit the budget.
    s_.info.mem->max_memory_to_use = kWholeDecodeBudget;
    jpeg_read_header(&s_.info, TRUE);
    s_.info.out_color_space = s_.info.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&s_.info);
    channels_ = s_.info.output_components;
    row_.resize(static_cast<size_t>(width) * channels_);
    begin(width, height, dpi, false);
    return true;
  }

 protected:
  bool read_source_row(PageBuilder& builder, std::string& error) override {
    if (setjmp(s_.failure.jump)) {
      error = failure_text();
      return false;
    }
    JSAMPROW rows[1] = {row_.data()};
    // A file cut short gives its missing rows grey, with a warning.
    if (s_.info.output_scanline < s_.info.output_height) {
      jpeg_read_scanlines(&s_.info, rows, 1);
      if (s_.info.output_scanline == s_.info.output_height) jpeg_finish_decompress(&s_.info);
    }
    if (channels_ == 1)
      builder.add_row(row_.data());
    else
      builder.add_rgb_row(row_.data(), channels_);
    return true;
  }

 private:
  std::string failure_text() const {
    const int code = s_.failure.manager.msg_code;
    return code == JERR_NO_BACKING_STORE || code == JERR_OUT_OF_MEMORY
               ? too_large_to_decode(static_cast<int>(s_.info.image_width), static_cast<int>(s_.info.image_height))
               : kDamagedImage;
  }

  Session s_;
  int channels_ = 1;
  std::vector<uint8_t> row_;
};

class JpegDecoder : public PageDecoder {
 public:
  bool read_header(FILE* file, std::string& error) override {
    Session s;
    if (setjmp(s.failure.jump)) {
      error = kNotAnImage;
      return false;
    }
    s.begin(file);
    jpeg_read_header(&s.info, TRUE);
    width_ = static_cast<int>(s.info.image_width);
    height_ = static_cast<int>(s.info.image_height);
    dpi_ = dpi_of(s.info);
    colour_ = s.info.num_components != 1;
    if (s.info.num_components != 1 && s.info.num_components != 3) {
      std::rewind(file);
      return hand_over(file, error);
    }
    return true;
  }

  bool decode(FILE* file, int index, DecodedPage& page, std::string& error) override {
    if (whole_) return whole_->decode(file, index, page, error);
    return decode_from_rows(file, index, page, error);
  }

  std::unique_ptr<PageRows> rows(FILE* file, int index, std::string& error) override {
    if (whole_) return whole_->rows(file, index, error);
    auto rows = std::make_unique<JpegRows>();
    if (!rows->open(file, width_, height_, dpi_, error)) return nullptr;
    return rows;
  }

 private:
  static int dpi_of(const jpeg_decompress_struct& info) {
    if (info.density_unit == 1) return info.X_density;
    if (info.density_unit == 2) return static_cast<int>(info.X_density * 2.54 + 0.5);
    return 0;
  }
};

}  // namespace

std::unique_ptr<PageDecoder> make_jpeg_decoder() { return std::make_unique<JpegDecoder>(); }
