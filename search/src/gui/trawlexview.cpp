/*
 * Builds the search window: three history fields and two buttons above the results pane, whose
 * lines come from grep run through a PipeProcess. onSearch saves the histories, resets results_ to
 * two heading lines and starts the runner with a new serial; customEvent takes the runner's line
 * batches and its end only when they carry that serial, joins them into results_, and the pane
 * reads them back through resultLines_ when it paints. Mouse actions in the pane set clickedLine_,
 * which getResultLocation turns into a file and line for the open actions of the context menu.
 * initialUpdate must run after construction to set the font, histories, grep path and editor
 * paths.
 */
#include "gui/trawlexview.h"

#include "core/grepcommand.h"
#include "core/history.h"
#include "core/longline.h"
#include "core/pipeprocess.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGridLayout>
#include <QLabel>
#include <QElapsedTimer>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSortFilterProxyModel>

namespace {

// The Search button's label is also the run state: onSearch compares it with CancelText to decide
// between starting and cancelling.
const char SearchText[] = "Search";
const char CancelText[] = "Cancel";
constexpr int FieldLimit = 900;

// An editable combo box whose list changes only through addListItem and saveHistory; with
// NoInsert, pressing Enter adds nothing to it.
QComboBox *makeField(const char *name, QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    combo->setEditable(true);
    // The history is a drop-down list only: completing inline (and without
    // regard to case) would change what the user typed or pasted.
    combo->setCompleter(nullptr);
    combo->setInsertPolicy(QComboBox::NoInsert);
    // The field is at least 30 characters wide and its text at most FieldLimit characters long.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(30);
    combo->lineEdit()->setMaxLength(FieldLimit);
    return combo;
}

} // namespace

// Creates the form's widgets and their connections; nothing is loaded from the settings until
// initialUpdate.
TrawlexView::TrawlexView(TrawlexSettings &settings, QWidget *parent)
    : QWidget(parent), settings_(settings)
{
    selectFolderButton_ = new QPushButton(QStringLiteral("Select Folder"), this);
    selectFolderButton_->setObjectName(QStringLiteral("selectFolder"));
    selectFolderButton_->setToolTip(
        QStringLiteral("Use browser dialog to select a folder for starting the search"));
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
    // The pane borrows resultLines_, which reads results_ through this view; the destructor
    // detaches it.
    pane_->setSource(&resultLines_);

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
    // The pane spans both columns of the last row, and row 3 and column 1 take all extra space.
    layout->addWidget(pane_, 3, 0, 1, 2);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(3, 1);
    // Tab order: folder, pattern, include files, Search, then the pane.
    setTabOrder(folderCombo_, patternCombo_);
    setTabOrder(patternCombo_, includeCombo_);
    setTabOrder(includeCombo_, searchButton_);
    setTabOrder(searchButton_, pane_);

    connect(searchButton_, &QPushButton::clicked, this, &TrawlexView::onSearch);
    // Enter in a field presses the Search button, the form's default.
    searchButton_->setDefault(true);
    for (QComboBox *field : {folderCombo_, patternCombo_, includeCombo_})
        connect(field->lineEdit(), &QLineEdit::returnPressed, searchButton_, &QPushButton::click);
    connect(selectFolderButton_, &QPushButton::clicked, this, &TrawlexView::onSelectFolder);
    connect(pane_, &RichEditCtrlEx::resultDoubleClicked, this, &TrawlexView::onOpenResult);
    connect(pane_, &RichEditCtrlEx::rightButtonReleased, this, &TrawlexView::onRightButtonUp);
    connect(pane_, &RichEditCtrlEx::leftButtonPressed, this, &TrawlexView::onLeftButtonDown);
    // The actions need the pane and the fields to exist, since updateOpenActions asks them for the
    // focus.
    createActions();
}

// Members such as resultLines_ die before the QWidget base deletes its child pane, so the pane is
// detached from them here.
TrawlexView::~TrawlexView()
{
    // The runner goes first, so no further output from it reaches results_.
    runner_.reset();
    pane_->setSource(nullptr); // the lines go before the pane does
    // A view closed during a search still has its wait cursor pushed; restoring it keeps the
    // application's override cursors paired.
    if (waitCursorShown_)
        QApplication::restoreOverrideCursor();
}

