/*
 * Runs at most one camera capture thread: StartCapture stops any earlier one, then starts a thread
 * that opens the camera, grabs frames at a set rate and hands each to the callback until it is
 * told to stop or the camera fails. The UI thread and the capture thread share a CaptureState,
 * whose stop flag is set under its mutex and signalled through its condition variable. Stopping
 * waits while the event loop keeps running, and the thread's exit code is kept once the thread has
 * been joined.
 */
#include "core/capture.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// How long StopCapture waits; when the time runs out, the thread is left running and its state is
// kept, so captureRunning stays true.
int CaptureStopWaitMs = 5000;

namespace {

using Clock = std::chrono::steady_clock;

// What the UI thread and one capture thread share; the thread holds it
// for as long as it runs.
struct CaptureState
{
    int index = 0;
    bool showPages = false;
    int framesPerSecond = 2;
    FrameCallback callback;

    std::mutex mutex;
    std::condition_variable wake; // the stop request
    bool stop = false;
    std::atomic<bool> ended{false};
    int exitCode = -1;
};

// The running (or stopped, not yet ended) thread. Its holder stops and
// joins it when the program's statics go.
struct CaptureThread
{
    std::shared_ptr<CaptureState> state;
    std::thread thread;

    // Runs at static destruction, so a thread still running is stopped and joined before the
    // program ends.
    ~CaptureThread() { join(); }
    void join()
    {
        if (state) {
            {
                std::lock_guard lock(state->mutex);
                state->stop = true;
            }
            state->wake.notify_all();
        }
        if (thread.joinable())
            thread.join();
        // Kept after the state is released, for lastCaptureExitCode.
        if (state)
            lastExitCode = state->exitCode;
        state.reset();
    }
    int lastExitCode = -1;
};

CaptureThread &captureThread()
{
    static CaptureThread running;
    return running;
}

void CaptureThreadProc(std::shared_ptr<CaptureState> state)
{
    int code = CaptureEndedOk;
    {
        // The camera lives in this inner scope, so it is closed before the thread marks itself
        // ended: ended therefore means the device has been released.
        CameraDS camera;
        QString notice;
        if (!camera.OpenCamera(state->index, state->showPages, &notice)) {
            code = CaptureNoCamera;
        } else if (!state->callback) {
            code = CaptureNoCallback;
        } else {
            if (!notice.isEmpty() && cameraSystem().notice)
                cameraSystem().notice(notice);
            // At 2 frames per second the period is 500 ms; 0 or a negative rate counts as 1 (1000
            // ms), and a rate above 1000 gives a period of 0.
            const auto period = std::chrono::milliseconds(1000 / std::max(1, state->framesPerSecond));
            std::unique_lock lock(state->mutex);
            while (!state->stop) {
                // The lock is not held during the grab and the callback, so setting stop never
                // waits out a grab's time-out.
                lock.unlock();
                const Clock::time_point begun = Clock::now();
                bool failed = false;
                const std::shared_ptr<const CameraFrame> frame = camera.QueryFrame(&failed);
                if (failed) {
                    code = CaptureNoCamera;
                    lock.lock();
                    break;
                }
                // The callback runs on the capture thread, not the UI thread.
                if (frame)
                    state->callback(frame);
                lock.lock();
                // What is left of the period, cut short by a stop.
                state->wake.wait_until(lock, begun + period, [&] { return state->stop; });
            }
        }
    }
    // Written under the lock, so whoever sees ended true also sees the exit code.
    std::lock_guard lock(state->mutex);
    state->stop = true;
    state->exitCode = code;
    state->ended = true;
}

} // namespace

bool WaitWithMessagePump(const std::function<bool()> &done, int milliseconds)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done()) {
        if (Clock::now() >= deadline)
            return done();
        // The user's input waits: nothing should start while a capture ends.
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool StartCapture(int index, bool showPages, int, int, int framesPerSecond, FrameCallback callback)
{
    StopCapture();
    // True only when the last thread did not end within CaptureStopWaitMs.
    if (captureRunning())
        return false; // the last thread still holds its camera
    CaptureThread &running = captureThread();
    auto state = std::make_shared<CaptureState>();
    state->index = index;
    state->showPages = showPages;
    state->framesPerSecond = framesPerSecond;
    state->callback = std::move(callback);
    running.state = state;
    running.thread = std::thread(CaptureThreadProc, state);
    return true;
}

void StopCapture()
{
    CaptureThread &running = captureThread();
    if (!running.state)
        return;
    const std::shared_ptr<CaptureState> state = running.state;
    {
        std::lock_guard lock(state->mutex);
        state->stop = true;
    }
    state->wake.notify_all();
    // The thread is joined only after it has ended; otherwise it is left running with its state
    // kept.
    if (WaitWithMessagePump([&] { return state->ended.load(); }, CaptureStopWaitMs))
        running.join();
}

void JoinCapture()
{
    captureThread().join();
}

bool captureRunning()
{
    CaptureThread &running = captureThread();
    // A thread that ended by itself, such as after a camera failure, is joined here, so it no
    // longer counts as running.
    if (running.state && running.state->ended)
        running.join(); // ended since it was stopped
    return running.state != nullptr;
}

int lastCaptureExitCode()
{
    return captureThread().lastExitCode;
}
