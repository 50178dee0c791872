/*
 * Wires start-up to the commands that make documents from outside sources (scanner, watched
 * folder, document camera, clipboard) and to the speech and MP3 export commands. initInstance
 * reads the settings, shows and lays out the frame, then makes the document template.
 * installRecognition then registers handlers on the frame and calls the export, scanning and
 * camera installers, which set process-wide hooks. Each source ends in DocTemplate::newDocument
 * and, by autoOcr or by the entry, in RunRecognitionPipeline. The destructor clears those hooks
 * before the documents and the frame go, since several of them capture this or the frame.
 */
#include "gui/pixmiraapp.h"

#include "core/appevents.h"
#include "core/appsystem.h"
#include "core/capture.h"
#include "core/commands.h"
#include "core/imageglue.h"
#include "core/imagearrival.h"
#include "core/imagekit.h"
#include "core/imageobject.h"
#include "core/imagestate.h"
#include "core/mp3export.h"
#include "core/recognition.h"
#include "core/scanner.h"
#include "core/speaker.h"
#include "core/speech.h"
#include "gui/cameradlg.h"
#include "gui/dirwatcherdlg.h"
#include "gui/mainframe.h"
#include "gui/pixmiradoc.h"
#include "gui/textwindow.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QStyle>

#include <cstdio>

PixmiraApp::PixmiraApp() : PixmiraApp(std::make_unique<VellumoSettings>()) {}

PixmiraApp::PixmiraApp(std::unique_ptr<VellumoSettings> store) : store_(std::move(store)) {}

PixmiraApp::~PixmiraApp()
{
    // Sources that can still deliver pages stop first, then each hook holding this or the frame is
    // cleared, and only then do docs_ and frame_ go; docs_ is reset first because DocTemplate's
    // destructor still calls the frame.
    stopScan();
    watcherDlg_.reset();
    setImageArrivalWindow(nullptr);
    JoinCapture();
    cameraSystem().notice = nullptr;
    installMp3Export({}); // ends a running export before its hooks go
    recognitionSystem().showText = nullptr;
    recognitionSystem().status = nullptr;
    setSpeechOnQuery({});
    docs_.reset();
    frame_.reset();
}

bool PixmiraApp::initInstance()
{
    // Settings are read before the frame is made because the frame keeps references to settings_
    // and the store; the speech query reads f1Speech at each call, so a later change of that
    // setting applies at once.
    readStartupSettings(settings_, *store_);
    setSpeechOnQuery([this] { return settings_.f1Speech != 0; });
    frame_ = std::make_unique<MainFrame>(settings_, *store_);
    frame_->setWindowIcon(QApplication::style()->standardIcon(QStyle::SP_FileDialogContentsView));
    // layoutWindows expects a frame that is already shown.
    frame_->show();
    frame_->layoutWindows();
    // Said once, at start: the store keeps quiet about it afterwards.
    if (const QString refusal = store_->refusal(); !refusal.isEmpty()) {
        std::fprintf(stderr, "vellumo: %s\n", qPrintable(refusal));
        frame_->setStatusText(refusal);
    }
    // The template registers its routes and the document opener on the existing frame;
    // installRecognition then needs docs_ for the page reader and the hasPage updater.
    docs_ = std::make_unique<DocTemplate>(*frame_, settings_);
    installRecognition();
    // The same ready text is spoken again by onActivateApp on each return to the program.
    if (LoadFilterSettings(settings_, *store_))
        SpeakAsync(QByteArray(ReadyText));
    // The frame is the connection's context, so the connection ends with it; any state other than
    // ApplicationActive counts as leaving.
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, frame_.get(),
                     [this](Qt::ApplicationState state) { onActivateApp(state == Qt::ApplicationActive); });
    return true;
}

