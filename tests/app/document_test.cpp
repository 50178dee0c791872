// Page documents in the frame: opening and the recent files, page moves and
// titles, the image commands, the clipboard and the selection, the zoom,
// saving, printing, and the progress bar in the status bar.
#include "engine_stub.h"
#include "gui_support.h"
#include "imaging_support.h"

#include "core/commands.h"
#include "core/imageglue.h"
#include "core/imagestate.h"
#include "core/ocrtext.h"
#include "core/progress.h"
#include "gui/imageopendlg.h"
#include "gui/pixmiradoc.h"
#include "gui/pixmiraview.h"

#include "vellumo/ocr.h"
#include "page_image.h"
#include "page_text.h"
#include "text_utf8.h"

#include <QClipboard>
#include <QMdiArea>
#include <QMimeData>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Each test makes its own Documents, so the program, its recorder and the temporary directory
// start fresh and are gone when the test ends.
struct Documents
{
    // Declared first, so it exists before the program starts and is destroyed after it.
    SystemRecorder record;
    StartedProgram program;
    QTemporaryDir dir;

    TextWindow *text() const { return program.text(); }
    MainFrame *frame() const { return program.frame(); }
    DocTemplate *docs() const { return program.app->documents(); }
    PixmiraDoc *active() const { return docs()->activeDocument(); }
    // Refreshes every command's enabled state before reading one, so the answer follows the page
    // moves made just before.
    bool enabled(int command) const
    {
        frame()->updateCommands();
        return frame()->commandAction(command)->isEnabled();
    }
    // Writes the three-page TIFF and returns its path; its pages are 64 x 40 and 80 x 48, and the
    // page shown after opening is 96 x 56.
    QString threePages() { return writeThreePageTiff(dir.filePath("three.tif")); }
    PixmiraDoc *open(const QString &path)
    {
        // Null when the file did not open; otherwise whichever document became active.
        return frame()->openDocumentFile(path) ? active() : nullptr;
    }
    PixmiraDoc *adopt(std::unique_ptr<KitImage> image, const QString &title = QStringLiteral("Page"))
    {
        // Makes a document from an image held only in memory, titled "Page" unless another title
        // is given.
        return docs()->newDocument(std::make_unique<ImageObject>(std::move(image)), title);
    }
    void activate(PixmiraDoc *doc) { frame()->mdiArea()->setActiveSubWindow(doc->frame()); }
    void close(PixmiraDoc *doc)
    {
        // Closes the document's window, then runs the deferred deletions so the document is gone
        // before the next check.
        doc->frame()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

void drag(PixmiraView *view, QPoint from, QPoint to)
{
    // The tests pass image pixel coordinates here, and the selection and region checks rely on
    // them mapping one to one.
    QWidget *port = view->viewport();
    QTest::mousePress(port, Qt::LeftButton, {}, from);
    QTest::mouseMove(port, to);
    QTest::mouseRelease(port, Qt::LeftButton, {}, to);
}

std::unique_ptr<KitImage> clipboardImage()
{
    return kitFromClipboard();
}

QString pdfInfo(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // Waits up to 30 seconds and returns standard output only, so a tool that is missing or fails
    // gives an empty string and the checks that follow fail.
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

TEST(Documents, ThreePageTiffPagesTitlesAndEnabledStates)
{
    Documents d;
    const QString path = d.threePages();
    PixmiraDoc *doc = d.open(path);
    ASSERT_TRUE(doc);
    // Opening shows only the file name; after a page move, the title becomes the full path
    // followed by the page's size and colours.
    EXPECT_EQ(doc->title(), "three.tif");
    EXPECT_EQ(doc->image()->pageCount(), 3);
    // Opening steps through every page, so the last one is shown.
    EXPECT_EQ(doc->image()->currentPage(), 2);
    EXPECT_EQ(d.frame()->statusText(), "Ready");
    EXPECT_FALSE(d.enabled(Command::PageNext));
    EXPECT_FALSE(d.enabled(Command::PageLast));
    EXPECT_TRUE(d.enabled(Command::PageFirst));
    EXPECT_TRUE(d.enabled(Command::PagePrevious));

    // Moving to page 0 rewrites the title to "path - 64 x 40, 2 Colors", so each page shows its
    // own size.
    EXPECT_TRUE(d.frame()->sendCommand(Command::PageFirst));
    EXPECT_EQ(doc->image()->currentPage(), 0);
    EXPECT_EQ(doc->title(), path + " - 64 x 40, 2 Colors");
    EXPECT_FALSE(d.enabled(Command::PagePrevious));
    EXPECT_TRUE(d.enabled(Command::PageNext));
    EXPECT_TRUE(d.frame()->sendCommand(Command::PageNext));
    EXPECT_EQ(doc->title(), path + " - 80 x 48, 2 Colors");
    EXPECT_TRUE(d.frame()->sendCommand(Command::PageLast));
    EXPECT_EQ(doc->image()->currentPage(), 2);
    EXPECT_TRUE(d.frame()->sendCommand(Command::PagePrevious));
    EXPECT_EQ(doc->image()->currentPage(), 1);

    // The second format, and 16 colours by the first.
    PixmiraDoc *colour = d.adopt(std::make_unique<KitImage>(30, 20, 24));
    // The title is built from the given name and the image's size and depth: 24 bits read "24-Bit
    // Color", and 4 bits "16 Colors".
    colour->updateStatusText("photo.png");
    EXPECT_EQ(colour->title(), "photo.png - 30 x 20, 24-Bit Color");
    PixmiraDoc *sixteen = d.adopt(std::make_unique<KitImage>(8, 6, 4));
    sixteen->updateStatusText("icon.bmp");
    EXPECT_EQ(sixteen->title(), "icon.bmp - 8 x 6, 16 Colors");
    // The active document is now the last one adopted, a single image.
    EXPECT_FALSE(d.enabled(Command::PageNext)) << "a single image has no next page";
    EXPECT_FALSE(d.enabled(Command::PagePrevious));
}

TEST(Documents, ImageCommandsOpenUntitledDocumentsAndLeaveThePage)
{
    Documents d;
    PixmiraDoc *doc = d.open(d.threePages());
    ASSERT_TRUE(doc);
    // A deep copy made before any command, to prove later that the commands worked on copies.
    const auto before = kitCopy(*doc->image()->image());
    const struct
    {
        int command;
        QSize size;
    } cases[] = {{Command::RotateLeft, {56, 96}}, {Command::Flip, {96, 56}}, {Command::Invert, {96, 56}}};
    for (const auto &c : cases) {
        // Each command acts on the active document, so the page is made active again after the
        // previous result took over.
        d.activate(doc);
        const size_t count = d.docs()->documents().size();
        ASSERT_TRUE(d.frame()->sendCommand(c.command)) << c.command;
        ASSERT_EQ(d.docs()->documents().size(), count + 1);
        PixmiraDoc *made = d.active();
        ASSERT_NE(made, doc);
        EXPECT_EQ(made->title(), "Untitled");
        EXPECT_EQ(QSize(made->image()->image()->width(), made->image()->image()->height()), c.size);
        // The new result becomes the current image, the one that zoom works from.
        EXPECT_EQ(hCurrentImage, made->image()->image());
        EXPECT_TRUE(sameImage(*doc->image()->image(), *before)) << "the page is as it was";
    }
    // After the loop, the active document is the Invert result.
    EXPECT_EQ(kitPixel(*d.active()->image()->image(), 2, 3), 1) << "inverted: the square is white";
    // Only the opened TIFF is in the list.
    EXPECT_TRUE(d.program.app->store().recentFiles().size() == 1) << "results join no recent list";
}

TEST(Documents, CopyTheWholePageOrTheDraggedRegion)
{
    Documents d;
    PixmiraDoc *doc = d.open(d.threePages());
    ASSERT_TRUE(doc);
    const KitImage &page = *doc->image()->image();
    PixmiraView *view = doc->view();
    EXPECT_FALSE(rcSelection.isSet()) << "a new view clears the selection";

    ASSERT_TRUE(d.frame()->sendCommand(Command::EditCopy));
    auto whole = clipboardImage();
    ASSERT_TRUE(whole);
    EXPECT_TRUE(sameImage(*whole, page));

    drag(view, QPoint(1, 2), QPoint(4, 4)); // 3 x 2
    EXPECT_EQ(hSelectionWnd, view);
    // The press point gives left and top and the release point right and bottom; the copy is right
    // minus left by bottom minus top, 4 - 1 = 3 by 4 - 2 = 2.
    EXPECT_EQ(rcSelection.left, 1);
    EXPECT_EQ(rcSelection.bottom, 4);
    ASSERT_TRUE(d.frame()->sendCommand(Command::EditCopy));
    auto region = clipboardImage();
    ASSERT_TRUE(region);
    ASSERT_EQ(QSize(region->width(), region->height()), QSize(3, 2));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(kitPixel(*region, x, y), kitPixel(page, 1 + x, 2 + y));

    drag(view, QPoint(20, 20), QPoint(22, 22)); // 2 x 2 keeps the selection
    EXPECT_EQ(rcSelection.left, 1);
    EXPECT_EQ(rcSelection.right, 4);
    // A drag that starts outside the 96 x 56 page also leaves the selection as it was.
    drag(view, QPoint(200, 150), QPoint(10, 10)); // starts outside the image
    EXPECT_EQ(rcSelection.left, 1);
    EXPECT_EQ(rcSelection.top, 2);

    // Dragged to the far corner and beyond: clamped to the image.
    drag(view, QPoint(5, 5), QPoint(300, 300));
    // Clamped to width minus 1 and height minus 1 of the 96 x 56 page.
    EXPECT_EQ(rcSelection.right, 95);
    EXPECT_EQ(rcSelection.bottom, 55);
}

TEST(Documents, CopyClipsTheSelectionToTheActiveImage)
{
    Documents d;
    PixmiraDoc *small = d.adopt(std::make_unique<KitImage>(20, 10, 8), "small");
    PixmiraDoc *big = d.adopt(std::make_unique<KitImage>(120, 80, 8), "big");
    // The selection is global rather than held by a document, so one dragged on big still applies
    // when small is copied.
    drag(big->view(), QPoint(10, 5), QPoint(100, 70));
    ASSERT_EQ(rcSelection.right, 100);
    d.activate(small);
    ASSERT_TRUE(d.frame()->sendCommand(Command::EditCopy));
    auto copied = clipboardImage();
    ASSERT_TRUE(copied);
    EXPECT_EQ(QSize(copied->width(), copied->height()), QSize(10, 5)) << "(10, 5) to the small image's corner";

    // The clipboard is emptied first, so any image found afterwards could only come from this
    // copy.
    QGuiApplication::clipboard()->clear();
    rcSelection = SelectionRect{50, 40, 60, 50}; // wholly outside the small image
    d.activate(small);
    ASSERT_TRUE(d.frame()->sendCommand(Command::EditCopy));
    // No part of the selection lies on the 20 x 10 page, so no image goes to the clipboard even
    // though the command itself succeeds.
    EXPECT_FALSE(kitClipboardHasImage());
}

TEST(Documents, CutCopiesThePageAndClosesIt)
{
    Documents d;
    PixmiraDoc *doc = d.adopt(textPage(50, 30, {QStringLiteral("x")}, 20, 20));
    // Copied before the cut, because the cut closes the document and deletes its image.
    const auto page = kitCopy(*doc->image()->image());
    ASSERT_TRUE(d.frame()->sendCommand(Command::EditCut));
    // The cut closes the window through a deferred deletion, which is run before the list is
    // checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(d.docs()->documents().empty());
    auto copied = clipboardImage();
    ASSERT_TRUE(copied);
    EXPECT_TRUE(sameImage(*copied, *page));
}

TEST(Documents, ZoomStepsAndNormalViewing)
{
    Documents d;
    PixmiraDoc *doc = d.open(d.threePages());
    ASSERT_TRUE(doc);
    ASSERT_EQ(hCurrentImage, doc->image()->image());
    const size_t pages = d.docs()->documents().size();
    // Each title is the previous factor times 1.25, rounded to two places: 1.5625 shows as 1.56,
    // 1.953125 as 1.95, up to 1.25 to the eleventh power, about 11.64.
    const char *titles[] = {"1.25", "1.56", "1.95", "2.44", "3.05", "3.81", "4.77", "5.96", "7.45", "9.31", "11.64"};
    for (const char *title : titles) {
        ASSERT_TRUE(d.frame()->sendCommand(Command::ZoomIn));
        ASSERT_TRUE(d.docs()->zoomDocument());
        EXPECT_EQ(d.docs()->zoomDocument()->title(), QStringLiteral("Zoomed Image ") + title);
        // Each step replaces the zoom document instead of adding another.
        EXPECT_EQ(d.docs()->documents().size(), pages + 1) << "one zoom window at a time";
    }
    // 96 times 1.25 to the eleventh power, computed in float, is about 1117.58, which int()
    // truncates to 1117.
    EXPECT_EQ(d.docs()->zoomDocument()->image()->image()->width(), int(96 * 1.25f * 1.25f * 1.25f * 1.25f * 1.25f *
                                                                         1.25f * 1.25f * 1.25f * 1.25f * 1.25f * 1.25f));
    PixmiraDoc *eleventh = d.docs()->zoomDocument();
    EXPECT_TRUE(d.frame()->sendCommand(Command::ZoomIn));
    EXPECT_EQ(d.docs()->zoomDocument(), eleventh) << "the twelfth step does nothing";
    EXPECT_NEAR(fZoomFactor, 11.64f, 0.01f);
    EXPECT_TRUE(d.docs()->zoomDocument()->frame()->isMaximized());

    ASSERT_TRUE(d.frame()->sendCommand(Command::ZoomOut));
    // 11.64 times 0.75 is 8.73, so Zoom Out is expected to scale by three quarters rather than
    // divide by 1.25, which would give 9.31.
    EXPECT_EQ(d.docs()->zoomDocument()->title(), "Zoomed Image 8.73");
    ASSERT_TRUE(d.frame()->sendCommand(Command::NormalViewing));
    // The zoom window is removed through a deferred deletion, which is run before it is looked
    // for.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(d.docs()->zoomDocument());
    EXPECT_EQ(fZoomFactor, 1.0f);
    EXPECT_EQ(d.docs()->documents().size(), pages);
}

TEST(Documents, ZoomStopsBeforeThePixelLimit)
{
    Documents d;
    PixmiraDoc *doc = d.adopt(std::make_unique<KitImage>(3000, 3000, 1));
    // Zoom works from hCurrentImage, which is set here to this page directly.
    hCurrentImage = doc->image()->image();
    for (int step = 0; step < 4; ++step)
        ASSERT_TRUE(d.frame()->sendCommand(Command::ZoomIn));
    // At 2.44, the 3000 x 3000 page becomes about 7324 x 7324, some 53.6 million pixels; at 3.05
    // it would be about 9155 x 9155, some 83.8 million.
    EXPECT_EQ(d.docs()->zoomDocument()->title(), "Zoomed Image 2.44");
    EXPECT_TRUE(d.frame()->sendCommand(Command::ZoomIn));
    EXPECT_EQ(d.docs()->zoomDocument()->title(), "Zoomed Image 2.44") << "3.05 would pass 2^26 pixels";
    EXPECT_NEAR(fZoomFactor, 2.44f, 0.01f);
    // Ends the zoom directly, so the global zoom state does not carry into later tests.
    d.docs()->onNormalViewing();
}

TEST(Documents, ZoomAfterThePageClosedDoesNothing)
{
    Documents d;
    PixmiraDoc *first = d.open(d.threePages());
    PixmiraDoc *second = d.adopt(std::make_unique<KitImage>(40, 30, 8));
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(d.frame()->sendCommand(Command::Invert)); // the result becomes the current image
    PixmiraDoc *result = d.active();
    ASSERT_EQ(hCurrentImage, result->image()->image());
    // Closing the document that holds the current image clears hCurrentImage.
    d.close(result);
    EXPECT_EQ(hCurrentImage, nullptr);
    d.activate(first);
    // Zoom reads hCurrentImage, not the active document, so with it null the command succeeds but
    // opens nothing and leaves the factor at 1.
    EXPECT_TRUE(d.frame()->sendCommand(Command::ZoomIn));
    EXPECT_FALSE(d.docs()->zoomDocument());
    EXPECT_EQ(fZoomFactor, 1.0f);

    // A zoom whose source page closes keeps its own image.
    hCurrentImage = second->image()->image();
    d.activate(second);
    ASSERT_TRUE(d.frame()->sendCommand(Command::ZoomIn));
    // The source page is closed while its zoom window stays open.
    d.close(second);
    PixmiraDoc *zoom = d.docs()->zoomDocument();
    ASSERT_TRUE(zoom);
    // Painting the zoom after its source is gone shows that it draws from its own image.
    zoom->view()->viewport()->repaint();
    d.activate(zoom);
    // Zoom In from the zoom window itself keeps the same zoom document.
    EXPECT_TRUE(d.frame()->sendCommand(Command::ZoomIn));
    EXPECT_EQ(d.docs()->zoomDocument(), zoom);
    d.close(zoom);
    EXPECT_EQ(fZoomFactor, 1.0f) << "closing the zoom window ends the zoom";
}

TEST(Documents, RecentFilesAndDroppedFiles)
{
    Documents d;
    QStringList paths;
    // Five files of different widths, opened in turn, so each goes to the front of the recent
    // list.
    for (int i = 0; i < 5; ++i) {
        const QString path = d.dir.filePath(QStringLiteral("page%1.png").arg(i));
        ASSERT_EQ(kitSave(KitImage(10 + i, 10, 8), path), KitError::None);
        paths.append(path);
        ASSERT_TRUE(d.open(path));
    }
    // The list keeps four entries, newest first, so page0 has fallen off the end.
    EXPECT_EQ(d.program.app->store().recentFiles(), (QStringList{paths[4], paths[3], paths[2], paths[1]}));
    EXPECT_FALSE(d.frame()->openDocumentFile(d.dir.filePath("absent.png")));
    EXPECT_EQ(d.record->messages.size(), 1) << "the kit's error is shown";
    EXPECT_EQ(d.docs()->documents().size(), 5u) << "no window for a file that did not open";

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(paths[0])});
    // The frame must accept the drag-enter before a drop is sent, so that is checked first.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(d.frame(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(d.frame(), &drop);
    // The drop opens page0 as a sixth document and moves it back to the front of the recent list.
    ASSERT_EQ(d.docs()->documents().size(), 6u);
    EXPECT_EQ(d.active()->title(), "page0.png");
    EXPECT_EQ(d.program.app->store().recentFiles().first(), paths[0]);
}

namespace {
// The path that the save prompt answers with; each step sets it before saving, and an empty path
// is taken as a cancel.
QString savePath;
QString answerSave(const QString &, const QString &)
{
    return savePath;
}
} // namespace

TEST(Documents, SaveWritesAFileThatReadsBackAndACancelSaysNothing)
{
    Documents d;
    PixmiraDoc *doc = d.adopt(textPage(61, 33, {QStringLiteral("Save")}, 18, 22));
    // The previous prompt is kept and put back at the end, because saveDialogSystem() is shared by
    // every test.
    auto saved = saveDialogSystem().askSavePath;
    saveDialogSystem().askSavePath = answerSave;
    savePath = d.dir.filePath("saved.png");
    ASSERT_TRUE(d.frame()->sendCommand(Command::FileSave));
    // Reads the written file back and compares it pixel for pixel with the page.
    auto back = kitOpen(savePath);
    ASSERT_TRUE(back);
    EXPECT_TRUE(sameImage(*back, *doc->image()->image()));

    savePath.clear();
    // An empty answer makes save return Cancelled and shows no message.
    EXPECT_EQ(doc->image()->save(0), KitError::Cancelled);
    savePath = d.dir.filePath("nowhere/saved.png");
    // A folder that does not exist makes the write fail; recorded messages take the form
    // "title|text".
    EXPECT_EQ(doc->image()->save(0), KitError::WriteFailed);
    EXPECT_EQ(d.record->messages, QStringList{"Vellumo|The file cannot be written"}) << "only the failure is shown";
    saveDialogSystem().askSavePath = saved;
}

TEST(Documents, PrintsEveryPageAtItsPhysicalSize)
{
    const struct
    {
        int pelsPerMeter;
        QSize size; // at 1200 dpi
    } sizes[] = {{11811, {5100, 6600}}, {0, {7650, 9900}}, {39, {7650, 9900}}};
    for (const auto &c : sizes) {
        KitHeader header{1275, 1650, 1, c.pelsPerMeter, c.pelsPerMeter};
        EXPECT_EQ(printSize(header, 1200, 1200), c.size) << c.pelsPerMeter;
    }
    // 11811 x 0.0254 is 299.9994, which gives 300; 5906 x 0.0254 is 150.0124, which gives 151.
    EXPECT_EQ(printDpi(11811), 300);
    EXPECT_EQ(printDpi(5906), 151) << "rounded up";

    Documents d;
    PixmiraDoc *doc = d.open(d.threePages());
    ASSERT_TRUE(doc);
    // Printing starts on page 0, so the check after it shows that the page was put back.
    d.frame()->sendCommand(Command::PageFirst);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = d.dir.filePath("three.pdf");
    printer.setOutputFileName(pdf);
    d.docs()->printDocument(*doc, printer, false);
    EXPECT_EQ(doc->image()->currentPage(), 0) << "back on the page it was";
    // The status bar is left showing the last page printed.
    EXPECT_EQ(d.frame()->statusText(), "Page 3");
    const QString info = pdfInfo(QStringLiteral("pdfinfo"), {pdf});
    // pdfinfo must count three pages, one for each page of the TIFF.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("Pages:\\s+3\\n")).match(info).hasMatch()) << info.toStdString();

    // A page with a resolution and one without, as the PDF holds them.
    const struct
    {
        int pelsPerMeter;
        QString ppi;
    } pages[] = {{11811, "300"}, {0, "200"}};
    for (const auto &c : pages) {
        auto image = std::make_unique<KitImage>(1275, 1650, 8);
        // Pixels per metre for x and y, the same unit as the header's field.
        image->setResolution(c.pelsPerMeter, c.pelsPerMeter);
        PixmiraDoc *page = d.adopt(std::move(image));
        const QString file = d.dir.filePath(QStringLiteral("page%1.pdf").arg(c.ppi));
        printer.setOutputFileName(file);
        d.docs()->printDocument(*page, printer, false);
        // pdfimages -list prints two header lines, so the first image is on the third row; after
        // the spaces are simplified, field 3 is its width and fields 12 and 13 its x and y ppi.
        const QStringList rows = pdfInfo(QStringLiteral("pdfimages"), {"-list", file}).split(u'\n');
        ASSERT_GE(rows.size(), 3) << file.toStdString();
        const QStringList fields = rows[2].simplified().split(u' ');
        ASSERT_GE(fields.size(), 14);
        EXPECT_EQ(fields[3], "1275");
        EXPECT_EQ(fields[12], c.ppi) << "x-ppi: 1275 pixels over " << (c.ppi == "300" ? "4.25" : "6.375") << " inches";
        EXPECT_EQ(fields[13], c.ppi);
    }
}

TEST(Documents, OneBitCommands)
{
    Documents d;
    // DeSkew makes an "Untitled" page of the crop size.
    PixmiraDoc *text = d.adopt(textPage(700, 400, sampleLines(5), 22, 50));
    ASSERT_TRUE(d.frame()->sendCommand(Command::Deskew));
    PixmiraDoc *straight = d.active();
    ASSERT_NE(straight, text);
    EXPECT_EQ(straight->title(), "Untitled");
    EXPECT_EQ(straight->image()->image()->bitCount(), 1);
    // The straightened page is 28 x 8 pixels smaller than the 700 x 400 text page.
    EXPECT_EQ(QSize(straight->image()->image()->width(), straight->image()->image()->height()), QSize(672, 392));
    // The progress stage is back at 0 after the command, so no stage label stays in the status
    // bar.
    EXPECT_EQ(nProgressStage, 0);

    d.activate(text);
    ASSERT_TRUE(d.frame()->sendCommand(Command::MeasureLines));
    ASSERT_EQ(d.record->messages.size(), 1);
    // Five lines of text were drawn, and five are measured.
    EXPECT_TRUE(d.record->messages[0].startsWith("Text Lines|Number of lines measured = 5"));

    // A blank 320 x 240 1-bit page gives the dewarp nothing to work on.
    d.adopt(std::make_unique<KitImage>(320, 240, 1));
    const size_t count = d.docs()->documents().size();
    ASSERT_TRUE(d.frame()->sendCommand(Command::StraightenLines));
    EXPECT_EQ(d.record->messages.last(), "Vellumo|Unable to Dewarp Image - Try Selecting a Region");
    // The failure opens no document.
    EXPECT_EQ(d.docs()->documents().size(), count);

    // Straighten Lines takes a 1-bit page whole, an 8-bit one cropped.
    QStringList lines;
    // Twenty-one lines in all, enough to fill the tall page.
    for (int i = 0; i < 3; ++i)
        lines += sampleLines(7);
    auto page = textPage(1100, 1400, lines, 22, 50);
    const struct
    {
        std::unique_ptr<KitImage> page;
        QSize size;
    } pages[] = {{kitReduceColors(*page, 2, 0), {1100, 1400}}, {kitCopy(*page), {1088, 1392}}};
    for (const auto &c : pages) {
        d.adopt(kitCopy(*c.page));
        ASSERT_TRUE(d.frame()->sendCommand(Command::StraightenLines));
        const KitImage *result = d.active()->image()->image();
        EXPECT_EQ(d.active()->title(), "Untitled");
        EXPECT_EQ(result->bitCount(), 1);
        EXPECT_EQ(QSize(result->width(), result->height()), c.size);
    }

    // Too small to crop: nothing opens, nothing is measured.
    d.adopt(std::make_unique<KitImage>(20, 5, 8));
    ASSERT_TRUE(d.frame()->sendCommand(Command::Despeckle));
    ASSERT_TRUE(d.frame()->sendCommand(Command::MeasureLines));
    // count was taken with the blank page open; the two straighten inputs, their two results and
    // the small page make five more, so Despeckle and Measure Lines opened nothing.
    EXPECT_EQ(d.docs()->documents().size(), count + 5);
    // Still only the measure message and the dewarp message, so the small page showed nothing.
    EXPECT_EQ(d.record->messages.size(), 2);
}

TEST(Documents, ResolutionEnhancementDoublesAGreyPage)
{
    Documents d;
    d.adopt(std::make_unique<KitImage>(31, 17, 24));
    ASSERT_TRUE(d.frame()->sendCommand(Command::ResolutionEnhancement));
    EXPECT_EQ(d.active()->title(), "Untitled");
    EXPECT_EQ(d.active()->image()->image()->bitCount(), 8);
    // 31 doubled is 62, and the 24-bit page becomes 8-bit.
    EXPECT_EQ(d.active()->image()->image()->width(), 62);
}

TEST(View, DrawnSizeAndTheProgressBar)
{
    const struct
    {
        QSize image, client;
        bool scaled;
        QSize drawn;
    } cases[] = {
        {{800, 600}, {400, 400}, false, {800, 600}},
        {{800, 600}, {400, 400}, true, {400, 300}},
        {{800, 1600}, {400, 400}, true, {200, 400}},
        {{300, 900}, {400, 400}, true, {300, 900}}, // no wider than the client
    };
    // Scaled drawing keeps the aspect: 800 x 600 into 400 wide gives 400 x 300, and 800 x 1600 is
    // held to the 400 height as 200 x 400; unscaled drawing keeps the full size.
    for (const auto &c : cases)
        EXPECT_EQ(drawnSize(c.image, c.client, c.scaled), c.drawn);

    Documents d;
    PixmiraDoc *doc = d.adopt(std::make_unique<KitImage>(30, 20, 8));
    // Painted once, so the view is laid out before the mouse moves over it.
    doc->view()->viewport()->repaint();
    QTest::mouseMove(doc->view()->viewport(), QPoint(7, 12));
    // Each coordinate is right-aligned in four characters.
    EXPECT_EQ(d.frame()->statusText(), "x =    7 y =   12");

    nProgressStage = 5;
    // With stage 5 set, DrawProgress names that stage in the status bar and shows 40 on the bar.
    DrawProgress(nullptr, 40, 0, 0);
    EXPECT_EQ(d.frame()->statusText(), "DeSkew...");
    EXPECT_EQ(d.frame()->progressShown(), 40);
    nProgressStage = 0;
    d.frame()->setStatusText("Ready");
    // Setting a plain status text hides the bar, which is reported as -1.
    EXPECT_EQ(d.frame()->progressShown(), -1);
}


TEST(View, WindowsFitTheirPagesAndTheZoomFillsTheArea)
{
    Documents d;
    // The frame gets a fixed size, and a short wait lets it be laid out before any page opens.
    d.frame()->resize(900, 700);
    QTest::qWait(50);
    // Room enough: the window fits the page exactly, without scroll bars
    // (a new window starts smaller than the page).
    PixmiraDoc *doc = d.adopt(std::make_unique<KitImage>(300, 200, 8));
    QTest::qWait(50);
    PixmiraView *view = doc->view();
    // The viewport equals the 300 x 200 page exactly.
    EXPECT_EQ(view->viewport()->size(), QSize(300, 200));
    EXPECT_FALSE(view->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(view->verticalScrollBar()->isVisible());

    // Too large: the window stays within the area and scrolls.
    PixmiraDoc *large = d.adopt(std::make_unique<KitImage>(3000, 2000, 8));
    QTest::qWait(50);
    // The MDI area's visible rectangle, against which both the large window and the maximised zoom
    // window are compared.
    const QRect area = d.frame()->mdiArea()->viewport()->rect();
    EXPECT_TRUE(area.contains(large->frame()->geometry()));
    EXPECT_TRUE(large->view()->verticalScrollBar()->isVisible());
    EXPECT_GT(large->view()->verticalScrollBar()->maximum(), 0);

    // The zoom window is shown maximised, not shrunk to its page.
    hCurrentImage = doc->image()->image();
    ASSERT_TRUE(d.frame()->sendCommand(Command::ZoomIn));
    QTest::qWait(50);
    PixmiraDoc *zoom = d.docs()->zoomDocument();
    ASSERT_TRUE(zoom);
    EXPECT_TRUE(zoom->frame()->isMaximized());
    EXPECT_EQ(zoom->frame()->geometry(), area);
    // Ends the zoom, so the global zoom state does not reach later tests.
    d.docs()->onNormalViewing();
}

TEST(Documents, LoadStatusCommandInstallsTheProgressPainter)
{
    Documents d;
    // The action must exist before it is triggered, so a missing one fails here rather than later.
    QAction *action = d.frame()->commandAction(Command::ImageLoadStatus);
    ASSERT_TRUE(action);
    // The first trigger installs DrawProgress as the kit's load callback and checks the action.
    ASSERT_TRUE(d.frame()->sendCommand(Command::ImageLoadStatus));
    d.frame()->updateCommands();
    EXPECT_EQ(kitLoadCallback(), &DrawProgress);
    EXPECT_TRUE(action->isChecked());

    // While a stage is labelled, reading a page paints the bar.
    nProgressStage = 1;
    ASSERT_TRUE(kitOpen(d.threePages()));
    // Reading the whole TIFF drives the bar to 100 and puts the stage 1 label in the status bar.
    EXPECT_EQ(d.frame()->progressShown(), 100);
    EXPECT_EQ(d.frame()->statusText(), "Preprocessing...");
    // Reset because nProgressStage is a global shared with the other tests.
    nProgressStage = 0;

    // A second trigger removes the callback and clears the check.
    ASSERT_TRUE(d.frame()->sendCommand(Command::ImageLoadStatus));
    d.frame()->updateCommands();
    EXPECT_EQ(kitLoadCallback(), nullptr);
    EXPECT_FALSE(action->isChecked());
}

TEST(Recognition, OpeningReadsEveryPageUprightFirst)
{
    Documents d;
    EngineStub engine;
    // Page 1 reads only after a quarter turn.
    engine.answer = [](size_t index, const EngineCall &) { return index == 1 ? "page one" : ""; };
    PixmiraDoc *doc = d.open(d.threePages());
    ASSERT_TRUE(doc);
    std::vector<QSize> sizes;
    // A quarter turn swaps width and height, so the recorded sizes show the order of the turns.
    for (const EngineCall &call : engine.calls)
        sizes.emplace_back(call.width, call.height);
    // Crops 32 x 32, 64 x 40 and 64 x 48; pages 2 and 3 without text take
    // all four reads, each starting upright.
    const std::vector<QSize> expected{{32, 32}, {32, 32}, {64, 40}, {40, 64}, {64, 40},
                                      {40, 64}, {64, 48}, {48, 64}, {64, 48}, {48, 64}};
    EXPECT_EQ(sizes, expected);
    // Only the text of the read that answered is shown, with a line break added.
    EXPECT_EQ(engine.shown, std::vector<std::string>{"page one\n"});
    EXPECT_EQ(d.frame()->statusText(), "No text found on the page") << "the last page's word stays";
}

// A page without text leaves "No text found on the page" in the status bar
// (heard once with speech on) until the next message, whichever way it was
// read.
TEST(Recognition, NoTextFoundStaysInTheStatusBar)
{
    const struct
    {
        const char *name;
        // Each way opens or makes a page in its own fresh program.
        std::function<void(Documents &, const QString &page)> read;
    } ways[] = {
        {"File Open",
         [](Documents &d, const QString &page) {
             // The next file dialog gets the blank page selected and is accepted without input.
             onNextDialog<ImageOpenDlg>([page](ImageOpenDlg *dialog) {
                 dialog->selectFile(page);
                 static_cast<QDialog *>(dialog)->accept(); // the file dialog's own OK
             });
             EXPECT_TRUE(d.frame()->sendCommand(Command::FileOpen));
         }},
        {"a recent file",
         [](Documents &d, const QString &page) {
             // The page is added to the recent list, so FileMru1 opens it.
             d.program.app->store().addRecentFile(page);
             EXPECT_TRUE(d.frame()->sendCommand(Command::FileMru1));
         }},
        {"a dropped file", [](Documents &d, const QString &page) { EXPECT_TRUE(d.frame()->openDocumentFile(page)); }},
        {"Recognize",
         [](Documents &d, const QString &) {
             // Recognize reads the active page, so one is adopted first.
             d.adopt(std::make_unique<KitImage>(100, 50, 8));
             EXPECT_TRUE(d.frame()->sendCommand(Command::Recognize));
         }},
        {"Paste",
         [](Documents &d, const QString &) {
             QImage image(100, 50, QImage::Format_RGB32);
             image.fill(Qt::white);
             QGuiApplication::clipboard()->setImage(image);
             EXPECT_TRUE(d.frame()->sendCommand(Command::EditPaste));
         }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.name);
        Documents d;
        d.program.app->settings().f1Speech = 1;
        const QString page = d.dir.filePath("blank.png");
        ASSERT_EQ(kitSave(KitImage(100, 50, 8), page), KitError::None);
        // With no answer set, every read returns nothing, so no text is found.
        EngineStub engine; // no text
        // A coordinate text is put there first, so the check below proves it was replaced.
        d.frame()->setStatusText(QStringLiteral("x =    1 y =    1"));
        d.record->spoken.clear();
        way.read(d, page);
        // Lets queued work run before the checks.
        QCoreApplication::processEvents();
        EXPECT_FALSE(engine.calls.empty());
        EXPECT_EQ(d.frame()->statusText(), "No text found on the page");
        // One spoken line, even though a page may be read several times.
        EXPECT_EQ(d.record->spoken, QByteArrayList{"No text found on the page"});
        EXPECT_TRUE(d.record->messages.isEmpty()) << d.record->messages.join(u'\n').toStdString();
    }
}

TEST(Recognition, OpeningWithAutoOcrOffReadsNothingAndRecognizeReadsTheActivePage)
{
    Documents d;
    // Auto OCR is turned off before the file is opened.
    d.program.app->settings().autoOcr = 0;
    EngineStub engine;
    engine.answer = [](size_t, const EngineCall &) { return "text"; };
    PixmiraDoc *doc = d.open(d.threePages());
    ASSERT_TRUE(doc);
    // Opening reads no page.
    EXPECT_TRUE(engine.calls.empty());
    EXPECT_TRUE(d.frame()->sendCommand(Command::Recognize));
    ASSERT_EQ(engine.calls.size(), 1u);
    EXPECT_EQ(QSize(engine.calls[0].width, engine.calls[0].height), QSize(64, 48)) << "the page shown, the last";
    EXPECT_TRUE(d.frame()->sendCommand(Command::FileNew)) << "Ctrl+N";
    // File New reads the active page again, the second call.
    EXPECT_EQ(engine.calls.size(), 2u);
    d.close(doc);
    // With no page left, Recognize is disabled.
    EXPECT_FALSE(d.enabled(Command::Recognize));
}

TEST(Recognition, PasteOpensUntitledAndReadsWithAutoOcr)
{
    Documents d;
    EngineStub engine;
    engine.answer = [](size_t, const EngineCall &) { return "pasted"; };
    QImage image(100, 50, QImage::Format_RGB32);
    image.fill(Qt::white);
    // An image on the clipboard is what enables Paste.
    QGuiApplication::clipboard()->setImage(image);
    EXPECT_TRUE(d.enabled(Command::EditPaste));
    EXPECT_TRUE(d.frame()->sendCommand(Command::EditPaste));
    ASSERT_TRUE(d.active());
    EXPECT_EQ(d.active()->title(), "Untitled");
    ASSERT_EQ(engine.calls.size(), 1u);
    // The engine receives 96 x 48 for the 100 x 50 pasted image.
    EXPECT_EQ(QSize(engine.calls[0].width, engine.calls[0].height), QSize(96, 48));
    EXPECT_TRUE(d.text()->toPlainText().contains("pasted"));
    // When text is found, the status bar says "Ready" rather than the no-text message.
    EXPECT_EQ(d.frame()->statusText(), "Ready");
}

TEST(Recognition, TheSamplePageShowsWhatTheReaderPrintsAlsoUpsideDown)
{
    // VELLUMO_SAMPLES_DIR is a compile-time string joined to the file name by literal
    // concatenation.
    const QString sample = QStringLiteral(VELLUMO_SAMPLES_DIR "/page.png");
    OcrPageImage whole;
    std::string error;
    ASSERT_TRUE(read_page_image(sample.toStdString(), whole, error)) << error;
    // The reference text comes straight from the reading library, without passing through the
    // program.
    const PageText printed = read_page_text(whole, 1, 0);
    ASSERT_FALSE(printed.text.empty());

    Documents d;
    // flowLayout is cleared before the sample is opened.
    d.program.app->settings().flowLayout = 0;
    PixmiraDoc *doc = d.open(sample);
    ASSERT_TRUE(doc);
    const QString shown = d.text()->toPlainText();
    // The program's text must equal the library's once doubt marks are dropped and cp1252 is
    // converted to UTF-8.
    EXPECT_EQ(shown.trimmed(), QString::fromStdString(cp1252_to_utf8(drop_doubt_marks(printed.text))).trimmed());

    // Turned: the third read, at 180 degrees, gives the same text.
    EngineStub engine;
    engine.answer = [](size_t, const EngineCall &call) {
        // A buffer of OcrTextCapacity characters, passed to ocr_page with its size; the text ends
        // at the first null.
        std::vector<char> text(OcrTextCapacity);
        ocr_page(call.width, call.height, call.language, call.bits.data(), text.data(), OcrTextCapacity, call.layout);
        return std::string(text.data());
    };
    // 18000 is half a turn in the units that kitRotate takes.
    auto turned = kitRotate(*doc->image()->image(), 18000);
    ASSERT_TRUE(turned);
    d.text()->clear();
    // The pipeline runs directly on the turned image, with the program's settings.
    ASSERT_TRUE(RunRecognitionPipeline(*turned, d.program.app->settings(), OpenEntry));
    EXPECT_EQ(engine.calls.size(), 3u);
    EXPECT_EQ(d.text()->toPlainText().trimmed(), shown.trimmed());
}
