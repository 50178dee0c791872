// Image files as pages: opening, format dispatch and the 1-bit page builder.
//
//   PageBuilder      grey rows -> the engine's 1-bit page, reduced as the
//                    page's print asks
//   PageFile         regular files only, header first, one decoder a format;
//                    the print measured on a first pass over a page's rows
#include <fcntl.h>
#include <leptonica/allheaders.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "dib_rows.h"
#include "page_decoder.h"
#include "vellumo/ocr.h"

// Shared by every decoder as the cause of a failed open or decode; GIF and JPEG readers compare
// nothing against these, they only hand them on.
const char kNotAnImage[] = "not an image that can be read";
const char kDamagedImage[] = "the image data are damaged or cut short";

namespace {

// Leptonica reports its own failures on stderr; the reader states the
// cause in one line instead.
void discard_message(const char*) {}
// A file-scope instance of this is built before main runs, so Leptonica is quieted before any
// decoder calls into it.
struct QuietLeptonica {
  QuietLeptonica() {
    setMsgSeverity(L_SEVERITY_NONE);
    leptSetStderrHandler(discard_message);
  }
};
const QuietLeptonica quiet;

}  // namespace

// pixDestroy takes the address of the local copy and nulls only that copy; the owning pointer is
// left to its holder.
void PixDeleter::operator()(Pix* pix) const { pixDestroy(&pix); }

// A 1-bit map is decided here by which entry is lighter; any other depth is converted by Leptonica
// itself, so the grey matches what a whole-image decode of the same file would give.
std::vector<uint8_t> grey_of_palette(const std::vector<uint8_t>& rgb, int depth) {
  const int entries = static_cast<int>(rgb.size() / 3);
  std::vector<uint8_t> grey(static_cast<size_t>(entries), 0);
  if (entries == 0) return grey;
  if (depth == 1) {
    // Leptonica's grey conversion ignores a 1-bit map; the page shows its
    // lighter entry as the paper.
    auto light = [&](int i) { return grey_of_rgb(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]); };
    // A single-entry map has no second entry to compare against, so its one entry keeps its own
    // grey.
    if (entries == 1) return {light(0)};
    // Entry 1 is paper when it is lighter, or when both entries are equally light and at least
    // 128. For example, a map of white then black gives entry 0 white and entry 1 black; two
    // entries both of grey 200 give entry 1 white and entry 0 black.
    const bool one_white = light(1) > light(0) || (light(1) == light(0) && light(0) >= 128);
    grey[0] = one_white ? 0 : 255;
    grey[1] = one_white ? 255 : 0;
    return grey;
  }
  // One row holding every index, converted as Leptonica converts a page.
  PIX* pix = pixCreate(entries, 1, depth);
  PIXCMAP* cmap = pixcmapCreate(depth);
  for (int i = 0; i < entries; ++i) pixcmapAddColor(cmap, rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
  pixSetColormap(pix, cmap);
  for (int i = 0; i < entries; ++i) pixSetPixel(pix, i, 0, static_cast<l_uint32>(i));
  // If the conversion fails, `grey` keeps its zeros and every entry reads as black.
  PIX* g = pixConvertTo8(pix, 0);
  if (g) {
    for (int i = 0; i < entries; ++i) {
      l_uint32 v = 0;
      pixGetPixel(g, i, 0, &v);
      grey[static_cast<size_t>(i)] = static_cast<uint8_t>(v);
    }
    pixDestroy(&g);
  }
  pixDestroy(&pix);
  return grey;
}

// Each channel is blended on its own, so an entry with alpha 0 becomes pure white whatever its
// colour. Alpha entries beyond the map's entries are ignored, and map entries beyond the alpha
// list stay as they are.
std::vector<uint8_t> palette_on_white(std::vector<uint8_t> rgb, const std::vector<uint8_t>& alpha) {
  for (size_t i = 0; i < alpha.size() && 3 * i + 2 < rgb.size(); ++i)
    for (size_t c = 3 * i; c < 3 * i + 3; ++c) rgb[c] = grey_on_white(rgb[c], alpha[i]);
  return rgb;
}

// The budget is shown in units of 2^20 bytes, rounded down.
std::string too_large_to_decode(int width, int height) {
  return "the page is " + std::to_string(width) + " x " + std::to_string(height) +
         " pixels, too large to decode in the " + std::to_string(kWholeDecodeBudget >> 20) + " MB allowed";
}

// Each side is checked on its own against kOcrMaxPageSide; the area is not limited here.
bool page_size_acceptable(int width, int height, std::string& error) {
  if (width < 1 || height < 1) {
    error = "empty image";
    return false;
  }
  if (width > kOcrMaxPageSide || height > kOcrMaxPageSide) {
    error = "page of " + std::to_string(width) + " x " + std::to_string(height) + " pixels is larger than " +
            std::to_string(kOcrMaxPageSide) + " a side";
    return false;
  }
  return true;
}

// Flushing first sends text already buffered to the real stderr. If dup fails, saved_ stays
// negative and stderr is neither redirected nor later restored.
StderrSilenced::StderrSilenced() {
  std::fflush(stderr);
  saved_ = dup(STDERR_FILENO);
  const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved_ >= 0 && sink >= 0) dup2(sink, STDERR_FILENO);
  if (sink >= 0) ::close(sink);
}

