// The desktop's functions and the hand-over of events from workers.
#include "support.h"

#include "core/appevents.h"
#include "core/lockkeys.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

TEST(AppSystem, AddressesOpenWithXdgOpenAndAnArgumentList)
{
    SystemRecorder record;
    // The address holds spaces and shell characters. The recorded start must carry it as one
    // argument, exactly as given, after the program name.
    EXPECT_TRUE(openAddress("https://example.org/a b;$(rm -rf x)"));
    ASSERT_EQ(record->starts.size(), 1);
    EXPECT_EQ(record->starts.at(0), (QStringList{"xdg-open", "https://example.org/a b;$(rm -rf x)"}));
    // An empty address returns false before any start is asked for.
    EXPECT_FALSE(openAddress(QString()));
    EXPECT_EQ(record->starts.size(), 1) << "nothing to open starts nothing";
}

TEST(AppSystem, DefaultStartReportsAProgramThatIsNotThere)
{
    QString error;
    // This calls the real default, not the recorder, so a missing program must both fail and fill
    // in the error text.
    EXPECT_FALSE(appDefaultSystem().startDetached("/nonexistent/vellumo-no-such-program", {}, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(LockKeys, OffWithoutAnXServer)
{
    EXPECT_EQ(readXkbLockKeys(), LockKeyState{}) << "the offscreen platform has no X keyboard";
}

namespace {

// Counts image-arrived events and notes the handling thread and whether the image was null. Other
// event types return at once.
class Receiver : public QObject
{
public:
    // Atomic because the sender thread reads it at its return while the UI thread writes it.
    std::atomic<int> handled{0};
    QThread *handledOn = nullptr;
    bool nullImage = false;

protected:
    void customEvent(QEvent *event) override
    {
        if (event->type() != WM_IMAGE_ARRIVED)
            return;
        handledOn = QThread::currentThread();
        nullImage = static_cast<ImageArrivedEvent *>(event)->image().isNull();
        ++handled;
    }
};

} // namespace

TEST(AppEvents, WorkersPostOrHandOverToTheUiThread)
{
    Receiver receiver;
    std::thread poster([&] { postToUi(&receiver, std::make_unique<ImageArrivedEvent>(QImage(8, 8, QImage::Format_Grayscale8))); });
    // Joining before any events are processed shows that postToUi returned without waiting for the
    // UI thread.
    poster.join();
    EXPECT_EQ(receiver.handled, 0) << "posted: handled when the UI thread gets to it";
    QCoreApplication::processEvents();
    EXPECT_EQ(receiver.handled, 1);
    EXPECT_EQ(receiver.handledOn, QThread::currentThread());
    EXPECT_FALSE(receiver.nullImage);

    std::atomic<bool> returned{false};
    int seenByWorker = -1;
    std::thread sender([&] {
        sendToUi(&receiver, std::make_unique<ImageArrivedEvent>());
        seenByWorker = receiver.handled;
        returned = true;
    });
    // The UI thread must keep running events, or the worker blocked in sendToUi could not return.
    // The deadline bounds that wait at 10 s.
    QDeadlineTimer deadline(10000);
    while (!returned && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    sender.join();
    // The worker sees 2, the first post plus its own send, so it was released only after the
    // handler ran.
    EXPECT_EQ(seenByWorker, 2) << "the sender returns only after the UI has handled it";
    EXPECT_EQ(receiver.handledOn, QThread::currentThread());
    EXPECT_TRUE(receiver.nullImage);

    sendToUi(&receiver, std::make_unique<ImageArrivedEvent>());
    EXPECT_EQ(receiver.handled, 3) << "on the UI thread itself: at once";
}
