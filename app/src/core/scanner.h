// Scanning through SANE: the devices that Select Source lists, and one page
// scanned from a device. The Esc scan asks for a letter-size area in grey
// where the backend has those options (clamped to its range). SANE is not
// thread-safe: every call runs under one lock, and each operation starts
// and ends SANE, so that a changed configuration is read again. Scans run
// on worker threads; the image reaches the UI thread as an event.
#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class KitImage;

struct ScanDevice
{
    QString name; // what SANE opens, such as "pnm:0"
    QString vendor;
    QString model;
    QString type;
};

// The devices SANE finds; empty with the error set when it cannot start.
QList<ScanDevice> listScanDevices(QString *error = nullptr);

// An open device's options by name, as the scan sets them.
class ScanOptions
{
public:
    virtual ~ScanOptions() = default;
    virtual bool has(const char *name) const = 0;
    virtual bool setString(const char *name, const QString &value) = 0;
    virtual bool setBool(const char *name, bool value) = 0;
};

// Called on the scanning thread with each opened device's options, after
// the scan's own (tests point a file backend at its page).
void setScanOptionHook(std::function<void(ScanOptions &)> hook);

struct ScanRequest
{
    QString device;           // empty: the first device SANE lists
    bool letterArea = false;  // 8.5 x 11 inches from the top left, in grey
};

struct ScanResult
{
    QImage image; // grey, 1-bit or RGB; null when the scan failed
    QString error;
};

// Scans one page; blocks as long as the scanner takes.
ScanResult scanPage(const ScanRequest &request);

// Said when a scan fails (%1 the reason) or no device is found.
inline constexpr const char *ScanFailedText = "The scan failed: %1";
inline constexpr const char *NoScannerText = "No scanner was found";

// Runs scanPage on a worker thread and hands the result to `done` on the
// receiver's thread. False (nothing started) while a scan is running.
bool startScan(const ScanRequest &request, QObject *receiver, std::function<void(const ScanResult &)> done);
bool scanRunning();
// Waits for a running scan's thread (its result still arrives as an event).
void waitForScan();
// Ends a running scan between two reads and waits for its thread.
void stopScan();

// The scanner state of the image-arrival message, all on the UI thread.
// 1 after the Esc scan started a scan (until it has arrived or failed), 0
// after Acquire.
extern bool bScannerMode;
// The number of the last "Scanned Image%d" document.
extern int nScannedImages;
// The image that the watched folder loaded for the next arrival message.
extern std::unique_ptr<KitImage> hArrivedImage;

inline constexpr const char *FourBitText = "sorry, we cannot operate a scanner in 4 bits per pixel mode";
