// FilterSettings: the process-wide recognition and processing settings of
// section "FilterConfig", their built-in values, the run-time flags derived
// from them, and the rules by which start-up, the OCR options dialog and the
// image-source dialog read and write them.
//
// The pipeline steers by the derived flags (bResEnhance, bSharpen, ...), not
// by the keys: they change only at start, on the OCR dialog's OK and Use
// Default, and (bCameraSource) in the image-source dialog.
#pragma once

#include "core/vellumosettings.h"

#include <QString>

struct FilterSettings
{
    // Read at start.
    int autoOcr = 1;
    int textWindow = 1;
    int language = 1; // engine language bit code
    // Read by LoadFilterSettings.
    int doResEnhance = 0;
    int doThresh = 0;
    int doSharpen = 0;
    int winSize = 4;
    int strengthSize = 11;
    int winSizeBin = 4;
    int strengthSizeBin = 11;
    int sharpenSizeBin = 2;
    int radiusSize = 2;
    int depthSize = 1;
    int doDeskew = 0;
    int flowLayout = 1;
    int origLayout = 0;
    int singleCol = 0;
    int multiCol = 1;
    int f1Speech = 0;
    int gamma = 0;
    // Read only by the OCR dialog (and set by "Copy to OCR Settings").
    int gammaSize = -35;
    int gammaMenu = 0;

    // Derived flags.
    bool bResEnhance = false;
    bool bSharpen = false;
    bool bDeskew = false;
    bool bGamma = false;
    bool bThresh = false; // read by nothing
    bool bCameraSource = true;
    // The image-source dialog's radio states; exactly one is 1.
    int nFromScanner = 0;
    int nFromCamera = 1;
};

// Value ranges of the keys that feed arithmetic. A stored value outside its
// range is not taken (a window of 0 would divide by zero); the built-in
// value stays.
struct SettingRange
{
    int low;
    int high;
};
inline constexpr SettingRange WinSizeRange{2, 25};
inline constexpr SettingRange StrengthSizeRange{5, 25};
inline constexpr SettingRange RadiusSizeRange{0, 10};
inline constexpr SettingRange GammaSizeRange{-50, 50};

// Start-up's own reads: "AutoOCR", "TextWindow", "ImageSource" (absent or 1
// is the camera, any other value the scanner) and "Language".
void readStartupSettings(FilterSettings &settings, const VellumoSettings &store);

// Reads the seventeen processing keys in their order, taking each value the
// store has, and derives the flags. True when the ready message is to be
// spoken ("F1Speech" non-zero); the caller speaks it.
bool LoadFilterSettings(FilterSettings &settings, const VellumoSettings &store);

// Derives bGamma, bDeskew, bThresh, bSharpen and bResEnhance from their keys.
void deriveFilterFlags(FilterSettings &settings);

// The OCR options dialog's rules, apart from its widgets.
class CamConfigModel
{
public:
    CamConfigModel(FilterSettings &settings, VellumoSettings &store);

    // Re-reads the dialog's keys from the store (keeping the value in
    // memory where one is absent), sets "DepthSize" from "RadiusSize" and
    // remembers the values that Cancel restores.
    void initDialog();

    // Scroll bars: the position clamped to the bar's range is stored at
    // once; the sharpening bar also sets "DepthSize". Returns what was
    // stored.
    int setWinSize(int position);
    int setStrengthSize(int position);
    int setRadiusSize(int position);
    int setGammaSize(int position);

    // Check boxes without a pair invert their value; the pairs are kept
    // exclusive.
    void toggleResEnhance();
    void toggleDeskew();
    void toggleSpeech();
    void toggleBrightness();
    void setSharpen(bool on);
    void chooseFlowLayout(bool flow);
    void chooseSingleColumn(bool single);

    void ok();
    void cancel();
    void useDefault();

    const FilterSettings &settings() const { return settings_; }

private:
    FilterSettings &settings_;
    VellumoSettings &store_;
    int savedWinSize_ = 0;
    int savedStrengthSize_ = 0;
    int savedRadiusSize_ = 0;
    int savedDepthSize_ = 0;
    int savedGammaSize_ = 0;
};

// The image-source dialog's rules.
class ImgSrcModel
{
public:
    ImgSrcModel(FilterSettings &settings, VellumoSettings &store);

    void initDialog();
    void fromScanner();
    void fromCamera();
    // Sets bCameraSource from the camera state and writes "ImageSource".
    void ok();
    void cancel();

    bool scannerChecked() const { return settings_.nFromScanner == 1; }
    bool cameraChecked() const { return settings_.nFromCamera == 1; }

private:
    FilterSettings &settings_;
    VellumoSettings &store_;
    int savedScanner_ = 0;
    int savedCamera_ = 0;
};
