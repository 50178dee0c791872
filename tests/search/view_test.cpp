// The search form: set-up, a search with the real grep shown in the pane,
// cancel, failures and the edit commands.
#include "printers.h"

#include "grepfixture.h"
#include "greplines.h"
#include "gui_support.h"

#include "core/pipeprocess.h"
#include "gui/trawlexview.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

// Records the text of each showMessage call instead of showing it, and makes onGrepLine public, so
// tests can read failure texts and feed result lines directly.
class TestView : public TrawlexView
{
public:
    using TrawlexView::TrawlexView;
    // Each text passed to showMessage, in order. Tests expect it to be empty after a clean search
    // and print its first entry when it is not.
    QStringList messages;
    using TrawlexView::onGrepLine;

protected:
    void showMessage(const QString &text) override { messages.append(text); }
};

// Members are built in declaration order, and that order matters. The ini path comes from
// settingsDir, and the view is built over settings, so settingsDir must come first, then settings,
// then view.
class ViewTest : public ::testing::Test
{
protected:
    QTemporaryDir settingsDir;
    TrawlexSettings settings{settingsDir.path() + "/trawlex.ini"};
    TestView view{settings};

    // Every test starts from a set-up form. The first test checks what initialUpdate leaves in the
    // fields and writes to the ini file.
    void SetUp() override
    {
        view.initialUpdate();
        view.resize(700, 500);
    }

    // The default include of "*" is the value initialUpdate puts in the include field, as the
    // first test checks.
    void fill(const QString &folder, const QString &pattern, const QString &include = "*")
    {
        view.folderCombo()->setEditText(folder);
        view.patternCombo()->setEditText(pattern);
        view.includeCombo()->setEditText(include);
    }

    // Waits for events in steps of up to 20 ms until the view is no longer busy or the deadline
    // passes. It returns the final state, so a timeout yields false and the caller's ASSERT_TRUE
    // ends the test.
    bool waitIdle(int milliseconds = 20000)
    {
        QDeadlineTimer deadline(milliseconds);
        while (view.isBusy() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        return !view.isBusy();
    }

    // The pane must hold exactly one line, and lay out exactly one line, for each entry of
    // allResults, including the two leading entries.
    void expectPaneInStep()
    {
        const QStringList lines = paneLines(*view.resultsPane());
        EXPECT_EQ(lines.size(), allResults(view).size());
        EXPECT_EQ(laidOutLines(*view.resultsPane()), allResults(view).size());
    }
};

} // namespace

TEST_F(ViewTest, InitialUpdateSetsTheFormUp)
{
    EXPECT_EQ(view.searchButton()->text(), "Search");
    EXPECT_TRUE(QFontInfo(view.resultsPane()->font()).fixedPitch());
    EXPECT_TRUE(view.messages.isEmpty()) << view.messages.value(0).toStdString();
    EXPECT_EQ(view.includeCombo()->currentText(), "*");
    EXPECT_EQ(view.folderCombo()->currentText(), QDir::homePath());
    EXPECT_EQ(view.searchFolder(), QDir::homePath());
    EXPECT_TRUE(view.patternCombo()->currentText().isEmpty());
    // All three edit fields are capped at 900 characters.
    for (QComboBox *combo : {view.folderCombo(), view.patternCombo(), view.includeCombo()})
        EXPECT_EQ(combo->lineEdit()->maxLength(), 900);
    EXPECT_TRUE(QFileInfo(view.grepPath()).isExecutable());
    // Reads the ini file directly to show that initialUpdate wrote these keys to disk, not only
    // into the settings object.
    QSettings written(settingsDir.path() + "/trawlex.ini", QSettings::IniFormat);
    EXPECT_TRUE(written.contains("Settings/XEmacs Pathname"));
    EXPECT_TRUE(written.contains("Settings/CodeWright Pathname"));
}

TEST_F(ViewTest, ToolTipsNameEachControl)
{
    EXPECT_EQ(view.folderCombo()->toolTip(), "Folder to search");
    EXPECT_EQ(view.patternCombo()->toolTip(),
              "Enter the pattern to search for, or pick a previous one from the dropdown list. ");
    EXPECT_EQ(view.searchButton()->toolTip(),
              "Start the search. While running this is labeled 'Cancel' and can be used to abort the search");
    EXPECT_EQ(view.selectFolderButton()->toolTip(),
              "Use browser dialog to select a folder for starting the search");
    EXPECT_EQ(view.resultsPane()->toolTip(), "Search results are displayed here. Double-click to open the file.");
    EXPECT_TRUE(view.includeCombo()->toolTip().startsWith("Use a simple Windows-style file pattern"));
}

