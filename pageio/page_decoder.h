// The reader's image decoders behind PageFile: one per format, each
// reading its header first and then handing grey rows, top row first, to a
// PageBuilder that makes the 1-bit page.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "page_image.h"

// Grey of one colour as Leptonica's conversion to 8-bit grey gives it.
inline uint8_t grey_of_rgb(unsigned r, unsigned g, unsigned b) {
  const float v = 0.3f * static_cast<float>(r) + 0.5f * static_cast<float>(g) +
                  0.2f * static_cast<float>(b) + 0.5f;
  return static_cast<uint8_t>(static_cast<int>(v));
}

// The grey value of every entry of a colour map as Leptonica's conversion
// gives it; `depth` is the depth of the image that carries the map. A map
// of a 1-bit image gives its lighter entry white and the other black, as
// the page shows them.
std::vector<uint8_t> grey_of_palette(const std::vector<uint8_t>& rgb, int depth);

// Grey of a pixel with alpha laid on white paper.
inline uint8_t grey_on_white(unsigned grey, unsigned alpha) {
  return static_cast<uint8_t>((grey * alpha + 255u * (255u - alpha) + 127u) / 255u);
}

// The same for a grey already multiplied by its alpha (TIFF's associated
// alpha); a grey above its alpha, which such a file should not hold, is
// held at white.
inline uint8_t premultiplied_grey_on_white(unsigned grey, unsigned alpha) {
  return static_cast<uint8_t>(std::min(255u, grey + 255u - std::min(alpha, 255u)));
}

// The entries of a colour map (r, g, b bytes) laid on white paper by their
// alpha, one byte an entry; entries past `alpha` are opaque. What a viewer
// shows of a map whose paper entry is transparent.
std::vector<uint8_t> palette_on_white(std::vector<uint8_t> rgb, const std::vector<uint8_t>& alpha);

// Makes the engine's page rows from source rows: threshold at 128, and
// for a page that asks for a reduction (see print_size.h) an area-average
// reduction first; a grey or colour page that would still pass
// kPageBudgetPixels is reduced further, to fit. Each page row is written once, in the engine's form
// (PageRows), to the target set for it, or into an OcrPageImage given to
// start(); or, for the road, into the grey page of a DecodedPage.
class PageBuilder {
 public:
  // The rows go to the targets given one at a time by set_target().
  void start(int width, int height, PageReduction reduction);
  // The same with every row put into `page`.
  void start(int width, int height, PageReduction reduction, OcrPageImage& page);
  // The page for the road, reduced as page.reduction asks (unless
  // page.keep_size), and a grey or colour one within the budget: a bilevel
  // source into page.bits as above, any other into page.grey, reduced but
  // not thresholded; page.reduction is the one made. `dpi` is the file's
  // resolution, 0 when it gives none. False when the grey page cannot be
  // made.
  bool start(int width, int height, int dpi, bool bilevel, DecodedPage& page);
  int out_width() const { return out_width_; }
  int out_height() const { return out_height_; }
  // Where the next page row goes; emitted() tells when it has been written.
  void set_target(uint8_t* out) {
    target_ = out;
    emitted_ = false;
  }
  bool emitted() const { return emitted_; }
  // The next source row, `width` grey values.
  void add_row(const uint8_t* grey);
  // The next source row already at 1 bit a pixel, most significant bit
  // leftmost, set = white (as 1-bit grey PNG rows are).
  void add_white_set_row(const uint8_t* bits);
  // The next source row as 8-bit red, green, blue samples, `channels`
  // bytes a pixel (3, or 4 with a fourth sample that is not read).
  void add_rgb_row(const uint8_t* pixels, int channels);
  // Rows never delivered stay white.
  void finish();

  // Page size for a source of this size so reduced.
  static void output_size(int width, int height, PageReduction reduction, int& out_width, int& out_height);
  // The least reduction, `wanted` or more, that brings a grey or colour
  // page of this size within kPageBudgetPixels; `wanted` itself when the
  // page is within already.
  static PageReduction within_budget(int width, int height, PageReduction wanted);

 private:
  uint8_t* row_out();
  void row_done();
  void emit(const uint8_t* grey);
  // The reduction of a source row: ink taken off a row of paper, then
  // gathered into the page row being made.
  void take_ink(int x, uint32_t ink);
  void gather_reduced_row();
  void flush_reduced_row();

  OcrPageImage* page_ = nullptr;
  Pix* grey_ = nullptr;  // the road's grey page, rows written as they come
  uint8_t* target_ = nullptr;
  bool emitted_ = false;
  int width_ = 0, height_ = 0;
  int out_width_ = 0, out_height_ = 0;
  int stride_ = 0;
  int from_ = 0, to_ = 0;  // the reduction; 0: none
  int source_row_ = 0;
  int out_row_ = 0;
  long long row_weight_ = 0;        // vertical weight gathered in sums_
  std::vector<uint64_t> sums_;      // weighted sums of the output row being built
  std::vector<uint64_t> weights_;
  std::vector<int> column_to_;         // the page column each source column starts in
  std::vector<uint32_t> column_first_;  // and its weight there (the rest goes to the next)
  std::vector<uint32_t> paper_sums_;   // a row of paper reduced across
  std::vector<uint32_t> row_sums_;     // one source row reduced across
  std::vector<uint8_t> out_grey_;
  std::vector<uint8_t> expanded_;  // a 1-bit or colour row as grey, for a reduced page
  std::vector<uint8_t> page_row_;  // a row on its way into page_
};

