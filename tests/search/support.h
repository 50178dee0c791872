// Shared helpers of Trawlex's tests: a receiver that records what a runner
// posts, and a temporary folder.
#pragma once

#include "core/pipeprocess.h"

#include <QByteArrayList>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QProcessEnvironment>

#include <memory>

struct PostedEvent
{
    QEvent::Type type;
    quint32 cookie;
    QByteArray line;
    int error = 0;
    pid_t pid = 0;
    bool cut = false; // a line the runner's keeper gave for a long one
};

class Collector : public QObject
{
public:
    QList<PostedEvent> events;
    QList<qsizetype> batchSizes; // lines in each UPM_LINE received

    QByteArrayList lines() const
    {
        QByteArrayList result;
        for (const PostedEvent &event : events)
            if (event.type == UPM_LINE)
                result.append(event.line);
        return result;
    }
    QList<bool> cutFlags() const
    {
        QList<bool> result;
        for (const PostedEvent &event : events)
            if (event.type == UPM_LINE)
                result.append(event.cut);
        return result;
    }
    bool finished() const { return !events.isEmpty() && events.last().type == UPM_FINISHED; }
    int finishedError() const { return finished() ? events.last().error : -1; }

    // Runs the event loop until UPM_FINISHED has arrived or time is up.
    bool waitFinished(int milliseconds = 20000)
    {
        QDeadlineTimer deadline(milliseconds);
        while (!finished() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        return finished();
    }
    // Delivers what has been posted by now, for a short while.
    void drain(int milliseconds)
    {
        QDeadlineTimer deadline(milliseconds);
        while (!deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }

protected:
    void customEvent(QEvent *event) override
    {
        PostedEvent posted{event->type(), 0, {}, 0, 0};
        if (event->type() == UPM_LINE) {
            // One entry per line; the batches are counted apart.
            auto *lines = static_cast<PipeLineEvent *>(event);
            batchSizes.append(lines->lineCount());
            for (qsizetype i = 0; i < lines->lineCount(); ++i)
                events.append(
                    PostedEvent{UPM_LINE, lines->cookie(), lines->line(i).toByteArray(), 0, 0, lines->isCut(i)});
            return;
        } else if (event->type() == UPM_FINISHED) {
            auto *finished = static_cast<PipeFinishedEvent *>(event);
            posted.cookie = finished->cookie();
            posted.error = finished->error();
        } else if (event->type() == UPM_PROCESS_HANDLE) {
            auto *started = static_cast<PipeStartedEvent *>(event);
            posted.cookie = started->cookie();
            posted.pid = started->pid();
        } else {
            return;
        }
        events.append(posted);
    }
};

inline QString testChild()
{
    return QStringLiteral(TRAWLEX_TEST_CHILD);
}

inline QStringList plainEnvironment()
{
    return QProcessEnvironment::systemEnvironment().toStringList();
}

// Restores the runner's system calls when a test that replaced some ends.
struct SystemCallsGuard
{
    SystemCallsGuard() = default;
    ~SystemCallsGuard() { pipeProcessSystem() = pipeProcessDefaultSystem(); }
};