// Flushing before the restore sends whatever was written while silenced to /dev/null rather than
// to the restored stream.
StderrSilenced::~StderrSilenced() {
  std::fflush(stderr);
  if (saved_ >= 0) {
    dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
}

// Only the size and page count are copied from the whole-image decoder. Colour is asked of whole_
// through colour(), and each decoder's decode() sends the file to whole_ when it is set.
bool PageDecoder::hand_over(FILE* file, std::string& error) {
  std::rewind(file);
  whole_ = make_whole_decoder();
  if (!whole_->read_header(file, error)) return false;
  width_ = whole_->width();
  height_ = whole_->height();
  pages_ = whole_->pages();
  return true;
}

// ---- PageBuilder ------------------------------------------------------------------------

void PageBuilder::output_size(int width, int height, PageReduction reduction, int& out_width, int& out_height) {
  // Output sides are rounded up, so a page of at least one pixel never reduces to zero. For
  // example, 1001 pixels at to 1, from 2 give (1001 + 1) / 2 = 501.
  if (!reduction.reduces()) {
    out_width = width;
    out_height = height;
    return;
  }
  const long long from = reduction.from, to = reduction.to;
  out_width = static_cast<int>((static_cast<long long>(width) * to + from - 1) / from);
  out_height = static_cast<int>((static_cast<long long>(height) * to + from - 1) / from);
}

PageReduction PageBuilder::within_budget(int width, int height, PageReduction wanted) {
  const auto pixels = [&](PageReduction r) {
    int w = 0, h = 0;
    output_size(width, height, r, w, h);
    return static_cast<long long>(w) * h;
  };
  // The search below starts from an estimate and then steps `from` up by one until the page fits,
  // so the result is the least reduction on that grid of steps.
  if (pixels(wanted) <= kPageBudgetPixels) return wanted;
  // In thousandths of the wanted reduction, so that the page comes out
  // close to the budget; pixels fall with the square of `from`, and the
  // estimate is at most a step or two short.
  const PageReduction base = wanted.reduces() ? wanted : PageReduction{};
  // For example, a wanted 1-in-2 reduction becomes 2000 over 1000. If the source holds four times
  // kPageBudgetPixels, sqrt gives 2, so `from` starts at least at 2000, that is half of each side.
  const int scale = std::max(1, 1000 / base.to);
  PageReduction r{base.from * scale, base.to * scale};
  r.from = std::max<int>(r.from,
                         static_cast<int>(r.to * std::sqrt(static_cast<double>(width) * height / kPageBudgetPixels)));
  while (pixels(r) > kPageBudgetPixels) ++r.from;
  return r;
}

namespace {

// The packers load eight pixels with memcpy and rely on pixel 0 landing in the lowest byte.
static_assert(std::endian::native == std::endian::little, "rows are packed eight bytes a step");

// Grey row -> engine row: ink where the grey is below 128, eight pixels a
// step (a pixel is ink when its top bit is clear).
void pack_grey_ink(const uint8_t* grey, int width, uint8_t* out, int stride) {
  // The memset clears the tail and padding bytes after the whole bytes. The pixels left over past
  // a multiple of eight are then set one at a time, so padding always holds no ink.
  const int whole = width / 8;
  for (int j = 0; j < whole; ++j) {
    uint64_t v;
    std::memcpy(&v, grey + 8 * j, 8);
    // The top bits, pixel 0 (the lowest byte) to bit 7 of the result.
    const uint64_t ink = (~v & 0x8080808080808080ULL) >> 7;
    out[j] = static_cast<uint8_t>((ink * 0x8040201008040201ULL) >> 56);
  }
  std::memset(out + whole, 0, static_cast<size_t>(stride - whole));
  for (int x = 8 * whole; x < width; ++x)
    if (grey[x] < 128) out[x >> 3] = static_cast<uint8_t>(out[x >> 3] | (0x80 >> (x & 7)));
}

// For each red and green, the least blue whose grey (grey_of_rgb) is 128 or
// more, 256 when none is: the grey grows with each sample, so a pixel is ink
// exactly when its blue lies below its entry. Made on the first colour row.
const uint16_t* blue_limits() {
  // The table is filled once and then reused; the pointer is set only after every entry is
  // written.
  static uint16_t* limits = nullptr;
  if (limits) return limits;
  static uint16_t table[256 * 256];
  for (int r = 0; r < 256; ++r) {
    // A greater green needs no more blue.
    int b = 256;
    // Because the grey never falls as green grows, the limit for one green is at most the limit
    // for the green below it, so `b` carries over and each red costs about 512 steps. For r = g =
    // 0, no blue reaches 128, so the limit is 256 and every such pixel is ink. For r = g = 255, a
    // blue of 0 already gives 204, so the limit is 0.
    for (int g = 0; g < 256; ++g) {
      while (b > 0 && grey_of_rgb(static_cast<unsigned>(r), static_cast<unsigned>(g), static_cast<unsigned>(b - 1)) >= 128)
        --b;
      table[(r << 8) | g] = static_cast<uint16_t>(b);
    }
  }
  limits = table;
  return limits;
}

// Colour row -> engine row: ink where grey_of_rgb is below 128, without a
// grey row.
void pack_rgb_ink(const uint8_t* pixels, int channels, int width, uint8_t* out, int stride) {
  const uint16_t* limit = blue_limits();
  std::memset(out, 0, static_cast<size_t>(stride));
  alignas(8) uint8_t ink[64];
  for (int x0 = 0; x0 < width; x0 += 64) {
    const int n = std::min(64, width - x0);
    const uint8_t* p = pixels + static_cast<size_t>(x0) * channels;
    // Only the first three samples are read; a fourth channel is stepped over through `channels`.
    for (int i = 0; i < n; ++i, p += channels) ink[i] = p[2] < limit[(p[0] << 8) | p[1]];
    // The unused ink bytes of a last, short block are cleared so that the packed byte holds no ink
    // past the width.
    for (int i = n; i < 64; ++i) ink[i] = 0;
    // Eight 0-or-1 bytes into one byte, the first leftmost.
    for (int j = 0; j < (n + 7) / 8; ++j) {
      uint64_t v;
      std::memcpy(&v, ink + 8 * j, 8);
      out[(x0 >> 3) + j] = static_cast<uint8_t>((v * 0x8040201008040201ULL) >> 56);
    }
  }
}

}  // namespace

// Engine rows have ink as set bits, and the page has set bits as white, so inverting the whole
// stride one word at a time turns zero-ink padding into white padding.
void page_row_from_ink(const uint8_t* ink, int width, uint8_t* out) {
  const int stride = dib_stride(width, 1);
  for (int i = 0; i < stride; i += 4) {
    uint32_t word;
    std::memcpy(&word, ink + i, 4);
    word = ~word;
    std::memcpy(out + i, &word, 4);
  }
}

// For example, at width 10 there are two bytes, and the mask 0xFF00 >> 2 keeps the two leftmost
// bits of the second byte. Writers may leave the bits past the width clear (black), which would
// otherwise become ink.
void ink_row_from_page(const uint8_t* row, int width, uint8_t* out) {
  const int stride = dib_stride(width, 1);
  const int bytes = (width + 7) / 8;
  for (int j = 0; j < bytes; ++j) out[j] = static_cast<uint8_t>(~row[j]);
  if (width % 8) out[bytes - 1] = static_cast<uint8_t>(out[bytes - 1] & (0xFF00 >> (width % 8)));
  std::memset(out + bytes, 0, static_cast<size_t>(stride - bytes));
}

// A page holds either a grey Pix or 1-bit bits; when grey is set it gives the size.
int DecodedPage::width() const { return grey ? pixGetWidth(grey.get()) : bits.width; }
int DecodedPage::height() const { return grey ? pixGetHeight(grey.get()) : bits.height; }

// A 1-bit page is returned as it is. A grey page is thresholded row by row and stored bottom-up,
// matching the bits form.
OcrPageImage page_at_128(const DecodedPage& page) {
  if (!page.grey) return page.bits;
  OcrPageImage out;
  out.width = page.width();
  out.height = page.height();
  const int stride = dib_stride(out.width, 1);
  out.bits.assign(static_cast<size_t>(stride) * static_cast<size_t>(out.height), 0xFF);
  std::vector<uint8_t> grey(static_cast<size_t>(out.width));
  std::vector<uint8_t> ink(static_cast<size_t>(stride));
  const l_uint32* data = pixGetData(page.grey.get());
  const int wpl = pixGetWpl(page.grey.get());
  for (int y = 0; y < out.height; ++y) {
    const l_uint32* line = data + static_cast<size_t>(y) * wpl;
    for (int x = 0; x < out.width; ++x) grey[static_cast<size_t>(x)] = static_cast<uint8_t>(GET_DATA_BYTE(line, x));
    pack_grey_ink(grey.data(), out.width, ink.data(), stride);
    page_row_from_ink(ink.data(), out.width, out.bits.data() + static_cast<size_t>(out.height - 1 - y) * stride);
  }
  return out;
}

// keep_size and reduction are read before the reset below and written back after it; the rest of
// `page` is cleared. Only grey or colour sources are capped by the budget.
bool PageBuilder::start(int width, int height, int dpi, bool bilevel, DecodedPage& page) {
  const bool keep_size = page.keep_size;
  PageReduction reduction = keep_size ? PageReduction{} : page.reduction;
  if (!bilevel) reduction = within_budget(width, height, reduction);
  page = DecodedPage{};
  page.keep_size = keep_size;
  page.reduction = reduction;
  if (bilevel) {
    start(width, height, reduction, page.bits);
  } else {
    start(width, height, reduction);
    page.grey.reset(pixCreateNoInit(out_width_, out_height_, 8));
    if (!page.grey) return false;
    grey_ = page.grey.get();
    // Rows never delivered stay white.
    std::memset(pixGetData(grey_), 0xFF, static_cast<size_t>(pixGetWpl(grey_)) * 4 * out_height_);
  }
  // The resolution is scaled by the reduction and rounded to the nearest value: 300 dpi with to 2,
  // from 3 gives (600 + 1) / 3 = 200. A dpi of 0 stays 0.
  page.dpi = reduction.reduces()
                 ? static_cast<int>((static_cast<long long>(dpi) * reduction.to + reduction.from / 2) / reduction.from)
                 : dpi;
  return true;
}

// A trailing partial entry of fewer than three bytes is not examined.
bool palette_in_colour(const std::vector<uint8_t>& rgb) {
  for (size_t i = 0; i + 2 < rgb.size(); i += 3)
    if (rgb[i] != rgb[i + 1] || rgb[i + 1] != rgb[i + 2]) return true;
  return false;
}

bool PageDecoder::colour(FILE* file, int index) {
  if (whole_) return whole_->colour(file, index);
  return colour_;
}

// The page starts all white, so rows that are never emitted stay paper. page_row_ gathers one row
// in engine form before row_done stores it.
void PageBuilder::start(int width, int height, PageReduction reduction, OcrPageImage& page) {
  start(width, height, reduction);
  page_ = &page;
  page.width = out_width_;
  page.height = out_height_;
  page.bits.assign(static_cast<size_t>(stride_) * static_cast<size_t>(out_height_), 0xFF);
  page_row_.assign(static_cast<size_t>(stride_), 0);
}

// This resets every target, so a builder can be started again for a new source or a new reduction;
// the start overloads that take a page set page_ or grey_ after calling this.
void PageBuilder::start(int width, int height, PageReduction reduction) {
  page_ = nullptr;
  grey_ = nullptr;
  target_ = nullptr;
  emitted_ = false;
  width_ = width;
  height_ = height;
  from_ = reduction.reduces() ? reduction.from : 0;
  to_ = reduction.reduces() ? reduction.to : 0;
  output_size(width, height, reduction, out_width_, out_height_);
  stride_ = dib_stride(out_width_, 1);
  source_row_ = 0;
  out_row_ = 0;
  row_weight_ = 0;
  if (from_) {
    sums_.assign(static_cast<size_t>(out_width_), 0);
    weights_.assign(static_cast<size_t>(out_width_), 0);
    row_sums_.assign(static_cast<size_t>(out_width_), 0);
    out_grey_.assign(static_cast<size_t>(out_width_), 0);
    column_to_.assign(static_cast<size_t>(width_), 0);
    column_first_.assign(static_cast<size_t>(width_), 0);
    // Each source column weighs to_ units, each page column from_ units; a
    // source column (narrower) touches at most two page columns.
    for (int x = 0; x < width_; ++x) {
      const long long a = static_cast<long long>(x) * to_;
      const int j = static_cast<int>(a / from_);
      const long long w0 = std::min<long long>(to_, static_cast<long long>(j + 1) * from_ - a);
      column_to_[static_cast<size_t>(x)] = j;
      column_first_[static_cast<size_t>(x)] = static_cast<uint32_t>(w0);
      weights_[static_cast<size_t>(j)] += static_cast<uint64_t>(w0);
      if (w0 < to_ && j + 1 < out_width_) weights_[static_cast<size_t>(j + 1)] += static_cast<uint64_t>(to_ - w0);
    }
    // paper_sums_ is the row sum an all-white source row gives, 255 times each column's weight;
    // add_row starts from it.
    paper_sums_.resize(static_cast<size_t>(out_width_));
    for (int j = 0; j < out_width_; ++j)
      paper_sums_[static_cast<size_t>(j)] = static_cast<uint32_t>(255 * weights_[static_cast<size_t>(j)]);
  }
}

// The buffer for the next page row; null past the page's last row.
uint8_t* PageBuilder::row_out() {
  // Rows beyond out_height_, which a rounded flush can produce, are dropped rather than written.
  if (out_row_ >= out_height_) return nullptr;
  return page_ ? page_row_.data() : target_;
}

void PageBuilder::row_done() {
  if (page_)
    page_row_from_ink(page_row_.data(), out_width_,
                      page_->bits.data() + static_cast<size_t>(out_height_ - 1 - out_row_) * stride_);
  ++out_row_;
  emitted_ = true;
}

// The grey page takes the rows as they are; every other target gets them thresholded at 128 into
// engine form.
void PageBuilder::emit(const uint8_t* grey) {
  if (grey_) {
    if (out_row_ >= out_height_) return;
    // Leptonica keeps the bytes of each 32-bit word most significant first.
    uint32_t* line = pixGetData(grey_) + static_cast<size_t>(out_row_) * pixGetWpl(grey_);
    const int whole = out_width_ / 4;
    for (int j = 0; j < whole; ++j) {
      uint32_t v;
      std::memcpy(&v, grey + 4 * j, 4);
      // memcpy puts grey[4j] in the low byte; the swap moves it to the top byte, where Leptonica
      // keeps the leftmost pixel.
      line[j] = __builtin_bswap32(v);
    }
    for (int x = 4 * whole; x < out_width_; ++x) SET_DATA_BYTE(line, x, grey[x]);
    ++out_row_;
    emitted_ = true;
    return;
  }
  uint8_t* out = row_out();
  if (!out) return;
  pack_grey_ink(grey, out_width_, out, stride_);
  row_done();
}

void PageBuilder::flush_reduced_row() {
  // sums_ holds column weight x row weight x grey; the row weight is the
  // sum of the vertical weights gathered, kept in row_weight_.
  for (int x = 0; x < out_width_; ++x) {
    const uint64_t total = weights_[static_cast<size_t>(x)] * static_cast<uint64_t>(row_weight_);
    const uint64_t sum = sums_[static_cast<size_t>(x)];
    // Most of a page is plain paper or plain ink, which needs no division.
    uint8_t grey = 255;
    // A sum of 0 is solid ink, and a sum equal to 255 times the total is plain paper. Anything
    // else is the rounded average: a total of 9 with a sum of 9 × 128 gives 128. A column with no
    // weight stays white.
    if (sum == 0)
      grey = 0;
    else if (total && sum != 255 * total)
      grey = static_cast<uint8_t>((sum + total / 2) / total);
    out_grey_[static_cast<size_t>(x)] = total ? grey : 255;
  }
  emit(out_grey_.data());
  // The sums are cleared for the next page row; gather_reduced_row may add the remainder of the
  // row that completed this one.
  std::fill(sums_.begin(), sums_.end(), 0);
  row_weight_ = 0;
}

void PageBuilder::take_ink(int x, uint32_t ink) {
  const size_t j = static_cast<size_t>(column_to_[static_cast<size_t>(x)]);
  const uint32_t w0 = column_first_[static_cast<size_t>(x)];
  const uint32_t to = static_cast<uint32_t>(to_);
  // row_sums_ starts at paper and each pixel takes off its darkness times its weight, so it ends
  // as the sum of the weighted greys. It never drops below zero, since no darkness exceeds 255 and
  // the spill is skipped for the same last column that start() gave no spill weight.
  row_sums_[j] -= w0 * ink;
  if (w0 < to && j + 1 < row_sums_.size()) row_sums_[j + 1] -= (to - w0) * ink;
}

void PageBuilder::gather_reduced_row() {
  // This is the vertical counterpart of the column weights. With to 2 and from 3, source row 0
  // gives weight 2 to page row 0; row 1 gives 1, completes page row 0 and carries 1 into page row
  // 1; row 2 gives 2 and completes page row 1 with nothing left over.
  const long long a = static_cast<long long>(source_row_) * to_;
  const long long boundary = (a / from_ + 1) * from_;
  const long long w0 = std::min<long long>(to_, boundary - a);
  for (int x = 0; x < out_width_; ++x)
    sums_[static_cast<size_t>(x)] += static_cast<uint64_t>(row_sums_[static_cast<size_t>(x)]) * w0;
  row_weight_ += w0;
  if (a + to_ >= boundary) {
    flush_reduced_row();
    const long long rest = to_ - w0;
    if (rest > 0) {
      for (int x = 0; x < out_width_; ++x)
        sums_[static_cast<size_t>(x)] += static_cast<uint64_t>(row_sums_[static_cast<size_t>(x)]) * rest;
      row_weight_ += rest;
    }
  }
  ++source_row_;
}

void PageBuilder::add_row(const uint8_t* grey) {
  // Rows beyond the source height given to start() are ignored, so a decoder that delivers extra
  // rows cannot write past the page.
  if (source_row_ >= height_) return;
  if (!from_) {
    emit(grey);
    ++source_row_;
    return;
  }
  // The row starts as paper; only what is darker takes anything off, so
  // that runs of paper are passed eight pixels a step.
  std::copy(paper_sums_.begin(), paper_sums_.end(), row_sums_.begin());
  int x = 0;
  for (; x + 8 <= width_; x += 8) {
    uint64_t v;
    std::memcpy(&v, grey + x, 8);
    // Eight bytes of 255 are plain paper and need nothing taken off.
    if (v == ~0ULL) continue;
    for (int i = x; i < x + 8; ++i)
      if (grey[i] != 255) take_ink(i, 255u - grey[i]);
  }
  for (; x < width_; ++x)
    if (grey[x] != 255) take_ink(x, 255u - grey[x]);
  gather_reduced_row();
}

namespace {

// A row as `width` grey pixels in `out`, pixel x being grey_at(x): a
// reduced page takes every row as grey.
template <class GreyAt>
const uint8_t* grey_row(std::vector<uint8_t>& out, int width, GreyAt grey_at) {
  out.resize(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x) out[static_cast<size_t>(x)] = grey_at(x);
  return out.data();
}

}  // namespace

// Each source row takes one of three paths. A reduced page sums ink straight from the bits; an
// unreduced grey page expands the row to 0 or 255; any other target gets the bits inverted into
// engine form without going through grey.
void PageBuilder::add_white_set_row(const uint8_t* bits) {
  if (from_) {
    // Only this branch and the direct one below count rows themselves; the grey branch leaves the
    // count to add_row.
    if (source_row_ >= height_) return;
    std::copy(paper_sums_.begin(), paper_sums_.end(), row_sums_.begin());
    // Clear bits are ink; bits past the width (which writers may leave
    // black) are not.
    for (int i = 0; i < (width_ + 7) / 8; ++i) {
      if (bits[i] == 0xFF) continue;
      for (int x = 8 * i; x < std::min(width_, 8 * i + 8); ++x)
        if (!(bits[i] & (0x80 >> (x & 7)))) take_ink(x, 255);
    }
    gather_reduced_row();
    return;
  }
  if (grey_) {
    add_row(grey_row(expanded_, width_,
                     [&](int x) -> uint8_t { return (bits[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0; }));
    return;
  }
  if (source_row_ >= height_) return;
  ++source_row_;
  uint8_t* out = row_out();
  if (!out) return;
  // Bits past the width (which writers may leave black) are no ink.
  ink_row_from_page(bits, width_, out);
  row_done();
}

// A reduced or grey page needs each pixel's grey. The direct path uses blue_limits, which marks
// exactly the pixels whose grey_of_rgb is below 128, so both paths threshold the same way.
void PageBuilder::add_rgb_row(const uint8_t* pixels, int channels) {
  if (from_ || grey_) {
    add_row(grey_row(expanded_, width_, [&](int x) {
      const uint8_t* p = pixels + static_cast<size_t>(x) * channels;
      return grey_of_rgb(p[0], p[1], p[2]);
    }));
    return;
  }
  if (source_row_ >= height_) return;
  ++source_row_;
  uint8_t* out = row_out();
  if (!out) return;
  pack_rgb_ink(pixels, channels, width_, out, stride_);
  row_done();
}

// This emits a page row that a last source row started but did not complete. For example, with to
// 2, from 3 and a height of 4, source row 3 leaves weight 2 gathered and no flush.
void PageBuilder::finish() {
  if (from_ && row_weight_ > 0) flush_reduced_row();
}

// ---- rows -------------------------------------------------------------------------------

void BuilderRows::begin(int width, int height, int dpi, bool bilevel) {
  // Rows come at the file's size until set_reduction asks for otherwise.
  reduction_ = PageReduction{};
  builder_.start(width, height, reduction_);
  bilevel_ = bilevel;
  dpi_ = dpi;
  source_width_ = width;
  width_ = builder_.out_width();
  height_ = builder_.out_height();
  source_height_ = height;
  source_row_ = 0;
  finished_ = false;
}

// Once a row has been read the builder's sums are in use, so a later reduction is ignored. A
// bilevel source is never capped by the budget; any other may be reduced further than asked.
void BuilderRows::set_reduction(PageReduction reduction) {
  if (source_row_ != 0) return;
  reduction_ = bilevel_ ? reduction : PageBuilder::within_budget(source_width_, source_height_, reduction);
  builder_.start(source_width_, source_height_, reduction_);
  width_ = builder_.out_width();
  height_ = builder_.out_height();
}

// In a reduced page one source row may complete no page row, or complete one, so source rows are
// read until one has been emitted. Once the source is spent, finish() may emit a last row; after
// that the row is all zero, which in engine form means no ink.
bool BuilderRows::next(uint8_t* out, std::string& error) {
  builder_.set_target(out);
  while (!builder_.emitted()) {
    if (source_row_ < source_height_) {
      if (!read_source_row(builder_, error)) return false;
      ++source_row_;
    } else if (!finished_) {
      builder_.finish();
      finished_ = true;
    } else {
      // Rows never delivered stay white.
      std::memset(out, 0, static_cast<size_t>(dib_stride(width_, 1)));
      break;
    }
  }
  return true;
}

bool BuilderRows::collect(DecodedPage& page, std::string& error) {
  // The builder's sums and targets are set only for row-by-row output, so a page can be collected
  // only from rows that have not yet been read.
  if (source_row_ != 0) {
    error = kDamagedImage;
    return false;
  }
  // A page decoded for a reduction set before has that reduction; rows
  // reduced themselves keep theirs.
  if (!page.reduction.reduces()) page.reduction = reduction_;
  if (!builder_.start(source_width_, source_height_, dpi_, bilevel_, page)) {
    error = "not enough memory for the page";
    return false;
  }
  for (; source_row_ < source_height_; ++source_row_)
    if (!read_source_row(builder_, error)) return false;
  builder_.finish();
  finished_ = true;
  return true;
}

// By default the rows are read at their current size into the 1-bit page; page.reduction and dpi
// are left cleared.
bool PageRows::collect(DecodedPage& page, std::string& error) {
  page = DecodedPage{};
  return collect_rows(*this, page.bits, error);
}

namespace {

// The page reduced as `reduction` asks, through the builder the decoders
// use; false when the reduced page cannot be made.
bool reduce_page(DecodedPage& page, PageReduction reduction) {
  // `page` is replaced only when the reduced page has been built; on failure it is left as it was.
  if (!reduction.reduces()) return true;
  const int width = page.width(), height = page.height();
  DecodedPage out;
  out.reduction = reduction;
  PageBuilder builder;
  if (!builder.start(width, height, page.dpi, !page.grey, out)) return false;
  if (page.grey) {
    std::vector<uint8_t> grey(static_cast<size_t>(width));
    const l_uint32* data = pixGetData(page.grey.get());
    const int wpl = pixGetWpl(page.grey.get());
    for (int y = 0; y < height; ++y) {
      const l_uint32* line = data + static_cast<size_t>(y) * wpl;
      for (int x = 0; x < width; ++x) grey[static_cast<size_t>(x)] = static_cast<uint8_t>(GET_DATA_BYTE(line, x));
      builder.add_row(grey.data());
    }
  } else {
    // Stored bottom-up, set bits white.
    const int stride = dib_stride(width, 1);
    for (int y = 0; y < height; ++y)
      builder.add_white_set_row(page.bits.bits.data() + static_cast<size_t>(height - 1 - y) * stride);
  }
  builder.finish();
  page = std::move(out);
  return true;
}

// The rows of a page decoded whole at its file's size.
class ImageRows : public PageRows {
 public:
  // page_ keeps a thresholded copy for next(), while whole_ keeps the decoded page for collect(),
  // so a grey page keeps its greys.
  explicit ImageRows(DecodedPage page) : whole_(std::move(page)) {
    bilevel_ = !whole_.grey;
    dpi_ = whole_.dpi;
    take_size();
  }
  void set_reduction(PageReduction reduction) override {
    // A reduction is applied once and only before the first row. If reduce_page fails, reduced_ is
    // still set, so the rows stay at the file's size.
    if (row_ != 0 || reduced_ || !reduction.reduces()) return;
    // A page that cannot be reduced is read at its size.
    if (reduce_page(whole_, reduction)) take_size();
    reduced_ = true;
  }
  bool collect(DecodedPage& page, std::string& error) override {
    // The page's own reduction is used only when none was applied through set_reduction and the
    // caller has not asked to keep the size.
    if (!reduced_ && page.reduction.reduces() && !page.keep_size) {
      if (!reduce_page(whole_, page.reduction)) {
        error = "not enough memory for the page";
        return false;
      }
      take_size();
    }
    page = std::move(whole_);
    // A bilevel page hands over the thresholded copy that next() reads, so collect() and next()
    // deliver the same bits.
    if (!page.grey) page.bits = page_;
    return true;
  }
  bool rewind() override {
    // Rows reduced, for the budget or for their print, are no longer the
    // page at its file's size.
    if (reduced_ || whole_.reduction.reduces()) return false;
    row_ = 0;
    return true;
  }
  bool next(uint8_t* out, std::string&) override {
    const int stride = dib_stride(width_, 1);
    // Rows beyond the height come out empty, that is white in engine form.
    if (row_ >= height_) {
      std::memset(out, 0, static_cast<size_t>(stride));
      return true;
    }
    // The page's rows are bottom-up with set bits white.
    page_row_from_ink(page_.bits.data() + static_cast<size_t>(height_ - 1 - row_) * stride, width_, out);
    ++row_;
    return true;
  }

 private:
  void take_size() {
    page_ = page_at_128(whole_);
    width_ = page_.width;
    height_ = page_.height;
  }

  DecodedPage whole_;
  OcrPageImage page_;
  int row_ = 0;
  bool reduced_ = false;
};

}  // namespace

std::unique_ptr<PageRows> rows_of_page(DecodedPage page) { return std::make_unique<ImageRows>(std::move(page)); }

// The size is taken from the rows before reading, so call set_reduction first if a reduction is
// wanted.
bool collect_rows(PageRows& rows, OcrPageImage& page, std::string& error) {
  page.width = rows.width();
  page.height = rows.height();
  const int stride = dib_stride(page.width, 1);
  page.bits.assign(static_cast<size_t>(stride) * static_cast<size_t>(page.height), 0xFF);
  std::vector<uint8_t> row(static_cast<size_t>(stride));
  for (int y = 0; y < page.height; ++y) {
    if (!rows.next(row.data(), error)) return false;
    page_row_from_ink(row.data(), page.width, page.bits.data() + static_cast<size_t>(page.height - 1 - y) * stride);
  }
  return true;
}

// This default and the default rows() each go through the other, so a decoder must override at
// least one of decode() and rows().
bool PageDecoder::decode_from_rows(FILE* file, int index, DecodedPage& page, std::string& error) {
  std::unique_ptr<PageRows> rows = this->rows(file, index, error);
  return rows && rows->collect(page, error);
}

std::unique_ptr<PageRows> PageDecoder::rows(FILE* file, int index, std::string& error) {
  DecodedPage page;
  if (!decode(file, index, page, error)) return nullptr;
  return rows_of_page(std::move(page));
}

// ---- PageFile ---------------------------------------------------------------------------

namespace {

bool starts_with(const uint8_t* head, size_t n, const char* magic, size_t m) {
  return n >= m && std::memcmp(head, magic, m) == 0;
}

std::unique_ptr<PageDecoder> decoder_for(const uint8_t* head, size_t n) {
  // These are the PNG signature, the JPEG start-of-image marker, little- and big-endian TIFF and
  // BigTIFF, GIF 87a and 89a, and the PNM magic numbers P1 to P6. Anything else is left for
  // Leptonica to try.
  if (starts_with(head, n, "\x89PNG\r\n\x1a\n", 8)) return make_png_decoder();
  if (starts_with(head, n, "\xFF\xD8\xFF", 3)) return make_jpeg_decoder();
  if (starts_with(head, n, "II*\0", 4) || starts_with(head, n, "MM\0*", 4) ||
      starts_with(head, n, "II+\0", 4) || starts_with(head, n, "MM\0+", 4))
    return make_tiff_decoder();
  if (starts_with(head, n, "GIF87a", 6) || starts_with(head, n, "GIF89a", 6)) return make_gif_decoder();
  if (n >= 2 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6') return make_pnm_decoder();
  return make_whole_decoder();
}

}  // namespace

PageFile::PageFile() = default;

PageFile::~PageFile() {
  if (file_) std::fclose(file_);
}

bool PageFile::open(const std::string& path, std::string& error) {
  // Any measurement from a previously opened file is dropped before the new file is checked.
  measured_index_ = -1;
  measured_rows_.reset();
  // Non-blocking, so that a FIFO or a device cannot hold the open; only a
  // regular file is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = errno == EACCES || errno == EPERM ? "permission denied" : std::strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    error = std::strerror(errno);
    ::close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? "is a directory" : "not a regular file";
    ::close(fd);
    return false;
  }
  const int fl = fcntl(fd, F_GETFL);
  // Once the file is known to be regular, blocking reads are restored for the stdio stream.
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  // On success the stream owns fd, and the destructor closes it through fclose.
  file_ = fdopen(fd, "rb");
  if (!file_) {
    error = std::strerror(errno);
    ::close(fd);
    return false;
  }
  // Sixteen bytes cover the longest signature checked by decoder_for, which is eight; a shorter
  // file is still matched on what it holds.
  uint8_t head[16] = {};
  const size_t n = std::fread(head, 1, sizeof head, file_);
  if (std::ferror(file_)) {
    error = std::strerror(errno);
    return false;
  }
  std::rewind(file_);
  if (n == 0) {
    error = kNotAnImage;
    return false;
  }
  decoder_ = decoder_for(head, n);
  if (!decoder_->read_header(file_, error)) {
    decoder_.reset();
    return false;
  }
  // A decoder whose size is rejected is dropped, so page_count() then reports 0 and every page
  // call fails.
  if (!page_size_acceptable(decoder_->width(), decoder_->height(), error)) {
    decoder_.reset();
    return false;
  }
  return true;
}

int PageFile::page_count() const { return decoder_ ? decoder_->pages() : 0; }

bool PageFile::page_in_colour(int index) {
  return decoder_ && index >= 0 && index < decoder_->pages() && decoder_->colour(file_, index);
}

bool PageFile::page_reduction(int index, PageReduction& reduction, std::string& error) {
  reduction = PageReduction{};
  if (!decoder_ || index < 0 || index >= decoder_->pages()) {
    error = kNotAnImage;
    return false;
  }
  // Only the last page measured is remembered, so measuring pages alternately reads each page
  // again.
  if (index == measured_index_) {
    reduction = measured_;
    return true;
  }
  // Only one page is held.
  measured_rows_.reset();
  // These rows come unreduced (BuilderRows starts without a reduction), so the print is measured
  // at the file's size and resolution.
  std::unique_ptr<PageRows> rows = decoder_->rows(file_, index, error);
  if (!rows) return false;
  PrintMeasure measure(rows->width());
  std::vector<uint8_t> row(static_cast<size_t>(dib_stride(rows->width(), 1)));
  for (int y = 0; y < rows->height(); ++y) {
    if (!rows->next(row.data(), error)) return false;
    measure.add_row(row.data());
  }
  // On a read failure above, measured_index_ is left unchanged and no reduction is recorded for
  // this page.
  reduction = print_reduction(measure.x_height(), rows->dpi());
  measured_index_ = index;
  measured_ = reduction;
  // Rows that can go back to their start are kept, so reading the same page next decodes it only
  // once.
  if (rows->rewind()) measured_rows_ = std::move(rows);
  return true;
}

std::unique_ptr<PageRows> PageFile::take_measured_rows(int index) {
  // The held rows are given up on every call, even when the index does not match, so at most one
  // caller can take them.
  std::unique_ptr<PageRows> rows = std::move(measured_rows_);
  if (index != measured_index_) rows.reset();
  return rows;
}

bool PageFile::read_page(int index, DecodedPage& page, std::string& error) {
  if (!decoder_ || index < 0 || index >= decoder_->pages()) {
    error = kNotAnImage;
    return false;
  }
  // keep_size is the only input read from `page`; everything else is cleared. With keep_size, no
  // measuring is done and the reduction stays empty.
  const bool keep_size = page.keep_size;
  page = DecodedPage{};
  page.keep_size = keep_size;
  if (!keep_size && !page_reduction(index, page.reduction, error)) {
    page = DecodedPage{};
    return false;
  }
  std::unique_ptr<PageRows> measured = take_measured_rows(index);
  // Held rows that have been rewound are read again through collect(); otherwise the decoder
  // decodes with page.reduction already set, which PageBuilder::start applies.
  if (measured ? !measured->collect(page, error) : !decoder_->decode(file_, index, page, error)) {
    page = DecodedPage{};
    return false;
  }
  page.keep_size = keep_size;
  return true;
}

bool PageFile::read_page(int index, OcrPageImage& page, std::string& error) {
  DecodedPage decoded;
  if (!read_page(index, decoded, error)) {
    page = OcrPageImage{};
    return false;
  }
  // A grey page is thresholded at 128; a 1-bit page is copied as it is.
  page = page_at_128(decoded);
  return true;
}

std::unique_ptr<PageRows> PageFile::page_rows(int index, std::string& error) {
  PageReduction reduction;
  if (!page_reduction(index, reduction, error)) return nullptr;
  std::unique_ptr<PageRows> rows = take_measured_rows(index);
  if (!rows) rows = decoder_->rows(file_, index, error);
  // The measured rows were rewound to the start, so set_reduction can still take effect on them.
  if (rows) rows->set_reduction(reduction);
  return rows;
}

// Only the first page is read; a multi-page file gives page 0.
bool read_page_image(const std::string& path, OcrPageImage& page, std::string& error) {
  PageFile file;
  return file.open(path, error) && file.read_page(0, page, error);
}

int language_code(const std::string& name) {
  static const struct {
    const char* name;
    int code;
  } languages[] = {
      {"en", kLanguageEnglish}, {"da", kLanguageDanish},    {"nl", kLanguageDutch},
      {"fi", kLanguageFinnish}, {"fr", kLanguageFrench},    {"de", kLanguageGerman},
      {"it", kLanguageItalian}, {"no", kLanguageNorwegian}, {"pt", kLanguagePortuguese},
      {"es", kLanguageSpanish}, {"sv", kLanguageSwedish},
  };
  // Names are matched exactly and case-sensitively; an unknown name gives 0.
  for (const auto& l : languages)
    if (name == l.name) return l.code;
  return 0;
}

// The output starts white and only black pixels are copied, so no white pixel needs writing.
OcrPageImage turn_page_left(const OcrPageImage& page) {
  OcrPageImage out;
  out.width = page.height;
  out.height = page.width;
  const size_t in_stride = static_cast<size_t>((page.width + 31) / 32 * 4);
  const size_t out_stride = static_cast<size_t>((out.width + 31) / 32 * 4);
  out.bits.assign(out_stride * static_cast<size_t>(out.height), 0xFF);
  // Rows are stored bottom-up: stored row r is picture row height - 1 - r.
  for (int y = 0; y < page.height; ++y) {
    const uint8_t* row = page.bits.data() + static_cast<size_t>(page.height - 1 - y) * in_stride;
    for (int x = 0; x < page.width; ++x) {
      if (row[x >> 3] & (0x80 >> (x & 7))) continue;  // white
      // Picture pixel (x, y) goes to (y, width - 1 - x).
      const int ox = y, oy = page.width - 1 - x;
      uint8_t* out_row = out.bits.data() + static_cast<size_t>(out.height - 1 - oy) * out_stride;
      out_row[ox >> 3] = static_cast<uint8_t>(out_row[ox >> 3] & ~(0x80 >> (ox & 7)));
    }
  }
  return out;
}