void PixmiraApp::onActivateApp(bool active)
{
    // Start-up has spoken already: only a return to the program speaks.
    if (!active) {
        deactivated_ = true;
        return;
    }
    // The program came to the front by itself to show a page: the page's
    // reading is under way, and "Vellumo Ready" would talk over it.
    const bool own = ownActivation_.isValid() && ownActivation_.elapsed() < OwnActivationTime;
    // The timer is invalidated on every activation, so one start is used once: a page shown 1200
    // ms before the activation is under OwnActivationTime (5000) and stays silent, while at 6000
    // ms, or with no start at all, the return speaks when deactivated_ is set and f1Speech is
    // nonzero.
    ownActivation_.invalidate();
    if (deactivated_ && !own && settings_.f1Speech != 0)
        SpeakAsync(QByteArray(ReadyText));
    deactivated_ = false;
}

void PixmiraApp::installRecognition()
{
    MainFrame *frame = frame_.get();
    // Text goes into the text window, then the frame comes to the front; the timer starts only
    // while the program is left, so onActivateApp can tell this activation from the user's own
    // return.
    recognitionSystem().showText = [this, frame](const char *text) {
        TerInsertText(frame->textWindow(), text, -1, -1, true);
        if (deactivated_)
            ownActivation_.start();
        frame->activateWindow();
        frame->raise();
    };
    recognitionSystem().status = [frame](const QString &text) { frame->setStatusText(text); };
    // Pages opened from files are read through OpenEntry; onOpenDocument calls this reader only
    // when autoOcr is 1.
    docs_->setOpenPageReader(
        [this](PixmiraDoc &, KitImage &page) { RunRecognitionPipeline(page, settings_, OpenEntry); });
    // Enabled only when the active document holds an image object that has a page.
    auto hasPage = [this](QAction *action) {
        // No documents while they are being torn down.
        const PixmiraDoc *doc = docs_ ? docs_->activeDocument() : nullptr;
        action->setEnabled(doc && doc->image() && doc->image()->image());
    };
    // FileNew shares Recognize's handler and updater, so both read the active document's page.
    for (int id : {Command::Recognize, Command::FileNew})
        frame_->setCommandHandler(id, [this] { onRecognize(); }, hasPage);
    // Stop, replay and pause receive the desktop beep to call as they need it.
    auto beep = [] { appSystem().beep(); };
    frame_->setCommandHandler(Command::StopReading, [beep] { OnStopReading(beep); });
    frame_->setCommandHandler(Command::ReplayText, [beep] { OnReplayText(beep); });
    frame_->setCommandHandler(Command::PauseResume, [beep] { OnPauseResume(beep); });
    frame_->setCommandHandler(Command::SpeakKeyHelp, [] { SpeakAsync(QByteArray(KeyHelpText)); });
    frame_->setCommandHandler(Command::ReadTextWindow, [frame] {
        // The whole buffer of the text window is spoken; the length it reports is not needed here.
        long length = 0;
        SpeakAsync(GetTerBuffer(frame->textWindow(), &length));
    });
    frame_->setCommandHandler(Command::ExportMp3, [frame] {
        long length = 0;
        const QByteArray text = GetTerBuffer(frame->textWindow(), &length);
        // hasTextToExport decides; without text an information box explains, unlike the plain beep
        // used for an export that is already running.
        if (!hasTextToExport(text)) {
            // The last MP3 stays as it is.
            appSystem().message(QStringLiteral("Vellumo"), QString::fromLatin1(NoTextToExportText),
                                MessageIcon::Information);
            return;
        }
        if (!startMp3Export(text))
            appSystem().beep(); // one export at a time
    });
    // Export, scanning and camera are installed after the speech commands; Paste's updater checks
    // the clipboard on each update.
    installExport();
    installScanning();
    installCamera();
    frame_->setCommandHandler(
        Command::EditPaste, [this] { onEditPaste(); },
        [](QAction *action) { action->setEnabled(kitClipboardHasImage()); });
}

void PixmiraApp::installScanning()
{
    frame_->setCommandHandler(Command::SelectSource, [this] { onFileSelectSource(); });
    frame_->setCommandHandler(Command::Acquire, [this] { onFileAcquire(); });
    frame_->setCommandHandler(Command::ScanPage, [this] { onScanPage(); });
    // Arrival events reach onImageArrived with the frame as their window; the destructor sets that
    // window back to null before the frame goes.
    frame_->setImageArrivedHandler([this](const ImageArrivedEvent &event) { onImageArrived(event); });
    setImageArrivalWindow(frame_.get());
    frame_->setCommandHandler(Command::WirelessCapture, [this] { onFileWirelessCapture(); });
}

