// The road every page takes, in the reader and in Vellumo alike: the page
// is brought to grey (a bilevel page stays as it is), reduced as the size
// of its print asks (print_size.h), cropped so that its 1-bit rows are
// whole 32-bit words, corrected (brightness, sharpening, resolution) as
// the settings ask, reduced to two colours and read by the engine, in
// parts when it fills an engine table; a page that gives no text is turned
// a quarter, a half and three quarters (each turn made from the upright
// page) and read again; a page that gave text may be deskewed and read
// once more. A page whose ink covers more than half of it (a negative:
// light print on a dark ground) is read inverted first, and as it lies
// when that gives no text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "page_image.h"
#include "page_text.h"
#include "pix_ptr.h"
#include "vellumo/ocr.h"

// Settings of the road: Vellumo's options; the reader uses the defaults,
// which are Vellumo's defaults with a scanner as the image source (a
// camera's pages take the adaptive threshold instead of the two-colour
// reduction).
struct RoadSettings {
  int language = kLanguageEnglish;
  int layout = 0;  // -1 one block, 0 automatic, 1 one flow, n > 1 columns
  // Brightness correction of a grey or colour page, -50..50 (negative
  // darkens); 0 leaves the page as it is.
  int brightness = 0;
  // Unsharp masking of the grey page with this fraction; 0 none.
  float sharpen = 0.0f;
  // A camera page: the adaptive threshold with the window of the page's
  // shorter side / window_divisor and the strength in hundredths, and
  // with `enhance` the page doubled in size first. Otherwise the
  // two-colour reduction (binarise_grey_pix).
  bool camera = false;
  int window_divisor = 4;
  int strength = 11;
  bool enhance = false;
  bool deskew = false;
};

// What the road found on a page.
enum class RoadStatus {
  Text,       // text was read (see turn)
  NoBlock,    // layout found no text block: the text is "BAD-DATA"
  NoText,     // no turn of the page gave text: it may be blank, or no page of text
  Failed,     // the engine failed on the page (status and error in text)
  TooSmall,   // nothing is left of the page after the crop
};

struct RoadResult {
  RoadStatus status = RoadStatus::NoText;
  int turn = 0;           // quarter turns counter-clockwise that gave the text (0 upright)
  bool deskewed = false;  // the text is that of the deskewed page
  bool inverted = false;  // the text is that of the page inverted (light print on a dark ground)
  bool dark = false;      // ink covers more than half of the page
  int width = 0;          // the size of the page read (after reduction and crop)
  int height = 0;
  PageText text;  // the text (Windows-1252, CR LF) and, for a failure, the upright read's cause
};

// The crop: the largest multiple of 32 below the width and of 8 below the
// height (a width already a multiple of 32 loses 32 columns).
int road_crop_width(int width);
int road_crop_height(int height);

// The two-colour reduction of a grey page (8 bits, 0 black): a 1-bit
// Leptonica image with ink set; null when it cannot be made.
Pix* binarise_grey_pix(Pix* grey);

// The adaptive threshold of a camera page (see adaptive_threshold.h) as a
// 1-bit Leptonica image with ink set.
Pix* camera_threshold_pix(Pix* grey, int window_divisor, int strength);

// The road up to the engine: the page cropped, corrected and reduced to
// two colours, as the engine's 1-bit page. False when nothing is left
// after the crop or the page cannot be reduced.
bool road_page_bits(DecodedPage page, const RoadSettings& settings, OcrPageImage& out);

// The engine call the road makes: ocr_page, or a stand-in.
PageReader engine_page_reader(int language, int layout);

// Reads a decoded page (see DecodedPage) along the road with `read` as the
// engine.
RoadResult read_page_road(DecodedPage page, const RoadSettings& settings, const PageReader& read);
RoadResult read_page_road(DecodedPage page, const RoadSettings& settings);

// Reads page `index` of an open file along the road; a bilevel page is
// handed to the engine a row at a time as it is decoded. False with the
// cause in `error` when the page cannot be decoded.
bool read_file_page_road(PageFile& file, int index, const RoadSettings& settings, RoadResult& result,
                         std::string& error);

// A page held in memory as bitmap rows (bottom-up, each padded to 4
// bytes): depth 1 (set = white), 4 (palette indices, high nibble first),
// 8 (grey, 0 black) or 24 (blue, green, red); `palette` holds the 4-bit
// page's colours as 0xRRGGBB. `dpi` 0 when unknown. Decoded for the road
// through the same page builder as a file's page, and reduced as its print
// asks unless page.keep_size is set.
struct BitmapView {
  int width = 0;
  int height = 0;
  int depth = 0;
  int dpi = 0;
  const uint8_t* bits = nullptr;
  std::vector<uint32_t> palette;
};
// False for another depth or an empty page.
bool decode_bitmap(const BitmapView& view, DecodedPage& page);

// The page turned `quarters` quarter turns counter-clockwise.
OcrPageImage turn_page(const OcrPageImage& page, int quarters);
