// Rows of a device-independent bitmap and rows of a Leptonica image, one
// row at a time, for the reader and for Vellumo's imaging layer alike.
//
// Bitmap rows (the engine's and Vellumo's pixels): bottom-up, each row
// padded to 4 bytes; 1 bit per pixel most significant bit leftmost with
// set = white; 4 bits palette indices, high nibble leftmost; 8 bits grey,
// 0 black; 24 bits blue, green, red.
// Leptonica rows: top-down 32-bit words; 1 bit set = black (ink); 4 and 8
// bits as in the bitmap; 32 bits one RGB word a pixel.
#pragma once

#include <cstdint>

// Bytes of one bitmap row of `width` pixels at `depth` (1, 4, 8 or 24).
int dib_stride(int width, int depth);

// Grey row -> 1-bit bitmap row: a pixel is white (set) when its grey is 128
// or more; the row's padding is white.
void dib_pack_grey_row(const uint8_t* grey, int width, uint8_t* out);

// Leptonica row -> bitmap row. `pix_depth` is 32 for a 24-bit bitmap row,
// else equal to the bitmap's depth. 1-bit pixels past the right edge are
// white, other padding zero.
void dib_row_from_pix(const uint32_t* line, int width, int depth, uint8_t* out);

// Bitmap row -> Leptonica row (of a pix of depth 1, 4, 8, or 32 for 24).
// 1-bit pixels past the right edge are cleared (no ink).
void dib_row_to_pix(const uint8_t* row, int width, int depth, uint32_t* line);
