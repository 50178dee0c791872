// GrepLineKeeper and the steps a long line goes through.
//
//   UTF-8 validity .... Utf8Validity
//   Erase sequences ... rawPositionAfter (the filter is the parser's)
//   Pieces ............ PieceStore, PieceRenderer
//   Text of a line .... OtherLineText, FileLineText
//   Keeper ............ the line's start, feed(), finish()
#include "core/longline.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

constexpr char Esc = '\x1b';
constexpr char MatchOpen[] = "\x1b[01;31m";
constexpr qsizetype MatchOpenSize = sizeof MatchOpen - 1;
constexpr char MatchClose[] = "\x1b[m";
constexpr qsizetype MatchCloseSize = sizeof MatchClose - 1;

// The bytes of a UTF-8 character that begins with lead (1 for a byte that
// begins none: it is judged where it stands).
int sequenceLength(uchar lead)
{
    if ((lead & 0xe0) == 0xc0)
        return 2;
    if ((lead & 0xf0) == 0xe0)
        return 3;
    if ((lead & 0xf8) == 0xf0)
        return 4;
    return 1;
}

bool isContinuation(uchar byte)
{
    return (byte & 0xc0) == 0x80;
}

} // namespace

// ------------------------------------------------------- UTF-8 validity

void Utf8Validity::feed(QByteArrayView bytes)
{
    if (!valid_)
        return;
    qsizetype at = 0;
    if (pendingSize_ > 0) {
        const int needed = sequenceLength(uchar(pending_[0]));
        while (pendingSize_ < needed && at < bytes.size())
            pending_[pendingSize_++] = bytes[at++];
        if (pendingSize_ < needed)
            return;
        valid_ = QByteArrayView(pending_, pendingSize_).isValidUtf8();
        pendingSize_ = 0;
        if (!valid_)
            return;
    }
    // The last character may go on in the next piece.
    qsizetype end = bytes.size();
    qsizetype lead = end;
    while (lead > at && end - lead < 4) {
        --lead;
        if (!isContinuation(uchar(bytes[lead]))) {
            if (sequenceLength(uchar(bytes[lead])) > end - lead) {
                pendingSize_ = int(end - lead);
                std::memcpy(pending_, bytes.data() + lead, size_t(pendingSize_));
                end = lead;
            }
            break;
        }
    }
    valid_ = bytes.sliced(at, end - at).isValidUtf8();
}

bool Utf8Validity::finish()
{
    if (pendingSize_ > 0)
        valid_ = false;
    pendingSize_ = 0;
    return valid_;
}

namespace {

// ------------------------------------------------------ Erase sequences

// Where the erasedCount-th byte that stays after taking the erase
// sequences out of raw (from from on) lies, plus one: the same pass as the
// parser's.
qsizetype rawPositionAfter(QByteArrayView raw, qsizetype from, qsizetype erasedCount)
{
    qsizetype at = from;
    for (qsizetype count = 0; count < erasedCount && at < raw.size();) {
        if (raw[at] == Esc && at + 2 < raw.size() && raw[at + 1] == '[' && raw[at + 2] == 'K') {
            at += 3;
            continue;
        }
        ++count;
        ++at;
    }
    return at;
}

// ---------------------------------------------------------------- Pieces

// A piece of text as it comes: its first and last bytes as far as the pane
// can need them (see PieceBytes) and its size.
class PieceStore
{
public:
    void append(QByteArrayView bytes)
    {
        if (first_.size() < PieceBytes::FirstBytes)
            first_.append(bytes.first(std::min(bytes.size(), PieceBytes::FirstBytes - first_.size())));
        if (bytes.size() >= PieceBytes::LastBytes) {
            last_ = bytes.last(PieceBytes::LastBytes).toByteArray();
        } else {
            last_.append(bytes);
            if (last_.size() > PieceBytes::LastBytes)
                last_.remove(0, last_.size() - PieceBytes::LastBytes);
        }
        size_ += bytes.size();
    }
    void append(const PieceStore &other)
    {
        if (other.size_ <= other.first_.size()) {
            append(QByteArrayView(other.first_));
            return;
        }
        if (first_.size() < PieceBytes::FirstBytes)
            first_.append(QByteArrayView(other.first_).first(PieceBytes::FirstBytes - first_.size()));
        last_ = other.last_;
        size_ += other.size_;
    }
    void clear()
    {
        first_.clear();
        last_.clear();
        size_ = 0;
    }
    qsizetype size() const { return size_; }
    qsizetype heldBytes() const { return first_.size() + last_.size(); }
    PieceBytes bytes() const { return {first_, last_, size_}; }

private:
    QByteArray first_;
    QByteArray last_;
    qsizetype size_ = 0;
};

// The pieces of a file line's text decoded and elided in one of the two
// codecs, as the parser does it for the whole text (shownPieceText, then
// elideLongLine): the pieces are kept, one text after another, until what
// has come is more than the pane can show once elided; later pieces
// cannot be seen.
class PieceRenderer
{
public:
    explicit PieceRenderer(PaneTextDecoder::Codec codec)
        : decoder_(codec)
    { }

