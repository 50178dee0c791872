// Parsing of grep's coloured output into pane pieces and results entries.
#include "printers.h"

#include "grepfixture.h"
#include "greplines.h"

#include "core/grepoutput.h"

#include <gtest/gtest.h>

namespace {

// One pane line: a single line end, at the very end.
void expectOnePaneLine(const GrepResultLine &result, const char *what)
{
    // Joins the pieces back into the text the pane receives, prefix included, so the checks below
    // cover the whole string.
    const QString text = paneLine(result);
    EXPECT_TRUE(text.endsWith(u'\n')) << what;
    EXPECT_EQ(text.count(u'\n'), 1) << what;
    // Each of these characters could start another line or frame in the pane: CR, the Unicode line
    // and paragraph separators, the two noncharacters Qt's text document uses as frame marks, and
    // NUL. None may appear in the parsed text.
    for (QChar c : {QChar(u'\r'), QChar(0x2028), QChar(0x2029), QChar(0xfdd0), QChar(0xfdd1), QChar(0)})
        EXPECT_FALSE(text.contains(c)) << what << " holds U+" << std::hex << int(c.unicode());
}

} // namespace

TEST(GrepOutput, MatchingLineShowsFileRelativeToTheFolder)
{
    GrepOutputParser parser;
    // The folder C:/src is stripped from the file name in the pane prefix. The entry keeps the
    // full path, then a tab and the line number, for opening the file.
    const GrepResultLine result =
        parser.parse(grepLine("C:/src/x.c", "12", ':', "int " + red("foo") + ";"), "C:/src");
    EXPECT_EQ(result.entry, "C:/src/x.c\t12");
    // There are four pieces: the black prefix, "int ", the red "foo", and ";" with the line end
    // appended to it.
    ASSERT_EQ(result.pieces.size(), 4);
    // The prefix pads "+12" with five blanks before the tab. A one-digit number gets six, as the
    // cases in the next test show.
    EXPECT_EQ(result.pieces[0].text, "x.c, +12     \t");
    EXPECT_EQ(result.pieces[0].colour, PieceColour::Black);
    EXPECT_EQ(paneLine(result), "x.c, +12     \tint foo;\n");
    EXPECT_EQ(redTexts(result), QStringList{"foo"});
}

TEST(GrepOutput, ContextSeparatorAndPlainLines)
{
    GrepOutputParser parser;
    // Each case gives grep's raw line, the expected pane text and the expected entry. A context
    // line shows "--" in place of the last two pad blanks. The group separator becomes fifteen
    // dashes in the pane, while its entry keeps grep's escape bytes with a tab turned into a
    // blank. A line that is not a file line passes through unchanged.
    struct Case
    {
        const char *name;
        QByteArray line;
        QString pane;
        QByteArray entry;
    } cases[] = {
        {"context line", grepLine("/t/a.c", "7", '-', "text"), "a.c, +7    --\ttext\n", "/t/a.c\t7"},
        {"five-digit number", grepLine("/t/a.c", "12345", ':', "x"), "a.c, +12345   \tx\n", "/t/a.c\t12345"},
        {"prefix compared without case", grepLine("/T/a.c", "1", ':', "x"), "a.c, +1      \tx\n", "/T/a.c\t1"},
        {"file outside the folder", grepLine("/u/a.c", "1", ':', "x"), "/u/a.c, +1      \tx\n", "/u/a.c\t1"},
        {"group separator", coloured("36", "--"), "---------------\n", "\x1b[36m\x1b[K--\x1b[m\x1b[K"},
        {"separator's tabs become blanks", coloured("36", "--") + "\t", "---------------\n",
         "\x1b[36m\x1b[K--\x1b[m\x1b[K "},
        {"grep's own message", "grep: /t/x: Permission denied", "grep: /t/x: Permission denied\n",
         "grep: /t/x: Permission denied"},
    };
    for (const Case &c : cases) {
        const GrepResultLine result = parser.parse(c.line, "/t");
        EXPECT_EQ(paneLine(result), c.pane) << c.name;
        EXPECT_EQ(result.entry, c.entry) << c.name;
        // None of these lines holds grep's red match colour, so no piece may be red.
        EXPECT_TRUE(redTexts(result).isEmpty()) << c.name;
    }
}

