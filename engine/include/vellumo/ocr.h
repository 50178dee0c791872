// The OCR engine as its callers see it: the page entries, their statuses,
// the engine's error numbers as text, the language codes and the log.
// Nothing else of the engine is meant to be seen outside it.
//
//   Reading a page   ocr_page, ocr_page_rows (OcrRowSource), kOcrMaxPageSide,
//                    kOcrMaxColumns
//   Statuses         kOcrStatus...; ocr_page_error, ocr_error_text,
//                    ocr_error_table_full
//   Languages        kLanguage... bit codes
//   Log              ocr_set_log (OcrLogCallback)
#pragma once

#include <cstdint>

// ---- languages --------------------------------------------------------------

// The language bit codes of a job: one bit per language the engine reads.
// Every table of the engine, its data builders and its tools take the bits
// from here.
enum : int {
  kLanguageEnglish = 1,
  kLanguageEnglishAlt = 2,  // travels with English in every table
  kLanguageFrench = 4,
  kLanguageGerman = 8,
  kLanguageItalian = 16,
  kLanguageSpanish = 32,
  kLanguagePortuguese = 64,
  kLanguageSwedish = 128,
  kLanguageDanish = 256,
  kLanguageNorwegian = 512,
  kLanguageDutch = 1024,
  kLanguageFinnish = 2048,
  kLanguageAll = 0x0fff,
  kLanguageIgnoredBit = 0x4000,
};

// ---- statuses ---------------------------------------------------------------

// What ocr_page and ocr_page_rows return.
enum : int {
  kOcrStatusOk = 0,
  // The engine cannot open, get its memory or set up the job.
  kOcrStatusNotOpened = -1,
  // The page cannot be taken in: a size outside 1..kOcrMaxPageSide, no
  // bitmap, a row source that fails, or the page store refuses it.
  kOcrStatusPageRefused = 12,
  // Layout fails.
  kOcrStatusLayoutFailed = 14,
  // The text cannot be read (also for no text buffer), or the page lies
  // turned.
  kOcrStatusTextFailed = 15,
  // The page was read but gave no text (nothing but blanks and line ends).
  kOcrStatusNoText = 16,
};

// ---- reading a page ---------------------------------------------------------

// Largest page side the engine's 16-bit page fields hold once the side is
// rounded up to a multiple of 32.
constexpr int kOcrMaxPageSide = 32736;

// Most columns a layout mode can name: column borders lie on layout's map,
// which is at most 256 cells wide.
constexpr int kOcrMaxColumns = 256;

// Reads one page.
//
//   width, height  page size in pixels, 1..kOcrMaxPageSide
//   language       a language bit code (above); any other value reads the
//                  page as English
//   bits           the page, 1 bit per pixel, rows bottom-up and padded to
//                  4 bytes, most significant bit leftmost, set bit = white;
//                  height x ((width + 31) / 32 x 4) bytes
//   text, capacity the caller's buffer for the text (Windows-1252, CR LF
//                  line ends, NUL-terminated, at most capacity - 1 bytes)
//   layout_mode    -1 the page is one block, 0 automatic, 1 one flow,
//                  n > 1 n columns, up to kOcrMaxColumns (a larger count
//                  finds no column borders)
//
// Returns kOcrStatusOk with the text, or one of the other statuses above;
// on any other status the buffer is left as it was. A page without ink, in
// which layout finds no text block, reads as "BAD-DATA"; in automatic
// layout a page with ink of which layout keeps no text block is read as one
// block, unless ink covers more than half of it (a dark page or a negative,
// which gives kOcrStatusNoText). Not thread-safe: one call at a time per
// process.
int ocr_page(int width, int height, int language, const uint8_t* bits, char* text, int capacity,
             int layout_mode);

// A page's rows for ocr_page_rows, asked for top row first, once each:
// row `row` (0 the top) into `out`, ((width + 31) / 32) x 4 bytes, 1 bit
// per pixel, most significant bit leftmost, set bit = ink, the bits past
// the width clear. False when the row cannot be had.
using OcrRowSource = bool (*)(void* context, int row, uint8_t* out);

// ocr_page for a page handed over a row at a time, written by the source
// straight into the engine's page store: the same results and statuses as
// ocr_page (kOcrStatusPageRefused also when the source fails a row).
int ocr_page_rows(int width, int height, int language, OcrRowSource source, void* context, char* text,
                  int capacity, int layout_mode);

// The engine error number that made the last ocr_page call fail; 0 after a
// success, or when the call failed without raising one (a page that lies
// turned, a size out of range).
int ocr_page_error();
// A short text for an engine error number; null for a number that is none.
const char* ocr_error_text(int code);
// Whether an engine error number means that the page holds more than the
// engine's tables take at once (its memory, the output lines and words,
// the glyph store): a part of the page may still read.
bool ocr_error_table_full(int code);

// ---- log --------------------------------------------------------------------

// Receives each of the engine's trace lines (one line, "\n" at its end;
// today only the page store's "iinit x = W y = H bps = B" when a page is
// set up) with the context given to ocr_set_log.
using OcrLogCallback = void (*)(void* context, const char* line);
// Sets the callback for the trace lines; null, the default, drops them. The
// engine itself never writes to standard output or standard error.
void ocr_set_log(OcrLogCallback callback, void* context);
