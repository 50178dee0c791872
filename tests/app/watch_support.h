// Helpers of the watched-folder tests: waiting while the UI thread runs,
// a handler that records each report as the dialog's list shows it (and on
// which thread it came), an arrival window that counts the pages handed
// over, page files, and cp and mv as a user runs them.
#pragma once

#include "core/appevents.h"
#include "core/dirwatcher.h"
#include "core/imagearrival.h"
#include "core/imagekit.h"
#include "core/scanner.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

// Runs the UI thread until the condition holds or the time is up.
inline bool waitFor(const std::function<bool()> &condition, int milliseconds = 20000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!condition() && !deadline.hasExpired()) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return condition();
}

// Runs the UI thread for a while (what should not come has had its time).
inline void runFor(int milliseconds)
{
    waitFor([] { return false; }, milliseconds);
}

// The clock of the tests' time stamps.
inline QElapsedTimer &testClock()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock;
}

struct RecordingHandler : DirectoryChangeHandler
{
    QStringList lines;
    std::vector<qint64> times;
    QByteArrayList paths; // the bytes of every path reported
    int offUiThread = 0;
    std::vector<uint32_t> errors;

    void note(const QString &line, const QByteArray &path)
    {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            ++offUiThread;
        lines.append(line);
        times.push_back(testClock().elapsed());
        paths.append(path);
    }
    void onFileAdded(const QByteArray &path) override { note("File Added: " + QFile::decodeName(path), path); }
    void onFileRemoved(const QByteArray &path) override { note("File Removed: " + QFile::decodeName(path), path); }
    void onFileNameChanged(const QByteArray &from, const QByteArray &to) override
    {
        note("File name changed from: " + QFile::decodeName(from) + " to: " + QFile::decodeName(to), to);
    }
    void onFileModified(const QByteArray &path) override { note("File Modified: " + QFile::decodeName(path), path); }
    void onReadDirectoryChangesError(uint32_t error, const QByteArray &folder) override
    {
        errors.push_back(error);
        note("Read error: " + QFile::decodeName(folder), folder);
    }
    void onWatchStarted(uint32_t error, const QByteArray &folder) override
    {
        note((error ? "Directory watch failed: " : "Directory Watch Started: ") + QFile::decodeName(folder), folder);
    }
    void onWatchStopped(const QByteArray &folder) override
    {
        note("Stopped watching directory: " + QFile::decodeName(folder), folder);
    }
    void onFileGone(const QByteArray &path) override
    {
        note("File gone before it was read: " + QFile::decodeName(path), path);
    }
    int count(const QString &line) const { return int(lines.count(line)); }
};

// Stands in for the main frame: takes each arrived page, notes when, and
// runs `reading` as if the page were being read.
class ArrivalCounter : public QObject
{
public:
    ArrivalCounter() { setImageArrivalWindow(this); }
    ~ArrivalCounter() override
    {
        setImageArrivalWindow(nullptr);
        hArrivedImage.reset();
    }

    struct Arrival
    {
        qint64 time;
        QSize size;
        QString path;
    };
    std::vector<Arrival> arrivals;
    std::function<void()> reading;

protected:
    void customEvent(QEvent *event) override
    {
        if (event->type() != WM_IMAGE_ARRIVED)
            return;
        std::unique_ptr<KitImage> page = std::move(hArrivedImage);
        arrivals.push_back({testClock().elapsed(), page ? QSize(page->width(), page->height()) : QSize(),
                            page ? page->path() : QString()});
        if (reading)
            reading();
    }
};

// A grey PNG of the size, with a band so that it is not blank.
inline void writePage(const QString &path, QSize size = QSize(120, 80))
{
    QImage page(size, QImage::Format_Grayscale8);
    page.fill(255);
    for (int y = size.height() / 3; y < size.height() / 2; ++y)
        for (int x = 10; x < size.width() - 10; ++x)
            page.setPixel(x, y, qRgb(0, 0, 0));
    ASSERT_TRUE(page.save(path, "PNG")) << path.toStdString();
}

// Runs a program as a user would in a shell (cp, mv, rm, mkdir).
inline void run(const QString &program, const QStringList &arguments)
{
    ASSERT_EQ(QProcess::execute(program, arguments), 0) << program.toStdString() << " "
                                                         << arguments.join(' ').toStdString();
}

// The bytes of a page file as writePage makes it.
inline QByteArray pageBytes(QSize size)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/page.png";
    writePage(path, size);
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One round of a writer: opens the file with the flags, writes the bytes
// and closes it.
inline void writeRound(const QString &path, int flags, const QByteArray &bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC | flags, 0644);
    ASSERT_GE(fd, 0) << path.toStdString();
    ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
    ::close(fd);
}

// The pause before each arriving page, for one test.
struct PauseFor
{
    explicit PauseFor(int milliseconds) { ImageArrivals::setPause(std::chrono::milliseconds(milliseconds)); }
    ~PauseFor() { ImageArrivals::setPause(std::chrono::milliseconds(500)); }
    PauseFor(const PauseFor &) = delete;
    PauseFor &operator=(const PauseFor &) = delete;
};