TEST(GrepOutput, ThreeMatchesGiveSevenTextPiecesAlternating)
{
    GrepOutputParser parser;
    // Three red matches split the text into seven pieces that alternate black and red. The line
    // end is added to the last piece, giving "d\n".
    const GrepResultLine result = parser.parse(
        grepLine("f", "1", ':', "a" + red("x") + "b" + red("y") + "c" + red("z") + "d"), "/t");
    ASSERT_EQ(result.pieces.size(), 8) << "the prefix, then seven pieces of text";
    const QStringList texts = {"a", "x", "b", "y", "c", "z", "d\n"};
    for (int i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(result.pieces[i + 1].text, texts[i]);
        EXPECT_EQ(result.pieces[i + 1].colour, i % 2 ? PieceColour::Red : PieceColour::Black);
    }
}

TEST(GrepOutput, TextIsUtf8OrLatin1)
{
    GrepOutputParser parser;
    // The byte 0xE9 is not valid UTF-8, so it is read as Latin-1. The UTF-8 pair C3 A9 decodes to
    // the same é, and file names follow the same rule.
    EXPECT_EQ(paneLine(parser.parse(grepLine("f", "1", ':', "caf\xe9 " + red("foo")), "/t")),
              QString::fromUtf8("f, +1      \tcaf\u00e9 foo\n"));
    EXPECT_EQ(paneLine(parser.parse(grepLine("f", "1", ':', "caf\xc3\xa9 " + red("foo")), "/t")),
              QString::fromUtf8("f, +1      \tcaf\u00e9 foo\n"));
    EXPECT_EQ(paneLine(parser.parse(grepLine("d\xe9j\xe0.txt", "1", ':', "x"), "/t")),
              QString::fromUtf8("d\u00e9j\u00e0.txt, +1      \tx\n"));
    // A byte-wise match may split a UTF-8 character; the text still reads right.
    const GrepResultLine split = parser.parse(grepLine("f", "1", ':', red("\xc3") + "\xa9!"), "/t");
    // The expected text holds é once, with no replacement character for either half of the split
    // pair.
    EXPECT_EQ(paneLine(split), QString::fromUtf8("f, +1      \t\u00e9!\n"));
}

TEST(GrepOutput, NoCharacterCanStartAnotherPaneLine)
{
    GrepOutputParser parser;
    const struct
    {
        const char *name;
        QByteArray line;
    } cases[] = {
        {"CR in the text", grepLine("f", "1", ':', "a\rb " + red("foo") + "\r")},
        {"CR in the file name", grepLine("cr\rname.txt", "1", ':', red("foo"))},
        {"CR in a plain line", "grep: cr\rname: No such file"},
        {"LF in a plain line", "a\nb"},
        {"Unicode separators", grepLine("f", "1", ':', "a\xe2\x80\xa8" "b\xe2\x80\xa9" "c")},
        {"frame marks", grepLine("f", "1", ':', "\xef\xb7\x90x\xef\xb7\x91")},
        {"NUL", grepLine("f", "1", ':', QByteArray("a\0b", 3) + red("foo"))},
    };
    // Each case is checked only for its single line end and forbidden characters. The two checks
    // below also show what replaces them.
    for (const auto &c : cases)
        expectOnePaneLine(parser.parse(c.line, "/t"), c.name);

    // The NUL inside the text becomes U+FFFD, and the bytes after it still reach the pane.
    const GrepResultLine nul = parser.parse(grepLine("f", "1", ':', QByteArray("a\0b", 3) + red("foo")), "/t");
    EXPECT_TRUE(paneLine(nul).endsWith("a\uFFFDbfoo\n")) << "nothing after a NUL is lost";
    const GrepResultLine crName = parser.parse(grepLine("/t/cr\rname.txt", "4", ':', "x"), "/t");
    EXPECT_EQ(crName.entry, "/t/cr\rname.txt\t4") << "the file name keeps its bytes for opening";
}