// Rows made by a PageBuilder from the source rows a decoder reads one at a
// time.
class BuilderRows : public PageRows {
 public:
  void set_reduction(PageReduction reduction) override;
  bool next(uint8_t* out, std::string& error) override;
  bool collect(DecodedPage& page, std::string& error) override;

 protected:
  // Sets up the builder for a source of this size; call before the first row.
  void begin(int width, int height, int dpi, bool bilevel);
  // Reads the next source row and hands it to the builder.
  virtual bool read_source_row(PageBuilder& builder, std::string& error) = 0;

 private:
  PageBuilder builder_;
  PageReduction reduction_;
  int source_width_ = 0;
  int source_height_ = 0;
  int source_row_ = 0;
  bool finished_ = false;
};

// Rows of a page decoded whole (thresholded at 128 when grey).
std::unique_ptr<PageRows> rows_of_page(DecodedPage page);
// Every row into the reader's page.
bool collect_rows(PageRows& rows, OcrPageImage& page, std::string& error);

// Engine-form rows (see PageRows) into the reader's page and back.
void page_row_from_ink(const uint8_t* ink, int width, uint8_t* out);
void ink_row_from_page(const uint8_t* row, int width, uint8_t* out);

// Sets the pixel of a 1-bit page (top-down row y) white or black.
inline void page_set_pixel(OcrPageImage& page, int y, int x, bool black) {
  const int stride = (page.width + 31) / 32 * 4;
  uint8_t& byte = page.bits[static_cast<size_t>(page.height - 1 - y) * stride + (x >> 3)];
  const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
  if (black)
    byte = static_cast<uint8_t>(byte & ~bit);
  else
    byte = static_cast<uint8_t>(byte | bit);
}

class PageDecoder {
 public:
  virtual ~PageDecoder() = default;
  // Reads the header; sets width_, height_, dpi_ and pages_ of page 0.
  virtual bool read_header(FILE* file, std::string& error) = 0;
  // Decodes page `index`; the header of that page is checked first.
  virtual bool decode(FILE* file, int index, DecodedPage& page, std::string& error) = 0;
  // Page `index` a row at a time; null with the cause when it cannot be
  // read. Rows of a decoder that only decodes whole come from a copy.
  virtual std::unique_ptr<PageRows> rows(FILE* file, int index, std::string& error);

  int width() const { return width_; }
  int height() const { return height_; }
  int pages() const { return pages_; }
  // Whether page `index` is in colour (see PageFile::page_in_colour).
  virtual bool colour(FILE* file, int index);

 protected:
  // Gives a file this decoder does not decode itself to the whole-image
  // decoder (the file at its start); decode() then goes there too.
  bool hand_over(FILE* file, std::string& error);
  // The whole page gathered from rows(): for a decoder that reads rows
  // itself, so it must override rows() too.
  bool decode_from_rows(FILE* file, int index, DecodedPage& page, std::string& error);

  std::unique_ptr<PageDecoder> whole_;
  int width_ = 0;
  int height_ = 0;
  int dpi_ = 0;
  int pages_ = 1;
  bool colour_ = false;  // of the first page
};

// Whether any of the palette's entries (r, g, b bytes) is not grey.
bool palette_in_colour(const std::vector<uint8_t>& rgb);

// The size check made on every header before decoding: false with the
// cause when a page is empty or larger than the engine takes.
bool page_size_acceptable(int width, int height, std::string& error);

std::unique_ptr<PageDecoder> make_png_decoder();
std::unique_ptr<PageDecoder> make_jpeg_decoder();
std::unique_ptr<PageDecoder> make_tiff_decoder();
std::unique_ptr<PageDecoder> make_gif_decoder();
std::unique_ptr<PageDecoder> make_pnm_decoder();
// Any other format Leptonica reads, decoded whole within kWholeDecodeBudget.
std::unique_ptr<PageDecoder> make_whole_decoder();

// Standard error set aside while it lives: libraries that print their own
// warnings (Leptonica's readers) must not add lines to the reader's one.
class StderrSilenced {
 public:
  StderrSilenced();
  ~StderrSilenced();
  StderrSilenced(const StderrSilenced&) = delete;
  StderrSilenced& operator=(const StderrSilenced&) = delete;

 private:
  int saved_ = -1;
};

// Messages every decoder shares.
extern const char kNotAnImage[];
extern const char kDamagedImage[];
// The cause given for a page that decoding whole would take past
// kWholeDecodeBudget: it names the page's size.
std::string too_large_to_decode(int width, int height);
