// Scanning through SANE's file-reading backend and its test backend: the
// devices, the pages each pixel format gives, the letter-size grey scan
// clamped to the device, failures; then the program's Select Source,
// Acquire and Esc scan, and what the image-arrival message reads.
#include "engine_stub.h"
#include "gui_support.h"
#include "sane_support.h"

#include "core/commands.h"
#include "core/appevents.h"
#include "core/imagekit.h"
#include "gui/pixmiradoc.h"

#include "page_image.h"
#include "page_text.h"
#include "text_utf8.h"

#include <QComboBox>
#include <QInputDialog>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <sane/sane.h>


#include <gtest/gtest.h>

namespace {

// The dll.conf contents that name only the file-reading pnm backend, passed to each SaneConfig
// built in this file.
const QByteArray Pnm = "pnm";

// A grey page whose pixels count up, so that any shift or swap shows.
QByteArray greyRamp(int width, int height)
{
    QByteArray pixels(width * height, '\0');
    // Pixel i holds i * 7 mod 256, so neighbours differ by 7 and the values only repeat after 256
    // pixels; pixel 37, for example, holds 259 mod 256 = 3.
    for (int i = 0; i < pixels.size(); ++i)
        pixels[i] = char(i * 7 % 256);
    return pixels;
}

// Runs the UI thread until the scan's result and the events it posts have
// been handled.
void settle()
{
    // Blocks until the scan's result is ready, then runs five rounds of posted events and
    // processing, so that events posted by the handlers of earlier events are handled too; a
    // longer chain would stay queued.
    waitForScan();
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Members are built in declaration order and destroyed in reverse. The recorder is built first and
// destroyed last, so it spans the whole program's life. The pnm configuration and the engine stub
// come after the program.
struct ScanProgram
{
    SystemRecorder record;
    StartedProgram program;
    SaneConfig sane{Pnm};
    EngineStub engine;

    // bScannerMode, nScannedImages and hArrivedImage are process-wide and outlive each test, so
    // they are reset here before anything is scanned. The engine stub answers "scanned text" to
    // every recognition call.
    explicit ScanProgram(std::initializer_list<std::pair<const char *, const char *>> values = {})
        : program(values)
    {
        bScannerMode = false;
        nScannedImages = 0;
        hArrivedImage.reset();
        engine.answer = [](size_t, const EngineCall &) { return "scanned text"; };
    }
    // The scan is stopped before the globals are reset, so that a result still being delivered
    // cannot set them again after this test ends.
    ~ScanProgram()
    {
        stopScan();
        hArrivedImage.reset();
        bScannerMode = false;
    }
    // The document the user sees now, or null when no scan has opened one.
    PixmiraDoc *active() const { return program.app->documents()->activeDocument(); }
    size_t documentCount() const { return program.app->documents()->documents().size(); }
    // A 1000 x 700 grey page for the pnm backend.
    void pageFile(std::function<void(ScanOptions &)> more = {})
    {
        // The page is written into the shared configuration folder, and the hook set by pnmReads
        // makes every later scan read it until the SaneConfig is destroyed.
        const QString file = sane.path("page.pgm");
        // Every pixel is 255, so the page is plain white.
        QByteArray pixels(1000 * 700, char(255));
        writePnm(file, "P5", 1000, 700, pixels);
        sane.pnmReads(file, std::move(more));
    }
};

} // namespace

// The pnm backend always offers two devices. An empty dll.conf then rewrites the shared folder's
// file, so no backend is left at all.
TEST(Sane, TheFileBackendListsItsTwoDevices)
{
    SaneConfig sane(Pnm);
    QString error;
    const QList<ScanDevice> devices = listScanDevices(&error);
    ASSERT_EQ(devices.size(), 2) << error.toStdString() << " (libsane1's pnm backend)";
    EXPECT_EQ(devices[0].name, "pnm:0");
    EXPECT_EQ(devices[1].name, "pnm:1");
    EXPECT_EQ(devices[0].type, "virtual device");

    SaneConfig none("");
    EXPECT_TRUE(listScanDevices(&error).isEmpty());
    // A default ScanDevice names no device, and with no backend loaded the scan fails with the
    // no-scanner text rather than a SANE status.
    const ScanResult result = scanPage({});
    EXPECT_TRUE(result.image.isNull());
    EXPECT_EQ(result.error, NoScannerText);
}

TEST(Sane, EachPixelFormatGivesItsPage)
{
    SaneConfig sane(Pnm);
    const int width = 37, height = 5;
    // P4 packs each row into whole bytes: 37 pixels need (37 + 7) / 8 = 5 bytes, so the 5 rows
    // take 25 bytes.
    QByteArray bits((width + 7) / 8 * height, '\0');
    // The high bit of the first byte is the leftmost pixel of the top row, and in P4 a set bit is
    // black.
    bits[0] = char(0x80); // the top-left pixel black
    QByteArray rgb(width * height * 3, '\0');
    // The bytes run 200, 100, 50 for every pixel, so any pixel, such as (3, 2), must read back as
    // that colour unless the channels are swapped or shifted.
    for (int i = 0; i < rgb.size(); ++i)
        rgb[i] = char(i % 3 == 0 ? 200 : i % 3 == 1 ? 100 : 50);
    const struct
    {
        const char *magic;
        QByteArray pixels;
        QImage::Format format;
    } cases[] = {
        {"P5", greyRamp(width, height), QImage::Format_Grayscale8},
        {"P4", bits, QImage::Format_Mono},
        {"P6", rgb, QImage::Format_RGB888},
    };
    // Each case overwrites the same page.pnm and sets the hook again before it scans.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.magic);
        const QString file = sane.path("page.pnm");
        writePnm(file, c.magic, width, height, c.pixels);
        sane.pnmReads(file);
        const ScanResult result = scanPage({"pnm:0", false});
        ASSERT_FALSE(result.image.isNull()) << result.error.toStdString();
        EXPECT_EQ(result.image.size(), QSize(width, height));
        EXPECT_EQ(result.image.format(), c.format);
        // Grey pages are checked pixel by pixel against the ramp at index y * width + x. This
        // catches a shifted row or a dropped byte.
        if (c.format == QImage::Format_Grayscale8) {
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    ASSERT_EQ(qGray(result.image.pixel(x, y)), uint8_t(c.pixels[y * width + x])) << x << "," << y;
        } else if (c.format == QImage::Format_Mono) {
            // Only the first pixel is black. Its right and lower neighbours must be white, so a
            // wrong bit order or row stride would show.
            EXPECT_EQ(result.image.pixel(0, 0), qRgb(0, 0, 0));
            EXPECT_EQ(result.image.pixel(1, 0), qRgb(255, 255, 255));
            EXPECT_EQ(result.image.pixel(0, 1), qRgb(255, 255, 255));
        } else {
            EXPECT_EQ(result.image.pixel(3, 2), qRgb(200, 100, 50));
        }
    }
}