void TrawlexView::initialUpdate()
{
    choosePaneFont();
    // Starts in the Search state that onSearch tests the label for.
    searchButton_->setText(QString::fromLatin1(SearchText));
    loadHistory(SettingKey::PatternHistory, patternCombo_, QString());
    const QString anyFile = TrawlexSettings::defaultIncludeFiles();
    // When loadHistory finds no entries the list is empty, so the default becomes the field's text
    // and the list's only item.
    if (loadHistory(SettingKey::IncludeFiles, includeCombo_, anyFile) == 0) {
        includeCombo_->setEditText(anyFile);
        addListItem(includeCombo_, anyFile);
    }
    const QString home = TrawlexSettings::defaultSearchFolder();
    if (loadHistory(SettingKey::SearchFolders, folderCombo_, home) == 0) {
        folderCombo_->setEditText(home);
        addListItem(folderCombo_, home);
    }
    // The first history entry (or the default) is the folder until a search reads the field again.
    searchFolder_ = folderCombo_->currentText();
    grepPath_ = findGrepProgram(QCoreApplication::applicationDirPath());
    editorPaths_ = settings_.loadEditorPaths();
}

// Consolas, else Courier New, else the system's fixed-pitch font, at 10.3
// points; fontconfig may answer a missing family with a proportional one,
// so what counts is the pitch of the font really chosen.
void TrawlexView::choosePaneFont()
{
    constexpr qreal PointSize = 10.3;
    QList<QFont> candidates = {QFont(QStringLiteral("Consolas")), QFont(QStringLiteral("Courier New")),
                               QFontDatabase::systemFont(QFontDatabase::FixedFont)};
    // QFontInfo reports the font that was really matched, so a family that falls back to a
    // proportional font is skipped.
    for (QFont &font : candidates) {
        font.setPointSizeF(PointSize);
        if (QFontInfo(font).fixedPitch()) {
            pane_->setFont(font);
            return;
        }
    }
    // No candidate was fixed-pitch: the pane keeps the font it had.
    showMessage(QStringLiteral("Cannot change font face/size -- staying with defaults"));
}

void TrawlexView::onSearch()
{
    // While a search runs the button only asks the runner to stop; onGrepFinished puts the label
    // back when the end event arrives.
    if (searchButton_->text() == QLatin1String(CancelText)) {
        if (runner_)
            runner_->cancel();
        return; // the button turns back when the end arrives
    }
    const QString pattern = patternCombo_->currentText().trimmed();
    // An empty or all-blank pattern is rejected before any history is saved.
    if (pattern.isEmpty()) {
        showMessage(QStringLiteral("You must have a pattern to search for displayed"));
        return;
    }
    // The histories are saved first, so the texts of this search join the lists and the settings
    // whatever grep then does.
    saveHistory(SettingKey::SearchFolders, folderCombo_);
    saveHistory(SettingKey::PatternHistory, patternCombo_);
    saveHistory(SettingKey::IncludeFiles, includeCombo_);
    searchFolder_ = searchFolderForm(folderCombo_->currentText());

    const SearchRequest request{grepPath_, pattern, includeCombo_->currentText(), searchFolder_};
    searchButton_->setText(QString::fromLatin1(CancelText));
    setBusy(true);

    results_.clear();
    joiner_.clear();
    results_.append(SearchingText);
    results_.append(QByteArrayView());
    // The folder in the file-name encoding, as bytes to compare with grep's byte output when lines
    // are parsed.
    searchFolderBytes_ = QFile::encodeName(searchFolder_);
    pane_->sourceReset();
    pane_->setSelection(PanePosition{2, 0}, PanePosition{2, 0});

    // The new serial is this run's cookie; events still queued from an earlier run carry an older
    // one and customEvent drops them.
    runner_ = std::make_unique<PipeProcess>(unquotedPath(grepPath_), grepArguments(request),
                                            grepEnvironment(QProcessEnvironment::systemEnvironment()),
                                            this, ++searchSerial_, std::make_unique<GrepLineKeeper>());
    // The runner could not start: the busy state and the button label are undone and the heading
    // lines stay in the pane.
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
    // A batch needs both the current serial and a live runner, so a batch arriving after the end
    // or after a failed start is ignored; the pane learns of a batch once, not once per line.
    if (event->type() == UPM_LINE) {
        auto *lines = static_cast<PipeLineEvent *>(event);
        if (lines->cookie() == searchSerial_ && runner_) {
            for (qsizetype i = 0; i < lines->lineCount(); ++i)
                onGrepLine(lines->line(i), lines->isCut(i));
            pane_->linesAppended();
        }
    } else if (event->type() == UPM_FINISHED) {
        if (static_cast<PipeFinishedEvent *>(event)->cookie() == searchSerial_ && runner_)
            onGrepFinished();
    } else {
        QWidget::customEvent(event);
    }
}

