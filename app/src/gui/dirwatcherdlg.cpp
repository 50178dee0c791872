/*
 * Implements the watch dialog and the handler that writes watcher reports into its list. Each
 * report is turned into a line with the decoded path and appended by add(). A read error also goes
 * to ended_, which the dialog binds to whatever watchEnded_ holds at that moment. onStartWatch
 * checks the folder, unwatches the previous one and starts the new watch with WatchFilter. On
 * success it records the folder, stores it in the settings and hides the dialog. The destructor
 * ends the watcher before the list and handler go.
 */
#include "gui/dirwatcherdlg.h"

#include "core/appsystem.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>

#include <climits>

// ----------------------------------------------------------------- the list

DirectoryChangeHandler_ListBox::DirectoryChangeHandler_ListBox(QListWidget *list,
                                                               std::function<void(const QString &)> ended)
    : list_(list), ended_(std::move(ended))
{
}

void DirectoryChangeHandler_ListBox::add(const QString &line)
{
    // list_ is a QPointer, null once the widget is destroyed, so later reports are dropped.
    if (list_)
        list_->addItem(line);
}

void DirectoryChangeHandler_ListBox::onFileAdded(const QByteArray &path)
{
    // decodeName turns the path's local 8-bit bytes into a QString.
    add(QStringLiteral("File Added: ") + QFile::decodeName(path));
}

void DirectoryChangeHandler_ListBox::onFileRemoved(const QByteArray &path)
{
    add(QStringLiteral("File Removed: ") + QFile::decodeName(path));
}

void DirectoryChangeHandler_ListBox::onFileNameChanged(const QByteArray &oldPath, const QByteArray &newPath)
{
    add(QStringLiteral("File name changed from: ") + QFile::decodeName(oldPath) + QStringLiteral(" to: ") +
        QFile::decodeName(newPath));
}

void DirectoryChangeHandler_ListBox::onFileModified(const QByteArray &path)
{
    add(QStringLiteral("File Modified: ") + QFile::decodeName(path));
}

void DirectoryChangeHandler_ListBox::onWatchStarted(uint32_t error, const QByteArray &folder)
{
    // Zero means the watch started. Any other code gives the failure line, which names the folder
    // but not the error.
    add((error == 0 ? QStringLiteral("Directory Watch Started: ") : QStringLiteral("Directory watch failed: ")) +
        QFile::decodeName(folder));
}

void DirectoryChangeHandler_ListBox::onWatchStopped(const QByteArray &folder)
{
    add(QStringLiteral("Stopped watching directory: ") + QFile::decodeName(folder));
}

void DirectoryChangeHandler_ListBox::onReadDirectoryChangesError(uint32_t error, const QByteArray &folder)
{
    const QString line = QStringLiteral("Directory watch ended: ") + QFile::decodeName(folder) + QStringLiteral(". ") +
                         FormatErrorMessage(error);
    add(line);
    // Only this report reaches ended_; every other report goes to the list alone.
    if (ended_)
        ended_(line);
}

void DirectoryChangeHandler_ListBox::onFileGone(const QByteArray &path)
{
    add(QStringLiteral("File gone before it was read: ") + QFile::decodeName(path));
}

// --------------------------------------------------------------- the dialog

