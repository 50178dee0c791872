/*
 * Scans pages through SANE: each device listing or scan starts SANE, works under one process-wide
 * lock and shuts SANE down again. A scan opens the requested device (or the first one listed),
 * optionally chooses grey mode and a letter-size area, lets the installed hook adjust options,
 * reads up to three frames and builds a QImage from them. startScan runs scanPage on one worker
 * thread at a time and queues the result to the receiver's thread. stopScan sets the cancel flag
 * that the frame reader checks between reads, then joins the worker.
 */
#include "core/scanner.h"

#include "core/imagekit.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>

bool bScannerMode = false;
int nScannedImages = 0;
std::unique_ptr<KitImage> hArrivedImage;

namespace {

// Held for the whole SANE session of listScanDevices and scanPage and while the option hook is
// replaced, so the hook never changes mid-scan.
std::mutex saneLock; // SANE is not thread-safe
// Called with the open device's options after the built-in ones are set; empty means no changes.
std::function<void(ScanOptions &)> optionHook;
// Set by stopScan and cleared when a scan starts; readFrame checks it only before each sane_read,
// so a read already waiting is not interrupted.
std::atomic<bool> cancelScan{false};

// Thread body that exits at once, giving the process a thread exit of its own before any backend
// reader exists.
void *exitAtOnce(void *)
{
    pthread_exit(nullptr);
}

// SANE's backends read in threads that they cancel asynchronously. The
// first thread of a process to exit or be cancelled loads the unwinder
// under the loader's lock, and a reader cancelled just then leaves that
// lock held: sane_exit's dlclose waited for it forever (about one scan in
// a thousand). A thread of ours exits first, so the unwinder is loaded.
void loadUnwinder()
{
    // call_once marks this done even when pthread_create fails, so it is never tried again.
    static std::once_flag loaded;
    std::call_once(loaded, [] {
        pthread_t thread;
        if (pthread_create(&thread, nullptr, exitAtOnce, nullptr) == 0)
            pthread_join(thread, nullptr);
    });
}

// SANE started for one operation and ended with it; under saneLock.
class SaneSession
{
public:
    // The unwinder is loaded before sane_init, so every backend reader thread starts after our own
    // thread has exited.
    SaneSession()
    {
        loadUnwinder();
        SANE_Int version = 0;
        status_ = sane_init(&version, nullptr);
    }
    ~SaneSession()
    {
        // sane_exit only follows a successful sane_init.
        if (status_ == SANE_STATUS_GOOD)
            sane_exit();
    }
    SaneSession(const SaneSession &) = delete;
    SaneSession &operator=(const SaneSession &) = delete;
    SANE_Status status() const { return status_; }

private:
    SANE_Status status_;
};

// sane_strstatus's message in the local 8-bit encoding; every error text in this file is built
// from it.
QString statusText(SANE_Status status)
{
    return QString::fromLocal8Bit(sane_strstatus(status));
}

// ScanOptions over an open handle: each call looks the option up again by name, so an option
// activated or deactivated by an earlier setting is seen as it is now.
class DeviceOptions : public ScanOptions
{
public:
    explicit DeviceOptions(SANE_Handle handle) : handle_(handle) {}

    // True only for an option that is active and settable, not merely present.
    bool has(const char *name) const override { return settable(name) >= 0; }

    bool setString(const char *name, const QString &value) override
    {
        const int index = settable(name);
        if (index < 0)
            return false;
        const SANE_Option_Descriptor *option = sane_get_option_descriptor(handle_, index);
        if (option->type != SANE_TYPE_STRING || option->size <= 0)
            return false;
        std::vector<char> text(size_t(option->size), '\0');
        const QByteArray bytes = value.toLocal8Bit();
        // The value and its closing zero must fit the option's buffer: size 16 takes at most 15
        // bytes, and a longer value is refused rather than cut.
        if (bytes.size() >= option->size)
            return false;
        std::memcpy(text.data(), bytes.constData(), size_t(bytes.size()));
        return sane_control_option(handle_, index, SANE_ACTION_SET_VALUE, text.data(), nullptr) ==
               SANE_STATUS_GOOD;
    }

