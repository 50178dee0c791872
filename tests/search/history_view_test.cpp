// The form's histories: loaded at set-up, saved by every search, and the
// Select Folder button with its browser.
#include "printers.h"

#include "gui/trawlexview.h"

#include <QComboBox>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Records messages and folder-browser calls instead of showing dialogs, so tests can check what
// the form asked and reported.
class HistoryView : public TrawlexView
{
public:
    using TrawlexView::TrawlexView;
    QStringList messages;
    // The browser's answer; empty: cancelled.
    QString browsed;
    QStringList browserStarts;
    QStringList browserTitles;

protected:
    void showMessage(const QString &text) override { messages.append(text); }
    // Logs the start folder and title, then answers with browsed, or reports a cancel when browsed
    // is empty.
    bool getFolderName(QString &folder, const QString &startFolder, const QString &title) override
    {
        browserStarts.append(startFolder);
        browserTitles.append(title);
        if (browsed.isEmpty())
            return false;
        folder = browsed;
        return true;
    }
};

QStringList listOf(const QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items.append(combo->itemText(i));
    return items;
}

// Each test gets its own temporary INI file. Members are initialised in the order declared, so the
// file name exists before the settings object is built from it. The view is created only by start.
class HistoryViewTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString file = dir.path() + "/trawlex.ini";
    TrawlexSettings settings{file};
    std::unique_ptr<HistoryView> view;

    // Settings written before start are what initialUpdate loads into the three fields.
    void start()
    {
        view = std::make_unique<HistoryView>(settings);
        view->initialUpdate();
        view->setGrepPath(dir.path() + "/no-grep-here"); // searches save, then fail to start
    }
    // Reads a key straight from the INI file under the Settings group, as a later start would find
    // it.
    QString stored(const char *key) const
    {
        return QSettings(file, QSettings::IniFormat).value(QString("Settings/") + key).toString();
    }
    void search(const QString &pattern)
    {
        view->patternCombo()->setEditText(pattern);
        view->onSearch();
    }
};

} // namespace

TEST_F(HistoryViewTest, StoredValuesFillTheFields)
{
    // Pattern entries are trimmed, blank lines are dropped and <Empty> loads as an empty item,
    // with the stored order kept.
    settings.setString(SettingKey::PatternHistory, "  foo \r\n\r\n<Empty>\r\n  \r\nbar baz\r\n");
    settings.setString(SettingKey::IncludeFiles, "*.h\r\n*.c\r\n*");
    settings.setString(SettingKey::SearchFolders, "/srv/zeta\r\n/srv/Alpha\r\n/srv/beta\r\n");
    start();
    EXPECT_EQ(view->patternCombo()->currentText(), "foo");
    EXPECT_EQ(listOf(view->patternCombo()), (QStringList{"foo", "", "bar baz"})) << "history order";
    // The first stored entry becomes the field text, while the include and folder lists come out
    // sorted.
    EXPECT_EQ(view->includeCombo()->currentText(), "*.h");
    EXPECT_EQ(listOf(view->includeCombo()), (QStringList{"*", "*.c", "*.h"})) << "sorted";
    EXPECT_EQ(view->folderCombo()->currentText(), "/srv/zeta");
    EXPECT_EQ(listOf(view->folderCombo()), (QStringList{"/srv/Alpha", "/srv/beta", "/srv/zeta"}));
    EXPECT_EQ(view->searchFolder(), "/srv/zeta");
}

TEST_F(HistoryViewTest, EmptyPatternEntryLoadsAsAnEmptyField)
{
    settings.setString(SettingKey::PatternHistory, "<Empty>\r\nfoo");
    start();
    EXPECT_EQ(view->patternCombo()->currentText(), "");
    EXPECT_EQ(listOf(view->patternCombo()), (QStringList{"", "foo"}));
}

TEST_F(HistoryViewTest, NothingStoredGivesTheDefaults)
{
    // With nothing stored, the pattern list is empty, the file pattern is * and the folder is the
    // home folder.
    start();
    EXPECT_EQ(view->patternCombo()->currentText(), "");
    EXPECT_EQ(view->patternCombo()->count(), 0);
    EXPECT_EQ(view->includeCombo()->currentText(), "*");
    EXPECT_EQ(listOf(view->includeCombo()), QStringList{"*"});
    EXPECT_EQ(view->folderCombo()->currentText(), QDir::homePath());
    EXPECT_EQ(listOf(view->folderCombo()), QStringList{QDir::homePath()});
}

TEST_F(HistoryViewTest, EverySearchStoresTheThreeHistoriesNewestFirst)
{
    start();
    // The folder text has blanks around it and is stored trimmed.
    view->folderCombo()->setEditText(" /srv/src ");
    view->includeCombo()->setEditText("*.c;*.h");
    search("  first ");
    search("second");
    // Searching for "first" again moves it to the top instead of adding a second copy.
    search("first");
    EXPECT_EQ(view->messages.size(), 3) << "each start fails: no grep here";
    EXPECT_EQ(stored("Pattern History"), "first\r\nsecond\r\n<Empty>");
    EXPECT_EQ(listOf(view->patternCombo()), (QStringList{"first", "second", ""}));
    EXPECT_EQ(view->patternCombo()->currentText(), "first");
    // The file-pattern list is sorted, so its empty item comes first.
    EXPECT_EQ(stored("Include Files"), "*.c;*.h\r\n<Empty>\r\n*");
    // The folder history ends in CR LF because the empty entry's separator is written even though
    // the sign is not.
    EXPECT_EQ(stored("Search Folders"), "/srv/src\r\n" + QDir::homePath() + "\r\n");
    EXPECT_EQ(view->folderCombo()->currentText(), "/srv/src");
    EXPECT_EQ(view->searchFolder(), "/srv/src");

    // The next start finds them again.
    view.reset();
    // Destroying the view and starting a new one reads the same file back.
    start();
    EXPECT_EQ(view->patternCombo()->currentText(), "first");
    EXPECT_EQ(listOf(view->patternCombo()), (QStringList{"first", "second", ""}));
    EXPECT_EQ(view->folderCombo()->currentText(), "/srv/src");
}

