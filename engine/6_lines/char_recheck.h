// Re-classification of a line's doubtful characters, and the template
// entry points that classify or score several records as one glyph.
#pragma once

#include <cstdint>

struct LineContext;
struct LineCharRecord;
struct CharRecord;
struct GlyphImage;

// 1 when a character of the current line changed.
int recheck_line_chars(LineContext* ctx);

// Cuts the count records out of the page as one glyph and classifies it;
// the best candidate above 30 whose code occurs in chars goes to the first
// record, which takes the union box, and the others become empty (0) or
// specks (252) with consume_as_speck. Returns count, or 0 when nothing was
// merged (the records are then untouched).
int merge_and_classify(const char* chars, LineCharRecord** records, int count,
                       int consume_as_speck);

// Template candidates (as template_candidates) of the visible records from
// first up to last (exclusive) cut out as one glyph; 0 when the glyph
// cannot be made.
int classify_joined_records(CharRecord* first, CharRecord* last, int32_t (*out)[4], int n);

// Scores the word glyph against each of the n letters (0-100 in out, 50 for
// a letter without templates); returns the number of letters that have
// templates. Raises 8301 when no template set is loaded.
int score_word_letters(const GlyphImage* word_image, const uint8_t* letters, uint8_t* out, int n);

// For an ambiguity set, one bit per member position (a repeated member
// sets the bit of its first position); 0 for a plain code.
uint8_t full_member_mask(int code);
// 1 when the code (a plain code by the first character of its name) or a
// member of its set occurs in chars; 0 for a reject.
int code_matches_chars(int code, const char* chars);
// '"', '(', '[', '{'.
bool is_opening_punct(int c);
// '!', '"', '\'', ')', ',', '.', ':', ';', '?', ']', '}'.
bool is_closing_punct(int c);
