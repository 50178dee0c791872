// The output stream: the page text as 8-bit text with escapes.
//
// An escape is 0xFF, a letter, operand bytes, 0xFF. Every stored 0xFF flips
// the escape-open state, so no operand or text byte inside the stream may
// be 0xFF: operands are kept below 255, and a text byte 0xFF travels as the
// 'Y' escape. The stream ends with 0xFF 'z' 0xFF and a NUL that is not
// counted. It is written into the character buffer's memory, which the
// records no longer need at the end of the page.
//
//   write_output_stream      deskew, text flow, encode, end escape
//   encode_output_stream     the encoder
//   line_margins, gap_in_cells
#pragma once

#include <cstdint>

struct TextLineRecord;

// Stream limits: text bytes are stored below kStreamTextLimit, escapes with
// a letter are begun below kStreamEscapeLimit so that they can always be
// finished.
constexpr int kStreamTextLimit = 31996;
constexpr int kStreamEscapeLimit = 31992;

int write_output_stream();
void encode_output_stream(int first_line, int line_count);
const uint8_t* output_stream();

struct LineMargins {
  int first;
  int indent;
  int right;
};
LineMargins line_margins(const TextLineRecord* line);
int gap_in_cells(int a, int b, int pitch);
