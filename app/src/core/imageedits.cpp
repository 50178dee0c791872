/*
 * Runs the Image menu's pixel commands on a KitImage the caller owns, handing its rows to the
 * processing glue. An 8-bit image is worked on directly. A 24-bit one goes through a grey
 * reduction and is raised back to 24 bits. A result replaces the image's rows only when its size
 * and shape match, so a result laid out differently leaves the image as it was. Glue results live
 * in the glue's result slot, so each command copies what it needs before FreeProcessingImages()
 * frees it.
 */
#include "core/imageedits.h"

#include "core/imagedialogs.h"
#include "core/imageglue.h"
#include "core/imagekit.h"
#include "core/progress.h"
#include "core/threshold.h"

#include <cstring>
#include <vector>

namespace {

// Rows of the image's own layout (bottom-up, padded) copied over it.
void copyRowsInto(KitImage &image, const uint8_t *rows, size_t size)
{
    // A buffer of any other size is ignored, so a result with another row layout never overruns or
    // half-fills the image.
    if (size == image.byteCount())
        std::memcpy(image.bits(), rows, size);
}

// A 24-bit image reduced to 8-bit grey; null when the kit cannot.
std::unique_ptr<KitImage> greyOf(const KitImage &image)
{
    // For an 8-bit image the kit returns a plain copy, because 256 colours is all it holds; a
    // 24-bit image comes back as its 8-bit grey.
    std::unique_ptr<KitImage> grey = kitReduceColors(image, 256, ColorsOption);
    // Any result of another depth counts as a failure, so callers can rely on one byte a pixel.
    return grey && grey->bitCount() == 8 ? std::move(grey) : nullptr;
}

// Width, height and depth are the shape that makes a result's byte count match the image's rows.
bool sameShape(const KitImage &a, const KitImage &b)
{
    return a.width() == b.width() && a.height() == b.height() && a.bitCount() == b.bitCount();
}

// Runs `work` on the 8-bit image, or on a grey reduction of a 24-bit one
// whose result is raised back to 24 bits over the image.
template <typename Work>
bool throughGrey(KitImage &image, Work work)
{
    if (image.bitCount() == 8) {
        work(image);
        return true;
    }
    // Other depths return false with the image untouched.
    if (image.bitCount() != 24)
        return false;
    std::unique_ptr<KitImage> grey = greyOf(image);
    if (!grey)
        return false;
    work(*grey);
    std::unique_ptr<KitImage> colour = kitIncreaseColors(*grey, 24);
    // If raising the grey result fails or gives another shape, the image keeps its original
    // colours and the call reports false.
    if (!colour || !sameShape(*colour, image))
        return false;
    copyRowsInto(image, colour->bits(), colour->byteCount());
    return true;
}

} // namespace

bool binarizeImage(KitImage &image, const FilterSettings &settings)
{
    return throughGrey(image, [&settings](KitImage &grey) {
        ProgressStage stage(2);
        const std::vector<uint8_t> binary =
            BinarizeBits(settings, grey.bits(), grey.width(), grey.height(), &grey);
        // The binary rows replace the grey ones only when their size matches; otherwise the grey
        // stays as reduced and is still raised back.
        copyRowsInto(grey, binary.data(), binary.size());
    });
}

bool sharpenImage(KitImage &image, const FilterSettings &settings)
{
    return throughGrey(image, [&settings](KitImage &grey) {
        ProgressStage stage(3);
        SharpenBits(settings, grey.bits(), grey.width(), grey.height());
    });
}

bool equalizeBackground(std::unique_ptr<KitImage> &image)
{
    if (!image)
        return false;
    if (image->bitCount() == 24) {
        std::unique_ptr<KitImage> grey = greyOf(*image);
        if (!grey)
            return false;
        // The caller's pointer now owns the 8-bit grey, even if the normalisation below then
        // changes nothing.
        image = std::move(grey);
    }
    if (image->bitCount() != 8)
        return false;
    {
        ProgressStage stage(2);
        const KitImage *even = NormalizeBackgroundBits(image->bits(), image->width(), image->height());
        // The normalised result belongs to the glue's slot and is copied over only when its shape
        // matches. A failed result leaves the image unnormalised but the call still returns true.
        if (even && sameShape(*even, *image))
            copyRowsInto(*image, even->bits(), even->byteCount());
    }
    // The result pointer stops being valid here, which is why the copy comes first.
    FreeProcessingImages();
    return true;
}

std::unique_ptr<KitImage> scaledImage(const KitImage &page, QSize size)
{
    if (size == QSize(page.width(), page.height()))
        return nullptr;
    if (page.bitCount() != 8)
        return kitResize(page, size.width(), size.height());
    // The factor comes from the width alone and is applied both ways. For example, a 1000 x 1400
    // page asked for 500 wide gets 0.5 and comes out about 700 high, whatever height was asked
    // for.
    const float factor = scaleFactor(size.width(), page.width());
    const KitImage *scaled = ScaleBits(page.bits(), page.width(), page.height(), 8, factor);
    std::unique_ptr<KitImage> result = scaled ? kitCopy(*scaled) : nullptr;
    // The scaled image is copied out before the slot is freed; a null copy is reported as too
    // large.
    FreeProcessingImages();
    if (!result)
        kitSetLastError(KitError::TooLarge);
    return result;
}

bool showPageHistogram(const KitImage &page)
{
    if (page.bitCount() == 8) {
        ShowHistogram(page.bits(), page.width(), page.height());
        return true;
    }
    if (page.bitCount() != 24)
        return false;
    std::unique_ptr<KitImage> grey = greyOf(page);
    if (!grey)
        return false;
    ShowHistogram(grey->bits(), grey->width(), grey->height());
    return true;
}
