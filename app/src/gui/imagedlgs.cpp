// The Image menu's dialogs.
//
//   bars           the shared scroll-bar pattern and the buttons
//   Brightness, Gamma, Binarize, Sharpen
//   Contrast, Rotate   a bar beside a checked edit
//   Scale, Colors
#include "gui/imagedlgs.h"

#include "core/appsystem.h"
#include "gui/valuebar.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <functional>

namespace {

// Object names are the numeric control ids, e.g. 200 becomes "200", so a control can be found by
// its id with findChild.
QString controlName(int id)
{
    return QString::number(id);
}

// Translates QAbstractSlider's actions into the models' ScrollCode: a drag gives ThumbTrack, both
// jumps to an end give ThumbPosition, and any other action, such as SliderNoAction, gives Other.
ScrollCode scrollCodeOf(int action)
{
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: return ScrollCode::LineLeft;
    case QAbstractSlider::SliderSingleStepAdd: return ScrollCode::LineRight;
    case QAbstractSlider::SliderPageStepSub: return ScrollCode::PageLeft;
    case QAbstractSlider::SliderPageStepAdd: return ScrollCode::PageRight;
    case QAbstractSlider::SliderMove: return ScrollCode::ThumbTrack;
    // Home and End put the thumb at the bar's end.
    case QAbstractSlider::SliderToMinimum:
    case QAbstractSlider::SliderToMaximum: return ScrollCode::ThumbPosition;
    }
    return ScrollCode::Other;
}

// What a bar's move asks: the code, the bar's position before it and the
// thumb's; the answer is the value the dialog keeps, which the bar then
// shows within its range.
using BarStep = std::function<int(ScrollCode, int, int)>;

QScrollBar *addBar(QWidget *owner, int id, const QString &name, SettingRange range, int value, BarStep step)
{
    auto *bar = new ValueBar(name, range, value, owner);
    bar->setObjectName(controlName(id));
    // The step decides, not the bar: while this signal runs the bar has
    // moved its slider but not its value yet.
    QObject::connect(bar, &QAbstractSlider::actionTriggered, owner, [bar, step = std::move(step)](int action) {
        // Qt emits actionTriggered after moving the slider position but before applying it as the
        // value, so position is the old value and thumb the new place. The step's answer is
        // clamped into the bar's range and set as the slider position, which Qt then applies; e.g.
        // range 0..100 with an answer of 120 leaves the bar on 100.
        const int kept = step(scrollCodeOf(action), bar->value(), bar->sliderPosition());
        bar->setSliderPosition(std::clamp(kept, bar->minimum(), bar->maximum()));
    });
    return bar;
}

// A bar with its value label "%4d    " that follows every move.
QScrollBar *addLabelledBar(QWidget *owner, int id, int labelId, const QString &name, SettingRange range, int value,
                           BarStep step, QLabel **labelOut)
{
    // The label starts from the initial value, then shows each value the step returns before
    // addBar clamps it, so label and bar can differ when a step answers outside the bar's range.
    auto *label = new QLabel(barValueText(value), owner);
    label->setObjectName(controlName(labelId));
    *labelOut = label;
    return addBar(owner, id, name, range, value,
                  [label, step = std::move(step)](ScrollCode code, int position, int thumb) {
                      const int kept = step(code, position, thumb);
                      label->setText(barValueText(kept));
                      return kept;
                  });
}

// OK and Cancel.
QDialogButtonBox *addButtons(QDialog *dialog, const QString &okText = QString())
{
    // An empty okText keeps the standard OK text; ImgColors passes "Set Colors".
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    if (!okText.isEmpty())
        buttons->button(QDialogButtonBox::Ok)->setText(okText);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

// OK and Cancel with "Copy to OCR Settings" between them: it stores the
// value (and puts back what Cancel does), then closes as Cancel.
template <typename Model>
QDialogButtonBox *addCopyButtons(QDialog *dialog, int copyId, Model &model)
{
    QDialogButtonBox *buttons = addButtons(dialog);
    QPushButton *copy = buttons->addButton(QStringLiteral("Copy to OCR Settings"), QDialogButtonBox::ActionRole);
    copy->setObjectName(controlName(copyId));
    // model is captured by reference; it is a member of the dialog that owns this connection.
    // done(Rejected) closes without calling the dialog's reject() override, so cancel() is not run
    // on this path, and exec() returns Rejected, so the command opens no result.
    QObject::connect(copy, &QPushButton::clicked, dialog, [dialog, &model] {
        model.copyToOcrSettings();
        dialog->done(QDialog::Rejected);
    });
    return buttons;
}

void refuse(QLineEdit *edit, const QString &text)
{
    // After the warning, focus and a full selection go back to the edit so typing replaces the
    // refused text; the dialog stays open.
    appSystem().message(QStringLiteral("Vellumo"), text, MessageIcon::Warning);
    edit->setFocus();
    edit->selectAll();
}

QLineEdit *addEdit(QWidget *owner, int id, const QString &text)
{
    auto *edit = new QLineEdit(text, owner);
    edit->setObjectName(controlName(id));
    return edit;
}

} // namespace

