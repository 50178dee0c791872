// Underline tracing and removal.
#pragma once

#include <cstdint>

struct BitImage;

// Looks for an underline through columns [x0, x1) of the image; when one
// is found it is erased, its segment in page coordinates goes into `box`
// and the result is 1, else 0.
int erase_underline(BitImage* image, int x0, int x1, int strict, int shape_check, int32_t box[4],
                    int glyph_mode);
