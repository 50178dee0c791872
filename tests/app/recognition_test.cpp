// The recognition pipeline with a recording engine: the crop, the turns,
// the corrections by entry, the joined lines, and what is shown and spoken.
#include "engine_stub.h"
#include "imaging_support.h"
#include "support.h"

#include "core/imagestate.h"
#include "core/ocrtext.h"
#include "core/progress.h"
#include "page_forms.h"
#include "page_image.h"
#include "page_road.h"
#include "text_compare.h"
#include "text_utf8.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

FilterSettings plainSettings()
{
    FilterSettings s;
    s.bCameraSource = false;
    s.flowLayout = 0;
    return s;
}

std::unique_ptr<KitImage> whitePage(int width, int height, int depth)
{
    auto page = std::make_unique<KitImage>(width, height, depth);
    if (depth != 1)
        std::memset(page->bits(), 0xFF, page->byteCount());
    return page;
}

int inkOf(const EngineCall &call)
{
    const int stride = (call.width + 31) / 32 * 4;
    int ink = 0;
    for (int y = 0; y < call.height; ++y)
        for (int x = 0; x < call.width; ++x)
            ink += !((call.bits[size_t(y) * stride + (x >> 3)] >> (7 - (x & 7))) & 1);
    return ink;
}

} // namespace

TEST(Recognition, PagesAreCroppedToWholeWordsAndTinyPagesAreNotRead)
{
    const struct
    {
        int width, height, depth;
        int readWidth, readHeight; // 0: no engine call
    } cases[] = {
        {1000, 700, 24, 992, 696}, {1024, 704, 24, 992, 696}, {1024, 704, 8, 992, 696},
        {1000, 700, 1, 992, 696},  {33, 9, 8, 32, 8},         {20, 5, 24, 0, 0},
        {32, 100, 1, 0, 0},        {100, 8, 8, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " x " << c.depth);
        EngineStub engine;
        engine.answer = [](size_t, const EngineCall &) { return std::string("Text\r\n"); };
        auto page = whitePage(c.width, c.height, c.depth);
        const bool read = RunRecognitionPipeline(*page, plainSettings(), OpenEntry);
        if (c.readWidth == 0) {
            EXPECT_FALSE(read);
            EXPECT_TRUE(engine.calls.empty());
            EXPECT_EQ(engine.statuses, QStringList{QString::fromLatin1(PageTooSmallText)});
            continue;
        }
        EXPECT_TRUE(read);
        ASSERT_EQ(engine.calls.size(), 1u);
        EXPECT_EQ(engine.calls[0].width, c.readWidth);
        EXPECT_EQ(engine.calls[0].height, c.readHeight);
        EXPECT_EQ(inkOf(engine.calls[0]), 0) << "a white page stays white";
        EXPECT_EQ(engine.shown, std::vector<std::string>{"Text\r\n\n"});
        EXPECT_EQ(hCurrentImage, page.get());
    }
}

TEST(Recognition, ATurnedPageIsReadAtNinetyDegreeStepsFromTheUprightPage)
{
    // Ink in the top-left corner tells the turns apart.
    auto page = whitePage(200, 100, 8);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            setKitPixel(*page, x, y, 0);
    for (size_t answerAt : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(answerAt);
        EngineStub engine;
        engine.answer = [answerAt](size_t index, const EngineCall &) {
            return index == answerAt ? std::string("upside") : std::string();
        };
        FilterSettings settings = plainSettings();
        settings.language = 16;
        settings.singleCol = 1;
        const bool read = RunRecognitionPipeline(*page, settings, RecognizeEntry);
        const size_t reads = std::min<size_t>(answerAt + 1, 4);
        ASSERT_EQ(engine.calls.size(), reads);
        EXPECT_EQ(read, answerAt < 4);
        EXPECT_EQ(engine.shown.size(), answerAt < 4 ? 1u : 0u);
        if (answerAt < 4)
            EXPECT_EQ(OcrTextBuffer, "upside\n");
        else
            EXPECT_EQ(OcrTextBuffer, "") << "no text: nothing shown, the buffer empty";
        auto upright = kitReduceColors(*kitCrop(*page, QRect(0, 0, 192, 96)), 2, 0);
        for (size_t i = 0; i < reads; ++i) {
            const EngineCall &call = engine.calls[i];
            EXPECT_EQ(call.language, 16);
            EXPECT_EQ(call.layout, 1);
            auto turned = i ? kitRotate(*upright, 9000 * int(i)) : kitCopy(*upright);
            ASSERT_EQ(QSize(call.width, call.height), QSize(turned->width(), turned->height())) << i;
            EXPECT_EQ(call.bits, std::vector<uint8_t>(turned->bits(), turned->bits() + turned->byteCount())) << i;
        }
    }
}

