/*
 * Builds the About dialog entirely in its constructor. The version text is computed once from the
 * program's own executable through VersionInfo and versionText. It is shown in a selectable
 * plain-text label below an icon and title. Under it sits a note giving the settings file's path,
 * then a single OK button that accepts the dialog.
 */
#include "gui/aboutdlg.h"

#include "core/versioninfo.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QStyle>

AboutDlg::AboutDlg(const QString &settingsFile, QWidget *parent)
    : QDialog(parent),
      versionText_(::versionText(VersionInfo(QCoreApplication::applicationFilePath())))
{
    setWindowTitle(QStringLiteral("About Trawlex"));

    auto *icon = new QLabel(this);
    // Falls back to a standard style icon when the application has none set.
    const QIcon programIcon = QApplication::windowIcon().isNull()
                                  ? style()->standardIcon(QStyle::SP_FileDialogContentsView)
                                  : QApplication::windowIcon();
    icon->setPixmap(programIcon.pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);

    auto *title = new QLabel(QStringLiteral("Trawlex, A windows wrapper for Cygwin Grep"), this);
    title->setObjectName(QStringLiteral("title"));

    versionLabel_ = new QLabel(QStringLiteral("Version info goes here"), this);
    versionLabel_->setObjectName(QStringLiteral("versionText"));
    // Plain text, so characters in the version strings are never taken as markup.
    versionLabel_->setTextFormat(Qt::PlainText);
    versionLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    versionLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Room for about eight lines even before the layout gives the row more.
    versionLabel_->setMinimumHeight(fontMetrics().lineSpacing() * 8);
    versionLabel_->setText(versionText_); // empty when the program has no version resource

    auto *note = new QLabel(
        QStringLiteral("The locations of grep and of the editors are settings of this program, kept in:\n%1")
            .arg(QDir::toNativeSeparators(settingsFile)),
        this);
    note->setObjectName(QStringLiteral("note"));
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto *layout = new QGridLayout(this);
    layout->addWidget(icon, 0, 0);
    layout->addWidget(title, 0, 1);
    // The version text spans both columns, under the icon and the title.
    layout->addWidget(versionLabel_, 1, 0, 1, 2);
    layout->addWidget(note, 2, 0, 1, 2);
    layout->addWidget(buttons, 3, 0, 1, 2, Qt::AlignHCenter);
    layout->setColumnStretch(1, 1);
    // Row 1, the version text, takes the extra height when the dialog grows.
    layout->setRowStretch(1, 1);
    // About 70 average characters wide at the dialog's font.
    setMinimumWidth(fontMetrics().averageCharWidth() * 70);
}
