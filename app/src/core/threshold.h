// Vellumo's own adaptive binarisation of 8-bit grey pages (the page
// library's adaptive threshold) with the settings of the pipeline and of
// the Binarize command.
#pragma once

#include "adaptive_threshold.h"
#include "core/filtersettings.h"

#include <cstdint>
#include <vector>

class KitImage;

// Pipeline binarisation ("WinSize", "StrengthSize"); returns a buffer of
// the same layout, each pixel 0 or 255. The image is not used.
std::vector<uint8_t> BinarizeForOcr(const FilterSettings &settings, const uint8_t *bits, int width, int height,
                                    KitImage *image);
// The Binarize command's binarisation ("WinSizeBin", "StrengthSizeBin");
// sets hCurrentImage to the image.
std::vector<uint8_t> BinarizeBits(const FilterSettings &settings, const uint8_t *bits, int width, int height,
                                  KitImage *image);
