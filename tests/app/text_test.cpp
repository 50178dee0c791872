// Windows-1252 text, the spelling dictionaries and the window layout.
#include "core/languages.h"
#include "vellumo/ocr.h"
#include "core/spellchecker.h"
#include "core/windowlayout.h"
#include "core/wintext.h"

#include <gtest/gtest.h>

TEST(WinText, ConvertsBothWays)
{
    // Converting the text back must give exactly these bytes again, so each byte needs a single
    // character that maps back to it.
    const QByteArray bytes("caf\xE9 \x80 5 \x93quoted\x94 \x91it\x92s\x85");
    const QString text = fromWindows1252(bytes);
    EXPECT_EQ(text, QString::fromUtf8("café € 5 “quoted” ‘it’s…"));
    EXPECT_EQ(toWindows1252(text), bytes);
    // A CR LF pair becomes one LF on reading, and a lone LF is left as it is.
    EXPECT_EQ(fromWindows1252("one\r\ntwo\n"), "one\ntwo\n");
    // The emoji takes two UTF-16 units yet yields one '?', like the one-unit characters beside it.
    EXPECT_EQ(toWindows1252(QString::fromUtf8("Ωmega ✓ 😀 ok")), "?mega ? ? ok")
        << "a character the code page lacks becomes one question mark";
    EXPECT_EQ(toWindows1252(QString(QChar(0xFFFD))), "?");
}

TEST(SpellChecker, EveryLanguageHasADictionary)
{
    SpellChecker speller;
    // Eleven entries, and the loop below requires a dictionary for each of them.
    ASSERT_EQ(languageItems().size(), 11u);
    for (const LanguageItem &item : languageItems())
        EXPECT_TRUE(speller.isInstalled(QString::fromLatin1(item.dictionary))) << item.name;
    EXPECT_FALSE(speller.isInstalled("xx_XX"));
    EXPECT_TRUE(speller.setDictionary("es_ES"));
    EXPECT_FALSE(speller.isCorrect("casaa"));
    // A failed setDictionary leaves no dictionary at all, not the Spanish one set before it. That
    // is why the next check accepts any word.
    EXPECT_FALSE(speller.setDictionary("xx_XX"));
    EXPECT_FALSE(speller.hasDictionary());
    EXPECT_TRUE(speller.isCorrect("qqqzzz")) << "no dictionary marks nothing";
}

TEST(SpellChecker, MarksWordsTheLanguageDoesNotKnow)
{
    // Each sentence holds a known word and a misspelling made by one added letter. Only the
    // misspelling may be marked, and its span is cut from the text to compare.
    const struct
    {
        int language;
        const char *text;
        QStringList marked;
    } cases[] = {
        {kLanguageGerman, "Das Haus und das Hauss", {"Hauss"}},
        {kLanguageFinnish, "talo ja talox", {"talox"}},
        {kLanguageEnglish, "the house and the hous", {"hous"}},
        {kLanguageFrench, "la maison et la maisonn", {"maisonn"}},
    };
    SpellChecker speller;
    for (const auto &c : cases) {
        // ASSERT stops the test at once if a language's dictionary cannot be set, instead of
        // comparing against no marks.
        ASSERT_TRUE(speller.setDictionary(QString::fromLatin1(languageByCode(c.language)->dictionary)));
        const QString text = QString::fromLatin1(c.text);
        QStringList marked;
        for (const WordSpan &span : speller.misspelled(text))
            marked.append(text.mid(span.start, span.length));
        EXPECT_EQ(marked, c.marked) << c.text;
    }
}

// Apostrophes and hyphens inside a word keep it whole. A lone "--" and the digits "42" give no
// word, and non-ASCII letters count as letters.
TEST(SpellChecker, WordsAreRunsOfLetters)
{
    const QString text = QString::fromUtf8("l'école, don't -- 42 Grüße co-op ");
    QStringList words;
    for (const WordSpan &span : SpellChecker::words(text))
        words.append(text.mid(span.start, span.length));
    EXPECT_EQ(words, (QStringList{"l'école", "don't", QString::fromUtf8("Grüße"), "co-op"}));
}

// Each row ties a command to a name and a code. Every code in the table is a distinct power of
// two.
TEST(Languages, CommandsNamesAndCodes)
{
    const struct
    {
        int command;
        const char *name;
        int code;
    } table[] = {
        {32850, "English", 1},   {32851, "Danish", 256},  {32852, "Dutch", 1024},  {32853, "Finnish", 2048},
        {32854, "French", 4},    {32855, "German", 8},    {32856, "Italian", 16},  {32857, "Norwegian", 512},
        {32858, "Portuguese", 64}, {32859, "Spanish", 32}, {32860, "Swedish", 128},
    };
    for (const auto &row : table) {
        const LanguageItem *item = languageByCommand(row.command);
        ASSERT_NE(item, nullptr);
        EXPECT_STREQ(item->name, row.name);
        EXPECT_EQ(item->code, row.code);
        // The pointers are compared, so the lookup by code must return the very entry found by
        // command.
        EXPECT_EQ(languageByCode(row.code), item);
    }
    // 3 is no single entry's code, and 32861 is one past the last command in the table.
    EXPECT_EQ(languageByCode(3), nullptr);
    EXPECT_EQ(languageByCommand(32861), nullptr);
}

TEST(WindowLayout, SideBySideOrFullScreen)
{
    // On both screens tested, the frame is 3/10 of the width and 3/4 of the height, at 1/6 of the
    // width and 1/8 of the height. The text window starts where the frame ends: 213 + 384 = 597.
    const WindowLayout both = computeWindowLayout(QSize(1280, 1024), true);
    EXPECT_EQ(both.frame, QRect(213, 128, 384, 768));
    EXPECT_EQ(both.textWindow, QRect(597, 128, 384, 768));
    EXPECT_TRUE(both.textWindowShown);

    const WindowLayout full = computeWindowLayout(QSize(1280, 1024), false);
    // Full screen leaves one pixel at left and top. The text window keeps the frame's size but
    // starts at x = 1280, the screen's width.
    EXPECT_EQ(full.frame, QRect(1, 1, 1279, 904));
    EXPECT_EQ(full.textWindow, QRect(1280, 1, 1279, 904)) << "hidden just beyond the right edge";
    EXPECT_FALSE(full.textWindowShown);

    EXPECT_EQ(computeWindowLayout(QSize(1920, 1080), true).frame, QRect(320, 135, 576, 810));
    // frameBeside ends the frame where the text window starts (700 − 300 = 400), and
    // textWindowBeside starts at the frame's right edge (10 + 300 = 310). Top and size are kept in
    // both.
    EXPECT_EQ(frameBeside(QRect(700, 50, 300, 400)), QRect(400, 50, 300, 400));
    EXPECT_EQ(textWindowBeside(QRect(10, 20, 300, 400)), QRect(310, 20, 300, 400));
}
