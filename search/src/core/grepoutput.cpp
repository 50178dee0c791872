#include "core/grepoutput.h"

#include "core/openmatch.h"
#include "core/regexp.h"

#include <QDataStream>
#include <QIODevice>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>

namespace {

// The matched line cut in place to one sub-match: a long line is not copied
// again.
QByteArray cutToSubMatch(QByteArray line, const RegExp &match, int i)
{
    qsizetype start = 0;
    qsizetype length = 0;
    match.subMatchSpan(i, start, length);
    line.truncate(start + length);
    line.remove(0, start);
    return line;
}

constexpr char Esc = '\x1b';

QByteArray withEsc(const char *text)
{
    QByteArray bytes(text);
    bytes.replace('E', QByteArray(1, Esc));
    return bytes;
}

// Created on the first line that needs it and kept for the parser's life.
RegExp &expression(std::unique_ptr<RegExp> &slot, QByteArray (*pattern)())
{
    if (!slot) {
        slot = std::make_unique<RegExp>();
        slot->setPattern(pattern());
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

// Lengths that do not cut a surrogate pair in two.
qsizetype headLength(const QString &text, qsizetype length)
{
    length = std::min(length, text.size());
    if (length > 0 && length < text.size() && text[length - 1].isHighSurrogate())
        --length;
    return length;
}

qsizetype tailLength(const QString &text, qsizetype length)
{
    length = std::min(length, text.size());
    if (length > 0 && length < text.size() && text[text.size() - length].isLowSurrogate())
        --length;
    return length;
}

const QChar Ellipsis(0x2026);

// The start of the character at byte at (or the end): a UTF-8 character's
// continuation bytes are passed over; in Latin-1 text this moves a cut by
// a few characters at most.
qsizetype characterStart(QByteArrayView bytes, qsizetype at)
{
    at = std::clamp<qsizetype>(at, 0, bytes.size());
    for (int step = 0; step < 3 && at > 0 && at < bytes.size() && (uchar(bytes[at]) & 0xc0) == 0x80; ++step)
        --at;
    return at;
}

} // namespace

// "E" stands for ESC below; no other capital E occurs in the patterns.
QByteArray grepSeparatorPattern()
{
    return withEsc("^E\\[36m--E\\[m");
}

// The gaps between the coloured fields are matched lazily: the fields are
// the first ones in the line, also when its text holds colour escapes of
// its own, and a long line is not searched backwards from its end.
QByteArray grepLinePattern()
{
    return grepLineFieldsPattern() + "(.*)";
}

QByteArray grepLineFieldsPattern()
{
    return withEsc("^") + withEsc("E\\[35m") + withEsc("([^E]+)") + ".+?" + withEsc("E\\[32m")
        + withEsc("([^E]+)") + ".+?" + withEsc("E\\[36m") + withEsc("([^E]+)") + withEsc("E\\[m");
}

QByteArray grepNullFieldsPattern()
{
    return withEsc("^E\\[32m([^E]+)E\\[mE\\[36m([^E]+)E\\[m");
}

QByteArray grepNullRestPattern()
{
    return grepNullFieldsPattern() + "(.*)";
}

QByteArray escapedName(const QByteArray &name)
{
    QByteArray shown;
    shown.reserve(name.size());
    for (char c : name) {
        const uchar u = static_cast<uchar>(c);
        if (u >= 0x20 && u != 0x7f) {
            shown += c;
            continue;
        }
        switch (c) {
        case '\n': shown += "\\n"; break;
        case '\t': shown += "\\t"; break;
        case '\r': shown += "\\r"; break;
        default: shown += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0'); break;
        }
    }
    return shown;
}

QByteArray grepHighlightPattern()
{
    return withEsc("^([^E]*)") + withEsc("E\\[01;31m") + withEsc("([^E]+)") + withEsc("E\\[m");
}

// ------------------------------------------------------ Erase sequences

void PaneEraseFilter::feed(QByteArrayView in, QByteArray &out)
{
    qsizetype i = 0;
    const qsizetype n = in.size();
    while (i < n) {
        if (held_ == 0) {
            const void *esc = std::memchr(in.data() + i, Esc, size_t(n - i));
            const qsizetype to = esc ? static_cast<const char *>(esc) - in.data() : n;
            out.append(in.data() + i, to - i);
            i = to;
            if (i < n) {
                held_ = 1;
                ++i;
            }
        } else if (held_ == 1) {
            if (in[i] == '[') {
                held_ = 2;
                ++i;
            } else {
                out.append(Esc);
                held_ = 0;
            }
        } else {
            if (in[i] == 'K')
                ++i;
            else
                out.append("\x1b[", 2);
            held_ = 0;
        }
    }
}

void PaneEraseFilter::flush(QByteArray &out)
{
    if (held_ == 1)
        out.append(Esc);
    else if (held_ == 2)
        out.append("\x1b[", 2);
    held_ = 0;
}

QByteArray withoutEraseSequences(QByteArrayView bytes)
{
    QByteArray out;
    out.reserve(bytes.size());
    PaneEraseFilter filter;
    filter.feed(bytes, out);
    filter.flush(out);
    return out;
}

// ------------------------------------------------------------ Pane text

struct PaneTextDecoder::State
{
    bool utf8 = true;
    QStringDecoder decoder{QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom};
};

PaneTextDecoder::PaneTextDecoder(Codec codec) : state_(std::make_unique<State>())
{
    state_->utf8 = codec == Codec::Utf8;
}

PaneTextDecoder::PaneTextDecoder(const QByteArray &wholeLine) : state_(std::make_unique<State>())
{
    state_->utf8 = wholeLine.isValidUtf8();
}

PaneTextDecoder::~PaneTextDecoder() = default;

QString PaneTextDecoder::decode(QByteArrayView piece)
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

// The head window ends, and the tail window starts, where a character
// starts; a piece's last bytes suffice for that (see PieceBytes). The head
// is decoded before the tail, as the decoder may hold a character that a
// match cut in two.
QString shownPieceText(PaneTextDecoder &decoder, const PieceBytes &piece, PieceColour colour, bool matchBefore,
                       bool matchAfter)
{
    if (piece.size <= WholeWindow)
        return decoder.decode(piece.first);
    if (colour != PieceColour::Black || (!matchBefore && !matchAfter))
        return decoder.decode(piece.first.first(characterStart(piece.first, WholeWindow)));
    QString shown;
    if (matchBefore)
        shown = decoder.decode(piece.first.first(characterStart(piece.first, ContextWindow)));
    shown += Ellipsis;
    if (matchAfter) {
        const qsizetype lastStart = piece.size - piece.last.size();
        shown += decoder.decode(piece.last.sliced(characterStart(piece.last, piece.size - ContextWindow - lastStart)));
    }
    return shown;
}

void elidePieceText(QString &text, PieceColour colour, bool matchBefore, bool matchAfter)
{
    // A line without a match keeps its start (see truncatedPieces).
    if (colour != PieceColour::Black || (!matchBefore && !matchAfter))
        return;
    const qsizetype head = matchBefore ? headLength(text, ElidedContext) : 0;
    const qsizetype tail = matchAfter ? tailLength(text, ElidedContext) : 0;
    if (text.size() > head + tail + 1)
        text = text.left(head) + Ellipsis + text.right(tail);
}

QList<ColouredPiece> truncatedPieces(QList<ColouredPiece> pieces)
{
    QList<ColouredPiece> kept;
    qsizetype room = LongLineLimit;
    for (ColouredPiece &piece : pieces) {
        if (piece.text.size() <= room) {
            room -= piece.text.size();
            kept.append(std::move(piece));
            continue;
        }
        piece.text.truncate(headLength(piece.text, room));
        if (!piece.text.isEmpty())
            kept.append(std::move(piece));
        kept.append({QString(Ellipsis), PieceColour::Black});
        break;
    }
    if (kept.isEmpty() || kept.last().colour != PieceColour::Black)
        kept.append({QString(), PieceColour::Black});
    return kept;
}

QList<ColouredPiece> elideLongLine(QList<ColouredPiece> pieces)
{
    qsizetype total = 0;
    for (const ColouredPiece &piece : pieces)
        total += piece.text.size();
    if (total <= LongLineLimit)
        return pieces;

    for (qsizetype i = 0; i < pieces.size(); ++i)
        elidePieceText(pieces[i].text, pieces[i].colour, i > 0, i + 1 < pieces.size());
    return truncatedPieces(std::move(pieces));
}

// -------------------------------------------------------------- Cut lines

namespace {

constexpr quint8 CutLineVersion = 1;
constexpr qsizetype CutLineSizeBytes = 4; // the size of what follows the start, at the very end

void writePieces(QDataStream &out, const QList<ColouredPiece> &pieces)
{
    out << quint32(pieces.size());
    for (const ColouredPiece &piece : pieces)
        out << quint8(piece.colour == PieceColour::Red) << piece.text;
}

bool readPieces(QDataStream &in, QList<ColouredPiece> &pieces)
{
    quint32 count = 0;
    in >> count;
    pieces.clear();
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        quint8 red = 0;
        QString text;
        in >> red >> text;
        pieces.append({text, red ? PieceColour::Red : PieceColour::Black});
    }
    return in.status() == QDataStream::Ok;
}

} // namespace

QByteArray CutLine::encode() const
{
    QByteArray rest;
    {
        QDataStream out(&rest, QIODevice::WriteOnly);
        out << CutLineVersion << hasNul << hasFileText;
        writePieces(out, otherText);
        writePieces(out, fileText);
    }
    QByteArray bytes = head;
    bytes += rest;
    const quint32 size = quint32(rest.size());
    for (int i = 0; i < CutLineSizeBytes; ++i)
        bytes += char((size >> (8 * i)) & 0xff);
    return bytes;
}

bool CutLine::decode(QByteArrayView bytes, CutLine &line)
{
    line = CutLine();
    if (bytes.size() < CutLineSizeBytes)
        return false;
    quint32 size = 0;
    for (int i = 0; i < CutLineSizeBytes; ++i)
        size |= quint32(uchar(bytes[bytes.size() - CutLineSizeBytes + i])) << (8 * i);
    if (size > quint64(bytes.size() - CutLineSizeBytes))
        return false;
    const qsizetype restStart = bytes.size() - CutLineSizeBytes - qsizetype(size);
    const QByteArray rest = bytes.sliced(restStart, size).toByteArray();
    QDataStream in(rest);
    quint8 version = 0;
    in >> version >> line.hasNul >> line.hasFileText;
    if (version != CutLineVersion || !readPieces(in, line.otherText) || !readPieces(in, line.fileText)) {
        line = CutLine();
        return false;
    }
    line.head = bytes.first(restStart).toByteArray();
    return true;
}

// --------------------------------------------------------------- Parser

GrepOutputParser::GrepOutputParser() = default;
GrepOutputParser::~GrepOutputParser() = default;

// The fields of a line that names a file. With --null grep ends the file
// name with a NUL instead of a separator: the name is then read up to the
// NUL, whatever bytes it holds (a line feed, a tab, escapes). Other lines
// are read with the line expression.
bool GrepOutputParser::splitFileLine(const QByteArray &received, FileLine &fields)
{
    static const QByteArray fileStart = withEsc("E[35m");
    static const QByteArray erase = withEsc("E[K");
    static const QByteArray colourEnd = withEsc("E[m");
    if (received.startsWith(fileStart)) {
        const qsizetype nul = received.indexOf('\0');
        if (nul > 0) {
            qsizetype from = fileStart.size();
            if (QByteArrayView(received).sliced(from).startsWith(erase))
                from += erase.size();
            QByteArrayView name = QByteArrayView(received).sliced(from, std::max<qsizetype>(0, nul - from));
            if (name.endsWith(erase))
                name.chop(erase.size());
            if (name.endsWith(colourEnd))
                name.chop(colourEnd.size());
            QByteArray rest = withoutEraseSequences(QByteArrayView(received).sliced(nul + 1));
            RegExp &fields2 = expression(nullRestExpression_, grepNullRestPattern);
            if (fields2.match(rest)) {
                fields.file = name.toByteArray();
                fields.number = fields2.getSubMatch(0);
                fields.separator = fields2.getSubMatch(1);
                fields.text = cutToSubMatch(std::move(rest), fields2, 2);
                return true;
            }
        }
    }
    QByteArray line = withoutEraseSequences(received);
    RegExp &fileLine = expression(lineExpression_, grepLinePattern);
    if (!fileLine.match(line))
        return false;
    fields.file = fileLine.getSubMatch(0);
    fields.number = fileLine.getSubMatch(1);
    fields.separator = fileLine.getSubMatch(2);
    fields.text = cutToSubMatch(std::move(line), fileLine, 3);
    return true;
}

bool GrepOutputParser::isSeparator(const QByteArray &received)
{
    QByteArray line = withoutEraseSequences(received);
    return expression(separatorExpression_, grepSeparatorPattern).match(line);
}

// A cut line is read from its kept start: a separator, a file line when
// its start holds a file line's fields and the keeper read its text as one,
// else a line that names no file. A cut line that cannot be read is shown
// as an empty one.
GrepOutputParser::Kind GrepOutputParser::classify(const QByteArray &received, bool cut, FileLine &fields,
                                                  CutLine &kept)
{
    if (cut)
        CutLine::decode(received, kept);
    const QByteArray &line = cut ? kept.head : received;
    if (isSeparator(line))
        return Kind::Separator;
    if ((!cut || kept.hasFileText) && splitFileLine(line, fields))
        return Kind::File;
    return Kind::Other;
}

QByteArray GrepOutputParser::entry(const QByteArray &received, bool cut)
{
    FileLine fields;
    CutLine kept;
    const Kind kind = classify(received, cut, fields, kept);
    QByteArray entry = cut ? kept.head : received;
    if (kind == Kind::Separator)
        entry.replace('\t', ' ');
    else if (kind == Kind::File)
        entry = fields.file + '\t' + fields.number;
    return entry;
}

bool GrepOutputParser::location(const QByteArray &received, QByteArray &file, int &line, bool cut)
{
    FileLine fields;
    CutLine kept;
    if (classify(received, cut, fields, kept) != Kind::File) {
        file.clear();
        line = -1;
        return false;
    }
    file = fields.file;
    line = leadingNumber(fields.number);
    return true;
}

GrepResultLine GrepOutputParser::parse(const QByteArray &received, const QByteArray &searchFolder, bool cut)
{
    FileLine fields;
    CutLine kept;
    const Kind kind = classify(received, cut, fields, kept);
    GrepResultLine result;
    result.entry = cut ? kept.head : received;
    const QByteArray folderPrefix = searchFolder + '/';

    if (kind == Kind::Separator) {
        result.entry.replace('\t', ' ');
        result.pieces.append({QStringLiteral("---------------\n"), PieceColour::Black});
        return result;
    }

    if (kind == Kind::Other) {
        if (cut) {
            result.pieces = kept.otherText;
            if (result.pieces.isEmpty())
                result.pieces.append({QString(), PieceColour::Black});
        } else {
            QByteArray line = withoutEraseSequences(received);
            result.pieces = elideLongLine({{PaneTextDecoder(line).decode(line), PieceColour::Black}});
        }
        result.pieces.last().text += u'\n';
        return result;
    }
    const QByteArray &file = fields.file;
    const QByteArray &number = fields.number;
    QByteArray separatorText = fields.separator;
    result.entry = file + '\t' + number;

    QByteArray displayFile = file;
    if (startsWithIgnoringCase(displayFile, folderPrefix))
        displayFile.remove(0, folderPrefix.size());
    displayFile = escapedName(displayFile);
    if (separatorText == ":")
        separatorText = " ";

    // "<file>, +<number padded to 4> <sep><sep>\t": a match shows two blanks
    // before the tab, a context line "--".
    QString prefix = PaneTextDecoder(displayFile).decode(displayFile);
    prefix += QStringLiteral(", +") + QString::fromLatin1(number).leftJustified(4, u' ')
        + u' ' + PaneTextDecoder(separatorText).decode(separatorText + separatorText) + u'\t';
    result.pieces.append({prefix, PieceColour::Black});
    const QList<ColouredPiece> text = cut ? kept.fileText : textPieces(std::move(fields.text));
    if (text.isEmpty())
        result.pieces.append({QString(), PieceColour::Black});
    result.pieces += text;
    result.pieces.last().text += u'\n';
    return result;
}

QList<ColouredPiece> GrepOutputParser::textPieces(QByteArray text)
{
    text.removeIf([](char c) { return c == '\r' || c == '\n'; });

    // The pieces are views of the text, which stays as it is from here on.
    QList<std::pair<QByteArrayView, PieceColour>> pieces;
    RegExp &highlight = expression(highlightExpression_, grepHighlightPattern);
    qsizetype rest = 0;
    // Beyond LongLineLimit matches nothing more can be shown.
    int matches = 0;
    for (bool found = highlight.match(text); found && matches < LongLineLimit; found = highlight.findNext()) {
        qsizetype start = 0;
        qsizetype length = 0;
        highlight.subMatchSpan(0, start, length);
        pieces.append({QByteArrayView(text).sliced(start, length), PieceColour::Black});
        highlight.subMatchSpan(1, start, length);
        pieces.append({QByteArrayView(text).sliced(start, length), PieceColour::Red});
        rest = highlight.matchEnd();
        ++matches;
    }
    pieces.append({QByteArrayView(text).sliced(rest), PieceColour::Black});

    // The codec is chosen on the text as shown, without the match marks.
    bool utf8 = true;
    for (const auto &piece : pieces)
        utf8 = utf8 && piece.first.isValidUtf8();
    if (!utf8) { // a match may have cut a character in two
        QByteArray shown;
        for (const auto &piece : pieces)
            shown += piece.first;
        utf8 = shown.isValidUtf8();
    }
    PaneTextDecoder textDecoder(utf8 ? PaneTextDecoder::Codec::Utf8 : PaneTextDecoder::Codec::Latin1);
    QList<ColouredPiece> textPieces;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const auto &[bytes, colour] = pieces[i];
        textPieces.append(
            {shownPieceText(textDecoder, PieceBytes::whole(bytes), colour, i > 0, i + 1 < pieces.size()), colour});
    }
    return elideLongLine(std::move(textPieces));
}

