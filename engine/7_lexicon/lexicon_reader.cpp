// Compressed word lists: header load, access, graph primitives, coding and
// the exact walk. The word check itself is in lexicon_check.cpp.
//
//   dictionary load    lexicon_load_header, lexicon_load_sections,
//                      lexicon_setup_access, lexicon_set_char_map
//   access             lexicon_read_direct, lexicon_read_paged, lexicon_page_get
//   graph              lexicon_seek_block, lexicon_skip_subtree,
//                      lexicon_find_child(_cached), lexicon_seek_first_*
//   coding             lexicon_encode_*, lexicon_decode_*
//   walk               lexicon_walk_word
#include "7_lexicon/lexicon_reader.h"

#include <bit>
#include <cstring>

#include "1_base/handle.h"
#include "7_lexicon/lexicon_charset.h"
#include "7_lexicon/lexicon_format.h"
#include "7_lexicon/lexicon_query.h"
#include "7_lexicon/word_cache.h"

using namespace lexfmt;

namespace {

// The one reader that every function in this file shares: a header load fills it, and there is at
// most one current dictionary at a time.
LexiconReader reader;

// Reads past the end of the body land here: an endless run of list ends.
const uint8_t kZeros[kLexiconSlotBytes] = {};

// Position of the next lexicon_source_read; lexicon_source_seek sets it and each read moves it on
// by the bytes copied.
uint32_t source_offset;
// The image the source stubs read from, set by each header load; while it has no data,
// lexicon_image() is read instead.
LexiconImage source_image;

// Child lists kept for the dictionary in the reader: the searches start
// every query at the root, so the lists near it, whose reading skips the
// largest subtrees, come back query after query. A list is kept where it
// cost more to read than the one it would displace; every header load
// starts a new generation, and only the current one is used.
constexpr int kKeptLists = 256;
// One cached child list: up to 64 children, as codes in ascending order with the positions where
// their own child lists begin.
struct KeptList {
  uint32_t at;          // the list's position
  // Because list_generation starts at 1, a zero-filled entry never matches the current generation.
  uint32_t generation;  // 0: empty
  // The highest child position minus the list's position: how far the uncached reading went.
  uint32_t cost;        // bytes its reading walked over
  int count;
  uint8_t codes[64];
  uint32_t positions[64];
};
// Slot chosen by a hash of the list's position, so two lists can compete for one slot.
KeptList kept_lists[kKeptLists];
uint32_t list_generation = 1;

}  // namespace

LexiconReader& lexicon_reader() { return reader; }

// ---- source stubs -------------------------------------------------------------

// The built-in image needs no file: the source is a token.
int lexicon_source_open(const char*) { return 255; }

void lexicon_source_close(int) {}

void lexicon_source_seek(uint32_t offset) { source_offset = offset; }

// Copies at most `bytes` bytes and stops at the image's end. For example, with a 100-byte image,
// offset 90 and a request of 64, it copies 10 bytes and leaves the offset at 100. It returns 0
// with no image or at the end.
uint32_t lexicon_source_read(uint8_t* out, uint32_t bytes) {
  const LexiconImage image = source_image.data ? source_image : lexicon_image();
  if (!image.data || source_offset >= image.size) return 0;
  const uint32_t n = bytes < image.size - source_offset ? bytes : image.size - source_offset;
  memcpy(out, image.data + source_offset, n);
  source_offset += n;
  return n;
}

// ---- dictionary load ------------------------------------------------------------

void lexicon_reset_sections() {
  // 255 marks an empty entry in every section list and a missing section index; list_append looks
  // for it to find the end.
  reader.section_count = 0;
  memset(reader.search_list, 255, sizeof reader.search_list);
  memset(reader.second_list, 255, sizeof reader.second_list);
  memset(reader.list20, 255, sizeof reader.list20);
  memset(reader.extra_lists, 255, sizeof reader.extra_lists);
  reader.kind4_index = reader.kind5_index = reader.kind6_index = 255;
  reader.bit1_mask = reader.shift_ordinary_mask = 0;
  reader.kind22_present = reader.kind5_present = false;
  reader.language_id = 0;
  reader.current_section = 0;
}

// Bumping the generation makes every kept child list stale, since positions in another dictionary
// mean something else.
void lexicon_forget_current() {
  reader.state = nullptr;
  reader.language_id = 0;
  ++list_generation;
  lexicon_reset_sections();
}

