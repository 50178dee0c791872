// The OCR engine's one entry.
#pragma once

#include <cstdint>

#include "core/language_bits.h"


// Largest page side the engine's 16-bit page fields hold once the side is
// rounded up to a multiple of 32.
constexpr int kOcrMaxPageSide = 32736;

// Reads one page.
//
//   width, height  page size in pixels, 1..kOcrMaxPageSide
//   language       a language bit code (core/language_bits.h); any other value
//                  reads the page as English
//   bits           the page, 1 bit per pixel, rows bottom-up and padded to
//                  4 bytes, most significant bit leftmost, set bit = white;
//                  height x ((width + 31) / 32 x 4) bytes
//   text, capacity the caller's buffer for the text (Windows-1252, CR LF
//                  line ends, NUL-terminated, at most capacity - 1 bytes)
//   layout_mode    -1 the page is one block, 0 automatic, 1 one flow,
//                  n > 1 n columns
//
// Returns 0 with the text; -1 when the engine cannot open, get its memory
// or set up the job; 12 when the page cannot be taken in (also for a size
// outside the range above or no bitmap); 14 when layout fails; 15 when the
// text cannot be read (also for no text buffer) or the page lies turned;
// kOcrStatusNoText when the page was read but gave no text (nothing but
// blanks and line ends). On any other status than 0 the buffer is left as
// it was. A page without ink, in which layout finds no text block, reads as
// "BAD-DATA"; in automatic layout a page with ink of which layout keeps no
// text block is read as one block, unless ink covers more than half of it
// (a dark page or a negative, which gives kOcrStatusNoText). Not thread-safe: one call at a time per
// process.
int ocr_page(int width, int height, int language, const uint8_t* bits, char* text, int capacity,
             int layout_mode);

// ocr_page's status for a page that was read but gave no text.
constexpr int kOcrStatusNoText = 16;

// A page's rows for ocr_page_rows, asked for top row first, once each:
// row `row` (0 the top) into `out`, ((width + 31) / 32) x 4 bytes, 1 bit
// per pixel, most significant bit leftmost, set bit = ink, the bits past
// the width clear. False when the row cannot be had.
using OcrRowSource = bool (*)(void* context, int row, uint8_t* out);

// ocr_page for a page handed over a row at a time, written by the source
// straight into the engine's page store: the same results and statuses as
// ocr_page (12 also when the source fails a row).
int ocr_page_rows(int width, int height, int language, OcrRowSource source, void* context, char* text,
                  int capacity, int layout_mode);

// The engine error number that made the last ocr_page call fail; 0 after a
// success, or when the call failed without raising one (a page that lies
// turned, a size out of range).
int ocr_page_error();
// A short text for an engine error number; null for a number that is none.
const char* ocr_error_text(int code);

// Receives each of the engine's trace lines (one line, "\n" at its end;
// today only the page store's "iinit x = W y = H bps = B" when a page is
// set up) with the context given to ocr_set_log.
using OcrLogCallback = void (*)(void* context, const char* line);
// Sets the callback for the trace lines; null, the default, drops them. The
// engine itself never writes to standard output or standard error.
void ocr_set_log(OcrLogCallback callback, void* context);
