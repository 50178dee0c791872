#include "core/recognition.h"

#include "core/imageglue.h"
#include "core/imagekit.h"
#include "core/imagestate.h"
#include "core/ocrtext.h"
#include "core/progress.h"
#include "core/speech.h"
#include "core/threshold.h"

#include "core/ocr_page.h"

#include <cstring>
#include <string>

RecognitionSystem recognitionDefaultSystem()
{
    return RecognitionSystem{ocr_page, {}, {}};
}

RecognitionSystem &recognitionSystem()
{
    static RecognitionSystem system = recognitionDefaultSystem();
    return system;
}

void flowLayoutText(char *text)
{
    std::string t(text);
    size_t i = 0;
    while (i + 1 < t.size()) {
        if (t[i] != '\r' || t[i + 1] != '\n') {
            ++i;
            continue;
        }
        if (i > 0 && t[i - 1] == '-') {
            // Join the hyphenated word; go on one past the joining point,
            // so a line end standing right there stays.
            t.erase(i - 1, 3);
            continue;
        }
        if (i + 2 < t.size() && t[i + 2] == '\r') {
            i += 3; // an empty line ends the paragraph: both line ends stay
            continue;
        }
        t[i] = ' ';
        t.erase(i + 1, 1);
        ++i;
    }
    std::memcpy(text, t.c_str(), t.size() + 1);
}

void RecognizeImage(const FilterSettings &settings, int width, int height, const uint8_t *bits)
{
    // The status is not used: an empty buffer means no text.
    recognitionSystem().readPage(width, height, settings.language, bits, OcrTextBuffer, OcrTextCapacity,
                                 settings.singleCol == 1 ? 1 : 0);
    OcrTextBuffer[OcrTextCapacity - 1] = 0;
    if (settings.flowLayout == 1)
        flowLayoutText(OcrTextBuffer);
    const size_t length = std::strlen(OcrTextBuffer);
    if (length > 0 && length + 2 <= size_t(OcrTextCapacity)) {
        OcrTextBuffer[length] = '\n';
        OcrTextBuffer[length + 1] = 0;
    }
}

namespace {

bool gammaApplies(GammaMode mode, const FilterSettings &settings)
{
    switch (mode) {
    case GammaMode::Always: return settings.bGamma;
    case GammaMode::WhenPositive: return settings.bGamma && settings.gammaSize > 0;
    case GammaMode::Never: return false;
    }
    return false;
}

struct PreprocessingStage
{
    PreprocessingStage() { nProgressStage = 1; }
    ~PreprocessingStage() { nProgressStage = 0; }
};

// The grey page (cropped, corrected) as the 1-bit page the engine reads;
// sets nPageWidth and nPageHeight.
std::unique_ptr<KitImage> binarise(KitImage &cropped, const FilterSettings &settings)
{
    const int width = cropped.width();
    const int height = cropped.height();
    if (settings.bSharpen)
        SharpenForOcr(settings, cropped.bits(), width, height);
    nPageWidth = width;
    nPageHeight = height;
    if (!settings.bCameraSource)
        return kitReduceColors(cropped, 2, 0);
    const uint8_t *bits = cropped.bits();
    if (settings.bResEnhance) {
        // Sets nPageWidth and nPageHeight to the scaled size.
        if (const KitImage *scaled = EnhanceResolution(bits, width, height))
            bits = scaled->bits();
        else {
            nPageWidth = width;
            nPageHeight = height;
        }
    }
    const std::vector<uint8_t> binary = BinarizeForOcr(settings, bits, nPageWidth, nPageHeight, &cropped);
    const std::vector<uint8_t> packed = ResizeDibBuffer(binary.data(), nPageWidth, nPageHeight);
    auto oneBit = std::make_unique<KitImage>(nPageWidth, nPageHeight, 1);
    if (packed.size() != oneBit->byteCount())
        return nullptr;
    std::memcpy(oneBit->bits(), packed.data(), packed.size());
    return oneBit;
}

} // namespace

bool RunRecognitionPipeline(KitImage &page, const FilterSettings &settings, const PipelineEntry &entry)
{
    hCurrentImage = &page;
    const int depth = page.bitCount();
    if (depth != 1 && depth != 8 && depth != 24)
        return false;
    const int width = cropWidthOf(page.width());
    const int height = cropHeightOf(page.height());
    RecognitionSystem &system = recognitionSystem();
    if (width < 1 || height < 1) {
        // Nothing is left after the crop: say so without a message box.
        if (system.status)
            system.status(QString::fromLatin1(PageTooSmallText));
        return false;
    }
    const QRect crop(0, 0, width, height);
    std::unique_ptr<KitImage> oneBit;
    if (depth == 1) {
        oneBit = kitCrop(page, crop);
        nPageWidth = width;
        nPageHeight = height;
    } else {
        std::unique_ptr<KitImage> grey;
        if (depth == 24 && !(grey = kitReduceColors(page, 256, 8)))
            return false;
        std::unique_ptr<KitImage> cropped = kitCrop(grey ? *grey : page, crop);
        if (!cropped)
            return false;
        if (gammaApplies(depth == 24 ? entry.colourGamma : entry.greyGamma, settings))
            kitBrightness(*cropped, settings.gammaSize);
        PreprocessingStage stage;
        oneBit = binarise(*cropped, settings);
    }
    if (!oneBit || oneBit->bitCount() != 1) {
        FreeProcessingImages();
        return false;
    }

    clearOcrText();
    const KitImage *reading = oneBit.get();
    std::unique_ptr<KitImage> turned;
    for (int turn = 0;;) {
        RecognizeImage(settings, nPageWidth, nPageHeight, reading->bits());
        if (OcrTextBuffer[0])
            break;
        // Turns are made from the upright page, never from a turned one.
        turned.reset();
        if (++turn == 4)
            break;
        turned = kitRotate(*oneBit, 9000 * turn);
        if (!turned)
            break;
        nPageWidth = turned->width();
        nPageHeight = turned->height();
        reading = turned.get();
    }
    const bool found = OcrTextBuffer[0] != 0;
    if (found) {
        if (settings.bDeskew) {
            if (const KitImage *straight = DeskewBits(reading->bits(), nPageWidth, nPageHeight)) {
                // A re-read that finds nothing keeps the first text.
                const std::string first(OcrTextBuffer);
                RecognizeImage(settings, nPageWidth, nPageHeight, straight->bits());
                if (!OcrTextBuffer[0])
                    std::memcpy(OcrTextBuffer, first.c_str(), first.size() + 1);
            }
        }
        if (system.showText)
            system.showText(OcrTextBuffer);
        if (entry.speaks && settings.f1Speech != 0)
            SpeakAsync(QByteArray(OcrTextBuffer)); // a copy: the next page overwrites the buffer
    }
    nProgressStage = 0;
    FreeProcessingImages();
    return found;
}