    bool setBool(const char *name, bool value) override
    {
        const int index = settable(name);
        // An option of another type is refused rather than converted.
        if (index < 0 || sane_get_option_descriptor(handle_, index)->type != SANE_TYPE_BOOL)
            return false;
        SANE_Bool word = value ? SANE_TRUE : SANE_FALSE;
        return sane_control_option(handle_, index, SANE_ACTION_SET_VALUE, &word, nullptr) == SANE_STATUS_GOOD;
    }

    // Grey mode when the mode list offers it.
    void chooseGrey()
    {
        const int index = settable(SANE_NAME_SCAN_MODE);
        if (index < 0)
            return;
        const SANE_Option_Descriptor *option = sane_get_option_descriptor(handle_, index);
        if (option->constraint_type != SANE_CONSTRAINT_STRING_LIST)
            return;
        // The list ends with a null pointer; the first entry equal to the grey mode name is set,
        // and the mode stays as it is when the device offers none.
        for (const SANE_String_Const *mode = option->constraint.string_list; *mode; ++mode)
            if (std::strcmp(*mode, SANE_VALUE_SCAN_MODE_GRAY) == 0) {
                setString(SANE_NAME_SCAN_MODE, QString::fromLatin1(*mode));
                return;
            }
    }

    // A coordinate in millimetres, clamped to what the option takes.
    void setMillimetres(const char *name, double mm)
    {
        const int index = settable(name);
        if (index < 0)
            return;
        const SANE_Option_Descriptor *option = sane_get_option_descriptor(handle_, index);
        // Only a single-word millimetre option is set; other units and arrays keep the device's
        // value.
        if (option->unit != SANE_UNIT_MM || option->size != int(sizeof(SANE_Word)))
            return;
        const bool fixed = option->type == SANE_TYPE_FIXED;
        if (!fixed && option->type != SANE_TYPE_INT)
            return;
        // A fixed-point option takes SANE_FIX's 16.16 value, an integer option the rounded
        // millimetres.
        auto toWord = [fixed](double v) { return fixed ? SANE_FIX(v) : SANE_Word(std::lround(v)); };
        SANE_Word word = toWord(mm);
        if (option->constraint_type == SANE_CONSTRAINT_RANGE) {
            const SANE_Range *range = option->constraint.range;
            word = std::clamp(word, range->min, range->max);
        } else if (option->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
            const SANE_Word *list = option->constraint.word_list;
            // Element 0 holds the list's length and the values follow it; an empty list leaves the
            // option unset.
            if (list[0] <= 0)
                return;
            SANE_Word best = list[1];
            // The nearest value wins, compared in 64 bits so fixed-point differences cannot
            // overflow; on a tie the earlier entry stays.
            for (int i = 1; i <= list[0]; ++i)
                if (std::llabs(int64_t(list[i]) - word) < std::llabs(int64_t(best) - word))
                    best = list[i];
            word = best;
        }
        // The status is ignored, so a coordinate the device refuses keeps the device's own value.
        sane_control_option(handle_, index, SANE_ACTION_SET_VALUE, &word, nullptr);
    }

private:
    // The option's index when it is active and settable by software, else -1.
    int settable(const char *name) const
    {
        // Option 0's value is the option count including itself, hence the search from index 1.
        const SANE_Option_Descriptor *first = sane_get_option_descriptor(handle_, 0);
        SANE_Int count = 0;
        if (!first || sane_control_option(handle_, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD)
            return -1;
        for (int i = 1; i < count; ++i) {
            const SANE_Option_Descriptor *option = sane_get_option_descriptor(handle_, i);
            // The first option with the name decides: if it is inactive or read-only the result is
            // -1 without looking further.
            if (option && option->name && std::strcmp(option->name, name) == 0)
                return SANE_OPTION_IS_ACTIVE(option->cap) && SANE_OPTION_IS_SETTABLE(option->cap) ? i : -1;
        }
        return -1;
    }

    SANE_Handle handle_;
};

// One sane_start's parameters and every byte read for it.
struct Frame
{
    SANE_Parameters parameters{};
    std::vector<uint8_t> data;
};

// Reads one started frame to its end; the status that ended it.
SANE_Status readFrame(SANE_Handle handle, Frame &frame)
{
    SANE_Status status = sane_get_parameters(handle, &frame.parameters);
    if (status != SANE_STATUS_GOOD)
        return status;
    const SANE_Parameters &p = frame.parameters;
    // Only 1-, 8- and 16-bit samples are converted later, so other depths are refused before any
    // reading.
    if (p.bytes_per_line <= 0 || p.pixels_per_line <= 0 || (p.depth != 1 && p.depth != 8 && p.depth != 16))
        return SANE_STATUS_UNSUPPORTED;
    const size_t limit = size_t(KitMaxPixels) * 6; // the largest page at 16-bit colour
    std::vector<uint8_t> chunk(64 * 1024);
    for (;;) {
        if (cancelScan)
            return SANE_STATUS_CANCELLED;
        SANE_Int length = 0;
        status = sane_read(handle, chunk.data(), SANE_Int(chunk.size()), &length);
        // EOF ends this frame normally with the bytes read so far.
        if (status == SANE_STATUS_EOF)
            return SANE_STATUS_GOOD;
        if (status != SANE_STATUS_GOOD)
            return status;
        // A device that keeps sending past six bytes per allowed pixel is stopped with NO_MEM
        // instead of growing the buffer further.
        if (frame.data.size() + size_t(length) > limit)
            return SANE_STATUS_NO_MEM;
        frame.data.insert(frame.data.end(), chunk.begin(), chunk.begin() + length);
    }
}

// A sample of a 8- or 16-bit row as 8 bits (16-bit samples are in the
// host's byte order).
uint8_t sample(const uint8_t *row, int index, int depth)
{
    if (depth == 8)
        return row[index];
    // memcpy avoids an unaligned 16-bit load; only the high byte is kept, so 0x1234 becomes 0x12.
    uint16_t v;
    std::memcpy(&v, row + 2 * index, 2);
    return uint8_t(v >> 8);
}

// The frames of one page as an image: grey (1 bit as two colours), RGB in
// one frame, or red, green and blue in three.
QImage imageOf(const std::vector<Frame> &frames, QString *error)
{
    // The first frame's parameters fix size, depth and format for the whole page.
    const SANE_Parameters &p = frames.front().parameters;
    const int width = p.pixels_per_line;
    const int bpl = p.bytes_per_line;
    // Example: 10,000 bytes at 2,500 bytes per line give 4 lines; a partial last line is dropped,
    // and an announced count larger than what arrived is cut to it.
    int lines = int(frames.front().data.size() / size_t(bpl)); // also for an unknown line count
    if (p.lines > 0)
        lines = std::min(lines, p.lines);
    // No whole line gives SANE's I/O error text, a page over KitMaxPixels its out-of-memory text.
    if (lines <= 0 || (long long)width * lines > KitMaxPixels) {
        *error = statusText(lines <= 0 ? SANE_STATUS_IO_ERROR : SANE_STATUS_NO_MEM);
        return {};
    }
    if (p.format == SANE_FRAME_GRAY && p.depth == 1) {
        QImage image(width, lines, QImage::Format_Mono);
        image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)}); // SANE: a set bit is black
        // Only a row's whole bytes, (width + 7) / 8, are copied, leaving SANE's padding behind.
        for (int y = 0; y < lines; ++y)
            std::memcpy(image.scanLine(y), frames.front().data.data() + size_t(y) * size_t(bpl),
                        size_t((width + 7) / 8));
        return image;
    }
    if (p.format == SANE_FRAME_GRAY) {
        QImage image(width, lines, QImage::Format_Grayscale8);
        for (int y = 0; y < lines; ++y) {
            const uint8_t *row = frames.front().data.data() + size_t(y) * size_t(bpl);
            uint8_t *out = image.scanLine(y);
            for (int x = 0; x < width; ++x)
                out[x] = sample(row, x, p.depth);
        }
        return image;
    }
    // 1-bit colour is not converted.
    if (p.depth == 1) {
        *error = statusText(SANE_STATUS_UNSUPPORTED);
        return {};
    }
    QImage image(width, lines, QImage::Format_RGB888);
    if (p.format == SANE_FRAME_RGB) {
        for (int y = 0; y < lines; ++y) {
            const uint8_t *row = frames.front().data.data() + size_t(y) * size_t(bpl);
            uint8_t *out = image.scanLine(y);
            // One RGB frame interleaves the samples, so each row holds 3 × width of them.
            for (int x = 0; x < 3 * width; ++x)
                out[x] = sample(row, x, p.depth);
        }
        return image;
    }
    // Colour in separate frames: a channel whose frame never arrived stays black.
    image.fill(Qt::black);
    for (const Frame &frame : frames) {
        const SANE_Parameters &f = frame.parameters;
        // Any frame other than red or green is written as blue.
        const int channel = f.format == SANE_FRAME_RED ? 0 : f.format == SANE_FRAME_GREEN ? 1 : 2;
        // Each frame must match the first in width, line length and depth and hold every line,
        // else the page is refused.
        if (f.pixels_per_line != width || f.bytes_per_line != bpl || f.depth != p.depth ||
            frame.data.size() < size_t(lines) * size_t(bpl)) {
            *error = statusText(SANE_STATUS_IO_ERROR);
            return {};
        }
        for (int y = 0; y < lines; ++y) {
            const uint8_t *row = frame.data.data() + size_t(y) * size_t(bpl);
            uint8_t *out = image.scanLine(y);
            for (int x = 0; x < width; ++x)
                out[3 * x + channel] = sample(row, x, f.depth);
        }
    }
    return image;
}

