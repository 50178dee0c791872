// The watched folder's pages, read one at a time in the order they came.
// A reader thread takes each file whose write has completed, pauses (the
// camera card may still be busy with the folder) and hands the file to the
// UI thread, which loads it into hArrivedImage and sends WM_IMAGE_ARRIVED
// to the arrival window (the main frame); the reader waits until the page
// has been read. A file that does not load is said in a message on the UI
// thread, naming the file, and the reader goes on.
//
// After its pause a file is looked at once more: one that is empty or is
// being written again (the close of that write brings it back) is left,
// and one whose content was read already under its name is not read
// again. Nothing is dropped: when the files waiting fill the queue, the
// watcher holds back its changes until there is room (full()). So a file
// gone at its turn may have been renamed by a change still held back: it
// is set aside, not counted as waiting, until the watcher has read every
// change the system held when it went. Its rename brings it back, by its
// new name and in its old place; otherwise it is told to the watch it came
// from (its list notes it).
#pragma once

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/types.h>
#include <time.h>

class DelayedDirectoryChangeHandler;
class QObject;

inline constexpr const char *NotAnImageText = "Error in Eye-Fi Mode - Not a Valid Image File";

// The receiver of WM_IMAGE_ARRIVED; none: added files are not read.
void setImageArrivalWindow(QObject *window);

class ImageArrivals
{
public:
    static constexpr size_t DefaultCapacity = 256;

    // On the UI thread.
    explicit ImageArrivals(size_t capacity = DefaultCapacity);
    ~ImageArrivals();
    ImageArrivals(const ImageArrivals &) = delete;
    ImageArrivals &operator=(const ImageArrivals &) = delete;

    // Any thread: a file whose write has completed (or that came whole).
    // A file still waiting for its turn is not queued twice. `from` hears
    // of the file when it is gone at its turn. False once the reader has
    // stopped.
    bool add(const QByteArray &path, std::weak_ptr<DelayedDirectoryChangeHandler> from = {});
    // A file, or a folder with the files below it, was renamed: what waits
    // there is read by its new name, and what was read is known by it.
    void rename(const QByteArray &from, const QByteArray &to);
    void renameFolder(const QByteArray &from, const QByteArray &to);
    // A file waiting is being written again: its turn leaves it, and the
    // close of that write brings it back.
    void writing(const QByteArray &path);
    // A file was removed: a new file of its name is new, whatever it holds.
    void forget(const QByteArray &path);
    // Files waiting, the one in its turn included.
    size_t waiting() const;
    // Whether the files waiting fill the queue (who adds holds back).
    bool full() const;

    // For the watcher: readable when a file gone at its turn is set aside;
    // how many were set aside so far; and those up to a count that no
    // rename has brought back are gone (told on the caller's thread).
    int goneReady() const { return goneReady_; }
    uint64_t goneSoFar() const;
    void settleGone(uint64_t upTo);
    // The most files that waited at once (for tests of the bound).
    size_t mostWaiting() const;

    // On the UI thread (not from within an arrival): drops the files
    // waiting and ends the reader.
    void stop();

    // Test hook: the pause before each file (500 ms).
    static void setPause(std::chrono::milliseconds pause);

    // What a file held when it was last read: the inode and times tell
    // that nothing was written since; a digest tells a rewrite of the
    // same bytes (touch, a second writer's close, the same page copied
    // again) from a new page.
    struct Content
    {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = -1;
        timespec modified{};
        timespec changed{};
        QByteArray digest;
    };

private:
    struct Arrival
    {
        QByteArray path;
        off_t size = -1; // when its write completed; -1 unknown
        bool rewritten = false; // written again since
        std::weak_ptr<DelayedDirectoryChangeHandler> from;
        uint64_t order = 0; // its place among the files waiting
    };
    struct Gone
    {
        Arrival arrival;
        uint64_t count; // goneSoFar() when it was set aside
    };
    enum class Verdict { Read, Leave, Gone, NotAnImage };

    void run();
    Verdict examine(const Arrival &arrival, Content &content);
    bool handOver(const QByteArray &path);
    size_t waitingLocked() const { return files_.size() + (hasCurrent_ ? 1 : 0); }
    Arrival *findWaitingLocked(const QByteArray &path);
    void comeBackLocked(Arrival arrival);
    // Every path `renamed` changes: what waits, what was set aside (it
    // comes back) and what was read.
    void renamePaths(const QByteArray &first, const std::function<bool(QByteArray &)> &renamed);

    const size_t capacity_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Arrival> files_;
    Arrival current_;
    bool hasCurrent_ = false;
    bool pausing_ = false; // the current file's pause has not ended
    std::atomic<bool> stopping_ = false;
    bool ended_ = false;
    size_t mostWaiting_ = 0;
    uint64_t added_ = 0;
    std::vector<Gone> gone_;
    uint64_t goneSoFar_ = 0;
    int goneReady_ = -1; // an eventfd
    std::map<QByteArray, Content> read_; // by path
    std::thread reader_;
    QObject *receiver_; // of the UI thread: loads the file and sends the arrival
};
