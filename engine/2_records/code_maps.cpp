// Code map, numeric tables, clean-up table and confusable lists.
#include "2_records/code_maps.h"

#include <cstring>

#include "1_base/byte_order.h"
#include "1_base/error.h"
#include "1_base/handle.h"
#include "1_base/resource.h"
#include "2_records/char_codes.h"
#include "2_records/char_tables.h"

namespace {

constexpr int kCodeMapBytes = 256;
constexpr int kLogEntries = 257;
constexpr int kExpEntries = 256;
constexpr int kConfusableBytes = 64;  // per code, NUL included

// The data pointers are set only after a load succeeds and act as the is-loaded tests; the exp
// table has no data pointer, so its handle serves instead.
struct CodeMaps {
  EngineHandle* code_map;  // 256 bytes, locked while loaded
  const uint8_t* map;
  EngineHandle* log_table;  // 257 host-order 16-bit entries
  const uint16_t* log;
  EngineHandle* exp_table;  // 256 bytes, kept and not read
  EngineHandle* confusables;  // 256 x kConfusableBytes
  uint8_t* confusable;
};
CodeMaps maps;

// Drops every lock before freeing and nulls the caller's pointer, so a second call on the same
// field does nothing.
void free_handle(EngineHandle*& h) {
  if (!h) return;
  while (h->lock_count > 0) handle_unlock(h);
  handle_free(h);
  h = nullptr;
}

}  // namespace

// ---- the code map -------------------------------------------------------------------

void code_map_load() {
  // Loads once: later calls return here at once. On either failure the handle is freed before
  // raising, so maps stays unloaded and a later call tries again.
  if (maps.map) return;
  if (resource_size(4, 301) != kCodeMapBytes) throw_error(kErrCodeMapSize);
  EngineHandle* h = handle_new(kCodeMapBytes, 0);
  if (!h) throw_error(kErrCodeMapRead);
  uint8_t* data = handle_lock(h);
  if (resource_read(4, 301, data, kCodeMapBytes) != 0) {
    handle_unlock(h);
    handle_free(h);
    throw_error(kErrCodeMapRead);
  }
  maps.code_map = h;
  maps.map = data;
}

int code_map_available() {
  code_map_load();
  return maps.map ? 0 : -1;
}

void char_map_free() {
  free_handle(maps.code_map);
  maps.map = nullptr;
}

// One 256-byte map serves both directions: entries 0..127 turn engine codes 128..255 into bytes,
// entries 128..255 turn bytes back. For example, engine code 151 reads entry 23, and byte 200
// reads entry 200. Codes outside 0..255 give 0.
uint8_t char_to_external(int code) {
  if (code >= 0 && code < 128) return uint8_t(code);
  if (code < 0 || code > 255) return 0;
  code_map_load();
  return maps.map[code - 128];
}

int char_from_external(uint8_t byte) {
  if (byte < 128) return byte;
  code_map_load();
  return maps.map[byte];
}

// Only codes the map sends to byte 0 have a name, and the name comes from the ligature table
// through code_ligature.
const char* char_name(int code) {
  if (code < 128 || code > 255 || char_to_external(code) != 0) return nullptr;
  const LigatureEntry* e = code_ligature(code);
  return e ? e->letters : nullptr;
}

// Each engine code becomes a piece: ASCII as itself, 255 as '~', a code mapped to 0x7F as '_', any
// other mapped byte as itself, else its ligature letters; a code with none of these gives an empty
// piece and is dropped.
int text_to_external(const uint8_t* text, uint8_t* out, int capacity) {
  if (capacity <= 0) return 0;
  int n = 0;
  for (; *text; ++text) {
    const int code = *text;
    char piece[8] = {};
    if (code < 128) {
      piece[0] = char(code);
    } else if (code == 255) {
      piece[0] = '~';
    } else {
      const uint8_t b = char_to_external(code);
      if (b == 0x7F) {
        piece[0] = '_';
      } else if (b != 0) {
        piece[0] = char(b);
      } else if (const char* letters = char_name(code)) {
        // piece is zeroed and one byte longer than the copy, so it stays NUL-ended.
        strncpy(piece, letters, sizeof piece - 1);
      }
    }
    const int len = int(strlen(piece));
    // capacity - 1 keeps room for the NUL: with capacity 4 and 2 bytes written, a 3-letter
    // ligature gives 2 + 3 > 3, so the text ends after 2 bytes.
    if (n + len > capacity - 1) break;  // a piece that does not fit ends the text
    memcpy(out + n, piece, size_t(len));
    n += len;
  }
  out[n] = 0;
  return n;
}

