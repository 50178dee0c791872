// Calls into foundation modules that are still being written on other
// branches. Each group is removed here as its module is merged, and the
// callers include the module's own header instead.
#pragma once

#include <cstddef>
#include <cstdint>

struct CharRecord;

// ---- lexicon side: code map --------------------------------------------------------
int char_to_external(int code);
const char* char_name(int code);
void text_to_external(const char* text, char* out, int n);
const CharRecord* char_next_visible(const CharRecord* p, const CharRecord* end);
char* filter_text_to_engine_codes(char* text);

// ---- lexicon side: sessions, dictionaries and job tables ---------------------------
int lexicon_session_open(void** session_out);
void* lexicon_name_new(const char* name, const char* tag);
void lexicon_name_free(void* handle);
int lexicon_open_dictionary(void* session, void* name_handle, void** dictionary_out,
                            long size_limit, int flags);
void lexicon_close_dictionary(void* session, void* dictionary);
void engine_tables_release();
int code_map_available();
int char_tables_probe();
void run_cleanup_table();
int pair_table_probe();
void pair_table_free();
int pair_table_load(int language_bits);
int char_tables_load();
void char_strings_build();
void char_strings_free();
void char_map_free();