namespace {

// Fills the first free entry of a ten-entry list; once all ten are in use, the section is not
// added.
void list_append(uint8_t* list, uint8_t section) {
  for (int i = 0; i < 10; ++i)
    if (list[i] == 255) {
      list[i] = section;
      return;
    }
}

// Puts the section ahead of all others, shifting nine entries right; the tenth entry is lost.
void list_prepend(uint8_t* list, uint8_t section) {
  memmove(list + 1, list, 9);
  list[0] = section;
}

// Copies a NUL-ended character set through the forward char map, capped at kLexiconPunctBytes - 1
// characters plus the NUL.
void install_set(uint8_t* to, const uint8_t* from) {
  int n = 0;
  for (; n < kLexiconPunctBytes - 1 && from[n]; ++n) to[n] = lexicon_map_char(from[n], true);
  to[n] = 0;
}

// The sets come from the current state, so this has to wait until a header load has set
// reader.state.
void install_punctuation() {
  if (!reader.state) return;
  install_set(reader.leading, reader.state->leading);
  install_set(reader.trailing, reader.state->trailing);
}

}  // namespace

// Reads the header's section table, which holds a 16-bit header offset for each section's
// descriptor. It fills the per-section arrays and sorts the word sections into the search lists,
// with kKindWordsFront sections put first. It needs reader.state->buffer to hold the header
// already.
void lexicon_load_sections(int count, uint32_t section_table_offset) {
  const uint8_t* h = reader.state->buffer;
  for (int i = 0; i < count; ++i) {
    const uint8_t* d = h + get16(h + section_table_offset + 2 * uint32_t(i));
    int first = d[kSecFirstCode];
    // A missing or reserved first code (0, or 248 and up) becomes 4 when the dictionary has an
    // epsilon code below 248, and 0 otherwise.
    if (first == 0 || first >= 248) first = reader.epsilon < 248 ? 4 : 0;
    reader.first_code[i] = uint8_t(first);
    reader.section_value[i] = uint16_t(get16(d + kSecEpsilonPair));
    reader.section_kind[i] = d[kSecKind];
    reader.list_values[i] = d[kSecListValue];
    // The two masks have one bit per section and hold only the first eight sections.
    if (i < 8) {
      if (d[kSecFlags] & kSecFlagBit1) reader.bit1_mask |= uint8_t(1 << i);
      if (d[kSecOptions] & kSecOptionShiftOrdinary) reader.shift_ordinary_mask |= uint8_t(1 << i);
    }
    // Each section overwrites this, so the last section's language is the one that is kept.
    reader.language_id = d[kSecLanguage];
    const uint8_t flags = d[kSecFlags];
    const uint8_t s = uint8_t(i);
    switch (d[kSecKind]) {
      case kKindWords:
      case kKindWords2:
        list_append(reader.search_list, s);
        if (flags & kSecFlagSecond) list_append(reader.second_list, s);
        if (flags & kSecFlagSearch) list_append(reader.list20, s);
        break;
      case kKindWordsFront:
        list_prepend(reader.search_list, s);
        if (flags & kSecFlagSearch) list_prepend(reader.list20, s);
        break;
      case kKindUnaccented:
        reader.kind5_present = true;
        reader.kind5_index = s;
        break;
      case kKindSuggestPre:
        reader.kind6_index = s;
        break;
      case kKindSuggestFlagged:
        reader.kind22_present = true;
        reader.kind4_index = s;
        break;
      case kKindSuggest:
        reader.kind4_index = s;
        break;
      default:
        if (d[kSecKind] >= kKindExtraFirst && d[kSecKind] <= kKindExtraLast) {
          if (flags & kSecFlagExtra) list_append(reader.extra_lists[0], s);
          if (flags & kSecFlagSecond) list_append(reader.extra_lists[1], s);
          if (flags & kSecFlagSearch) list_append(reader.extra_lists[2], s);
        }
        break;
    }
  }
  reader.section_count = count;
}

