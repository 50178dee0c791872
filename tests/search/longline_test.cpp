// What the runner keeps of a line too long to hold: the pane shows for it
// exactly what it shows for the whole line, however the line comes in.
#include "printers.h"

#include "greplines.h"

#include "core/longline.h"
#include "core/pipeprocess.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Every way to cut bytes into three pieces gives the whole's verdict.
TEST(Utf8Validity, AgreesWithTheWholeTextWhereverItIsCut)
{
    // Valid text, sequences cut off at the end, stray continuation bytes, bad lead bytes and the
    // other kinds named in each string; the last case passes its length, so the NUL stays inside
    // instead of ending the literal.
    const QByteArray cases[] = {
        "plain",
        "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80!",
        "\xef\xbb\xbf-bom",
        "lone continuation \x80 here",
        "cut at the end \xe2\x82",
        "\xf0\x9f\x98",
        "latin-1 caf\xe9 text",
        "overlong \xc0\x80",
        "surrogate \xed\xa0\x80",
        "beyond U+10FFFF \xf4\x90\x80\x80",
        "no lead \xf8\x88\x80\x80\x80",
        "lead then ASCII \xc3z",
        "\xe2\x82\xac\xe2\x82\xac\xe2\x82",
        QByteArray("NUL \0 inside", 12),
    };
    for (const QByteArray &text : cases) {
        // Qt's own check of the uncut text gives the verdict every split must reproduce.
        const bool whole = text.isValidUtf8();
        // i and j cover every pair with 0 <= i <= j <= size, so empty first, middle and last
        // pieces all occur; a 5-byte text gets 21 splits.
        for (qsizetype i = 0; i <= text.size(); ++i) {
            for (qsizetype j = i; j <= text.size(); ++j) {
                // A fresh checker per split, so nothing fed for one split carries into the next.
                Utf8Validity validity;
                validity.feed(QByteArrayView(text).first(i));
                validity.feed(QByteArrayView(text).sliced(i, j - i));
                validity.feed(QByteArrayView(text).sliced(j));
                // The message gives the text in hex, readable whatever its bytes, and the two cut
                // points.
                ASSERT_EQ(validity.finish(), whole) << text.toHex().constData() << " cut at " << i << ", " << j;
            }
        }
    }
}

// Appends whole copies of piece until size is reached and never a partial piece, so the result can
// run up to piece.size() - 1 bytes over; with "ab" and 5 it is "ababab". The reserve covers that
// overrun, and a size of 0 gives an empty array.
QByteArray repeated(const QByteArray &piece, qsizetype size)
{
    QByteArray bytes;
    bytes.reserve(size + piece.size());
    while (bytes.size() < size)
        bytes += piece;
    return bytes;
}

// Text with a match after every gap of (at least) the given sizes, the
// filler whole.
QByteArray matchesAfter(std::initializer_list<qsizetype> gaps, const QByteArray &filler, const QByteArray &match)
{
    QByteArray text;
    // A gap of 0 adds no filler, so that match directly follows the one before.
    for (qsizetype gap : gaps)
        text += repeated(filler, gap) + red(match);
    return text;
}

// One test case: name labels every failure message, and line is the full output line the keeper is
// tested against.
struct LongLine
{
    const char *name;
    QByteArray line;
};

