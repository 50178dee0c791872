/*
 * Builds the About box: the program's icon and title above a button row. OK only closes the box,
 * while Tutorial and Help pass their command numbers to the callback the caller supplies, so the
 * box itself opens nothing.
 */
#include "gui/aboutdlg.h"

#include "core/commands.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

AboutDlg::AboutDlg(std::function<void(int)> sendCommand, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About Vellumo 1.6"));

    auto *icon = new QLabel(this);
    // Falls back to a standard style icon when the application has set no window icon, so the
    // label never shows an empty pixmap.
    const QIcon programIcon = QApplication::windowIcon().isNull()
                                  ? style()->standardIcon(QStyle::SP_FileDialogContentsView)
                                  : QApplication::windowIcon();
    icon->setPixmap(programIcon.pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    auto *title = new QLabel(QStringLiteral("Vellumo Version 1.6\nA reading machine: page in, text shown and read aloud"),
                             this);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    tutorial_ = buttons->addButton(QStringLiteral("Tutorial"), QDialogButtonBox::ActionRole);
    help_ = buttons->addButton(QStringLiteral("Help"), QDialogButtonBox::HelpRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    // Each lambda keeps its own copy of the callback, so the buttons keep working whatever becomes
    // of the caller's function object.
    connect(tutorial_, &QPushButton::clicked, this, [sendCommand] { sendCommand(Command::HelpTutorial); });
    connect(help_, &QPushButton::clicked, this, [sendCommand] { sendCommand(Command::HelpPage); });

    auto *layout = new QGridLayout(this);
    layout->addWidget(icon, 0, 0);
    layout->addWidget(title, 0, 1);
    layout->addWidget(buttons, 1, 0, 1, 2);
    layout->setColumnStretch(1, 1);
}
