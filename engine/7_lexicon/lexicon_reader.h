// Reader of the compressed word lists: header and section load, direct or
// paged access to the body, the letter-graph primitives, letter coding,
// the exact walk and the word check.
//
// The reader serves one current dictionary (a LexiconState) at a time and
// keeps everything in one module record, LexiconReader. Engine-internal.
#pragma once

#include <cstddef>
#include <cstdint>

struct EngineHandle;

// The built-in dictionary image chosen for the page (select_language_table).
struct LexiconImage {
  const uint8_t* data;
  uint32_t size;
  // A built-in block, which lies in the program's read-only data with
  // kLexiconImageSlack zero bytes behind it: a dictionary opened on it reads
  // it where it lies instead of copying it into a work buffer.
  bool in_place;
};
LexiconImage lexicon_image();
// Makes another block the current image (tests hand in blocks of their
// own, which are copied like any block that is not built in).
void lexicon_image_set(const uint8_t* data, uint32_t size, bool in_place = false);

// Zero bytes behind a block read in place: the reader's look-ahead past the
// body's end finds what a work buffer's zeroed slack would hold.
constexpr int kLexiconImageSlack = 64;

constexpr int kLexiconMaxWord = 50;        // a checked word has at most 49 characters
constexpr int kLexiconPunctBytes = 40;     // a punctuation set and its NUL
constexpr int kLexiconWalkStack = 184;     // pending alternatives of the exact walk
constexpr int kLexiconQueryCodes = 3 * (kLexiconMaxWord + 2) + 2;
constexpr int kLexiconPageSlots = 64;
constexpr int kLexiconPageBytes = 64;
constexpr int kLexiconSlotBytes = 96;      // a page and 32 bytes of look-ahead
constexpr int kLexiconLookAhead = 32;
constexpr int kLexiconMethodsDefault = 0x1F00;

// One open main dictionary (owned by its dictionary object).
struct LexiconState {
  int source;
  int method_mask;
  int32_t buffer_size;       // usable bytes of the work buffer
  // The work buffer, or the block itself when it is read in place.
  const uint8_t* buffer;
  const uint8_t* char_map;   // 512 bytes (forward, back) or null
  uint8_t leading[kLexiconPunctBytes];
  uint8_t trailing[kLexiconPunctBytes];
  EngineHandle* buffer_handle;
  uint16_t language_id;
  EngineHandle* word_list_handle;
  // The block the state was opened on: every later header load and page
  // read comes from it, whichever language is selected since.
  LexiconImage image;
  // Header and body are read from `image` where it lies (a built-in block):
  // nothing is copied, access is always direct, and `buffer` is the block.
  bool in_place;
};

enum class LexiconAccess { direct, paged };

struct LexiconReader {
  LexiconState* state;  // the current dictionary, null when none

  // header fields
  int b7, b8, b9;
  int codes_per_plane;
  int plane_shift;
  int escape_code;
  int first_letter;
  int letter_range;
  int epsilon;
  int suffix_code;  // 255 when none
  uint32_t header_length;
  uint32_t body_length;
  const uint8_t* table1;
  const uint8_t* table2;
  const uint8_t* table3;
  const uint8_t* table4;  // letter byte of code 0 plane 0; its flag is one byte before
  uint16_t language_id;

  // sections
  int section_count;
  uint32_t first_level[10];  // header offset of each section's first-level table
  uint8_t first_code[10];
  uint16_t section_value[10];  // descriptor bytes 22-23
  uint8_t section_kind[10];
  uint8_t search_list[10];
  uint8_t second_list[10];
  uint8_t list20[10];
  uint8_t extra_lists[3][10];  // by flag 0x80, 0x40, 0x20
  uint8_t kind4_index, kind5_index, kind6_index;
  uint8_t bit1_mask;            // descriptor byte 19 bit 1, sections 0-7
  uint8_t shift_ordinary_mask;  // descriptor byte 7 bit 4, sections 0-7
  bool kind22_present;
  bool kind5_present;
  uint8_t list_values[10];      // descriptor byte 20, kept and not read
  int current_section;
  int method_mask;

  // punctuation sets in force (through the char map)
  uint8_t leading[kLexiconPunctBytes];
  uint8_t trailing[kLexiconPunctBytes];

  // the walk
  uint8_t query[kLexiconQueryCodes];
  const uint8_t* cursor;
  uint32_t position;
  int last_l;
  int matched_depth;
  int longest_depth;
  uint32_t stack_position[kLexiconWalkStack];
  uint16_t stack_query[kLexiconWalkStack];

