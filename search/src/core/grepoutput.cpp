#include "core/grepoutput.h"

#include "core/regexp.h"

#include <QStringDecoder>

namespace {

constexpr char Esc = '\x1b';

QByteArray withEsc(const char *text)
{
    QByteArray bytes(text);
    bytes.replace('E', QByteArray(1, Esc));
    return bytes;
}

// Created on the first line that needs it and kept for the parser's life.
RegExp &expression(std::unique_ptr<RegExp> &slot, const QByteArray &pattern)
{
    if (!slot) {
        slot = std::make_unique<RegExp>();
        slot->setPattern(pattern);
    }
    return *slot;
}

bool startsWithIgnoringCase(const QByteArray &text, const QByteArray &prefix)
{
    // ASCII folding only: in UTF-8 no byte of a multibyte character is
    // ASCII, so a prefix can never end inside a character.
    return text.size() >= prefix.size()
        && qstrnicmp(text.constData(), prefix.constData(), prefix.size()) == 0;
}

} // namespace

// "E" stands for ESC below; no other capital E occurs in the patterns.
QByteArray grepSeparatorPattern()
{
    return withEsc("^E\\[36m--E\\[m");
}

QByteArray grepLinePattern()
{
    return withEsc("^") + withEsc("E\\[35m") + withEsc("([^E]+)") + ".+" + withEsc("E\\[32m")
        + withEsc("([^E]+)") + ".+" + withEsc("E\\[36m") + withEsc("([^E]+)") + withEsc("E\\[m")
        + "(.*)";
}

QByteArray grepHighlightPattern()
{
    return withEsc("^([^E]*)") + withEsc("E\\[01;31m") + withEsc("([^E]+)") + withEsc("E\\[m")
        + "(.*)";
}

// ------------------------------------------------------------ Pane text

struct PaneTextDecoder::State
{
    bool utf8 = true;
    QStringDecoder decoder{QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom};
};

PaneTextDecoder::PaneTextDecoder(const QByteArray &wholeLine) : state_(std::make_unique<State>())
{
    QStringDecoder check(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString ignored = check.decode(wholeLine);
    state_->utf8 = !check.hasError();
}

PaneTextDecoder::~PaneTextDecoder() = default;

QString PaneTextDecoder::decode(const QByteArray &piece)
{
    if (!state_->utf8)
        return paneSafeText(QString::fromLatin1(piece));
    return paneSafeText(state_->decoder.decode(piece));
}

QString paneSafeText(QString text)
{
    text.remove(QChar('\r'));
    text.remove(QChar('\n'));
    for (QChar &c : text) {
        switch (c.unicode()) {
        case 0x0000:
        case 0x2028: // line separator
        case 0x2029: // paragraph separator
        case 0xfdd0: // frame marks of Qt's text documents
        case 0xfdd1:
            c = QChar::ReplacementCharacter;
            break;
        default:
            break;
        }
    }
    return text;
}

// --------------------------------------------------------------- Parser

GrepOutputParser::GrepOutputParser() = default;
GrepOutputParser::~GrepOutputParser() = default;

GrepResultLine GrepOutputParser::parse(const QByteArray &received, const QByteArray &searchFolder)
{
    GrepResultLine result;
    result.entry = received;
    const QByteArray folderPrefix = searchFolder + '/';

    // grep's erase-to-end-of-line sequence carries nothing for the pane.
    QByteArray line = received;
    line.replace(withEsc("E[K"), QByteArray());

    RegExp &separator = expression(separatorExpression_, grepSeparatorPattern());
    if (separator.match(line)) {
        result.entry.replace('\t', ' ');
        result.pieces.append({QStringLiteral("---------------\n"), PieceColour::Black});
        return result;
    }

    RegExp &fileLine = expression(lineExpression_, grepLinePattern());
    if (!fileLine.match(line)) {
        result.pieces.append({PaneTextDecoder(line).decode(line) + u'\n', PieceColour::Black});
        return result;
    }

    const QByteArray file = fileLine.getSubMatch(0);
    const QByteArray number = fileLine.getSubMatch(1);
    QByteArray separatorText = fileLine.getSubMatch(2);
    QByteArray text = fileLine.getSubMatch(3);
    text.replace('\r', QByteArray());
    text.replace('\n', QByteArray());
    result.entry = file + '\t' + number;

    QByteArray displayFile = file;
    if (startsWithIgnoringCase(displayFile, folderPrefix))
        displayFile.remove(0, folderPrefix.size());
    if (separatorText == ":")
        separatorText = " ";

    // "<file>, +<number padded to 4> <sep><sep>\t": a match shows two blanks
    // before the tab, a context line "--".
    QString prefix = PaneTextDecoder(displayFile).decode(displayFile);
    prefix += QStringLiteral(", +") + QString::fromLatin1(number).leftJustified(4, u' ')
        + u' ' + PaneTextDecoder(separatorText).decode(separatorText + separatorText) + u'\t';
    result.pieces.append({prefix, PieceColour::Black});

    // The codec is chosen on the text as shown, without the match marks.
    QList<std::pair<QByteArray, PieceColour>> pieces;
    RegExp &highlight = expression(highlightExpression_, grepHighlightPattern());
    while (highlight.match(text)) {
        pieces.append({highlight.getSubMatch(0), PieceColour::Black});
        pieces.append({highlight.getSubMatch(1), PieceColour::Red});
        text = highlight.getSubMatch(2);
    }
    pieces.append({text, PieceColour::Black});
    QByteArray shown;
    for (const auto &piece : pieces)
        shown += piece.first;
    PaneTextDecoder textDecoder(shown);
    for (const auto &piece : pieces)
        result.pieces.append({textDecoder.decode(piece.first), piece.second});
    result.pieces.last().text += u'\n';
    return result;
}