// ---------------------------------------------------------- Brightness

BrightnessDlg::BrightnessDlg(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Adjust Brightness"));
    QLabel *value = nullptr;
    // model_ is a member built before this body runs, so its amount() seeds both bar and label and
    // its scroll() is bound as the step.
    QScrollBar *bar = addLabelledBar(this, AmountBar, AmountValue, QStringLiteral("Brightness"), BrightnessRange,
                                     model_.amount(), std::bind_front(&BrightnessModel::scroll, &model_), &value);
    auto *layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Darken"), this), 0, 0);
    layout->addWidget(bar, 0, 1);
    layout->addWidget(new QLabel(QStringLiteral("Lighten"), this), 0, 2);
    layout->addWidget(value, 0, 3);
    layout->addWidget(addButtons(this), 1, 0, 1, 4);
}

// --------------------------------------------------------------- Gamma

GammaDlg::GammaDlg(FilterSettings &settings, VellumoSettings &store, QWidget *parent)
    : QDialog(parent), model_(settings, store)
{
    setWindowTitle(QStringLiteral("Gamma Correction"));
    // initDialog() has to come before amount() is read: the bar and label take their start values
    // from the model as initDialog leaves it.
    model_.initDialog();
    QLabel *value = nullptr;
    QScrollBar *bar = addLabelledBar(this, AmountBar, AmountValue, QStringLiteral("Gamma Correction"), GammaMenuRange,
                                     model_.amount(), std::bind_front(&GammaModel::scroll, &model_), &value);
    QDialogButtonBox *buttons = addCopyButtons(this, CopyToOcr, model_);
    auto *layout = new QGridLayout(this);
    layout->addWidget(bar, 0, 0);
    layout->addWidget(value, 0, 1);
    layout->addWidget(buttons, 1, 0, 1, 2);
}

// ------------------------------------------------------------ Binarize

ImgBinarize::ImgBinarize(FilterSettings &settings, VellumoSettings &store, QWidget *parent)
    : QDialog(parent), model_(settings, store)
{
    setWindowTitle(QStringLiteral("Adjust Binarization"));
    model_.initDialog();
    QLabel *windowValue = nullptr, *intensityValue = nullptr;
    QScrollBar *window = addLabelledBar(this, WindowSizeBar, WindowSizeValue,
                                        QStringLiteral("Binarization Window Size"), WinSizeRange, model_.windowSize(),
                                        std::bind_front(&BinarizeModel::scrollWindowSize, &model_), &windowValue);
    QScrollBar *intensity = addLabelledBar(this, IntensityBar, IntensityValue, QStringLiteral("Binarization Intensity"),
                                           StrengthSizeRange, model_.intensity(),
                                           std::bind_front(&BinarizeModel::scrollIntensity, &model_),
                                           &intensityValue);
    QDialogButtonBox *buttons = addCopyButtons(this, CopyToOcr, model_);
    auto *layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Window Size"), this), 0, 0);
    layout->addWidget(window, 0, 1);
    layout->addWidget(windowValue, 0, 2);
    layout->addWidget(new QLabel(QStringLiteral("Intensity"), this), 1, 0);
    layout->addWidget(intensity, 1, 1);
    layout->addWidget(intensityValue, 1, 2);
    layout->addWidget(buttons, 2, 0, 1, 3);
}

// The dialog closes as Accepted first, then ok() is called on the model; reject() does the same
// with cancel().
void ImgBinarize::accept()
{
    QDialog::accept();
    model_.ok();
}

void ImgBinarize::reject()
{
    QDialog::reject();
    model_.cancel();
}

// ------------------------------------------------------------- Sharpen

