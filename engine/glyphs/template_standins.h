// Stand-ins for what the template classifier needs from modules that are
// still being written elsewhere: the job's language (entry), halving a
// glyph (glyph operations) and the confusion verifier. Each is removed when its module
// is merged, and the classifier calls the module instead.
#pragma once

#include <cstdint>

struct GlyphImage;
struct TemplateCandidate;

// The language bits of the job in force (English 1 until set).
int template_language_bits();
void template_set_language_bits(int bits);

// Halves src into dst until it has fewer than 65 rows and columns (at
// least once): every second row, the left pixel of every pair.
void glyph_reduce_to_64(GlyphImage* dst, const GlyphImage* src);

// The confusion verifier of the three best classes: accepts the winner
// unchanged until the verifier lands.
int decide_top_two(TemplateCandidate* results);
