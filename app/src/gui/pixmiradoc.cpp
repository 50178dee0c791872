// Documents, their windows and the document commands.
//
//   PixmiraDoc        image, title, opening a file, results as new documents
//   DocTemplate       making and closing documents, the command routes
//   commands          clipboard, pages, image commands, 1-bit commands, zoom
//   printing          Print Setup, Print, Print Preview
#include "gui/pixmiradoc.h"

#include "core/appsystem.h"
#include "core/commands.h"
#include "core/exifreader.h"
#include "core/imageglue.h"
#include "core/imagestate.h"
#include "core/progress.h"
#include "gui/dlghisto.h"
#include "gui/mainframe.h"
#include "gui/pixmiraview.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileInfo>
#include <QMdiArea>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include <cstring>

// The factor shared by the zoom commands; it goes back to 1 on Normal Viewing, when the zoom
// document closes and when the template is destroyed.
float fZoomFactor = 1.0f;

// Image commands need a non-empty image that is not flagged KitInfoScaledToWindow.
bool commandsApply(const PixmiraDoc &doc)
{
    return doc.image() && !doc.image()->isEmpty() && !(doc.image()->infoFlags() & KitInfoScaledToWindow);
}

// ------------------------------------------------------------ PixmiraDoc

PixmiraDoc::PixmiraDoc(DocTemplate &docTemplate) : template_(docTemplate) {}

PixmiraDoc::~PixmiraDoc() = default;

// Takes ownership; any previous image is destroyed.
void PixmiraDoc::setImage(std::unique_ptr<ImageObject> image)
{
    image_ = std::move(image);
}

// The title is kept even before a window exists; createFrame copies it to the window later.
void PixmiraDoc::setTitle(const QString &title)
{
    title_ = title;
    if (frame_)
        frame_->setWindowTitle(title);
}

// The title becomes the file name alone, e.g. /scans/page.tif gives page.tif.
void PixmiraDoc::setPathName(const QString &path)
{
    pathName_ = path;
    setTitle(QFileInfo(path).fileName());
}

void PixmiraDoc::deleteContents()
{
    image_.reset();
}

// The image loads into a fresh object, so a failed load leaves the document empty; the modified
// flag stays set after a failure or an empty page, and each good page clears it.
bool PixmiraDoc::onOpenDocument(const QString &path)
{
    deleteContents();
    setModifiedFlag(true);
    auto image = std::make_unique<ImageObject>();
    if (!image->load(path))
        return false; // the kit has shown why
    image_ = std::move(image);
    // Page 0 is current after the load and nextPage moves on to the rest; an empty page anywhere
    // drops the whole image and fails the open. With autoOcr 1 each page goes to the reader as it
    // is reached, so a 3-page file is read three times and ends on its last page. A page count of
    // 0 skips the loop: the open succeeds with no title or status set.
    const int pages = image_->pageCount();
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            image_->nextPage();
        if (image_->isEmpty()) {
            deleteContents();
            return false;
        }
        setPathName(path);
        setModifiedFlag(false);
        const bool reads = template_.settings().autoOcr == 1;
        // hCurrentImage follows the page being read.
        if (reads)
            hCurrentImage = image_->image();
        // A page that is read leaves "Ready" itself, or what the reader
        // has to say about it.
        if (reads && template_.pageReader_)
            template_.pageReader_(*this, *image_->image());
        else
            template_.mainFrame().setStatusText(QStringLiteral("Ready"));
    }
    return true;
}

void PixmiraDoc::updateStatusText(const QString &name)
{
    const KitHeader *header = image_ ? image_->header() : nullptr;
    if (!header)
        return;
    const int colours = image_->colorCount();
    // The result goes to the title: up to 8 bits it shows the colour count, e.g. "scan.tif - 2480
    // x 3508, 2 Colors"; any deeper page is titled 24-Bit Color.
    if (header->bitCount <= 8)
        setTitle(QString::asprintf("%s - %d x %d, %d Colors", qUtf8Printable(name), header->width, header->height,
                                   colours));
    else
        setTitle(QString::asprintf("%s - %d x %d, 24-Bit Color", qUtf8Printable(name), header->width,
                                   header->height));
}

