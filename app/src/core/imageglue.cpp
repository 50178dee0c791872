// The processing glue.
//
//   slots              the result images and FreeProcessingImages
//   packing            ResizeDibBuffer
//   Leptonica          scale, sharpen, background, despeckle, deskew, dewarp
//   text lines         MeasureTextLines
//   histogram          ShowHistogram, GrayHistogramOfPage
//   1-bit pages        the crop and prepareOneBitPage
#include "core/imageglue.h"

#include "core/appsystem.h"
#include "core/imagekit.h"
#include "core/imagestate.h"
#include "core/kitpix.h"
#include "core/recognition.h"
#include "core/threshold.h"

#include "dib_rows.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cstring>

KitImage *hCurrentImage = nullptr;
int nPageWidth = 0;
int nPageHeight = 0;

namespace {

std::unique_ptr<KitImage> resultSlot;
std::unique_ptr<KitImage> deskewSlot;

// The histogram's own copy of its page: rows of width bytes.
struct HistogramPage
{
    std::vector<uint8_t> pixels;
    int width = 0;
    int height = 0;
} histogramPage;

void showNoHistogram()
{
}

bool usable(const uint8_t *bits, int width, int height)
{
    return bits && width > 0 && height > 0 && (long long)width * height <= KitMaxPixels;
}

// The caller's rows as a Leptonica image (top-down, ink set); null when the
// page is unusable.
PixPtr pageOf(const uint8_t *bits, int width, int height, int depth)
{
    return usable(bits, width, height) ? pixFromBits(bits, width, height, depth) : PixPtr();
}

// The result of an operation into the result slot.
KitImage *intoSlot(std::unique_ptr<KitImage> &slot, Pix *pix)
{
    slot.reset();
    if (!pix)
        return nullptr;
    slot = kitFromPix(pix);
    return slot.get();
}

KitImage *intoResult(PixPtr pix)
{
    return intoSlot(resultSlot, pix.get());
}

} // namespace

void FreeProcessingImages()
{
    resultSlot.reset();
    deskewSlot.reset();
}

// ------------------------------------------------------------- Packing

std::vector<uint8_t> ResizeDibBuffer(const uint8_t *buffer, int width, int height)
{
    if (!usable(buffer, width, height))
        return {};
    const int inStride = dib_stride(width, 8);
    const int outStride = dib_stride(width, 1);
    std::vector<uint8_t> out(size_t(outStride) * size_t(height), 0);
    for (int y = 0; y < height; ++y)
        dib_pack_grey_row(buffer + size_t(y) * size_t(inStride), width, out.data() + size_t(y) * size_t(outStride));
    return out;
}

// ----------------------------------------------------------- Leptonica

KitImage *ScaleBits(const uint8_t *bits, int width, int height, int depth, float factor)
{
    resultSlot.reset();
    if (factor <= 0.0f || (double)width * factor * (double)height * factor > double(KitMaxPixels))
        return nullptr;
    PixPtr pix = pageOf(bits, width, height, depth);
    if (!pix)
        return nullptr;
    return intoResult(PixPtr(pixScale(pix.get(), factor, factor)));
}

KitImage *EnhanceResolution(const uint8_t *bits, int width, int height)
{
    KitImage *scaled = ScaleBits(bits, width, height, 8, 2.0f);
    if (scaled) {
        nPageWidth = scaled->width();
        nPageHeight = scaled->height();
    }
    return scaled;
}

KitImage *UnsharpMaskBits(const uint8_t *bits, int width, int height, int depth, float fraction)
{
    resultSlot.reset();
    PixPtr pix = depth == 8 || depth == 24 ? pageOf(bits, width, height, depth) : PixPtr();
    if (!pix)
        return nullptr;
    return intoResult(PixPtr(pixUnsharpMasking(pix.get(), 1, fraction)));
}

namespace {

void sharpenInPlace(uint8_t *bits, int width, int height, float fraction)
{
    const KitImage *sharp = UnsharpMaskBits(bits, width, height, 8, fraction);
    if (sharp && sharp->width() == width && sharp->height() == height && sharp->bitCount() == 8)
        std::memcpy(bits, sharp->bits(), sharp->byteCount());
    FreeProcessingImages();
}

} // namespace

void SharpenForOcr(const FilterSettings &settings, uint8_t *bits, int width, int height)
{
    sharpenInPlace(bits, width, height, float(settings.radiusSize));
}

void SharpenBits(const FilterSettings &settings, uint8_t *bits, int width, int height)
{
    sharpenInPlace(bits, width, height, float(settings.sharpenSizeBin));
}

KitImage *NormalizeBackgroundBits(const uint8_t *bits, int width, int height)
{
    resultSlot.reset();
    PixPtr pix = pageOf(bits, width, height, 8);
    if (!pix)
        return nullptr;
    return intoResult(PixPtr(pixBackgroundNormSimple(pix.get(), nullptr, nullptr)));
}

KitImage *DespeckleBits(const uint8_t *bits, int width, int height)
{
    resultSlot.reset();
    PixPtr pix = pageOf(bits, width, height, 1);
    if (!pix)
        return nullptr;
    // The closing works on the white: set bits are white here, so a 2 x 2
    // dilation fills black specks and the erosion gives the rest back.
    pixInvert(pix.get(), pix.get());
    PixPtr dilated(pixMorphSequence(pix.get(), "d2.2", 0));
    if (!dilated)
        return nullptr;
    PixPtr closed(pixMorphSequence(dilated.get(), "e2.2", 0));
    if (!closed)
        return nullptr;
    pixInvert(closed.get(), closed.get());
    return intoResult(std::move(closed));
}

