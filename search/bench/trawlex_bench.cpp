// Times one search as the program runs it, or grep alone on the same
// command, and prints one line of figures. bench/trawlex_bench.sh makes the
// trees, repeats the runs and prints the medians.
//
//   trawlex_bench grep FOLDER PATTERN      grep alone, its output read whole
//   trawlex_bench trawlex FOLDER PATTERN   the form's search, offscreen
//
// The Trawlex figure runs from the Search click to the end notice handled
// with every line in the pane and laid out. The stall figure is the longest
// time the window's event loop did not turn during that search, as a timer
// that should fire every 5 ms sees it; the event figure is the longest time
// one event (a line, a flush, a paint) took to handle. On a busy machine
// these wall-clock figures include the time the program waited for a
// processor, so the processor time is given too: the search's (both of the
// program's threads, without grep's) and that of the longest event, and
// grep's own. The peak figure is the process's largest resident size.
#include "core/grepcommand.h"
#include "core/trawlexsettings.h"
#include "gui/richeditctrlex.h"
#include "gui/trawlexview.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <ctime>

#include <sys/resource.h>

namespace {

qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

qint64 cpuNs(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    const auto ns = [](const timeval &t) { return qint64(t.tv_sec) * 1000000000 + qint64(t.tv_usec) * 1000; };
    return ns(usage.ru_utime) + ns(usage.ru_stime);
}

qint64 processCpuNs()
{
    return cpuNs(RUSAGE_SELF);
}

// grep's processor time, once it has been waited for.
qint64 childrenCpuNs()
{
    return cpuNs(RUSAGE_CHILDREN);
}

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// Times every event it delivers, by the clock and by processor time.
class BenchApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool timing = false;
    qint64 longestEvent = 0;
    qint64 longestEventCpu = 0;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!timing)
            return QApplication::notify(receiver, event);
        QElapsedTimer clock;
        clock.start();
        const qint64 cpu = threadCpuNs();
        const bool result = QApplication::notify(receiver, event);
        longestEvent = std::max(longestEvent, clock.nsecsElapsed());
        longestEventCpu = std::max(longestEventCpu, threadCpuNs() - cpu);
        return result;
    }
};

class BenchView : public TrawlexView
{
public:
    using TrawlexView::TrawlexView;
    QStringList messages;

protected:
    void showMessage(const QString &text) override { messages.append(text); }
};

int runGrep(const QString &folder, const QString &pattern)
{
    const SearchRequest request{findGrepProgram(QString()), pattern, QStringLiteral("*"), folder};
    QProcess grep;
    grep.setProgram(unquotedPath(request.grepPath));
    grep.setArguments(grepArguments(request));
    grep.setEnvironment(grepEnvironment(QProcessEnvironment::systemEnvironment()));
    grep.setProcessChannelMode(QProcess::MergedChannels);
    qint64 bytes = 0;
    qint64 lines = 0;
    QObject::connect(&grep, &QProcess::readyRead, [&] {
        const QByteArray chunk = grep.readAll();
        bytes += chunk.size();
        lines += chunk.count('\n');
    });
    QElapsedTimer clock;
    clock.start();
    grep.start();
    if (!grep.waitForStarted(10000)) {
        std::fprintf(stderr, "trawlex_bench: grep does not start\n");
        return 1;
    }
    while (grep.state() != QProcess::NotRunning)
        grep.waitForReadyRead(1000);
    const QByteArray rest = grep.readAll();
    bytes += rest.size();
    lines += rest.count('\n');
    grep.waitForFinished();
    std::printf("grep_ms=%.1f lines=%lld bytes=%lld grep_cpu_ms=%.1f\n", clock.nsecsElapsed() / 1e6,
                static_cast<long long>(lines), static_cast<long long>(bytes), childrenCpuNs() / 1e6);
    return 0;
}

int runTrawlex(BenchApplication &application, const QString &folder, const QString &pattern)
{
    QTemporaryDir settingsFolder;
    TrawlexSettings settings(settingsFolder.path() + QStringLiteral("/trawlex.ini"));
    BenchView view(settings);
    view.initialUpdate();
    view.resize(900, 700);
    view.show();
    QCoreApplication::processEvents();
    view.folderCombo()->setEditText(folder);
    view.patternCombo()->setEditText(pattern);
    view.includeCombo()->setEditText(QStringLiteral("*"));

    QElapsedTimer beat;
    qint64 lastBeat = 0;
    qint64 longestStall = 0;
    QTimer heart;
    heart.setTimerType(Qt::PreciseTimer);
    heart.setInterval(5);
    QObject::connect(&heart, &QTimer::timeout, [&] {
        const qint64 now = beat.nsecsElapsed();
        longestStall = std::max(longestStall, now - lastBeat);
        lastBeat = now;
    });

    QElapsedTimer clock;
    clock.start();
    const qint64 cpuAtStart = processCpuNs();
    beat.start();
    heart.start();
    application.timing = true;
    view.onSearch();
    while (view.isBusy())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The pane as the user sees it: every line in and painted.
    view.resultsPane()->repaint();
    const double elapsed = clock.nsecsElapsed() / 1e6;
    const double cpu = (processCpuNs() - cpuAtStart) / 1e6;
    heart.stop();
    application.timing = false;
    longestStall = std::max(longestStall, beat.nsecsElapsed() - lastBeat);

    const int paneLines = view.resultsPane()->lineCount();
    if (!view.messages.isEmpty()) {
        std::fprintf(stderr, "trawlex_bench: %s\n", qPrintable(view.messages.first()));
        return 1;
    }
    if (paneLines != view.resultCount()) {
        std::fprintf(stderr, "trawlex_bench: pane has %d lines, results %d\n", paneLines, view.resultCount());
        return 1;
    }
    std::printf("trawlex_ms=%.1f lines=%lld stall_ms=%.1f event_ms=%.1f cpu_ms=%.1f event_cpu_ms=%.1f"
                " grep_cpu_ms=%.1f peak_mb=%.1f\n",
                elapsed, static_cast<long long>(view.resultCount() - 2), longestStall / 1e6,
                application.longestEvent / 1e6, cpu, application.longestEventCpu / 1e6, childrenCpuNs() / 1e6,
                peakMegabytes());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    BenchApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 4 || (arguments[1] != "grep" && arguments[1] != "trawlex")) {
        std::fprintf(stderr, "usage: trawlex_bench grep|trawlex FOLDER PATTERN\n");
        return 2;
    }
    return arguments[1] == "grep" ? runGrep(arguments[2], arguments[3])
                                  : runTrawlex(app, arguments[2], arguments[3]);
}