// Lays out the work buffer after the header and returns how many body bytes the caller should copy
// into it. When the room holds the whole body, access is direct. Otherwise the room is split into
// an in-place prefix of the body, a look-ahead area, and page slots (kLexiconPageSlots at most) at
// the end.
uint32_t lexicon_setup_access(uint8_t* buffer_after_header, uint32_t room, int,
                              uint32_t header_length, uint32_t body_length) {
  reader.position = 0;
  reader.body = buffer_after_header;
  reader.header_length = header_length;
  reader.body_length = body_length;
  // ~0u means there is no page window yet, so the first paged read fetches one.
  reader.window_start = ~0u;
  reader.window = nullptr;
  if (room >= body_length) {
    reader.access = LexiconAccess::direct;
    reader.in_place = body_length;
    reader.slot_count = 0;
    return body_length;
  }
  reader.access = LexiconAccess::paged;
  int slots = int(room / kLexiconSlotBytes);
  if (slots > kLexiconPageSlots) slots = kLexiconPageSlots;
  // Signed arithmetic, so a room smaller than the slots plus the look-ahead gives a negative
  // value, which is clamped to 0 instead of wrapping.
  int64_t in_place = int64_t(room) - int64_t(slots) * kLexiconSlotBytes - kLexiconLookAhead;
  if (in_place < 0) in_place = 0;
  reader.in_place = uint32_t(in_place);
  reader.slot_count = slots;
  reader.slots = buffer_after_header + in_place + kLexiconLookAhead;
  // All slots start empty (page -1), and the recency order is simply slot 0 to slot_count - 1.
  for (int i = 0; i < slots; ++i) {
    reader.slot_page[i] = -1;
    reader.slot_order[i] = uint8_t(i);
  }
  // The prefix plus the look-ahead bytes, which lets a read that starts near the prefix's end run
  // on past it; the copy is clamped to the body's length.
  const uint32_t copy = reader.in_place + kLexiconLookAhead;
  return copy < body_length ? copy : body_length;
}

namespace {

void load_header_fields(const uint8_t* h) {
  reader.codes_per_plane = h[kCodesPerPlane];
  reader.b7 = h[kB7];
  reader.b8 = h[kB8];
  reader.b9 = h[kB9];
  reader.plane_shift = h[kPlaneShift];
  reader.escape_code = h[kEscapeCode];
  reader.first_letter = h[kFirstLetter];
  reader.letter_range = h[kLetterRange];
  reader.epsilon = h[kEpsilon];
  // The suffix code is used only when its low bit is set; it is stored with its two low bits
  // cleared, and 255 means there is none.
  reader.suffix_code = (h[kSuffixCode] & 1) ? (h[kSuffixCode] & 0xFC) : 255;
}

void load_header_tables(const uint8_t* h, int sections, uint32_t section_table) {
  lexicon_load_sections(sections, section_table);
  reader.table1 = h + get16(h + kTable1);
  reader.table2 = h + get16(h + kTable2);
  reader.table3 = h + get16(h + kTable3);
  // Shifted by one, so that table4[2k] is the letter of entry k and table4[2k - 1] is its flag
  // byte (see lexicon_decode_step and lexicon_letter_flag).
  reader.table4 = h + get16(h + kTable4) + 1;
  const uint32_t first_levels = get16(h + kFirstLevelTable);
  for (int i = 0; i < sections; ++i) reader.first_level[i] = get16(h + first_levels + 2 * uint32_t(i));
}

int load_finish(LexiconState* state) {
  reader.method_mask = state->method_mask;
  install_punctuation();
  if (state->word_list_handle) {
    handle_lock(state->word_list_handle);
    handle_unlock(state->word_list_handle);
  }
  return 0;
}

// The block is its own work buffer: the same header checks as a copied
// block, then direct access over the whole body. A body said to run past
// the block ends where the block does; reads beyond it find the list ends
// that paged access would find there.
int load_in_place(LexiconState* state) {
  // Returns 12 for a missing or short image or a header that fails its checks; reader.state is set
  // only after those checks pass.
  const LexiconImage image = state->image;
  state->buffer = image.data;
  state->buffer_size = int32_t(image.size);
  if (!image.data || image.size < uint32_t(kFixedHeaderBytes)) return 12;
  const uint8_t* h = image.data;
  const uint32_t header_length = get16(h + kHeaderLength);
  const int sections = h[kSectionCount];
  const uint32_t section_table = get16(h + kSectionTable);
  if (sections > kMaxSections || section_table == 0) return 12;
  if (header_length < uint32_t(kFixedHeaderBytes) || header_length > image.size) return 12;

  reader.state = state;
  load_header_fields(h);
  uint32_t body_length = get24(h + kBodyLength);
  // A body said to run past the image is cut to the bytes the image has.
  if (body_length > image.size - header_length) body_length = image.size - header_length;
  load_header_tables(h, sections, section_table);
  reader.position = 0;
  reader.body = h + header_length;
  reader.header_length = header_length;
  reader.body_length = body_length;
  reader.window_start = ~0u;
  reader.window = nullptr;
  reader.access = LexiconAccess::direct;
  reader.in_place = body_length;
  reader.slot_count = 0;
  return load_finish(state);
}

}  // namespace