// One line of grep's output makes one pane line and one results entry: the
// line is kept as it came (a long one as the runner cut it), and the pane
// reads it when it shows it. A file line that a line feed in the file name
// has cut in two is put together first (see GrepRecordJoiner).
void TrawlexView::onGrepLine(QByteArrayView line, bool cut)
{
    // The joiner may hold a line back until the next one shows whether it continues; each
    // completed record reaches results_ through the callback.
    joiner_.feed(line, cut, [this](QByteArrayView whole, bool wholeCut) { results_.append(whole, wholeCut); });
}

QByteArray TrawlexView::resultEntry(int i) const
{
    // Out of range, including negative, gives an empty entry.
    if (i < 0 || i >= resultCount())
        return QByteArray();
    return parser_.entry(results_.line(i).toByteArray(), results_.isCut(i));
}

int TrawlexView::ResultLines::lineCount() const
{
    // Counts the heading lines too, so pane lines and results entries share their numbers.
    return view_.resultCount();
}

// Lines are parsed again on each call; the pane keeps its laid-out lines so that this is not done
// on every paint.
QList<ColouredPiece> TrawlexView::ResultLines::linePieces(int line) const
{
    if (line < 0 || line >= view_.resultCount())
        return {};
    QList<ColouredPiece> pieces =
        view_.parser_.parse(view_.results_.line(line).toByteArray(), view_.searchFolderBytes_, view_.results_.isCut(line))
            .pieces;
    // Pane lines carry no line end, so one that ends the last piece is dropped.
    if (!pieces.isEmpty() && pieces.last().text.endsWith(u'\n'))
        pieces.last().text.chop(1);
    return pieces;
}

void TrawlexView::onGrepFinished()
{
    // The joiner gives up any record it still holds, and the pane is told of it before the run
    // state is cleared.
    joiner_.finish([this](QByteArrayView piece, bool cut) { results_.append(piece, cut); });
    pane_->linesAppended();
    searchButton_->setText(QString::fromLatin1(SearchText));
    setBusy(false);
    runner_.reset();
    // With the focus on the pane, Copy and Select All act on the results (see focusedRichEdit).
    pane_->setFocus();
}

void TrawlexView::setBusy(bool busy)
{
    busy_ = busy;
    // waitCursorShown_ records whether this view pushed the override cursor, so push and restore
    // stay paired: setBusy(true) twice pushes once, and setBusy(false) without a push restores
    // nothing.
    if (busy && !waitCursorShown_)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else if (!busy && waitCursorShown_)
        QApplication::restoreOverrideCursor();
    waitCursorShown_ = busy;
}

void TrawlexView::showMessage(const QString &text)
{
    // A modal box titled with the application's display name; it returns when dismissed.
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), text,
                    QMessageBox::Ok, this);
    box.exec();
}

// -------------------------------------------------------------- Histories

// The folder and file-pattern lists are kept sorted (without regard to
// case); the pattern list stays in history order.
void TrawlexView::addListItem(QComboBox *combo, const QString &text)
{
    // The pattern list gets new items at the end; the others go after every item that compares
    // less or equal without case, so inserting "b" into "a", "C" puts it at 1, and an item equal
    // in all but case goes after the existing one.
    int at = combo->count();
    if (combo != patternCombo_) {
        at = 0;
        while (at < combo->count() && QString::compare(combo->itemText(at), text, Qt::CaseInsensitive) <= 0)
            ++at;
    }
    // Adding to a list must not change the field's text.
    const QString kept = combo->currentText();
    // Duplicates are not refused here; saveHistory decides which items the list keeps.
    combo->insertItem(at, text);
    combo->setEditText(kept);
}