    void add(const PieceBytes &bytes, PieceColour colour, bool matchBefore, bool matchAfter)
    {
        if (done_)
            return;
        QString text = shownPieceText(decoder_, bytes, colour, matchBefore, matchAfter);
        total_ += text.size();
        if (!elided_ && total_ > LongLineLimit) {
            // From now on the line is elided: so are the pieces kept so far.
            elided_ = true;
            elideKept();
        }
        if (elided_)
            elidePieceText(text, colour, matchBefore, matchAfter);
        text_ += text;
        marks_.append(Mark{qint32(text_.size()), colour, matchBefore, matchAfter});
        done_ = elided_ && text_.size() > LongLineLimit;
    }

    QList<ColouredPiece> finish() const
    {
        QList<ColouredPiece> pieces;
        qsizetype start = 0;
        for (const Mark &mark : marks_) {
            pieces.append({text_.sliced(start, mark.end - start), mark.colour});
            start = mark.end;
        }
        return elided_ ? truncatedPieces(std::move(pieces)) : pieces;
    }

    qsizetype heldBytes() const
    {
        return text_.capacity() * qsizetype(sizeof(QChar)) + marks_.capacity() * qsizetype(sizeof(Mark));
    }

private:
    struct Mark
    {
        qint32 end; // of the piece's text in text_ (a few times LongLineLimit at most)
        PieceColour colour : 8;
        bool matchBefore : 1;
        bool matchAfter : 1;
    };

    void elideKept()
    {
        QString elided;
        qsizetype start = 0;
        for (Mark &mark : marks_) {
            QString text = text_.sliced(start, mark.end - start);
            start = mark.end;
            elidePieceText(text, mark.colour, mark.matchBefore, mark.matchAfter);
            elided += text;
            mark.end = qint32(elided.size());
        }
        text_ = elided;
    }

    PaneTextDecoder decoder_;
    QString text_;
    QList<Mark> marks_;
    qsizetype total_ = 0; // characters before eliding
    bool elided_ = false;
    bool done_ = false;
};

// ------------------------------------------------------ Text of a line

// The line as one that names no file: its first characters, CR and LF
// taken out (enough for more than LongLineLimit characters in either
// codec), and whether the whole line is UTF-8.
class OtherLineText
{
public:
    void feed(QByteArrayView erased)
    {
        validity_.feed(erased);
        for (qsizetype i = 0; i < erased.size() && kept_.size() < KeptBytes; ++i) {
            const char c = erased[i];
            if (c != '\r' && c != '\n')
                kept_.append(c);
        }
    }
    QList<ColouredPiece> finish()
    {
        PaneTextDecoder decoder(validity_.finish() ? PaneTextDecoder::Codec::Utf8 : PaneTextDecoder::Codec::Latin1);
        return elideLongLine({{decoder.decode(kept_), PieceColour::Black}});
    }
    qsizetype heldBytes() const { return kept_.size(); }

