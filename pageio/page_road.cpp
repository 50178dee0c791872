// The page road.
//
//   binarisation     the two-colour reduction and the camera threshold
//   engine pages     Leptonica's 1-bit image <-> the engine's page, turns
//   the road         crop, corrections, reading with turns and deskew
//   entries          a decoded page, a file's page, a bitmap in memory
#include "page_road.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "adaptive_threshold.h"
#include "dib_rows.h"
#include "page_decoder.h"
#include "print_size.h"
#include "vellumo/ocr.h"

int road_crop_width(int width) { return ((width + 31) & ~31) - 32; }
int road_crop_height(int height) { return ((height + 7) & ~7) - 8; }

// ---- binarisation ------------------------------------------------------------------------

namespace {

// Greys closer than this are one shade of paper: no ink.
constexpr int kLeastInkContrast = 24;

}  // namespace

Pix* binarise_grey_pix(Pix* grey) {
  if (!grey || pixGetDepth(grey) != 8) return nullptr;
  // A page of one grey has no print: a light one (a blank sheet, whatever
  // its paper) is all paper, a dark one all ink. Otsu's threshold would
  // split it all the same.
  l_int32 darkest = 0, lightest = 0;
  if (pixGetExtremeValue(grey, 1, L_SELECT_MIN, nullptr, nullptr, nullptr, &darkest) == 0 &&
      pixGetExtremeValue(grey, 1, L_SELECT_MAX, nullptr, nullptr, nullptr, &lightest) == 0 &&
      lightest - darkest < kLeastInkContrast) {
    Pix* out = pixCreate(pixGetWidth(grey), pixGetHeight(grey), 1);
    if (out && darkest + lightest < 256) pixSetAll(out);
    return out;
  }
  // Leptonica's background normalisation to white, then Otsu's threshold
  // on the normalised page: grey paper and shading go to white, light
  // strokes stay darker than the paper and so stay whole.
  PixPtr normal(pixBackgroundNormSimple(grey, nullptr, nullptr));
  Pix* source = normal ? normal.get() : grey;
  Pix* out = nullptr;
  if (pixOtsuAdaptiveThreshold(source, pixGetWidth(source), pixGetHeight(source), 0, 0, 0.0f, nullptr, &out) != 0)
    return nullptr;
  return out;
}

Pix* camera_threshold_pix(Pix* grey, int window_divisor, int strength) {
  if (!grey || pixGetDepth(grey) != 8) return nullptr;
  const int w = pixGetWidth(grey), h = pixGetHeight(grey);
  const int stride = dib_stride(w, 8);
  std::vector<uint8_t> rows(static_cast<size_t>(stride) * static_cast<size_t>(h));
  const l_uint32* data = pixGetData(grey);
  const int wpl = pixGetWpl(grey);
  for (int y = 0; y < h; ++y) dib_row_from_pix(data + static_cast<size_t>(y) * wpl, w, 8, rows.data() + static_cast<size_t>(y) * stride);
  const std::vector<uint8_t> binary = BinarizeWithSettings(window_divisor, strength, rows.data(), w, h);
  Pix* out = pixCreate(w, h, 1);
  if (!out) return nullptr;
  l_uint32* od = pixGetData(out);
  const int owpl = pixGetWpl(out);
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = binary.data() + static_cast<size_t>(y) * stride;
    l_uint32* line = od + static_cast<size_t>(y) * owpl;
    for (int x = 0; x < w; ++x)
      if (row[x] < 128) SET_DATA_BIT(line, x);
  }
  return out;
}

// ---- engine pages ------------------------------------------------------------------------

