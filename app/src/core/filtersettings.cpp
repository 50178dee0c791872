/*
 * Loads, edits and saves the integer filter and dialog settings of a shared FilterSettings record
 * against a VellumoSettings store. readStartupSettings and LoadFilterSettings fill the record when
 * the program starts, and deriveFilterFlags turns the stored 0/1 fields into the b-flags.
 * CamConfigModel and ImgSrcModel edit the same record in place while their dialogs are open. ok
 * writes the edits to the store, and cancel restores the values that initDialog saved, so
 * initDialog has to run before cancel.
 */
#include "core/filtersettings.h"

#include <algorithm>

namespace {

// Leaves `value` unchanged when the store holds no integer for the key, so the caller's current
// value acts as the default.
void readInto(const VellumoSettings &store, VellumoKey key, int &value)
{
    if (const std::optional<int> stored = store.integer(key))
        value = *stored;
}

// Also keeps the old value when the stored one lies outside the inclusive range: with low 2 and
// high 8, a stored 9 is ignored and the previous value stays.
void readInto(const VellumoSettings &store, VellumoKey key, int &value, SettingRange range)
{
    if (const std::optional<int> stored = store.integer(key); stored && *stored >= range.low && *stored <= range.high)
        value = *stored;
}

// Gives `absent` only when the key is missing; a value that is stored is taken without a range
// check.
int readOr(const VellumoSettings &store, VellumoKey key, int absent)
{
    return store.integer(key).value_or(absent);
}

// Both bounds are inclusive, and std::clamp needs low to be at most high.
int clamped(int position, SettingRange range)
{
    return std::clamp(position, range.low, range.high);
}

} // namespace

// Each absent key defaults to 1, so an empty store means the camera source. Any ImageSource other
// than 1, including 0, selects the scanner. The two n-fields are always set as a complementary 1/0
// pair.
void readStartupSettings(FilterSettings &s, const VellumoSettings &store)
{
    s.autoOcr = readOr(store, VellumoKey::AutoOCR, 1);
    s.textWindow = readOr(store, VellumoKey::TextWindow, 1);
    const int source = readOr(store, VellumoKey::ImageSource, 1);
    s.bCameraSource = source == 1;
    s.nFromCamera = s.bCameraSource ? 1 : 0;
    s.nFromScanner = s.bCameraSource ? 0 : 1;
    s.language = readOr(store, VellumoKey::Language, 1);
}

// A flag is true only for an exact 1, so a field holding 2 reads as off.
void deriveFilterFlags(FilterSettings &s)
{
    s.bGamma = s.gamma == 1;
    s.bDeskew = s.doDeskew == 1;
    s.bThresh = s.doThresh == 1;
    s.bSharpen = s.doSharpen == 1;
    s.bResEnhance = s.doResEnhance == 1;
}

// Fields whose keys are missing keep the values `s` already had. Only the four ranged keys are
// bounds-checked; the others are taken as stored. The return value is whether F1Speech is nonzero
// after loading.
bool LoadFilterSettings(FilterSettings &s, const VellumoSettings &store)
{
    readInto(store, VellumoKey::DoResEnhance, s.doResEnhance);
    readInto(store, VellumoKey::DoThresh, s.doThresh);
    readInto(store, VellumoKey::DoSharpen, s.doSharpen);
    readInto(store, VellumoKey::WinSize, s.winSize, WinSizeRange);
    readInto(store, VellumoKey::StrengthSize, s.strengthSize, StrengthSizeRange);
    readInto(store, VellumoKey::WinSizeBin, s.winSizeBin, WinSizeRange);
    readInto(store, VellumoKey::StrengthSizeBin, s.strengthSizeBin);
    readInto(store, VellumoKey::SharpenSizeBin, s.sharpenSizeBin);
    readInto(store, VellumoKey::RadiusSize, s.radiusSize, RadiusSizeRange);
    readInto(store, VellumoKey::DepthSize, s.depthSize);
    readInto(store, VellumoKey::DoDeskew, s.doDeskew);
    readInto(store, VellumoKey::FlowLayout, s.flowLayout);
    readInto(store, VellumoKey::OrigLayout, s.origLayout);
    readInto(store, VellumoKey::SingleCol, s.singleCol);
    readInto(store, VellumoKey::MultiCol, s.multiCol);
    readInto(store, VellumoKey::F1Speech, s.f1Speech);
    readInto(store, VellumoKey::Gamma, s.gamma);
    deriveFilterFlags(s);
    return s.f1Speech != 0;
}

