#include "core/recognition.h"

#include "core/imageglue.h"
#include "core/imagekit.h"
#include "core/imagestate.h"
#include "core/ocrtext.h"
#include "core/progress.h"
#include "core/speech.h"
#include "core/threshold.h"

#include "core/ocr_page.h"

#include <algorithm>
#include <cmath>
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

namespace {

// The engine's text into OcrTextBuffer (cut where it is full), its lines
// flowed when "FlowLayout" is 1, and one closing LF where it fits.
void finishText(const FilterSettings &settings, const char *text)
{
    const size_t n = std::min(std::strlen(text), size_t(OcrTextCapacity - 1));
    std::memmove(OcrTextBuffer, text, n);
    OcrTextBuffer[n] = 0;
    if (settings.flowLayout == 1)
        flowLayoutText(OcrTextBuffer);
    const size_t length = std::strlen(OcrTextBuffer);
    if (length > 0 && length + 2 <= size_t(OcrTextCapacity)) {
        OcrTextBuffer[length] = '\n';
        OcrTextBuffer[length + 1] = 0;
    }
}

} // namespace

void RecognizeImage(const FilterSettings &settings, int width, int height, const uint8_t *bits)
{
    // The status is not used: an empty buffer means no text.
    recognitionSystem().readPage(width, height, settings.language, bits, OcrTextBuffer, OcrTextCapacity,
                                 settings.singleCol == 1 ? 1 : 0);
    OcrTextBuffer[OcrTextCapacity - 1] = 0;
    finishText(settings, OcrTextBuffer);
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

} // namespace

RoadSettings pipelineRoadSettings(const FilterSettings &settings, const PipelineEntry &entry, int depth)
{
    RoadSettings road = roadSettings(settings);
    if (depth != 1 && gammaApplies(depth == 24 ? entry.colourGamma : entry.greyGamma, settings))
        road.brightness = settings.gammaSize;
    return road;
}

RoadSettings roadSettings(const FilterSettings &settings)
{
    RoadSettings road;
    road.language = settings.language;
    road.layout = settings.singleCol == 1 ? 1 : 0;
    road.sharpen = settings.bSharpen ? float(settings.radiusSize) : 0.0f;
    road.camera = settings.bCameraSource;
    road.window_divisor = settings.winSize;
    road.strength = settings.strengthSize;
    road.enhance = settings.bResEnhance;
    road.deskew = settings.bDeskew;
    return road;
}

bool decodeKitPage(const KitImage &page, bool reduce, DecodedPage &decoded)
{
    BitmapView view;
    view.width = page.width();
    view.height = page.height();
    view.depth = page.bitCount();
    view.dpi = reduce ? int(std::lround(page.header().xPelsPerMeter * 0.0254)) : 0;
    view.bits = page.bits();
    for (QRgb c : page.palette())
        view.palette.push_back(uint32_t(c) & 0xFFFFFF);
    return decode_bitmap(view, decoded);
}

bool RunRecognitionPipeline(KitImage &page, const FilterSettings &settings, const PipelineEntry &entry)
{
    hCurrentImage = &page;
    RecognitionSystem &system = recognitionSystem();
    DecodedPage decoded;
    if (!decodeKitPage(page, true, decoded))
        return false;
    const RoadSettings road = pipelineRoadSettings(settings, entry, page.bitCount());
    const PageReader read = [&system, &road](const OcrPageImage &part, std::vector<char> &text, int &error) {
        const int status = system.readPage(part.width, part.height, road.language, part.bits.data(), text.data(),
                                           int(text.size()), road.layout);
        error = status != 0 ? ocr_page_error() : 0;
        return status;
    };
    RoadResult result;
    {
        PreprocessingStage stage;
        result = read_page_road(std::move(decoded), road, read);
    }
    FreeProcessingImages();
    if (result.status == RoadStatus::TooSmall) {
        // Nothing is left after the crop: say so without a message box.
        if (system.status)
            system.status(QString::fromLatin1(PageTooSmallText));
        return false;
    }
    nPageWidth = result.turn % 2 ? result.height : result.width;
    nPageHeight = result.turn % 2 ? result.width : result.height;
    clearOcrText();
    if (result.status != RoadStatus::Text && result.status != RoadStatus::NoBlock)
        return false;
    finishText(settings, result.text.text.c_str());
    if (!OcrTextBuffer[0])
        return false;
    if (system.showText)
        system.showText(OcrTextBuffer);
    if (entry.speaks && settings.f1Speech != 0)
        SpeakAsync(QByteArray(OcrTextBuffer)); // a copy: the next page overwrites the buffer
    return true;
}
