// GrepOutputParser: turns one line of grep's coloured output into one line
// of the results pane (pieces of text, matches in red) and one entry of the
// results list (file name and line number, or the line as received).
//
// grep runs with --color=always --with-filename --line-number --context=2,
// so a line reads: file name (magenta), separator, line number (green),
// separator (cyan ":" for a match, "-" for context), then the text with each
// match in bold red; groups of context are divided by a cyan "--".
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

class RegExp;

enum class PieceColour { Black, Red };

struct ColouredPiece
{
    QString text;
    PieceColour colour;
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
    // below it are shown relative to it.
    GrepResultLine parse(const QByteArray &line, const QByteArray &searchFolder);
    // The results entry alone (as parse() gives it).
    QByteArray entry(const QByteArray &line);

private:
    std::unique_ptr<RegExp> separatorExpression_;
    std::unique_ptr<RegExp> lineExpression_;
    std::unique_ptr<RegExp> highlightExpression_;
};

// The expressions, with ESC as the character 27. The highlight expression
// finds the text before the next match and the match; the search for the
// next one goes on behind it, so a line with many matches is read once.
QByteArray grepSeparatorPattern();
QByteArray grepLinePattern();
QByteArray grepHighlightPattern();

// A pane line shows at most LongLineLimit characters of a line's text, so
// that no single line (a minified file, a binary one) takes the pane long
// to lay out and paint: in a longer line each run of text between matches
// keeps ElidedContext characters next to each match and "\u2026" for the
// rest, and whatever still lies beyond the limit becomes one "\u2026".
inline constexpr int LongLineLimit = 10000;
inline constexpr int ElidedContext = 100;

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