// ------------------------------------------------------------ CamConfigModel

CamConfigModel::CamConfigModel(FilterSettings &settings, VellumoSettings &store)
    : settings_(settings), store_(store)
{
}

// Reads the dialog's keys over the current record. depthSize is then recomputed from radiusSize
// (radius 5 gives depth 2), which overrides any stored DepthSize. The five sizes are saved for
// cancel.
void CamConfigModel::initDialog()
{
    FilterSettings &s = settings_;
    readInto(store_, VellumoKey::DoDeskew, s.doDeskew);
    readInto(store_, VellumoKey::DoResEnhance, s.doResEnhance);
    readInto(store_, VellumoKey::DoSharpen, s.doSharpen);
    readInto(store_, VellumoKey::WinSize, s.winSize, WinSizeRange);
    readInto(store_, VellumoKey::StrengthSize, s.strengthSize, StrengthSizeRange);
    readInto(store_, VellumoKey::RadiusSize, s.radiusSize, RadiusSizeRange);
    readInto(store_, VellumoKey::DepthSize, s.depthSize);
    readInto(store_, VellumoKey::F1Speech, s.f1Speech);
    readInto(store_, VellumoKey::Gamma, s.gamma);
    readInto(store_, VellumoKey::GammaSize, s.gammaSize);
    s.depthSize = s.radiusSize / 2;
    savedWinSize_ = s.winSize;
    savedRadiusSize_ = s.radiusSize;
    savedStrengthSize_ = s.strengthSize;
    savedDepthSize_ = s.depthSize;
    savedGammaSize_ = s.gammaSize;
}

// Returns the clamped value so the caller can show where the control actually landed.
int CamConfigModel::setWinSize(int position)
{
    return settings_.winSize = clamped(position, WinSizeRange);
}

int CamConfigModel::setStrengthSize(int position)
{
    return settings_.strengthSize = clamped(position, StrengthSizeRange);
}

// Depth follows radius by integer halving, so radius 3 gives depth 1.
int CamConfigModel::setRadiusSize(int position)
{
    settings_.radiusSize = clamped(position, RadiusSizeRange);
    settings_.depthSize = settings_.radiusSize / 2;
    return settings_.radiusSize;
}

int CamConfigModel::setGammaSize(int position)
{
    return settings_.gammaSize = clamped(position, GammaSizeRange);
}

// Logical not maps 0 to 1 and any nonzero value to 0.
void CamConfigModel::toggleResEnhance()
{
    settings_.doResEnhance = !settings_.doResEnhance;
}

void CamConfigModel::toggleDeskew()
{
    settings_.doDeskew = !settings_.doDeskew;
}

void CamConfigModel::toggleSpeech()
{
    settings_.f1Speech = !settings_.f1Speech;
}

void CamConfigModel::toggleBrightness()
{
    settings_.gamma = !settings_.gamma;
}

void CamConfigModel::setSharpen(bool on)
{
    settings_.doSharpen = on ? 1 : 0;
}

// Keeps the pair exclusive, so exactly one of flowLayout and origLayout is 1.
void CamConfigModel::chooseFlowLayout(bool flow)
{
    settings_.flowLayout = flow ? 1 : 0;
    settings_.origLayout = flow ? 0 : 1;
}

void CamConfigModel::chooseSingleColumn(bool single)
{
    settings_.singleCol = single ? 1 : 0;
    settings_.multiCol = single ? 0 : 1;
}

// The b-flags are recomputed first because the toggles change only the do-fields. The on/off keys
// are written as those derived 0/1 values, while Gamma is written as the raw field.
void CamConfigModel::ok()
{
    FilterSettings &s = settings_;
    deriveFilterFlags(s);
    store_.setInteger(VellumoKey::DoResEnhance, s.bResEnhance);
    store_.setInteger(VellumoKey::DoThresh, s.bThresh);
    store_.setInteger(VellumoKey::DoSharpen, s.bSharpen);
    store_.setInteger(VellumoKey::WinSize, s.winSize);
    store_.setInteger(VellumoKey::StrengthSize, s.strengthSize);
    store_.setInteger(VellumoKey::RadiusSize, s.radiusSize);
    store_.setInteger(VellumoKey::DepthSize, s.depthSize);
    store_.setInteger(VellumoKey::DoDeskew, s.bDeskew);
    store_.setInteger(VellumoKey::FlowLayout, s.flowLayout);
    store_.setInteger(VellumoKey::OrigLayout, s.origLayout);
    store_.setInteger(VellumoKey::SingleCol, s.singleCol);
    store_.setInteger(VellumoKey::MultiCol, s.multiCol);
    store_.setInteger(VellumoKey::F1Speech, s.f1Speech);
    store_.setInteger(VellumoKey::Gamma, s.gamma);
    store_.setInteger(VellumoKey::GammaSize, s.gammaSize);
}