DirWatcherDlg::DirWatcherDlg(VellumoSettings &store, const QString &folder, QWidget *parent)
    : QDialog(parent), store_(store), folder_(folder)
{
    setWindowTitle(QStringLiteral("Wireless Capture"));
    setWindowIcon(QApplication::style()->standardIcon(QStyle::SP_FileDialogContentsView));

    folderEdit_ = new QLineEdit(this);
    folderEdit_->setObjectName(QStringLiteral("32421"));
    // Typed text is capped one character below PATH_MAX.
    folderEdit_->setMaxLength(PATH_MAX - 1);
    folderEdit_->setText(folder_);
    browse_ = new QPushButton(QStringLiteral("..."), this);
    browse_->setObjectName(QStringLiteral("32422"));
    // The button is just wide enough for its three dots plus 20 pixels.
    browse_->setFixedWidth(browse_->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 20);
    start_ = new QPushButton(QStringLiteral("Start Watch"), this);
    start_->setObjectName(QStringLiteral("32423"));
    // No button answers Enter.
    browse_->setAutoDefault(false);
    start_->setAutoDefault(false);
    log_ = new QListWidget(this);
    log_->setObjectName(QStringLiteral("32424"));
    log_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto *layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Directory to watch: "), this), 0, 0, 1, 3);
    layout->addWidget(folderEdit_, 1, 0);
    layout->addWidget(browse_, 1, 1);
    layout->addWidget(start_, 1, 2);
    layout->addWidget(log_, 2, 0, 1, 3);
    layout->setColumnStretch(0, 1);
    resize(453, 179); // 302 x 110 dialog units

    // The lambda reads watchEnded_ when it is called, so a handler set later through
    // setWatchEndedHandler is still heard.
    handler_ = std::make_shared<DirectoryChangeHandler_ListBox>(log_, [this](const QString &line) {
        if (watchEnded_)
            watchEnded_(line);
    });
    // The watcher is built after handler_ and the list exist, and is reset first in the
    // destructor.
    watcher_ = std::make_unique<DirectoryChangeWatcher>(8);
    connect(browse_, &QPushButton::clicked, this, &DirWatcherDlg::onBrowse);
    connect(start_, &QPushButton::clicked, this, &DirWatcherDlg::onStartWatch);
}

DirWatcherDlg::~DirWatcherDlg()
{
    // Explicitly ended at the start of destruction, while the list and handler_ still exist.
    watcher_.reset();
}

void DirWatcherDlg::onBrowse()
{
    QFileDialog browser(this, QString::fromLatin1(BrowseTitle), folderEdit_->text());
    browser.setFileMode(QFileDialog::Directory);
    browser.setOption(QFileDialog::ShowDirsOnly);
    // A cancelled browser, or one that selected nothing, leaves the field and folder_ as they
    // were.
    if (browser.exec() != QDialog::Accepted || browser.selectedFiles().isEmpty())
        return;
    // Only the field and folder_ change here; the running watch changes only on Start Watch.
    folder_ = browser.selectedFiles().constFirst();
    folderEdit_->setText(folder_);
}

void DirWatcherDlg::setWatchEndedHandler(std::function<void(const QString &)> handler)
{
    watchEnded_ = std::move(handler);
}

void DirWatcherDlg::onStartWatch()
{
    const QString folder = folderEdit_->text();
    // A folder that cannot be watched leaves the running watch as it is.
    uint32_t error = DirectoryChangeWatcher::checkDirectory(folder);
    if (error == 0) {
        // The watch running, whatever folder the field or the browser holds now.
        if (!watchedFolder_.isEmpty())
            watcher_->unwatchDirectory(watchedFolder_);
        // Cleared before watching, so if watchDirectory fails no folder is recorded as watched.
        watchedFolder_.clear();
        error = watcher_->watchDirectory(folder, WatchFilter, handler_, true);
    }
    if (error != 0) {
        // The message shows the error text, then the folder on its own line.
        appSystem().message(QStringLiteral("Vellumo"),
                            QStringLiteral("Failed to start watch:\n") + FormatErrorMessage(error) + u'\n' + folder,
                            MessageIcon::None);
        // The dialog stays open with the field ready to be typed again.
        focusFolder();
        return;
    }
    folder_ = folder;
    watchedFolder_ = folder;
    // The dialog is hidden, not destroyed, so the watcher and its handler keep running.
    hide();
    // The folder is stored only after a watch has started.
    store_.setString(VellumoKey::EyeFiPath, folder_);
}

void DirWatcherDlg::focusFolder()
{
    folderEdit_->setFocus(Qt::OtherFocusReason);
    folderEdit_->selectAll();
}

// Shown again, the dialog is there to name a folder.
void DirWatcherDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    focusFolder();
}

// An empty body, so Enter or any other accept leaves the dialog as it is.
void DirWatcherDlg::accept() {}

// Esc is the frame's scan key everywhere else; here it closes the dialog.
bool DirWatcherDlg::event(QEvent *event)
{
    // Accepting the override keeps Esc from any application shortcut and delivers it as a key
    // press, which QDialog answers with reject().
    if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        event->accept();
        return true;
    }
    return QDialog::event(event);
}

void DirWatcherDlg::reject()
{
    // Hides instead of ending the dialog, so the watch and list survive for the next showing.
    hide();
}