// Under saneLock with SANE started.
ScanResult scanWithDevice(const ScanRequest &request)
{
    ScanResult result;
    QByteArray name = request.device.toLocal8Bit();
    // An empty device name picks the first device SANE lists; none at all gives the no-scanner
    // text.
    if (name.isEmpty()) {
        const SANE_Device **devices = nullptr;
        if (sane_get_devices(&devices, SANE_FALSE) != SANE_STATUS_GOOD || !devices || !devices[0]) {
            result.error = QString::fromLatin1(NoScannerText);
            return result;
        }
        name = devices[0]->name;
    }
    SANE_Handle handle = nullptr;
    SANE_Status status = sane_open(name.constData(), &handle);
    if (status != SANE_STATUS_GOOD) {
        result.error = QString::fromLatin1(ScanFailedText).arg(statusText(status));
        return result;
    }
    DeviceOptions options(handle);
    // Letter area from the top-left corner: 8.5 × 25.4 = 215.9 mm wide and 11 × 25.4 = 279.4 mm
    // high, each clamped to what the device allows.
    if (request.letterArea) {
        options.chooseGrey();
        options.setMillimetres(SANE_NAME_SCAN_TL_X, 0);
        options.setMillimetres(SANE_NAME_SCAN_TL_Y, 0);
        options.setMillimetres(SANE_NAME_SCAN_BR_X, 8.5 * 25.4);
        options.setMillimetres(SANE_NAME_SCAN_BR_Y, 11 * 25.4);
    }
    // The hook runs after the built-in options, so it can override them.
    if (optionHook)
        optionHook(options);

    std::vector<Frame> frames;
    // One sane_start per frame: a single-pass scan stops at its last frame, a three-pass colour
    // scan after three; the cap of three also ends a device that never marks a last frame.
    for (;;) {
        status = sane_start(handle);
        if (status != SANE_STATUS_GOOD)
            break;
        Frame &frame = frames.emplace_back();
        status = readFrame(handle, frame);
        if (status != SANE_STATUS_GOOD || frame.parameters.last_frame || frames.size() == 3)
            break;
    }
    // Cancelled and closed on every path after opening, including a failed start or read, before
    // the status is checked.
    sane_cancel(handle);
    sane_close(handle);
    if (status != SANE_STATUS_GOOD) {
        result.error = QString::fromLatin1(ScanFailedText).arg(statusText(status));
        return result;
    }
    QString why;
    result.image = imageOf(frames, &why);
    // A page that cannot be built from its frames carries imageOf's reason in the scan-failed
    // text.
    if (result.image.isNull())
        result.error = QString::fromLatin1(ScanFailedText).arg(why);
    return result;
}