QList<LongLine> longLines()
{
    const QByteArray euro = "\xe2\x82\xac";
    const QByteArray emoji = "\xf0\x9f\x98\x80";
    // 10,000 rounds of 94 filler bytes and a marked match, so matches recur at a fixed stride
    // through the whole line.
    QByteArray dense;
    for (int i = 0; i < 10000; ++i)
        dense += QByteArray(94, 'x') + red("needle");
    QByteArray manyMatches;
    // i % 3 puts 0, 1 or 2 filler bytes before each marked n, so a third of the matches touch the
    // one before; 70,000 unmarked bytes then trail the last.
    for (int i = 0; i < 10050; ++i)
        manyMatches += QByteArray(i % 3, 'm') + red("n");
    manyMatches += QByteArray(70000, 'z');
    QByteArray splitCharacters;
    // Each round ends with two multi-byte sequences whose first bytes lie outside the match mark
    // and whose rest lies inside it; gaps near 400 and near 40,000 move those splits across
    // different offsets.
    for (qsizetype gap : {398, 399, 400, 401, 402, 40003, 40004, 40005, 40006})
        splitCharacters += repeated(euro, gap) + "\xe2" + red("\x82\xacy") + "\xf0\x9f" + red("\x98\x80");
    // Cases built by nullLine or grepLine are result lines with fields; the raw byte cases at the
    // end are lines of other shapes: one that starts partway into a name, a message, uncoloured
    // text, a separator and a file colour without fields.
    return {
        {"one match in the middle",
            nullLine("/t/a.c", "12", ':', QByteArray(100000, 'a') + red("foo") + QByteArray(100000, 'b'))},
        {"a match every 100 bytes", nullLine("/t/a.c", "1", ':', dense)},
        {"a context line", nullLine("/t/a.c", "3", '-', repeated("context ", 300000))},
        {"gaps at the windows' edges",
            nullLine("/t/a.c", "4", ':',
                matchesAfter({0, 1, 99, 100, 101, 200, 201, 202, 399, 400, 401, 402, 403, 40003, 40004, 40005, 40006},
                    "g", "m"))},
        {"UTF-8 of every length across the windows",
            nullLine("/t/a.c", "5", ':',
                matchesAfter({3000, 40001, 40002, 40003, 399, 400, 401}, euro, emoji)
                    + matchesAfter({41000, 398, 399, 400, 401}, emoji, "e")
                    + matchesAfter({41003, 399, 400, 401}, "\xc3\xa9", "f") + repeated(emoji, 50000))},
        {"matches that cut characters in two", nullLine("/t/a.c", "6", ':', splitCharacters)},
        {"one byte that is not UTF-8, near the end",
            nullLine("/t/a.c", "7", ':', repeated(euro, 150000) + red("x") + "\xe9" + repeated(euro, 100))},
        {"more than 10,000 matches", nullLine("/t/a.c", "8", ':', manyMatches)},
        {"more than 10,000 matches side by side", nullLine("/t/a.c", "8", ':', red("n").repeated(10050) + "tail")},
        {"a match of 100 KB", nullLine("/t/a.c", "9", ':', "a" + red(repeated("long match ", 100000)) + "tail")},
        {"a match mark that never closes",
            nullLine("/t/a.c", "10", ':',
                red("ok") + QByteArray(50000, 'c') + "\x1b[01;31m\x1b[Kopen" + QByteArray(60000, 'd'))},
        {"a match mark that fails after a character's first byte",
            nullLine("/t/a.c", "10", ':',
                repeated(euro, 50000) + "\xe2\x1b[01;31m\x1b[K\x82\xac" + repeated(euro, 30000))},
        {"a match mark that breaks off",
            nullLine("/t/a.c", "11", ':',
                red("ok") + QByteArray(50000, 'c') + "\x1b[01;3" + QByteArray(60000, 'd') + red("late"))},
        {"an empty match", nullLine("/t/a.c", "12", ':', QByteArray(70000, 'e') + "\x1b[01;31m\x1b[m" + red("after"))},
        {"escapes, CRs and NULs in the text",
            nullLine("/t/a.c", "13", ':', repeated(QByteArray("a\rb\x1b[1mc\0d\x1b[Ke\x1b", 16) + red("x"), 300000))},
        {"erase sequences around a short text",
            nullLine("/t/a.c", "14", ':', repeated("\x1b[K", 90000) + QByteArray(30000, 'q') + red("m") + "r")},
        {"CRs around a short text", nullLine("/t/a.c", "15", ':', QByteArray(70000, '\r') + "ab" + red("m") + "\r")},
        {"a long file name",
            nullLine("/t/" + QByteArray(3000, 'n') + "\n\t.c", "16", ':', QByteArray(80000, 'a') + red("m"))},
        {"a file line without NUL",
            grepLine("/t/a.c", "17", ':', QByteArray(80000, 'a') + red("m") + QByteArray(80000, 'b'))},
        {"a name's last part and the fields (a line that continues a file name)",
            "e.c" + coloured("35", "").mid(5) + QByteArray(1, '\0') + coloured("32", "18") + coloured("36", ":")
                + QByteArray(80000, 'a') + red("m")},
        {"grep's message", "grep: " + repeated("/t/x", 100000) + ": Permission denied"},
        {"a line of text without colours, Latin-1", repeated("caf\xe9 ", 100000)},
        {"a line without colours, CRs before its text", QByteArray(70000, '\r') + "text\rafter"},
        {"a group separator with text behind it", coloured("36", "--") + QByteArray(70000, 's')},
        {"a file colour without fields", "\x1b[35m\x1b[K" + QByteArray(70000, 'f')},
        {"an erase sequence before a file line without NUL",
            "\x1b[K" + grepLine("/t/a.c", "19", ':', QByteArray(80000, 'a') + red("m"))},
    };
}