int TrawlexView::loadHistory(SettingKey key, QComboBox *combo, const QString &defaultValue)
{
    combo->clear();
    // The stored string is split into tokens; the EmptyEntry token stands for an empty item.
    const QStringList tokens = historyTokens(settings_.string(key, defaultValue));
    const QString empty = QString::fromLatin1(EmptyEntry);
    for (const QString &token : tokens)
        addListItem(combo, token == empty ? QString() : token);
    // The first token becomes the field's text; callers use the returned count to tell that
    // nothing was stored.
    combo->setEditText(tokens.isEmpty() || tokens.first() == empty ? QString() : tokens.first());
    return static_cast<int>(tokens.size());
}

void TrawlexView::saveHistory(SettingKey key, QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items.append(combo->itemText(i));
    // The history rules live in ::saveHistory, which returns the messages to show, the new list,
    // the value to store and the field's text.
    const SavedHistory saved = ::saveHistory(key, combo->currentText(), items);
    for (const QString &message : saved.messages)
        showMessage(message);
    // The list is rebuilt through addListItem so its sort order holds.
    combo->clear();
    for (const QString &item : saved.listItems)
        addListItem(combo, item);
    settings_.setString(key, saved.value);
    combo->setEditText(saved.editText);
}

void TrawlexView::onSelectFolder()
{
    QString folder = folderCombo_->currentText().trimmed();
    // With an empty field the stored folders are loaded again, and when there are none the home
    // folder is put into the field, the list and the settings.
    if (folder.isEmpty()) {
        const QString home = TrawlexSettings::defaultSearchFolder();
        if (loadHistory(SettingKey::SearchFolders, folderCombo_, home) == 0) {
            folderCombo_->setEditText(home);
            addListItem(folderCombo_, home);
            saveHistory(SettingKey::SearchFolders, folderCombo_);
        }
        folder = folderCombo_->currentText();
    }
    QString chosen;
    // A chosen folder joins the list, becomes the field's text and is saved; a cancelled dialog
    // also shows the failure message.
    if (getFolderName(chosen, folder,
                      QStringLiteral("Select folder to start searching\r\n"
                                     "           (Files are displayed but cannot be selected)"))) {
        addListItem(folderCombo_, chosen);
        folderCombo_->setEditText(chosen);
        saveHistory(SettingKey::SearchFolders, folderCombo_);
    } else {
        showMessage(QStringLiteral("GetFolderName failed"));
    }
}

// The caller's folder is set from any accepted choice, but true is returned only when that choice
// is an existing directory.
bool TrawlexView::getFolderName(QString &folder, const QString &startFolder, const QString &title)
{
    // The title's two lines make one in a title bar.
    QFileDialog dialog(this, title.simplified(), startFolder);
    dialog.setFileMode(QFileDialog::Directory);
    // Files are listed but, in Directory mode, only a folder can be chosen.
    dialog.setOption(QFileDialog::ShowDirsOnly, false);
    dialog.setFilter(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    folder = dialog.selectedFiles().constFirst();
    return QFileInfo(folder).isDir();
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
    // The pane counts as focused when it or its viewport has the focus.
    return focus && (focus == pane_ || focus == pane_->viewport()) ? pane_ : nullptr;
}

void TrawlexView::editCopy()
{
    // A field copies only a selection; the pane is asked to copy whatever it has selected.
    if (QLineEdit *edit = focusedEdit()) {
        if (edit->hasSelectedText())
            edit->copy();
    } else if (RichEditCtrlEx *pane = focusedRichEdit()) {
        pane->copy();
    }
}

void TrawlexView::editPaste()
{
    // Paste, cut and undo apply to the fields only; the pane is read-only.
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
    // Copy is enabled by focus alone, with or without a selection.
    return focusedEdit() || focusedRichEdit();
}

bool TrawlexView::pasteEnabled() const
{
    return focusedEdit() != nullptr;
}

// -------------------------------------------------------- Opening a match

namespace {

// Menu texts show file names as they are: "&" is no mnemonic there.
QString menuText(QString text)
{
    // Each "&" is doubled so Qt shows it instead of taking it as a mnemonic.
    return text.replace(u'&', QLatin1String("&&"));
}

// Shows directories and programs only.
class ExecutableFilter : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool filterAcceptsRow(int row, const QModelIndex &parent) const override
    {
        // With any other source model every row is kept.
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        if (!files)
            return true;
        const QFileInfo info = files->fileInfo(files->index(row, 0, parent));
        // Directories stay so that the dialog can still move between folders.
        return info.isDir() || info.isExecutable();
    }
};

} // namespace