TEST(Sane, AJammedScanFailsWithItsReason)
{
    SaneConfig sane(Pnm);
    const QString file = sane.path("page.pgm");
    writePnm(file, "P5", 40, 10, greyRamp(40, 10));
    // setBool must return true, so the pnm device really has the status-jammed option. A missing
    // option would make the test pass for the wrong reason.
    sane.pnmReads(file, [](ScanOptions &options) { EXPECT_TRUE(options.setBool("status-jammed", true)); });
    const ScanResult result = scanPage({"pnm:0", true});
    EXPECT_TRUE(result.image.isNull());
    // The failure text is ScanFailedText with SANE's own wording for the jammed status in place of
    // its %1.
    EXPECT_EQ(result.error, QString::fromLatin1(ScanFailedText).arg(sane_strstatus(SANE_STATUS_JAMMED)));
}

// The Esc scan puts the program into scanner mode at once. The page arrives through settle(),
// opens maximized as the first scanned image, is recognised once, then shown, spoken and beeped,
// and scanner mode ends.
TEST(Scanning, EscScansALetterPageThatArrivesReadAndSpoken)
{
    ScanProgram p({{"FilterConfig/F1Speech", "1"}});
    p.pageFile();
    p.record->spoken.clear();
    EXPECT_TRUE(p.program.frame()->sendCommand(Command::ScanPage));
    EXPECT_TRUE(bScannerMode);
    settle();
    ASSERT_TRUE(p.active());
    EXPECT_EQ(p.active()->title(), "Scanned Image1");
    EXPECT_TRUE(p.active()->frame()->isMaximized());
    ASSERT_EQ(p.engine.calls.size(), 1u);
    // The 1000 x 700 page reaches the recognition engine as 992 x 696.
    EXPECT_EQ(QSize(p.engine.calls[0].width, p.engine.calls[0].height), QSize(992, 696));
    EXPECT_EQ(p.engine.shown, std::vector<std::string>{"scanned text\n"});
    EXPECT_EQ(p.record->spoken, QByteArrayList{"scanned text\n"});
    EXPECT_EQ(p.record->beeps, 1);
    EXPECT_FALSE(bScannerMode) << "scanner mode ends once the page has arrived";

    // The watched folder's next page is read again.
    hArrivedImage = std::make_unique<KitImage>(64, 16, 8);
    // An arrival event with no image of its own takes hArrivedImage, the watched folder's page.
    // The count of scanned images goes on, so the title is Image2, and the page is released after
    // it is read.
    sendToUi(p.program.frame(), std::make_unique<ImageArrivedEvent>());
    EXPECT_EQ(p.active()->title(), "Scanned Image2");
    EXPECT_EQ(p.engine.calls.size(), 2u);
    EXPECT_FALSE(hArrivedImage);
}

