// A page's text from the OCR engine, read in parts when the page holds more
// than the engine's tables take at once.
#pragma once

#include <string>

#include "page_image.h"

struct PageText {
  int status = 0;  // ocr_page's status (of the part that failed)
  int error = 0;   // the engine error behind a failure, 0 when none was raised
  int parts = 1;   // how many parts the page was read in
  std::string text;  // Windows-1252, CR LF line ends
};

// Reads `page` with ocr_page. A page on which the engine runs out of one of
// its page tables (output lines, words or word text, the glyph store, its
// work memory) is cut at a white row near its middle and each half is read
// on its own, down to parts of kLeastPartRows rows; the texts follow each
// other top to bottom. The engine's trace line on standard output is set
// aside during each call.
PageText read_page_text(const OcrPageImage& page, int language, int layout);

constexpr int kLeastPartRows = 64;

// Why a page gave no text, for the reader's message: the failed step, its
// status and, when the engine raised one, the error number and its text.
// Only a failure without an engine error (the orientation check found the
// page turned) says that the page may lie turned.
std::string page_failure_cause(const PageText& result);

// Whether a failure with this engine error is one of a table filling up,
// which a smaller part of the page can avoid.
bool engine_table_full(int error);

// Cuts `page` into a top and a bottom part at the white row (a row without
// ink) nearest its middle, or at the middle when no row near it is white.
// False when the page is too low to cut.
bool split_page(const OcrPageImage& page, OcrPageImage& top, OcrPageImage& bottom);
