// OcrTextBuffer: the last recognised page as Windows-1252 text with CR LF
// line ends, zero-ended; every page overwrites it. Shown in the text
// window, spoken, and inserted again by the insert command.
#pragma once

inline constexpr int OcrTextCapacity = 4096;
extern char OcrTextBuffer[OcrTextCapacity];

// Empties the buffer (all bytes zero).
void clearOcrText();
