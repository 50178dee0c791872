// The candidates the lexicon delivered for a query, kept for the page. A
// misread word often comes back many times on one page (small print reads
// every "the" as "tbe"), and the correction asks the same queries of it
// each time; a kept query replays its candidates in the order the lexicon
// delivered them instead of walking the dictionary again.
#pragma once

#include <cstdint>

#include "7_lexicon/lexicon_session.h"

// Forgets every kept query (the post-processing does at each page's start
// and end: only one page's dictionary is ever behind the queries kept).
void query_memo_clear();

// What lexicon_candidates(session, word, methods, callback) does, with the
// callback given as its routine and data: when the same session ran the
// same query to its end since the memo was cleared, the routine gets the
// candidates kept from that run; otherwise the lexicon runs it, and a run
// that ends without the routine stopping it is kept (as room allows).
int query_memo_candidates(EngineHandle* session, const uint8_t* word, int methods,
                          LexiconCallbackRoutine routine, void* data);

// Queries kept since the memo was cleared (for tests and benchmarks).
int query_memo_count();
