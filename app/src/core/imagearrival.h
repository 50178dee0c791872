// The watched folder's pages, read one at a time in the order they came.
// A reader thread takes each file added, pauses (the camera card may still
// be busy with the folder) and hands the file to the UI thread, which loads
// it into hArrivedImage and sends WM_IMAGE_ARRIVED to the arrival window
// (the main frame); the reader waits until the page has been read. A file
// that does not load is said in a message on the UI thread and the reader
// goes on. The files waiting are bounded: one that does not fit is said in
// the log and not read.
#pragma once

#include <QByteArray>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

class QObject;

inline constexpr const char *NotAnImageText = "Error in Eye-Fi Mode - Not a Valid Image File";

// The receiver of WM_IMAGE_ARRIVED; none: added files are not read.
void setImageArrivalWindow(QObject *window);

class ImageArrivals
{
public:
    static constexpr size_t DefaultCapacity = 256;
    static constexpr std::chrono::milliseconds Pause{500};

    // On the UI thread.
    explicit ImageArrivals(size_t capacity = DefaultCapacity);
    ~ImageArrivals();
    ImageArrivals(const ImageArrivals &) = delete;
    ImageArrivals &operator=(const ImageArrivals &) = delete;

    // Any thread: queues a file; false (said in the log) when the queue is
    // full or the reader has stopped.
    bool add(const QByteArray &path);
    // A file still waiting (or in its pause) that was renamed.
    void rename(const QByteArray &from, const QByteArray &to);
    // Files waiting, the one in its pause included.
    size_t waiting() const;

    // On the UI thread (not from within an arrival): drops the files
    // waiting and ends the reader.
    void stop();

private:
    void run();
    void handOver(const QByteArray &path);

    const size_t capacity_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::deque<QByteArray> files_;
    QByteArray current_;
    bool hasCurrent_ = false;
    bool stopping_ = false;
    bool ended_ = false;
    std::thread reader_;
    QObject *receiver_; // of the UI thread: loads the file and sends the arrival
};
