// PipeProcess: runs one console program as a child with its standard output
// and standard error on one pipe, cuts what it writes into lines on a reader
// thread, and posts them to a receiver object as registered events, in
// batches of lines through a bounded hand-over (see PipeFlow): a batch goes
// within a few milliseconds while the receiver is idle, and grows while it
// is busy. A line longer than LongLineBytes is never held whole: from its
// first LongLineBytes on, it goes through a LongLineKeeper as it is read,
// and what the keeper gives for it is posted as a cut line.
//
// Message order seen by the receiver: UPM_PROCESS_HANDLE first, then every
// UPM_LINE (each a batch of lines) in output order, then one UPM_FINISHED. After a failed start only
// UPM_FINISHED (with the error); after a failed pipe creation nothing.
//
// The runner knows nothing about grep: it runs whatever program it is given,
// always with an explicit argument list and never through a shell.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QList>
#include <QEvent>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include <sys/types.h>

class QObject;

// Event types, registered once per process before any event is posted.
extern const QEvent::Type UPM_LINE;
extern const QEvent::Type UPM_FINISHED;
extern const QEvent::Type UPM_PROCESS_HANDLE;

// The hand-over between the reader and the receiver: how many batches are
// posted and not yet handled. The reader sleeps on wakeFd while the count
// is at its bound; handling (or dropping) a batch lowers it and wakes it.
class PipeFlow
{
public:
    explicit PipeFlow(int wakeFd) : wakeFd_(wakeFd) {}
    void posted() { inFlight_.fetch_add(1, std::memory_order_acq_rel); }
    void handled();
    int inFlight() const { return inFlight_.load(std::memory_order_acquire); }
    // Wakes the reader's wait (a handled batch, a cancel or the end).
    void wake();

private:
    const int wakeFd_;
    std::atomic<int> inFlight_{0};
};

// Lines of output in the order written, each without its line end (a CR
// just before the LF is dropped). A cut line holds what the runner's
// LongLineKeeper gave for a line too long to be held. Owned by Qt's event
// queue; destroying the event, handled or not, hands the room back to the
// reader.
class PipeLineEvent : public QEvent
{
public:
    PipeLineEvent(QByteArray bytes, QList<qsizetype> ends, QList<qsizetype> cut, quint32 cookie,
                  std::shared_ptr<PipeFlow> flow);
    ~PipeLineEvent() override;

    qsizetype lineCount() const { return ends_.size(); }
    QByteArrayView line(qsizetype i) const
    {
        const qsizetype start = i == 0 ? 0 : ends_[i - 1];
        return QByteArrayView(bytes_).sliced(start, ends_[i] - start);
    }
    bool isCut(qsizetype i) const { return cut_.contains(i); }
    quint32 cookie() const { return cookie_; }

private:
    QByteArray bytes_;     // the lines one after another
    QList<qsizetype> ends_; // where each line ends in bytes_
    QList<qsizetype> cut_;  // the cut lines' numbers (few: each stands for a long line)
    quint32 cookie_;
    std::shared_ptr<PipeFlow> flow_;
};

// What the reader keeps of a line too long to hold: it is given the line's
// first bytes (more than PipeProcess::LongLineBytes), then the rest in
// pieces as they are read (without the line end), and finish() gives the
// bytes that stand for the line. One keeper serves the runner's lines one
// after another, on the reader thread.
class LongLineKeeper
{
public:
    virtual ~LongLineKeeper() = default;
    virtual void begin(QByteArrayView head) = 0;
    virtual void feed(QByteArrayView bytes) = 0;
    virtual QByteArray finish() = 0;
};

// The keeper of a runner that is given none: the line's first bytes.
class LineHeadKeeper : public LongLineKeeper
{
public:
    void begin(QByteArrayView head) override;
    void feed(QByteArrayView bytes) override;
    QByteArray finish() override;

private:
    QByteArray head_;
};

// The end of a run: error 0 when the output ended normally (every writer
// closed the pipe, also after a cancel), else the errno of what failed.
class PipeFinishedEvent : public QEvent
{
public:
    PipeFinishedEvent(int error, quint32 cookie);
    int error() const { return error_; }
    quint32 cookie() const { return cookie_; }

private:
    int error_;
    quint32 cookie_;
};

// Posted once, right after the child has started.
class PipeStartedEvent : public QEvent
{
public:
    PipeStartedEvent(pid_t pid, quint32 cookie);
    pid_t pid() const { return pid_; }
    quint32 cookie() const { return cookie_; }

private:
    pid_t pid_;
    quint32 cookie_;
};