ImgSharpen::ImgSharpen(FilterSettings &settings, VellumoSettings &store, QWidget *parent)
    : QDialog(parent), model_(settings, store)
{
    setWindowTitle(QStringLiteral("Adjust Sharpness"));
    model_.initDialog();
    QLabel *value = nullptr;
    QScrollBar *bar = addLabelledBar(this, IntensityBar, IntensityValue, QStringLiteral("Sharpening Intensity"),
                                     SharpenBarRange, model_.amount(), std::bind_front(&SharpenModel::scroll, &model_),
                                     &value);
    QDialogButtonBox *buttons = addCopyButtons(this, CopyToOcr, model_);
    auto *layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Intensity"), this), 0, 0);
    layout->addWidget(bar, 0, 1);
    layout->addWidget(value, 0, 2);
    layout->addWidget(buttons, 1, 0, 1, 3);
}

void ImgSharpen::accept()
{
    QDialog::accept();
    model_.ok();
}

void ImgSharpen::reject()
{
    QDialog::reject();
    model_.cancel();
}

// ------------------------------------------------------------ Contrast

ImgContrast::ImgContrast(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Contrast adjustment"));
    // Edit and bar both start at the model's percent; from then on each one rewrites the other.
    edit_ = addEdit(this, PercentEdit, QString::number(model_.percent()));
    bar_ = addBar(this, PercentBar, QStringLiteral("Contrast Percentage"), ContrastRange, model_.percent(),
                  [this](ScrollCode code, int position, int thumb) {
                      // The step's percent goes to the edit and is also returned, so the bar shows
                      // the same value clamped into ContrastRange.
                      const int percent = model_.scroll(code, position, thumb);
                      edit_->setText(QString::number(percent));
                      return percent;
                  });
    // editingFinished fires on Enter or when the edit loses focus. Unreadable or out-of-range text
    // is ignored there, leaving model and bar as they were; setValue does not emit
    // actionTriggered, so the step does not run again.
    connect(edit_, &QLineEdit::editingFinished, this, &ImgContrast::editLeft);
    auto *label = new QLabel(QStringLiteral("&Percentage"), this);
    label->setBuddy(edit_);
    auto *layout = new QGridLayout(this);
    layout->addWidget(label, 0, 0);
    layout->addWidget(edit_, 0, 1, 1, 2);
    layout->addWidget(new QLabel(QStringLiteral("-100%"), this), 1, 0);
    layout->addWidget(bar_, 1, 1);
    layout->addWidget(new QLabel(QStringLiteral("+100%"), this), 1, 2);
    layout->addWidget(addButtons(this), 2, 0, 1, 3);
}

void ImgContrast::editLeft()
{
    if (const std::optional<int> percent = parseWholeNumber(edit_->text(), ContrastRange)) {
        model_.setPercent(*percent);
        bar_->setValue(*percent);
    }
}

void ImgContrast::accept()
{
    // The text is parsed again because editLeft ignores bad text silently; e.g. "150" brings the
    // range message and the dialog stays open, while a valid value is stored before closing.
    const std::optional<int> percent = parseWholeNumber(edit_->text(), ContrastRange);
    if (!percent) {
        refuse(edit_, wholeNumberRangeText(ContrastRange));
        return;
    }
    model_.setPercent(*percent);
    QDialog::accept();
}

// -------------------------------------------------------------- Rotate

RotateDlg::RotateDlg(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Rotate Image"));
    edit_ = addEdit(this, AngleEdit, rotateAngleText(model_.angle()));
    bar_ = addBar(this, AngleBar, QStringLiteral("Rotation Angle"), RotateBarRange, model_.barPosition(),
                  [this](ScrollCode code, int position, int thumb) {
                      // The bar's position is not the angle: scroll() gives the angle, which the
                      // edit shows, and the bar then takes barPosition() from the model, so the
                      // model alone maps between the two.
                      edit_->setText(rotateAngleText(model_.scroll(code, position, thumb)));
                      return model_.barPosition();
                  });
    connect(edit_, &QLineEdit::editingFinished, this, &RotateDlg::editLeft);
    auto *label = new QLabel(QStringLiteral("&Angle"), this);
    label->setBuddy(edit_);
    auto *layout = new QGridLayout(this);
    layout->addWidget(label, 0, 0);
    layout->addWidget(edit_, 0, 1);
    layout->addWidget(bar_, 1, 0, 1, 2);
    layout->addWidget(addButtons(this), 2, 0, 1, 2);
}