TEST_F(ViewTest, RealSearchFillsPaneAndResultsInStep)
{
    SearchTree tree;
    fill("  " + tree.path() + " ", "  foo ");
    view.onSearch();
    EXPECT_EQ(view.searchButton()->text(), "Cancel");
    EXPECT_TRUE(view.isBusy());
    EXPECT_EQ(view.patternCombo()->currentText(), "foo") << "the field is trimmed";
    ASSERT_TRUE(waitIdle());

    EXPECT_TRUE(view.messages.isEmpty()) << view.messages.value(0).toStdString();
    EXPECT_EQ(view.searchButton()->text(), "Search");
    // The runner is released once the end of the search has arrived.
    EXPECT_EQ(view.runner(), nullptr);
    EXPECT_EQ(view.searchFolder(), tree.path());

    const QByteArrayList results = allResults(view);
    const QStringList pane = paneLines(*view.resultsPane());
    ASSERT_GT(results.size(), 10);
    expectPaneInStep();
    // The first two entries are the "Searching..." notice and a blank line, written before any
    // grep output.
    EXPECT_EQ(results[0], "Searching...");
    EXPECT_EQ(results[1], "");
    EXPECT_EQ(pane[0], "Searching...");
    EXPECT_EQ(pane[1], "");

    // Entry i and pane line i tell of the same thing.
    const QByteArray folder = QFile::encodeName(tree.path()) + '/';
    // Grep output starts at index 2. With context output, grep separates groups with "--". The
    // pane shows such an entry as a row of dashes and has no file or number to compare.
    for (int i = 2; i < results.size(); ++i) {
        // Entries are the full path, a tab and the line number. The last tab is used, so the
        // number is split off even if the name itself contains a tab.
        const int tab = results[i].lastIndexOf('\t');
        if (pane[i] == "---------------") {
            EXPECT_TRUE(results[i].contains("--"));
            continue;
        }
        ASSERT_GT(tab, 0) << pane[i].toStdString();
        // Drops the searched folder and its slash, then escapes the rest. For example,
        // "/tmp/x/sub/a.c" under "/tmp/x" becomes "sub/a.c", as the pane shows.
        const QByteArray file = escapedName(results[i].left(tab).mid(folder.size()));
        const QString number = QString::fromLatin1(results[i].mid(tab + 1));
        EXPECT_TRUE(pane[i].startsWith(QString::fromLatin1(file) + ", +" + number)) << pane[i].toStdString();
    }
    // A matching line reads "name, +N", padding and a tab, then the text. A context line has "--"
    // after the padding, as in the "sub/a.c, +1" line.
    EXPECT_TRUE(pane.contains(QString::fromUtf8("latin1.txt, +1      \tcaf\u00e9 foo")));
    EXPECT_TRUE(pane.contains("sub/a.c, +3      \tfoo bar foo"));
    EXPECT_TRUE(pane.contains("sub/a.c, +1    --\tone"));
    // Twelve red pieces, every one of them the pattern, so only the matches are highlighted.
    const QStringList red = redTexts(*view.resultsPane());
    EXPECT_EQ(red.size(), 12);
    EXPECT_EQ(red.count("foo"), red.size());
}

namespace {

// The longest line that reaches an object in UPM_LINE.
class LineSizeFilter : public QObject
{
public:
    // Size of the longest single line seen in any UPM_LINE event so far.
    qsizetype longest = 0;
    // Returns false, so each event still reaches the view; the filter only measures.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == UPM_LINE) {
            // Relies on every UPM_LINE event being a PipeLineEvent.
            const auto *lines = static_cast<PipeLineEvent *>(event);
            for (qsizetype i = 0; i < lines->lineCount(); ++i)
                longest = std::max(longest, lines->line(i).size());
        }
        return false;
    }
};

