// TrawlexView: the search form. A folder, a pattern and a file-pattern
// field, a Search button that reads "Cancel" while a search runs, and the
// results pane below them, kept line for line in step with the results list.
#pragma once

#include "core/grepoutput.h"
#include "core/openmatch.h"
#include "core/resultstore.h"
#include "core/trawlexsettings.h"
#include "gui/richeditctrlex.h"

#include <QByteArrayList>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

class PipeProcess;
class QAction;
class QComboBox;
class QMenu;
class QLineEdit;
class QPushButton;

class TrawlexView : public QWidget
{
    Q_OBJECT

public:
    explicit TrawlexView(TrawlexSettings &settings, QWidget *parent = nullptr);
    // Ends a running search first; its child does not outlive the view.
    ~TrawlexView() override;

    // Form set-up: pane font, field limits and first values, grep and the
    // editor commands.
    void initialUpdate();

    // The fields and the pane.
    QComboBox *folderCombo() const { return folderCombo_; }
    QComboBox *patternCombo() const { return patternCombo_; }
    QComboBox *includeCombo() const { return includeCombo_; }
    QPushButton *searchButton() const { return searchButton_; }
    QPushButton *selectFolderButton() const { return selectFolderButton_; }
    RichEditCtrlEx *resultsPane() const { return pane_; }

    // The results list: entry i describes pane line i: a file name (raw
    // bytes), a tab and a line number, or the line as grep wrote it. Only
    // grep's lines are kept; an entry is read from its line when asked for.
    int resultCount() const { return static_cast<int>(results_.size()); }
    QByteArray resultEntry(int i) const;
    bool isBusy() const { return busy_; }
    PipeProcess *runner() const { return runner_.get(); }
    // The folder of the last search, as it was given to grep.
    const QString &searchFolder() const { return searchFolder_; }

    const QString &grepPath() const { return grepPath_; }
    void setGrepPath(const QString &path) { grepPath_ = path; }
    const EditorPaths &editorPaths() const { return editorPaths_; }

    // The pane line that the open commands act on: set by a double-click,
    // by releasing the right button over the pane and by a Ctrl+click.
    int clickedLine() const { return clickedLine_; }
    // The clicked line's file, line number, associated program and names.
    bool getResultLocation(ResultLocation &location);
    // Runs program with arguments, or opens file (or an address) with the
    // desktop's default when program is empty; a failure is reported, the
    // desktop's when its opener ends.
    bool shellOpen(const QByteArray &file, const QString &program, const QByteArrayList &arguments);
    // How an editor opens a file at its line, or nothing when it has no
    // program (see ::editorCommand).
    std::optional<EditorCommand> editorCommand(Editor editor, const QByteArray &file, int line) const;

    // The open commands, in the pane's context menu with Copy and Select
    // All; the help pages and the grep chooser, for the frame's menus.
    QAction *openWithSystemDefaultAction() const { return openActions_[0]; }
    QAction *openWithEditorAction(Editor editor) const { return openActions_[1 + int(editor)]; }
    QMenu *contextMenu() const { return contextMenu_; }
    QList<QAction *> helpActions() const { return helpActions_; }
    QAction *selectGrepProgramAction() const { return selectGrepProgramAction_; }
    // The update handlers: the open commands' texts and enabled states.
    void updateOpenActions();

    // The history of a field: loadHistory fills the field from the stored
    // value (or the default when none is stored) and returns the number of
    // entries; saveHistory stores the field's text and list again.
    int loadHistory(SettingKey key, QComboBox *combo, const QString &defaultValue);
    void saveHistory(SettingKey key, QComboBox *combo);

    // Edit commands on the focused field: a combo's edit field or the pane.
    void editCopy();
    void editPaste();
    void editCut();
    void editUndo();
    void editSelectAll();
    bool copyEnabled() const;  // Copy and Select All
    bool pasteEnabled() const; // Paste, Cut and Undo

public slots:
    // The Search button: starts a search, or cancels the running one.
    void onSearch();
    // The Select Folder button: browses for the folder to search.
    void onSelectFolder();

    // Opening the clicked line's match.
    void onOpenResult(Qt::KeyboardModifiers modifiers, int line);
    void onOpenWithSystemDefault();
    void onOpenWithXEmacs();
    void onOpenWithUltraEdit();
    void onOpenWithNotepad();
    void onOpenWithCodeWright();
    void onHelpRegexOverview();
    void onHelpRegexExamples();
    void onHelpRegexCheatSheet();
    void onSelectGrepProgram();

protected:
    void customEvent(QEvent *event) override;
    // A plain message box with an OK button.
    virtual void showMessage(const QString &text);
    // The folder browser: true with the chosen folder, false when it gives
    // none (cancelled or failed). Files are shown but cannot be chosen.
    virtual bool getFolderName(QString &folder, const QString &startFolder, const QString &title);
    // A message box with a caption and an icon (opening's failures).
    virtual void showCaptionedMessage(const QString &caption, const QString &text, int icon);
    // The grep chooser's file dialog: the chosen program, or empty.
    virtual QString chooseGrepProgram(const QString &startName);
    // Shows the pane's context menu at a global position.
    virtual void popUpContextMenu(const QPoint &globalPosition);

    // One line of grep's output: one pane line and one results entry; a
    // cut line is what the runner kept of a long one.
    void onGrepLine(QByteArrayView line, bool cut = false);

private:
    void onGrepFinished();
    void setBusy(bool busy);
    void choosePaneFont();
    void addListItem(QComboBox *combo, const QString &text);
    void createActions();
    void onRightButtonUp(const QPoint &position, Qt::KeyboardModifiers modifiers);
    void onLeftButtonDown(const QPoint &position, Qt::KeyboardModifiers modifiers);
    // The pane line under a point of the view, or -1 when the pane is not there.
    int paneLineAt(const QPoint &position) const;
    void openWithEditor(Editor editor);
    QString storedEditorPath(Editor editor) const;
    QLineEdit *focusedEdit() const;
    RichEditCtrlEx *focusedRichEdit() const;

    TrawlexSettings &settings_;
    QPushButton *selectFolderButton_;
    QPushButton *searchButton_;
    QComboBox *folderCombo_;
    QComboBox *patternCombo_;
    QComboBox *includeCombo_;
    RichEditCtrlEx *pane_;

    std::unique_ptr<PipeProcess> runner_;
    quint32 searchSerial_ = 0; // the cookie of the current search's events
    bool busy_ = false;
    bool waitCursorShown_ = false;
    QString searchFolder_;
    QByteArray searchFolderBytes_; // as grep writes it
    QString grepPath_;
    EditorPaths editorPaths_;
    // The pane's lines, read from the results list.
    class ResultLines : public PaneLineSource
    {
    public:
        explicit ResultLines(const TrawlexView &view) : view_(view) {}
        int lineCount() const override;
        QList<ColouredPiece> linePieces(int line) const override;

    private:
        const TrawlexView &view_;
    };
    ResultStore results_;
    GrepRecordJoiner joiner_;
    ResultLines resultLines_{*this};
    mutable GrepOutputParser parser_;
    int clickedLine_ = 0;
    ResultLocator locator_;
    QAction *openActions_[5] = {};
    QMenu *contextMenu_ = nullptr;
    QList<QAction *> helpActions_;
    QAction *selectGrepProgramAction_ = nullptr;
};