    // A UTF-8 character takes at most 4 bytes and gives at least one unit.
    static constexpr qsizetype KeptBytes = 4 * (qsizetype(LongLineLimit) + 1);

private:
    Utf8Validity validity_;
    QByteArray kept_;
};

// The text of a file line (erase sequences taken out), read as the parser
// reads the whole text and cut into pieces as it comes: the text before a
// match, the match (between grep's match marks, as the highlight
// expression finds them: the text before it holds no ESC, the match at
// least one byte and no ESC), up to LongLineLimit matches; whatever follows
// the last one (where a mark fails or the limit is reached) is the last
// piece. The text as shown (the pieces, without marks) is UTF-8 or not.
class FileLineText
{
public:
    void feed(QByteArrayView erased)
    {
        if (erased.isEmpty())
            return;
        if (!std::memchr(erased.data(), '\r', size_t(erased.size()))) {
            split(erased);
            return;
        }
        scratch_.clear();
        for (char c : erased)
            if (c != '\r')
                scratch_.append(c);
        split(scratch_);
    }

    QList<ColouredPiece> finish()
    {
        if (state_ != State::Black && state_ != State::Rest)
            markFailed();
        emitPiece(black_, PieceColour::Black, false);
        return shown_.finish() ? utf8_.finish() : latin1_.finish();
    }

    qsizetype heldBytes() const
    {
        return scratch_.capacity() + black_.heldBytes() + red_.heldBytes() + utf8_.heldBytes() + latin1_.heldBytes();
    }

private:
    enum class State
    {
        Black,
        Open,
        Red,
        Close,
        Rest
    };

    void split(QByteArrayView text)
    {
        qsizetype i = 0;
        const qsizetype n = text.size();
        while (i < n) {
            switch (state_) {
            case State::Black:
            case State::Red: {
                const void *esc = std::memchr(text.data() + i, Esc, size_t(n - i));
                const qsizetype to = esc ? static_cast<const char *>(esc) - text.data() : n;
                const QByteArrayView run = text.sliced(i, to - i);
                shown_.feed(run);
                if (state_ == State::Black) {
                    black_.append(run);
                } else {
                    red_.append(run);
                    ifFailed_.feed(run);
                }
                i = to;
                if (i == n)
                    break;
                if (state_ == State::Red && red_.size() == 0) {
                    markFailed();
                    break;
                }
                // A mark may begin here: what is shown if it does not is
                // followed apart.
                if (state_ == State::Black)
                    ifFailed_ = shown_;
                ifFailed_.feed(QByteArrayView(&Esc, 1));
                state_ = state_ == State::Black ? State::Open : State::Close;
                marked_ = 1;
                ++i;
                break;
            }
            case State::Open:
            case State::Close: {
                const bool open = state_ == State::Open;
                const char *mark = open ? MatchOpen : MatchClose;
                if (text[i] != mark[marked_]) {
                    markFailed();
                    break;
                }
                ifFailed_.feed(text.sliced(i, 1));
                ++marked_;
                ++i;
                if (marked_ == (open ? MatchOpenSize : MatchCloseSize)) {
                    if (open) {
                        state_ = State::Red;
                        red_.clear();
                    } else {
                        matched();
                    }
                }
                break;
            }
            case State::Rest: {
                const QByteArrayView run = text.sliced(i);
                black_.append(run);
                shown_.feed(run);
                i = n;
                break;
            }
            }
        }
    }

    // The mark being read is none: it and everything after it is text of
    // the last piece.
    void markFailed()
    {
        if (state_ == State::Open) {
            black_.append(QByteArrayView(MatchOpen, marked_));
        } else {
            black_.append(QByteArrayView(MatchOpen, MatchOpenSize));
            black_.append(red_);
            if (state_ == State::Close)
                black_.append(QByteArrayView(MatchClose, marked_));
        }
        red_.clear();
        shown_ = ifFailed_;
        state_ = State::Rest;
    }

    void matched()
    {
        emitPiece(black_, PieceColour::Black, true);
        emitPiece(red_, PieceColour::Red, true);
        black_.clear();
        red_.clear();
        ++matches_;
        state_ = matches_ < LongLineLimit ? State::Black : State::Rest;
    }

    void emitPiece(const PieceStore &piece, PieceColour colour, bool matchAfter)
    {
        const bool matchBefore = pieces_ > 0;
        // Text that is already no UTF-8 will be read as Latin-1.
        if (shown_.isValid())
            utf8_.add(piece.bytes(), colour, matchBefore, matchAfter);
        latin1_.add(piece.bytes(), colour, matchBefore, matchAfter);
        ++pieces_;
    }

