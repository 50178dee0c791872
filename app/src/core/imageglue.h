// Leptonica operations on the kit's bitmap rows: scaling, unsharp masking,
// background normalisation, despeckling, deskewing, dewarping and the
// measurement of text lines; the packing of a binarised grey buffer into
// 1-bit rows; the grey histogram of a page; the preparation of a 1-bit page
// for the image commands.
//
// Buffers handed in are bitmap rows padded to 4 bytes (1 bit: set = white;
// 8 bits: grey). Each operation copies them into a Leptonica image through
// the shared row conversion (top-down, ink set), so the caller's bits are
// never changed. A result lives in the glue's result slot and stays valid
// until FreeProcessingImages() or the next operation.
#pragma once

#include "core/filtersettings.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class KitImage;

// Rows of `width` bytes at 128 or more become set (white) bits: a buffer
// of `height` 1-bit rows padded to 4 bytes, pixels past the width white.
std::vector<uint8_t> ResizeDibBuffer(const uint8_t *buffer, int width, int height);

// pixScale by the factor both ways; the scaled image, or null.
KitImage *ScaleBits(const uint8_t *bits, int width, int height, int depth, float factor);
// ScaleBits of an 8-bit page by 2; sets nPageWidth and nPageHeight.
KitImage *EnhanceResolution(const uint8_t *bits, int width, int height);
// pixUnsharpMasking with half-width 1 and the fraction; the result or null.
KitImage *UnsharpMaskBits(const uint8_t *bits, int width, int height, int depth, float fraction);
// Unsharp masking of an 8-bit page in place with "RadiusSize" (pipeline)
// or "SharpenSizeBin" (the Sharpen command) as the fraction; then
// FreeProcessingImages().
void SharpenForOcr(const FilterSettings &settings, uint8_t *bits, int width, int height);
void SharpenBits(const FilterSettings &settings, uint8_t *bits, int width, int height);
// pixBackgroundNormSimple of an 8-bit page.
KitImage *NormalizeBackgroundBits(const uint8_t *bits, int width, int height);
// A 2 x 2 closing of the white of a 1-bit page: lone black specks go.
KitImage *DespeckleBits(const uint8_t *bits, int width, int height);
// pixDeskew of a 1-bit page with its ink set, so that the corners come in
// white; same size, or null.
KitImage *DeskewBits(const uint8_t *bits, int width, int height);
KitImage *DeskewPixBits(const uint8_t *bits, int width, int height);
// Text-line dewarping of a 1-bit page; null when no model could be built.
KitImage *DewarpBits(const uint8_t *bits, int width, int height);
// The baselines of a 1-bit page: their count and spacing in the message
// box "Text Lines"; returns the text shown.
QString MeasureTextLines(const uint8_t *bits, int width, int height);
// The text for these baseline positions (top to bottom).
QString textLinesReport(const std::vector<int> &baselines);
// Frees every work image.
void FreeProcessingImages();

// The histogram's page: ShowHistogram keeps a copy of the 8-bit page (so
// it outlives the page's document) and shows the histogram window;
// GrayHistogramOfPage adds one count per pixel of that copy to the bins
// and answers the largest bin.
void ShowHistogram(const uint8_t *bits, int width, int height);
int GrayHistogramOfPage(int *bins);
// The histogram window; the default shows nothing (no widgets).
struct HistogramSystem
{
    void (*show)();
};
HistogramSystem &histogramSystem();

// The pipeline's crop: the largest multiple of 32 below the width and of
// 8 below the height (a width already a multiple of 32 loses 32 columns).
int cropWidthOf(int width);
int cropHeightOf(int height);

// A 1-bit page of the crop size for DeSkew, DeSpeckle, Straighten Lines
// and the line measurement: 1-bit pages as cropped; 8-bit pages, and 24-bit
// pages reduced to grey, cropped and then with a camera source binarised
// and packed, else reduced to 2 colours. Null for other depths and for
// pages too small to crop (narrower than 33 or lower than 9 pixels).
std::unique_ptr<KitImage> prepareOneBitPage(const KitImage &page, const FilterSettings &settings);
