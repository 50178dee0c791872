// Delayed change notification: the watcher's worker reports each change to
// a DelayedDirectoryChangeHandler, which packs it into a
// DirChangeNotification and posts it to DelayedWnd, a QObject of the UI
// thread; there, after the filters, the program's own handler is called.
// The delaying handler also queues each file added, and each completed
// write of a file already there, to be read as a page (imagearrival.h).
// Posting never waits, so the worker never waits for the UI thread.
#pragma once

#include "core/dirwatcher.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QEvent>
#include <QObject>

#include <cstdint>
#include <memory>

class ImageArrivals;

// Kinds of change.
namespace DirChange {
enum : int {
    FileAdded = 1,
    FileRemoved = 2,
    FileModified = 3,
    NameChanged = 4,
    ReadError = 5,
    WatchStarted = 6,
    WatchStopped = 7,
    FileGone = 8, // a file to be read was gone at its turn
};
}

// Filter flags of the delaying handler.
namespace DirFilter {
enum : uint32_t {
    NoPatterns = 0x1,       // the include and exclude patterns are not used
    PartialPath = 0x4,      // patterns see the path below the watched folder
    FileNameOnly = 0x8,     // patterns see the file name only
    AskFirst = 0x10,        // the handler's own filter before the patterns
    NeverAsk = 0x20,        // never the handler's own filter
    NoStartedReports = 0x40,
    NoStoppedReports = 0x80,
};
}

class DelayedDirectoryChangeHandler;

// One report on its way to the UI thread; it keeps its owner alive.
struct DirChangeNotification
{
    std::shared_ptr<DelayedDirectoryChangeHandler> owner;
    int kind = 0;
    QByteArray path;    // for kinds 5 to 7 the folder
    QByteArray newPath; // a rename's new path
    uint32_t value = 0; // the error of kinds 5 and 6
    int partialPathOffset = 0;
};

// Byte-wise and case-sensitive: "?" is any one byte, "*" any run of bytes;
// the whole text must match.
bool WildcardMatch(const QByteArray &text, const QByteArray &pattern);

class DelayedDirectoryChangeHandler : public DirectoryChangeHandler,
                                      public std::enable_shared_from_this<DelayedDirectoryChangeHandler>
{
public:
    // Patterns are ";"-separated. Added files go to `arrivals` (none:
    // nothing is read).
    DelayedDirectoryChangeHandler(std::shared_ptr<DirectoryChangeHandler> wrapped, const QString &include,
                                  const QString &exclude, uint32_t filterFlags,
                                  std::shared_ptr<ImageArrivals> arrivals = {});
    ~DelayedDirectoryChangeHandler() override;

    void setFilters(const QString &include, const QString &exclude);
    // The start of the path below the watched folder (flag 4).
    void setPartialPathOffset(const QByteArray &folder);

    // Called on the worker: each posts its report.
    void onFileAdded(const QByteArray &path) override;
    void onFileRemoved(const QByteArray &path) override;
    void onFileNameChanged(const QByteArray &oldPath, const QByteArray &newPath) override;
    void onFileModified(const QByteArray &path) override;
    void onReadDirectoryChangesError(uint32_t error, const QByteArray &folder) override;
    void onWatchStarted(uint32_t error, const QByteArray &folder) override;
    void onWatchStopped(const QByteArray &folder) override;
    // Also on the reader of the pages.
    void onFileGone(const QByteArray &path) override;

    // On the worker, not reported: a file already there is being written
    // (a page of it still waiting waits for the write), a write of it has
    // completed (read as a page), and a folder of the tree was renamed
    // (its pages still waiting are read by their new paths).
    void onFileWriting(const QByteArray &path);
    void onFileWritten(const QByteArray &path);
    void onFolderRenamed(const QByteArray &oldPath, const QByteArray &newPath);

    // On the UI thread: the report to the wrapped handler when it passes.
    void dispatchNotification(const DirChangeNotification &notification);
    bool passesFilters(const DirChangeNotification &notification) const;
    bool passesIncludeFilter(const QByteArray &path) const;
    bool hitsExcludeFilter(const QByteArray &path) const;

private:
    void post(int kind, const QByteArray &path, const QByteArray &newPath = QByteArray(), uint32_t value = 0);

    class DelayedWnd *notifier_;
    std::shared_ptr<DirectoryChangeHandler> wrapped_;
    std::shared_ptr<ImageArrivals> arrivals_;
    uint32_t filterFlags_;
    int partialPathOffset_ = 0;
    QByteArrayList include_;
    QByteArrayList exclude_;
};

// The hidden object of the UI thread that every delaying handler posts
// to: one for all of them, a child of the application object, so that
// reports still on their way when the program ends are freed with it.
class DelayedWnd : public QObject
{
public:
    // Made on first use; the application object must exist.
    static DelayedWnd *instance();
    // Delivers the reports still on their way (on the UI thread, when a
    // watcher ends).
    static void deliverPending();
    void postNotification(std::unique_ptr<DirChangeNotification> notification);

    static const QEvent::Type NotifyEvent;

protected:
    void customEvent(QEvent *event) override;

private:
    explicit DelayedWnd(QObject *parent);
};