int text_from_external(const uint8_t* text, uint8_t* out, int capacity) {
  if (capacity <= 0) return 0;
  int n = 0;
  // Byte for byte, so unlike text_to_external it cuts mid-text at capacity - 1 instead of dropping
  // whole pieces.
  for (; *text && n < capacity - 1; ++text) out[n++] = uint8_t(char_from_external(*text));
  out[n] = 0;
  return n;
}

// ---- numeric tables -------------------------------------------------------------------

namespace {

// Reads a tagged table resource: "KO" little-endian data, "OK" big-endian.
EngineHandle* fetch(int id, const uint8_t** data, int32_t* size, ByteOrder* order) {
  // On success the handle comes back locked and the caller must pass it to done(); on a short
  // resource or a bad tag it is released here.
  EngineHandle* h = resource_get(7, id);
  if (!h) return nullptr;
  *data = handle_lock(h);
  *size = h->size;
  if (*size < 4 || !byte_order_of_tag(*data, 'O', 'K', order)) {
    handle_unlock(h);
    resource_release(h);
    return nullptr;
  }
  return h;
}

void done(EngineHandle* h) {
  handle_unlock(h);
  resource_release(h);
}

bool load_log_table() {
  const uint8_t* d;
  int32_t size;
  ByteOrder be;
  EngineHandle* h = fetch(101, &d, &size, &be);
  if (!h) return false;
  // Header rules: kind "LT" at bytes 2-3, 257 entries of 2 bytes, a nonzero word at 8 equal to the
  // word at 10 shifted right once, and then all 514 entry bytes after byte 12.
  const bool ok = size >= 12 && d[2] == 'L' && d[3] == 'T' && read_u16(d + 4, be) == kLogEntries &&
                  read_u16(d + 6, be) == 2 && read_u16(d + 8, be) != 0 &&
                  ((read_u16(d + 10, be) >> 1) & 0x7FFF) == read_u16(d + 8, be) &&
                  size >= 12 + 2 * kLogEntries;
  if (ok) maps.log_table = handle_new(2 * kLogEntries, 0);
  if (ok && maps.log_table) {
    uint16_t* entries = reinterpret_cast<uint16_t*>(handle_lock(maps.log_table));
    // Entries are stored in host order, so char_table_value reads them without conversion.
    for (int k = 0; k < kLogEntries; ++k) entries[k] = read_u16(d + 12 + 2 * k, be);
    maps.log = entries;
  }
  done(h);
  return maps.log != nullptr;
}

bool load_exp_table() {
  const uint8_t* d;
  int32_t size;
  ByteOrder be;
  EngineHandle* h = fetch(102, &d, &size, &be);
  if (!h) return false;
  // Kind "ET" and 256 single bytes, copied as they are because bytes need no order conversion.
  const bool ok = size >= 4 + kExpEntries && d[2] == 'E' && d[3] == 'T';
  if (ok) maps.exp_table = handle_new(kExpEntries, 0);
  if (ok && maps.exp_table) memcpy(handle_lock(maps.exp_table), d + 4, kExpEntries);
  done(h);
  return ok && maps.exp_table;
}

}  // namespace

// Both tables or neither: a partial load is freed so that the test at the top stays reliable.
int char_tables_load() {
  if (maps.log && maps.exp_table) return 1;
  if (!load_log_table() || !load_exp_table()) {
    char_tables_free();
    return 0;
  }
  return 1;
}

// Leaves the state as found: tables loaded only for the test are freed again, and tables that were
// already loaded are kept.
int char_tables_probe() {
  const bool loaded = maps.log && maps.exp_table;
  const int ok = char_tables_load();
  if (!loaded) char_tables_free();
  return ok;
}

void char_tables_free() {
  free_handle(maps.log_table);
  free_handle(maps.exp_table);
  maps.log = nullptr;
}

