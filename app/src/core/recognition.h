// The recognition pipeline: every page Vellumo reads goes the same road.
// The page is brought to 8-bit grey, cropped so that its 1-bit rows are
// whole 32-bit words, optionally corrected, reduced to two colours and read
// by the engine; a page without text is turned by 90, 180 and 270 degrees
// (each turn made from the upright page) and read again. The text lands in
// OcrTextBuffer and the text window, and is spoken where the entry speaks.
// Everything runs on the UI thread.
#pragma once

#include "core/filtersettings.h"
#include "page_road.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <string>

class KitImage;

// When an entry applies the brightness correction "GammaSize".
enum class GammaMode {
    Always,       // when brightness correction is on
    WhenPositive, // when it is on and "GammaSize" > 0
    Never,
};

// How one entry (opening a file, Recognize, Paste, Acquire, an arriving
// image) runs the pipeline.
struct PipelineEntry
{
    GammaMode greyGamma;
    GammaMode colourGamma;
    bool speaks; // speaks the text when "F1Speech" is on
};
inline constexpr PipelineEntry OpenEntry{GammaMode::Always, GammaMode::Always, false};
inline constexpr PipelineEntry RecognizeEntry{GammaMode::WhenPositive, GammaMode::Always, false};
inline constexpr PipelineEntry PasteEntry{GammaMode::WhenPositive, GammaMode::WhenPositive, false};
inline constexpr PipelineEntry AcquireEntry{GammaMode::Never, GammaMode::Never, false};
inline constexpr PipelineEntry ArrivalEntry{GammaMode::WhenPositive, GammaMode::WhenPositive, true};

// What the pipeline reaches outside itself. The widgets install the text
// window and the status bar; tests put a recording engine in.
struct RecognitionSystem
{
    // The engine entry, ocr_page's signature.
    int (*readPage)(int width, int height, int language, const uint8_t *bits, char *text, int capacity,
                    int layoutMode);
    // ShowRecognizedText: the text into the text window, the frame to the top.
    std::function<void(const char *text)> showText;
    // Status bar pane 0.
    std::function<void(const QString &text)> status;
};
RecognitionSystem &recognitionSystem();
// ocr_page, nothing shown.
RecognitionSystem recognitionDefaultSystem();

// Said in the status bar (and, with speech on, by voice) for a page that
// the crop leaves nothing of, and for a page read without text (a blank
// page: one without a text block, or whose reads gave none).
inline constexpr const char *PageTooSmallText = "The page is too small to read";
inline constexpr const char *NoTextFoundText = "No text found on the page";
// Said the same way for a page the pipeline cannot take in or the engine
// fails on.
inline constexpr const char *PageNotReadText = "The page could not be read";

// Status bar pane 0 and, when "F1Speech" is on, the voice: what the
// pipeline says about a page it could not read.
void TellPageStatus(const FilterSettings &settings, const QString &text);

// Joins the lines of a paragraph: at each CR LF a hyphen before it is
// removed with the line end (joining the word), an empty line after it is
// kept as a paragraph end, any other line end becomes a blank.
void flowLayoutText(std::string &text);

// The engine's text as it is shown and spoken: without the doubt marks
// (the reader's plain text), its lines flowed when "FlowLayout" is 1, and
// one closing LF when it is not empty.
std::string finishedText(const FilterSettings &settings, const std::string &engineText);

// Reads one 1-bit page (rows padded to 4 bytes, set bit = white) into
// OcrTextBuffer with the "Language" and layout settings, finished as
// above.
void RecognizeImage(const FilterSettings &settings, int width, int height, const uint8_t *bits);

// The page road's settings for Vellumo's options (the brightness
// correction is the entry's to add).
RoadSettings roadSettings(const FilterSettings &settings);

// The same with the brightness correction "GammaSize" where the entry
// applies it to a page of this depth.
RoadSettings pipelineRoadSettings(const FilterSettings &settings, const PipelineEntry &entry, int depth);

// A kit page as the page road takes it; with `reduce`, a page whose print
// is larger than the engine reads best is reduced as the road reduces a
// file's page. False for a depth the road does not take.
bool decodeKitPage(const KitImage &page, bool reduce, DecodedPage &decoded);

// Reads a page of 1, 4, 8 or 24 bits along the page road, the same road
// as the command-line reader's (page_road.h): other depths and pages too
// small to crop (narrower than 33 or lower than 9 pixels) are not read.
// The progress painter shows the reading under "Preprocessing...", and
// the windows are repainted between its stages. True when text was found
// (shown, and "Ready" in the status bar); a page too small or without
// text is said in the status bar, and by voice with speech on.
bool RunRecognitionPipeline(KitImage &page, const FilterSettings &settings, const PipelineEntry &entry);
