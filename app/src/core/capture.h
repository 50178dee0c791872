// The camera's capture thread: while the live picture is shown, one thread
// opens the chosen camera and pulls a frame at a fixed rate, handing each
// to a callback. At most one capture thread runs.
//
// The thread owns its camera and shares only its own state and the
// callback: a frame handed on is the reader's to keep (see CameraDS), and
// a thread still running after its window has gone reaches nothing of the
// window's. Each grab waits at most the camera system's grab time-out, so
// a stopped thread ends within that time even when the camera hangs.
#pragma once

#include "core/camera.h"

#include <functional>
#include <memory>

// Called on the capture thread with each frame; returns 1.
using FrameCallback = std::function<int(const std::shared_ptr<const CameraFrame> &frame)>;

// Exit codes of a capture thread.
inline constexpr int CaptureEndedOk = 0;
inline constexpr int CaptureNoCamera = 2; // cannot be opened, or stopped working
inline constexpr int CaptureNoCallback = 3;

// Stops a running capture, then starts a thread on camera `index` at its
// largest size (whatever `width` and `height` ask), pulling
// `framesPerSecond` frames a second. False when a stopped thread has not
// ended yet (it still holds its camera).
bool StartCapture(int index, bool showPages, int width, int height, int framesPerSecond, FrameCallback callback);
// Asks the thread to end and waits for it, keeping the UI's events going
// (not the user's input), at most CaptureStopWaitMs; a thread that takes
// longer ends by itself and is joined later.
void StopCapture();
// Stops the capture and waits for the thread however long it takes
// (program exit).
void JoinCapture();

// A capture thread exists (running, or stopped and not yet ended).
bool captureRunning();
// The exit code of the last thread that ended, -1 before any.
int lastCaptureExitCode();

// How long StopCapture waits; tests shorten it.
extern int CaptureStopWaitMs;

// Waits until `done` holds or `milliseconds` have passed, handling the UI
// thread's events meanwhile; whether `done` held.
bool WaitWithMessagePump(const std::function<bool()> &done, int milliseconds);
