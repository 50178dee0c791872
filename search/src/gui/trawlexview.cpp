#include "gui/trawlexview.h"

#include "core/grepcommand.h"
#include "core/pipeprocess.h"
#include "gui/richeditctrlex.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>

namespace {

const char SearchText[] = "Search";
const char CancelText[] = "Cancel";
constexpr int FieldLimit = 900;

QComboBox *makeField(const char *name, QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(30);
    combo->lineEdit()->setMaxLength(FieldLimit);
    return combo;
}

void setFirstEntry(QComboBox *combo, const QString &text)
{
    combo->addItem(text);
    combo->setEditText(text);
}

} // namespace

TrawlexView::TrawlexView(TrawlexSettings &settings, QWidget *parent)
    : QWidget(parent), settings_(settings)
{
    selectFolderButton_ = new QPushButton(QStringLiteral("Select Folder"), this);
    selectFolderButton_->setObjectName(QStringLiteral("selectFolder"));
    selectFolderButton_->setToolTip(
        QStringLiteral("Use browser dialog to select a folder for starting the search"));
    selectFolderButton_->setEnabled(false); // the folder browser is not there yet
    searchButton_ = new QPushButton(QString::fromLatin1(SearchText), this);
    searchButton_->setObjectName(QStringLiteral("search"));
    searchButton_->setToolTip(QStringLiteral(
        "Start the search. While running this is labeled 'Cancel' and can be used to abort the search"));
    folderCombo_ = makeField("folder", this);
    folderCombo_->setToolTip(QStringLiteral("Folder to search"));
    patternCombo_ = makeField("pattern", this);
    patternCombo_->setToolTip(QStringLiteral(
        "Enter the pattern to search for, or pick a previous one from the dropdown list. "));
    includeCombo_ = makeField("includeFiles", this);
    includeCombo_->setToolTip(QStringLiteral(
        "Use a simple Windows-style file pattern to select which files to include in the search. "
        "To select all files, use '*' (default)"));
    auto *includeLabel = new QLabel(QStringLiteral("Include Files"), this);
    includeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    pane_ = new RichEditCtrlEx(this);
    pane_->setObjectName(QStringLiteral("results"));
    pane_->setToolTip(QStringLiteral("Search results are displayed here. Double-click to open the file."));

    // The fields and the pane grow with the window; buttons and label keep
    // their places.
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(10, 10, 5, 5);
    layout->addWidget(selectFolderButton_, 0, 0);
    layout->addWidget(folderCombo_, 0, 1);
    layout->addWidget(searchButton_, 1, 0);
    layout->addWidget(patternCombo_, 1, 1);
    layout->addWidget(includeLabel, 2, 0);
    layout->addWidget(includeCombo_, 2, 1);
    layout->addWidget(pane_, 3, 0, 1, 2);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(3, 1);
    setTabOrder(folderCombo_, patternCombo_);
    setTabOrder(patternCombo_, includeCombo_);
    setTabOrder(includeCombo_, searchButton_);
    setTabOrder(searchButton_, pane_);

    connect(searchButton_, &QPushButton::clicked, this, &TrawlexView::onSearch);
}

TrawlexView::~TrawlexView()
{
    runner_.reset();
    if (waitCursorShown_)
        QApplication::restoreOverrideCursor();
}

void TrawlexView::initialUpdate()
{
    choosePaneFont();
    searchButton_->setText(QString::fromLatin1(SearchText));
    if (patternCombo_->count() == 0)
        patternCombo_->setEditText(QString());
    if (includeCombo_->count() == 0)
        setFirstEntry(includeCombo_, TrawlexSettings::defaultIncludeFiles());
    if (folderCombo_->count() == 0)
        setFirstEntry(folderCombo_, TrawlexSettings::defaultSearchFolder());
    searchFolder_ = folderCombo_->currentText();
    grepPath_ = findGrepProgram(QCoreApplication::applicationDirPath());
    editorPaths_ = settings_.loadEditorPaths();
    results_.reserve(5000);
}

// Consolas, else Courier New, else the system's fixed-pitch font, at 10.3
// points; fontconfig may answer a missing family with a proportional one,
// so what counts is the pitch of the font really chosen.
void TrawlexView::choosePaneFont()
{
    constexpr qreal PointSize = 10.3;
    QList<QFont> candidates = {QFont(QStringLiteral("Consolas")), QFont(QStringLiteral("Courier New")),
                               QFontDatabase::systemFont(QFontDatabase::FixedFont)};
    for (QFont &font : candidates) {
        font.setPointSizeF(PointSize);
        if (QFontInfo(font).fixedPitch()) {
            pane_->setFont(font);
            return;
        }
    }
    showMessage(QStringLiteral("Cannot change font face/size -- staying with defaults"));
}