    QByteArray scratch_;
    State state_ = State::Black;
    qsizetype marked_ = 0; // bytes of the mark read so far
    PieceStore black_;
    PieceStore red_;
    int matches_ = 0;
    qsizetype pieces_ = 0;
    Utf8Validity shown_; // the text shown so far, a mark being read taken as one
    Utf8Validity ifFailed_; // the same with the mark being read taken as text
    PieceRenderer utf8_{PaneTextDecoder::Codec::Utf8};
    PieceRenderer latin1_{PaneTextDecoder::Codec::Latin1};
};

} // namespace

// ---------------------------------------------------------------- Keeper

struct GrepLineKeeper::State
{
    GrepOutputParser parser;
    CutLine line;
    PaneEraseFilter eraser;
    OtherLineText other;
    std::optional<FileLineText> file;
    QByteArray erased;
    qsizetype largest = 0;

    void take(QByteArrayView raw, bool fileText)
    {
        erased.clear();
        eraser.feed(raw, erased);
        passOn(fileText);
    }
    void passOn(bool fileText)
    {
        other.feed(erased);
        if (fileText && file)
            file->feed(erased);
        const qsizetype held
            = line.head.size() + erased.capacity() + other.heldBytes() + (file ? file->heldBytes() : 0);
        largest = std::max(largest, held);
    }
};

GrepLineKeeper::GrepLineKeeper()
    : state_(std::make_unique<State>())
{ }

GrepLineKeeper::~GrepLineKeeper() = default;

qsizetype GrepLineKeeper::largestHeld() const
{
    return state_->largest;
}

// The start tells what the line is, as the parser would read the whole
// line: a separator first, then the fields behind a NUL (also of a line
// that continues a file name and names a file only once joined), then
// the fields of a line without NUL. A file line's start is kept up to its
// text, which alone goes on as a file line's text.
void GrepLineKeeper::begin(QByteArrayView head)
{
    State &s = *state_;
    s.line = CutLine();
    s.eraser = PaneEraseFilter();
    s.other = OtherLineText();
    s.file.reset();
    s.line.hasNul = head.contains('\0');

    const QByteArray erasedHead = withoutEraseSequences(head);
    qsizetype textStart = -1;
    if (s.parser.separatorStart(erasedHead) != GrepOutputParser::Start::Whole) {
        const qsizetype nul = head.indexOf('\0');
        auto found = GrepOutputParser::Start::None;
        qsizetype end = 0;
        if (nul >= 0) {
            found = s.parser.nullFieldsEnd(withoutEraseSequences(head.sliced(nul + 1)), end);
            if (found == GrepOutputParser::Start::Whole)
                textStart = rawPositionAfter(head, nul + 1, end);
        }
        if (found == GrepOutputParser::Start::None
            && s.parser.lineFieldsEnd(erasedHead, end) == GrepOutputParser::Start::Whole)
            textStart = rawPositionAfter(head, 0, end);
    }
    if (textStart >= 0) {
        s.line.head = head.first(textStart).toByteArray();
        s.line.hasFileText = true;
        s.file.emplace();
        s.take(head.first(textStart), false);
        s.take(head.sliced(textStart), true);
    } else {
        s.line.head = head.first(std::min(head.size(), CutLine::HeadBytes)).toByteArray();
        s.take(head, false);
    }
}

void GrepLineKeeper::feed(QByteArrayView bytes)
{
    State &s = *state_;
    if (!s.line.hasNul && !bytes.isEmpty() && std::memchr(bytes.data(), '\0', size_t(bytes.size())))
        s.line.hasNul = true;
    s.take(bytes, true);
}

QByteArray GrepLineKeeper::finish()
{
    State &s = *state_;
    s.erased.clear();
    s.eraser.flush(s.erased);
    s.passOn(true);
    s.line.otherText = s.other.finish();
    if (s.file)
        s.line.fileText = s.file->finish();
    const QByteArray bytes = s.line.encode();
    s.line = CutLine();
    s.other = OtherLineText();
    s.file.reset();
    s.erased = QByteArray();
    return bytes;
}
