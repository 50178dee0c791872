/*
 * Builds the Image Source dialog with two radio buttons named by numeric ids, checked as the model
 * reports after its initDialog call. Each click goes straight to the model. OK and Cancel close
 * the dialog through the overrides below.
 */
#include "gui/imgsrcdlg.h"

#include <QDialogButtonBox>
#include <QRadioButton>
#include <QVBoxLayout>

ImgSrcDlg::ImgSrcDlg(FilterSettings &settings, VellumoSettings &store, QWidget *parent)
    : QDialog(parent), model_(settings, store)
{
    setWindowTitle(QStringLiteral("Image Source"));
    scanner_ = new QRadioButton(QStringLiteral("From Scanner"), this);
    scanner_->setObjectName(QStringLiteral("1012"));
    camera_ = new QRadioButton(QStringLiteral("From Camera"), this);
    camera_->setObjectName(QStringLiteral("1013"));
    // The model is initialised first, so the checked states read next reflect it.
    model_.initDialog();
    scanner_->setChecked(model_.scannerChecked());
    camera_->setChecked(model_.cameraChecked());
    connect(scanner_, &QRadioButton::clicked, this, [this] { model_.fromScanner(); });
    connect(camera_, &QRadioButton::clicked, this, [this] { model_.fromCamera(); });

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(scanner_);
    layout->addWidget(camera_);
    layout->addWidget(buttons);
}

void ImgSrcDlg::accept()
{
    // The dialog closes before the model hears ok or cancel.
    QDialog::accept();
    model_.ok();
}

void ImgSrcDlg::reject()
{
    QDialog::reject();
    model_.cancel();
}