// Returns 0 when the load succeeds, 22 when the state's buffer is missing or too small, and 12 for
// a header that fails its checks or a short read. The fixed header is read first because it gives
// the full header's length, and the header tables are read before the body copy is sized.
int lexicon_load_header(LexiconState* state) {
  lexicon_reset_sections();
  word_cache_init();
  // A new generation, so the kept child lists of the previous dictionary are never reused.
  ++list_generation;
  lexicon_query_map_wildcard(state->char_map);

  // A failed load leaves the reader without a current dictionary, so the
  // next lookup of any dictionary loads its header again.
  reader.state = nullptr;

  if (!state->image.data) state->image = lexicon_image();
  source_image = state->image;
  if (state->in_place) return load_in_place(state);

  // The fixed part first: it tells how large the header is.
  if (!state->buffer || state->buffer_size < kFixedHeaderBytes) return 22;
  // A copied block goes into the state's own work buffer.
  uint8_t* work = const_cast<uint8_t*>(state->buffer);
  lexicon_source_seek(0);
  if (lexicon_source_read(work, kFixedHeaderBytes) < uint32_t(kFixedHeaderBytes)) return 12;
  const uint8_t* h = state->buffer;
  const uint32_t header_length = get16(h + kHeaderLength);
  const int sections = h[kSectionCount];
  const uint32_t section_table = get16(h + kSectionTable);
  if (sections > kMaxSections || section_table == 0) return 12;
  if (header_length < uint32_t(kFixedHeaderBytes)) return 12;
  if (uint32_t(state->buffer_size) < header_length) return 22;

  // This is set before the tables are read, because lexicon_load_sections reads its descriptors
  // through reader.state->buffer.
  reader.state = state;
  load_header_fields(h);
  const uint32_t body_length = get24(h + kBodyLength);

  // Reads again from offset 0, this time the whole header; its first bytes are the fixed part that
  // was read already.
  lexicon_source_seek(0);
  if (lexicon_source_read(work, header_length) < header_length) {
    lexicon_forget_current();
    return 12;
  }
  load_header_tables(h, sections, section_table);

  const uint32_t room = uint32_t(state->buffer_size) - header_length;
  const uint32_t copy =
      lexicon_setup_access(work + header_length, room, state->source, header_length, body_length);
  lexicon_source_seek(header_length);
  lexicon_source_read(work + header_length, copy);
  // Paged access with no room for even one page slot could not read the body past its prefix, so
  // the load fails.
  if (reader.access == LexiconAccess::paged && reader.slot_count == 0) {
    lexicon_forget_current();
    return 22;
  }
  return load_finish(state);
}

// The punctuation sets and the wildcard are remapped only when this state is the current
// dictionary; any other state picks up the new map at its next header load.
void lexicon_set_char_map(LexiconState* state, const uint8_t* char_map) {
  state->char_map = char_map;
  if (reader.state == state) {
    install_punctuation();
    lexicon_query_map_wildcard(char_map);
  }
}

// The char map holds 512 bytes: forward mappings in its first 256 bytes and reverse mappings in
// the next 256. Without a map, and for a 0 character, the character is returned unchanged.
uint8_t lexicon_map_char(uint8_t c, bool forward) {
  const uint8_t* map = reader.state ? reader.state->char_map : nullptr;
  if (!map || c == 0) return c;
  const uint8_t m = forward ? map[c] : map[256 + c];
  // A character the map cannot convert must not end the text: it becomes
  // a letter that no dictionary encodes.
  if (m == 0 && forward) return kLexiconUnmappedLower;
  return m;
}

// The output is cut to out_size - 1 characters and is always NUL-ended when out_size is positive.
void lexicon_map_text(const uint8_t* in, uint8_t* out, int out_size, bool forward) {
  int n = 0;
  for (; in[n] && n < out_size - 1; ++n) out[n] = lexicon_map_char(in[n], forward);
  if (out_size > 0) out[n] = 0;
}

