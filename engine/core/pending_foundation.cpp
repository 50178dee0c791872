// Temporary implementations of foundation calls that other branches are
// writing. Each group goes when its module is merged.
#include "core/pending_foundation.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/fault.h"
#include "core/heap.h"
#include "core/records.h"

// ---- integer primitives ----------------------------------------------------

int percent_of(int a, int b) { return b == 0 ? 0 : (100 * a + (b >> 1)) / b; }
int div_round(int a, int b) { return a < 0 ? (a - (b >> 1)) / b : (a + (b >> 1)) / b; }

uint8_t* bitmap_copy_reduced(int, int, int, int, int, int, int, int, uint8_t* dst) { return dst; }

// ---- heap ----------------------------------------------------------------------

namespace {
struct PendingBlock {
  BlockHeader* block;
  bool on_page_list;
};
// The header sits 4 bytes into a 16-byte aligned allocation, so that the
// payload is 16-byte aligned.
BlockHeader* header_of(void* base) { return reinterpret_cast<BlockHeader*>(static_cast<uint8_t*>(base) + 4); }
void* base_of(BlockHeader* block) { return reinterpret_cast<uint8_t*>(block) - 4; }
std::vector<PendingBlock>& pending_blocks() {
  static std::vector<PendingBlock> blocks;
  return blocks;
}
BlockHeader page_list_head{};
uint8_t* pending_arena = nullptr;
size_t pending_arena_bytes = 0;

void free_block_at(size_t i) {
  std::free(base_of(pending_blocks()[i].block));
  pending_blocks().erase(pending_blocks().begin() + static_cast<long>(i));
}
}  // namespace

void* engine_arena_take(size_t bytes) {
  if (pending_arena) return pending_arena;
  if (fault_should_fail(FaultSite::arena)) return nullptr;
  pending_arena = static_cast<uint8_t*>(std::malloc(bytes));
  pending_arena_bytes = bytes;
  return pending_arena;
}
size_t engine_arena_size() { return pending_arena_bytes; }
void engine_arena_release() {
  std::free(pending_arena);
  pending_arena = nullptr;
}

void heap_init(void*, size_t) {
  while (!pending_blocks().empty()) free_block_at(pending_blocks().size() - 1);
}

BlockHeader* page_list() { return &page_list_head; }

void* engine_alloc(long count, long size, int flags, BlockHeader* owner) {
  if (fault_should_fail(FaultSite::pool)) return nullptr;
  const long bytes = count * size;
  if (bytes < 0) return nullptr;
  void* base = std::malloc(16 + static_cast<size_t>(bytes));
  if (!base) return nullptr;
  BlockHeader* block = header_of(base);
  block->size = static_cast<int32_t>(bytes);
  void* payload = block_payload(block);
  if (flags & kAllocZero)
    std::memset(payload, 0, static_cast<size_t>(bytes));
  else if (flags & kAllocFill)
    std::memset(payload, 0xFF, static_cast<size_t>(bytes));
  pending_blocks().push_back({block, owner == &page_list_head});
  return payload;
}

long engine_free(void* payload) {
  if (!payload) return 0;
  BlockHeader* block = payload_block(payload);
  auto& blocks = pending_blocks();
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (blocks[i].block != block) continue;
    if (!blocks[i].on_page_list) {
      free_block_at(i);
      return 0;
    }
    // A page-list block goes with every page-list block taken after it.
    for (size_t j = blocks.size(); j-- > i;)
      if (blocks[j].on_page_list) free_block_at(j);
    return 0;
  }
  return 0;
}

BlockHeader* page_heap_top() {
  auto& blocks = pending_blocks();
  for (size_t j = blocks.size(); j-- > 0;)
    if (blocks[j].on_page_list) return blocks[j].block;
  return &page_list_head;
}

void page_heap_pop_to(BlockHeader* top) {
  auto& blocks = pending_blocks();
  for (size_t j = blocks.size(); j-- > 0;) {
    if (blocks[j].block == top) return;
    if (blocks[j].on_page_list) free_block_at(j);
  }
}

void large_blocks_free_all() {}

// ---- resources ------------------------------------------------------------------

extern const uint8_t metric_tables_resource[];
extern const long metric_tables_resource_size;

namespace {
int resource_users = 0;
const uint8_t code_map_resource[256] = {
    0x5E, 0xA8, 0x60, 0xB4, 0x7E, 0xB0, 0x00, 0x00, 0x00, 0x00, 0x97, 0xB7, 0xA3, 0xE6, 0xC6, 0x9C,
    0x00, 0xA2, 0xF8, 0xD8, 0x30, 0x8C, 0xDF, 0xF1, 0xAB, 0xBB, 0xBF, 0x61, 0x67, 0xE7, 0xC7, 0xD1,
    0xE2, 0xE4, 0xE0, 0xE1, 0xE3, 0xE5, 0xAA, 0xA1, 0xC2, 0xC4, 0xC0, 0xC1, 0xC3, 0xC5, 0xAA, 0xA7,
    0xEA, 0xEB, 0xE8, 0xE9, 0x7F, 0x7F, 0x7F, 0xB0, 0xCA, 0xCB, 0xC8, 0xC9, 0x7F, 0x7F, 0x7F, 0x22,
    0xEE, 0xEF, 0xEC, 0xED, 0x7F, 0x7F, 0x7F, 0x69, 0xCE, 0xCF, 0xCC, 0xCD, 0x7F, 0x7F, 0x7F, 0x7F,
    0xF4, 0xF6, 0xF2, 0xF3, 0xF5, 0x7F, 0xBA, 0x7F, 0xD4, 0xD6, 0xD2, 0xD3, 0xD5, 0x7F, 0xBA, 0x7F,
    0xFB, 0xFC, 0xF9, 0xFA, 0x7F, 0x7F, 0x7F, 0x7F, 0xDB, 0xDC, 0xD9, 0xDA, 0x7F, 0x99, 0x7F, 0xAC,
    0xB5, 0xFF, 0xA4, 0xFD, 0xB1, 0xB2, 0xBC, 0xBD, 0xA5, 0x59, 0x66, 0xDD, 0x7F, 0x7F, 0x7F, 0x7F,
};
}  // namespace

