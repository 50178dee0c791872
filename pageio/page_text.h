// A page's text from the OCR engine, read in parts when the page holds more
// than the engine's tables take at once.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "page_image.h"

struct PageText {
  int status = 0;    // 0, or ocr_page's status for the first part that failed
  int error = 0;     // the engine error behind that failure, 0 when none was raised
  int parts = 0;     // parts of the page read
  int failed = 0;    // parts of the page that could not be read
  std::string text;  // Windows-1252, CR LF line ends: the parts read, top to bottom
};

// One engine call on `page`: the text into `text`, ocr_page's status as the
// result and the engine error behind a failure into `error`.
using PageReader = std::function<int(const OcrPageImage& page, std::vector<char>& text, int& error)>;

// Reads `page` with ocr_page. A page (or part) on which the engine runs out
// of one of its page tables (output lines, words or word text, the glyph
// store, its work memory) is cut at a white row near its middle and each
// half is read on its own, down to parts of kLeastPartRows rows; the texts
// follow each other top to bottom. A part that cannot be read all the same
// costs only its own text; one the engine read without finding text counts
// as read, with none. The engine's trace line on standard output is set
// aside during each call.
PageText read_page_text(const OcrPageImage& page, int language, int layout);

// The same with another engine call in place of ocr_page.
PageText read_page_text(const OcrPageImage& page, const PageReader& read);

// One ocr_page call: the text into `text`, the engine error behind a
// failure into `error`.
int read_engine(const OcrPageImage& page, int language, int layout, std::vector<char>& text, int& error);

// A page found too full for the engine's tables, read in parts at once
// (cut as read_page_text cuts it).
PageText read_page_in_parts(const OcrPageImage& page, const PageReader& read);

// Reads the top-left width x height part of the rows with ocr_page_rows,
// one engine call: the text or the failure in `result`, and with `ink` the
// ink pixels handed over. False with the cause when a row cannot be
// decoded.
bool read_rows_text(PageRows& rows, int width, int height, int language, int layout, PageText& result,
                    std::string& error, long long* ink = nullptr);

// Reads page `index` of an open file with ocr_page_rows: each row goes
// into the engine as it is decoded, with no page copy between. A page on
// which the engine runs out of a page table is decoded again and read in
// parts as above. False with the cause in `error` when the page cannot be
// decoded; then no text is kept.
bool read_file_page_text(PageFile& file, int index, int language, int layout, PageText& result,
                         std::string& error);

constexpr int kLeastPartRows = 64;

// Why a page (or a part of it) gave no text, for the reader's message: the
// failed step, its status and, when the engine raised one, the error number
// and its text. Only a failure without an engine error (the orientation
// check found the page turned) says that the page may lie turned.
std::string page_failure_cause(const PageText& result);

// Whether a failure with this engine error is one of a table filling up,
// which a smaller part of the page can avoid.
bool engine_table_full(int error);

// Cuts `page` into a top and a bottom part at the white row (a row without
// ink) nearest its middle, or at the middle when no row near it is white.
// False when the page is too low to cut.
bool split_page(const OcrPageImage& page, OcrPageImage& top, OcrPageImage& bottom);