// workerLock guards worker and workerBusy; workerBusy is true from startScan until the thread has
// its result, while worker may still hold a finished thread awaiting its join.
std::mutex workerLock;
std::thread worker;
bool workerBusy = false;

} // namespace

QList<ScanDevice> listScanDevices(QString *error)
{
    // Takes saneLock, so a listing waits until a running scan has ended its SANE session.
    std::lock_guard lock(saneLock);
    SaneSession sane;
    QList<ScanDevice> list;
    if (sane.status() != SANE_STATUS_GOOD) {
        if (error)
            *error = statusText(sane.status());
        return list;
    }
    const SANE_Device **devices = nullptr;
    const SANE_Status status = sane_get_devices(&devices, SANE_FALSE);
    if (status != SANE_STATUS_GOOD) {
        if (error)
            *error = statusText(status);
        return list;
    }
    for (; devices && *devices; ++devices) {
        const SANE_Device *d = *devices;
        list.append({QString::fromLocal8Bit(d->name), QString::fromLocal8Bit(d->vendor),
                     QString::fromLocal8Bit(d->model), QString::fromLocal8Bit(d->type)});
    }
    return list;
}

void setScanOptionHook(std::function<void(ScanOptions &)> hook)
{
    // Under saneLock, so a running scan keeps the hook it started with.
    std::lock_guard lock(saneLock);
    optionHook = std::move(hook);
}