// What the keeper gives, fed the line's first LongLineBytes and then
// pieces of one size (a mark, a character or a CR then falls on every
// side of a boundary somewhere).
QByteArray keptLine(GrepLineKeeper &keeper, const QByteArray &line, qsizetype pieceSize)
{
    // begin takes the first LongLineBytes + 1 bytes, or the whole line if it is shorter, and the
    // rest goes to feed; a line of LongLineBytes + 10 bytes fed in pieces of 4 gets feeds of 4, 4
    // and 1.
    const qsizetype head = std::min(line.size(), PipeProcess::LongLineBytes + 1);
    keeper.begin(QByteArrayView(line).first(head));
    for (qsizetype at = head; at < line.size(); at += pieceSize)
        keeper.feed(QByteArrayView(line).sliced(at, std::min(pieceSize, line.size() - at)));
    // The kept bytes are what the parser later reads with its cut flag set.
    return keeper.finish();
}

void expectSamePane(GrepOutputParser &parser, const QByteArray &line, const QByteArray &kept, const char *what)
{
    // The uncut line parsed normally is the reference; the kept bytes are parsed with the flag
    // that marks them as cut.
    const GrepResultLine whole = parser.parse(line, "/t");
    const GrepResultLine cut = parser.parse(kept, "/t", true);
    // Asserted first, so the loop below never indexes past the cut line's pieces.
    ASSERT_EQ(cut.pieces.size(), whole.pieces.size()) << what;
    for (qsizetype i = 0; i < whole.pieces.size(); ++i) {
        ASSERT_EQ(cut.pieces[i].text, whole.pieces[i].text) << what << ", piece " << i;
        ASSERT_EQ(cut.pieces[i].colour, whole.pieces[i].colour) << what << ", piece " << i;
    }
    QByteArray wholeFile, cutFile;
    int wholeNumber = 0, cutNumber = 0;
    // location reports whether the line names a file and fills in name and number; both parses
    // must agree on all three.
    const bool names = parser.location(line, wholeFile, wholeNumber);
    EXPECT_EQ(parser.location(kept, cutFile, cutNumber, true), names) << what;
    EXPECT_EQ(cutFile, wholeFile) << what;
    EXPECT_EQ(cutNumber, wholeNumber) << what;
    // A line that names a file must give the same entry; one that names none may keep only its
    // start, so its entry need only begin the whole one.
    if (names)
        EXPECT_EQ(parser.entry(kept, true), parser.entry(line)) << what;
    else
        EXPECT_TRUE(parser.entry(line).startsWith(parser.entry(kept, true))) << what << ": the line's start";
}

} // namespace

// Three piece sizes per case give three different sets of boundaries through the same line.
TEST(GrepLineKeeper, ThePaneShowsWhatItShowsForTheWholeLine)
{
    GrepOutputParser parser;
    for (const LongLine &c : longLines()) {
        ASSERT_GT(c.line.size(), PipeProcess::LongLineBytes) << c.name;
        for (qsizetype pieceSize : {qsizetype(7), qsizetype(4093), qsizetype(PipeProcess::ChunkSize)}) {
            // A fresh keeper for each piece size, so only one line's bytes are ever in it here.
            GrepLineKeeper keeper;
            const QByteArray kept = keptLine(keeper, c.line, pieceSize);
            expectSamePane(parser, c.line, kept, c.name);
            // The repeated cases reach at least 300,000 bytes, more than 256 KiB, so for them what
            // is kept must be smaller than the line itself; what the keeper holds at any time
            // stays under 1 MiB.
            EXPECT_LT(kept.size(), 256 * 1024) << c.name;
            EXPECT_LT(keeper.largestHeld(), 1024 * 1024) << c.name;
        }
    }
}

// One keeper serves line after line.
TEST(GrepLineKeeper, KeepsLineAfterLine)
{
    GrepOutputParser parser;
    GrepLineKeeper keeper;
    const QList<LongLine> lines = longLines();
    // Two rounds over all cases with the same keeper: each begin must drop whatever the previous
    // line left, and the second pass catches state that only shows after the first.
    for (int round = 0; round < 2; ++round)
        for (const LongLine &c : lines)
            expectSamePane(parser, c.line, keptLine(keeper, c.line, qsizetype(PipeProcess::ChunkSize)), c.name);
}

TEST(GrepLineKeeper, ByteAtATimeAroundTheFields)
{
    GrepOutputParser parser;
    // Head and fields fall in the first bytes, the text's marks come a
    // byte at a time.
    const QByteArray line = nullLine("/t/a.c", "2", ':',
        QByteArray(PipeProcess::LongLineBytes, 'a') + "\xe2" + red("\x82\xac") + "b\r\x1b[Kc");
    GrepLineKeeper keeper;
    // A piece size of 1 makes each byte after the head its own feed call, so every mark byte and
    // the CR sit on a boundary.
    expectSamePane(parser, line, keptLine(keeper, line, 1), "a byte at a time");
}

