// The adaptive binarisation of 8-bit grey pages that Vellumo's camera
// pages take: each pixel is black when it is darker than the mean of a
// window centred on it, reduced by the strength. Linear in the pixels:
// running column sums and square sums, one row in and one out per output
// row, and running sums of those along the row.
//
// Buffers are rows of `width` grey bytes each padded to 4 bytes; the
// threshold treats the rows in the order they are stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The threshold's work image: `height` rows of `width` bytes in one block.
struct GrayRowImage
{
    int bytesPerPixel = 1;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
    uint8_t *row(int y) { return pixels.data() + size_t(y) * size_t(width); }
    const uint8_t *row(int y) const { return pixels.data() + size_t(y) * size_t(width); }
};

// The square-root table: entry v is the largest i with i x i <= v, for v
// from 0 to 16640 (129 x 129 entries).
inline constexpr int SqrtTableSize = 129 * 129;

// Window of a binarisation: the smaller of width / setting and height /
// setting (a setting below 1 counts as 1); odd as the threshold makes it.
int BinarizeWindow(int width, int height, int setting);

// The threshold of one pixel: mean m, variance v of its window, strength
// k (8.8 fixed point): T = (m x (k x (d / 128 - 1) + 256)) >> 8 with d the
// square root of v, taken as a 16-bit signed value.
int ThresholdOf(int64_t mean, int64_t variance, int k);

// The threshold with the window of the page's shorter side / `setting`
// and the strength in hundredths; a buffer of the same layout, each
// pixel 0 or 255.
std::vector<uint8_t> BinarizeWithSettings(int setting, int strength, const uint8_t *bits, int width, int height);

// Copies the rows into work images, thresholds, copies them out.
void BinarizeGrayBuffer(int window, float strength, const uint8_t *in, uint8_t *out, int width, int height);
// An even window (0 too) gets 1 added; then the window both ways, flag 1.
void AdaptiveThresholdOdd(int window, float strength, const GrayRowImage &in, GrayRowImage &out, int width,
                          int height);
void AdaptiveThreshold(const GrayRowImage &in, GrayRowImage &out, int horizontalWindow, int verticalWindow,
                       float strength, int flag, int width, int height);
// One output row from the column sums of `rows` rows.
void ThresholdRowFlagged(const uint8_t *source, uint8_t *out, const int64_t *columnSums,
                         const int64_t *columnSquareSums, int width, int window, int rows, int k);
// Adds (or removes) a row to the column sums and square sums.
void AccumulateRowSums(const uint8_t *row, int64_t *columnSums, int64_t *columnSquareSums, int width, bool add);

// Called with 10, 20 to 50 and 60 percent as the threshold goes (Vellumo's
// progress bar); none by default.
extern void (*adaptiveThresholdProgress)(int percent);