void PixmiraApp::onFileWirelessCapture()
{
    // The dialog is made once, with the path read from the store then; later calls only show it
    // again and do not read the path again.
    if (!watcherDlg_) {
        watcherDlg_ = std::make_unique<DirWatcherDlg>(*store_, store_->string(VellumoKey::EyeFiPath));
        // A watch that ended by itself is said where it is seen and heard
        // with the dialog hidden.
        MainFrame *frame = frame_.get();
        // The raw frame pointer lasts long enough because the destructor resets watcherDlg_ before
        // frame_.
        watcherDlg_->setWatchEndedHandler([frame](const QString &line) {
            frame->setStatusText(line);
            SpeakNotice(line);
        });
    }
    watcherDlg_->show();
    watcherDlg_->raise();
    watcherDlg_->activateWindow();
}

void PixmiraApp::installCamera()
{
    frame_->setCommandHandler(Command::DocumentCamera, [this] { onFileDocumentCamera(); });
    // The capture thread's notices reach the UI thread as queued calls.
    cameraSystem().notice = [](const QString &text) {
        // The text is copied into the queued lambda, so it outlives the capture thread's call.
        QMetaObject::invokeMethod(
            qApp, [text] { appSystem().message(QStringLiteral("Vellumo"), text, MessageIcon::Warning); },
            Qt::QueuedConnection);
    };
}

void PixmiraApp::onFileDocumentCamera()
{
    SwitchCameraDlg chooser(frame_.get());
    if (chooser.cameras()->count() == 0) {
        // An empty chooser would end as Cancel without a word.
        appSystem().message(QStringLiteral("Vellumo"), QString::fromLatin1(NoCameraText), MessageIcon::Error);
        return;
    }
    // Only OK leads to the live picture; each image it hands to its callback becomes a new
    // document through processCameraImage.
    if (chooser.exec() != QDialog::Accepted)
        return;
    QuorvixLiteDlg live(
        nCameraIndex, [this](std::unique_ptr<KitImage> image) { processCameraImage(std::move(image)); },
        frame_.get());
    live.exec();
}

void PixmiraApp::processCameraImage(std::unique_ptr<KitImage> image)
{
    // A null image is dropped without a message.
    if (!image)
        return;
    PixmiraDoc *doc = docs_->newDocument(std::make_unique<ImageObject>(std::move(image)),
                                         QStringLiteral("Document Camera Image"), true);
    if (!doc || !doc->image() || !doc->image()->image())
        return;
    // hCurrentImage is set to the page that the document now owns, not to the pointer that was
    // passed in.
    hCurrentImage = doc->image()->image();
    // The page is read as the Recognize command would read it.
    if (settings_.autoOcr == 1)
        RunRecognitionPipeline(*doc->image()->image(), settings_, RecognizeEntry);
}

void PixmiraApp::onFileSelectSource()
{
    // With a scan running, Select Source only beeps, so the device cannot change during that scan.
    if (scanRunning()) {
        appSystem().beep();
        return;
    }
    QString error;
    const QList<ScanDevice> devices = listScanDevices(&error);
    // With no device, the message is the not-found text when listing reported no error, and
    // otherwise the failure text with that error.
    if (devices.isEmpty()) {
        appSystem().message(QStringLiteral("Vellumo"),
                            error.isEmpty() ? QString::fromLatin1(NoScannerText)
                                            : QString::fromLatin1(ScanFailedText).arg(error),
                            MessageIcon::Error);
        return;
    }
    QStringList items;
    int current = 0;
    // Entries read "name (vendor model)"; current preselects scanDevice_, or index 0 when it is
    // empty or not found, e.g. with devices A and B and scanDevice_ B, index 1 is preselected.
    for (const ScanDevice &device : devices) {
        if (device.name == scanDevice_)
            current = int(items.size());
        items.append(QStringLiteral("%1 (%2 %3)").arg(device.name, device.vendor, device.model));
    }
    bool chosen = false;
    const QString item = QInputDialog::getItem(frame_.get(), QStringLiteral("Select Source"),
                                               QStringLiteral("Scanner:"), items, current, false, &chosen);
    // Cancel keeps the old device; the chosen text is mapped back by index, so two entries with
    // the same text map to the first.
    if (chosen && items.contains(item))
        scanDevice_ = devices.at(items.indexOf(item)).name;
}