// ---- access ---------------------------------------------------------------------

void lexicon_read_direct() {
  // Past the body, the cursor points at kZeros, which lexicon_seek_block reads as a list end.
  if (reader.position >= reader.body_length) {
    reader.cursor = kZeros;
    return;
  }
  reader.cursor = reader.body + reader.position;
}

// Returns the page slot holding the 64-byte page that contains the file offset block_offset.
// slot_order lists the slots from most to least recently used. A hit moves its slot to the front;
// a miss reloads the last slot in that order, and any part of the page past the image's end is
// zero-filled.
const uint8_t* lexicon_page_get(uint32_t block_offset) {
  const int32_t page = int32_t(block_offset >> 6);
  int found = -1;
  for (int i = 0; i < reader.slot_count; ++i)
    if (reader.slot_page[reader.slot_order[i]] == page) {
      found = i;
      break;
    }
  uint8_t slot;
  if (found >= 0) {
    slot = reader.slot_order[found];
  } else {
    // Refill the least recently used slot.
    found = reader.slot_count - 1;
    slot = reader.slot_order[found];
    uint8_t* data = reader.slots + size_t(slot) * kLexiconSlotBytes;
    const uint32_t start = uint32_t(page) << 6;
    lexicon_source_seek(start);
    const uint32_t got = lexicon_source_read(data, kLexiconSlotBytes);
    memset(data + got, 0, size_t(kLexiconSlotBytes - got));
    reader.slot_page[slot] = page;
  }
  // Moves the entries before the one just used down by one place, then puts that slot first in the
  // order.
  memmove(reader.slot_order + 1, reader.slot_order, size_t(found));
  reader.slot_order[0] = slot;
  return reader.slots + size_t(slot) * kLexiconSlotBytes;
}

// Offsets in the body below in_place are read from the in-place copy. Offsets above it are turned
// into file offsets by adding the header length and read through the page window, which is fetched
// again only when the offset falls outside the current window.
void lexicon_read_paged() {
  const uint32_t p = reader.position;
  if (p >= reader.body_length) {
    reader.cursor = kZeros;
    return;
  }
  if (p < reader.in_place) {
    reader.cursor = reader.body + p;
    return;
  }
  const uint32_t o = p + reader.header_length;
  if (reader.window_start == ~0u || o < reader.window_start ||
      o >= reader.window_start + kLexiconPageBytes) {
    reader.window_start = o & ~uint32_t(kLexiconPageBytes - 1);
    reader.window = lexicon_page_get(o);
  }
  reader.cursor = reader.window + (o - reader.window_start);
}

void lexicon_seek(uint32_t position) {
  reader.position = position;
  if (reader.access == LexiconAccess::direct) {
    lexicon_read_direct();
  } else {
    lexicon_read_paged();
  }
}

// ---- graph primitives -------------------------------------------------------------

namespace {

// Target of the pointer at the cursor (first byte b, 1 <= b < B9).
uint32_t pointer_target(const uint8_t* c) {
  // Three pointer forms, chosen by the first byte b. Below b7, b indexes table2. Below b8, b and
  // the next byte index table3: with b7 = 100, b = 101 and c[1] = 5, the index is 261. From b8 up,
  // the three bytes hold the 24-bit target itself, less b8 in the top byte.
  const int b = c[0];
  if (b < reader.b7) return get16(reader.table2 + 2 * b);
  if (b < reader.b8) {
    const uint32_t index = (uint32_t(b - reader.b7) << 8) | c[1];
    return get16(reader.table3 + 2 * index);
  }
  return (uint32_t(b - reader.b8) << 16) | (uint32_t(c[1]) << 8) | c[2];
}

int pointer_length(int b) { return b < reader.b7 ? 1 : b < reader.b8 ? 2 : 3; }

}  // namespace

// Reads the node under the cursor. A 0 byte ends the list, and a pointer is followed once. last_l
// keeps the full node value, flags included, while the value returned is the node's code with its
// two low bits cleared, so it is always a multiple of 4. It returns 255 for a list end or for a
// pointer that leads to something other than a node.
int lexicon_seek_block() {
  int b = reader.cursor[0];
  if (b == 0) return 255;
  if (b < reader.b9) {
    lexicon_seek(pointer_target(reader.cursor));
    b = reader.cursor[0];
    // A pointer leads to a letter; anything else there ends the list.
    if (b < reader.b9) return 255;
  }
  reader.last_l = b - reader.b9;
  return reader.last_l & ~3;
}

