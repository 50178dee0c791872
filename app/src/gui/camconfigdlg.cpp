/*
 * Builds the OCR and camera-processing dialog over a CamConfigModel that holds the filter settings
 * and the store. Check boxes and scroll bars change the model as soon as they are used, and the
 * dialog's buttons then settle those changes. OK stores the Sharpen box and calls ok, Cancel calls
 * cancel, and Use Default closes as rejected and calls useDefault. Every control is found again by
 * its object name: the decimal number of its Control id, with "-value" added for the label beside
 * a bar.
 */
#include "gui/camconfigdlg.h"

#include "gui/valuebar.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString controlName(int id)
{
    return QString::number(id);
}

QString valueText(int value)
{
    // Right-aligned in four columns and followed by four blanks, so 7 shows as "   7    ", and
    // values up to four digits keep the label's width.
    return QString::asprintf("%4d    ", value);
}

} // namespace

CamConfigDlg::CamConfigDlg(FilterSettings &settings, VellumoSettings &store, QWidget *parent)
    : QDialog(parent), model_(settings, store)
{
    setWindowTitle(QStringLiteral("Configure OCR Options and Camera Image Processing Parameters"));
    // The controls below take their starting state from the model's settings as they are after
    // initDialog.
    model_.initDialog();
    const FilterSettings &s = model_.settings();

    auto *automatic = new QGroupBox(QStringLiteral("OCR Automatic Processing Options"), this);
    auto *automaticLayout = new QVBoxLayout(automatic);
    // A box starts checked only when its setting is exactly 1; any other value shows it unchecked.
    for (QCheckBox *box : {addCheck(ResolutionEnhancement, QStringLiteral("Resolution Enhancement"), s.doResEnhance == 1),
                           addCheck(DeskewBox, QStringLiteral("Deskew"), s.doDeskew == 1),
                           addCheck(SharpenBox, QStringLiteral("Sharpen"), s.doSharpen == 1),
                           addCheck(UseSpeech, QStringLiteral("Use Speech"), s.f1Speech == 1),
                           addCheck(BrightnessCorrection, QStringLiteral("Brightness Correction"), s.gamma == 1)})
        automaticLayout->addWidget(box);
    // The Sharpen box gets no handler: its state is read only in accept.
    connect(checkBox(ResolutionEnhancement), &QCheckBox::clicked, this, [this] { model_.toggleResEnhance(); });
    connect(checkBox(DeskewBox), &QCheckBox::clicked, this, [this] { model_.toggleDeskew(); });
    connect(checkBox(UseSpeech), &QCheckBox::clicked, this, [this] { model_.toggleSpeech(); });
    connect(checkBox(BrightnessCorrection), &QCheckBox::clicked, this, [this] { model_.toggleBrightness(); });

    auto *layoutBox = new QGroupBox(QStringLiteral("OCR Layout Options"), this);
    auto *layoutLayout = new QGridLayout(layoutBox);
    layoutLayout->addWidget(addCheck(FlowLayoutBox, QStringLiteral("Flow Layout"), s.flowLayout == 1), 0, 0);
    layoutLayout->addWidget(addCheck(OriginalLayoutBox, QStringLiteral("Original Layout"), s.origLayout == 1), 0, 1);
    layoutLayout->addWidget(addCheck(SingleColumnBox, QStringLiteral("Single Column"), s.singleCol == 1), 1, 0);
    layoutLayout->addWidget(addCheck(MultiColumnBox, QStringLiteral("Multi Column"), s.multiCol == 1), 1, 1);
    // Each layout pair acts as two radio buttons: setPair forces the clicked box on and its
    // partner off. Clicking an already checked box therefore leaves it checked.
    connect(checkBox(FlowLayoutBox), &QCheckBox::clicked, this, [this] {
        model_.chooseFlowLayout(true);
        setPair(FlowLayoutBox, OriginalLayoutBox);
    });
    connect(checkBox(OriginalLayoutBox), &QCheckBox::clicked, this, [this] {
        model_.chooseFlowLayout(false);
        setPair(OriginalLayoutBox, FlowLayoutBox);
    });
    connect(checkBox(SingleColumnBox), &QCheckBox::clicked, this, [this] {
        model_.chooseSingleColumn(true);
        setPair(SingleColumnBox, MultiColumnBox);
    });
    connect(checkBox(MultiColumnBox), &QCheckBox::clicked, this, [this] {
        model_.chooseSingleColumn(false);
        setPair(MultiColumnBox, SingleColumnBox);
    });

    // Builds a group with the bar in the stretching middle column and its value label on the
    // right. The Darken and Lighten texts sit below, at either end, only when a left text is
    // given.
    auto barGroup = [this](const QString &title, const QString &label, QScrollBar *bar, Control id,
                           const QString &left = QString(), const QString &right = QString()) {
        auto *group = new QGroupBox(title, this);
        auto *grid = new QGridLayout(group);
        grid->addWidget(new QLabel(label, group), 0, 0);
        if (!left.isEmpty()) {
            grid->addWidget(new QLabel(left, group), 1, 0);
            grid->addWidget(new QLabel(right, group), 1, 2);
        }
        grid->addWidget(bar, 0, 1);
        grid->addWidget(valueLabel(id), 0, 2);
        grid->setColumnStretch(1, 1);
        return group;
    };
    // addBar creates each bar's value label, so this must run before any valueLabel lookup below;
    // the lookup would otherwise find nothing.
    QScrollBar *window = addBar(WindowSizeBar, QStringLiteral("Binarization Window Size"), WinSizeRange, s.winSize,
                                &CamConfigModel::setWinSize);
    QScrollBar *intensity = addBar(IntensityBar, QStringLiteral("Binarization Intensity"), StrengthSizeRange,
                                   s.strengthSize, &CamConfigModel::setStrengthSize);
    QScrollBar *sharpening = addBar(SharpeningBar, QStringLiteral("Sharpening Intensity"), RadiusSizeRange,
                                    s.radiusSize, &CamConfigModel::setRadiusSize);
    QScrollBar *brightness = addBar(BrightnessBar, QStringLiteral("Brightness Correction"), GammaSizeRange,
                                    s.gammaSize, &CamConfigModel::setGammaSize);

    auto *binarization = new QGroupBox(QStringLiteral("Adaptive Binarization Parameters"), this);
    auto *binarizationLayout = new QGridLayout(binarization);
    binarizationLayout->addWidget(new QLabel(QStringLiteral("Window Size"), binarization), 0, 0);
    binarizationLayout->addWidget(window, 0, 1);
    binarizationLayout->addWidget(valueLabel(WindowSizeBar), 0, 2);
    binarizationLayout->addWidget(new QLabel(QStringLiteral("Intensity"), binarization), 1, 0);
    binarizationLayout->addWidget(intensity, 1, 1);
    binarizationLayout->addWidget(valueLabel(IntensityBar), 1, 2);
    binarizationLayout->setColumnStretch(1, 1);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    useDefault_ = buttons->addButton(QStringLiteral("Use Default"), QDialogButtonBox::ResetRole);
    // Named by number like the other controls, so it can be found by name.
    useDefault_->setObjectName(controlName(1023));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(useDefault_, &QPushButton::clicked, this, &CamConfigDlg::onUseDefault);

    auto *layout = new QGridLayout(this);
    layout->addWidget(automatic, 0, 0);
    layout->addWidget(layoutBox, 0, 1);
    layout->addWidget(binarization, 1, 0, 1, 2);
    layout->addWidget(barGroup(QStringLiteral("Sharpening Parameter"), QStringLiteral("Intensity"), sharpening,
                               SharpeningBar),
                      2, 0, 1, 2);
    layout->addWidget(barGroup(QStringLiteral("Brightness Correction Parameter"), QString(), brightness,
                               BrightnessBar, QStringLiteral("Darken"), QStringLiteral("Lighten")),
                      3, 0, 1, 2);
    layout->addWidget(buttons, 4, 0, 1, 2);
}