// A file name with a line feed comes as two lines; the second, cut, is put
// back behind the first and names the file as the whole record would.
TEST(GrepLineKeeper, ACutLineJoinsTheStartOfItsFileName)
{
    GrepOutputParser parser;
    const QByteArray record = nullLine("/t/two\nlines.c", "5", ':', QByteArray(90000, 'a') + red("foo") + "end");
    // Split at the first line feed, which lies inside the name: first holds the start of the name,
    // second the rest of the name, the fields and the long text.
    const qsizetype lineFeed = record.indexOf('\n');
    const QByteArray first = record.left(lineFeed);
    const QByteArray second = record.mid(lineFeed + 1);
    GrepLineKeeper keeper;
    // Only the second part is long, so only it goes through the keeper.
    const QByteArray kept = keptLine(keeper, second, 4093);

    // Collects each line the joiner passes on, with its cut flag.
    QList<std::pair<QByteArray, bool>> out;
    const auto keep = [&out](QByteArrayView line, bool cut) { out.append({line.toByteArray(), cut}); };
    GrepRecordJoiner joiner;
    joiner.feed(first, false, keep);
    EXPECT_TRUE(out.isEmpty()) << "held for its NUL";
    joiner.feed(kept, true, keep);
    // The cut line and the held one come out as a single line, still flagged as cut.
    ASSERT_EQ(out.size(), 1);
    EXPECT_TRUE(out[0].second);
    expectSamePane(parser, record, out[0].first, "joined");
    // The joined entry carries the whole name, line feed included, then a tab and the number.
    EXPECT_EQ(parser.entry(out[0].first, true), "/t/two\nlines.c\t5");

    // Alone, the second line names no file, as the whole would not.
    expectSamePane(parser, second, kept, "alone");

    // A cut line without NUL ends the wait: the held line goes on alone.
    out.clear();
    // 70,000 bytes with no fields and no NUL.
    const QByteArray plain = QByteArray(70000, 'p');
    joiner.feed(first, false, keep);
    joiner.feed(keptLine(keeper, plain, 4093), true, keep);
    ASSERT_EQ(out.size(), 2);
    // The held first line goes out first, unchanged and not flagged as cut, then the cut line on
    // its own.
    EXPECT_EQ(out[0], std::make_pair(first, false));
    EXPECT_TRUE(out[1].second);
    expectSamePane(parser, plain, out[1].first, "not joined");
    // A cut line never waits for a NUL of its own.
    out.clear();
    // It opens with a file colour but has no NUL; it still comes out at once.
    const QByteArray opener = "\x1b[35m\x1b[K" + QByteArray(70000, 'o');
    joiner.feed(keptLine(keeper, opener, 4093), true, keep);
    EXPECT_EQ(out.size(), 1);
}

TEST(CutLine, EncodesAndDecodesAndRefusesOtherBytes)
{
    CutLine line;
    // The explicit length keeps the NUL and the bytes after it, so head carries a NUL, a line feed
    // and an escape byte through the round trip.
    line.head = QByteArray("head\0\n\x1b", 7);
    line.hasNul = true;
    line.otherText = {{QStringLiteral("other"), PieceColour::Black}};
    line.hasFileText = true;
    // A second piece in another colour checks that the text and the colour of each piece survive.
    line.fileText = {{QStringLiteral("a"), PieceColour::Black}, {QString::fromUtf8("\u20ac"), PieceColour::Red}};
    CutLine back;
    ASSERT_TRUE(CutLine::decode(line.encode(), back));
    EXPECT_EQ(back.head, line.head);
    EXPECT_TRUE(back.hasNul);
    EXPECT_TRUE(back.hasFileText);
    ASSERT_EQ(back.fileText.size(), 2);
    EXPECT_EQ(back.fileText[1].text, QString::fromUtf8("\u20ac"));
    EXPECT_EQ(back.fileText[1].colour, PieceColour::Red);
    // Bytes in front of an encoding are accepted and end up at the front of head.
    ASSERT_TRUE(CutLine::decode("more in front " + line.encode(), back));
    EXPECT_EQ(back.head, "more in front " + line.head);

    // Empty, short and plain bytes, an arbitrary four-byte run and an encoding missing its last
    // byte are all refused.
    for (const QByteArray &other : {QByteArray(), QByteArray("abc"), QByteArray("plain text line"),
             QByteArray("\xff\xff\xff\x7f"), line.encode().chopped(1)})
        EXPECT_FALSE(CutLine::decode(other, back)) << other.toHex().constData();
    GrepOutputParser parser;
    // Bytes that are not a cut line, parsed as one, give a pane line with no text.
    const GrepResultLine shown = parser.parse("not a cut line", "/t", true);
    EXPECT_EQ(paneLine(shown), "\n") << "shown as an empty line";
}