// grep's output for a search, read whole.
QByteArrayList wholeGrepOutput(const SearchRequest &request)
{
    // Runs grep with the same program, arguments and environment that the view uses, with stderr
    // merged in. It waits up to 60 s and splits the output on newlines, so a trailing newline
    // leaves a last empty element.
    QProcess grep;
    grep.setProgram(unquotedPath(request.grepPath));
    grep.setArguments(grepArguments(request));
    grep.setEnvironment(grepEnvironment(QProcessEnvironment::systemEnvironment()));
    grep.setProcessChannelMode(QProcess::MergedChannels);
    grep.start();
    EXPECT_TRUE(grep.waitForFinished(60000));
    return grep.readAll().split('\n');
}

} // namespace

// A line of megabytes never reaches the view whole, and its pane line is
// the one that the whole line makes.
TEST_F(ViewTest, ALineOfMegabytesShowsAsTheWholeLineWould)
{
    SearchTree tree;
    QByteArray text = QByteArray("caf\xc3\xa9 ");
    for (int i = 0; i < 50; ++i)
        text += QByteArray(100000, 'x') + " foo ";
    tree.write("long.txt", "before\n" + text + "\nafter foo\n");
    const QByteArray file = QFile::encodeName(tree.path()) + "/long.txt";
    QByteArray line;
    for (const QByteArray &output : wholeGrepOutput(fooRequest(tree.path())))
        if (output.contains("long.txt") && output.size() > text.size())
            line = output;
    ASSERT_FALSE(line.isEmpty());

    // Installed on the view to measure what arrives. The limit of 256 KiB checked below is far
    // under the 5 MB line, so the line must be cut before it reaches the view.
    LineSizeFilter sizes;
    view.installEventFilter(&sizes);
    fill(tree.path(), "foo");
    view.onSearch();
    ASSERT_TRUE(waitIdle(60000));
    EXPECT_TRUE(view.messages.isEmpty()) << view.messages.value(0).toStdString();
    EXPECT_LT(sizes.longest, 256 * 1024) << "what reaches the view";

    const int at = int(allResults(view).indexOf(file + "\t2"));
    ASSERT_GT(at, 1);
    // A fresh parser given the whole grep line yields the pane line the view should have shown, so
    // both the text and the red pieces are compared with it.
    GrepOutputParser parser;
    const QString whole = paneLine(parser.parse(line, QFile::encodeName(tree.path())));
    EXPECT_EQ(view.resultsPane()->lineText(at) + "\n", whole);
    QStringList shownRed;
    for (const ColouredPiece &piece : view.resultsPane()->linePieces(at))
        if (piece.colour == PieceColour::Red)
            shownRed.append(piece.text);
    EXPECT_EQ(shownRed, redTexts(parser.parse(line, QFile::encodeName(tree.path()))));
    EXPECT_GT(shownRed.size(), 40);
    // The shown text starts with an ellipsis and x's, not with "café": the start of the line is
    // cut away.
    EXPECT_TRUE(whole.startsWith(QString::fromUtf8("long.txt, +2      \t\u2026xxx"))) << whole.left(40).toStdString();
    expectPaneInStep();
}

// The folder "-r" is relative to the current directory and must be passed as a path, not taken as
// grep's option. The result names "-r/dash.c".
TEST_F(ViewTest, FileTypesAndFolderNamedLikeAnOption)
{
    SearchTree tree;
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(tree.path()));
    fill("-r", "foo", "*.c;*.h");
    view.onSearch();
    // The wait result is kept so the directory is restored before ASSERT_TRUE can return early.
    const bool idle = waitIdle();
    QDir::setCurrent(previous);
    ASSERT_TRUE(idle);
    EXPECT_EQ(allResults(view), (QByteArrayList{"Searching...", "", "-r/dash.c\t1"}));
    EXPECT_EQ(paneLines(*view.resultsPane()).value(2), "dash.c, +1      \tfoo in dash");
}

// A pattern of spaces only trims to empty. The search is refused with a message, and nothing is
// started.
TEST_F(ViewTest, EmptyPatternStartsNothing)
{
    fill("/tmp", "   ");
    view.onSearch();
    EXPECT_EQ(view.messages, QStringList{"You must have a pattern to search for displayed"});
    EXPECT_FALSE(view.isBusy());
    EXPECT_EQ(view.runner(), nullptr);
    EXPECT_EQ(view.searchButton()->text(), "Search");
}

