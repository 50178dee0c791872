// PixmiraApp: Vellumo's application object. Owns the settings store and
// the process-wide FilterSettings, and runs the start-up: the four start
// keys, the main frame shown and laid out beside the text window, then the
// processing settings (speaking "Vellumo Ready" when speech is on, and
// again whenever the user comes back to the program). No command line is
// parsed and no document is opened at start.
#pragma once

#include "core/filtersettings.h"
#include "core/vellumosettings.h"

#include <QElapsedTimer>

#include <memory>

class DirWatcherDlg;
class DocTemplate;
class ImageArrivedEvent;
class KitImage;
class MainFrame;

class PixmiraApp
{
public:
    // The user's settings file, or the given store (tests).
    PixmiraApp();
    explicit PixmiraApp(std::unique_ptr<VellumoSettings> store);
    ~PixmiraApp();
    PixmiraApp(const PixmiraApp &) = delete;
    PixmiraApp &operator=(const PixmiraApp &) = delete;

    bool initInstance();

    FilterSettings &settings() { return settings_; }
    VellumoSettings &store() { return *store_; }
    MainFrame *mainFrame() const { return frame_.get(); }
    DocTemplate *documents() const { return docs_.get(); }

    // The recognition entries: Recognize (also Ctrl+N) reads the active
    // document's page; Paste opens the clipboard's image as "Untitled" and
    // reads it when "AutoOCR" is 1.
    void onRecognize();
    void onEditPaste();
    // The program was left (false) or is back (true): back, it says
    // "Vellumo Ready" when speech is on, unless it came to the front by
    // itself to show a page that arrived meanwhile.
    void onActivateApp(bool active);

    // Scanning: Select Source picks the SANE device (the first one until
    // then); Acquire scans it and opens the page as "Scanned Image%d", read
    // when "AutoOCR" is 1; Esc scans a letter-size page that arrives as
    // WM_IMAGE_ARRIVED. The arrival reads a scanned page in scanner mode,
    // else the watched folder's hArrivedImage, and ignores anything else.
    void onFileSelectSource();
    void onFileAcquire();
    void processAcquiredImage(std::unique_ptr<KitImage> image);
    void onScanPage();
    void onImageArrived(const ImageArrivedEvent &event);
    QString scanDevice() const { return scanDevice_; }

    // Wireless Capture: shows the one watched-folder dialog, made the first
    // time with the stored "EyeFiPath". A watch that ends by itself is
    // shown in the status bar and spoken.
    void onFileWirelessCapture();
    DirWatcherDlg *watcherDialog() const { return watcherDlg_.get(); }

    // Document Camera: the chooser, then the live picture when it ends with
    // OK; "No camera was found" instead of a chooser without cameras. Each
    // captured image opens maximised as "Document Camera Image", read when
    // "AutoOCR" is 1.
    void onFileDocumentCamera();
    void processCameraImage(std::unique_ptr<KitImage> image);

private:
    // The pipeline's text window, status bar, open-page reader and commands.
    void installRecognition();
    // The MP3 export's settings and its messages through the UI thread.
    void installExport();
    void installScanning();
    void installCamera();

    std::unique_ptr<VellumoSettings> store_;
    FilterSettings settings_;
    std::unique_ptr<MainFrame> frame_;
    std::unique_ptr<DocTemplate> docs_; // before the frame goes
    std::unique_ptr<DirWatcherDlg> watcherDlg_; // its watch ends first
    bool deactivated_ = false;
    // Since the frame was brought to the front to show a page while the
    // program was left; the desktop reports that activation a moment later,
    // or never when it refuses it.
    QElapsedTimer ownActivation_;
    static constexpr qint64 OwnActivationTime = 5000; // ms
    QString scanDevice_;
};

inline constexpr const char *ReadyText = "Vellumo Ready";

// Message boxes, beeps and the save-as dialog through widgets: installed by
// main.
void installDesktopSystem();
// Speech through the voice and the sound device, in the "Language"
// setting's voice: installed by main.
void installDesktopVoice(const FilterSettings &settings);