TEST(Recognition, BrightnessCorrectionByEntry)
{
    FilterSettings settings = plainSettings();
    settings.bGamma = true;
    settings.gammaSize = -20;
    const struct
    {
        const char *entry;
        PipelineEntry how;
        int depth;
        bool corrected;
    } cases[] = {
        {"open grey", OpenEntry, 8, true},          {"paste grey", PasteEntry, 8, false},
        {"recognize grey", RecognizeEntry, 8, false}, {"recognize colour", RecognizeEntry, 24, true},
        {"acquire", AcquireEntry, 8, false},          {"arrival", ArrivalEntry, 8, false},
        {"open 1-bit", OpenEntry, 1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(pipelineRoadSettings(settings, c.how, c.depth).brightness, c.corrected ? -20 : 0);
    }
    // A positive amount is applied by every entry but Acquire.
    settings.gammaSize = 20;
    for (const PipelineEntry &how : {PasteEntry, ArrivalEntry, RecognizeEntry, OpenEntry})
        EXPECT_EQ(pipelineRoadSettings(settings, how, 8).brightness, 20);
    EXPECT_EQ(pipelineRoadSettings(settings, AcquireEntry, 8).brightness, 0);
    settings.bGamma = false;
    EXPECT_EQ(pipelineRoadSettings(settings, OpenEntry, 8).brightness, 0);
}

// The correction reaches the page the engine reads: faint lines (grey 228
// on white) turn to ink when the page is darkened, darker ones (221) turn
// white when it is lightened.
TEST(Recognition, TheBrightnessCorrectionChangesThePageRead)
{
    const struct
    {
        int line;
        int gamma;
        bool inkBefore, inkAfter;
    } cases[] = {{228, -20, false, true}, {221, 20, true, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        auto page = whitePage(96, 40, 8);
        for (int y = 0; y < 40; ++y)
            for (int x = 6; x < 96; x += 12)
                setKitPixel(*page, x, y, c.line);
        FilterSettings settings = plainSettings();
        settings.bCameraSource = true;
        settings.bGamma = true;
        for (bool corrected : {false, true}) {
            settings.gammaSize = corrected ? c.gamma : 0;
            EngineStub engine;
            RunRecognitionPipeline(*page, settings, OpenEntry);
            ASSERT_FALSE(engine.calls.empty());
            EXPECT_EQ(inkOf(engine.calls[0]) > 0, corrected ? c.inkAfter : c.inkBefore) << corrected;
        }
    }
}

TEST(Recognition, FlowLayoutJoinsLinesOfAParagraph)
{
    const struct
    {
        const char *engine;
        int flow;
        const char *text;
    } cases[] = {
        {"hyphen-\r\nated\r\nnext", 1, "hyphenated next\n"},
        {"one\r\n\r\ntwo", 1, "one\r\n\r\ntwo\n"},
        {"end-\r\n\r\nNext", 1, "end\r\nNext\n"},
        {"a\r\nb\r\nc\r\n", 1, "a b c \n"},
        {"\r\nx", 1, " x\n"},
        {"-\r\n", 1, ""},
        {"a-\r\nb\r\nc", 0, "a-\r\nb\r\nc\n"},
        {"", 1, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.engine);
        EngineStub engine;
        engine.answer = [&c](size_t, const EngineCall &) { return std::string(c.engine); };
        FilterSettings settings = plainSettings();
        settings.flowLayout = c.flow;
        clearOcrText();
        KitImage page(64, 16, 1);
        RecognizeImage(settings, 32, 8, page.bits());
        EXPECT_EQ(OcrTextBuffer, c.text);
    }
}

// The engine's doubt marks are neither shown nor spoken, and a page whose
// text fills more than one engine buffer (a dense page, read in parts) is
// shown, spoken and kept whole.
TEST(Recognition, TheWholeTextIsShownAndSpokenWithoutDoubtMarks)
{
    auto page = textPage(320, 120, sampleLines(2), 22, 20);
    std::string marked;
    std::string plain;
    while (marked.size() < size_t(OcrTextCapacity) * 2) {
        marked += "a ma^ilbox of ^hundreds, ^^ end\r\n";
        plain += "a mailbox of hundreds,  end\r\n";
    }
    SystemRecorder record;
    EngineStub engine;
    engine.answer = [&marked](size_t, const EngineCall &) { return marked; };
    FilterSettings settings = plainSettings();
    settings.f1Speech = 1;
    EXPECT_TRUE(RunRecognitionPipeline(*page, settings, ArrivalEntry));
    EXPECT_EQ(engine.shown, std::vector<std::string>{plain + "\n"});
    EXPECT_EQ(OcrTextBuffer, plain + "\n");
    EXPECT_EQ(record->spoken, QByteArrayList{QByteArray::fromStdString(plain + "\n")});

    // The engine call itself keeps its buffer of OcrTextCapacity bytes.
    engine.answer = [](size_t, const EngineCall &) { return std::string(OcrTextCapacity + 100, 'x'); };
    KitImage bits(64, 16, 1);
    RecognizeImage(settings, 32, 8, bits.bits());
    EXPECT_EQ(OcrTextBuffer, std::string(OcrTextCapacity - 1, 'x') + "\n");
}

TEST(Recognition, OnlyTheArrivalSpeaksAndOnlyWithSpeechOn)
{
    auto page = textPage(320, 120, sampleLines(2), 22, 20);
    const struct
    {
        PipelineEntry how;
        int f1Speech;
        bool spoken;
    } cases[] = {{ArrivalEntry, 1, true}, {ArrivalEntry, 0, false}, {OpenEntry, 1, false}, {RecognizeEntry, 1, false}};
    for (const auto &c : cases) {
        SystemRecorder record;
        EngineStub engine;
        engine.answer = [](size_t, const EngineCall &) { return std::string("Spoken text"); };
        FilterSettings settings = plainSettings();
        settings.f1Speech = c.f1Speech;
        RunRecognitionPipeline(*page, settings, c.how);
        EXPECT_EQ(record->spoken, c.spoken ? QByteArrayList{"Spoken text\n"} : QByteArrayList{});
    }
}

// A page that reads without text (none in any turn, only blanks, or no
// text block: "BAD-DATA") shows nothing and says so in the status bar, and
// by voice when speech is on, whichever entry read it; so does a page too
// small to read.
TEST(Recognition, APageWithoutTextIsSaidInTheStatusBarAndByVoice)
{
    auto page = textPage(320, 120, sampleLines(2), 22, 20);
    const QString noText = QString::fromLatin1(NoTextFoundText);
    const struct
    {
        const char *engine; // every read's answer
        PipelineEntry how;
        int f1Speech;
    } cases[] = {
        {"", ArrivalEntry, 1}, {"", OpenEntry, 1},         {"BAD-DATA\r\n", RecognizeEntry, 1},
        {" \r\n", PasteEntry, 1}, {"BAD-DATA\r\n", ArrivalEntry, 0}, {"-\r\n", OpenEntry, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.engine << "\" speech " << c.f1Speech);
        SystemRecorder record;
        EngineStub engine;
        engine.answer = [&c](size_t, const EngineCall &) { return std::string(c.engine); };
        FilterSettings settings = plainSettings();
        settings.f1Speech = c.f1Speech;
        settings.flowLayout = 1;
        EXPECT_FALSE(RunRecognitionPipeline(*page, settings, c.how));
        EXPECT_TRUE(engine.shown.empty());
        EXPECT_EQ(OcrTextBuffer, "");
        EXPECT_EQ(engine.statuses, QStringList{noText});
        EXPECT_EQ(record->spoken, c.f1Speech ? QByteArrayList{"No text found on the page"} : QByteArrayList{});
    }
    SystemRecorder record;
    EngineStub engine;
    FilterSettings settings = plainSettings();
    settings.f1Speech = 1;
    auto tiny = whitePage(20, 5, 8);
    EXPECT_FALSE(RunRecognitionPipeline(*tiny, settings, OpenEntry));
    EXPECT_EQ(engine.statuses, QStringList{QString::fromLatin1(PageTooSmallText)});
    EXPECT_EQ(record->spoken, QByteArrayList{"The page is too small to read"});
}

// A page the engine fails on, or one the pipeline cannot take in, is said
// the same way: in the status bar, and by voice when speech is on. Such a
// page used to end with "Ready" and nothing heard.
TEST(Recognition, APageThatCannotBeReadIsSaidInTheStatusBarAndByVoice)
{
    auto page = textPage(320, 120, sampleLines(2), 22, 20);
    KitImage odd(64, 64, 32); // a depth the road does not take
    const QString notRead = QString::fromLatin1(PageNotReadText);
    const struct
    {
        KitImage *page;
        int engineStatus;
        int f1Speech;
    } cases[] = {{page.get(), -1, 1}, {page.get(), 12, 1}, {page.get(), 14, 0}, {&odd, 0, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "status " << c.engineStatus << " depth " << c.page->bitCount());
        SystemRecorder record;
        EngineStub engine;
        engine.status = c.engineStatus;
        FilterSettings settings = plainSettings();
        settings.f1Speech = c.f1Speech;
        EXPECT_FALSE(RunRecognitionPipeline(*c.page, settings, OpenEntry));
        EXPECT_TRUE(engine.shown.empty());
        EXPECT_EQ(engine.statuses, QStringList{notRead});
        EXPECT_EQ(record->spoken, c.f1Speech ? QByteArrayList{"The page could not be read"} : QByteArrayList{});
    }
}

// The painter shows the reading under "Preprocessing...": 10 % on the way
// to two colours, 60 % at the first read, 10 more for each further read
// (here the turns of a page without text); a page that was read leaves
// "Ready".
TEST(Recognition, TheProgressPainterShowsTheReading)
{
    static QList<QPair<QString, int>> painted;
    painted.clear();
    const ProgressSystem saved = progressSystem();
    progressSystem().paint = [](const QString &label, int percent) { painted.append({label, percent}); };
    auto page = textPage(320, 120, sampleLines(2), 22, 20);
    {
        EngineStub engine;
        engine.answer = [](size_t index, const EngineCall &) {
            // Each read comes after its stage was painted.
            EXPECT_EQ(painted.size(), qsizetype(index + 2));
            return std::string();
        };
        EXPECT_FALSE(RunRecognitionPipeline(*page, plainSettings(), OpenEntry));
        EXPECT_EQ(engine.calls.size(), 4u);
    }
    const QString label = QStringLiteral("Preprocessing...");
    EXPECT_EQ(painted, (QList<QPair<QString, int>>{{label, 10}, {label, 60}, {label, 70}, {label, 80}, {label, 90}}));
    EXPECT_EQ(nProgressStage, 0) << "the stage ends with the reading";
    {
        EngineStub engine;
        engine.answer = [](size_t, const EngineCall &) { return std::string("Text"); };
        EXPECT_TRUE(RunRecognitionPipeline(*page, plainSettings(), OpenEntry));
        EXPECT_EQ(engine.statuses, QStringList{"Ready"});
    }
    progressSystem() = saved;
}

TEST(Recognition, DeskewReadsAgainAndKeepsTheFirstTextWhenTheSecondReadFindsNothing)
{
    auto upright = textPage(480, 200, sampleLines(5), 22, 30);
    auto page = kitRotate(*upright, 300);
    ASSERT_TRUE(page);
    FilterSettings settings = plainSettings();
    settings.bDeskew = true;
    {
        EngineStub engine;
        engine.answer = [](size_t index, const EngineCall &) { return index == 0 ? "first" : "second"; };
        EXPECT_TRUE(RunRecognitionPipeline(*page, settings, OpenEntry));
        ASSERT_EQ(engine.calls.size(), 2u);
        EXPECT_NE(engine.calls[0].bits, engine.calls[1].bits) << "the second read is of the straightened page";
        EXPECT_EQ(engine.shown, std::vector<std::string>{"second\n"});
    }
    {
        EngineStub engine;
        engine.answer = [](size_t index, const EngineCall &) { return index == 0 ? "first" : ""; };
        EXPECT_TRUE(RunRecognitionPipeline(*page, settings, OpenEntry));
        ASSERT_EQ(engine.calls.size(), 2u);
        EXPECT_EQ(engine.shown, std::vector<std::string>{"first\n"}) << "the first text, as it was";
    }
}

TEST(Recognition, APaletteGifReadsLikeItsGreyCopy)
{
    QTemporaryDir dir;
    // A grey ramp page with text, written through an 8-bit colour map in
    // reversed order, so indices are not grey values.
    auto grey = textPage(200, 80, sampleLines(2), 22, 10);
    PixPtr pix = kitToPix(*grey);
    ASSERT_TRUE(pix);
    PixPtr mapped(pixCopy(nullptr, pix.get()));
    PIXCMAP *map = pixcmapCreate(8);
    for (int i = 0; i < 256; ++i)
        pixcmapAddColor(map, 255 - i, 255 - i, 255 - i);
    const int w = pixGetWidth(mapped.get()), h = pixGetHeight(mapped.get());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            l_uint32 v = 0;
            pixGetPixel(pix.get(), x, y, &v);
            pixSetPixel(mapped.get(), x, y, 255 - v);
        }
    pixSetColormap(mapped.get(), map);
    const QString gif = dir.filePath("page.gif");
    ASSERT_EQ(pixWrite(gif.toLocal8Bit().constData(), mapped.get(), IFF_GIF), 0);
    auto opened = kitOpen(gif);
    ASSERT_TRUE(opened);

    std::vector<uint8_t> seen[2];
    int i = 0;
    for (KitImage *page : {opened.get(), grey.get()}) {
        EngineStub engine;
        RunRecognitionPipeline(*page, plainSettings(), OpenEntry);
        ASSERT_FALSE(engine.calls.empty());
        EXPECT_GT(inkOf(engine.calls[0]), 100);
        seen[i++] = engine.calls[0].bits;
    }
    EXPECT_EQ(seen[0], seen[1]);
}

namespace {

// What Vellumo shows for a file: opened as a document opens it and read
// along the pipeline with the real engine, the scanner as image source
// and the lines as the engine ends them.
std::string vellumoText(const std::string &path)
{
    auto page = kitOpen(QString::fromStdString(path));
    if (!page)
        return "not opened: " + kitErrorText(kitLastError()).toStdString();
    FilterSettings settings = plainSettings();
    RecognitionSystem saved = recognitionSystem();
    recognitionSystem() = recognitionDefaultSystem();
    clearOcrText();
    RunRecognitionPipeline(*page, settings, OpenEntry);
    recognitionSystem() = saved;
    return OcrTextBuffer;
}

// What the command-line reader prints for it (before the UTF-8
// conversion): the plain text, without doubt marks, with the closing line
// feed Vellumo adds.
std::string readerText(const std::string &path)
{
    PageFile file;
    std::string error;
    RoadResult result;
    if (!file.open(path, error) || !read_file_page_road(file, 0, RoadSettings{}, result, error))
        return "not read: " + error;
    return result.text.text.empty() ? std::string() : drop_doubt_marks(result.text.text) + "\n";
}

} // namespace

// The reader and Vellumo read a file along one road: the same text for a
// grey page with light strokes, a bilevel page, a page at 600 dpi, a page
// whose file states a resolution its print belies (reduced by the 9600
// dpi, it was read as too small) and a turned page.
TEST(Recognition, VellumoReadsAFileAsTheReaderDoes)
{
    ASSERT_FALSE(test_font_path().empty()) << "no test font";
    QTemporaryDir dir;
    const TestBitmap drawn = page_forms::drawn_lines();
    struct Page
    {
        const char *name;
        PIX *pix;
        int dpi;
    };
    PIX *bilevel = page_forms::bilevel_page(drawn);
    PIX *large = page_forms::grey_page(page_forms::drawn_lines(2), 0, 255);
    const Page pages[] = {
        {"light.png", page_forms::grey_page(drawn, 170, 250, 40), 0},
        {"bilevel.png", pixCopy(nullptr, bilevel), 0},
        {"large.png", large, 600},
        {"tagged.png", pixCopy(nullptr, bilevel), 9600},
        {"turned.png", pixRotateOrth(bilevel, 2), 0},
    };
    for (const Page &p : pages) {
        SCOPED_TRACE(p.name);
        pixSetResolution(p.pix, p.dpi, p.dpi);
        const std::string path = dir.filePath(p.name).toStdString();
        ASSERT_EQ(pixWrite(path.c_str(), p.pix, IFF_PNG), 0);
        PIX *pix = p.pix;
        pixDestroy(&pix);
        const std::string read = readerText(path);
        EXPECT_LT(edit_distance(joined(text_lines(read)), page_forms::expected_text()), 5) << read;
        EXPECT_EQ(vellumoText(path), read);
    }
    pixDestroy(&bilevel);
}

// Vellumo opens and reads the page in every form the decoders take as it
// reads the plain grey page (16-bit MINISWHITE, transparency and PGM
// comments included), and shows it as print on white paper.
TEST(Recognition, EveryFormOfAPageReadsAsTheGreyPage)
{
    ASSERT_FALSE(test_font_path().empty()) << "no test font";
    QTemporaryDir dir;
    const TestBitmap drawn = page_forms::drawn_lines();
    PIX *grey = page_forms::grey_page(drawn, 0, 255);
    const std::string greyPath = dir.filePath("grey.png").toStdString();
    ASSERT_EQ(pixWrite(greyPath.c_str(), grey, IFF_PNG), 0);
    pixDestroy(&grey);
    const std::string want = vellumoText(greyPath);
    ASSERT_LT(edit_distance(joined(text_lines(want)), page_forms::expected_text()), 5) << want;
    for (const page_forms::Form &form : page_forms::forms(drawn.width, drawn.height)) {
        SCOPED_TRACE(form.name);
        const std::string path = dir.filePath("variant").toStdString();
        ASSERT_TRUE(form.write(drawn, path));
        EXPECT_EQ(vellumoText(path), want);
        // A file not opened is named by the text above.
        if (auto shown = kitOpen(QString::fromStdString(path))) {
            EXPECT_EQ(kitToQImage(*shown).pixelColor(0, 0), QColor(Qt::white)) << "the margin";
        }
    }
}

// A dense page holds more text than one engine call's buffer: Vellumo
// keeps, shows and speaks all of it, as the reader prints it.
TEST(Recognition, ADensePageIsShownWhole)
{
    ASSERT_FALSE(test_font_path().empty()) << "no test font";
    const QStringList words = sampleLines(7);
    TestBitmap drawn(1600, 2300);
    TextRenderer pen(test_font_path(), 24);
    for (int line = 0; line < 62; ++line)
        pen.draw(drawn, (words[line % 7] + u' ' + words[(line + 3) % 7]).toStdString(), 40, 60 + 36 * line);
    QTemporaryDir dir;
    const std::string path = dir.filePath("dense.png").toStdString();
    PIX *pix = page_forms::bilevel_page(drawn);
    ASSERT_EQ(pixWrite(path.c_str(), pix, IFF_PNG), 0);
    pixDestroy(&pix);
    const std::string read = readerText(path);
    EXPECT_GT(read.size(), size_t(OcrTextCapacity) + 1000);
    EXPECT_EQ(vellumoText(path), read);
}
