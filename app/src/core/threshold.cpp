/*
 * Binarises 8-bit grey page bits with the page library's adaptive threshold, using either the
 * pipeline's window and strength settings or the Binarize command's. A namespace-scope object's
 * constructor installs paintProgress as the threshold's progress callback, so the threshold draws
 * the program's progress bar.
 */
#include "core/threshold.h"

#include "core/imagestate.h"
#include "core/progress.h"

namespace {

void paintProgress(int percent)
{
    DrawProgress(nullptr, percent, 0, 0);
}

// The threshold paints Vellumo's progress bar.
struct ThresholdProgress
{
    ThresholdProgress() { adaptiveThresholdProgress = paintProgress; }
};
const ThresholdProgress progressInstalled;

} // namespace

std::vector<uint8_t> BinarizeForOcr(const FilterSettings &settings, const uint8_t *bits, int width, int height,
                                    KitImage *)
{
    return BinarizeWithSettings(settings.winSize, settings.strengthSize, bits, width, height);
}

std::vector<uint8_t> BinarizeBits(const FilterSettings &settings, const uint8_t *bits, int width, int height,
                                  KitImage *image)
{
    hCurrentImage = image;
    return BinarizeWithSettings(settings.winSizeBin, settings.strengthSizeBin, bits, width, height);
}