void PixmiraApp::onFileAcquire()
{
    // Scanner mode is cleared first, so an arrival event that comes meanwhile is not taken for
    // this scan; Acquire's page comes back through the callback, not as an event.
    bScannerMode = false;
    const bool started = startScan({scanDevice_, false}, frame_.get(), [this](const ScanResult &result) {
        // A null image means the scan failed, and result.error is shown as it is.
        if (result.image.isNull()) {
            appSystem().message(QStringLiteral("Vellumo"), result.error, MessageIcon::Error);
            return;
        }
        processAcquiredImage(kitFromQImage(result.image));
    });
    if (!started)
        appSystem().beep(); // one scan at a time
}

void PixmiraApp::processAcquiredImage(std::unique_ptr<KitImage> image)
{
    if (!image)
        return;
    // The counter is shared with onImageArrived, so titles run Scanned Image1, Scanned Image2 and
    // so on across both paths; Acquire's documents are not maximised.
    PixmiraDoc *doc = docs_->newDocument(std::make_unique<ImageObject>(std::move(image)),
                                         QStringLiteral("Scanned Image%1").arg(++nScannedImages));
    if (doc && settings_.autoOcr == 1 && doc->image() && doc->image()->image())
        RunRecognitionPipeline(*doc->image()->image(), settings_, AcquireEntry);
}

void PixmiraApp::onScanPage()
{
    // The beep sounds on every press, even when a scan is running and nothing starts; scanner mode
    // is set before the scan so its event is read as this scan's page.
    appSystem().beep();
    if (scanRunning())
        return; // the running scan arrives first
    bScannerMode = true;
    MainFrame *frame = frame_.get();
    // The page is posted to the frame as an arrival event instead of opening a document, so it
    // takes the same path as watched-folder pages.
    startScan({scanDevice_, true}, frame, [frame](const ScanResult &result) {
        if (result.image.isNull()) {
            bScannerMode = false; // watched-folder pages are read again
            appSystem().message(QStringLiteral("Vellumo"), result.error, MessageIcon::Error);
            return;
        }
        postToUi(frame, std::make_unique<ImageArrivedEvent>(result.image));
    });
}

void PixmiraApp::onImageArrived(const ImageArrivedEvent &event)
{
    // A non-null image in scanner mode is the Esc scan; a null image outside scanner mode takes
    // the watched folder's hArrivedImage; any other combination returns, and a null one also drops
    // a kept hArrivedImage.
    std::unique_ptr<KitImage> page;
    if (!event.image().isNull() && bScannerMode) {
        page = kitFromQImage(event.image());
        bScannerMode = false; // the Esc scan has arrived
    } else if (event.image().isNull() && !bScannerMode && hArrivedImage) {
        page = std::move(hArrivedImage);
    } else {
        if (event.image().isNull())
            hArrivedImage.reset(); // ignored, and not kept for a later arrival
        return;
    }
    // A failed conversion leaves page null, and nothing opens.
    if (!page)
        return;
    // Arrivals open maximised and share Acquire's counter.
    PixmiraDoc *doc = docs_->newDocument(std::make_unique<ImageObject>(std::move(page)),
                                         QStringLiteral("Scanned Image%1").arg(++nScannedImages), true);
    if (!doc || !doc->image() || !doc->image()->image())
        return;
    KitImage &image = *doc->image()->image();
    // A 4-bit page is not read: the document stays open and a spoken notice is all that happens.
    if (image.bitCount() == 4) {
        SpeakAsync(QByteArray(FourBitText));
        return;
    }
    // Arrivals are read whatever autoOcr says, unlike Acquire, Paste and the camera.
    RunRecognitionPipeline(image, settings_, ArrivalEntry);
}