QCheckBox *CamConfigDlg::addCheck(Control id, const QString &text, bool checked)
{
    auto *box = new QCheckBox(text, this);
    box->setObjectName(controlName(id));
    box->setChecked(checked);
    return box;
}

// store is the model setter for this bar. The label shows the value that the setter returns, which
// is what the model kept, not the raw position.
QScrollBar *CamConfigDlg::addBar(Control id, const QString &name, SettingRange range, int value,
                                 int (CamConfigModel::*store)(int))
{
    auto *bar = new ValueBar(name, range, value, this);
    bar->setObjectName(controlName(id));
    auto *label = new QLabel(valueText(value), this);
    label->setObjectName(controlName(id) + QStringLiteral("-value"));
    // The bar clamps to its range; the value is stored in memory at once.
    connect(bar, &QScrollBar::valueChanged, this, [this, label, store](int position) {
        label->setText(valueText((model_.*store)(position)));
    });
    return bar;
}

void CamConfigDlg::setPair(Control on, Control off)
{
    checkBox(on)->setChecked(true);
    checkBox(off)->setChecked(false);
}

QCheckBox *CamConfigDlg::checkBox(Control id) const
{
    // The lookup searches the dialog's children by name, which is why each control's name must be
    // unique.
    return findChild<QCheckBox *>(controlName(id));
}

QScrollBar *CamConfigDlg::scrollBar(Control id) const
{
    return findChild<QScrollBar *>(controlName(id));
}

QLabel *CamConfigDlg::valueLabel(Control id) const
{
    return findChild<QLabel *>(controlName(id) + QStringLiteral("-value"));
}

// Sharpen is the one box written only on OK. model_.ok() runs after the dialog has closed.
void CamConfigDlg::accept()
{
    model_.setSharpen(checkBox(SharpenBox)->isChecked());
    QDialog::accept();
    model_.ok();
}

void CamConfigDlg::reject()
{
    QDialog::reject();
    model_.cancel();
}

// The dialog closes as Rejected, so exec() returns Rejected, and then the model's defaults are
// applied.
void CamConfigDlg::onUseDefault()
{
    QDialog::done(QDialog::Rejected);
    model_.useDefault();
}
