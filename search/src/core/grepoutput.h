// GrepOutputParser: turns one line of grep's coloured output into one line
// of the results pane (pieces of text, matches in red) and one entry of the
// results list (file name and line number, or the line as received).
//
// grep runs with --color=always --with-filename --null --line-number
// --context=2, so a line reads: file name (magenta), a NUL, line number
// (green), separator (cyan ":" for a match, "-" for context), then the text
// with each match in bold red; groups of context are divided by a cyan "--".
// A line with a separator in place of the NUL (a grep without --null) is
// read as well.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <memory>
#include <utility>

class RegExp;

enum class PieceColour { Black, Red };

struct ColouredPiece
{
    QString text;
    PieceColour colour;
};

// What a GrepLineKeeper keeps of a line too long to hold whole: the line's
// start as it came (up to where a file line's text begins, of other lines
// at most HeadBytes) and the pane's text for the line, read both as a line
// that names no file and, when its start holds a file line's fields, as
// the text after a file line's prefix (a line that continues a file name
// cut by a line feed names a file only once joined, see GrepRecordJoiner).
// Encoded, the start comes first and the size of the rest last, so that
// bytes put in front of a cut line make the start longer.
struct CutLine
{
    QByteArray head;
    bool hasNul = false; // somewhere in the whole line
    QList<ColouredPiece> otherText;
    bool hasFileText = false;
    QList<ColouredPiece> fileText;

    QByteArray encode() const;
    // False for bytes that no encode() gave.
    static bool decode(QByteArrayView bytes, CutLine &line);
    static constexpr qsizetype HeadBytes = 4096;
};

struct GrepResultLine
{
    // For a line naming a file: the file name as grep wrote it (raw bytes,
    // for opening), a tab and the line number; otherwise the line as received.
    QByteArray entry;
    // Exactly one pane line: no piece holds a line break except the last,
    // which ends with "\n".
    QList<ColouredPiece> pieces;
};

class GrepOutputParser
{
public:
    GrepOutputParser();
    ~GrepOutputParser();
    GrepOutputParser(const GrepOutputParser &) = delete;
    GrepOutputParser &operator=(const GrepOutputParser &) = delete;

    // searchFolder: the folder as it was given to grep, as bytes; file names
    // below it are shown relative to it. cut: the line is what a
    // GrepLineKeeper kept of a long line (see CutLine).
    GrepResultLine parse(const QByteArray &line, const QByteArray &searchFolder, bool cut = false);
    // The results entry alone (as parse() gives it).
    QByteArray entry(const QByteArray &line, bool cut = false);
    // The file (grep's bytes) and line number that a line names; false
    // (file empty, line -1) for a line that names none.
    bool location(const QByteArray &line, QByteArray &file, int &number, bool cut = false);

    // What the start of a long line tells, its erase sequences taken out:
    // whether it is a group separator, and where the fields of a file line
    // end (behind its NUL, or in a line without one). Whole (with that
    // end), None, or NeedMore when more of the line could change the answer.
    enum class Start { None, Whole, NeedMore };
    Start separatorStart(const QByteArray &erasedHead);
    Start nullFieldsEnd(const QByteArray &erasedRest, qsizetype &end);
    Start lineFieldsEnd(const QByteArray &erasedHead, qsizetype &end);

private:
    struct FileLine
    {
        QByteArray file;
        QByteArray number;
        QByteArray separator;
        QByteArray text;
    };
    // What a line is, read from the line or from a cut line's kept start.
    enum class Kind { Separator, File, Other };
    Kind classify(const QByteArray &received, bool cut, FileLine &fields, CutLine &kept);
    bool splitFileLine(const QByteArray &received, FileLine &fields);
    bool isSeparator(const QByteArray &received);
    // The pane pieces of a file line's text (what follows its separator,
    // erase sequences taken out), long lines elided.
    QList<ColouredPiece> textPieces(QByteArray text);

    std::unique_ptr<RegExp> separatorExpression_;
    std::unique_ptr<RegExp> lineExpression_;
    std::unique_ptr<RegExp> nullRestExpression_;
    std::unique_ptr<RegExp> highlightExpression_;
    std::unique_ptr<RegExp> nullFieldsExpression_;
    std::unique_ptr<RegExp> lineFieldsExpression_;
};

// A file name as the pane shows it: control characters (a line feed, a
// tab, ...) written as \n, \t, \r or \xHH, so a name stays on its line.
QByteArray escapedName(const QByteArray &name);