namespace {

// Leptonica's 1-bit image (ink set, top-down) as the engine's page.
OcrPageImage engine_page_of(Pix* pix) {
  OcrPageImage page;
  page.width = pixGetWidth(pix);
  page.height = pixGetHeight(pix);
  const int stride = dib_stride(page.width, 1);
  page.bits.assign(static_cast<size_t>(stride) * static_cast<size_t>(page.height), 0xFF);
  const l_uint32* data = pixGetData(pix);
  const int wpl = pixGetWpl(pix);
  for (int y = 0; y < page.height; ++y)
    dib_row_from_pix(data + static_cast<size_t>(y) * wpl, page.width, 1,
                     page.bits.data() + static_cast<size_t>(page.height - 1 - y) * stride);
  return page;
}

PixPtr pix_of(const OcrPageImage& page) {
  PixPtr pix(pixCreate(page.width, page.height, 1));
  if (!pix) return pix;
  const int stride = dib_stride(page.width, 1);
  l_uint32* data = pixGetData(pix.get());
  const int wpl = pixGetWpl(pix.get());
  for (int y = 0; y < page.height; ++y)
    dib_row_to_pix(page.bits.data() + static_cast<size_t>(page.height - 1 - y) * stride, page.width, 1,
                   data + static_cast<size_t>(y) * wpl);
  return pix;
}

// The top-left width x height part of a 1-bit page.
OcrPageImage crop_bits(const OcrPageImage& page, int width, int height) {
  if (width == page.width && height == page.height) return page;
  OcrPageImage out;
  out.width = width;
  out.height = height;
  const int in_stride = dib_stride(page.width, 1);
  const int stride = dib_stride(width, 1);
  out.bits.assign(static_cast<size_t>(stride) * static_cast<size_t>(height), 0xFF);
  for (int y = 0; y < height; ++y) {
    // Page row y is stored at height - 1 - y.
    const uint8_t* in = page.bits.data() + static_cast<size_t>(page.height - 1 - y) * in_stride;
    uint8_t* row = out.bits.data() + static_cast<size_t>(height - 1 - y) * stride;
    std::memcpy(row, in, static_cast<size_t>((width + 7) / 8));
    if (width % 8) row[width / 8] = static_cast<uint8_t>(row[width / 8] | (0xFF >> (width % 8)));
  }
  return out;
}

bool is_no_block(const std::string& text) {
  std::string t = text;
  while (!t.empty() && (t.back() == '\r' || t.back() == '\n')) t.pop_back();
  return t == "BAD-DATA";
}

// Whether ink (clear bits, set is white) covers more than half of the
// page's pixels.
bool mostly_ink(const OcrPageImage& page) {
  if (page.width < 1 || page.height < 1) return false;
  const int stride = dib_stride(page.width, 1);
  const int whole = page.width / 8;
  const int rest = page.width % 8;
  long long white = 0;
  for (int y = 0; y < page.height; ++y) {
    const uint8_t* row = page.bits.data() + static_cast<size_t>(y) * stride;
    for (int i = 0; i < whole; ++i) white += std::popcount(static_cast<unsigned>(row[i]));
    if (rest) white += std::popcount(static_cast<unsigned>(row[whole] & (0xFF00 >> rest) & 0xFF));
  }
  const long long pixels = static_cast<long long>(page.width) * page.height;
  return 2 * (pixels - white) > pixels;
}

// The page with ink and paper exchanged: a negative as print.
OcrPageImage inverted_page(const OcrPageImage& page) {
  OcrPageImage out = page;
  const int stride = dib_stride(page.width, 1);
  const int whole = page.width / 8;
  const int rest = page.width % 8;
  for (int y = 0; y < page.height; ++y) {
    uint8_t* row = out.bits.data() + static_cast<size_t>(y) * stride;
    for (int i = 0; i < whole; ++i) row[i] = static_cast<uint8_t>(~row[i]);
    // Pixels past the width stay white.
    if (rest) row[whole] = static_cast<uint8_t>(row[whole] ^ (0xFF00 >> rest));
  }
  return out;
}

bool gave_text(const PageText& text) {
  if (text.parts == 0) return false;
  for (char c : text.text)
    if (c != '\r' && c != '\n' && c != ' ') return true;
  return false;
}

}  // namespace

OcrPageImage turn_page(const OcrPageImage& page, int quarters) {
  quarters = ((quarters % 4) + 4) % 4;
  if (quarters == 0) return page;
  PixPtr pix = pix_of(page);
  if (!pix) return OcrPageImage{};
  // Leptonica's quarter turns go clockwise.
  PixPtr turned(pixRotateOrth(pix.get(), 4 - quarters));
  if (!turned) return OcrPageImage{};
  return engine_page_of(turned.get());
}

// ---- the road ----------------------------------------------------------------------------