// A node's child list starts at the byte just after it.
int lexicon_step_into() {
  lexicon_seek(reader.position + 1);
  return lexicon_seek_block();
}

// Moves past the current node's whole subtree and returns the code of the next node there. open
// counts the lists still to finish: a node with the sibling flag adds one more, and a pointer or a
// 0 byte finishes one. The cursor is trusted for only 16 bytes past the last seek, so it seeks
// again after that.
int lexicon_skip_subtree() {
  uint32_t pos = reader.position + 1;
  lexicon_seek(pos);
  const uint8_t* c = reader.cursor;
  int consumed = 0;
  int open = 1;
  while (open > 0) {
    if (consumed > 15) {
      lexicon_seek(pos);
      c = reader.cursor;
      consumed = 0;
    }
    const int b = *c;
    int len = 1;
    if (b >= reader.b9) {
      if ((b - reader.b9) & kNodeSibling) ++open;
    } else {
      if (b != 0) len = pointer_length(b);
      --open;
    }
    pos += uint32_t(len);
    c += len;
    consumed += len;
    // A damaged body could run on for ever; the body's end stops it.
    if (pos > reader.body_length) return 255;
  }
  lexicon_seek(pos);
  return lexicon_seek_block();
}

namespace {

// The cursor is on an escape node: the slot of `code` in its dense table.
int escape_slot(int code) {
  // A dense table has a slot for each code of one plane, every fourth
  // byte: no other code has a slot to read.
  if (code < 0 || (code & 3) || code >= 4 * reader.codes_per_plane) return 255;
  lexicon_seek(reader.position + 1);
  const int b = reader.cursor[0];
  if (b == 0 || b >= reader.b9) return 255;
  lexicon_seek(pointer_target(reader.cursor) + uint32_t(code));
  return lexicon_seek_block();
}

}  // namespace

// Scans the sibling list for `code` and returns 1 with the cursor on the match. The scan stops at
// a list end, at the last sibling, or at an escape node, which hands the search over to its dense
// table.
int lexicon_find_child(int code) {
  int c = lexicon_seek_block();
  while (c != code) {
    if (c == 255) return 0;
    if (c == reader.escape_code) return escape_slot(code) == code ? 1 : 0;
    if (!(reader.last_l & kNodeSibling)) return 0;
    c = lexicon_skip_subtree();
  }
  return 1;
}

namespace {

// Fills table (64 entries, by code / 4) with position + 1 of each child of
// the list at the reader's position; answers the mask of the entries set
// (the others are left as they were).
uint64_t fill_child_table(uint32_t* table) {
  // When a code appears more than once, only its first occurrence is kept. An escape node ends the
  // scan after its dense table is read, and its slots are capped at 64 entries.
  uint64_t set = 0;
  int c = lexicon_seek_block();
  while (c != 255) {
    if (c == reader.escape_code) {
      lexicon_seek(reader.position + 1);
      const int b = reader.cursor[0];
      if (b != 0 && b < reader.b9) {
        const uint32_t dense = pointer_target(reader.cursor);
        for (int v = 0; v < 4 * reader.codes_per_plane && v < 256; v += 4) {
          lexicon_seek(dense + uint32_t(v));
          if (lexicon_seek_block() == v) {
            table[v >> 2] = dense + uint32_t(v) + 1;
            set |= uint64_t(1) << (v >> 2);
          }
        }
      }
      break;
    }
    if (c < 256 && !(set & (uint64_t(1) << (c >> 2)))) {
      table[c >> 2] = reader.position + 1;
      set |= uint64_t(1) << (c >> 2);
    }
    if (!(reader.last_l & kNodeSibling)) break;
    c = lexicon_skip_subtree();
  }
  return set;
}

}  // namespace