void TrawlexView::onSearch()
{
    if (searchButton_->text() == QLatin1String(CancelText)) {
        if (runner_)
            runner_->cancel();
        return; // the button turns back when the end arrives
    }
    const QString pattern = patternCombo_->currentText().trimmed();
    if (pattern.isEmpty()) {
        showMessage(QStringLiteral("You must have a pattern to search for displayed"));
        return;
    }
    for (QComboBox *combo : {folderCombo_, patternCombo_, includeCombo_})
        combo->setEditText(combo->currentText().trimmed());
    searchFolder_ = searchFolderForm(folderCombo_->currentText());

    const SearchRequest request{grepPath_, pattern, includeCombo_->currentText(), searchFolder_};
    searchButton_->setText(QString::fromLatin1(CancelText));
    setBusy(true);

    results_.clear();
    results_ << QByteArray(SearchingText) << QByteArray();
    pane_->setPlainText(QString::fromLatin1(SearchingText) + QStringLiteral("\n\n"));
    pane_->moveCursor(QTextCursor::End);

    runner_ = std::make_unique<PipeProcess>(unquotedPath(grepPath_), grepArguments(request),
                                            grepEnvironment(QProcessEnvironment::systemEnvironment()),
                                            this, ++searchSerial_);
    if (!runner_->run()) {
        runner_.reset();
        setBusy(false);
        searchButton_->setText(QString::fromLatin1(SearchText));
        showMessage(QStringLiteral("Failed to create '%1' console program\n\nArguments:\n%2")
                        .arg(shownProgramText(grepPath_), shownArgumentsText(request)));
    }
}

void TrawlexView::customEvent(QEvent *event)
{
    if (event->type() == UPM_LINE) {
        const auto *line = static_cast<PipeLineEvent *>(event);
        if (line->cookie() == searchSerial_ && runner_)
            onGrepLine(line->line());
    } else if (event->type() == UPM_FINISHED) {
        if (static_cast<PipeFinishedEvent *>(event)->cookie() == searchSerial_ && runner_)
            onGrepFinished();
    } else {
        QWidget::customEvent(event);
    }
}

// One received line makes exactly one pane line and one results entry.
void TrawlexView::onGrepLine(const QByteArray &line)
{
    const GrepResultLine result = parser_.parse(line, QFile::encodeName(searchFolder_));
    results_.append(result.entry);
    pane_->freeze();
    for (const ColouredPiece &piece : result.pieces)
        pane_->appendColored(piece.text, piece.colour == PieceColour::Red ? QColor(Qt::red)
                                                                          : QColor(Qt::black));
    pane_->unfreeze();
}

void TrawlexView::onGrepFinished()
{
    searchButton_->setText(QString::fromLatin1(SearchText));
    setBusy(false);
    runner_.reset();
    pane_->setFocus();
}

void TrawlexView::setBusy(bool busy)
{
    busy_ = busy;
    if (busy && !waitCursorShown_)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else if (!busy && waitCursorShown_)
        QApplication::restoreOverrideCursor();
    waitCursorShown_ = busy;
}

void TrawlexView::showMessage(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), text,
                    QMessageBox::Ok, this);
    box.exec();
}

// ---------------------------------------------------------- Edit commands

QLineEdit *TrawlexView::focusedEdit() const
{
    QWidget *focus = QApplication::focusWidget();
    // An editable combo box keeps the focus itself for its edit field.
    for (QComboBox *combo : {folderCombo_, patternCombo_, includeCombo_})
        if (focus && (focus == combo || focus == combo->lineEdit()))
            return combo->lineEdit();
    return nullptr;
}

RichEditCtrlEx *TrawlexView::focusedRichEdit() const
{
    QWidget *focus = QApplication::focusWidget();
    return focus && (focus == pane_ || focus == pane_->viewport()) ? pane_ : nullptr;
}

void TrawlexView::editCopy()
{
    if (QLineEdit *edit = focusedEdit()) {
        if (edit->hasSelectedText())
            edit->copy();
    } else if (RichEditCtrlEx *pane = focusedRichEdit()) {
        if (pane->textCursor().hasSelection())
            pane->copy();
    }
}

void TrawlexView::editPaste()
{
    if (QLineEdit *edit = focusedEdit())
        edit->paste();
}

void TrawlexView::editCut()
{
    if (QLineEdit *edit = focusedEdit())
        edit->cut();
}

void TrawlexView::editUndo()
{
    if (QLineEdit *edit = focusedEdit())
        edit->undo();
}

void TrawlexView::editSelectAll()
{
    if (QLineEdit *edit = focusedEdit())
        edit->selectAll();
    else if (RichEditCtrlEx *pane = focusedRichEdit())
        pane->selectAll();
}

bool TrawlexView::copyEnabled() const
{
    return focusedEdit() || focusedRichEdit();
}

bool TrawlexView::pasteEnabled() const
{
    return focusedEdit() != nullptr;
}
