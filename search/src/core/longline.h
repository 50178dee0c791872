// GrepLineKeeper: what the runner keeps of one of grep's lines that is too
// long to hold (a minified file, a log without line ends, a binary file
// read as text). The line goes through it as it is read, and what stays is
// the CutLine the pane shows for it: the line's start and the pane's text,
// the same text that GrepOutputParser gives for the whole line. Whatever
// the line's length, the keeper holds well under a megabyte.
//
// The line's start tells what it is, as the parser reads it: a group
// separator, a file line with its fields (the text following them), or
// another line. A start that cannot tell (fields that would need more than
// the first PipeProcess::LongLineBytes) is read as a line that names no
// file. Then, as the bytes come:
//
//   erase sequences ... grep's ESC [ K taken out (PaneEraseFilter)
//   other text ........ the line as one that names no file: its first
//                       characters and whether it is UTF-8 (OtherLineText)
//   file text ......... CR taken out, cut into its pieces between the match
//                       marks as they come, each kept as far as the pane
//                       can show it (FileLineText, PieceStore), and decoded
//                       and elided the way the parser does it, as UTF-8 and
//                       as Latin-1 until the line's end tells which
//                       (PieceRenderer)
#pragma once

#include "core/grepoutput.h"
#include "core/pipeprocess.h"

#include <memory>

class GrepLineKeeper : public LongLineKeeper
{
public:
    GrepLineKeeper();
    ~GrepLineKeeper() override;

    void begin(QByteArrayView head) override;
    void feed(QByteArrayView bytes) override;
    QByteArray finish() override;

    // The most bytes the keeper has held for one line.
    qsizetype largestHeld() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Whether bytes given in pieces are valid UTF-8 as a whole, as
// QByteArrayView::isValidUtf8() would find them: pieces are checked up to
// their last whole character, the rest goes with the next piece.
class Utf8Validity
{
public:
    void feed(QByteArrayView bytes);
    bool isValid() const { return valid_; }
    // At the end: a character left unfinished makes the text invalid.
    bool finish();

private:
    bool valid_ = true;
    char pending_[4] = {};
    int pendingSize_ = 0;
};
