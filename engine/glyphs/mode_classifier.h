// The mode classifier: reads the current glyph with the template
// classifier and its special tests, in one of three variants.
#pragma once

struct CharRecord;
struct PageStats;

// Classifies the current glyph into record (its code on entry is 0 or a
// code to verify) by classification mode and variant 1..3; returns the
// code, 0 when none.
int classify_glyph_mode(CharRecord* record, int mode, PageStats* stats, int variant);