ScanResult scanPage(const ScanRequest &request)
{
    std::lock_guard lock(saneLock);
    SaneSession sane;
    if (sane.status() != SANE_STATUS_GOOD)
        return {QImage(), QString::fromLatin1(ScanFailedText).arg(statusText(sane.status()))};
    return scanWithDevice(request);
}

bool startScan(const ScanRequest &request, QObject *receiver, std::function<void(const ScanResult &)> done)
{
    std::lock_guard lock(workerLock);
    if (workerBusy)
        return false;
    // A thread found here has already cleared workerBusy, so the join returns promptly; it must
    // happen before worker is assigned, since assigning over a joinable std::thread terminates the
    // program.
    if (worker.joinable())
        worker.join(); // the last scan's thread has ended
    workerBusy = true;
    // Cleared only here, so a stop made before this start cannot cancel it.
    cancelScan = false;
    QPointer<QObject> target = receiver;
    // The request and callback are copied into the thread; the receiver is only watched through
    // QPointer.
    worker = std::thread([request, target, done = std::move(done)] {
        ScanResult result = scanPage(request);
        // workerBusy turns false under the lock before the result is queued, so scanRunning can be
        // false and a new startScan can begin while done is still pending.
        std::lock_guard l(workerLock);
        workerBusy = false;
        // Queued to the receiver: dropped when it has gone meanwhile.
        if (target)
            QMetaObject::invokeMethod(
                target.data(), [done, result] { done(result); }, Qt::QueuedConnection);
    });
    return true;
}

bool scanRunning()
{
    std::lock_guard lock(workerLock);
    return workerBusy;
}

void stopScan()
{
    // Cancellation is only seen between reads, so this waits for the current sane_read and for
    // SANE to shut down.
    cancelScan = true;
    waitForScan();
}

void waitForScan()
{
    // The thread is moved out under the lock and joined outside it: the worker takes workerLock at
    // its end, so joining while holding the lock would never return.
    std::thread ending;
    {
        std::lock_guard lock(workerLock);
        ending.swap(worker);
    }
    // Returns at once when there is no thread or another waiter has already taken it.
    if (ending.joinable())
        ending.join();
}