// Writes the children of the list at the reader's position in ascending code order and returns how
// many there are; it moves the reader while walking the list. For example, position 0x1040 hashes
// to 0x1040 ^ 0x41 ^ 0x1 = 0x1000, which is slot 0. Only lists with more than one child are kept.
int lexicon_list_children(uint8_t* codes, uint32_t* positions) {
  const uint32_t at = reader.position;
  KeptList& kept = kept_lists[(at ^ (at >> 6) ^ (at >> 12)) % kKeptLists];
  if (kept.generation == list_generation && kept.at == at) {
    memcpy(codes, kept.codes, size_t(kept.count));
    memcpy(positions, kept.positions, sizeof(uint32_t) * size_t(kept.count));
    return kept.count;
  }
  uint32_t table[64];
  uint64_t set = fill_child_table(table);
  int n = 0;
  uint32_t last = at;
  for (; set; set &= set - 1) {
    const int i = std::countr_zero(set);
    codes[n] = uint8_t(4 * i);
    positions[n++] = table[i];
    if (table[i] > last) last = table[i];
  }
  const uint32_t cost = last - at;
  if (n > 1 && (kept.generation != list_generation || cost > kept.cost)) {
    kept.at = at;
    kept.generation = list_generation;
    kept.cost = cost;
    kept.count = n;
    memcpy(kept.codes, codes, size_t(n));
    memcpy(kept.positions, positions, sizeof(uint32_t) * size_t(n));
  }
  return n;
}

// The current section's first-level table holds 3-byte body positions, one per code divided by 4.
int lexicon_seek_first_level(uint32_t byte_offset) {
  const uint8_t* table = reader.state->buffer + reader.first_level[reader.current_section];
  lexicon_seek(get24(table + byte_offset));
  return lexicon_seek_block();
}

// For example, code 8 reads entry 2, at byte offset 6.
int lexicon_seek_first_code(int code) { return lexicon_seek_first_level(3 * uint32_t(code >> 2)); }

// Entry codes_per_plane, one past the last letter entry, holds the root, and the children begin at
// the byte after it.
int lexicon_seek_root_children() {
  lexicon_seek_first_level(3 * uint32_t(reader.codes_per_plane));
  return lexicon_step_into();
}

// A section out of range gives 4, the same first code that a section with an epsilon gets.
int lexicon_section_first_code(int section) {
  if (section < 0 || section >= reader.section_count) return 4;
  return reader.first_code[section];
}

// ---- coding -------------------------------------------------------------------

int lexicon_encode_letter(uint8_t c, uint8_t* out, int* n) {
  if (*n >= kLexiconQueryCodes - 4) {
    out[(*n)++] = kCodeEnd;
    return 0;
  }
  if (c >= reader.first_letter && c < reader.first_letter + reader.letter_range) {
    const int v = reader.table1[c - reader.first_letter];
    if (v <= 251) {
      for (int s = 0; s < (v & 3); ++s) out[(*n)++] = uint8_t(reader.plane_shift);
      out[(*n)++] = uint8_t(v & 0xFC);
      return 1;
    }
  }
  out[(*n)++] = kCodeEnd;
  return 0;
}

// Encodes into reader.query. The first letter is encoded in lower case, and a case letter follows
// the word: '2' when the first letter was upper case, '1' when it was lower case, and none for
// anything else. Any letter that cannot be encoded fails the whole word with 0.
int lexicon_encode_word(const uint8_t* word) {
  int n = 0;
  uint8_t case_letter = 0;
  uint8_t first = word[0];
  if (lexicon_is_upper(first)) {
    case_letter = '2';
    first = lexicon_table_lower(first);
  } else if (lexicon_is_lower(first)) {
    case_letter = '1';
  }
  for (int i = 0; word[i]; ++i) {
    const uint8_t c = i == 0 ? first : word[i];
    if (!lexicon_encode_letter(c, reader.query, &n)) return 0;
  }
  if (case_letter && !lexicon_encode_letter(case_letter, reader.query, &n)) return 0;
  reader.query[n] = kCodeEnd;
  return 1;
}

// Stops at the first character outside the letter range. A letter inside the range that cannot be
// encoded is dropped: n is not advanced, so the kCodeEnd written for it is overwritten next. It
// returns the number of codes written.
int lexicon_encode_query(const uint8_t* word, uint8_t* out) {
  int n = 0;
  for (int i = 0; word[i]; ++i) {
    const uint8_t c = word[i];
    if (c < reader.first_letter || c >= reader.first_letter + reader.letter_range) break;
    int m = n;
    if (!lexicon_encode_letter(c, out, &m)) continue;  // skipped
    n = m;
  }
  out[n] = kCodeEnd;
  return n;
}

int lexicon_letter_flag(int code, int plane) {
  return reader.table4[2 * (code / 4 + plane * reader.codes_per_plane) - 1];
}