// The sizes come from the initDialog snapshot. Layout and speech are reread from the store with
// fallback defaults, and gamma changes only if it is stored. doDeskew, doResEnhance and doSharpen
// are left as the dialog set them.
void CamConfigModel::cancel()
{
    FilterSettings &s = settings_;
    s.winSize = savedWinSize_;
    s.strengthSize = savedStrengthSize_;
    s.radiusSize = savedRadiusSize_;
    s.depthSize = savedDepthSize_;
    s.gammaSize = savedGammaSize_;
    s.flowLayout = readOr(store_, VellumoKey::FlowLayout, 1);
    s.origLayout = readOr(store_, VellumoKey::OrigLayout, 0);
    s.singleCol = readOr(store_, VellumoKey::SingleCol, 0);
    s.multiCol = readOr(store_, VellumoKey::MultiCol, 1);
    s.f1Speech = readOr(store_, VellumoKey::F1Speech, 0);
    readInto(store_, VellumoKey::Gamma, s.gamma);
}

// Resets the record and writes most keys immediately, so these defaults persist even without ok.
void CamConfigModel::useDefault()
{
    FilterSettings &s = settings_;
    s.winSize = 4;
    s.strengthSize = 11;
    s.radiusSize = 2;
    s.depthSize = 1;
    s.gammaSize = -17;
    s.gamma = 0;
    s.bGamma = false;
    s.doResEnhance = 1;
    s.bResEnhance = true;
    s.doDeskew = 0;
    s.bDeskew = false;
    s.doThresh = 1;
    s.bThresh = true;
    s.doSharpen = 0;
    s.bSharpen = false;
    s.flowLayout = 1;
    s.origLayout = 0;
    s.singleCol = 0;
    s.multiCol = 1;
    s.f1Speech = 0;
    // "DoResEnhance", "DoThresh" and "Gamma" stay as stored: the next start
    // takes them from the file again.
    store_.setInteger(VellumoKey::DoDeskew, 0);
    store_.setInteger(VellumoKey::DoSharpen, s.bSharpen);
    store_.setInteger(VellumoKey::WinSize, s.winSize);
    store_.setInteger(VellumoKey::StrengthSize, s.strengthSize);
    store_.setInteger(VellumoKey::RadiusSize, s.radiusSize);
    store_.setInteger(VellumoKey::DepthSize, s.depthSize);
    store_.setInteger(VellumoKey::FlowLayout, s.flowLayout);
    store_.setInteger(VellumoKey::OrigLayout, s.origLayout);
    store_.setInteger(VellumoKey::SingleCol, s.singleCol);
    store_.setInteger(VellumoKey::MultiCol, s.multiCol);
    store_.setInteger(VellumoKey::F1Speech, s.f1Speech);
    store_.setInteger(VellumoKey::GammaSize, s.gammaSize);
}

// -------------------------------------------------------------- ImgSrcModel

ImgSrcModel::ImgSrcModel(FilterSettings &settings, VellumoSettings &store) : settings_(settings), store_(store) {}

// Saves the source pair that cancel puts back.
void ImgSrcModel::initDialog()
{
    savedScanner_ = settings_.nFromScanner;
    savedCamera_ = settings_.nFromCamera;
}

void ImgSrcModel::fromScanner()
{
    settings_.nFromScanner = 1;
    settings_.nFromCamera = 0;
}

void ImgSrcModel::fromCamera()
{
    settings_.nFromScanner = 0;
    settings_.nFromCamera = 1;
}

// Writes 1 for camera and 0 for scanner, which matches readStartupSettings treating only 1 as
// camera.
void ImgSrcModel::ok()
{
    settings_.bCameraSource = settings_.nFromCamera == 1;
    store_.setInteger(VellumoKey::ImageSource, settings_.bCameraSource ? 1 : 0);
}

// Derives bCameraSource from the scanner field, whereas ok uses the camera field; the two agree as
// long as the pair stays complementary.
void ImgSrcModel::cancel()
{
    settings_.nFromScanner = savedScanner_;
    settings_.nFromCamera = savedCamera_;
    settings_.bCameraSource = settings_.nFromScanner != 1;
}