TEST_F(ViewTest, MissingGrepIsReportedWithTheCommandLine)
{
    view.setGrepPath("/nonexistent/grep");
    // In the expected message, the folder's backslash becomes a slash ("C:/src"), and the
    // pattern's backslash is doubled inside its quotes. "*.c;*.h" gives one --include for each
    // pattern.
    fill("C:\\src", "a\\b", "*.c;*.h");
    view.onSearch();
    ASSERT_EQ(view.messages.size(), 1);
    EXPECT_EQ(view.messages[0],
              "Failed to create '\"/nonexistent/grep\" --line-buffered --with-filename --null --line-number"
              " --context=2 --devices=skip --color=always --binary-files=text --perl-regexp'"
              " console program\n\nArguments:\n --recursive --ignore-case --word-regexp"
              " --include='*.c' --include='*.h' --regexp=\"a\\\\b\" \"C:/src\"");
    EXPECT_FALSE(view.isBusy());
    EXPECT_EQ(view.searchButton()->text(), "Search");
    EXPECT_EQ(view.searchFolder(), "C:/src");

    // The failed start's end notice arrives later and changes nothing.
    QCoreApplication::processEvents();
    // Delivers the end notice posted by the failed start. The results stay at the two leading
    // entries.
    QCoreApplication::sendPostedEvents(&view);
    EXPECT_FALSE(view.isBusy());
    EXPECT_EQ(allResults(view), (QByteArrayList{"Searching...", ""}));
}

TEST_F(ViewTest, SecondClickCancelsARunningSearch)
{
    QTemporaryDir bin;
    // slowgrep is a link to the test child. Its first line of output, "started", is the third
    // entry, so waiting for three entries shows that it runs.
    ASSERT_TRUE(QFile::link(testChild(), bin.path() + "/slowgrep"));
    view.setGrepPath(bin.path() + "/slowgrep");
    fill("/tmp", "foo");
    view.onSearch();
    ASSERT_TRUE(view.isBusy());
    QDeadlineTimer started(10000);
    while (allResults(view).size() < 3 && !started.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    ASSERT_EQ(allResults(view).value(2), "started");

    QElapsedTimer clock;
    clock.start();
    // The second click cancels. The button keeps "Cancel" until the end notice arrives, and the
    // whole cancel must finish within 5 s.
    view.onSearch();
    EXPECT_EQ(view.searchButton()->text(), "Cancel") << "until the end arrives";
    ASSERT_TRUE(waitIdle());
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(view.searchButton()->text(), "Search");
    EXPECT_EQ(view.runner(), nullptr);
    expectPaneInStep();
}

TEST_F(ViewTest, ClosingTheViewDuringASearchEndsTheChild)
{
    QTemporaryDir bin;
    ASSERT_TRUE(QFile::link(testChild(), bin.path() + "/slowgrep"));
    // A separate view, so it can be destroyed while its search runs without touching the fixture's
    // view.
    auto doomed = std::make_unique<TestView>(settings);
    doomed->initialUpdate();
    doomed->setGrepPath(bin.path() + "/slowgrep");
    doomed->folderCombo()->setEditText("/tmp");
    doomed->patternCombo()->setEditText("foo");
    doomed->onSearch();
    ASSERT_NE(doomed->runner(), nullptr);
    const pid_t child = doomed->runner()->pid();
    ASSERT_GT(child, 0);
    doomed.reset();
    // kill with signal 0 only tests for the process. A result of -1 shows the child is gone once
    // the view's destructor returns.
    EXPECT_EQ(::kill(child, 0), -1);
    QCoreApplication::processEvents(); // nothing is delivered to the gone view
}

TEST_F(ViewTest, EditCommandsFollowTheFocusedField)
{
    view.show();
    view.activateWindow();
    view.patternCombo()->setEditText("needle");
    view.patternCombo()->lineEdit()->setFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(view.patternCombo()->hasFocus());
    // For the pattern field, both copy and paste are offered. Select all, copy, cut and undo all
    // act on its line edit.
    EXPECT_TRUE(view.copyEnabled());
    EXPECT_TRUE(view.pasteEnabled());
    view.editSelectAll();
    view.editCopy();
    EXPECT_EQ(QApplication::clipboard()->text(), "needle");
    view.editCut();
    EXPECT_EQ(view.patternCombo()->currentText(), "");
    view.editUndo();
    EXPECT_EQ(view.patternCombo()->currentText(), "needle");

    // Adds one result line by hand, and linesAppended makes the pane show it, without running
    // grep.
    view.onGrepLine("result text");
    view.resultsPane()->linesAppended();
    view.resultsPane()->setFocus();
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.copyEnabled());
    EXPECT_FALSE(view.pasteEnabled());
    QApplication::clipboard()->setText("kept");
    view.editCopy();
    EXPECT_EQ(QApplication::clipboard()->text(), "kept") << "nothing selected, nothing copied";
    view.editSelectAll();
    view.editCopy();
    // Copying from the pane yields each selected line with its newline.
    EXPECT_EQ(QApplication::clipboard()->text(), "result text\n");
    view.editPaste();
    EXPECT_EQ(paneLines(*view.resultsPane()), QStringList{"result text"});
}