// Returns -1 for every code that yields no letter. Codes of 252 and up yield nothing, and codes
// below first_code (epsilons) also reset the plane. Each plane shift raises the plane, up to 2. A
// letter code resets the plane to 0 after it is used: with code 0x28, plane 1 and 40 codes per
// plane, at = 2 * (10 + 40) = 100.
int lexicon_decode_step(int code, int first_code, int* plane, bool printable_only) {
  if (code >= 252) return -1;
  if (code < first_code) {
    *plane = 0;
    return -1;
  }
  if (code == reader.plane_shift) {
    if (*plane < 2) ++*plane;
    return -1;
  }
  const int at = 2 * (code / 4 + *plane * reader.codes_per_plane);
  *plane = 0;
  if (printable_only && reader.table4[at - 1] == 255) return -1;
  return reader.table4[at];
}

namespace {

// Decodes the codes up to kCodeEnd into letters, keeping at most kLexiconQueryCodes - 1 of them,
// always NUL-ended.
void decode(const uint8_t* codes, uint8_t* out, bool printable_only) {
  const int first = lexicon_section_first_code(reader.current_section);
  int plane = 0;
  int n = 0;
  for (int i = 0; codes[i] != kCodeEnd && i < kLexiconQueryCodes; ++i) {
    const int letter = lexicon_decode_step(codes[i], first, &plane, printable_only);
    if (letter >= 0) out[n++] = uint8_t(letter);
    if (n >= kLexiconQueryCodes - 1) break;
  }
  out[n] = 0;
}

}  // namespace

void lexicon_decode_suffix(uint8_t* out, const uint8_t* codes) { decode(codes, out, false); }
void lexicon_decode_printable(const uint8_t* codes, uint8_t* out) { decode(codes, out, true); }

// ---- the exact walk -----------------------------------------------------------------

int lexicon_walk_word() {
  const uint8_t* q = reader.query;
  // A first code of 252 or more means the query is empty or was never encoded.
  if (q[0] >= 252) return 0;
  const int s = reader.current_section;
  const int first = reader.first_code[s];
  int sp = 0;
  int qi = 0;
  reader.matched_depth = 0;
  reader.longest_depth = 0;
  // The first-level entry for the first letter gives the list to start from; lexicon_find_child
  // then looks for that letter in it.
  int code = lexicon_seek_first_code(q[0]);
  for (;;) {
    bool backtrack = false;
    if (code == 255) {
      backtrack = true;
    } else if (code < first) {
      // An epsilon node matches without consuming a letter.
      if (q[qi] == kCodeEnd && (reader.last_l & kNodeEnd)) return 1;
      if (reader.last_l & kNodeSibling) {
        const uint32_t at = reader.position;
        lexicon_seek(at + 1);
        // An epsilon with no children cannot lead anywhere, so it is not kept for backtracking.
        const bool has_children = reader.cursor[0] != 0;
        lexicon_seek(at);
        // Surplus alternatives beyond the stack are dropped.
        if (has_children && sp < kLexiconWalkStack) {
          reader.stack_position[sp] = at;
          reader.stack_query[sp] = uint16_t(qi);
          ++sp;
        }
        code = lexicon_skip_subtree();
        continue;
      }
      code = lexicon_step_into();
      continue;
    } else if (q[qi] == kCodeEnd || !lexicon_find_child(q[qi])) {
      backtrack = true;
    } else {
      // Plane shifts do not count as letters in matched_depth or longest_depth.
      if (q[qi] != reader.plane_shift) {
        ++reader.matched_depth;
        if (reader.matched_depth > reader.longest_depth) reader.longest_depth = reader.matched_depth;
      }
      ++qi;
      if (q[qi] == kCodeEnd && (reader.last_l & kNodeEnd)) return 1;
      code = lexicon_step_into();
      if (code == 255) backtrack = true;
      else continue;
    }
    if (backtrack) {
      if (sp == 0) return 0;
      --sp;
      qi = reader.stack_query[sp];
      // After backtracking, the depth is counted again from the saved query index, leaving out
      // plane shifts.
      reader.matched_depth = 0;
      for (int i = 0; i < qi; ++i)
        if (q[i] != reader.plane_shift) ++reader.matched_depth;
      lexicon_seek(reader.stack_position[sp] + 1);
      code = lexicon_seek_block();
    }
  }
}
