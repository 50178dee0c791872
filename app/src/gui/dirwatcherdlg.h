// DirWatcherDlg: "Wireless Capture", the folder that a wireless camera card
// fills. Start Watch watches the folder and its subfolders; every file
// added there is read as a page, and the list shows what happened in the
// folder. The dialog hides when the watch starts or when it is closed, and
// watching goes on while it is hidden. One watch runs at a time: Start
// Watch first stops the one running. A folder that cannot be watched is
// said, and the dialog stays with the folder field to mend it; nothing is
// stored and the running watch goes on. A watch that ends by itself (its
// folder went away) is said in the list and to the frame.
#pragma once

#include "core/dirwatcher.h"
#include "core/vellumosettings.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>

class QLineEdit;
class QListWidget;
class QPushButton;

// Adds one line to the list for each report.
class DirectoryChangeHandler_ListBox : public DirectoryChangeHandler
{
public:
    // `ended` hears the line of a watch that ended by itself.
    explicit DirectoryChangeHandler_ListBox(QListWidget *list, std::function<void(const QString &)> ended = {});

    void onFileAdded(const QByteArray &path) override;
    void onFileRemoved(const QByteArray &path) override;
    void onFileNameChanged(const QByteArray &oldPath, const QByteArray &newPath) override;
    void onFileModified(const QByteArray &path) override;
    void onWatchStarted(uint32_t error, const QByteArray &folder) override;
    void onWatchStopped(const QByteArray &folder) override;
    void onReadDirectoryChangesError(uint32_t error, const QByteArray &folder) override;
    void onFileGone(const QByteArray &path) override;

private:
    void add(const QString &line);

    QPointer<QListWidget> list_;
    std::function<void(const QString &)> ended_;
};

class DirWatcherDlg : public QDialog
{
    Q_OBJECT

public:
    // `folder` goes into the folder field.
    DirWatcherDlg(VellumoSettings &store, const QString &folder, QWidget *parent = nullptr);
    ~DirWatcherDlg() override;

    QLineEdit *folderEdit() const { return folderEdit_; }
    QListWidget *log() const { return log_; }
    QPushButton *browseButton() const { return browse_; }
    QPushButton *startButton() const { return start_; }
    DirectoryChangeWatcher &watcher() { return *watcher_; }

    void onBrowse();
    void onStartWatch();

    // Who else hears that a watch ended by itself (the frame's status bar
    // and the voice).
    void setWatchEndedHandler(std::function<void(const QString &)> handler);

    // Enter does not close the dialog; Esc and the close box hide it.
    void accept() override;
    void reject() override;

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

public:
    static constexpr uint32_t WatchFilter = NotifyFilter::FileName | NotifyFilter::Creation;
    static constexpr const char *BrowseTitle = "Select the Directory you wish to monitor...";

private:
    // The folder field, its text chosen, to type the folder anew.
    void focusFolder();

    VellumoSettings &store_;
    QString folder_;
    QString watchedFolder_;
    QLineEdit *folderEdit_;
    QPushButton *browse_;
    QPushButton *start_;
    QListWidget *log_;
    std::shared_ptr<DirectoryChangeHandler_ListBox> handler_;
    std::function<void(const QString &)> watchEnded_;
    std::unique_ptr<DirectoryChangeWatcher> watcher_; // ends before the list and its handler
};