// Results open as new Untitled documents, and the source document is left as it was.
PixmiraDoc *PixmiraDoc::openResultAsNewDocument(std::unique_ptr<ImageObject> result)
{
    if (!result || result->isEmpty()) {
        kitErrorDisplay(); // says nothing for a cancel
        return nullptr;
    }
    return template_.newDocument(std::move(result), QStringLiteral("Untitled"));
}

void PixmiraDoc::updateAllViews()
{
    // Each document has at most one view, set by createFrame.
    if (view_)
        view_->onUpdate();
}

// ------------------------------------------------------------ DocFrame

DocFrame::DocFrame(DocTemplate &docTemplate, PixmiraDoc *doc) : template_(docTemplate), doc_(doc)
{
    // Qt deletes the window on close; the document itself is freed earlier, in frameClosing.
    setAttribute(Qt::WA_DeleteOnClose);
}

void DocFrame::closeEvent(QCloseEvent *event)
{
    // The base class decides first; only an accepted close with a document removes it.
    QMdiSubWindow::closeEvent(event);
    if (event->isAccepted() && doc_)
        template_.frameClosing(doc_);
}

// ----------------------------------------------------------- DocTemplate

DocTemplate::DocTemplate(MainFrame &frame, FilterSettings &settings) : frame_(frame), settings_(settings)
{
    // The lambda captures this, which is why the destructor clears the opener again.
    frame_.setDocumentOpener([this](const QString &path) { return openDocumentFile(path); });
    registerCommands();
}

DocTemplate::~DocTemplate()
{
    closeHistogramWindow();
    frame_.setDocumentOpener({});
    // Windows are deleted directly before docs_ is cleared; deleting a widget sends no close
    // event, so frameClosing is not entered while docs_ is being walked.
    for (auto &doc : docs_)
        delete doc->frame_;
    docs_.clear();
    fZoomFactor = 1.0f;
}

void DocTemplate::setOpenPageReader(std::function<void(PixmiraDoc &, KitImage &)> reader)
{
    pageReader_ = std::move(reader);
}

// The view is given the main frame, and the document learns its window and view so updateAllViews
// and closeDocument can reach them.
QMdiSubWindow *DocTemplate::createFrame(PixmiraDoc *doc)
{
    auto *window = new DocFrame(*this, doc);
    auto *view = new PixmiraView(doc, frame_);
    window->setWidget(view);
    frame_.mdiArea()->addSubWindow(window);
    doc->frame_ = window;
    doc->view_ = view;
    window->setWindowTitle(doc->title());
    return window;
}

// The document joins docs_ and gets its window before loading, so a failed open is undone by
// closeDocument like any other close; the window is shown only after success.
bool DocTemplate::openDocumentFile(const QString &path)
{
    auto owned = std::make_unique<PixmiraDoc>(*this);
    PixmiraDoc *doc = owned.get();
    docs_.push_back(std::move(owned));
    QMdiSubWindow *window = createFrame(doc);
    if (!doc->onOpenDocument(path)) {
        closeDocument(doc);
        return false;
    }
    window->show();
    doc->view()->onInitialUpdate();
    frame_.mdiArea()->setActiveSubWindow(window);
    return true;
}

// The image and title are set before the window exists, and the new window becomes the active one
// that routed commands and Recognize then act on.
PixmiraDoc *DocTemplate::newDocument(std::unique_ptr<ImageObject> image, const QString &title, bool maximised)
{
    auto owned = std::make_unique<PixmiraDoc>(*this);
    PixmiraDoc *doc = owned.get();
    docs_.push_back(std::move(owned));
    doc->setImage(std::move(image));
    doc->setTitle(title);
    QMdiSubWindow *window = createFrame(doc);
    if (maximised)
        window->showMaximized();
    else
        window->show();
    doc->view()->onInitialUpdate();
    frame_.mdiArea()->setActiveSubWindow(window);
    return doc;
}

void DocTemplate::frameClosing(PixmiraDoc *doc)
{
    // Closing the zoom document ends the zoom, so the next Zoom In starts again from 1.
    if (doc == zoomDoc_) {
        zoomDoc_ = nullptr;
        fZoomFactor = 1.0f;
    }
    // The document and its image go now; the window follows when Qt
    // deletes it.
    auto it = std::find_if(docs_.begin(), docs_.end(), [doc](const auto &d) { return d.get() == doc; });
    if (it != docs_.end())
        docs_.erase(it);
    // The routes' updaters run again, since the active document may be gone.
    frame_.updateCommands();
}

