// The Image menu's dialogs: "Adjust Brightness", "Gamma Correction",
// "Adjust Binarization", "Adjust Sharpness", "Contrast adjustment",
// "Rotate Image", "Scale Image" and "Color Depth Management". Their rules
// are the models of core/imagedialogs.h; each control's object name is its
// id. The commands that open them apply what they answer.
#pragma once

#include "core/imagedialogs.h"

#include <QDialog>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QScrollBar;

class BrightnessDlg : public QDialog
{
    Q_OBJECT

public:
    enum Control { AmountBar = 200, AmountValue = 123 };
    explicit BrightnessDlg(QWidget *parent = nullptr);
    int amount() const { return model_.amount(); }

private:
    BrightnessModel model_;
};

class GammaDlg : public QDialog
{
    Q_OBJECT

public:
    enum Control { AmountBar = 168, AmountValue = 169, CopyToOcr = 363 };
    GammaDlg(FilterSettings &settings, VellumoSettings &store, QWidget *parent = nullptr);
    GammaModel &model() { return model_; }

private:
    GammaModel model_;
};

class ImgBinarize : public QDialog
{
    Q_OBJECT

public:
    enum Control {
        WindowSizeBar = 351,
        WindowSizeValue = 1431,
        IntensityBar = 354,
        IntensityValue = 1424,
        CopyToOcr = 357,
    };
    ImgBinarize(FilterSettings &settings, VellumoSettings &store, QWidget *parent = nullptr);

    void accept() override;
    void reject() override;

private:
    BinarizeModel model_;
};

class ImgSharpen : public QDialog
{
    Q_OBJECT

public:
    enum Control { IntensityBar = 360, IntensityValue = 362, CopyToOcr = 359 };
    ImgSharpen(FilterSettings &settings, VellumoSettings &store, QWidget *parent = nullptr);

    void accept() override;
    void reject() override;

private:
    SharpenModel model_;
};

class ImgContrast : public QDialog
{
    Q_OBJECT

public:
    enum Control { PercentBar = 101, PercentEdit = 124 };
    explicit ImgContrast(QWidget *parent = nullptr);
    int percent() const { return model_.percent(); }

    // Closes only with a whole number -100..100 in the edit.
    void accept() override;

private:
    void editLeft();

    ContrastModel model_;
    QScrollBar *bar_ = nullptr;
    QLineEdit *edit_ = nullptr;
};

class RotateDlg : public QDialog
{
    Q_OBJECT

public:
    enum Control { AngleBar = 101, AngleEdit = 122 };
    explicit RotateDlg(QWidget *parent = nullptr);
    int hundredths() const { return model_.hundredths(); }

    // Closes only with an angle 0.01..359.99 in the edit.
    void accept() override;

private:
    void editLeft();

    RotateModel model_;
    QScrollBar *bar_ = nullptr;
    QLineEdit *edit_ = nullptr;
};

class ScaleDlg : public QDialog
{
    Q_OBJECT

public:
    enum Control { WidthEdit = 108, HeightEdit = 109, Half = 111, Quarter = 4002, Double = 110, Quadruple = 4001 };
    ScaleDlg(QSize imageSize, QWidget *parent = nullptr);
    QSize chosenSize() const { return size_; }

    // Closes only with a size the kit can make.
    void accept() override;

private:
    // The typed size, or a message and nothing.
    bool readSize();
    void showSize();

    QSize size_;
    QLineEdit *width_ = nullptr;
    QLineEdit *height_ = nullptr;
};

class ImgColors : public QDialog
{
    Q_OBJECT

public:
    enum Control { Bits24 = 144, Colors256 = 145, Colors2 = 147 };
    // The radio of the image's colour count is checked.
    ImgColors(int colors, QWidget *parent = nullptr);
    // The checked radio's colour count; 0 when none is checked.
    int target() const;

private:
    QButtonGroup *radios_ = nullptr;
};
