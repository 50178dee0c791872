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

// libjpeg calls back with only `info->err`, which points at `manager`; because `manager` is the
// first member, that pointer can be cast back to the whole JpegFailure to reach `jump`, so
// `manager` must stay first.
struct JpegFailure {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// Replaces libjpeg's default exit on a fatal error with a jump back to the `setjmp` of the running
// call. The error's `msg_code` stays in the manager for `decode` to read.
[[noreturn]] void jpeg_fail(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1);
}
// Warnings (corrupt data, a file cut short) are counted, never printed;
// the rows libjpeg cannot decode come out grey, as Leptonica reads them.
void jpeg_quiet(j_common_ptr info, int level) {
  // Level -1 is a warning; levels 0 and above are trace messages and are dropped.
  if (level < 0) ++info->err->num_warnings;
}
void jpeg_no_output(j_common_ptr) {}

class JpegDecoder : public PageDecoder {
 public:
  bool read_header(FILE* file, std::string& error) override {
    Session s;
    // `setjmp` returns nonzero only when `jpeg_fail` jumps back here. `s` was declared before it,
    // so its destructor still runs on this return.
    if (setjmp(s.failure.jump)) {
      error = kNotAnImage;
      return false;
    }
    s.begin(file);
    jpeg_read_header(&s.info, TRUE);
    width_ = static_cast<int>(s.info.image_width);
    height_ = static_cast<int>(s.info.image_height);
    dpi_ = dpi_of(s.info);
    // Files with other component counts, such as four-channel CMYK, are rewound and handed over
    // whole.
    if (s.info.num_components != 1 && s.info.num_components != 3) {
      std::rewind(file);
      return hand_over(file, error);
    }
    return true;
  }

  bool decode(FILE* file, int index, OcrPageImage& page, std::string& error) override {
    // A non-null `whole_` takes the page instead of the scanline path.
    if (whole_) return whole_->decode(file, index, page, error);
    Session s;
    std::vector<uint8_t> row;
    std::vector<uint8_t> grey(static_cast<size_t>(width_));
    PageBuilder builder;
    if (setjmp(s.failure.jump)) {
      // The code of the error that jumped tells running out of memory apart from damaged data.
      const int code = s.failure.manager.msg_code;
      error = code == JERR_NO_BACKING_STORE || code == JERR_OUT_OF_MEMORY
                  ? "the image is too large to decode in the memory allowed"
                  : kDamagedImage;
      return false;
    }
    s.begin(file);
    // Progressive files keep their coefficients; they must fit the budget.
    s.info.mem->max_memory_to_use = kWholeDecodeBudget;
    jpeg_read_header(&s.info, TRUE);
    // Three-component data is asked for as RGB, so that libjpeg does the colour conversion; each
    // pixel is then reduced to grey below.
    s.info.out_color_space = s.info.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&s.info);
    const int channels = s.info.output_components;
    row.resize(static_cast<size_t>(width_) * channels);
    builder.start(width_, height_, dpi_, page);
    while (s.info.output_scanline < s.info.output_height) {
      JSAMPROW rows[1] = {row.data()};
      jpeg_read_scanlines(&s.info, rows, 1);
      if (channels == 1) {
        builder.add_row(row.data());
      } else {
        for (int x = 0; x < width_; ++x) {
          const uint8_t* p = row.data() + static_cast<size_t>(x) * channels;
          grey[static_cast<size_t>(x)] = grey_of_rgb(p[0], p[1], p[2]);
        }
        builder.add_row(grey.data());
      }
    }
    builder.finish();
    jpeg_finish_decompress(&s.info);
    return true;
  }

 private:
  struct Session {
    jpeg_decompress_struct info{};
    JpegFailure failure{};
    // Keeps the destructor from destroying a struct that `begin` never created, when the jump
    // comes before it.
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

  static int dpi_of(const jpeg_decompress_struct& info) {
    if (info.density_unit == 1) return info.X_density;
    // Unit 2 is dots per centimetre, for example 118 × 2.54 + 0.5 = 300.22, giving 300. Unit 0
    // gives only an aspect ratio, so no resolution is known.
    if (info.density_unit == 2) return static_cast<int>(info.X_density * 2.54 + 0.5);
    return 0;
  }
};

}  // namespace

std::unique_ptr<PageDecoder> make_jpeg_decoder() { return std::make_unique<JpegDecoder>(); }
