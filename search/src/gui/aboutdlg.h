// AboutDlg: "About Trawlex", with the version text read from the program's
// own version resource and a note on where the settings are kept.
#pragma once

#include <QDialog>

class QLabel;

class AboutDlg : public QDialog
{
    Q_OBJECT

public:
    explicit AboutDlg(const QString &settingsFile, QWidget *parent = nullptr);

    const QString &versionText() const { return versionText_; }
    QLabel *versionLabel() const { return versionLabel_; }

private:
    QString versionText_;
    QLabel *versionLabel_;
};
