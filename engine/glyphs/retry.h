// The retry families: the decision classifier or the mode classifier on the
// holder's glyph and, as the flags allow, on repaired copies of it.
#pragma once

struct GlyphHolder;
struct PageStats;

// The holder when its record got a non-zero code, else null.
GlyphHolder* retry_glyph_decision(GlyphHolder* holder, int mode, int flags, PageStats* stats);
// The same with the mode classifier; the flags carry one of the
// classifier-mode bits 0x10000, 0x20000, 0x40000 (else error 8511).
GlyphHolder* retry_glyph_modes(GlyphHolder* holder, int mode, PageStats* stats, int flags);