  // access
  LexiconAccess access;
  const uint8_t* body;   // body bytes held in place (after the header in the buffer)
  uint32_t in_place;     // body bytes served in place (paged access)
  uint8_t* slots;        // page slots (paged access)
  int slot_count;
  int32_t slot_page[kLexiconPageSlots];
  uint8_t slot_order[kLexiconPageSlots];  // most recently used first
  uint32_t window_start;  // block offset of the current page, or ~0
  const uint8_t* window;  // slot data of the current page
};

LexiconReader& lexicon_reader();

// ---- dictionary load --------------------------------------------------------
int lexicon_load_header(LexiconState* state);
void lexicon_load_sections(int count, uint32_t section_table_offset);
uint32_t lexicon_setup_access(uint8_t* buffer_after_header, uint32_t room, int source,
                              uint32_t header_length, uint32_t body_length);
void lexicon_reset_sections();
// The reader forgets its current dictionary.
void lexicon_forget_current();
// Installs a char map for a state (null for none); re-installs the
// punctuation sets when the state is the current one.
void lexicon_set_char_map(LexiconState* state, const uint8_t* char_map);

// ---- source stubs -----------------------------------------------------------
int lexicon_source_open(const char* name);
void lexicon_source_close(int source);
void lexicon_source_seek(uint32_t offset);
// Copies bytes of the current image from the read offset; returns the count.
uint32_t lexicon_source_read(uint8_t* out, uint32_t bytes);

// ---- graph primitives ---------------------------------------------------------
void lexicon_read_direct();
void lexicon_read_paged();
const uint8_t* lexicon_page_get(uint32_t block_offset);
// Sets the position and re-positions the cursor through the read hook.
void lexicon_seek(uint32_t position);
int lexicon_seek_block();
int lexicon_skip_subtree();
int lexicon_find_child(int code);
// The children of the list at the reader's position, in code order, as
// lexicon_find_child finds them: their codes and positions + 1
// (at most 64 of each); answers their number.
int lexicon_list_children(uint8_t* codes, uint32_t* positions);
int lexicon_seek_first_code(int code);
int lexicon_seek_first_level(uint32_t byte_offset);
// Steps into the children of the node at the cursor and reads the first.
int lexicon_step_into();
// Enters the top-level list of the current section (through its root).
int lexicon_seek_root_children();

// ---- letter coding ---------------------------------------------------------
// Appends the codes of one letter at out[*n]; 1 done, 0 unencodable
// (then a 255 is appended).
int lexicon_encode_letter(uint8_t c, uint8_t* out, int* n);
int lexicon_encode_word(const uint8_t* word);  // into the reader's query
int lexicon_encode_query(const uint8_t* word, uint8_t* out);
void lexicon_decode_suffix(uint8_t* out, const uint8_t* codes);
// Decodes one code of a word whose section starts letters at first_code:
// the letter, or -1 for a code that writes none (a shift, an epsilon, an
// end mark, or with printable_only a letter flagged unprintable). *plane
// carries the shift state from code to code (0 at the word's start).
int lexicon_decode_step(int code, int first_code, int* plane, bool printable_only);
void lexicon_decode_printable(const uint8_t* codes, uint8_t* out);
int lexicon_letter_flag(int code, int plane);  // table-4 flag byte
int lexicon_section_first_code(int section);

// ---- walks and checks ------------------------------------------------------
int lexicon_walk_word();
int lexicon_lookup_exact(const uint8_t* word);
int lexicon_check_part(const uint8_t* word, int flag);
int lexicon_check_compound(const uint8_t* word);
int lexicon_check(const uint8_t* word);
bool lexicon_has_separators(const uint8_t* word);

// ---- case and punctuation ----------------------------------------------------
bool lexicon_capitals_unaccented();
uint8_t lexicon_fold_upper_char(uint8_t c);
void lexicon_fold_upper_word(uint8_t* word);
void lexicon_fold_lower_word(uint8_t* word);
void lexicon_add_case_letter(const uint8_t* word, uint8_t* out);
void lexicon_strip_case_letter(uint8_t* word);
bool lexicon_is_numeric_word(const uint8_t* word);
struct LexiconCase {
  bool all_capitals;
  bool first_capital;
};
LexiconCase lexicon_scan_case(const uint8_t* word);
bool lexicon_in_set(const uint8_t* set, uint8_t c);
// Maps a text through the current char map: forward into the dictionary's
// code page, or back. Without a map the text is copied.
void lexicon_map_text(const uint8_t* in, uint8_t* out, int out_size, bool forward);
uint8_t lexicon_map_char(uint8_t c, bool forward);

// User-dictionary hooks: consulted only under method bit 0x200, and the
// user-dictionary lookup they ask finds nothing.
bool lexicon_user_accept(const uint8_t* word);
bool lexicon_user_reject(const uint8_t* word);
int lexicon_user_lookup(const uint8_t* word);