void TrawlexView::createActions()
{
    // Slot 0 opens with the desktop's default; each editor's action goes into slot 1 plus its enum
    // value.
    openActions_[0] = new QAction(this);
    connect(openActions_[0], &QAction::triggered, this, &TrawlexView::onOpenWithSystemDefault);
    const struct
    {
        Editor editor;
        void (TrawlexView::*handler)();
    } editors[] = {
        {Editor::XEmacs, &TrawlexView::onOpenWithXEmacs},
        {Editor::UltraEdit, &TrawlexView::onOpenWithUltraEdit},
        {Editor::Notepad, &TrawlexView::onOpenWithNotepad},
        {Editor::CodeWright, &TrawlexView::onOpenWithCodeWright},
    };
    for (const auto &entry : editors) {
        QAction *action = new QAction(this);
        connect(action, &QAction::triggered, this, entry.handler);
        openActions_[1 + int(entry.editor)] = action;
    }

    // The menu ends with Copy and Select All; updateOpenActions finds them as its last two
    // actions.
    contextMenu_ = new QMenu(this);
    for (QAction *action : openActions_)
        contextMenu_->addAction(action);
    contextMenu_->addSeparator();
    contextMenu_->addAction(QStringLiteral("&Copy\tCtrl+C"), this, &TrawlexView::editCopy);
    contextMenu_->addAction(QStringLiteral("Select &All\tCtrl+A"), this, &TrawlexView::editSelectAll);

    const struct
    {
        const char *text;
        void (TrawlexView::*handler)();
    } helps[] = {
        {"Regular Expressions: &Overview", &TrawlexView::onHelpRegexOverview},
        {"Regular Expressions: &Examples", &TrawlexView::onHelpRegexExamples},
        {"Regular Expressions: &Cheat Sheet", &TrawlexView::onHelpRegexCheatSheet},
    };
    for (const auto &help : helps) {
        QAction *action = new QAction(QString::fromLatin1(help.text), this);
        connect(action, &QAction::triggered, this, help.handler);
        helpActions_.append(action);
    }
    selectGrepProgramAction_ = new QAction(QStringLiteral("Select &Grep Program..."), this);
    connect(selectGrepProgramAction_, &QAction::triggered, this, &TrawlexView::onSelectGrepProgram);
    // Gives the open actions their texts and states for the current clickedLine_.
    updateOpenActions();
}

bool TrawlexView::getResultLocation(ResultLocation &location)
{
    // The location is cleared first, so a failure leaves it empty.
    location = ResultLocation();
    QByteArray file;
    int line = -1;
    // clickedLine_ must name a results entry that the parser can read a file and line number from;
    // locator_ then resolves them.
    if (clickedLine_ < 0 || clickedLine_ >= resultCount()
        || !parser_.location(results_.line(clickedLine_).toByteArray(), file, line, results_.isCut(clickedLine_)))
        return false;
    return locator_.locate(file, line, location);
}

QString TrawlexView::storedEditorPath(Editor editor) const
{
    switch (editor) {
    case Editor::XEmacs: return editorPaths_.xemacs;
    case Editor::UltraEdit: return editorPaths_.ultraEdit;
    case Editor::Notepad: return editorPaths_.notepad;
    case Editor::CodeWright: return editorPaths_.codeWright;
    }
    // An Editor value outside the switch has no stored path.
    return QString();
}

