// Stored histories: splitting a stored value and saving a field's history.
#include "printers.h"

#include "core/history.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Builds items named prefix01 onwards, with the number zero-padded to two digits, such as a01 to
// a25.
QStringList numbered(const char *prefix, int count)
{
    QStringList items;
    for (int i = 1; i <= count; ++i)
        items.append(QString::fromLatin1(prefix) + QString::number(i).rightJustified(2, u'0'));
    return items;
}

// Stored histories separate their entries with CR LF.
QString joined(const QStringList &entries)
{
    return entries.join(QStringLiteral("\r\n"));
}

} // namespace

TEST(History, TokensDropBlankLinesAndPadding)
{
    const struct
    {
        const char *value;
        QStringList tokens;
    } cases[] = {
        {"", {}},
        {"\r\n\r\n", {}},
        {"  foo \r\n\r\n   \n\tbar\r", {"foo", "bar"}},
        {"<Empty>\r\nx", {"<Empty>", "x"}},
        {"a\rb\nc\r\n\n\rd", {"a", "b", "c", "d"}},
        {"one entry with blanks inside", {"one entry with blanks inside"}},
    };
    // Any CR or LF ends an entry. Each entry is trimmed and empty ones are dropped, while <Empty>
    // is kept as text.
    for (const auto &c : cases)
        EXPECT_EQ(historyTokens(QString::fromLatin1(c.value)), c.tokens) << c.value;
}

TEST(History, CurrentTextThenTwentyItemsThenEmpty)
{
    // The current text is trimmed and put first, followed by only the first twenty items, a01 to
    // a20. With no empty item among them, <Empty> is stored at the end and shows as an empty list
    // item.
    const SavedHistory saved = saveHistory(SettingKey::PatternHistory, "  now ", numbered("a", 25));
    const QStringList kept = QStringList{"now"} + numbered("a", 20);
    EXPECT_EQ(saved.value, joined(kept + QStringList{"<Empty>"}));
    EXPECT_EQ(saved.listItems, kept + QStringList{""});
    EXPECT_EQ(saved.editText, "now");
    EXPECT_TRUE(saved.messages.isEmpty());
}

TEST(History, RepeatsAreDroppedAndCountAgainstTheTwenty)
{
    // Duplicates are compared case-sensitively and the first one is kept. A blank current text, an
    // empty item and a literal <Empty> all count as the empty entry. Only the first twenty items
    // are read, so "late" is never seen and the trailing <Empty> is still added.
    const struct
    {
        const char *name;
        QString current;
        QStringList items;
        QStringList entries; // stored, in order
    } cases[] = {
        {"first occurrence wins", "b", {"a", "b", "a", "", "c"}, {"b", "a", "<Empty>", "c"}},
        {"case matters", "Foo", {"foo", "FOO", "Foo"}, {"Foo", "foo", "FOO", "<Empty>"}},
        {"only twenty items are looked at", "cur", QStringList(25, "x") + QStringList{"late"},
         {"cur", "x", "<Empty>"}},
        {"empty current text", "   ", {"a", "", "b"}, {"<Empty>", "a", "b"}},
        {"stored sign in the list", "q", {"<Empty>", "r"}, {"q", "<Empty>", "r"}},
    };
    for (const auto &c : cases) {
        const SavedHistory saved = saveHistory(SettingKey::PatternHistory, c.current, c.items);
        EXPECT_EQ(saved.value, joined(c.entries)) << c.name;
        QStringList list = c.entries;
        // The list shows every stored <Empty> as an empty item.
        list.replaceInStrings(QRegularExpression("^<Empty>$"), QString());
        EXPECT_EQ(saved.listItems, list) << c.name;
    }
}

TEST(History, EmptyFieldShowsEmptyAndIsStoredAsTheSign)
{
    // An empty field is stored as <Empty> in first place, and no second one is added at the end.
    const SavedHistory saved = saveHistory(SettingKey::IncludeFiles, "", {"*.c", "*"});
    EXPECT_EQ(saved.value, "<Empty>\r\n*.c\r\n*");
    EXPECT_EQ(saved.listItems, (QStringList{"", "*.c", "*"}));
    EXPECT_EQ(saved.editText, "");
}

TEST(History, FolderHistoryNeverStoresTheEmptySign)
{
    const struct
    {
        QString current;
        QStringList items;
        const char *value;
        QStringList list;
    } cases[] = {
        // The line break goes in before "<Empty>" is skipped.
        {"/b", {"/a"}, "/b\r\n/a\r\n", {"/b", "/a"}},
        {"", {"/a", ""}, "/a", {"/a"}},
        {"  ", {}, "", {}},
        {"/a", {"", "/c"}, "/a\r\n\r\n/c", {"/a", "/c"}},
    };
    // A separator is written before every entry but the first, even when the empty entry itself is
    // skipped. So "/b" followed by the appended empty entry ends in CR LF, while an empty current
    // text in first place leaves nothing.
    for (const auto &c : cases) {
        const SavedHistory saved = saveHistory(SettingKey::SearchFolders, c.current, c.items);
        EXPECT_EQ(saved.value, c.value) << c.current.toStdString();
        EXPECT_EQ(saved.listItems, c.list) << c.current.toStdString();
        EXPECT_EQ(saved.editText, c.current.trimmed());
        EXPECT_FALSE(saved.value.contains("<Empty>"));
        EXPECT_EQ(historyTokens(saved.value), c.list) << "loads back without blank entries";
    }
}

TEST(History, ItemsOfAThousandCharactersAreDroppedWithAMessage)
{
    // 1000 characters is the first length dropped; 999 stays. Each dropped item gives one message,
    // and the list still ends with the empty item.
    const QString tooLong(1000, u'x');
    const QString longest(999, u'y');
    const SavedHistory saved =
        saveHistory(SettingKey::IncludeFiles, "cur", {tooLong, longest, tooLong + "z"});
    EXPECT_EQ(saved.messages, QStringList(2, "Include Files entry is too big (>= 1000 chars) -- ignoring"));
    EXPECT_EQ(saved.listItems, (QStringList{"cur", longest, ""}));
}