int resources_open() {
  ++resource_users;
  return 0;
}
int resources_close() {
  if (resource_users > 0) --resource_users;
  return 0;
}
long resource_size(int type, int id) {
  if (resource_users <= 0) return 0;
  if (type == 4 && id == 301) return 256;
  if (type == 0 && id == 102) return metric_tables_resource_size;
  return 0;
}
int resource_read(int type, int id, void* buffer, int bytes) {
  const long size = resource_size(type, id);
  if (size <= 0) return -1;
  if (fault_should_fail(FaultSite::handle)) return -1;
  const uint8_t* data = type == 4 ? code_map_resource : metric_tables_resource;
  std::memcpy(buffer, data, static_cast<size_t>(bytes < size ? bytes : size));
  return 0;
}

// ---- page image store ----------------------------------------------------------------

uint8_t* image_init(int, int, int) { return nullptr; }
void image_plane_select(int) {}
void strip_store_put(int, int, uint8_t*) {}
void spill_reset() {}

// ---- character tables ---------------------------------------------------------------

uint16_t char_class_of(int code) {
  if (code >= 'A' && code <= 'Z') return 0x1;
  if (code >= 'a' && code <= 'z') return 0x2;
  if (code >= '0' && code <= '9') return 0x4;
  if (code == 134 || code == 135 || code == 136 || code == 137 || code == 144) return 0x302;
  if (code == 141 || code == 143) return 0xB02;
  return 0;
}

uint32_t shape_props_of_code(int code) {
  switch (code) {
    case 34: case 39: case 44: case 46: case 96:
      return 0x1800;
    case 33: case 40: case 41: case 45: case 47: case 49: case 58: case 59: case 61: case 73:
    case 92: case 95: case 105: case 106: case 108: case 124: case 255:
      return 0x1000;
  }
  return 0;
}

const char* code_name_of(int code) {
  static const char* const set_names[] = {
      "<C-c>", "<K-k>", "<M-m>", "<P-p>", "<S-s>", "<U-u>", "<V-v>", "<W-w>", "<X-x>", "<Z-z>",
      "<S-s-5>", "<O-0-o-deg>", "<var-a-Q>", "<b-6>", "<var-g-9>", "<i-j-;>", "<l-1>", "<I-1-l>",
      "<i-j-;-OLE>", "<q-9>", "<.,'>", "<',>", "<Z-l>", "<g-B-8>", "<Y-y>", "<7-1>", "<-_>",
      "<',`>", "<I-1-l-/>", "<B-8-s>", "<J-)>", "<Z-z-2>", "<g-B-8-s>", "<g-8>", "<a-8>",
      "<s-S-$>", "<l-1-]>", "<l-1-[>", "<acute-',>", "<grave-`>", "<sl 0-O-o>", "<ced-CED>",
      "<i-QUE>", "<B-esszet>", "<o acute-6>", "<n-\">", "<i-1>", "<J-j>", "<s-5>", "<7-QUE>",
      "<G-6>", "<X-x-%>", "<I-l>", "<:-|>", "<.\">", "<-_~>"};
  if (code >= 256 && code <= 311) return set_names[code - 256];
  return nullptr;
}

PageStats& page_stats() {
  static PageStats stats;
  return stats;
}

namespace {
const uint8_t* pending_allowed = nullptr;
}
const uint8_t* allowed_string() { return pending_allowed; }
void set_allowed_string(const uint8_t* string) { pending_allowed = string; }
void set_allowed_chars_for_language(int) {}
char* filter_text_to_engine_codes(char* text) { return text; }

// ---- lexicon side ------------------------------------------------------------------------

int char_to_external(int code) {
  if (code < 128) return code;
  if (code > 255) return 0;
  return code_map_resource[code - 128] == 0x7F ? 0 : code_map_resource[code - 128];
}
const char* char_name(int) { return nullptr; }
void text_to_external(const char* text, char* out, int n) {
  int i = 0;
  for (; text[i] && i < n - 1; ++i) out[i] = text[i];
  if (n > 0) out[i] = '\0';
}
const uint8_t* ligature_of_code(int code) {
  static const uint8_t fi[] = {134, 'f', 'i', 0}, fl[] = {135, 'f', 'l', 0},
                       ffl[] = {136, 'f', 'f', 'l', 0}, ff[] = {137, 'f', 'f', 0},
                       ffi[] = {144, 'f', 'f', 'i', 0};
  switch (code) {
    case 134: return fi;
    case 135: return fl;
    case 136: return ffl;
    case 137: return ff;
    case 144: return ffi;
  }
  return nullptr;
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
int code_map_available() { return 0; }
int char_tables_probe() { return 1; }
void run_cleanup_table() {}
int pair_table_probe() { return 0; }
void pair_table_free() {}
void char_strings_build() {}
void char_strings_free() {}
void char_map_free() {}
void select_language_table(int) {}
