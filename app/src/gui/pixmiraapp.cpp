#include "gui/pixmiraapp.h"

#include "core/appsystem.h"
#include "core/commands.h"
#include "core/imageglue.h"
#include "core/imagekit.h"
#include "core/imageobject.h"
#include "core/recognition.h"
#include "core/speaker.h"
#include "core/speech.h"
#include "gui/mainframe.h"
#include "gui/pixmiradoc.h"
#include "gui/textwindow.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QStyle>

PixmiraApp::PixmiraApp() : PixmiraApp(std::make_unique<VellumoSettings>()) {}

PixmiraApp::PixmiraApp(std::unique_ptr<VellumoSettings> store) : store_(std::move(store)) {}

PixmiraApp::~PixmiraApp()
{
    recognitionSystem().showText = nullptr;
    recognitionSystem().status = nullptr;
    docs_.reset();
    frame_.reset();
}

bool PixmiraApp::initInstance()
{
    readStartupSettings(settings_, *store_);
    frame_ = std::make_unique<MainFrame>(settings_, *store_);
    frame_->setWindowIcon(QApplication::style()->standardIcon(QStyle::SP_FileDialogContentsView));
    frame_->show();
    frame_->layoutWindows();
    docs_ = std::make_unique<DocTemplate>(*frame_, settings_);
    installRecognition();
    if (LoadFilterSettings(settings_, *store_))
        SpeakAsync(QByteArrayLiteral("Vellumo Ready"));
    return true;
}

void PixmiraApp::installRecognition()
{
    MainFrame *frame = frame_.get();
    recognitionSystem().showText = [frame](const char *text) {
        TerInsertText(frame->textWindow(), text, -1, -1, true);
        frame->activateWindow();
        frame->raise();
    };
    recognitionSystem().status = [frame](const QString &text) { frame->setStatusText(text); };
    docs_->setOpenPageReader(
        [this](PixmiraDoc &, KitImage &page) { RunRecognitionPipeline(page, settings_, OpenEntry); });
    auto hasPage = [this](QAction *action) {
        // No documents while they are being torn down.
        const PixmiraDoc *doc = docs_ ? docs_->activeDocument() : nullptr;
        action->setEnabled(doc && doc->image() && doc->image()->image());
    };
    for (int id : {Command::Recognize, Command::FileNew})
        frame_->setCommandHandler(id, [this] { onRecognize(); }, hasPage);
    auto beep = [] { appSystem().beep(); };
    frame_->setCommandHandler(Command::StopReading, [beep] { OnStopReading(beep); });
    frame_->setCommandHandler(Command::ReplayText, [beep] { OnReplayText(beep); });
    frame_->setCommandHandler(Command::PauseResume, [beep] { OnPauseResume(beep); });
    frame_->setCommandHandler(Command::SpeakKeyHelp, [] { SpeakAsync(QByteArray(KeyHelpText)); });
    frame_->setCommandHandler(Command::ReadTextWindow, [frame] {
        long length = 0;
        SpeakAsync(GetTerBuffer(frame->textWindow(), &length));
    });
    frame_->setCommandHandler(
        Command::EditPaste, [this] { onEditPaste(); },
        [](QAction *action) { action->setEnabled(kitClipboardHasImage()); });
}

void PixmiraApp::onRecognize()
{
    PixmiraDoc *doc = docs_ ? docs_->activeDocument() : nullptr;
    if (!doc || !doc->image() || !doc->image()->image())
        return;
    RunRecognitionPipeline(*doc->image()->image(), settings_, RecognizeEntry);
    frame_->setStatusText(QStringLiteral("Ready"));
}

void PixmiraApp::onEditPaste()
{
    std::unique_ptr<KitImage> pasted = kitFromClipboard();
    if (!pasted) {
        kitErrorDisplay();
        return;
    }
    PixmiraDoc *doc = docs_->newDocument(std::make_unique<ImageObject>(std::move(pasted)), QStringLiteral("Untitled"));
    if (!doc || settings_.autoOcr != 1 || !doc->image() || !doc->image()->image())
        return;
    RunRecognitionPipeline(*doc->image()->image(), settings_, PasteEntry);
    frame_->setStatusText(QStringLiteral("Ready"));
}

namespace {

void messageBox(const QString &caption, const QString &text, MessageIcon icon)
{
    QMessageBox::Icon shown = QMessageBox::NoIcon;
    switch (icon) {
    case MessageIcon::None: break;
    case MessageIcon::Information: shown = QMessageBox::Information; break;
    case MessageIcon::Question: shown = QMessageBox::Question; break;
    case MessageIcon::Warning: shown = QMessageBox::Warning; break;
    case MessageIcon::Error: shown = QMessageBox::Critical; break;
    }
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
    setup.language = [&settings] { return settings.language; };
    // Speech threads show their messages through the UI thread.
    setup.message = [](const QString &text) {
        QMetaObject::invokeMethod(
            qApp, [text] { appSystem().message(QStringLiteral("Vellumo"), text, MessageIcon::Error); },
            Qt::QueuedConnection);
    };
    installVoice(std::move(setup));
}

void installDesktopSystem()
{
    appSystem().message = messageBox;
    appSystem().beep = desktopBeep;
    saveDialogSystem().askSavePath = saveAsDialog;
}
