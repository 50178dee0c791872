// The folder watcher: any number of folders watched through inotify by one
// worker thread, which reports the files added, removed and renamed in
// them (and in their subfolders) to a handler per folder. Reports reach the
// handler on the UI thread through DelayedWnd (delayednotify.h); a file
// added is also queued to be read as a page (imagearrival.h).
//
// The worker never waits for the UI thread, so the UI thread may wait for
// the worker's answer to a start or stop request without a deadlock.
//
// Errors are the numbers that callers keep and show (FormatErrorMessage):
// the system's errno mapped to the program's codes.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class ImageArrivals;

// Error codes of the watcher.
namespace WatchError {
enum : uint32_t {
    None = 0,
    NotFound = 2,          // ENOENT
    TooManyOpenFiles = 4,  // EMFILE, ENFILE
    AccessDenied = 5,      // EACCES, EPERM
    OutOfMemory = 14,      // ENOMEM
    InvalidParameter = 87, // EINVAL, and a call without folder, filter or handler
    BadPathname = 161,     // ENOTDIR: the path is not a folder
    NoMoreThreads = 164,   // the worker could not be started
    NoWatchesLeft = 1450,  // ENOSPC: the user's inotify watches are used up
    // Any other errno e: SystemBase + e.
    SystemBase = 0x20000000,
};
}

// The code for an errno value.
uint32_t watchErrorFromErrno(int error);
// The program's own text for a code, for messages.
QString FormatErrorMessage(uint32_t code);

// Notify filter bits (which changes a watch reports).
namespace NotifyFilter {
enum : uint32_t {
    FileName = 0x1,  // files created, deleted and renamed
    DirName = 0x2,   // accepted; folders themselves are never reported
    LastWrite = 0x10, // a file written again reports as modified
    Creation = 0x40, // accepted; Linux keeps no creation time
};
}

// What a watch reports. Paths are bytes as the file system has them: the
// watched folder as given, a '/' unless it ends with one, and the path
// below it. The base versions do nothing.
class DirectoryChangeHandler
{
public:
    virtual ~DirectoryChangeHandler();
    virtual void onFileAdded(const QByteArray &path);
    virtual void onFileRemoved(const QByteArray &path);
    virtual void onFileNameChanged(const QByteArray &oldPath, const QByteArray &newPath);
    virtual void onFileModified(const QByteArray &path);
    virtual void onReadDirectoryChangesError(uint32_t error, const QByteArray &folder);
    virtual void onWatchStarted(uint32_t error, const QByteArray &folder);
    virtual void onWatchStopped(const QByteArray &folder);
    // A file that was to be read as a page was gone when its turn came.
    virtual void onFileGone(const QByteArray &path);
    // Whether a change is to be reported (kind as in DirChangeNotification);
    // the base accepts everything.
    virtual bool onFilterNotification(int kind, const QByteArray &path, const QByteArray &newPath);
};

class DelayedDirectoryChangeHandler;
struct WatchRecord;

class DirectoryChangeWatcher
{
public:
    // Filter flags as in delayednotify.h; 0 means 8.
    explicit DirectoryChangeWatcher(uint32_t filterFlags = 8);
    virtual ~DirectoryChangeWatcher(); // stops every watch
    DirectoryChangeWatcher(const DirectoryChangeWatcher &) = delete;
    DirectoryChangeWatcher &operator=(const DirectoryChangeWatcher &) = delete;

    // Whether the folder can be watched as far as can be told without
    // watching it: 0, or the code watchDirectory would give.
    static uint32_t checkDirectory(const QString &folder);
    // Starts watching the folder (a folder already watched, compared as
    // canonical paths, is stopped first). Include and exclude patterns are
    // ";"-separated wildcards. 0 when the watch runs, else the error code.
    // Files in the folder at the start report nothing.
    uint32_t watchDirectory(const QString &folder, uint32_t notifyFilter,
                            std::shared_ptr<DirectoryChangeHandler> handler, bool watchSubtree,
                            const QString &include = QString(), const QString &exclude = QString());
    bool isWatchingDirectory(const QString &folder) const;
    // True when the folder was watched and is stopped now.
    bool unwatchDirectory(const QString &folder);
    // False when no worker ran.
    bool unwatchAllDirectories();

    // The folders watched now, as given.
    QStringList watchedDirectories() const;

    // The pages of every folder watched, waiting to be read.
    const ImageArrivals &imageArrivals() const { return *arrivals_; }

    // Test hook: the size of each folder's change buffer (every read of
    // changes must hold at least one whole record: 16 bytes and the name).
    static void setChangeBufferSize(size_t bytes);
    // Test hook: how many pages may wait before the changes are held back
    // (for watchers made from now on).
    static void setArrivalCapacity(size_t pages);

private:
    friend struct WatchWorker;
    std::shared_ptr<WatchRecord> takeRecord(const QByteArray &path);
    bool stopRecord(const std::shared_ptr<WatchRecord> &record);
    uint32_t startWorker();
    // Called by the worker when a folder's watch has ended by itself.
    void forget(const WatchRecord *record);

    uint32_t filterFlags_;
    std::shared_ptr<ImageArrivals> arrivals_;
    mutable std::mutex lock_; // records_; never held while waiting for the worker
    std::vector<std::shared_ptr<WatchRecord>> records_;
    std::unique_ptr<struct WatchWorker> worker_;
};

// The replaceable system calls of the watcher (tests make them fail).
struct WatchSystem
{
    int (*inotifyInit)(int flags);
    int (*addWatch)(int fd, const char *path, uint32_t mask);
    // Reads a folder's change records (read(2) on its inotify descriptor).
    long (*readChanges)(int fd, void *buffer, size_t size);
};
WatchSystem &watchSystem();
WatchSystem watchDefaultSystem();