namespace {

// Keys go to the field as a keyboard sends them: to the combo box, which
// has the focus and hands them to its edit field.
void typeInto(QWidget *widget, const QString &text)
{
    // Each character is sent as a press and a release with key code 0 and the character as the
    // text, to the combo box rather than its line edit.
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

void pressEnter(QWidget *widget)
{
    // Enter is Key_Return carrying "\r", as a keyboard sends it.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, "\r");
    QApplication::sendEvent(widget, &release);
}

} // namespace

TEST_F(ViewTest, FieldsKeepExactlyWhatWasTypedOrPasted)
{
    SearchTree tree;
    // The history is stored with "\r\n" between items. Calling initialUpdate again loads it into
    // the combo, where "<Empty>" becomes the last, empty item.
    settings.setString(SettingKey::PatternHistory, QString::fromUtf8("pipeline\r\nCAF\u00e9\r\n<Empty>"));
    view.initialUpdate();
    view.show();
    view.activateWindow();
    view.folderCombo()->setEditText(tree.path());
    QComboBox *field = view.patternCombo();
    QLineEdit *pattern = field->lineEdit();
    pattern->setFocus();
    pattern->clear();
    QCoreApplication::processEvents();
    ASSERT_TRUE(field->hasFocus());

    typeInto(field, "pipe");
    // Typing "pipe" must not be completed to "pipeline" from the history.
    EXPECT_EQ(view.patternCombo()->currentText(), "pipe") << "nothing completed from the history";
    pressEnter(field);
    EXPECT_TRUE(view.isBusy()) << "Enter searches";
    EXPECT_EQ(view.patternCombo()->currentText(), "pipe");
    // Each search puts its pattern at the front of the history, ahead of older entries.
    EXPECT_TRUE(settings.string(SettingKey::PatternHistory).startsWith("pipe\r\npipeline\r\n"));
    ASSERT_TRUE(waitIdle());

    pattern->clear();
    QApplication::clipboard()->setText(QString::fromUtf8("CAF\u00c9"));
    pattern->paste();
    pressEnter(field);
    EXPECT_EQ(view.patternCombo()->currentText(), QString::fromUtf8("CAF\u00c9"));
    // The pasted "CAFÉ" is kept as typed and stored as its own entry, apart from "CAFé".
    EXPECT_TRUE(settings.string(SettingKey::PatternHistory).startsWith(QString::fromUtf8("CAF\u00c9\r\npipe\r\n")));
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(view.messages.isEmpty()) << view.messages.value(0).toStdString();

    // The history is still offered as a list.
    QStringList items;
    for (int i = 0; i < view.patternCombo()->count(); ++i)
        items.append(view.patternCombo()->itemText(i));
    EXPECT_EQ(items, (QStringList{QString::fromUtf8("CAF\u00c9"), "pipe", "pipeline", QString::fromUtf8("CAF\u00e9"), ""}));
}

TEST_F(ViewTest, EnterInAnyFieldStartsTheSearch)
{
    SearchTree tree;
    view.show();
    // Enter in each of the three fields starts a search, and each search must finish with real
    // results before the next field is tried.
    for (QComboBox *field : {view.folderCombo(), view.patternCombo(), view.includeCombo()}) {
        fill(tree.path(), "foo");
        field->lineEdit()->setFocus();
        pressEnter(field);
        EXPECT_TRUE(view.isBusy()) << field->objectName().toStdString();

        ASSERT_TRUE(waitIdle());

        EXPECT_GT(allResults(view).size(), 10) << field->objectName().toStdString();
    }
    EXPECT_TRUE(view.messages.isEmpty()) << view.messages.value(0).toStdString();
}
