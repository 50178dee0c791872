// PipeProcess: runs one console program as a child with its standard output
// and standard error on one pipe, cuts what it writes into lines on a reader
// thread, and posts each line to a receiver object as a registered event.
//
// Message order seen by the receiver: UPM_PROCESS_HANDLE first, then every
// UPM_LINE in output order, then one UPM_FINISHED. After a failed start only
// UPM_FINISHED (with the error); after a failed pipe creation nothing.
//
// The runner knows nothing about grep: it runs whatever program it is given,
// always with an explicit argument list and never through a shell.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QEvent>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <sys/types.h>

class QObject;

// Event types, registered once per process before any event is posted.
extern const QEvent::Type UPM_LINE;
extern const QEvent::Type UPM_FINISHED;
extern const QEvent::Type UPM_PROCESS_HANDLE;

// Hand-shake between the reader and the receiver for one posted line: the
// reader waits on it, and the line's event marks it consumed when the
// receiver is done with it (or when the event is dropped unhandled).
class PipeLineToken
{
public:
    void markConsumed();
    bool isConsumed() const;
    // Waits until consumed or until the time has passed; true when consumed.
    bool waitConsumed(std::chrono::milliseconds limit);

private:
    std::atomic<bool> consumed_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
};

// Waits for a hand-over on the processor before sleeping, but only while
// that pays: the other side hands over within microseconds when it runs on
// a processor of its own; on a busy machine it often waits for one, and a
// spinning waiter would hold one more. After a spin that ends without the
// hand-over the next waits do not spin (2, 4, ... up to 64 of them as the
// failures go on); a spin that succeeds makes every wait spin again.
class SpinPolicy
{
public:
    // True when done() came true within limit; false at once while spins
    // are skipped.
    bool spin(std::chrono::microseconds limit, const std::function<bool()> &done);

private:
    int failures_ = 0;
    int skip_ = 0;
};

// One line of output, without its line end (a CR just before the LF is
// dropped). Owned by Qt's event queue; destroying it consumes the line.
class PipeLineEvent : public QEvent
{
public:
    PipeLineEvent(QByteArray line, quint32 cookie, std::shared_ptr<PipeLineToken> token);
    ~PipeLineEvent() override;

    const QByteArray &line() const { return line_; }
    quint32 cookie() const { return cookie_; }

private:
    friend class PipeProcess;
    QByteArray line_;
    quint32 cookie_;
    std::shared_ptr<PipeLineToken> token_;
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
    // environment: the child's whole environment as NAME=VALUE entries.
    PipeProcess(QString program, QStringList arguments, QStringList environment,
                QObject *receiver, quint32 cookie);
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

    // Asks the child to end (SIGTERM) and kills it (SIGKILL) when it is still
    // there about a second later. The reader then meets the end of the pipe
    // and posts UPM_FINISHED with 0 as usual.
    void cancel();

    // No event is posted to the receiver after this returns.
    void detachReceiver();

    // True while a posted line waits for its receiver.
    bool linePending() const;

    // For a receiver that keeps up with the reader, on the receiver's thread:
    // having handled the line of event, it may take the lines that follow
    // straight from the reader, one at a time, without an event each.
    // startTaking(event) names the line just handled; each takeNextLine()
    // marks the line before handled and waits up to `wait` for the reader to
    // hand over its next line: true with it (now the line in flight), false
    // when none came in time (the next line then arrives as an event as
    // usual). lineHandled() ends the taking: the last line is handled.
    void startTaking(const PipeLineEvent &event);
    bool takeNextLine(QByteArray &line, std::chrono::microseconds wait);
    void lineHandled();

    // The child's process id while it runs, else 0.
    pid_t pid() const;

    // Read size and pacing limit; public for the tests.
    static constexpr size_t ChunkSize = 1024;
    static constexpr std::chrono::milliseconds LineWaitLimit{200};
    // How long the reader spins for its line's hand-back before it sleeps.
    static constexpr std::chrono::microseconds SpinLimit{50};
    static constexpr std::chrono::milliseconds CancelGrace{1000};

private:
    void readOutput();
    void postLine(QByteArray line);
    void waitLineConsumed();
    void post(QEvent *event);
    bool childExitedLocked();
    void reapChild(bool wait);
    void closeFd(int &fd);

    const QString program_;
    const QStringList arguments_;
    const QStringList environment_;
    const quint32 cookie_;

    // Guards receiver_ and pid_: the reader reaps and clears the child while
    // cancel() may signal it, and posts while the owner may detach.
    mutable std::mutex mutex_;
    QObject *receiver_;
    pid_t pid_ = 0;
    std::shared_ptr<PipeLineToken> pendingLine_;
    // The direct hand-over: the receiver waits in takeNextLine(), the reader
    // puts its next line here instead of posting it (under mutex_).
    bool receiverWaiting_ = false;
    std::atomic<bool> handoffFull_{false};
    QByteArray handoffLine_;
    std::shared_ptr<PipeLineToken> handoffToken_;
    std::shared_ptr<PipeLineToken> takenToken_; // the receiver's thread only
    SpinPolicy receiverSpin_;                     // the receiver's thread only
    SpinPolicy readerSpin_;                       // the reader's thread only

    int readFd_ = -1;
    int wakeFd_ = -1;   // eventfd that tells a blocked reader to give up
    int lastError_ = 0;
    bool started_ = false;
    std::thread reader_;
};
