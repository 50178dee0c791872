// Selection of the built-in dictionary for a page.
#pragma once

// Makes the built-in dictionary of a language bit code (1_base/language_bits.h)
// the current lexicon image; any other code selects English.
void select_language_table(int language);
