// PixmiraApp: Vellumo's application object. Owns the settings store and
// the process-wide FilterSettings, and runs the start-up: the four start
// keys, the main frame shown and laid out beside the text window, then the
// processing settings (speaking "Vellumo Ready" when speech is on). No
// command line is parsed and no document is opened at start.
#pragma once

#include "core/filtersettings.h"
#include "core/vellumosettings.h"

#include <memory>

class DocTemplate;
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

private:
    // The pipeline's text window, status bar, open-page reader and commands.
    void installRecognition();

    std::unique_ptr<VellumoSettings> store_;
    FilterSettings settings_;
    std::unique_ptr<MainFrame> frame_;
    std::unique_ptr<DocTemplate> docs_; // before the frame goes
};

// Message boxes, beeps and the save-as dialog through widgets: installed by
// main.
void installDesktopSystem();
// Speech through the voice and the sound device, in the "Language"
// setting's voice: installed by main.
void installDesktopVoice(const FilterSettings &settings);