std::optional<EditorCommand> TrawlexView::editorCommand(Editor editor, const QByteArray &file, int line) const
{
    return ::editorCommand(editor, storedEditorPath(editor), file, line);
}

void TrawlexView::updateOpenActions()
{
    ResultLocation location;
    // Open with the default needs the location to resolve; the editor entries are judged by the
    // file name alone.
    const bool located = getResultLocation(location);
    const bool found = !location.file.isEmpty();
    openActions_[0]->setText(menuText(systemDefaultMenuText(location, located)));
    openActions_[0]->setEnabled(located);
    for (Editor editor : {Editor::XEmacs, Editor::UltraEdit, Editor::Notepad, Editor::CodeWright}) {
        QAction *action = openWithEditorAction(editor);
        action->setText(menuText(editorMenuText(editor, location, found)));
        // An editor with neither a path nor a program found has nothing to run.
        action->setEnabled(found && editorCommand(editor, location.file, location.line).has_value());
    }
    const QList<QAction *> actions = contextMenu_->actions();
    const bool copy = copyEnabled();
    // The last two menu actions are Copy and Select All, as createActions adds them.
    actions[actions.size() - 2]->setEnabled(copy);
    actions[actions.size() - 1]->setEnabled(copy);
}

int TrawlexView::paneLineAt(const QPoint &position) const
{
    // position is in this view's coordinates; over anything but the pane or its viewport, such as
    // a scroll bar, there is no line.
    const QWidget *under = childAt(position);
    if (under != pane_ && under != pane_->viewport())
        return -1;
    return pane_->lineAt(pane_->viewport()->mapFrom(this, position));
}

void TrawlexView::onOpenResult(Qt::KeyboardModifiers, int line)
{
    // The double-clicked line becomes the clicked line and opens with the desktop's default; the
    // modifiers are not used.
    clickedLine_ = line;
    onOpenWithSystemDefault();
}

void TrawlexView::onRightButtonUp(const QPoint &position, Qt::KeyboardModifiers)
{
    const int line = paneLineAt(position);
    if (line < 0)
        return;
    // The menu's texts and states are set for this line before it is shown.
    clickedLine_ = line;
    updateOpenActions();
    popUpContextMenu(mapToGlobal(position));
}

void TrawlexView::onLeftButtonDown(const QPoint &position, Qt::KeyboardModifiers modifiers)
{
    // Only a Ctrl+click changes the clicked line; a plain click leaves it.
    if (!(modifiers & Qt::ControlModifier))
        return;
    const int line = paneLineAt(position);
    if (line >= 0)
        clickedLine_ = line;
}

void TrawlexView::popUpContextMenu(const QPoint &globalPosition)
{
    contextMenu_->exec(globalPosition);
}

void TrawlexView::onOpenWithSystemDefault()
{
    ResultLocation location;
    if (!getResultLocation(location))
        return;
    const QByteArray path = openablePath(location.file);
    const bool visualStudio = isVisualStudioName(location.programName);
    // When the program is Visual Studio and opening there works, nothing else runs; otherwise the
    // shell opens the file and Visual Studio is asked once more afterwards.
    if (visualStudio && openInVisualStudio(location.program, path, location.line))
        return;
    if (isLauncher(path)) {
        // Opening it by association could run it: it opens as text instead.
        const auto notepad = editorCommand(Editor::Notepad, path, location.line);
        // No Notepad command: reported with the same caption as a refused open.
        if (!notepad)
            showCaptionedMessage(QStringLiteral("Bad hInstApp"), openErrorText(31), QMessageBox::NoIcon);
        else
            shellOpen(path, notepad->program, notepad->arguments);
    } else {
        shellOpen(path, QString(), QByteArrayList());
    }
    if (visualStudio)
        openInVisualStudio(location.program, path, location.line);
}

void TrawlexView::openWithEditor(Editor editor)
{
    ResultLocation location;
    if (!getResultLocation(location))
        return;
    const QByteArray path = openablePath(location.file);
    // Without a command nothing happens; updateOpenActions disables the action in that case.
    const auto command = editorCommand(editor, path, location.line);
    if (command)
        shellOpen(path, command->program, command->arguments);
}

