// The watched folder: what the watcher reports for files copied, moved,
// written slowly or in rounds, removed and renamed in a real folder, which
// pages are read and when (once for each content), the errors, the filters,
// and the queue of pages that holds the changes back instead of dropping
// pages.
#include "support.h"
#include "watch_support.h"

#include "core/delayednotify.h"

#include <QBuffer>
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// A watcher on a fresh folder, its reports recorded and its pages counted.
struct Watched
{
    // Members are built top to bottom and destroyed in reverse. The watcher, reset first in the
    // destructor, thus ends before the arrival window stops being the target and before the
    // folders are removed; the recorder restores the system functions last.
    SystemRecorder record;
    QTemporaryDir dir;
    QTemporaryDir outside; // the same file system: mv renames
    QString folder = dir.path();
    // Held by a shared pointer because watchDirectory takes one. The test keeps its own copy to
    // read the reports.
    std::shared_ptr<RecordingHandler> handler = std::make_shared<RecordingHandler>();
    ArrivalCounter frame;
    std::unique_ptr<DirectoryChangeWatcher> watcher = std::make_unique<DirectoryChangeWatcher>(8);

    // Drops any page left in hArrivedImage by an earlier test, so only this watcher's pages are
    // counted.
    Watched() { hArrivedImage.reset(); }
    ~Watched()
    {
        // The change buffer size is a setting shared by all watchers. It goes back to 4096 for
        // tests that shrink it.
        watcher.reset();
        DirectoryChangeWatcher::setChangeBufferSize(4096);
    }
    uint32_t start(bool subtree = true)
    {
        // On success, waiting for the one started report means each test acts only after the watch
        // is in place. On failure the error number is returned unchanged.
        const uint32_t error = watcher->watchDirectory(folder, NotifyFilter::FileName | NotifyFilter::Creation, handler, subtree);
        if (error == 0)
            waitFor([&] { return handler->count("Directory Watch Started: " + folder) == 1; });
        return error;
    }
    QString in(const QString &name) const { return folder + u'/' + name; }
    QString added(const QString &name) const { return "File Added: " + in(name); }
    // A page made outside the folder, to be copied or moved in.
    QString page(const QString &name, QSize size = QSize(120, 80)) const
    {
        const QString path = outside.path() + u'/' + name;
        writePage(path, size);
        return path;
    }
    // This waits up to waitFor's 20 s for at least count pages. "At least" lets a test check
    // afterwards that no more came.
    bool arrived(size_t count) { return waitFor([&] { return frame.arrivals.size() >= count; }); }
    // The paths of the pages read, sorted.
    QStringList readPaths() const
    {
        QStringList read;
        for (const auto &arrival : frame.arrivals)
            read.append(arrival.path);
        // Sorted, so comparisons do not depend on the order pages were read.
        read.sort();
        return read;
    }
};

} // namespace

// ----------------------------------------------------------------- watching

TEST(Watch, APageCopiedInIsReportedAndReadOnceAndOldFilesAreNot)
{
    Watched w;
    // Written before the watch starts, so it must appear in no report and never be read.
    writePage(w.in("before.png"));
    ASSERT_EQ(w.start(), 0u);
    // The copy gets a size of its own, 130 x 70, so the page read can be told by its size.
    run("cp", {w.page("page.png", QSize(130, 70)), w.in("page.png")});
    ASSERT_TRUE(w.arrived(1));
    runFor(800); // a second report or reading would come by now
    // Exactly two lines: the start and the one add, with nothing for before.png.
    EXPECT_EQ(w.handler->lines, (QStringList{"Directory Watch Started: " + w.folder, w.added("page.png")}));
    ASSERT_EQ(w.frame.arrivals.size(), 1u);
    EXPECT_EQ(w.frame.arrivals[0].size, QSize(130, 70));
    EXPECT_EQ(w.frame.arrivals[0].path, w.in("page.png"));
    EXPECT_EQ(w.handler->offUiThread, 0) << "reports come on the UI thread";
    EXPECT_TRUE(w.record->messages.isEmpty());
}

TEST(Watch, PagesInANewSubfolderAndMovedInAreReadOnce)
{
    Watched w;
    ASSERT_EQ(w.start(), 0u);
    // The subfolders are made after the watch starts, yet the page below them must still be
    // reported and read.
    run("mkdir", {"-p", w.in("card/DCIM")});
    run("cp", {w.page("one.png"), w.in("card/DCIM/one.png")});
    ASSERT_TRUE(w.arrived(1));
    run("mv", {w.page("two.png", QSize(90, 60)), w.in("card/two.png")});
    ASSERT_TRUE(w.arrived(2));
    runFor(800);
    EXPECT_EQ(w.handler->count(w.added("card/DCIM/one.png")), 1);
    EXPECT_EQ(w.handler->count(w.added("card/two.png")), 1);
    // Three lines in all (the start and two adds), so making the new folders adds no line of its
    // own.
    EXPECT_EQ(w.handler->lines.size(), 3) << w.handler->lines.join('\n').toStdString();
    ASSERT_EQ(w.frame.arrivals.size(), 2u);
    EXPECT_EQ(w.frame.arrivals[1].size, QSize(90, 60));
}

TEST(Watch, APageInAFolderMadeOrMovedInWithItIsFoundAndReadOnce)
{
    // The folder moves in whole with its page inside, and a folder is made
    // and filled at once (before its watch is placed): each page is read
    // once.
    Watched w;
    ASSERT_EQ(w.start(), 0u);
    const QString tree = w.outside.path() + "/tree";
    run("mkdir", {tree});
    writePage(tree + "/old.png", QSize(90, 40));
    // Within one file system the folder moves in whole with old.png already inside, so the page
    // has to be found by looking into the moved folder.
    run("mv", {tree, w.in("tree")});
    // One shell command, so the copy follows mkdir with no pause between them.
    run("sh", {"-c", "mkdir '" + w.in("new") + "' && cp '" + w.page("fast.png") + "' '" + w.in("new/fast.png") + "'"});
    ASSERT_TRUE(w.arrived(2));
    runFor(1500);
    EXPECT_EQ(w.handler->count(w.added("new/fast.png")), 1);
    EXPECT_EQ(w.handler->count(w.added("tree/old.png")), 1);
    EXPECT_EQ(w.frame.arrivals.size(), 2u);
    // The moved-in folder is watched from now on.
    run("cp", {w.page("later.png"), w.in("tree/later.png")});
    ASSERT_TRUE(w.arrived(3));
    EXPECT_EQ(w.handler->count(w.added("tree/later.png")), 1);
}

TEST(Watch, RemovalsAndRenamesAreReported)
{
    Watched w;
    writePage(w.in("a.png"));
    writePage(w.in("b.png"));
    writePage(w.in("c.png"));
    ASSERT_EQ(w.start(), 0u);
    run("rm", {w.in("a.png")});
    run("mv", {w.in("b.png"), w.in("d.png")});
    run("mv", {w.in("c.png"), w.outside.path() + "/c.png"}); // moved out
    // Four lines: the start and one for each change.
    ASSERT_TRUE(waitFor([&] { return w.handler->lines.size() == 4; }));
    runFor(500);
    EXPECT_EQ(w.handler->lines.mid(1),
              (QStringList{"File Removed: " + w.in("a.png"),
                           "File name changed from: " + w.in("b.png") + " to: " + w.in("d.png"),
                           "File Removed: " + w.in("c.png")}));
    EXPECT_TRUE(w.frame.arrivals.empty()) << "a renamed file is not a new page";
}