TEST(Scanning, TheScannedSamplePageShowsAndSpeaksWhatTheReaderPrints)
{
    // The expected text is what the page reader prints for the sample, converted from cp1252 to
    // UTF-8, so the scan must give the same words as reading the file directly.
    const QString sample = QStringLiteral(VELLUMO_SAMPLES_DIR "/page.png");
    OcrPageImage whole;
    std::string error;
    ASSERT_TRUE(read_page_image(sample.toStdString(), whole, error)) << error;
    const PageText printed = read_page_text(whole, 1, 0);
    ASSERT_FALSE(printed.text.empty());
    const QString expected = QString::fromStdString(cp1252_to_utf8(printed.text)).trimmed();

    SystemRecorder record;
    StartedProgram program({{"FilterConfig/F1Speech", "1"}, {"FilterConfig/FlowLayout", "0"}});
    bScannerMode = false;
    nScannedImages = 0;
    SaneConfig sane(Pnm);
    const QImage page = QImage(sample).convertToFormat(QImage::Format_Grayscale8);
    ASSERT_FALSE(page.isNull());
    QByteArray pixels;
    // Only the first width bytes of each scan line are copied, because QImage may pad its lines.
    // The PNM rows must follow each other with no gap.
    for (int y = 0; y < page.height(); ++y)
        pixels.append(reinterpret_cast<const char *>(page.constScanLine(y)), page.width());
    writePnm(sane.path("sample.pgm"), "P5", page.width(), page.height(), pixels);
    sane.pnmReads(sane.path("sample.pgm"));
    record->spoken.clear();

    // The command starts the scan; settle() then delivers the page and its text.
    EXPECT_TRUE(program.frame()->sendCommand(Command::ScanPage));
    settle();
    ASSERT_TRUE(program.app->documents()->activeDocument());
    EXPECT_EQ(program.app->documents()->activeDocument()->title(), "Scanned Image1");
    EXPECT_EQ(program.text()->toPlainText().trimmed(), expected);
    ASSERT_EQ(record->spoken.size(), 1);
    EXPECT_EQ(QString::fromStdString(cp1252_to_utf8(record->spoken[0].toStdString())).trimmed(), expected);
}

// A jammed Esc scan opens no document, shows one message box with the SANE reason and ends scanner
// mode. A later watched-folder page is then still read, as the first scanned image.
TEST(Scanning, AFailedEscScanSaysWhyAndTheWatchedFolderIsReadAgain)
{
    ScanProgram p;
    p.pageFile([](ScanOptions &options) { options.setBool("status-jammed", true); });
    EXPECT_TRUE(p.program.frame()->sendCommand(Command::ScanPage));
    settle();
    EXPECT_EQ(p.documentCount(), 0u);
    ASSERT_EQ(p.record->messages.size(), 1);
    // Each recorded message is the box's title, a bar, then its text.
    EXPECT_EQ(p.record->messages[0],
              "Vellumo|" + QString::fromLatin1(ScanFailedText).arg(sane_strstatus(SANE_STATUS_JAMMED)));
    EXPECT_FALSE(bScannerMode);

    hArrivedImage = std::make_unique<KitImage>(64, 16, 8);
    sendToUi(p.program.frame(), std::make_unique<ImageArrivedEvent>());
    ASSERT_TRUE(p.active());
    EXPECT_EQ(p.active()->title(), "Scanned Image1");
    EXPECT_EQ(p.engine.calls.size(), 1u);
}