namespace {

void brighten(Pix* grey, int amount) {
  amount = std::clamp(amount, -50, 50);
  if (amount == 0) return;
  // Each 50 steps double or halve the gamma; above 1 lightens.
  NUMA* curve = numaGammaTRC(static_cast<float>(std::exp2(amount / 50.0)), 0, 255);
  if (!curve) return;
  pixTRCMap(grey, nullptr, curve);
  numaDestroy(&curve);
}

// The grey page, cropped and corrected, as the engine's 1-bit page.
bool binarised(DecodedPage& page, const RoadSettings& settings, OcrPageImage& out) {
  const int width = road_crop_width(page.width());
  const int height = road_crop_height(page.height());
  if (width < 1 || height < 1) return false;
  if (!page.grey) {
    out = crop_bits(page.bits, width, height);
    page.bits = OcrPageImage{};
    return true;
  }
  BOX* box = boxCreate(0, 0, width, height);
  PixPtr grey(pixClipRectangle(page.grey.get(), box, nullptr));
  boxDestroy(&box);
  page.grey.reset();
  if (!grey) return false;
  brighten(grey.get(), settings.brightness);
  if (settings.sharpen > 0) {
    PixPtr sharp(pixUnsharpMaskingGray(grey.get(), 1, settings.sharpen));
    if (sharp) grey = std::move(sharp);
  }
  PixPtr binary;
  if (settings.camera) {
    if (settings.enhance) {
      PixPtr scaled(pixScale(grey.get(), 2.0f, 2.0f));
      if (scaled) grey = std::move(scaled);
    }
    binary.reset(camera_threshold_pix(grey.get(), settings.window_divisor, settings.strength));
  } else {
    binary.reset(binarise_grey_pix(grey.get()));
  }
  if (!binary) return false;
  out = engine_page_of(binary.get());
  return true;
}

// Reads the upright page (its first read given when already made) and
// its turns until one gives text; then the deskewed page.
RoadResult read_turns(const OcrPageImage& upright, const RoadSettings& settings, const PageReader& read,
                      const PageText* first) {
  RoadResult result;
  result.width = upright.width;
  result.height = upright.height;
  PageText text = first ? *first : read_page_text(upright, read);
  const PageText upright_text = text;
  OcrPageImage turned;
  int turn = 0;
  bool all_turned = text.parts == 0 && text.status == kOcrStatusTextFailed && text.error == 0;
  while (!gave_text(text) && turn < 3) {
    ++turn;
    // Turns are made from the upright page, never from a turned one.
    turned = turn_page(upright, turn);
    if (turned.bits.empty()) break;
    text = read_page_text(turned, read);
    if (text.parts == 0 && !(text.status == kOcrStatusTextFailed && text.error == 0)) all_turned = false;
  }
  if (!gave_text(text)) {
    result.text = upright_text;
    if (upright_text.parts > 0 || all_turned) {
      // Text that is only blanks counts as none.
      result.status = RoadStatus::NoText;
      result.text.text.clear();
    } else {
      result.status = RoadStatus::Failed;
    }
    return result;
  }
  result.turn = turn;
  const OcrPageImage& reading = turn ? turned : upright;
  if (!turn) turned = OcrPageImage{};
  if (settings.deskew) {
    PixPtr pix = pix_of(reading);
    PixPtr straight(pix ? pixDeskew(pix.get(), 1) : nullptr);
    if (straight && pixGetWidth(straight.get()) == reading.width && pixGetHeight(straight.get()) == reading.height) {
      const PageText again = read_page_text(engine_page_of(straight.get()), read);
      // A re-read that finds nothing keeps the first text.
      if (gave_text(again)) {
        text = again;
        result.deskewed = true;
      }
    }
  }
  result.text = text;
  result.status = is_no_block(text.text) ? RoadStatus::NoBlock : RoadStatus::Text;
  return result;
}

// Reads a 1-bit page: one mostly of ink (light print on a dark ground)
// inverted first, which stands when it gives text; otherwise, and for
// every other page, as it lies (its upright read given when made).
RoadResult read_page_bits(const OcrPageImage& page, const RoadSettings& settings, const PageReader& read,
                          const PageText* first) {
  const bool dark = mostly_ink(page);
  if (dark) {
    RoadResult negative = read_turns(inverted_page(page), settings, read, nullptr);
    if (negative.status == RoadStatus::Text) {
      negative.inverted = true;
      negative.dark = true;
      return negative;
    }
  }
  RoadResult result = read_turns(page, settings, read, first);
  result.dark = dark;
  return result;
}

}  // namespace

bool road_page_bits(DecodedPage page, const RoadSettings& settings, OcrPageImage& out) {
  return binarised(page, settings, out);
}

PageReader engine_page_reader(int language, int layout) {
  return [language, layout](const OcrPageImage& page, std::vector<char>& text, int& error) {
    return read_engine(page, language, layout, text, error);
  };
}

RoadResult read_page_road(DecodedPage page, const RoadSettings& settings, const PageReader& read) {
  OcrPageImage bits;
  if (!binarised(page, settings, bits)) {
    RoadResult result;
    result.status = RoadStatus::TooSmall;
    return result;
  }
  return read_page_bits(bits, settings, read, nullptr);
}