void PixmiraApp::installExport()
{
    // Language and base path are lambdas, so the export reads settings_ and the store when it
    // runs, not when it is installed.
    Mp3ExportSetup setup;
    setup.language = [this] { return settings_.language; };
    setup.basePath = [this] { return mp3BasePath(*store_); };
    // The QPointer lets the queued quit see whether the frame is already gone and then end the
    // event loop directly.
    QPointer<MainFrame> frame = frame_.get();
    // The export thread reaches the UI thread only through queued calls.
    setup.message = [](const QString &text) {
        QMetaObject::invokeMethod(
            qApp, [text] { appSystem().message(QStringLiteral("Vellumo"), text, MessageIcon::Error); },
            Qt::QueuedConnection);
    };
    setup.quit = [frame](const QString &text, int status) {
        QMetaObject::invokeMethod(
            qApp,
            [frame, text, status] {
                appSystem().message(QStringLiteral("Vellumo"), text, MessageIcon::Error);
                if (frame)
                    frame->exitProgram(status);
                else
                    QCoreApplication::exit(status);
            },
            Qt::QueuedConnection);
    };
    installMp3Export(std::move(setup));
}

void PixmiraApp::onRecognize()
{
    // With no active document or no page, Recognize returns silently.
    PixmiraDoc *doc = docs_ ? docs_->activeDocument() : nullptr;
    if (!doc || !doc->image() || !doc->image()->image())
        return;
    // The pipeline leaves "Ready", or what it has to say about the page.
    RunRecognitionPipeline(*doc->image()->image(), settings_, RecognizeEntry);
}

void PixmiraApp::onEditPaste()
{
    // When the clipboard gives no image, kitErrorDisplay reports why and no document opens.
    std::unique_ptr<KitImage> pasted = kitFromClipboard();
    if (!pasted) {
        kitErrorDisplay();
        return;
    }
    // Pasted pages are titled Untitled, are not maximised, and are read through PasteEntry only
    // when autoOcr is exactly 1.
    PixmiraDoc *doc = docs_->newDocument(std::make_unique<ImageObject>(std::move(pasted)), QStringLiteral("Untitled"));
    if (!doc || settings_.autoOcr != 1 || !doc->image() || !doc->image()->image())
        return;
    RunRecognitionPipeline(*doc->image()->image(), settings_, PasteEntry);
}

namespace {

void messageBox(const QString &caption, const QString &text, MessageIcon icon)
{
    // Each MessageIcon maps to one QMessageBox icon, with None as NoIcon.
    QMessageBox::Icon shown = QMessageBox::NoIcon;
    switch (icon) {
    case MessageIcon::None: break;
    case MessageIcon::Information: shown = QMessageBox::Information; break;
    case MessageIcon::Question: shown = QMessageBox::Question; break;
    case MessageIcon::Warning: shown = QMessageBox::Warning; break;
    case MessageIcon::Error: shown = QMessageBox::Critical; break;
    }
    // An empty caption falls back to Vellumo; the box is modal over the active window, or has no
    // parent when there is none.
    QMessageBox box(shown, caption.isEmpty() ? QStringLiteral("Vellumo") : caption, text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

void desktopBeep()
{
    QApplication::beep();
}

QString saveAsDialog(const QString &suggested, const QString &filter)
{
    return QFileDialog::getSaveFileName(QApplication::activeWindow(), QStringLiteral("Save As"), suggested, filter);
}

} // namespace

void installDesktopVoice(const FilterSettings &settings)
{
    VoiceSetup setup;
    // The lambda holds a reference to settings, so the caller's FilterSettings must outlive the
    // voice; the language is read at each call.
    setup.language = [&settings] { return settings.language; };
    // Speech threads show their messages through the UI thread, unspoken:
    // the voice is what failed.
    setup.message = [](const QString &text) {
        QMetaObject::invokeMethod(
            qApp, [text] { appSystem().showBox(QStringLiteral("Vellumo"), text, MessageIcon::Error); },
            Qt::QueuedConnection);
    };
    installVoice(std::move(setup));
}

void installDesktopSystem()
{
    // These set the process-wide appSystem and save-dialog hooks; until main calls this, core code
    // has no widgets for its messages, beeps or save path.
    appSystem().showBox = messageBox;
    appSystem().beep = desktopBeep;
    saveDialogSystem().askSavePath = saveAsDialog;
}