// The system calls the runner makes, replaceable so that tests can make a
// pipe, a start or a read fail. Each returns like its libc namesake; spawn
// returns 0 or an errno value as posix_spawn does.
struct PipeProcessSystem
{
    int (*makePipe)(int fds[2]);
    int (*spawn)(pid_t *pid, const char *path, int outputFd, char *const argv[],
                 char *const envp[]);
    ssize_t (*readPipe)(int fd, void *buffer, size_t size);
};
PipeProcessSystem &pipeProcessSystem();
const PipeProcessSystem &pipeProcessDefaultSystem();

class PipeProcess
{
public:
    // program: the path that is executed (no PATH search); arguments: argv[1..];
    // environment: the child's whole environment as NAME=VALUE entries;
    // keeper: what is kept of long lines (their first LongLineBytes when none).
    PipeProcess(QString program, QStringList arguments, QStringList environment,
                QObject *receiver, quint32 cookie, std::unique_ptr<LongLineKeeper> keeper = nullptr);
    // Stops posting, ends a child that still runs (see cancel) and waits for
    // the reader thread, so a runner may be destroyed at any time.
    ~PipeProcess();

    PipeProcess(const PipeProcess &) = delete;
    PipeProcess &operator=(const PipeProcess &) = delete;

    // Creates the pipe, starts the child and the reader thread; call once.
    // False on any failure; lastError() then holds the errno. A failed start
    // of the child or of the thread has posted UPM_FINISHED with that error.
    bool run();
    int lastError() const { return lastError_; }

    // Drops the lines not yet handled (posted or still with the reader) and
    // every line still to come, asks the child to end (SIGTERM) and kills it
    // (SIGKILL) when it is still there about a second later. The reader then
    // meets the end of the pipe and posts UPM_FINISHED with 0 as usual.
    void cancel();

    // No event is posted to the receiver after this returns.
    void detachReceiver();

    // Batches posted and not yet handled by the receiver.
    int batchesInFlight() const { return flow_ ? flow_->inFlight() : 0; }

    // The child's process id while it runs, else 0.
    pid_t pid() const;

    // The most bytes of one line that the reader has held itself (the
    // keeper's own are the keeper's); at most LongLineBytes + ChunkSize.
    qsizetype largestLineHeld() const { return largestLineHeld_.load(); }

    // Read size and the bounds of the hand-over; public for the tests. A
    // batch closes at BatchLines lines or BatchBytes bytes (a longer line
    // makes a batch of its own); at most MaxInFlight batches wait for the
    // receiver, and meanwhile the reader and then the child wait too.
    static constexpr size_t ChunkSize = 64 * 1024;
    static constexpr qsizetype LongLineBytes = 64 * 1024;
    static constexpr qsizetype BatchLines = 1000;
    static constexpr qsizetype BatchBytes = 256 * 1024;
    static constexpr int MaxInFlight = 4;
    // Lines held back go to an idle receiver after BatchLinger at most; a
    // reader that holds lines lets output gather for ReadPause between reads.
    static constexpr std::chrono::milliseconds BatchLinger{10};
    static constexpr std::chrono::milliseconds ReadPause{1};
    static constexpr std::chrono::milliseconds CancelGrace{1000};

private:
    struct Batch;
    class LineGatherer;
    void readOutput();
    bool deliver(Batch &batch, bool partial);
    bool waitForWake(bool alsoPipe, bool *pipeReady, int timeout);
    void post(QEvent *event);
    bool childExitedLocked();
    void reapChild(bool wait);
    void closeFd(int &fd);

    const QString program_;
    const QStringList arguments_;
    const QStringList environment_;
    const quint32 cookie_;
    std::unique_ptr<LongLineKeeper> keeper_; // used by the reader thread only
    std::atomic<qsizetype> largestLineHeld_{0};

    // Guards receiver_ and pid_: the reader reaps and clears the child while
    // cancel() may signal it, and posts while the owner may detach.
    mutable std::mutex mutex_;
    QObject *receiver_;
    pid_t pid_ = 0;
    std::shared_ptr<PipeFlow> flow_;
    std::atomic<bool> dropping_{false}; // cancelled: lines are read and dropped
    std::atomic<bool> abandoned_{false}; // destroyed: the reader stops at once

    int readFd_ = -1;
    int wakeFd_ = -1;   // eventfd that wakes a waiting reader (see PipeFlow)
    int lastError_ = 0;
    bool started_ = false;
    std::thread reader_;
};
