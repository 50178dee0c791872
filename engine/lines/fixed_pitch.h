// Fixed pitch of a line: the steps that word spacing hands a finished
// line to.
#pragma once

struct LineContext;
struct LineCharRecord;

// Word breaks of a fixed-pitch line from its pitch cells.
void pitch_word_breaks(LineContext* ctx, LineCharRecord* records, int n);
// The line's pitch in pixels when it is set in a fixed pitch, else 0.
int detect_fixed_pitch(LineContext* ctx, LineCharRecord* records, int n);

// Pitch of every font group of the batch.
void group_pitch_all(LineContext* ctx);
// Records added by splitting the current line into pitch cells.
int split_by_pitch(LineContext* ctx, int pitch);
// 1 when the line changed.
int line_pitch_fix(LineContext* ctx);