// Below 256 the value is one entry. Otherwise s is the bit count of k >> 8, which makes k >> s
// fall below 256. For example, k = 1000 gives s = 2 and log[250] + log[4]. k = 2^20 gives s = 13
// and log[128] + log[256] + 5 * 8192, one 8192 unit for each bit past 2^8.
int char_table_value(uint32_t k) {
  if (!maps.log) return 0;
  if (k < 256) return maps.log[k];
  int s = 0;
  for (uint32_t high = k >> 8; high; high >>= 1) ++s;
  // Entry (k >> s) is below 256, entry 2^s at most 256 (k < 2^32 gives
  // s <= 24, so the two entries below never pass the table's end).
  const uint32_t top = s <= 8 ? (1u << s) : 256u;
  const int extra = s > 8 ? (s - 8) * 8192 : 0;
  return maps.log[k >> s] + maps.log[top] + extra;
}

namespace {
void (*const kCleanupTable[])() = {char_tables_free};
}  // namespace

void run_cleanup_table() {
  for (auto routine : kCleanupTable) routine();
}

// ---- confusable characters ----------------------------------------------------------------

namespace {

// Appends c to a NUL-ended list unless c is 0 or already present, or the list is full. A list
// holds at most 63 codes: at n = 63, n + 1 reaches 64 and the add is refused.
void add_char(uint8_t* set, uint8_t c) {
  const size_t n = strlen(reinterpret_cast<char*>(set));
  if (c == 0 || strchr(reinterpret_cast<char*>(set), c) || n + 1 >= size_t(kConfusableBytes)) return;
  set[n] = c;
  set[n + 1] = 0;
}

}  // namespace

// Built once on zero-filled storage, so every list starts empty. Each member of each ambiguity set
// receives all members of that set, itself included; for set "l1", 'l' gets "l1". The last loop
// removes the self entry, leaving "1". If allocation fails, nothing is kept and char_confusables
// raises later.
void char_strings_build() {
  if (maps.confusable) return;
  maps.confusables = handle_new(256 * kConfusableBytes, kHandleZeroFill);
  if (!maps.confusables) return;
  maps.confusable = handle_lock(maps.confusables);
  for (const auto& member : ambiguity_set_strings)
    for (int i = 0; i < kSetStringBytes && member[size_t(i)]; ++i)
      for (int j = 0; j < kSetStringBytes && member[size_t(j)]; ++j)
        add_char(maps.confusable + member[size_t(i)] * kConfusableBytes, member[size_t(j)]);
  add_char(maps.confusable + 'i' * kConfusableBytes, 'I');
  add_char(maps.confusable + 'I' * kConfusableBytes, 'i');
  for (int c = 1; c < 256; ++c) {
    uint8_t* set = maps.confusable + c * kConfusableBytes;
    // add_char never stores duplicates, so removing the first match removes the only one.
    uint8_t* self = reinterpret_cast<uint8_t*>(strchr(reinterpret_cast<char*>(set), c));
    if (self) memmove(self, self + 1, strlen(reinterpret_cast<char*>(self + 1)) + 1);
  }
}

void char_strings_free() {
  free_handle(maps.confusables);
  maps.confusable = nullptr;
}

// out needs room for the code, up to 63 confusables and the NUL. Codes outside 1..255 come back
// alone, and the result is 1 only when at least one confusable passed the filter.
int char_confusables(int code, uint8_t* out, const uint8_t* filter) {
  if (!maps.confusable) throw_error(kErrCharStringsMissing);
  int n = 0;
  out[n++] = uint8_t(code);
  if (code > 0 && code < 256) {
    for (const uint8_t* p = maps.confusable + code * kConfusableBytes; *p; ++p)
      if (!filter || strchr(reinterpret_cast<const char*>(filter), *p)) out[n++] = *p;
  }
  out[n] = 0;
  return n > 1 ? 1 : 0;
}

// ---- case of high codes ------------------------------------------------------------------------

int high_code_to_lower(int code) {
  // Only upper-class codes in 128..255 change. Most capitals sit 8 above their small letter; the
  // listed pairs differ.
  if (code < 128 || code > 255 || !(code_class(code) & kClassUpper)) return code;
  switch (code) {
    case 142: return 141;
    case 147: return 146;
    case 149: return 143;
    case 158: return 157;
    case 222: return 214;
    default: return code - 8;
  }
}

int high_code_to_upper(int code) {
  // The second a and g shapes (155, 156) have no capital of their own and map to plain 'A' and
  // 'G'.
  if (code < 128 || code > 255 || !(code_class(code) & kClassLower)) return code;
  switch (code) {
    case 141: return 142;
    case 143: return 149;
    case 146: return 147;
    case 157: return 158;
    case 214: return 222;
    case 155: return 'A';
    case 156: return 'G';
    default: return code + 8;
  }
}