TEST(Watch, ARenameSplitAcrossTwoReadsIsOneReport)
{
    Watched w;
    // One record a read: 16 bytes and a name of 16.
    DirectoryChangeWatcher::setChangeBufferSize(40);
    writePage(w.in("old.png"));
    ASSERT_EQ(w.start(), 0u);
    // Three renames back and forth: old to new, new to old, then old to new.
    for (int i = 0; i < 3; ++i)
        run("mv", {w.in(i % 2 ? "new.png" : "old.png"), w.in(i % 2 ? "old.png" : "new.png")});
    ASSERT_TRUE(waitFor([&] { return w.handler->lines.size() == 4; }));
    runFor(500);
    const QString there = "File name changed from: " + w.in("old.png") + " to: " + w.in("new.png");
    const QString back = "File name changed from: " + w.in("new.png") + " to: " + w.in("old.png");
    EXPECT_EQ(w.handler->lines.mid(1), (QStringList{there, back, there}));
}

TEST(Watch, ALossOfChangesIsSaidOnceInTheLogAndAPageIsStillReadOnce)
{
    Watched w;
    // Static, so the captureless replacement below can count it down.
    static std::atomic<int> overflows;
    overflows = 3;
    // The first reads find that the system dropped changes.
    watchSystem().readChanges = [](int fd, void *buffer, size_t size) -> long {
        // fetch_sub returns the old value, so the first three reads (3, 2, 1) each become one
        // overflow record. From then on, real reads pass through.
        if (overflows.fetch_sub(1) > 0) {
            inotify_event lost{};
            // A watch descriptor of -1 with IN_Q_OVERFLOW is how inotify reports that its queue
            // overflowed.
            lost.wd = -1;
            lost.mask = IN_Q_OVERFLOW;
            std::memcpy(buffer, &lost, sizeof lost);
            return long(sizeof lost);
        }
        return ::read(fd, buffer, size);
    };
    // Static, so the captureless message handler can append to it. Only lines about the loss are
    // kept.
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
            if (text.contains("too many changes"))
                logged.append(text);
        });
    ASSERT_EQ(w.start(), 0u);
    run("cp", {w.page("page.png"), w.folder});
    const bool arrived = w.arrived(1);
    runFor(1500); // a page found again by the walk after the loss would be read by now
    // The watcher ends before readChanges and the message handler are put back, so none of its
    // reads or logs fall across the switch.
    w.watcher.reset();
    watchSystem() = watchDefaultSystem();
    qInstallMessageHandler(previous);
    EXPECT_TRUE(arrived);
    EXPECT_EQ(w.frame.arrivals.size(), 1u);
    // Three losses in a row must give a single log line.
    EXPECT_EQ(logged.size(), 1) << logged.join('\n').toStdString();
    // One add line, even if the page is met both by its own record and by the walk after the loss.
    EXPECT_EQ(w.handler->count(w.added("page.png")), 1);
}

TEST(Watch, ChangesTheSystemDroppedAreFoundByLookingThroughTheFolderAgain)
{
    // Every change up to a marker file is lost: the system says only that
    // it dropped changes.
    Watched w;
    static std::atomic<bool> lose;
    lose = false;
    // While lose is set, each real read is replaced by one overflow record. The read that holds
    // the marker's name is replaced too, but it clears the flag, so later reads pass.
    watchSystem().readChanges = [](int fd, void *buffer, size_t size) -> long {
        const long length = ::read(fd, buffer, size);
        if (length <= 0 || !lose)
            return length;
        if (QByteArrayView(static_cast<const char *>(buffer), length).contains("marker"))
            lose = false;
        inotify_event lost{};
        lost.wd = -1;
        lost.mask = IN_Q_OVERFLOW;
        std::memcpy(buffer, &lost, sizeof lost);
        return long(sizeof lost);
    };
    writePage(w.in("before.png"));
    runFor(1200); // older than the walk's slack for coarse file times
    ASSERT_EQ(w.start(), 0u);
    const QString page = w.page("page.png", QSize(100, 45));
    const QString tree = w.outside.path() + "/tree";
    run("mkdir", {tree});
    writePage(tree + "/inner.png", QSize(80, 45));
    // Set only now, so the records of the watch's start are not lost.
    lose = true;
    // Copies the page, copies a folder holding inner.png, then touches the marker. All their
    // records are lost, and only the overflow tells the watcher.
    run("sh", {"-c", "cp '" + page + "' '" + w.folder + "' && cp -r '" + tree + "' '" + w.folder + "' && touch '" +
                         w.in("marker") + "'"});
    const bool arrived = w.arrived(2);
    runFor(1500);
    w.watcher.reset();
    watchSystem() = watchDefaultSystem();
    EXPECT_TRUE(arrived);
    EXPECT_EQ(w.readPaths(), (QStringList{w.in("page.png"), w.in("tree/inner.png")}))
        << "the folder made meanwhile is watched, the page there before is not read";
    EXPECT_TRUE(w.record->messages.isEmpty()) << w.record->messages.join('\n').toStdString();
}

TEST(Watch, ChangesDroppedLongBeforeTheSystemSaysSoAreFoundToo)
{
    // While the system's queue stays full, every read fills the buffer and
    // the record of the loss comes reads later: here with the second page
    // copied more than a second after the loss.
    Watched w;
    // A 1 ms pause, so each page found is handed over almost at once.
    PauseFor pause(1);
    enum Phase { Losing, Late, Told };
    static std::atomic<int> phase;
    phase = Losing;
    watchSystem().readChanges = [](int fd, void *buffer, size_t size) -> long {
        // Room for the record of the loss and one that fills the buffer.
        char *bytes = static_cast<char *>(buffer);
        // Each read leaves room for two records. The return is padded to the full size with a
        // filler whose len is size − length − 16, so length + 16 + len equals size and every
        // buffer looks full.
        long length = ::read(fd, bytes, size - 2 * sizeof(inotify_event));
        if (length <= 0)
            return length;
        const QByteArrayView names(bytes, length);
        // Losing: every record read is dropped (length 0) up to and including the read that holds
        // the marker. Late: records pass. The read that holds late2 gets an overflow record placed
        // in front, so the loss is told only then.
        if (phase == Losing) {
            if (names.contains("marker"))
                phase = Late;
            length = 0;
        } else if (phase == Late && names.contains("late2")) {
            phase = Told;
            inotify_event lost{};
            lost.wd = -1;
            lost.mask = IN_Q_OVERFLOW;
            // memmove, because source and target overlap when the real records shift right to make
            // room in front.
            std::memmove(bytes + sizeof lost, bytes, size_t(length));
            std::memcpy(bytes, &lost, sizeof lost);
            length += long(sizeof lost);
        }
        inotify_event filler{};
        filler.wd = -2; // no watch of the folder's
        filler.mask = IN_MODIFY;
        filler.len = uint32_t(size - size_t(length) - sizeof filler);
        std::memcpy(bytes + length, &filler, sizeof filler);
        return long(size);
    };
    ASSERT_EQ(w.start(), 0u);
    const QString tree = w.outside.path() + "/tree";
    run("mkdir", {tree});
    writePage(tree + "/inner.png", QSize(80, 45));
    run("sh", {"-c", "cp '" + w.page("page.png", QSize(100, 45)) + "' '" + w.folder + "' && cp -r '" + tree +
                         "' '" + w.folder + "' && touch '" + w.in("marker") + "'"});
    // waitFor's default 20 s bounds the wait for the marker's read.
    const bool lost = waitFor([] { return phase != Losing; });
    runFor(1200); // past the walk's slack for coarse file times
    // late1 comes in the Late phase, whose records pass, so it is read from its own add.
    run("cp", {w.page("late1.png", QSize(90, 45)), w.folder});
    const bool arrived = w.arrived(1);
    run("cp", {w.page("late2.png", QSize(95, 45)), w.folder});
    const bool told = waitFor([] { return phase == Told; });
    // Four pages: late1, late2, and page.png and tree/inner.png, which were lost earlier and are
    // found by the walk once the loss is told.
    w.arrived(4);
    runFor(1500); // a page read twice would come by now
    w.watcher.reset();
    watchSystem() = watchDefaultSystem();
    EXPECT_TRUE(lost && arrived && told);
    EXPECT_EQ(w.readPaths(),
              (QStringList{w.in("late1.png"), w.in("late2.png"), w.in("page.png"), w.in("tree/inner.png")}));
    EXPECT_TRUE(w.record->messages.isEmpty()) << w.record->messages.join('\n').toStdString();
}