void DocTemplate::closeDocument(PixmiraDoc *doc)
{
    // Closing through the window reaches frameClosing via closeEvent, and doc is already freed
    // when close returns true; if the window refuses or is gone, the document is removed here and
    // the window deleted later.
    if (!doc)
        return;
    QPointer<QMdiSubWindow> window = doc->frame_;
    if (window && window->close())
        return; // frameClosing freed the document
    frameClosing(doc);
    if (window)
        window->deleteLater();
}

PixmiraDoc *DocTemplate::activeDocument() const
{
    // Documents are matched by their window, so a subwindow that createFrame did not make gives
    // null.
    QMdiSubWindow *window = frame_.mdiArea()->activeSubWindow();
    if (!window)
        return nullptr;
    for (const auto &doc : docs_)
        if (doc->frame_ == window)
            return doc.get();
    return nullptr;
}

// A copy of the pointers, so a loop over it is not affected by docs_ growing.
std::vector<PixmiraDoc *> DocTemplate::documents() const
{
    std::vector<PixmiraDoc *> all;
    for (const auto &doc : docs_)
        all.push_back(doc.get());
    return all;
}

// -------------------------------------------------------------- Routes

void DocTemplate::route(int id, std::function<void(PixmiraDoc &)> run,
                        std::function<bool(const PixmiraDoc &)> enabled)
{
    // The handler runs only on the active document; the updater disables the action when there is
    // none or when enabled rejects it, and an empty enabled accepts any active document.
    frame_.setCommandHandler(
        id,
        [this, run] {
            if (PixmiraDoc *doc = activeDocument())
                run(*doc);
        },
        [this, enabled](QAction *action) {
            const PixmiraDoc *doc = activeDocument();
            action->setEnabled(doc && (!enabled || enabled(*doc)));
        });
}

