#include "core/recognition.h"

#include "core/imageglue.h"
#include "core/imagekit.h"
#include "core/imagestate.h"
#include "core/ocrtext.h"
#include "core/progress.h"
#include "core/speech.h"
#include "core/threshold.h"
#include "core/wintext.h"

#include "vellumo/ocr.h"
#include "text_utf8.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

RecognitionSystem recognitionDefaultSystem()
{
    return RecognitionSystem{ocr_page, {}, {}};
}

RecognitionSystem &recognitionSystem()
{
    static RecognitionSystem system = recognitionDefaultSystem();
    return system;
}

void flowLayoutText(std::string &t)
{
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
}

std::string finishedText(const FilterSettings &settings, const std::string &engineText)
{
    std::string text = drop_doubt_marks(engineText);
    if (settings.flowLayout == 1)
        flowLayoutText(text);
    if (!text.empty())
        text += '\n';
    return text;
}

void RecognizeImage(const FilterSettings &settings, int width, int height, const uint8_t *bits)
{
    // The status is not used: an empty text means no text.
    std::vector<char> text(OcrTextCapacity, 0);
    recognitionSystem().readPage(width, height, settings.language, bits, text.data(), OcrTextCapacity,
                                 settings.singleCol == 1 ? 1 : 0);
    text.back() = 0;
    OcrTextBuffer = finishedText(settings, text.data());
}

void TellPageStatus(const FilterSettings &settings, const QString &text)
{
    if (recognitionSystem().status)
        recognitionSystem().status(text);
    if (settings.f1Speech != 0)
        SpeakAsync(toWindows1252(text));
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

// The progress bar of a reading, as the painter's threshold stages show
// it: 10 % when the page starts on its way to two colours, 60 % when it is
// there and the engine reads it, 10 more for each further read (a part, a
// turn, the deskewed page) up to 90 %.
constexpr int ReadProgressStart = 10;
constexpr int ReadProgressFirst = 60;
constexpr int ReadProgressStep = 10;
constexpr int ReadProgressLast = 90;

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
    decoded.keep_size = !reduce;
    return decode_bitmap(view, decoded);
}

bool RunRecognitionPipeline(KitImage &page, const FilterSettings &settings, const PipelineEntry &entry)
{
    hCurrentImage = &page;
    RecognitionSystem &system = recognitionSystem();
    auto ready = [&system] {
        if (system.status)
            system.status(QStringLiteral("Ready"));
    };
    DecodedPage decoded;
    if (!decodeKitPage(page, true, decoded)) {
        TellPageStatus(settings, QString::fromLatin1(PageNotReadText));
        return false;
    }
    const RoadSettings road = pipelineRoadSettings(settings, entry, page.bitCount());
    // Every engine call is a stage of the reading: the first comes when the
    // page is in two colours, the others with each part, turn or deskew.
    int reads = 0;
    const PageReader read = [&system, &road, &reads](const OcrPageImage &part, std::vector<char> &text, int &error) {
        DrawProgress(nullptr, std::min(ReadProgressFirst + ReadProgressStep * reads++, ReadProgressLast), 0, 0);
        const int status = system.readPage(part.width, part.height, road.language, part.bits.data(), text.data(),
                                           int(text.size()), road.layout);
        error = status != kOcrStatusOk ? ocr_page_error() : 0;
        return status;
    };
    RoadResult result;
    {
        PreprocessingStage stage;
        DrawProgress(nullptr, ReadProgressStart, 0, 0);
        result = read_page_road(std::move(decoded), road, read);
    }
    FreeProcessingImages();
    clearOcrText();
    if (result.status == RoadStatus::TooSmall) {
        // Nothing is left after the crop: said, without a message box.
        TellPageStatus(settings, QString::fromLatin1(PageTooSmallText));
        return false;
    }
    nPageWidth = result.turn % 2 ? result.height : result.width;
    nPageHeight = result.turn % 2 ? result.width : result.height;
    if (result.status == RoadStatus::Failed) {
        TellPageStatus(settings, QString::fromLatin1(PageNotReadText));
        return false;
    }
    // A page without a text block reads as "BAD-DATA": no text either.
    if (result.status == RoadStatus::Text)
        OcrTextBuffer = finishedText(settings, result.text.text);
    if (OcrTextBuffer.empty()) {
        TellPageStatus(settings, QString::fromLatin1(NoTextFoundText));
        return false;
    }
    if (system.showText)
        system.showText(OcrTextBuffer.c_str());
    ready();
    if (entry.speaks && settings.f1Speech != 0)
        SpeakAsync(QByteArray::fromStdString(OcrTextBuffer)); // a copy: the next page overwrites the buffer
    return true;
}
