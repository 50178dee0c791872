// The pixel work of the Image menu's commands, each on an image the caller
// owns (a copy of the page: the page itself never changes). Results are
// written back row by row with each row's padding, so pages of any width
// keep their columns.
#pragma once

#include "core/filtersettings.h"

#include <QSize>

#include <memory>

class KitImage;

// The Binarize command's threshold ("WinSizeBin", "StrengthSizeBin") over
// an 8-bit image, or over a 24-bit one through grey and back; the progress
// stage is 2 meanwhile. False (the image as it was) for other depths.
bool binarizeImage(KitImage &image, const FilterSettings &settings);
// The Sharpen command's unsharp mask ("SharpenSizeBin") in the same way,
// stage 3.
bool sharpenImage(KitImage &image, const FilterSettings &settings);
// Background Equalize: an 8-bit image normalised in place (stage 2); a
// 24-bit image is replaced by its grey reduction, normalised. False for
// other depths, and for a 24-bit image the kit cannot reduce.
bool equalizeBackground(std::unique_ptr<KitImage> &image);

// The Scale command's result for a new size: null when the size is the
// page's own. 8-bit pages are scaled by the width's factor both ways (see
// scaleFactor), other depths resized to the size; null with the kit's
// error when that fails.
std::unique_ptr<KitImage> scaledImage(const KitImage &page, QSize size);

// The Histogram command: an 8-bit page, or a 24-bit page reduced to grey,
// to the histogram window; false for other depths.
bool showPageHistogram(const KitImage &page);