void DocTemplate::registerCommands()
{
    using namespace Command;
    // hasImage ignores the scaled-to-window flag, so save, copy, cut and print stay available
    // where commandsApply turns the image commands off.
    auto hasImage = [](const PixmiraDoc &doc) { return doc.image() && !doc.image()->isEmpty(); };
    route(FileClose, [this](PixmiraDoc &doc) { closeDocument(&doc); }, {});
    route(FileSave, [](PixmiraDoc &doc) { doc.image()->save(0); }, hasImage);
    route(EditCopy, [this](PixmiraDoc &doc) { onCopy(doc); }, hasImage);
    route(EditCut, [this](PixmiraDoc &doc) { onCut(doc); }, hasImage);

    // Each turn passes its angle to rotated and opens the result as a new document.
    const struct
    {
        int id;
        int angle;
    } turns[] = {{RotateLeft, 9000}, {Flip, 18000}, {RotateRight, 27000}};
    for (const auto &turn : turns)
        route(
            turn.id,
            [this, angle = turn.angle](PixmiraDoc &doc) { onNewFromResult(doc, doc.image()->rotated(angle)); },
            commandsApply);
    // Invert works on a copy, so the source page stays as it was.
    route(
        Invert,
        [this](PixmiraDoc &doc) {
            std::unique_ptr<ImageObject> copy = doc.image()->copied();
            copy->invert();
            onNewFromResult(doc, std::move(copy));
        },
        commandsApply);
    // The four share onOneBitCommand, which picks the operation by id.
    for (int id : {int(Deskew), int(Despeckle), int(StraightenLines), int(MeasureLines)})
        route(id, [this, id](PixmiraDoc &doc) { onOneBitCommand(doc, id); }, commandsApply);
    route(Command::ExifInfo, [](PixmiraDoc &doc) { ShowExifInfo(doc.image()->fileName()); }, commandsApply);
    route(ResolutionEnhancement, [this](PixmiraDoc &doc) { onResolutionEnhancement(doc); }, commandsApply);
    // Zoom ignores the routed document and works on hCurrentImage, yet it is enabled only while
    // the active document passes commandsApply.
    for (int id : {int(ZoomIn), int(ZoomOut), int(NormalViewing)})
        route(id, [this, id](PixmiraDoc &) { onZoom(id); }, commandsApply);
    registerImageCommands();

    // First and Previous are enabled past page 0, Next and Last before the last page: with 3
    // pages, page 1 enables all four and page 2 only First and Previous; a page count of 0
    // disables Next and Last.
    route(PageFirst, [this](PixmiraDoc &doc) { onPageMove(doc, PageFirst); },
          [](const PixmiraDoc &doc) { return doc.image() && doc.image()->currentPage() > 0; });
    route(PagePrevious, [this](PixmiraDoc &doc) { onPageMove(doc, PagePrevious); },
          [](const PixmiraDoc &doc) { return doc.image() && doc.image()->currentPage() > 0; });
    auto beforeLast = [](const PixmiraDoc &doc) {
        const ImageObject *image = doc.image();
        return image && image->pageCount() != 0 && image->currentPage() < image->pageCount() - 1;
    };
    route(PageNext, [this](PixmiraDoc &doc) { onPageMove(doc, PageNext); }, beforeLast);
    route(PageLast, [this](PixmiraDoc &doc) { onPageMove(doc, PageLast); }, beforeLast);

    route(FilePrint, [this](PixmiraDoc &doc) { onPrint(doc, false); }, hasImage);
    route(FilePrintPreview, [this](PixmiraDoc &doc) { onPrint(doc, true); }, hasImage);
    // Print Setup needs no document and edits the shared printer that Print and Preview use.
    frame_.setCommandHandler(FilePrintSetup, [this] {
        QPageSetupDialog dialog(&printer(), &frame_);
        dialog.exec();
    });
    // The load progress in the status bar, on or off (a command on no menu).
    frame_.setCommandHandler(
        ImageLoadStatus, [] { kitSetLoadCallback(kitLoadCallback() ? nullptr : DrawProgress); },
        [](QAction *action) {
            // The action is made checkable on each update and is checked while a load callback is
            // installed, so the command toggles DrawProgress on and off.
            action->setCheckable(true);
            action->setChecked(kitLoadCallback() != nullptr);
        });
}

// ------------------------------------------------------------ Commands

void DocTemplate::onNewFromResult(PixmiraDoc &doc, std::unique_ptr<ImageObject> result)
{
    // Once a result opens, hCurrentImage points at its page and every document's view is
    // refreshed.
    PixmiraDoc *made = doc.openResultAsNewDocument(std::move(result));
    if (!made)
        return;
    hCurrentImage = made->image()->image();
    for (PixmiraDoc *each : documents())
        each->updateAllViews();
}

void DocTemplate::onCopy(PixmiraDoc &doc)
{
    const KitImage *image = doc.image()->image();
    // Without a selection the whole page is copied.
    if (!rcSelection.isSet()) {
        kitToClipboard(*image);
        return;
    }
    // The program's one selection may come from another, larger page: only
    // its part inside this image is copied.
    const QRect wanted(QPoint(rcSelection.left, rcSelection.top),
                       QPoint(rcSelection.right - 1, rcSelection.bottom - 1));
    // Right and bottom are treated as exclusive, hence the -1: left 10, top 20, right 110, bottom
    // 70 on a 50 x 50 page leaves the part from 10,20 to 49,49, 40 x 30 pixels.
    const QRect part = wanted.intersected(QRect(0, 0, image->width(), image->height()));
    // A selection wholly outside this page copies nothing and leaves the clipboard unchanged.
    if (part.isEmpty())
        return;
    std::unique_ptr<KitImage> crop = kitCrop(*image, part);
    if (crop)
        kitToClipboard(*crop);
}

// Cut copies the whole page, whatever the selection, then closes the document.
void DocTemplate::onCut(PixmiraDoc &doc)
{
    kitToClipboard(*doc.image()->image());
    closeDocument(&doc);
}