// grep writes a file name that holds a line feed over two (or more) lines
// of output. The joiner puts a file line's pieces back together: a line
// that begins with the file colour and has no NUL yet (with --null the NUL
// ends the name) waits for the next one. A line that never gets its NUL
// within MaxHeldBytes, and whatever is held at the end, goes on as the
// lines it came as. A cut line (longer than MaxHeldBytes when it came)
// never waits; the held start of its name goes in front of it.
class GrepRecordJoiner
{
public:
    // deliver(line, cut) gets each line or record.
    template <typename Deliver>
    void feed(QByteArrayView line, bool cut, Deliver deliver)
    {
        if (held_.isEmpty()) {
            if (cut || !opensRecord(line)) {
                deliver(line, cut);
                return;
            }
            held_.append(line.toByteArray());
            heldBytes_ = line.size();
            return;
        }
        if (cut) {
            if (cutLineHasNul(line)) {
                QByteArray record = held_.join('\n');
                record += '\n';
                record += line;
                deliver(QByteArrayView(record), true);
                held_.clear();
            } else {
                finish(deliver);
                deliver(line, true);
            }
            return;
        }
        held_.append(line.toByteArray());
        heldBytes_ += line.size() + 1;
        if (line.contains('\0')) {
            deliver(QByteArrayView(held_.join('\n')), false);
            held_.clear();
        } else if (heldBytes_ > MaxHeldBytes) {
            finish(deliver);
        }
    }
    template <typename Deliver>
    void finish(Deliver deliver)
    {
        for (const QByteArray &piece : std::exchange(held_, {}))
            deliver(QByteArrayView(piece), false);
    }
    void clear() { held_.clear(); }
    static constexpr qsizetype MaxHeldBytes = 64 * 1024;

private:
    static bool opensRecord(QByteArrayView line);
    static bool cutLineHasNul(QByteArrayView line);
    QByteArrayList held_;
    qsizetype heldBytes_ = 0;
};

// The expressions, with ESC as the character 27. The highlight expression
// finds the text before the next match and the match; the search for the
// next one goes on behind it, so a line with many matches is read once.
QByteArray grepSeparatorPattern();
QByteArray grepLinePattern();
QByteArray grepHighlightPattern();
// What follows the NUL of a file line written with --null: line number,
// separator, text.
QByteArray grepNullRestPattern();
// The same two expressions without the text at their end: the fields.
QByteArray grepLineFieldsPattern();
QByteArray grepNullFieldsPattern();

// A pane line shows at most LongLineLimit characters of a line's text, so
// that no single line (a minified file, a binary one) takes the pane long
// to lay out and paint: in a longer line each run of text between matches
// keeps ElidedContext characters next to each match and "\u2026" for the
// rest, and whatever still lies beyond the limit becomes one "\u2026".
inline constexpr int LongLineLimit = 10000;
inline constexpr int ElidedContext = 100;

// A piece of a line's text longer than WholeWindow bytes (more than can be
// shown) is decoded only where it can be seen: by its first WholeWindow
// bytes (a match, or a line without one) or by ContextWindow bytes next to
// each match (the text between matches), cut where a character starts.
inline constexpr qsizetype WholeWindow = 4 * qsizetype(LongLineLimit) + 4;
inline constexpr qsizetype ContextWindow = 4 * qsizetype(ElidedContext);

// A piece of a line's text as far as the pane can need it: its size, and
// its first and last bytes; of a piece longer than the pane can show,
// FirstBytes and LastBytes (enough to find where a character starts at
// either window's end) are all that is needed.
struct PieceBytes
{
    QByteArrayView first;
    QByteArrayView last;
    qsizetype size = 0;
    static PieceBytes whole(QByteArrayView bytes) { return {bytes, bytes, bytes.size()}; }
    static constexpr qsizetype FirstBytes = WholeWindow + 1;
    static constexpr qsizetype LastBytes = ContextWindow + 3;
};

class PaneTextDecoder;
// A piece of a file line's text as decoded for the pane, before eliding:
// matchBefore and matchAfter tell whether a match lies on either side.
QString shownPieceText(PaneTextDecoder &decoder, const PieceBytes &piece, PieceColour colour, bool matchBefore,
                       bool matchAfter);
// Eliding a line of more than LongLineLimit characters: each run of text
// between matches keeps ElidedContext characters next to them (a black
// piece with a match on at least one side; other pieces stay as they are),
// then nothing beyond the limit.
void elidePieceText(QString &text, PieceColour colour, bool matchBefore, bool matchAfter);
QList<ColouredPiece> truncatedPieces(QList<ColouredPiece> pieces);
QList<ColouredPiece> elideLongLine(QList<ColouredPiece> pieces);

// grep's erase-to-end-of-line sequence, ESC [ K, carries nothing for the
// pane. It is taken out in one pass from the start, where an ESC that no
// "[K" follows stays; bytes given in pieces lose what the whole would.
class PaneEraseFilter
{
public:
    void feed(QByteArrayView in, QByteArray &out);
    // At the end: what is held for what would follow stays.
    void flush(QByteArray &out);

private:
    int held_ = 0; // 1: an ESC, 2: an ESC and "[" wait for what follows
};
QByteArray withoutEraseSequences(QByteArrayView bytes);

// The first line of the pane and of the results list while a search runs.
inline constexpr char SearchingText[] = "Searching...";

// Text for the pane: UTF-8 when the text that the pieces come from is valid
// UTF-8, else Latin-1.
// Characters that would start another pane line (CR, LF, the Unicode line
// and paragraph separators, the text engine's frame marks) and NUL are
// taken out, so that one output line always stays one pane line.
class PaneTextDecoder
{
public:
    explicit PaneTextDecoder(const QByteArray &wholeText);
    enum class Codec { Utf8, Latin1 };
    explicit PaneTextDecoder(Codec codec);
    ~PaneTextDecoder();
    // Decodes the next piece of the line; a character split between two
    // pieces is completed by the second.
    QString decode(QByteArrayView piece);

private:
    struct State;
    std::unique_ptr<State> state_;
};

QString paneSafeText(QString text);