void TrawlexView::onOpenWithXEmacs()
{
    openWithEditor(Editor::XEmacs);
}

void TrawlexView::onOpenWithUltraEdit()
{
    openWithEditor(Editor::UltraEdit);
}

void TrawlexView::onOpenWithNotepad()
{
    openWithEditor(Editor::Notepad);
}

void TrawlexView::onOpenWithCodeWright()
{
    openWithEditor(Editor::CodeWright);
}

bool TrawlexView::shellOpen(const QByteArray &file, const QString &program, const QByteArrayList &arguments)
{
    // The desktop's opener tells only when it ends that it found no program.
    QPointer<TrawlexView> self(this);
    // The refusal may be reported after this call returns, so the callback checks that the view
    // still exists.
    const auto refused = [self](int code) {
        if (self)
            self->showCaptionedMessage(QStringLiteral("Bad hInstApp"), openErrorText(code), QMessageBox::NoIcon);
    };
    const OpenOutcome outcome = ::shellOpen(file, program, arguments, refused);
    // Only a start counts as success; a refusal that comes later arrives through the callback
    // instead.
    switch (outcome.kind) {
    case OpenOutcome::Started:
        return true;
    case OpenOutcome::StartFailed:
        showCaptionedMessage(QStringLiteral("ShellExecuteEx Failed"), outcome.systemText, QMessageBox::Information);
        return false;
    case OpenOutcome::Refused:
        showCaptionedMessage(QStringLiteral("Bad hInstApp"), openErrorText(outcome.code), QMessageBox::NoIcon);
        return false;
    }
    return false;
}

void TrawlexView::showCaptionedMessage(const QString &caption, const QString &text, int icon)
{
    // icon is taken as a QMessageBox::Icon value.
    QMessageBox box(static_cast<QMessageBox::Icon>(icon), caption, text, QMessageBox::Ok, this);
    box.exec();
}

void TrawlexView::onHelpRegexOverview()
{
    // Help pages open through the desktop with no program named.
    shellOpen(settings_.helpAddress(SettingKey::RegexOverviewAddress).toUtf8(), QString(), QByteArrayList());
}

void TrawlexView::onHelpRegexExamples()
{
    shellOpen(settings_.helpAddress(SettingKey::RegexExamplesAddress).toUtf8(), QString(), QByteArrayList());
}

void TrawlexView::onHelpRegexCheatSheet()
{
    shellOpen(settings_.helpAddress(SettingKey::RegexCheatSheetAddress).toUtf8(), QString(), QByteArrayList());
}

void TrawlexView::onSelectGrepProgram()
{
    const QString chosen = chooseGrepProgram(unquotedPath(grepPath_));
    // A cancelled dialog leaves the grep program as it was.
    if (chosen.isEmpty())
        return;
    // Stored in quotes; onSearch removes them with unquotedPath before running it.
    grepPath_ = u'"' + chosen + u'"';
    settings_.setString(SettingKey::GrepPathname, grepPath_);
}

QString TrawlexView::chooseGrepProgram(const QString &startName)
{
    // Without a parent the dialog is a top-level window.
    QFileDialog dialog(nullptr, QStringLiteral("Select the program to use as 'Grep'"));
    // Proxy models apply only to Qt's own dialog, not the native one.
    dialog.setOption(QFileDialog::DontUseNativeDialog); // for the programs-only filter
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setFilter(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    const QString programs = QStringLiteral("Executables (*)");
    dialog.setNameFilters({programs, QStringLiteral("All (*)")});
    auto *filter = new ExecutableFilter(&dialog);
    dialog.setProxyModel(filter);
    // Both name filters match everything; choosing "Executables" sets the filtering proxy and
    // "All" removes it.
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, filter, programs](const QString &name) {
        dialog.setProxyModel(name == programs ? filter : nullptr);
    });
    const QFileInfo start(startName);
    // A start name that exists selects that file in its folder; otherwise the dialog opens where
    // it defaults to.
    if (start.exists()) {
        dialog.setDirectory(start.absolutePath());
        dialog.selectFile(start.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}