RoadResult read_page_road(DecodedPage page, const RoadSettings& settings) {
  return read_page_road(std::move(page), settings, engine_page_reader(settings.language, settings.layout));
}

bool read_file_page_road(PageFile& file, int index, const RoadSettings& settings, RoadResult& result,
                         std::string& error) {
  result = RoadResult{};
  std::unique_ptr<PageRows> rows = file.page_rows(index, error);
  if (!rows) return false;
  const PageReader read = engine_page_reader(settings.language, settings.layout);
  if (rows->bilevel()) {
    // A bilevel page goes to the engine as it is decoded, cropped as the
    // road crops; a failure is read again from the whole page.
    const int width = road_crop_width(rows->width());
    const int height = road_crop_height(rows->height());
    if (width < 1 || height < 1) {
      result.status = RoadStatus::TooSmall;
      return true;
    }
    PageText first;
    long long ink = 0;
    if (!read_rows_text(*rows, width, height, settings.language, settings.layout, first, error, &ink)) return false;
    rows.reset();
    // A page mostly of ink is read inverted first, from the whole page.
    const bool dark = 2 * ink > static_cast<long long>(width) * height;
    if (gave_text(first) && !dark) {
      result.width = width;
      result.height = height;
      result.text = first;
      result.status = is_no_block(first.text) ? RoadStatus::NoBlock : RoadStatus::Text;
      if (!settings.deskew) return true;
    }
    OcrPageImage page;
    if (!file.read_page(index, page, error)) return false;
    page = crop_bits(page, width, height);
    if (first.parts == 0 && engine_table_full(first.error)) {
      first = read_page_in_parts(page, read);
    }
    result = read_page_bits(page, settings, read, &first);
    return true;
  }
  DecodedPage page;
  if (!rows->collect(page, error)) return false;
  rows.reset();
  result = read_page_road(std::move(page), settings, read);
  return true;
}

// ---- bitmaps in memory -------------------------------------------------------------------

bool decode_bitmap(const BitmapView& view, DecodedPage& page) {
  if (view.width < 1 || view.height < 1 || !view.bits) return false;
  if (view.depth != 1 && view.depth != 4 && view.depth != 8 && view.depth != 24) return false;
  const int stride = dib_stride(view.width, view.depth);
  std::vector<uint8_t> grey(static_cast<size_t>(view.width));
  std::vector<uint8_t> palette_grey(16, 0);
  for (size_t i = 0; i < view.palette.size() && i < 16; ++i) {
    const uint32_t c = view.palette[i];
    palette_grey[i] = grey_of_rgb((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
  }
  const auto add_row = [&](PageBuilder& builder, int y) {
    // Rows are stored bottom-up.
    const uint8_t* row = view.bits + static_cast<size_t>(view.height - 1 - y) * stride;
    switch (view.depth) {
      case 1:
        builder.add_white_set_row(row);
        break;
      case 4:
        for (int x = 0; x < view.width; ++x)
          grey[static_cast<size_t>(x)] = palette_grey[(x % 2 ? row[x / 2] : row[x / 2] >> 4) & 0x0F];
        builder.add_row(grey.data());
        break;
      case 8:
        builder.add_row(row);
        break;
      case 24:
        for (int x = 0; x < view.width; ++x)
          grey[static_cast<size_t>(x)] = grey_of_rgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
        builder.add_row(grey.data());
        break;
    }
  };
  const bool keep_size = page.keep_size;
  PageReduction reduction;
  if (!keep_size) {
    // The print is measured on the page's rows as they stand, as a file's.
    PageBuilder probe;
    probe.start(view.width, view.height, PageReduction{});
    PrintMeasure measure(view.width);
    std::vector<uint8_t> ink(static_cast<size_t>(dib_stride(view.width, 1)));
    for (int y = 0; y < view.height; ++y) {
      probe.set_target(ink.data());
      add_row(probe, y);
      measure.add_row(ink.data());
    }
    reduction = print_reduction(measure.x_height(), view.dpi);
  }
  page = DecodedPage{};
  page.keep_size = keep_size;
  page.reduction = reduction;
  PageBuilder builder;
  if (!builder.start(view.width, view.height, view.dpi, view.depth == 1, page)) return false;
  for (int y = 0; y < view.height; ++y) add_row(builder, y);
  builder.finish();
  return true;
}
