/*
 * Supplies the fixture's static hooks by forwarding a language id to the default leading and
 * trailing string functions.
 */
#include "lexicon_fixture.h"

#include "7_lexicon/lexicon_charset.h"

const char* TestDictionary::lexicon_default_leading_for(int id) { return lexicon_default_leading(id); }
const char* TestDictionary::lexicon_default_trailing_for(int id) { return lexicon_default_trailing(id); }