// None of these three arrivals opens a document, calls the engine or counts a scanned image: a
// scanned image outside scanner mode, a watched-folder page while an Esc scan is awaited, and an
// arrival with no page at all.
TEST(Scanning, ArrivalsOutsideTheirModeAreIgnoredAndFreed)
{
    ScanProgram p;
    // A scanned page without an Esc scan.
    sendToUi(p.program.frame(), std::make_unique<ImageArrivedEvent>(QImage(64, 16, QImage::Format_Grayscale8)));
    // A watched-folder page while an Esc scan is awaited.
    bScannerMode = true;
    hArrivedImage = std::make_unique<KitImage>(64, 16, 8);
    sendToUi(p.program.frame(), std::make_unique<ImageArrivedEvent>());
    // The watched-folder page is released even though it is ignored.
    EXPECT_FALSE(hArrivedImage) << "the ignored page is freed";
    // No page at all.
    bScannerMode = false;
    sendToUi(p.program.frame(), std::make_unique<ImageArrivedEvent>());
    EXPECT_EQ(p.documentCount(), 0u);
    EXPECT_TRUE(p.engine.calls.empty());
    EXPECT_EQ(nScannedImages, 0);
}

// With speech set off, the page still opens as a document. It is not sent to the engine, and
// FourBitText is spoken.
TEST(Scanning, AFourBitPageIsNotReadAndSaysSoWhateverSpeechIsSet)
{
    ScanProgram p({{"FilterConfig/F1Speech", "0"}});
    hArrivedImage = std::make_unique<KitImage>(64, 16, 4);
    sendToUi(p.program.frame(), std::make_unique<ImageArrivedEvent>());
    ASSERT_TRUE(p.active());
    EXPECT_EQ(p.active()->title(), "Scanned Image1");
    EXPECT_TRUE(p.engine.calls.empty());
    EXPECT_EQ(p.record->spoken, QByteArrayList{FourBitText});
}

TEST(Scanning, AcquireOpensTheScanAndReadsItOnlyWithAutoOcr)
{
    // AutoOCR is tried both off and on, with a fresh program each time.
    for (const char *autoOcr : {"0", "1"}) {
        SCOPED_TRACE(autoOcr);
        ScanProgram p({{"FilterConfig/AutoOCR", autoOcr}});
        p.pageFile();
        // Scanner mode is set beforehand to show that Acquire turns it off.
        bScannerMode = true;
        EXPECT_TRUE(p.program.frame()->sendCommand(Command::Acquire));
        EXPECT_FALSE(bScannerMode);
        settle();
        ASSERT_TRUE(p.active());
        EXPECT_EQ(p.active()->title(), "Scanned Image1");
        EXPECT_FALSE(p.active()->frame()->isMaximized());
        // The engine is called only when AutoOCR is "1". In both cases the page opens as a
        // document that is not maximized.
        EXPECT_EQ(p.engine.calls.size(), autoOcr[0] == '1' ? 1u : 0u);
        EXPECT_TRUE(p.record->spoken.isEmpty()) << "Acquire does not speak";
    }
}

