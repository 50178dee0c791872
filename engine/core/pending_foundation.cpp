// Temporary implementations of foundation calls that other branches are
// writing. Each group goes when its module is merged.
#include "core/pending_foundation.h"

#include <cstring>

#include "core/records.h"
#include "core/resource.h"
#include "data/builtin_data.h"

// ---- lexicon side ------------------------------------------------------------------------

int char_to_external(int code) {
  if (code < 128) return code;
  if (code > 255) return 0;
  return builtin_code_map[code - 128];
}
const char* char_name(int) { return nullptr; }
void text_to_external(const char* text, char* out, int n) {
  int i = 0;
  for (; text[i] && i < n - 1; ++i) out[i] = text[i];
  if (n > 0) out[i] = '\0';
}
const CharRecord* char_next_visible(const CharRecord* p, const CharRecord* end) {
  for (++p; p < end; ++p)
    if (p->code != 0 && p->code != 10 && p->code != 238 && !(p->line_flags & kLineDeleted)) return p;
  return end;
}
int pair_table_load(int) { return 0; }
int char_tables_load() { return 1; }

int lexicon_session_open(void** session_out) {
  static int session;
  *session_out = &session;
  return 0;
}
void* lexicon_name_new(const char*, const char*) {
  static int name;
  return &name;
}
void lexicon_name_free(void*) {}
int lexicon_open_dictionary(void*, void*, void** dictionary_out, long, int) {
  static int dictionary;
  *dictionary_out = &dictionary;
  return 0;
}
void lexicon_close_dictionary(void*, void*) {}
void engine_tables_release() { resources_close(); }
char* filter_text_to_engine_codes(char* text) { return text; }
int code_map_available() { return 0; }
int char_tables_probe() { return 1; }
void run_cleanup_table() {}
int pair_table_probe() { return 0; }
void pair_table_free() {}
void char_strings_build() {}
void char_strings_free() {}
void char_map_free() {}