TEST(Watch, APageWrittenSlowlyIsReadOnceAfterItsLastByte)
{
    Watched w;
    ASSERT_EQ(w.start(), 0u);
    // Noise, so that the file is large.
    QImage noise(1600, 1200, QImage::Format_Grayscale8);
    // A fixed seed, so the noise, and with it the file size, is the same on each run. Random bytes
    // barely compress, which keeps the PNG over 1 MB.
    QRandomGenerator random(47);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.scanLine(y)[x] = uchar(random.bounded(256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    ASSERT_TRUE(noise.save(&buffer, "PNG"));
    ASSERT_GT(bytes.size(), 1000000);
    const int fd = ::open(QFile::encodeName(w.in("large.png")).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // bytes / 4 + 1 makes exactly four writes cover the file, the last a little shorter.
    const qsizetype piece = bytes.size() / 4 + 1;
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
        const qsizetype n = std::min(piece, bytes.size() - at);
        ASSERT_EQ(::write(fd, bytes.constData() + at, size_t(n)), n);
        runFor(700); // longer than the reader's pause
        EXPECT_TRUE(w.frame.arrivals.empty()) << "read before its last byte";
    }
    // Taken just before the close. The page may arrive only after a full pause (500 ms by default)
    // from here.
    const qint64 closed = testClock().elapsed();
    ::close(fd);
    ASSERT_TRUE(w.arrived(1));
    runFor(800);
    ASSERT_EQ(w.frame.arrivals.size(), 1u);
    EXPECT_EQ(w.frame.arrivals[0].size, QSize(1600, 1200));
    EXPECT_GE(w.frame.arrivals[0].time, closed + 500);
    EXPECT_EQ(w.handler->count(w.added("large.png")), 1);
    EXPECT_TRUE(w.record->messages.isEmpty());
}

TEST(Watch, TwoPagesAtOnceArriveOneAfterTheOtherEachAfterItsPause)
{
    Watched w;
    ASSERT_EQ(w.start(), 0u);
    w.frame.reading = [] { QThread::msleep(300); }; // a page takes its time to read
    const QString first = w.page("first.png", QSize(100, 50));
    const QString second = w.page("second.png", QSize(110, 50));
    // Taken before cp, so the first page's time is at least its 500 ms pause after this.
    const qint64 copied = testClock().elapsed();
    run("cp", {first, second, w.folder});
    ASSERT_TRUE(w.arrived(2));
    runFor(800);
    ASSERT_EQ(w.frame.arrivals.size(), 2u);
    EXPECT_EQ(w.frame.arrivals[0].size, QSize(100, 50));
    EXPECT_EQ(w.frame.arrivals[1].size, QSize(110, 50));
    EXPECT_GE(w.frame.arrivals[0].time, copied + 500);
    // (Milliseconds are cut, not rounded.)
    EXPECT_GE(w.frame.arrivals[1].time, w.frame.arrivals[0].time + 300 + 500 - 1)
        << "the second waits for the first to be read, then for its own pause";
    // Three lines: the start, then the two adds. times[1] and times[2] are those of the adds.
    ASSERT_EQ(w.handler->lines.size(), 3);
    EXPECT_LE(w.handler->times[1], w.frame.arrivals[0].time) << "each report comes before its page";
    EXPECT_LE(w.handler->times[2], w.frame.arrivals[1].time);
}

TEST(Watch, AFileThatIsNoImageIsSaidOnTheUiThreadAndReadingGoesOn)
{
    Watched w;
    Qt::HANDLE shownOn = nullptr;
    // Points at the local through a static, so the captureless showBox can note the thread it ran
    // on.
    static Qt::HANDLE *shown = nullptr;
    shown = &shownOn;
    appSystem().showBox = [](const QString &caption, const QString &text, MessageIcon) {
        *shown = QThread::currentThreadId();
        recorded().messages.append(caption + u'|' + text);
    };
    ASSERT_EQ(w.start(), 0u);
    const QString text = w.outside.path() + "/notes.txt";
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a page\n");
    }
    run("cp", {text, w.folder});
    ASSERT_TRUE(waitFor([&] { return !w.record->messages.isEmpty(); }));
    EXPECT_EQ(w.record->messages,
              QStringList{"Vellumo|" + QString::fromLatin1(NotAnImageText) + "\n" + w.in("notes.txt")})
        << "the fixed text whole, the file's name below it";
    EXPECT_EQ(shownOn, QThread::currentThreadId());
    EXPECT_EQ(w.handler->count(w.added("notes.txt")), 1) << "its line stays";
    EXPECT_TRUE(w.frame.arrivals.empty());
    // A page copied in after the refused file is still read, so the refusal did not stop the
    // reader.
    run("cp", {w.page("page.png"), w.folder});
    EXPECT_TRUE(w.arrived(1));
}

TEST(Watch, ANameThatIsNotTextKeepsItsBytesAndIsRead)
{
    Watched w;
    ASSERT_EQ(w.start(), 0u);
    // A name that is not text, created through ::open with the bytes as they are.
    const QByteArray name = "scan-\xff\xfe.png";
    const QByteArray target = QFile::encodeName(w.folder) + '/' + name;
    QFile page(w.page("p.png"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QByteArray bytes = page.readAll();
    const int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
    ::close(fd);
    ASSERT_TRUE(w.arrived(1));
    // paths[0] is the started report's folder and paths[1] the add, which must carry the exact
    // bytes of the name.
    ASSERT_EQ(w.handler->paths.size(), 2);
    EXPECT_EQ(w.handler->paths[1], target);
    EXPECT_EQ(w.frame.arrivals[0].size, QSize(120, 80));
    ::unlink(target.constData()); // a name the temporary folder cannot remove
}

TEST(Watch, AFolderThatGoesAwayIsAReadErrorAndItsWatchEnds)
{
    Watched w;
    QTemporaryDir parent;
    // The watched folder is a child of parent, so rm -r can take it away while its parent remains.
    w.folder = parent.path() + "/card";
    ASSERT_TRUE(QDir().mkdir(w.folder));
    ASSERT_EQ(w.start(), 0u);
    EXPECT_TRUE(w.watcher->isWatchingDirectory(w.folder));
    run("rm", {"-r", w.folder});
    ASSERT_TRUE(waitFor([&] { return !w.handler->errors.empty(); }));
    // Exactly one error, NotFound.
    EXPECT_EQ(w.handler->errors, std::vector<uint32_t>{WatchError::NotFound});
    EXPECT_EQ(w.handler->lines.last(), "Read error: " + w.folder);
    EXPECT_TRUE(waitFor([&] { return !w.watcher->isWatchingDirectory(w.folder); }));
    // Once the watch has ended by itself, unwatching the folder finds nothing.
    EXPECT_FALSE(w.watcher->unwatchDirectory(w.folder));
}

TEST(Watch, StartingFailsWithTheNumberOfItsCause)
{
    Watched w;
    const QString file = w.in("page.png");
    writePage(file);
    // Each case is refused before anything is watched. A false handler flag passes nullptr in
    // place of the shared handler.
    const struct
    {
        const char *what;
        QString folder;
        uint32_t filter;
        bool handler;
        uint32_t error;
    } cases[] = {
        {"a file", file, 65, true, WatchError::BadPathname},
        {"below a file", file + "/x", 65, true, WatchError::BadPathname},
        {"missing", w.in("missing"), 65, true, WatchError::NotFound},
        {"empty", QString(), 65, true, WatchError::InvalidParameter},
        {"no filter", w.folder, 0, true, WatchError::InvalidParameter},
        {"no handler", w.folder, 65, false, WatchError::InvalidParameter},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(w.watcher->watchDirectory(c.folder, c.filter, c.handler ? w.handler : nullptr, true), c.error);
    }
    const struct
    {
        int error;
        uint32_t code;
    } failures[] = {{EMFILE, WatchError::TooManyOpenFiles}, {ENOMEM, WatchError::OutOfMemory}};
    for (const auto &f : failures) {
        // Static, so the captureless inotifyInit replacement can read the errno it must set.
        static int failWith = 0;
        failWith = f.error;
        // Initialisation fails with the chosen errno, which must come back as its own WatchError
        // code.
        watchSystem().inotifyInit = [](int) {
            errno = failWith;
            return -1;
        };
        EXPECT_EQ(w.watcher->watchDirectory(w.folder, 65, w.handler, true), f.code);
        watchSystem() = watchDefaultSystem();
    }
    // Here initialisation succeeds and placing the watch fails with ENOSPC, which maps to
    // NoWatchesLeft.
    watchSystem().addWatch = [](int, const char *, uint32_t) {
        errno = ENOSPC;
        return -1;
    };
    EXPECT_EQ(w.watcher->watchDirectory(w.folder, 65, w.handler, true), WatchError::NoWatchesLeft);
    watchSystem() = watchDefaultSystem();
    // After all these failures nothing is watched and no report was sent, not even a started one.
    EXPECT_TRUE(w.watcher->watchedDirectories().isEmpty());
    EXPECT_FALSE(w.watcher->unwatchDirectory(w.folder)) << "no worker yet";
    runFor(100);
    EXPECT_TRUE(w.handler->lines.isEmpty());

    // Each code has a text of its own; an errno without one says the system's words.
    QStringList texts;
    // Eight codes must give eight different texts once duplicates are removed.
    for (uint32_t code : {2u, 4u, 5u, 14u, 87u, 161u, 164u, 1450u})
        texts.append(FormatErrorMessage(code));
    texts.removeDuplicates();
    EXPECT_EQ(texts.size(), 8);
    EXPECT_EQ(watchErrorFromErrno(ENOTDIR), 161u);
    EXPECT_EQ(watchErrorFromErrno(ENOENT), 2u);
    EXPECT_EQ(watchErrorFromErrno(EINVAL), 87u);
    EXPECT_EQ(watchErrorFromErrno(ENOMEM), 14u);
    // For an errno without a code of its own, the text is the system's strerror message with a
    // full stop added.
    EXPECT_EQ(FormatErrorMessage(watchErrorFromErrno(ELOOP)), QString::fromLocal8Bit(std::strerror(ELOOP)) + '.');
}

TEST(Watch, OneFolderNamedTwoWaysIsWatchedOnceAndUnknownFoldersAreNotUnwatched)
{
    Watched w;
    ASSERT_EQ(w.start(), 0u);
    QTemporaryDir other;
    EXPECT_FALSE(w.watcher->unwatchDirectory(other.path()));
    EXPECT_FALSE(w.watcher->unwatchDirectory(w.in("missing")));
    // "folder/./" names the same folder, and the check must see through that spelling.
    const QString again = w.folder + "/./";
    EXPECT_TRUE(w.watcher->isWatchingDirectory(again));
    // Watching it again by the other spelling replaces the first watch: a stop report for the old
    // name, a start for the new one, and only the new spelling is listed. The page's path is then
    // built on the new spelling, which ends in "/".
    ASSERT_EQ(w.watcher->watchDirectory(again, 65, w.handler, true), 0u);
    EXPECT_EQ(w.watcher->watchedDirectories(), QStringList{again});
    run("cp", {w.page("page.png"), w.folder});
    ASSERT_TRUE(w.arrived(1));
    runFor(800);
    EXPECT_EQ(w.frame.arrivals.size(), 1u);
    EXPECT_EQ(w.handler->lines,
              (QStringList{"Directory Watch Started: " + w.folder, "Stopped watching directory: " + w.folder,
                           "Directory Watch Started: " + again, "File Added: " + again + "page.png"}));
    EXPECT_TRUE(w.watcher->unwatchDirectory(w.folder)) << "found by the other name";
    EXPECT_TRUE(w.watcher->watchedDirectories().isEmpty());
    EXPECT_TRUE(w.watcher->unwatchAllDirectories());
    EXPECT_FALSE(w.watcher->unwatchAllDirectories());
}

// ------------------------------------------------------- ways pages arrive

namespace {

// One way of delivering pages into the folder, run by the parameterised test below. pause is the
// pause before each page, in milliseconds.
struct ArrivalWay
{
    const char *name;
    // Files there before the watch starts (never read).
    std::function<void(Watched &)> before;
    // Runs after the watch has started.
    std::function<void(Watched &)> arrive;
    // Each read once, as it was when complete: path below the folder, size.
    std::vector<std::pair<QString, QSize>> pages;
    // 500 ms unless a way says otherwise, the same value PauseFor restores.
    int pause = 500;
};

void copyIn(Watched &w, const QString &name, QSize size)
{
    run("cp", {w.page(name, size), w.in(name)});
}

// Names run p000 to p299, padded to three digits so they sort as numbers. Widths cycle from 40 to
// 46: i = 8 gives p008.png at 41 x 30.
std::vector<std::pair<QString, QSize>> manyPages(int count)
{
    std::vector<std::pair<QString, QSize>> pages;
    for (int i = 0; i < count; ++i)
        pages.emplace_back(QStringLiteral("p%1.png").arg(i, 3, 10, QChar(u'0')), QSize(40 + i % 7, 30));
    return pages;
}

const ArrivalWay arrivalWays[] = {
    {"OneWrite", {}, [](Watched &w) { copyIn(w, "a.png", QSize(130, 70)); }, {{"a.png", QSize(130, 70)}}},
    {"SeveralRounds",
     {},
     [](Watched &w) {
         // Two open-write-close rounds follow at once, so the half-written file's turn is
         // superseded and only the whole file is read, with no box.
         const QByteArray bytes = pageBytes(QSize(140, 70));
         const qsizetype half = bytes.size() / 2;
         writeRound(w.in("b.png"), O_CREAT | O_TRUNC, bytes.left(half));
         writeRound(w.in("b.png"), O_APPEND, bytes.mid(half));
     },
     {{"b.png", QSize(140, 70)}}},
    {"SeveralRoundsTheLastOpenAtItsTurn",
     {},
     [](Watched &w) {
         const QByteArray bytes = pageBytes(QSize(142, 70));
         const qsizetype half = bytes.size() / 2;
         writeRound(w.in("b2.png"), O_CREAT | O_TRUNC, bytes.left(half));
         // The second round keeps its file open: 10 bytes, then 800 ms, then the rest before the
         // close.
         const int fd = ::open(QFile::encodeName(w.in("b2.png")).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::write(fd, bytes.constData() + half, 10), 10);
         runFor(800); // the first round's turn comes while the second writes
         const qsizetype rest = bytes.size() - half - 10;
         ASSERT_EQ(::write(fd, bytes.constData() + half + 10, size_t(rest)), rest);
         ::close(fd);
     },
     {{"b2.png", QSize(142, 70)}}},
    {"CreatedEmptyThenFilled",
     {},
     [](Watched &w) {
         run("touch", {w.in("c.png")});
         runFor(800); // the empty file's turn comes and goes
         // No O_CREAT is needed, since touch has made the file.
         writeRound(w.in("c.png"), O_TRUNC, pageBytes(QSize(145, 70)));
     },
     {{"c.png", QSize(145, 70)}}},
    {"WrittenOverAnOldName",
     [](Watched &w) { writePage(w.in("d.png"), QSize(60, 40)); },
     [](Watched &w) { copyIn(w, "d.png", QSize(150, 70)); },
     {{"d.png", QSize(150, 70)}}},
    {"RewrittenInPlace",
     [](Watched &w) { writePage(w.in("e.png"), QSize(60, 40)); },
     [](Watched &w) { writeRound(w.in("e.png"), 0, pageBytes(QSize(160, 70))); },
     {{"e.png", QSize(160, 70)}}},
    {"RenamedIn",
     {},
     [](Watched &w) { run("mv", {w.page("f.png", QSize(165, 70)), w.in("f.png")}); },
     {{"f.png", QSize(165, 70)}}},
    {"WrittenUnderAnotherNameThenRenamed",
     {},
     [](Watched &w) {
         // Written as g.tmp, then renamed in the same command. Only g.png is expected, so the
         // temporary name must not be read.
         run("sh", {"-c", "cp '" + w.page("g.png", QSize(170, 70)) + "' '" + w.in("g.tmp") + "' && mv '" +
                              w.in("g.tmp") + "' '" + w.in("g.png") + "'"});
     },
     {{"g.png", QSize(170, 70)}}},
    {"AFolderMovedIn",
     {},
     [](Watched &w) {
         const QString tree = w.outside.path() + "/tree";
         run("mkdir", {"-p", tree + "/deep"});
         writePage(tree + "/h1.png", QSize(100, 50));
         writePage(tree + "/deep/h2.png", QSize(110, 50));
         // The moved folder holds a nested subfolder. The pages at both depths must be found and
         // read.
         run("mv", {tree, w.in("tree")});
     },
     {{"tree/h1.png", QSize(100, 50)}, {"tree/deep/h2.png", QSize(110, 50)}}},
    {"ASubfolderRenamedWhileItsPagesWait",
     [](Watched &w) { run("mkdir", {w.in("sub")}); },
     [](Watched &w) {
         // Both copies and the rename of sub run while the pages wait out this way's 1500 ms
         // pause, so they must be read under sub2.
         run("sh", {"-c", "cp '" + w.page("i1.png", QSize(101, 50)) + "' '" + w.page("i2.png", QSize(102, 50)) +
                              "' '" + w.in("sub") + "' && mv '" + w.in("sub") + "' '" + w.in("sub2") + "'"});
     },
     {{"sub2/i1.png", QSize(101, 50)}, {"sub2/i2.png", QSize(102, 50)}},
     1500},
    {"CopiedIntoANewSubfolder",
     {},
     [](Watched &w) {
         run("sh", {"-c", "mkdir -p '" + w.in("new/DCIM") + "' && cp '" + w.page("j.png", QSize(120, 55)) + "' '" +
                              w.in("new/DCIM/j.png") + "'"});
     },
     {{"new/DCIM/j.png", QSize(120, 55)}}},
    {"ThreeHundredAtOnce",
     {},
     [](Watched &w) {
         const QString many = w.outside.path() + "/many";
         run("mkdir", {many});
         QStringList arguments{"-t", w.folder};
         for (const auto &[name, size] : manyPages(300)) {
             writePage(many + u'/' + name, size);
             arguments.append(many + u'/' + name);
         }
         run("cp", arguments); // more than the queue holds (256)
     },
     manyPages(300),
     1},
};

class PageArrival : public testing::TestWithParam<ArrivalWay>
{
};

// gtest prints each parameter by its way's name instead of its bytes.
void PrintTo(const ArrivalWay &way, std::ostream *out)
{
    *out << way.name;
}

} // namespace

TEST_P(PageArrival, IsReadOnceWhenCompleteAndNothingElseIs)
{
    const ArrivalWay &way = GetParam();
    // Built before Watched, so it outlives the watcher and the default pause comes back only after
    // the watcher has ended.
    PauseFor pause(way.pause);
    Watched w;
    if (way.before)
        way.before(w);
    ASSERT_EQ(w.start(), 0u);
    way.arrive(w);
    // 60 s here, as the 300-page way takes long.
    ASSERT_TRUE(waitFor([&] { return w.frame.arrivals.size() >= way.pages.size(); }, 60000))
        << w.frame.arrivals.size() << " of " << way.pages.size() << " read";
    runFor(way.pause + 1000); // a page read twice, or a file read that is none, would come by now
    std::vector<std::pair<QString, QSize>> read, expected;
    for (const auto &arrival : w.frame.arrivals)
        read.emplace_back(arrival.path, arrival.size);
    for (const auto &[name, size] : way.pages)
        expected.emplace_back(w.in(name), size);
    // Compared by path after sorting, so arrival order is not checked.
    auto byPath = [](const auto &a, const auto &b) { return a.first < b.first; };
    std::sort(read.begin(), read.end(), byPath);
    std::sort(expected.begin(), expected.end(), byPath);
    EXPECT_EQ(read, expected);
    EXPECT_TRUE(w.record->messages.isEmpty()) << w.record->messages.join('\n').toStdString();
    // No file may be noted as gone before its turn.
    EXPECT_TRUE(w.handler->lines.filter("File gone").isEmpty()) << w.handler->lines.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Ways, PageArrival, testing::ValuesIn(arrivalWays),
                         [](const testing::TestParamInfo<ArrivalWay> &info) { return std::string(info.param.name); });

TEST(Watch, ARefusedFileIsTriedAgainAtItsNextWriteAndOneContentIsReadOnce)
{
    Watched w;
    ASSERT_EQ(w.start(), 0u);
    const QByteArray bytes = pageBytes(QSize(150, 60));
    const qsizetype half = bytes.size() / 2;
    // Half a page with no further write, so its turn comes and it is refused with the box.
    writeRound(w.in("p.png"), O_CREAT | O_TRUNC, bytes.left(half));
    ASSERT_TRUE(waitFor([&] { return !w.record->messages.isEmpty(); }));
    EXPECT_EQ(w.record->messages, QStringList{"Vellumo|" + QString::fromLatin1(NotAnImageText) + "\n" + w.in("p.png")});
    // The rest is appended, and the refused file is tried again at this write and read whole.
    writeRound(w.in("p.png"), O_APPEND, bytes.mid(half));
    ASSERT_TRUE(w.arrived(1));
    EXPECT_EQ(w.frame.arrivals[0].size, QSize(150, 60));

    // Closes after a write that leave the content as it was read: a writer
    // that wrote nothing, touch, the same bytes copied over it.
    writeRound(w.in("p.png"), O_APPEND, QByteArray());
    run("touch", {w.in("p.png")});
    const QString same = w.outside.path() + "/same.png";
    writeRound(same, O_CREAT | O_TRUNC, bytes);
    run("cp", {same, w.in("p.png")});
    // After these closes, no second reading and no second box.
    runFor(1500);
    EXPECT_EQ(w.frame.arrivals.size(), 1u) << "one content is read once";
    EXPECT_EQ(w.record->messages.size(), 1);

    // New bytes under the name are a new page; so is a page copied in
    // again after the old one was removed.
    copyIn(w, "p.png", QSize(155, 60));
    ASSERT_TRUE(w.arrived(2));
    EXPECT_EQ(w.frame.arrivals[1].size, QSize(155, 60));
    // After removal, the same content copied in under the same name counts as a new page.
    run("rm", {w.in("p.png")});
    copyIn(w, "p.png", QSize(155, 60));
    ASSERT_TRUE(w.arrived(3));
    runFor(800);
    EXPECT_EQ(w.frame.arrivals.size(), 3u);
    EXPECT_EQ(w.record->messages.size(), 1);
}

TEST(Watch, AFileGoneBeforeItsTurnIsNotedInTheListAndNoBoxIsShown)
{
    Watched w;
    ASSERT_EQ(w.start(), 0u);
    // Removed right after copying, inside its pause. The second page is moved out of the folder
    // the same way.
    run("sh", {"-c", "cp '" + w.page("a.png") + "' '" + w.folder + "' && rm '" + w.in("a.png") + "'"});
    run("sh", {"-c", "cp '" + w.page("b.png") + "' '" + w.folder + "' && mv '" + w.in("b.png") + "' '" +
                         w.outside.path() + "/moved.png'"});
    ASSERT_TRUE(waitFor([&] { return w.handler->lines.filter("File gone").size() == 2; }))
        << w.handler->lines.join('\n').toStdString();
    runFor(800);
    // Both are listed as gone, with no box shown and no page read.
    EXPECT_EQ(w.handler->lines.filter("File gone"),
              (QStringList{"File gone before it was read: " + w.in("a.png"),
                           "File gone before it was read: " + w.in("b.png")}));
    EXPECT_TRUE(w.record->messages.isEmpty()) << w.record->messages.join('\n').toStdString();
    EXPECT_TRUE(w.frame.arrivals.empty());
}

TEST(Watch, APipeInTheFolderIsSaidToBeNoImageAndReadingGoesOn)
{
    // Its size is 0, as of a file made and not yet written; it is no page.
    Watched w;
    ASSERT_EQ(w.start(), 0u);
    run("mkfifo", {w.in("pipe.png")});
    ASSERT_TRUE(waitFor([&] { return !w.record->messages.isEmpty(); }));
    EXPECT_EQ(w.record->messages,
              QStringList{"Vellumo|" + QString::fromLatin1(NotAnImageText) + "\n" + w.in("pipe.png")});
    run("cp", {w.page("page.png"), w.folder});
    EXPECT_TRUE(w.arrived(1));
}

TEST(Watch, AFullQueueOfPagesHoldsTheChangesBackAndDropsNone)
{
    // Two records a read at most; reading a page takes a while.
    DirectoryChangeWatcher::setArrivalCapacity(4);
    DirectoryChangeWatcher::setChangeBufferSize(64);
    PauseFor pause(1);
    Watched w;
    DirectoryChangeWatcher::setArrivalCapacity(ImageArrivals::DefaultCapacity);
    // Each page takes 20 ms to read, so pages come in faster than they leave.
    w.frame.reading = [] { QThread::msleep(20); };
    ASSERT_EQ(w.start(), 0u);
    QStringList arguments{"-t", w.folder};
    for (int i = 0; i < 40; ++i)
        arguments.append(w.page(QStringLiteral("p%1.png").arg(i, 2, 10, QChar(u'0'))));
    run("cp", arguments);
    ASSERT_TRUE(waitFor([&] { return w.frame.arrivals.size() >= 40; }, 60000)) << w.frame.arrivals.size();
    runFor(500);
    EXPECT_EQ(w.frame.arrivals.size(), 40u);
    EXPECT_LE(w.watcher->imageArrivals().mostWaiting(), 4u + 2u) << "the queue's bound and one read's records";
    // All 40 adds are reported, none dropped.
    EXPECT_EQ(w.handler->lines.filter("File Added").size(), 40);
}

namespace {

// A rename whose first record ends the read that fills the queue of pages
// again, so that its second stays with the system while the changes are
// held back.
struct HeldRename
{
    const char *name;
    const char *folder; // made before the watch starts, if any
    const char *first;  // a page read before, if any
    const char *written; // the page that fills the queue
    const char *from;
    const char *to;
    QStringList read; // each once
    bool reported;    // files are; folders are not
};

const HeldRename heldRenames[] = {
    {"APageWrittenUnderAnotherName", nullptr, nullptr, "t.tmp", "t.tmp", "t.png", {"a.png", "b.png", "t.png"}, true},
    {"AFolderWhosePagesWereRead", "sub", "sub/p.png", "t.png", "sub", "sub2",
     {"a.png", "b.png", "sub/p.png", "t.png"}, false},
};

class RenameWhileHeld : public testing::TestWithParam<HeldRename>
{
};

void PrintTo(const HeldRename &rename, std::ostream *out)
{
    *out << rename.name;
}

// Each read ends after the first record of a rename, as when that is the
// last to fit in the buffer. (The names are short: a record is 16 bytes
// and a name of 16 at most.)
long readUpToAMoveOut(int fd, void *buffer, size_t size)
{
    // Reads 32 bytes at a time, one short-named record each. It stops after a moved-from record,
    // so the matching moved-to record stays with the system for a later read.
    char *bytes = static_cast<char *>(buffer);
    size_t length = 0;
    while (length + 32 <= size) {
        const long got = ::read(fd, bytes + length, 32);
        // A failed or empty read returns the records gathered so far, or the failure itself if
        // there are none.
        if (got <= 0)
            return length ? long(length) : got;
        inotify_event event;
        std::memcpy(&event, bytes + length, sizeof event);
        length += size_t(got);
        if (event.mask & IN_MOVED_FROM)
            break;
    }
    return long(length);
}

} // namespace

TEST_P(RenameWhileHeld, IsOneRenameAndNoPageIsReadTwiceOrGone)
{
    const HeldRename &rename = GetParam();
    // Capacity 2 for this watcher alone, with the default restored right after it is built.
    DirectoryChangeWatcher::setArrivalCapacity(2);
    Watched w;
    DirectoryChangeWatcher::setArrivalCapacity(ImageArrivals::DefaultCapacity);
    // Installed after Watched is built, but before the watch starts.
    watchSystem().readChanges = readUpToAMoveOut;
    if (rename.folder)
        run("mkdir", {w.in(rename.folder)});
    ASSERT_EQ(w.start(), 0u);
    if (rename.first) {
        run("cp", {w.page("first.png"), w.in(rename.first)});
        ASSERT_TRUE(w.arrived(1));
    }
    // One page in its pause and one waiting fill the queue: the changes
    // wait with the system.
    run("cp", {w.page("a.png"), w.page("b.png"), w.folder});
    ASSERT_TRUE(waitFor([&] { return w.watcher->imageArrivals().full(); }));
    // When a's turn ends, one read takes this write and the rename's first
    // record; its second comes when b's turn ends, after more than a
    // rename's grace.
    writePage(w.in(rename.written));
    ASSERT_EQ(::rename(QFile::encodeName(w.in(rename.from)).constData(),
                       QFile::encodeName(w.in(rename.to)).constData()),
              0);
    const bool arrived = waitFor([&] { return w.frame.arrivals.size() >= size_t(rename.read.size()); });
    runFor(1500); // a page of the renamed folder found again would be read by now
    w.watcher.reset();
    watchSystem() = watchDefaultSystem();
    EXPECT_TRUE(arrived) << w.frame.arrivals.size();
    QStringList expected;
    for (const QString &name : rename.read)
        expected.append(w.in(name));
    EXPECT_EQ(w.readPaths(), expected);
    const QString lines = w.handler->lines.join('\n');
    EXPECT_FALSE(lines.contains("File gone")) << lines.toStdString();
    EXPECT_FALSE(lines.contains("File Removed")) << lines.toStdString();
    const QString renamed = "File name changed from: " + w.in(rename.from) + " to: " + w.in(rename.to);
    EXPECT_EQ(w.handler->count(renamed), rename.reported ? 1 : 0) << lines.toStdString();
    EXPECT_TRUE(w.record->messages.isEmpty()) << w.record->messages.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Ways, RenameWhileHeld, testing::ValuesIn(heldRenames),
                         [](const testing::TestParamInfo<HeldRename> &info) { return std::string(info.param.name); });

namespace {

// Pages renamed while the queue of pages is full, the first of them in its
// turn: the renames wait with the system behind the changes held back, more
// than one read's worth of them when many pages were written first and
// renamed afterwards (as rsync --delay-updates does).
struct LateRename
{
    const char *name;
    const char *folder; // made before the watch starts; the pages are written there
    int pages;          // written as t<i>.png
    int renamed;        // the first ones, each to p<i>.png
    bool folderRenamed; // the folder instead, to its name and "2"
};

// First case: t0 becomes p0 while in its pause and t1 stays. Second: six pages are written, then
// all six renamed. Third: sub is renamed to sub2 with its six pages inside.
const LateRename lateRenames[] = {
    {"ThePageInItsTurn", nullptr, 2, 1, false},
    {"PagesWrittenFirstThenAllRenamed", nullptr, 6, 6, false},
    {"TheirFolderRenamedAfterThePagesWereWritten", "sub", 6, 0, true},
};

class RenameBehindTheQueue : public testing::TestWithParam<LateRename>
{
};

void PrintTo(const LateRename &rename, std::ostream *out)
{
    *out << rename.name;
}

} // namespace

TEST_P(RenameBehindTheQueue, IsReadOnceByItsNewNameAndNoneIsGone)
{
    const LateRename &way = GetParam();
    // Two pages fill the queue; two records a read at most.
    DirectoryChangeWatcher::setArrivalCapacity(2);
    DirectoryChangeWatcher::setChangeBufferSize(64);
    PauseFor pause(200); // every page is written and renamed within the first one's pause
    Watched w;
    DirectoryChangeWatcher::setArrivalCapacity(ImageArrivals::DefaultCapacity);
    // Either empty or "sub/", used as a prefix for page paths.
    const QString folder = way.folder ? QString::fromLatin1(way.folder) + u'/' : QString();
    if (way.folder)
        run("mkdir", {w.in(way.folder)});
    ASSERT_EQ(w.start(), 0u);
    std::vector<QByteArray> pages;
    for (int i = 0; i < way.pages; ++i)
        pages.push_back(pageBytes(QSize(100 + i, 40)));
    // name('t', 3) gives "t3.png".
    auto name = [](char prefix, int i) { return QStringLiteral("%1%2.png").arg(prefix).arg(i); };
    for (int i = 0; i < way.pages; ++i)
        writeRound(w.in(folder + name('t', i)), O_CREAT | O_TRUNC, pages[size_t(i)]);
    auto renameTo = [&](const QString &from, const QString &to) {
        return ::rename(QFile::encodeName(w.in(from)).constData(), QFile::encodeName(w.in(to)).constData());
    };
    for (int i = 0; i < way.renamed; ++i)
        ASSERT_EQ(renameTo(folder + name('t', i), folder + name('p', i)), 0);
    if (way.folderRenamed) {
        ASSERT_EQ(renameTo(way.folder, QString::fromLatin1(way.folder) + u'2'), 0);
    }
    const bool arrived = w.arrived(size_t(way.pages));
    runFor(1000); // a page read twice, or a line of one gone, would come by now
    w.watcher.reset();
    EXPECT_TRUE(arrived) << w.frame.arrivals.size();
    QStringList expected;
    // After the renames, pages sit under "sub2/" if the folder moved. The first renamed ones are
    // p<i> and the rest t<i>, so ThePageInItsTurn expects p0.png and t1.png.
    const QString after = way.folderRenamed ? QString::fromLatin1(way.folder) + "2/" : folder;
    for (int i = 0; i < way.pages; ++i)
        expected.append(w.in(after + name(i < way.renamed ? 'p' : 't', i)));
    expected.sort();
    EXPECT_EQ(w.readPaths(), expected);
    const QString lines = w.handler->lines.join('\n');
    EXPECT_FALSE(lines.contains("File gone")) << lines.toStdString();
    EXPECT_FALSE(lines.contains("File Removed")) << lines.toStdString();
    // One rename line per renamed page. The folder's rename adds none, as renamed is 0 there.
    EXPECT_EQ(w.handler->lines.filter("File name changed").size(), way.renamed) << lines.toStdString();
    EXPECT_TRUE(w.record->messages.isEmpty()) << w.record->messages.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Ways, RenameBehindTheQueue, testing::ValuesIn(lateRenames),
                         [](const testing::TestParamInfo<LateRename> &info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ filters

TEST(Filters, WildcardsMatchBytesAndTheWholeText)
{
    const struct
    {
        const char *text;
        const char *pattern;
        bool match;
    } cases[] = {
        {"page.jpg", "*.jpg", true},   {"page.JPG", "*.jpg", false}, {"page.jpg", "page.???", true},
        {"page.jp", "page.???", false}, {"page.jpg", "*", true},      {"", "*", true},
        {"", "", true},                {"a", "", false},             {"abcabd", "*abd", true},
        {"abcab", "*abd", false},      {"a.b.c", "*.*.c", true},     {"page.jpg", "p*g**", true},
        {"page.jpgx", "*.jpg", false}, {"\xff.jpg", "?.jpg", true},  {"aXbXc", "a*b*c", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WildcardMatch(c.text, c.pattern), c.match) << c.text << " ~ " << c.pattern;
}

namespace {

// Counts how often the handler's own filter is asked and answers with a set value.
struct AskingHandler : DirectoryChangeHandler
{
    bool answer = true;
    int asked = 0;
    bool onFilterNotification(int, const QByteArray &, const QByteArray &) override
    {
        ++asked;
        return answer;
    }
};

} // namespace

TEST(Filters, PatternsFlagsAndTheHandlersOwnFilterDecide)
{
    // No such folder is needed, since passesFilters is called directly on made-up notifications.
    const QByteArray folder = "/w/card";
    const struct
    {
        uint32_t flags;
        const char *include;
        const char *exclude;
        int kind;
        const char *path;
        const char *newPath;
        bool handlerSays;
        bool passes;
        int asked;
    } cases[] = {
        // Flag 8: the file name only.
        {8, "", "", 1, "/w/card/a.jpg", "", true, true, 1},
        {8, "*.jpg", "", 1, "/w/card/a.jpg", "", true, true, 1},
        {8, "*.jpg", "", 1, "/w/card/a.png", "", true, false, 0},
        {8, "card*", "", 1, "/w/card/a.jpg", "", true, false, 0},
        {8, "", "*.tmp", 1, "/w/card/a.tmp", "", true, false, 0},
        {8, "*.jpg;*.png", "", 2, "/w/card/a.png", "", true, true, 1},
        {8, "*.jpg;", "", 1, "/w/card/a.jpg", "", true, true, 1}, // a stray ";" ends the one pattern
        {8, "*.jpg", "", 1, "/w/card/a.jpg", "", false, false, 1}, // the handler's own filter last
        // A rename passes by its new name, each path cut at its own name.
        {8, "*.jpg", "", 4, "/w/card/a.tmp", "/w/card/a.jpg", true, true, 1},
        {8, "a.jpg", "", 4, "/w/card/sub/a.tmp", "/w/card/a.jpg", true, true, 1},
        {8, "*.jpg", "", 4, "/w/card/a.jpg", "/w/card/a.tmp", true, true, 1},
        {8, "*.jpg", "", 4, "/w/card/a.tmp", "/w/card/b.tmp", true, false, 0},
        // Flag 4: the path below the folder; neither: the whole path.
        {4, "sub/*", "", 1, "/w/card/sub/a.jpg", "", true, true, 1},
        {4, "a.jpg", "", 1, "/w/card/sub/a.jpg", "", true, false, 0},
        {0, "/w/card/*", "", 1, "/w/card/sub/a.jpg", "", true, true, 1},
        {0, "sub/*", "", 1, "/w/card/sub/a.jpg", "", true, false, 0},
        // Flag 1: no patterns.
        {1 | 8, "*.jpg", "", 1, "/w/card/a.png", "", true, true, 1},
        {1 | 0x20, "*.jpg", "", 1, "/w/card/a.png", "", false, true, 0},
        // 0x10 asks first, 0x20 never.
        {0x10 | 8, "*.jpg", "", 1, "/w/card/a.jpg", "", false, false, 1},
        {0x10 | 8, "*.jpg", "", 1, "/w/card/a.png", "", true, false, 1},
        {0x10 | 8, "*.jpg", "", 1, "/w/card/a.jpg", "", true, true, 1},
        {0x20 | 8, "*.jpg", "", 1, "/w/card/a.jpg", "", false, true, 0},
        {0x30 | 8, "*.jpg", "", 1, "/w/card/a.jpg", "", false, true, 0},
        // Reports of the watch itself always pass.
        {8, "*.jpg", "", 5, "/w/card", "", false, true, 0},
        {8, "*.jpg", "", 6, "/w/card", "", false, true, 0},
        {8, "*.jpg", "", 7, "/w/card", "", false, true, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " " << c.include << " | " << c.exclude << " kind "
                                        << c.kind << " " << c.path);
        auto wrapped = std::make_shared<AskingHandler>();
        wrapped->answer = c.handlerSays;
        auto delayed = std::make_shared<DelayedDirectoryChangeHandler>(wrapped, QString::fromLatin1(c.include),
                                                                       QString::fromLatin1(c.exclude), c.flags);
        delayed->setPartialPathOffset(folder);
        DirChangeNotification n;
        n.kind = c.kind;
        n.path = c.path;
        n.newPath = c.newPath;
        // With flag 4 the offset skips "/w/card" and its slash (7 + 1 = 8), so patterns see
        // "sub/a.jpg". Otherwise it is 0 and patterns see the whole path.
        n.partialPathOffset = (c.flags & 4) ? int(folder.size()) + 1 : 0;
        EXPECT_EQ(delayed->passesFilters(n), c.passes);
        // asked counts calls to the handler's own filter. 0 means a pattern or a flag decided
        // first.
        EXPECT_EQ(wrapped->asked, c.asked);
    }
}

TEST(Filters, WatchStartedAndStoppedReportsCanBeLeftOut)
{
    // Plain 8, then with 0x40, then with 0x80. The expected list below drops the started line for
    // 0x40 and the stopped line for 0x80.
    for (uint32_t flags : {8u, 8u | 0x40u, 8u | 0x80u}) {
        SCOPED_TRACE(flags);
        Watched w;
        // Replaces Watched's default watcher with one built with these flags.
        w.watcher = std::make_unique<DirectoryChangeWatcher>(flags);
        ASSERT_EQ(w.watcher->watchDirectory(w.folder, 65, w.handler, true), 0u);
        ASSERT_TRUE(w.watcher->unwatchDirectory(w.folder));
        runFor(200);
        QStringList expected;
        if (!(flags & 0x40))
            expected.append("Directory Watch Started: " + w.folder);
        if (!(flags & 0x80))
            expected.append("Stopped watching directory: " + w.folder);
        EXPECT_EQ(w.handler->lines, expected);
    }
}

// ------------------------------------------------------------------ arrivals

TEST(Arrivals, NoPageIsDroppedWhenTheQueueIsFull)
{
    SystemRecorder record;
    QTemporaryDir dir;
    ArrivalCounter frame;
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) { logged.append(text); });
    QStringList files;
    for (int i = 0; i < 5; ++i) {
        files.append(dir.path() + QStringLiteral("/%1.png").arg(i));
        writePage(files.last(), QSize(100 + i, 40));
    }
    {
        // Capacity 2 with five pages added. Each add still succeeds, while full() tells the adder
        // to hold back.
        ImageArrivals arrivals(2);
        for (const QString &file : files)
            EXPECT_TRUE(arrivals.add(QFile::encodeName(file)));
        EXPECT_EQ(arrivals.waiting(), 5u);
        EXPECT_TRUE(arrivals.full()) << "who adds is told to hold back";
        ASSERT_TRUE(waitFor([&] { return frame.arrivals.size() == 5; }));
        EXPECT_FALSE(arrivals.full());
        // Five waited at once, more than the capacity.
        EXPECT_EQ(arrivals.mostWaiting(), 5u);
        runFor(800);
    }
    // Restored only after arrivals has ended, so its logs are still caught.
    qInstallMessageHandler(previous);
    ASSERT_EQ(frame.arrivals.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(frame.arrivals[size_t(i)].size, QSize(100 + i, 40)) << "in the order they came";
    EXPECT_TRUE(logged.isEmpty()) << logged.join('\n').toStdString();
}

TEST(Arrivals, APageRenamedWhileItWaitsIsReadByItsNewName)
{
    SystemRecorder record;
    QTemporaryDir dir;
    ArrivalCounter frame;
    writePage(dir.path() + "/a.part");
    writePage(dir.path() + "/b.part", QSize(77, 33));
    ImageArrivals arrivals;
    arrivals.add(QFile::encodeName(dir.path() + "/a.part"));
    arrivals.add(QFile::encodeName(dir.path() + "/b.part"));
    for (const char *name : {"a", "b"}) {
        const QString from = dir.path() + "/" + name + ".part", to = dir.path() + "/" + name + ".png";
        ASSERT_TRUE(QFile::rename(from, to));
        // Each rename on disk is also told to arrivals, so the waiting entry is read by its new
        // name.
        arrivals.rename(QFile::encodeName(from), QFile::encodeName(to));
    }
    ASSERT_TRUE(waitFor([&] { return frame.arrivals.size() == 2; }));
    // b keeps its own size, 77 x 33, showing that the renamed file is the one read.
    EXPECT_EQ(frame.arrivals[1].path, dir.path() + "/b.png");
    EXPECT_EQ(frame.arrivals[1].size, QSize(77, 33));
    EXPECT_TRUE(record->messages.isEmpty());
}

TEST(Arrivals, APageReadThenRenamedOrInARenamedFolderIsKnownByItsNewName)
{
    SystemRecorder record;
    QTemporaryDir dir;
    ArrivalCounter frame;
    // A 1 ms pause, so both pages are read quickly.
    PauseFor pause(1);
    const QString folder = dir.path();
    ASSERT_TRUE(QDir().mkdir(folder + "/sub"));
    writePage(folder + "/a.png");
    writePage(folder + "/sub/b.png", QSize(77, 33));
    ImageArrivals arrivals;
    arrivals.add(QFile::encodeName(folder + "/a.png"));
    arrivals.add(QFile::encodeName(folder + "/sub/b.png"));
    ASSERT_TRUE(waitFor([&] { return frame.arrivals.size() == 2; }));
    ASSERT_TRUE(QFile::rename(folder + "/a.png", folder + "/c.png"));
    arrivals.rename(QFile::encodeName(folder + "/a.png"), QFile::encodeName(folder + "/c.png"));
    ASSERT_TRUE(QDir().rename(folder + "/sub", folder + "/sub2"));
    // Renames every known entry below sub, so sub/b.png becomes sub2/b.png.
    arrivals.renameFolder(QFile::encodeName(folder + "/sub"), QFile::encodeName(folder + "/sub2"));
    // Closes after writes that left them as they were read.
    arrivals.add(QFile::encodeName(folder + "/c.png"));
    arrivals.add(QFile::encodeName(folder + "/sub2/b.png"));
    // waiting() reaching 0 shows both adds were taken up.
    ASSERT_TRUE(waitFor([&] { return arrivals.waiting() == 0; }));
    runFor(200);
    EXPECT_EQ(frame.arrivals.size(), 2u) << "one content is read once, whatever its name";
    EXPECT_TRUE(record->messages.isEmpty());
}

TEST(Arrivals, EndingWhileAPageIsHandedOverNeitherHangsNorReads)
{
    SystemRecorder record;
    QTemporaryDir dir;
    ArrivalCounter frame;
    writePage(dir.path() + "/a.png");
    auto arrivals = std::make_unique<ImageArrivals>();
    arrivals->add(QFile::encodeName(dir.path() + "/a.png"));
    // The reader's hand-over is on its way once the pause is over; the UI
    // thread does not run its events until the end.
    QThread::msleep(700);
    // Destroying arrivals while its hand-over is pending must return without waiting on the UI
    // thread, which runs no events here.
    arrivals.reset();
    // Events run only now: a hand-over that had slipped out would reach the frame here.
    runFor(100);
    EXPECT_TRUE(frame.arrivals.empty());
}