KitImage *DeskewPixBits(const uint8_t *bits, int width, int height)
{
    deskewSlot.reset();
    // Ink set: the rotation brings in Leptonica's white, which is white.
    PixPtr pix = pageOf(bits, width, height, 1);
    if (!pix)
        return nullptr;
    PixPtr straight(pixDeskew(pix.get(), 1));
    if (!straight || pixGetWidth(straight.get()) != width || pixGetHeight(straight.get()) != height)
        return nullptr;
    return intoSlot(deskewSlot, straight.get());
}

KitImage *DeskewBits(const uint8_t *bits, int width, int height)
{
    return DeskewPixBits(bits, width, height);
}

KitImage *DewarpBits(const uint8_t *bits, int width, int height)
{
    resultSlot.reset();
    PixPtr pix = pageOf(bits, width, height, 1);
    if (!pix)
        return nullptr;
    // One page: sampling 10, full resolution, at least 6 lines; the
    // horizontal disparity is applied too.
    L_DEWARPA *dewa = dewarpaCreate(1, 10, 1, 6, 0);
    if (!dewa)
        return nullptr;
    dewarpaUseBothArrays(dewa, 1);
    L_DEWARP *dew = dewarpCreate(pix.get(), 0);
    if (!dew) {
        dewarpaDestroy(&dewa);
        return nullptr;
    }
    dewarpaInsertDewarp(dewa, dew); // the set owns it from here
    dewarpBuildPageModel(dew, nullptr);
    l_int32 vertical = 0, horizontal = 0;
    dewarpaModelStatus(dewa, 0, &vertical, &horizontal);
    Pix *straight = nullptr;
    if (vertical)
        dewarpaApplyDisparity(dewa, 0, pix.get(), 255, 0, 0, &straight, nullptr);
    dewarpaDestroy(&dewa);
    return intoResult(PixPtr(straight));
}

// ---------------------------------------------------------- Text lines

QString textLinesReport(const std::vector<int> &baselines)
{
    const int count = int(baselines.size());
    QString text = QString::asprintf("Number of lines measured = %d\n", count);
    if (count < 2)
        return text; // no spacing to measure
    // Spacings summed with truncation after each addition, as integers.
    std::vector<int> spacings;
    for (int i = 1; i < count; ++i)
        spacings.push_back(baselines[size_t(i)] - baselines[size_t(i - 1)]);
    int sum = 0;
    for (int s : spacings)
        sum += s;
    const int average = sum / int(spacings.size());
    int near = 0, nearCount = 0;
    for (int s : spacings)
        if (s <= average + 10) {
            near += s;
            ++nearCount;
        }
    const int height = nearCount ? near / nearCount : average;
    text += QString::asprintf("Avg. Line Height =  %d\n", height);
    text += u'\n';
    return text;
}

QString MeasureTextLines(const uint8_t *bits, int width, int height)
{
    std::vector<int> baselines;
    // Ink set, top-down: the baselines are those of the text.
    PixPtr pix = pageOf(bits, width, height, 1);
    NUMA *found = pix ? pixFindBaselines(pix.get(), nullptr, nullptr) : nullptr;
    if (found) {
        for (int i = 0; i < numaGetCount(found); ++i) {
            l_int32 y = 0;
            numaGetIValue(found, i, &y);
            baselines.push_back(y);
        }
        numaDestroy(&found);
    }
    const QString text = textLinesReport(baselines);
    appSystem().message(QStringLiteral("Text Lines"), text, MessageIcon::Question);
    return text;
}

// ----------------------------------------------------------- Histogram

HistogramSystem &histogramSystem()
{
    static HistogramSystem system{showNoHistogram};
    return system;
}

void ShowHistogram(const uint8_t *bits, int width, int height)
{
    histogramPage = HistogramPage();
    if (usable(bits, width, height)) {
        const int stride = dib_stride(width, 8);
        histogramPage.pixels.resize(size_t(width) * size_t(height));
        for (int y = 0; y < height; ++y)
            std::memcpy(histogramPage.pixels.data() + size_t(y) * size_t(width), bits + size_t(y) * size_t(stride),
                        size_t(width));
        histogramPage.width = width;
        histogramPage.height = height;
    }
    histogramSystem().show();
}

int GrayHistogramOfPage(int *bins)
{
    for (uint8_t v : histogramPage.pixels)
        ++bins[v];
    return *std::max_element(bins, bins + 256);
}

// ---------------------------------------------------------- 1-bit pages

int cropWidthOf(int width)
{
    return road_crop_width(width);
}

int cropHeightOf(int height)
{
    return road_crop_height(height);
}

std::unique_ptr<KitImage> prepareOneBitPage(const KitImage &page, const FilterSettings &settings)
{
    // The page road's two-colour page, without its corrections and at the
    // page's own resolution: the commands' results replace the page.
    DecodedPage decoded;
    if (page.bitCount() == 4 || !decodeKitPage(page, false, decoded))
        return nullptr;
    RoadSettings road = roadSettings(settings);
    road.sharpen = 0.0f;
    road.enhance = false;
    OcrPageImage bits;
    // Narrower than 33 or lower than 9 pixels: nothing left after the crop.
    if (!road_page_bits(std::move(decoded), road, bits))
        return nullptr;
    auto oneBit = std::make_unique<KitImage>(bits.width, bits.height, 1);
    if (bits.bits.size() != oneBit->byteCount())
        return nullptr;
    std::memcpy(oneBit->bits(), bits.bits.data(), bits.bits.size());
    oneBit->setResolution(page.header().xPelsPerMeter, page.header().yPelsPerMeter);
    return oneBit;
}
