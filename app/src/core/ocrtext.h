// OcrTextBuffer: the last recognised page as Windows-1252 text with CR LF
// line ends, the page's whole text however long; every page overwrites
// it. Shown in the text window, spoken, and inserted again by the insert
// command.
#pragma once

#include <string>

extern std::string OcrTextBuffer;

// The text buffer of one engine call: at most OcrTextCapacity - 1 bytes of
// text and a zero (a page read in parts takes one such call per part).
inline constexpr int OcrTextCapacity = 4096;

// Empties the buffer.
void clearOcrText();