void RotateDlg::editLeft()
{
    // A readable angle updates the model and moves the bar to the model's position for it;
    // anything else is left for accept() to refuse.
    if (const std::optional<double> angle = parseRotateAngle(edit_->text())) {
        model_.setAngle(*angle);
        bar_->setValue(model_.barPosition());
    }
}

void RotateDlg::accept()
{
    const std::optional<double> angle = parseRotateAngle(edit_->text());
    if (!angle) {
        refuse(edit_, rotateAngleRangeText());
        return;
    }
    model_.setAngle(*angle);
    QDialog::accept();
}

// --------------------------------------------------------------- Scale

ScaleDlg::ScaleDlg(QSize imageSize, QWidget *parent) : QDialog(parent), size_(imageSize)
{
    setWindowTitle(QStringLiteral("Scale Image"));
    // The edits start empty and showSize() fills them from the image's size.
    width_ = addEdit(this, WidthEdit, QString());
    height_ = addEdit(this, HeightEdit, QString());
    showSize();
    auto *layout = new QGridLayout(this);
    auto addField = [this, layout](const QString &text, QLineEdit *edit, int row) {
        auto *label = new QLabel(text, this);
        label->setBuddy(edit);
        layout->addWidget(label, row, 0);
        layout->addWidget(edit, row, 1, 1, 3);
    };
    addField(QStringLiteral("Width"), width_, 0);
    addField(QStringLiteral("Height"), height_, 1);
    const struct
    {
        int id;
        const char *text;
        int divisor;
        int factor;
    } steps[] = {{Half, "/2", 2, 0}, {Quarter, "/4", 4, 0}, {Double, "2x", 0, 2}, {Quadruple, "4x", 0, 4}};
    int column = 0;
    for (const auto &step : steps) {
        auto *button = new QPushButton(QString::fromLatin1(step.text), this);
        button->setObjectName(controlName(step.id));
        // Without this, a focused step button could become the default and Enter would press it
        // instead of OK.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, divisor = step.divisor, factor = step.factor] {
            // The typed size is read first, so a step works on what is in the edits: with 300 by
            // 200 typed, /2 applies to 300 by 200, not to the size the dialog opened with.
            // Unreadable text stops the step with the message.
            if (!readSize())
                return;
            size_ = divisor ? scaleDivided(size_, divisor) : scaleMultiplied(size_, factor);
            showSize();
        });
        layout->addWidget(button, 2, column++);
    }
    layout->addWidget(addButtons(this), 3, 0, 1, 4);
}

bool ScaleDlg::readSize()
{
    // On failure size_ keeps its last good value and focus goes to the width edit, whichever of
    // the two was wrong.
    const std::optional<QSize> typed = parseScaleSize(width_->text(), height_->text());
    if (!typed) {
        refuse(width_, scaleSizeRangeText());
        return false;
    }
    size_ = *typed;
    return true;
}

void ScaleDlg::showSize()
{
    width_->setText(QString::number(size_.width()));
    height_->setText(QString::number(size_.height()));
}

void ScaleDlg::accept()
{
    if (readSize())
        QDialog::accept();
}

// -------------------------------------------------------------- Colors

ImgColors::ImgColors(int colors, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Color Depth Management"));
    radios_ = new QButtonGroup(this);
    auto *layout = new QGridLayout(this);
    const struct
    {
        int id;
        int radio;
        const char *text;
    } items[] = {{Bits24, ColorsRadio24Bit, "24 Bit"},
                 {Colors256, ColorsRadio256, "256 Colors"},
                 {Colors2, ColorsRadio2, "2 Color"}};
    // Each radio's button id is its colour-radio value, which checkedId() gives back in target();
    // when colorsRadioFor matches no item, no radio starts checked and checkedId() returns -1.
    const int checked = colorsRadioFor(colors);
    int row = 0;
    for (const auto &item : items) {
        auto *radio = new QRadioButton(QString::fromLatin1(item.text), this);
        radio->setObjectName(controlName(item.id));
        radio->setChecked(item.radio == checked);
        radios_->addButton(radio, item.radio);
        layout->addWidget(radio, row++, 0);
    }
    layout->addWidget(addButtons(this, QStringLiteral("Set Colors")), row, 0);
}

int ImgColors::target() const
{
    return colorsTarget(radios_->checkedId());
}
