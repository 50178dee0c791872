// CamConfigDlg: "Configure OCR Options and Camera Image Processing
// Parameters": the automatic processing options, the layout options and
// the four parameter bars. Values change in memory as the user works; OK
// writes them, Cancel restores the bars' values, Use Default restores the
// built-in values and closes.
#pragma once

#include "core/filtersettings.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollBar;

class CamConfigDlg : public QDialog
{
    Q_OBJECT

public:
    // Control ids of the dialog's check boxes and bars.
    enum Control {
        ResolutionEnhancement = 1008,
        DeskewBox = 1024,
        SharpenBox = 1010,
        UseSpeech = 1018,
        BrightnessCorrection = 1026,
        FlowLayoutBox = 1020,
        OriginalLayoutBox = 1021,
        SingleColumnBox = 1022,
        MultiColumnBox = 1025,
        WindowSizeBar = 101,
        IntensityBar = 1006,
        SharpeningBar = 1019,
        BrightnessBar = 1027,
    };

    CamConfigDlg(FilterSettings &settings, VellumoSettings &store, QWidget *parent = nullptr);

    QCheckBox *checkBox(Control id) const;
    QScrollBar *scrollBar(Control id) const;
    QLabel *valueLabel(Control id) const;
    QPushButton *useDefaultButton() const { return useDefault_; }

    void accept() override;
    void reject() override;

private:
    QCheckBox *addCheck(Control id, const QString &text, bool checked);
    QScrollBar *addBar(Control id, const QString &name, SettingRange range, int value,
                       int (CamConfigModel::*store)(int));
    void setPair(Control on, Control off);
    void onUseDefault();

    CamConfigModel model_;
    QPushButton *useDefault_ = nullptr;
};