TEST(GrepOutput, RealGrepOutputOfATree)
{
    // Builds the fixture's files in a temporary folder and searches them for "foo" with every file
    // included, using the grep found on this system. The exit status must be 0.
    SearchTree tree;
    const QByteArray folder = QFile::encodeName(tree.path());
    int error = -1;
    const QByteArrayList lines = runGrep(fooRequest(tree.path()), &error);
    EXPECT_EQ(error, 0);
    ASSERT_FALSE(lines.isEmpty());

    GrepOutputParser parser;
    QByteArrayList entries;
    QStringList pane;
    int redCount = 0;
    for (const QByteArray &line : lines) {
        // The folder is passed as bytes in the system's file-name encoding, the form in which grep
        // prints paths.
        const GrepResultLine result = parser.parse(line, folder);
        expectOnePaneLine(result, line.constData());
        entries.append(result.entry);
        pane.append(paneLine(result));
        for (const QString &text : redTexts(result)) {
            EXPECT_EQ(text, "foo");
            ++redCount;
        }
    }
    EXPECT_EQ(entries.size(), lines.size());
    EXPECT_TRUE(entries.contains(folder + "/sub/a.c\t3"));
    EXPECT_TRUE(entries.contains(folder + "/sub/a.c\t1")) << "context lines name their file too";
    EXPECT_TRUE(entries.contains(folder + "/cr\rname.txt\t1"));
    EXPECT_TRUE(entries.contains(folder + "/binary.dat\t1")) << "every file is read as text";
    EXPECT_TRUE(pane.contains("sub/a.c, +3      \tfoo bar foo\n"));
    EXPECT_TRUE(pane.contains("sub/a.c, +2    --\ttwo\n"));
    EXPECT_TRUE(pane.contains("---------------\n"));
    EXPECT_TRUE(pane.contains(QString::fromUtf8("latin1.txt, +1      \tcaf\u00e9 foo\n")));
    EXPECT_TRUE(pane.contains(QString::fromUtf8("utf8.txt, +1      \tna\u00efve foo\n")));
    // The CR LF line end of dos.txt and the stray CR inside stray.txt are both dropped from the
    // pane text.
    EXPECT_TRUE(pane.contains("dos.txt, +1      \tdos foo\n"));
    EXPECT_TRUE(pane.contains("stray.txt, +1      \txfoo y\n"));
    // In the pane, the CR in the name shows as a backslash followed by r, while the entry checked
    // above keeps the raw byte.
    EXPECT_TRUE(pane.contains("cr\\rname.txt, +1      \tfoo here\n")) << "a control character shown escaped";
    EXPECT_TRUE(pane.contains(QString::fromUtf8("binary.dat, +1      \tfoo\uFFFDbin\n")));
    EXPECT_EQ(redCount, 12);
}

namespace {

// Drops the pane prefix up to and including its first tab, leaving the shown text with its line
// end.
QString shownText(const GrepResultLine &result)
{
    QString text = paneLine(result);
    return text.mid(text.indexOf(u'\t') + 1);
}

} // namespace

TEST(GrepOutput, LongLinesKeepTheirMatchesAndStayShort)
{
    GrepOutputParser parser;
    const QString ellipsis(QChar(0x2026));

    // One match in the middle of 20,000 characters: what lies next to it stays.
    const QByteArray before = QByteArray(9000, 'a') + QByteArray(100, 'b');
    const QByteArray after = QByteArray(100, 'c') + QByteArray(10000, 'd');
    // Of the 9,100 characters before the match only the 100 b's remain, and of the 10,100 after it
    // only the 100 c's. An ellipsis marks each cut.
    GrepResultLine result = parser.parse(grepLine("f", "1", ':', before + red("foo") + after), "/t");
    expectOnePaneLine(result, "one match");
    EXPECT_EQ(shownText(result), ellipsis + QString(100, 'b') + "foo" + QString(100, 'c') + ellipsis + "\n");
    EXPECT_EQ(redTexts(result), QStringList{"foo"});

    // 1 MB with a match every 100 bytes: the first matches, then one ellipsis.
    QByteArray dense;
    // 10,000 blocks of 94 x's plus a red "needle" make 1,000,000 characters of text.
    for (int i = 0; i < 10000; ++i)
        dense += QByteArray(94, 'x') + red("needle");
    result = parser.parse(grepLine("f", "1", ':', dense), "/t");
    expectOnePaneLine(result, "dense");
    const QString shown = shownText(result);
    EXPECT_LE(shown.size(), LongLineLimit + 2) << "the limit, the ellipsis and the line end";
    // The cut keeps the text from its start, with the matches in place.
    EXPECT_TRUE(shown.startsWith(QString(94, 'x') + "needle" + QString(94, 'x') + "needle"));
    EXPECT_TRUE(shown.endsWith(ellipsis + "\n"));
    EXPECT_GT(redTexts(result).size(), 90);
    EXPECT_TRUE(redTexts(result).count("needle") >= redTexts(result).size() - 1) << "at most the last is cut";

    // A long context line (no match) shows its start.
    result = parser.parse(grepLine("f", "2", '-', QByteArray(20000, 'z')), "/t");
    // With no match to centre on, the line keeps its first LongLineLimit characters.
    EXPECT_EQ(shownText(result), QString(LongLineLimit, 'z') + ellipsis + "\n");

    // A cut never splits a character in two.
    const QByteArray emoji = "\xf0\x9f\x98\x80"; // one character, two UTF-16 units
    // The emoji would take UTF-16 units LongLineLimit and LongLineLimit + 1. Keeping only the
    // first would split the surrogate pair, so the cut falls before it and LongLineLimit - 1 e's
    // remain.
    result = parser.parse(grepLine("f", "3", '-', QByteArray(LongLineLimit - 1, 'e') + emoji + "tail"), "/t");
    const QString cut = shownText(result);
    EXPECT_EQ(cut, QString(LongLineLimit - 1, 'e') + ellipsis + "\n");

    // Up to the limit a line is shown whole.
    result = parser.parse(grepLine("f", "4", ':', QByteArray(LongLineLimit - 3, 'w') + red("foo")), "/t");
    // LongLineLimit - 3 w's plus "foo" make exactly LongLineLimit characters, so no ellipsis is
    // added.
    EXPECT_EQ(shownText(result), QString(LongLineLimit - 3, 'w') + "foo\n");
}