void DocTemplate::onPageMove(PixmiraDoc &doc, int command)
{
    ImageObject *image = doc.image();
    switch (command) {
    case Command::PageFirst: image->firstPage(); break;
    case Command::PagePrevious: image->previousPage(); break;
    case Command::PageNext: image->nextPage(); break;
    case Command::PageLast: image->lastPage(); break;
    }
    // Views and title follow the new page; with autoOcr 1, Next also sends Recognize, which reads
    // the now-current page of the active document.
    doc.updateAllViews();
    doc.updateStatusText(doc.pathName());
    if (command == Command::PageNext && settings_.autoOcr == 1)
        frame_.sendCommand(Command::Recognize);
}

void DocTemplate::onOneBitCommand(PixmiraDoc &doc, int command)
{
    const KitImage *page = doc.image()->image();
    // Only 1, 8 and 24-bit pages are worked on; any other depth returns silently.
    if (page->bitCount() != 1 && page->bitCount() != 8 && page->bitCount() != 24)
        return;
    ProgressStage stage(5);
    // Straighten Lines takes a 1-bit page whole; the others work on the
    // crop the reader would see.
    std::unique_ptr<KitImage> oneBit = command == Command::StraightenLines && page->bitCount() == 1
                                           ? kitCopy(*page)
                                           : prepareOneBitPage(*page, settings_);
    if (!oneBit) {
        // Too small to crop: nothing to work on.
        frame_.setStatusText(QStringLiteral("The page is too small"));
        return;
    }
    const int width = oneBit->width();
    const int height = oneBit->height();
    const KitImage *result = nullptr;
    // MeasureLines leaves result null and so opens no document; Straighten Lines warns when it
    // gets no result.
    switch (command) {
    case Command::Deskew: result = DeskewBits(oneBit->bits(), width, height); break;
    case Command::Despeckle: result = DespeckleBits(oneBit->bits(), width, height); break;
    case Command::StraightenLines:
        result = DewarpBits(oneBit->bits(), width, height);
        if (!result)
            appSystem().message(QStringLiteral("Vellumo"),
                                QStringLiteral("Unable to Dewarp Image - Try Selecting a Region"),
                                MessageIcon::Warning);
        break;
    case Command::MeasureLines: MeasureTextLines(oneBit->bits(), width, height); break;
    }
    // Only a 1-bit result opens, copied into a new page that keeps the source's resolution; the
    // copy is made before FreeProcessingImages runs, so the new document does not depend on
    // result.
    if (result && result->bitCount() == 1) {
        auto copy = std::make_unique<KitImage>(result->width(), result->height(), 1);
        std::memcpy(copy->bits(), result->bits(), copy->byteCount());
        copy->setResolution(page->header().xPelsPerMeter, page->header().yPelsPerMeter);
        FreeProcessingImages();
        onNewFromResult(doc, std::make_unique<ImageObject>(std::move(copy)));
    }
    FreeProcessingImages();
}

void DocTemplate::onResolutionEnhancement(PixmiraDoc &doc)
{
    const KitImage *page = doc.image()->image();
    std::unique_ptr<KitImage> grey;
    // A 24-bit page is first reduced to 256 colours at 8 bits; any page not 8-bit after that
    // returns.
    if (page->bitCount() == 24) {
        grey = kitReduceColors(*page, 256, 8);
        page = grey.get();
    }
    if (!page || page->bitCount() != 8)
        return;
    // ScaleBits works at 8 bits with a factor of 2; its result is copied before
    // FreeProcessingImages runs.
    const KitImage *scaled = ScaleBits(page->bits(), page->width(), page->height(), 8, 2.0f);
    std::unique_ptr<KitImage> copy = scaled ? kitCopy(*scaled) : nullptr;
    FreeProcessingImages();
    if (copy)
        onNewFromResult(doc, std::make_unique<ImageObject>(std::move(copy)));
}

// ---------------------------------------------------------------- Zoom

void DocTemplate::onNormalViewing()
{
    // zoomDoc_ is cleared before the close, so frameClosing does not treat the closing document as
    // the zoom one.
    if (PixmiraDoc *old = zoomDoc_) {
        zoomDoc_ = nullptr;
        closeDocument(old);
    }
    fZoomFactor = 1.0f;
}

