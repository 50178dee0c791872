// Selection of the built-in dictionary for a page.
#pragma once

// Makes the built-in dictionary of a language bit code (1 English, 4
// French, 8 German, 16 Italian, 32 Spanish, 64 Portuguese, 128 Swedish,
// 256 Danish, 512 Norwegian, 1024 Dutch, 2048 Finnish) the current
// lexicon image; any other code selects English.
void select_language_table(int language);