// ------------------------------------------------- The start of a line

namespace {

GrepOutputParser::Start prefixEnd(RegExp &regExp, const QByteArray &text, qsizetype &end)
{
    end = 0;
    switch (regExp.matchPrefix(text)) {
    case RegExp::Prefix::Whole: end = regExp.matchEnd(); return GrepOutputParser::Start::Whole;
    case RegExp::Prefix::NeedMore: return GrepOutputParser::Start::NeedMore;
    case RegExp::Prefix::None: break;
    }
    return GrepOutputParser::Start::None;
}

} // namespace

GrepOutputParser::Start GrepOutputParser::separatorStart(const QByteArray &erasedHead)
{
    qsizetype end = 0;
    return prefixEnd(expression(separatorExpression_, grepSeparatorPattern), erasedHead, end);
}

GrepOutputParser::Start GrepOutputParser::nullFieldsEnd(const QByteArray &erasedRest, qsizetype &end)
{
    return prefixEnd(expression(nullFieldsExpression_, grepNullFieldsPattern), erasedRest, end);
}

GrepOutputParser::Start GrepOutputParser::lineFieldsEnd(const QByteArray &erasedHead, qsizetype &end)
{
    return prefixEnd(expression(lineFieldsExpression_, grepLineFieldsPattern), erasedHead, end);
}

bool GrepRecordJoiner::opensRecord(QByteArrayView line)
{
    return line.startsWith("\x1b[35m") && !line.contains('\0');
}

bool GrepRecordJoiner::cutLineHasNul(QByteArrayView line)
{
    CutLine kept;
    return CutLine::decode(line, kept) && kept.hasNul;
}