TEST(Scanning, SelectSourceListsTheDevicesAndScansUseTheChosenOne)
{
    ScanProgram p;
    QStringList offered;
    // The handler takes the next QInputDialog, records its list and chooses the second device.
    // value(1) gives an empty string if fewer than two are offered.
    onNextDialog<QInputDialog>([&offered](QInputDialog *dialog) {
        offered = dialog->comboBoxItems();
        dialog->setTextValue(offered.value(1));
        dialog->accept();
    });
    EXPECT_TRUE(p.program.frame()->sendCommand(Command::SelectSource));
    ASSERT_EQ(offered.size(), 2);
    // Each item begins with the device name followed by a space.
    EXPECT_TRUE(offered[0].startsWith("pnm:0 "));
    EXPECT_EQ(p.program.app->scanDevice(), "pnm:1");

    // A device that is gone makes the scan fail with a message.
    SaneConfig none("");
    // The chosen pnm:1 no longer exists, so Acquire fails with one message and opens nothing.
    EXPECT_TRUE(p.program.frame()->sendCommand(Command::Acquire));
    settle();
    EXPECT_EQ(p.documentCount(), 0u);
    ASSERT_EQ(p.record->messages.size(), 1);
    EXPECT_TRUE(p.record->messages[0].startsWith("Vellumo|The scan failed: ")) << p.record->messages[0].toStdString();
}

// A scan that fails says why in a box, and with speech on the same words
// are heard as the box opens; with speech off only the box shows.
TEST(Scanning, AFailedScanIsHeardWithSpeechOn)
{
    // Three failures, each run with speech off and on, make six runs. Each run builds its own
    // program.
    const struct
    {
        const char *what;
        int command;
        bool jammed; // else no scanner at all
    } cases[] = {
        {"Esc scan, jammed", Command::ScanPage, true},
        {"Acquire, no scanner", Command::Acquire, false},
        {"Select Source, no scanner", Command::SelectSource, false},
    };
    for (const auto &failure : cases)
        for (const char *speech : {"0", "1"}) {
            SCOPED_TRACE(std::string(failure.what) + ", F1Speech " + speech);
            ScanProgram p({{"FilterConfig/F1Speech", speech}});
            // Every run sets a jammed page, but only the Esc-scan case reaches it. The other cases
            // empty dll.conf, so no device is found.
            p.pageFile([](ScanOptions &options) { options.setBool("status-jammed", true); });
            std::unique_ptr<SaneConfig> none;
            if (!failure.jammed)
                none = std::make_unique<SaneConfig>("");
            p.record->spoken.clear();
            EXPECT_TRUE(p.program.frame()->sendCommand(failure.command));
            settle();
            const QString said = failure.jammed
                                     ? QString::fromLatin1(ScanFailedText).arg(sane_strstatus(SANE_STATUS_JAMMED))
                                     : QString::fromLatin1(NoScannerText);
            EXPECT_EQ(p.record->messages, QStringList{"Vellumo|" + said});
            // The same words as the box are spoken, as Latin-1 bytes, only when F1Speech is "1".
            EXPECT_EQ(p.record->spoken, speech[0] == '1' ? QByteArrayList{said.toLatin1()} : QByteArrayList{});
            EXPECT_EQ(p.documentCount(), 0u);
        }
}

// A watched-folder page that arrives while the user is in another program
// brings the frame to the front and is read aloud; that return is the
// program's own, so "Vellumo Ready" does not talk over the page. The
// user's own return is still announced.
TEST(Scanning, AWatchedPageReadWhileTheProgramIsLeftIsNotTalkedOver)
{
    // Emitting applicationStateChanged by hand stands in for the desktop's reports of the program
    // losing and regaining focus.
    ScanProgram p({{"FilterConfig/F1Speech", "1"}});
    p.record->spoken.clear();
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    hArrivedImage = std::make_unique<KitImage>(64, 16, 8);
    sendToUi(p.program.frame(), std::make_unique<ImageArrivedEvent>());
    // The desktop reports the frame's coming to the front afterwards.
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    // The return caused by the page arriving is followed by the page's text only, with no
    // ReadyText.
    EXPECT_EQ(p.record->spoken, QByteArrayList{"scanned text\n"});

    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    // A later leave-and-return made by the user is announced with ReadyText as usual.
    EXPECT_EQ(p.record->spoken, (QByteArrayList{"scanned text\n", ReadyText}));

    // A page read while the user is in the program changes nothing of that.
    hArrivedImage = std::make_unique<KitImage>(64, 16, 8);
    // This page arrives while the program is active, so the following return is announced again.
    sendToUi(p.program.frame(), std::make_unique<ImageArrivedEvent>());
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(p.record->spoken, (QByteArrayList{"scanned text\n", ReadyText, "scanned text\n", ReadyText}));
}
