#include "gui/pixmiraapp.h"

#include "core/appsystem.h"
#include "core/imageobject.h"
#include "core/speech.h"
#include "gui/mainframe.h"
#include "gui/pixmiradoc.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QStyle>

PixmiraApp::PixmiraApp() : PixmiraApp(std::make_unique<VellumoSettings>()) {}

PixmiraApp::PixmiraApp(std::unique_ptr<VellumoSettings> store) : store_(std::move(store)) {}

PixmiraApp::~PixmiraApp()
{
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
    if (LoadFilterSettings(settings_, *store_))
        SpeakAsync(QByteArrayLiteral("Vellumo Ready"));
    return true;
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

void installDesktopSystem()
{
    appSystem().message = messageBox;
    appSystem().beep = desktopBeep;
    saveDialogSystem().askSavePath = saveAsDialog;
}