void DocTemplate::onZoom(int command)
{
    if (command == Command::NormalViewing) {
        onNormalViewing();
        return;
    }
    // The current page may have gone with its document: no zoom then.
    const KitImage *current = hCurrentImage;
    if (!current)
        return;
    // Zoom In multiplies by 1.25 below 10 and Zoom Out by 0.75 above 0.1: from 1.0 two Zoom Ins
    // give 1.5625, and a Zoom Out after that gives 1.171875. Past either limit the command does
    // nothing.
    float factor = fZoomFactor;
    if (command == Command::ZoomIn && factor < 10.0f)
        factor *= 1.25f;
    else if (command == Command::ZoomOut && factor > 0.1f)
        factor *= 0.75f;
    else
        return;
    // Sizes are computed in long long and kept at least 1: a 2000 x 3000 page at 1.25 gives 2500 x
    // 3750, 9,375,000 pixels, checked against ZoomPixelLimit before any resize.
    const long long width = std::max(1LL, (long long)(current->width() * factor));
    const long long height = std::max(1LL, (long long)(current->height() * factor));
    if (width * height > ZoomPixelLimit)
        return;
    std::unique_ptr<KitImage> zoomed = kitResize(*current, int(width), int(height));
    if (!zoomed) {
        kitErrorDisplay();
        return;
    }
    // The old zoom document is closed only once the new image exists, so a failed resize keeps it.
    if (PixmiraDoc *old = zoomDoc_) {
        zoomDoc_ = nullptr; // replaced, not ended: the factor stays
        closeDocument(old);
    }
    fZoomFactor = factor;
    // The zoom opens maximised, titled with two decimals, e.g. Zoomed Image 1.25; hCurrentImage
    // stays on the source page, so the next zoom scales that page and not the zoomed copy.
    PixmiraDoc *doc = newDocument(std::make_unique<ImageObject>(std::move(zoomed)),
                                  QString::asprintf("Zoomed Image %.2f", double(fZoomFactor)), true);
    zoomDoc_ = doc;
    for (PixmiraDoc *each : documents())
        each->updateAllViews();
}

// ------------------------------------------------------------ Printing

QPrinter &DocTemplate::printer()
{
    // Made on first use and kept, so Print Setup's choices carry over to later prints.
    if (!printer_)
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *printer_;
}

void DocTemplate::printDocument(PixmiraDoc &doc, QPrinter &printer, bool)
{
    ImageObject *image = doc.image();
    if (!image || image->isEmpty())
        return;
    // The printer counts pages from 1 and the image from 0, and the current page is restored
    // afterwards: with 5 pages and a range of 2 to 3, image pages 1 and 2 print, and a toPage of 0
    // means through the last page.
    const int back = image->currentPage();
    int first = 1, last = std::max(image->pageCount(), 1);
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = std::max(first, printer.fromPage());
        last = std::min(last, printer.toPage() > 0 ? printer.toPage() : last);
    }
    QPainter painter;
    // If the painter cannot start on the printer, nothing prints and the page stays as it was.
    if (!painter.begin(&printer))
        return;
    for (int page = first; page <= last; ++page) {
        if (page > first)
            printer.newPage();
        image->setPage(page - 1);
        frame_.setStatusText(QStringLiteral("Page %1").arg(page));
        // Each page is drawn from the top-left corner at the size printSize gives for its header
        // and the printer's dpi.
        const QSize size = printSize(*image->header(), printer.logicalDpiX(), printer.logicalDpiY());
        image->draw(painter, QRect(QPoint(0, 0), size));
    }
    painter.end();
    image->setPage(back);
    doc.updateAllViews();
}

void DocTemplate::onPrint(PixmiraDoc &doc, bool preview)
{
    // The guard skips printing when the document was deleted while a dialog ran.
    QPointer<PixmiraDoc> guard(&doc);
    if (preview) {
        // Preview paints through paintRequested each time the dialog asks for it.
        QPrintPreviewDialog dialog(&printer(), &frame_);
        connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [this, guard](QPrinter *target) {
            if (guard)
                printDocument(*guard, *target, true);
        });
        dialog.exec();
        return;
    }
    QPrintDialog dialog(&printer(), &frame_);
    // The dialog's page range runs from 1 to the page count, and to at least 1.
    dialog.setMinMax(1, std::max(doc.image()->pageCount(), 1));
    if (dialog.exec() == QDialog::Accepted && guard)
        printDocument(*guard, printer(), false);
}