TEST_F(HistoryViewTest, TwentyFiveItemsKeepTheCurrentTextTwentyAndEmpty)
{
    start();
    QStringList items;
    for (int i = 1; i <= 25; ++i)
        items.append(QString("p%1").arg(i, 2, 10, QChar('0')));
    // With twenty-five items ahead of the search, the current text, twenty items and the empty
    // entry are stored. The list then holds those 22, with the empty item last.
    view->patternCombo()->addItems(items);
    search("current");
    const QStringList expected = QStringList{"current"} + items.mid(0, 20) + QStringList{"<Empty>"};
    EXPECT_EQ(stored("Pattern History"), expected.join("\r\n"));
    EXPECT_EQ(view->patternCombo()->count(), 22);
    EXPECT_EQ(view->patternCombo()->itemText(21), "");
}

TEST_F(HistoryViewTest, AnOverlongStoredEntryIsReportedAndDropped)
{
    const QString huge(1200, u'h');
    settings.setString(SettingKey::PatternHistory, "small\r\n" + huge);
    start();
    // The 1,200-character entry is loaded; only saving drops it.
    EXPECT_EQ(view->patternCombo()->count(), 2);
    search("small");
    EXPECT_EQ(view->messages.value(0), "Pattern History entry is too big (>= 1000 chars) -- ignoring");
    // "small" matches the current text, so it is stored once, and the huge entry leaves only a
    // message.
    EXPECT_EQ(stored("Pattern History"), "small\r\n<Empty>");
}

TEST_F(HistoryViewTest, BrowsedFolderBecomesTheFieldAndIsStored)
{
    settings.setString(SettingKey::SearchFolders, "/srv/one");
    start();
    view->browsed = "/srv/two";
    // The browser starts at the folder field's text. Its answer replaces the field, joins the
    // sorted list and is stored first at once, without a search.
    view->onSelectFolder();
    ASSERT_EQ(view->browserStarts, QStringList{"/srv/one"});
    EXPECT_EQ(view->browserTitles.value(0), "Select folder to start searching\r\n"
                                            "           (Files are displayed but cannot be selected)");
    EXPECT_EQ(view->folderCombo()->currentText(), "/srv/two");
    EXPECT_EQ(listOf(view->folderCombo()), (QStringList{"/srv/one", "/srv/two"}));
    EXPECT_EQ(stored("Search Folders"), "/srv/two\r\n/srv/one\r\n");
    EXPECT_TRUE(view->messages.isEmpty());
}

TEST_F(HistoryViewTest, CancelledBrowserChangesNothing)
{
    settings.setString(SettingKey::SearchFolders, "/srv/one");
    start();
    view->folderCombo()->setEditText("/srv/typed");
    view->onSelectFolder();
    // A cancelled browser reports GetFolderName failed and leaves both the typed text and the
    // stored history as they were.
    EXPECT_EQ(view->browserStarts, QStringList{"/srv/typed"});
    EXPECT_EQ(view->messages, QStringList{"GetFolderName failed"});
    EXPECT_EQ(view->folderCombo()->currentText(), "/srv/typed");
    EXPECT_EQ(stored("Search Folders"), "/srv/one");
}

TEST_F(HistoryViewTest, EmptyFolderFieldStartsTheBrowserAtTheStoredFolder)
{
    settings.setString(SettingKey::SearchFolders, "/srv/last\r\n/srv/older");
    start();
    view->folderCombo()->setEditText("   ");
    view->browsed = "/srv/new";
    // A blank field is not offered to the browser, which starts at the newest stored folder
    // instead.
    view->onSelectFolder();
    EXPECT_EQ(view->browserStarts, QStringList{"/srv/last"});
    EXPECT_EQ(stored("Search Folders"), "/srv/new\r\n/srv/last\r\n/srv/older\r\n");
}

TEST_F(HistoryViewTest, EmptyFolderFieldWithoutHistoryStartsAtHome)
{
    start();
    // Clearing the stored folders and the list after start leaves only home to fall back on.
    settings.setString(SettingKey::SearchFolders, "");
    view->folderCombo()->clear();
    view->folderCombo()->setEditText("");
    view->onSelectFolder();
    EXPECT_EQ(view->browserStarts, QStringList{QDir::homePath()});
    // Home is put into the field and stored before the browser opens, so it stays even though the
    // browser is cancelled.
    EXPECT_EQ(view->folderCombo()->currentText(), QDir::homePath());
    EXPECT_EQ(stored("Search Folders"), QDir::homePath() + "\r\n") << "stored before browsing";
    EXPECT_EQ(view->messages, QStringList{"GetFolderName failed"});
}