// A line too long to be decoded whole is decoded in windows, in order: a
// character that a match cuts in two still reads whole.
TEST(GrepOutput, FarTooLongLinesReadACharacterThatAMatchCutsInTwo)
{
    GrepOutputParser parser;
    const QString ellipsis(QChar(0x2026));
    // The line runs to over 100,000 bytes. The lead byte E2 of the € sign lies before the red
    // piece, and its other two bytes lie inside it.
    const QByteArray text = QByteArray(50000, 'a') + red("x") + QByteArray(50000, 'b') + "\xe2"
        + red("\x82\xacy") + QByteArray(100, 'c');
    const GrepResultLine result = parser.parse(nullLine("f", "1", ':', text), "/t");
    EXPECT_EQ(redTexts(result), (QStringList{"x", QString::fromUtf8("\u20acy")}));
    // Around x, the cuts leave 400 a's and 400 b's. Before the second match only 399 b's show,
    // because the € sign's lead byte takes the 400th place.
    EXPECT_EQ(shownText(result), ellipsis + QString(400, 'a') + "x" + QString(400, 'b') + ellipsis + QString(399, 'b')
                                     + QString::fromUtf8("\u20acy") + QString(100, 'c') + "\n");
}

// With --null the name ends at the NUL, whatever it holds, and the pane
// shows its control characters escaped on one line.
TEST(GrepOutput, FileNamesEndAtTheirNul)
{
    GrepOutputParser parser;
    const struct
    {
        const char *name;
        QByteArray file;
        QString shown;
    } cases[] = {
        {"plain", "/t/a.c", "a.c"},
        {"line feed", "/t/two\nlines.c", "two\\nlines.c"},
        {"tab and CR", "/t/a\tb\r.c", "a\\tb\\r.c"},
        {"escape and erase sequence", "/t/x\x1b[Ky\x1b[m.c", "x\\x1b[Ky\\x1b[m.c"},
        {"separators and digits", "/t/f:12:-3-", "f:12:-3-"},
        {"not UTF-8", "/t/caf\xe9", QString::fromLatin1("caf\xe9")},
    };
    for (const auto &c : cases) {
        // nullLine puts a NUL right after the coloured name, so everything before it is the name,
        // colons and digits included.
        const GrepResultLine match = parser.parse(nullLine(c.file, "12", ':', "int " + red("foo")), "/t");
        EXPECT_EQ(match.entry, c.file + "\t12") << c.name;
        // The prefix shows the name relative to /t with control characters escaped: LF as \n, tab
        // as \t, CR as \r and ESC as \x1b. Bytes that are not UTF-8 read as Latin-1.
        EXPECT_EQ(paneLine(match), c.shown + ", +12     \tint foo\n") << c.name;
        expectOnePaneLine(match, c.name);
        EXPECT_EQ(redTexts(match), QStringList{"foo"}) << c.name;
        const GrepResultLine context = parser.parse(nullLine(c.file, "7", '-', "text"), "/t");
        // A context line marks its number with "--", just as without --null.
        EXPECT_EQ(paneLine(context), c.shown + ", +7    --\ttext\n") << c.name;

        QByteArray file;
        int line = 0;
        // location returns the raw name bytes and the number as an int, without the pane's
        // escaping.
        EXPECT_TRUE(parser.location(nullLine(c.file, "12", ':', "x"), file, line)) << c.name;
        EXPECT_EQ(file, c.file) << c.name;
        EXPECT_EQ(line, 12) << c.name;
    }
    // Starting from stale values shows that a failed lookup clears the name and sets the line to
    // -1 rather than leaving the old values.
    QByteArray file = "stale";
    int line = 5;
    for (const QByteArray &other : {coloured("36", "--"), QByteArray("grep: x: Permission denied"),
                                    QByteArray("Searching...")}) {
        EXPECT_FALSE(parser.location(other, file, line)) << other.constData();
        EXPECT_TRUE(file.isEmpty());
        EXPECT_EQ(line, -1);
    }
}

