// Fixed pitch of a line: the steps that word spacing hands a finished
// line to.
#pragma once

struct LineContext;
struct LineCharRecord;

// Word breaks of a fixed-pitch line from its pitch cells.
void pitch_word_breaks(LineContext* ctx, LineCharRecord* records, int n);
// The line's pitch in pixels when it is set in a fixed pitch, else 0.
int detect_fixed_pitch(LineContext* ctx, LineCharRecord* records, int n);
