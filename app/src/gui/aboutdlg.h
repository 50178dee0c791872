// AboutDlg: "About Vellumo 1.6" with OK and the "Tutorial" and "Help"
// buttons, which send their commands to the frame.
#pragma once

#include <QDialog>

#include <functional>

class QPushButton;

class AboutDlg : public QDialog
{
    Q_OBJECT

public:
    AboutDlg(std::function<void(int)> sendCommand, QWidget *parent = nullptr);

    QPushButton *tutorialButton() const { return tutorial_; }
    QPushButton *helpButton() const { return help_; }

private:
    QPushButton *tutorial_;
    QPushButton *help_;
};