TEST(GrepOutput, JoinerPutsAFileLineCutByALineFeedBackTogether)
{
    // Two line feeds in the file name cut this one record into three lines, as a reader splitting
    // on LF would deliver it.
    const QByteArray record = nullLine("/t/a\n\nb", "1", ':', "foo");
    const QByteArrayList pieces = record.split('\n');
    ASSERT_EQ(pieces.size(), 3);
    QByteArrayList out;
    // Collects each line the joiner releases; none may be marked as cut.
    const auto keep = [&out](QByteArrayView line, bool cut) {
        EXPECT_FALSE(cut);
        out.append(line.toByteArray());
    };
    GrepRecordJoiner joiner;
    // A line that does not start like a coloured file name is released at once.
    joiner.feed("grep: a message", false, keep);
    for (const QByteArray &piece : pieces)
        joiner.feed(piece, false, keep);
    joiner.feed(coloured("36", "--"), false, keep);
    joiner.finish(keep);
    // The three pieces come out as the single original record, between the message and the
    // separator.
    EXPECT_EQ(out, (QByteArrayList{"grep: a message", record, coloured("36", "--")}));

    // A start that never gets its NUL goes on as the lines it came as.
    out.clear();
    // Starts with grep's file-name colour but never reaches a NUL.
    const QByteArray start = "\x1b[35m\x1b[Kno nul";
    joiner.feed(start, false, keep);
    joiner.feed("x", false, keep);
    EXPECT_TRUE(out.isEmpty()) << "held";
    // finish releases the held lines one by one, as they were fed.
    joiner.finish(keep);
    EXPECT_EQ(out, (QByteArrayList{start, "x"}));
    out.clear();
    joiner.feed(start, false, keep);
    // Once the held bytes reach MaxHeldBytes, the joiner stops waiting for a NUL and releases what
    // it holds.
    const QByteArray big(GrepRecordJoiner::MaxHeldBytes, 'y');
    joiner.feed(big, false, keep);
    EXPECT_EQ(out, (QByteArrayList{start, big})) << "not held beyond the bound";
}

// Only ESC [ K goes, in one pass from the start, whole or in two pieces
// cut anywhere.
TEST(GrepOutput, EraseSequencesGoWhereverTheBytesAreCut)
{
    // Some input stays as it is: a lone ESC or ESC [ just before a real ESC [ K, ESC [ 1 K, and [K
    // without an ESC. An ESC or ESC [ at the very end is kept as well.
    const struct
    {
        QByteArray in;
        QByteArray out;
    } cases[] = {
        {"a\x1b[Kb\x1b[K", "ab"},
        {"\x1b[K\x1b[K", ""},
        {"\x1b\x1b[K.", "\x1b."},
        {"\x1b[\x1b[K.", "\x1b[."},
        {"\x1b[mx\x1b[1K", "\x1b[mx\x1b[1K"},
        {"[K\x1b[[K", "[K\x1b[[K"},
        {"end \x1b", "end \x1b"},
        {"end \x1b[", "end \x1b["},
    };
    for (const auto &c : cases) {
        // withoutEraseSequences handles a whole buffer in one call.
        EXPECT_EQ(withoutEraseSequences(c.in), c.out) << c.in.toHex().constData();
        // Every cut point from 0 to the full size is tried. So the filter must hold a partial ESC
        // or ESC [ from one feed until the next shows whether K follows.
        for (qsizetype at = 0; at <= c.in.size(); ++at) {
            QByteArray out;
            PaneEraseFilter filter;
            filter.feed(QByteArrayView(c.in).first(at), out);
            filter.feed(QByteArrayView(c.in).sliced(at), out);
            // flush returns the bytes still held at the end, such as a trailing ESC.
            filter.flush(out);
            EXPECT_EQ(out, c.out) << c.in.toHex().constData() << " cut at " << at;
        }
    }
}
