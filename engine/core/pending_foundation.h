// Calls into foundation modules that are still being written on other
// branches. Each group is removed here as its module is merged, and the
// callers include the module's own header instead.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- integer primitives ----------------------------------------------------
int percent_of(int a, int b);
int div_round(int a, int b);

// ---- character tables ------------------------------------------------------
// Class word of code -1..311 (0 outside).
uint16_t char_class_of(int code);
// Shape properties of code 0..255 (0 outside).
uint32_t shape_props_of_code(int code);
// Display name of code 32..311 (null outside).
const char* code_name_of(int code);

struct PageStats {
  int32_t chars;
  int32_t rejects;
  int32_t store_lookups;
  int32_t store_refusals;
  int32_t mode_classifications;
  int32_t gap_close_tries, gap_close_failures;
  int32_t erosion_tries, erosion_failures;
  int32_t notch_fill_tries, notch_fill_failures;
  int32_t reseg_tries, reseg_refusals;
  int32_t stroke_cut_splits;
  int32_t store_matches;
  int32_t row_splits;
  int32_t pitch_splits;
  int32_t lattice_splits;
  int32_t noise;
  int32_t uncertain_chars;
  int32_t accent_blank_splits;
  int32_t similar_store_hits;
  int32_t closing_tries, closing_failures;
  int32_t accent_store_splits;
  int32_t accent_cuts;
  int32_t dilation_tries, dilation_failures;
  int32_t word_counters[2];
};
PageStats& page_stats();

// The allowed-character string in force (engine codes), or null.
const uint8_t* allowed_string();
void set_allowed_chars_for_language(int language_bits);

// ---- lexicon side: code map and tables --------------------------------------
int char_to_external(int code);
const char* char_name(int code);
void text_to_external(const char* text, char* out, int n);
const uint8_t* ligature_of_code(int code);
const struct CharRecord* char_next_visible(const struct CharRecord* p, const struct CharRecord* end);
int pair_table_load(int language_bits);
int char_tables_load();

// ---- resource table -----------------------------------------------------------
int resource_read(int type, int id, void* buffer, int bytes);
int resources_open();
int resources_close();
long resource_size(int type, int id);

// ---- bit-row primitives ---------------------------------------------------------
uint8_t* bitmap_copy_reduced(int top, int left, int rows, int columns, int dst_row, int dst_bit,
                             int dst_stride, int k, uint8_t* dst);

// ---- page image store -------------------------------------------------------------
uint8_t* image_init(int width, int height, int bits_per_pixel);
void image_plane_select(int plane);
void strip_store_put(int index, int strip_count, uint8_t* buffer);
void spill_reset();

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
void char_strings_build();
void char_strings_free();
void char_map_free();
void select_language_table(int language);
char* filter_text_to_engine_codes(char* text);
void set_allowed_string(const uint8_t* string);
