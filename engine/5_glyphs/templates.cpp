#include "5_glyphs/templates.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "1_base/data_stream.h"
#include "1_base/error.h"
#include "1_base/resource.h"
#include "2_records/char_tables.h"
#include "1_base/bits.h"
#include "1_base/byte_order.h"
#include "1_base/engine_state.h"
#include "5_glyphs/confusion.h"
#include "3_geometry/glyph_reshape.h"

namespace {

// The three code masks of set 0x1350001, as ranges of codes.
struct CodeRange {
  uint8_t from, to;
};

const CodeRange mask0_ranges[] = {
    {33, 33},   {35, 38},   {40, 43},   {47, 94},   {97, 123},  {125, 125}, {129, 137},
    {140, 150}, {152, 158}, {160, 162}, {167, 170}, {175, 179}, {184, 187}, {192, 193},
    {199, 201}, {208, 209}, {216, 217}, {224, 226}, {232, 234}, {238, 238}, {242, 242},
    {248, 248}, {250, 250}};
const CodeRange mask1_ranges[] = {
    {48, 57},   {65, 90},   {97, 122},  {129, 150}, {152, 158}, {160, 162}, {167, 170},
    {175, 179}, {183, 187}, {192, 193}, {199, 201}, {208, 209}, {216, 217}, {224, 226},
    {232, 234}, {238, 238}, {242, 242}, {248, 248}, {250, 250}};
const CodeRange mask2_ranges[] = {
    {33, 126},  {140, 150}, {152, 158}, {160, 162}, {167, 170}, {175, 179}, {184, 187},
    {192, 193}, {200, 201}, {208, 209}, {216, 217}, {224, 226}, {232, 234}, {242, 242},
    {248, 248}, {250, 250}};

struct CodeMask {
  uint16_t words[16] = {};
  template <size_t N>
  explicit CodeMask(const CodeRange (&ranges)[N]) {
    for (const CodeRange& r : ranges)
      for (int c = r.from; c <= r.to; ++c) words[(c - 1) / 16] |= 0x8000 >> ((c - 1) % 16);
  }
};

const CodeMask builtin_masks[3] = {CodeMask(mask0_ranges), CodeMask(mask1_ranges),
                                   CodeMask(mask2_ranges)};

// Where the library is read from: the resource, or bytes a test supplies.
struct TemplateSource {
  const uint8_t* bytes = nullptr;
  int32_t size = 0;
  const TemplateClassTable* classes = nullptr;
};

struct TemplateModule {
  TemplateSetState set;
  TemplateSource override_source;
  DataStream* stream = nullptr;  // open only while a set is read
  int32_t override_position = 0;
  bool reading_override = false;
};
TemplateModule templates;


// ---- reading the library --------------------------------------------------

void template_source_open() {
  if (templates.override_source.bytes) {
    templates.reading_override = true;
    templates.override_position = 0;
    return;
  }
  templates.reading_override = false;
  templates.stream = stream_open_templates();
}

void template_source_read(void* buffer, int32_t bytes) {
  if (bytes <= 0) return;
  if (!templates.reading_override) {
    stream_read(templates.stream, buffer, bytes);
    return;
  }
  const int32_t left = templates.override_source.size - templates.override_position;
  const int32_t n = bytes < left ? bytes : left;
  std::memcpy(buffer, templates.override_source.bytes + templates.override_position,
              static_cast<size_t>(n));
  templates.override_position += n;
  if (n < bytes) throw_error(kErrStreamPastEnd);
}

// The next bytes where they lie when the library is read in place; null
// when they must be copied (a library given by a test, or none asked).
const uint8_t* template_source_view(int32_t bytes) {
  if (bytes <= 0 || templates.reading_override) return nullptr;
  return stream_view(templates.stream, bytes);
}

void template_source_close() {
  DataStream* stream = templates.stream;
  templates.stream = nullptr;
  templates.reading_override = false;
  stream_close(stream);
}

// Closes a stream left open by a failed load without raising again.
void template_source_drop() {
  DataStream* stream = templates.stream;
  templates.stream = nullptr;
  templates.reading_override = false;
  if (stream) {
    resource_release(stream->handle);
    stream_free(stream);
  }
}

// Numbers in the library's order, which its tag names.
struct TemplateOrder {
  ByteOrder order = ByteOrder::big;
  uint16_t u16(const uint8_t* p) const { return read_u16(p, order); }
  uint32_t u32(const uint8_t* p) const { return read_u32(p, order); }
};

void template_free_chain() {
  void* chain = templates.set.chain;
  templates.set = TemplateSetState{};
  stream_free(chain);
}

// One more block of the set's chain, the first one heading it. A failed
// request has freed the whole chain.
void* template_grow(int32_t bytes) {
  void*& chain = templates.set.chain;
  try {
    void* block = stream_grow(chain, bytes > 0 ? bytes : 1);
    if (!chain) chain = block;
    return block;
  } catch (const EngineError&) {
    chain = nullptr;
    throw;
  }
}

int16_t template_read_count(const TemplateOrder& order) {
  uint8_t bytes[2];
  template_source_read(bytes, 2);
  return static_cast<int16_t>(order.u16(bytes));
}

// Every class of the table must lie inside what the library holds.
bool template_classes_fit(const TemplateClassTable& table, int prototypes, int keys) {
  for (int code = 0; code < 256; ++code) {
    const TemplateClassEntry& e = table.classes[code];
    if (e.count == 0) continue;
    if (e.count < 0 || e.first < 0 || e.first + e.count > prototypes) return false;
    if (e.nkeys < 1 || e.nkeys > e.count || e.key_offset < 0) return false;
    if (e.key_offset + (e.count - e.nkeys) * e.nkeys > keys) return false;
  }
  return true;
}

const TemplateClassTable* template_table_for(uint32_t set_id) {
  switch (set_id) {
    case kTemplateSetBuiltin:
      return templates.override_source.classes ? templates.override_source.classes
                                               : &template_builtin_classes;
    case kTemplateSetAscii:
    case kTemplateSetAlternate:
      // The library holds neither set: a request for one ends at the set
      // id check, so their class tables are not carried.
      return nullptr;
    default:
      return nullptr;
  }
}

// ---- remembered searches ---------------------------------------------------

}  // namespace

// A glyph is often searched more than once with the same picture (a stored
// glyph's reading checked against the templates, the retries, the
// orientation samples), and the same page holds many equal pictures. The
// class search depends only on the picture, the class mask of the mode and
// the loaded set, so its outcome (each class's distance and nearest
// variant) is kept in a small table, one slot per hash of the key, and
// written back into the class list when the key comes again. Everything
// after the search (taking the best, verifying the winner on the installed
// glyph) runs as before.
//
// A class's distance and variant are kept in a byte each, so that twice the
// slots fit in the same room; a search with a distance above 254 or a
// variant above 127 (neither comes with the built-in templates) is not kept.
struct SearchMemo {
  TemplateRecord picture;
  int32_t mask;  // the class mask searched with; -1 for an empty slot
  // Per class of the list: the distance and the variant, -1 for a class
  // the mask left unsearched (whose variant the search leaves alone).
  uint8_t* distance;
  int8_t* variant;
};

namespace {

constexpr int kSearchMemoSlots = 128;

void search_memo_create(int classes) {
  TemplateSetState& set = templates.set;
  auto* memo = static_cast<SearchMemo*>(template_grow(
      static_cast<int32_t>(kSearchMemoSlots * (sizeof(SearchMemo) + 2 * static_cast<size_t>(classes)))));
  auto* values = reinterpret_cast<uint8_t*>(memo + kSearchMemoSlots);
  for (int i = 0; i < kSearchMemoSlots; ++i) {
    memo[i].picture = TemplateRecord{};
    memo[i].mask = -1;
    memo[i].distance = values + 2 * i * classes;
    memo[i].variant = reinterpret_cast<int8_t*>(values + (2 * i + 1) * classes);
  }
  set.search_memo = memo;
}

// Bitmap bytes glyph_to_template16 reads at most.
constexpr int kPictureSourceBytes = static_cast<int>(sizeof(GlyphImage) - sizeof(BitImage));

SearchMemo& search_memo_slot(const TemplateRecord& picture, int mask) {
  uint32_t h = 2166136261u ^ static_cast<uint32_t>(mask);
  for (uint8_t b : picture.bytes) h = (h ^ b) * 16777619u;
  return templates.set.search_memo[(h ^ (h >> 16)) % kSearchMemoSlots];
}

}  // namespace

// A glyph is normalised to its 16 x 16 picture again and again: the same
// glyph through the retries and the store's checks, and equal glyphs all
// over a page. The picture depends only on the glyph's size, row length
// and the bitmap bytes the normalisation reads, so the pictures of the
// last bitmaps are kept, one slot per hash of those.
struct PictureMemo {
  int16_t rows, width, bytes_per_row;
  int32_t bytes;  // bitmap bytes kept; -1 for an empty slot
  TemplateRecord picture;
  uint8_t bits[kPictureSourceBytes];
};

namespace {

constexpr int kPictureMemoSlots = 64;

void picture_memo_create() {
  auto* memo = static_cast<PictureMemo*>(
      template_grow(static_cast<int32_t>(kPictureMemoSlots * sizeof(PictureMemo))));
  for (int i = 0; i < kPictureMemoSlots; ++i) memo[i].bytes = -1;
  templates.set.picture_memo = memo;
}

// glyph_to_template16, or the picture it gave for the same bitmap before.
void template_picture(const GlyphImage* glyph, TemplateRecord* picture) {
  const BitImage& h = glyph->header;
  PictureMemo* memo = templates.set.picture_memo;
  if (memo == nullptr || h.rows <= 0 || h.width <= 0 || h.bytes_per_row <= 0) {
    glyph_to_template16(glyph, picture);
    return;
  }
  const int rows = std::min<int>({h.rows, kGlyphMaxRows, kPictureSourceBytes / h.bytes_per_row});
  const int bytes = rows * h.bytes_per_row;
  const uint8_t* bits = h.bits();
  uint32_t hash = 2166136261u ^ static_cast<uint32_t>(h.rows * 131 + h.width * 7 + h.bytes_per_row);
  for (int i = 0; i < bytes; ++i) hash = (hash ^ bits[i]) * 16777619u;
  PictureMemo& slot = memo[(hash ^ (hash >> 16)) % kPictureMemoSlots];
  if (slot.bytes == bytes && slot.rows == h.rows && slot.width == h.width &&
      slot.bytes_per_row == h.bytes_per_row && std::memcmp(slot.bits, bits, static_cast<size_t>(bytes)) == 0) {
    *picture = slot.picture;
    return;
  }
  glyph_to_template16(glyph, picture);
  slot.rows = h.rows;
  slot.width = h.width;
  slot.bytes_per_row = h.bytes_per_row;
  slot.bytes = bytes;
  slot.picture = *picture;
  std::memcpy(slot.bits, bits, static_cast<size_t>(bytes));
}

void template_read_set(uint32_t set_id, const TemplateClassTable* table) {
  TemplateSetState& set = templates.set;
  template_source_open();
  uint8_t header[28];
  template_source_read(header, 24);
  TemplateOrder order;
  if (!byte_order_of_tag(header, 'K', 'm', &order.order)) {
    template_source_close();
    throw_error(kErrTemplateByteOrder);
  }
  template_source_read(header + 24, 4);
  if (order.u32(header + 24) != set_id || !table) {
    template_source_close();
    throw_error(kErrTemplateSet);
  }

  const int16_t groups = template_read_count(order);
  if (groups < 0 || groups > 16) {
    template_source_close();
    throw_error(kErrTemplateSet);
  }
  set.groups = static_cast<TemplateRecord*>(template_grow(32 * groups));
  set.group_count = groups;
  template_source_read(set.groups, 32 * groups);

  const int16_t prototypes = template_read_count(order);
  if (prototypes < 0) throw_error(kErrTemplateSet);
  // The records are read where they lie (every process would otherwise
  // copy a few hundred kilobytes); their two numbers, which need the
  // library's byte order undone, go into arrays of their own.
  const int32_t record_bytes = 40 * prototypes;
  const uint8_t* raw = template_source_view(record_bytes);
  if (!raw) {
    auto* copy = static_cast<uint8_t*>(template_grow(record_bytes));
    template_source_read(copy, record_bytes);
    raw = copy;
  }
  set.prototypes = reinterpret_cast<const PrototypeRecord*>(raw);
  auto* numbers = static_cast<uint16_t*>(template_grow(4 * prototypes));
  set.prototype_codes = numbers;
  set.prototype_groups = numbers + prototypes;
  for (int i = 0; i < prototypes; ++i) {
    const PrototypeRecord& p = set.prototypes[i];
    set.prototype_codes[i] = order.u16(p.code_bytes);
    set.prototype_groups[i] = order.u16(p.group_mask_bytes);
  }
  set.prototype_count = prototypes;

  const int16_t keys = template_read_count(order);
  if (keys < 0) throw_error(kErrTemplateSet);
  const uint8_t* key_bytes = template_source_view(keys);
  if (!key_bytes) {
    auto* copy = static_cast<uint8_t*>(template_grow(keys));
    template_source_read(copy, keys);
    key_bytes = copy;
  }
  set.key_bytes = key_bytes;
  set.key_count = keys;
  template_source_close();

  if (!template_classes_fit(*table, prototypes, keys)) throw_error(kErrTemplateSet);
  set.key_columns = static_cast<uint8_t*>(template_grow(keys + 16));
  std::memset(set.key_columns, 0, static_cast<size_t>(keys) + 16);
  for (int code = 0; code < 256; ++code) {
    const TemplateClassEntry& e = table->classes[code];
    const int m = e.count - e.nkeys;
    if (e.count <= 0 || m <= 0) continue;
    for (int j = 0; j < m; ++j)
      for (int k = 0; k < e.nkeys; ++k)
        set.key_columns[e.key_offset + k * m + j] = set.key_bytes[e.key_offset + j * e.nkeys + k];
  }

  int count = 0;
  for (int code = 33; code < 256; ++code)
    if (table->classes[code].count > 0 && char_in_language(code)) ++count;
  const int32_t list_bytes = static_cast<int32_t>(sizeof(TemplateCandidate)) * count;
  set.template_class_list = static_cast<TemplateCandidate*>(template_grow(list_bytes));
  set.template_code_list = static_cast<TemplateCandidate*>(template_grow(list_bytes));
  set.template_results = static_cast<TemplateCandidate*>(template_grow(list_bytes));
  std::memset(set.template_class_list, 0, static_cast<size_t>(list_bytes));
  std::memset(set.template_code_list, 0, static_cast<size_t>(list_bytes));
  std::memset(set.template_results, 0, static_cast<size_t>(list_bytes));
  int at = 0;
  for (int code = 33; code < 256; ++code)
    if (table->classes[code].count > 0 && char_in_language(code))
      set.template_class_list[at++].class_code = static_cast<uint8_t>(code);
  set.template_class_count = count;
  set.template_list_length = 0;
  set.class_table = table;
  search_memo_create(count);
  picture_memo_create();
}

// ---- classifying ----------------------------------------------------------

int template_prototype_index(int code, int variant) {
  return templates.set.class_table->classes[code].first + variant;
}

const PrototypeRecord& template_prototype(int code, int variant) {
  return templates.set.prototypes[template_prototype_index(code, variant)];
}

uint16_t template_prototype_code(int code, int variant) {
  return templates.set.prototype_codes[template_prototype_index(code, variant)];
}

// Fills the prototype-dependent fields of an entry from its class and
// variant; the confidence comes from the entry's distance.
void template_score_entry(TemplateCandidate& entry, const TemplateRecord& glyph) {
  const PrototypeRecord& p = template_prototype(entry.class_code, entry.variant);
  const TemplateEdgeMeasures m = template_edge_measures(p.template_, glyph);
  entry.missing = static_cast<int16_t>(m.missing);
  entry.excess = static_cast<int16_t>(m.excess);
  entry.own_threshold = p.own_threshold;
  entry.max_missing = p.max_missing;
  entry.max_excess = p.max_excess;
  entry.confidence = static_cast<uint8_t>(template_confidence(entry.distance, m.missing, m.excess));
}

bool template_mask_has(const TemplateClassTable& table, int mode_index, int code) {
  const int which = mode_index < 2 ? (mode_index < 0 ? 0 : mode_index) : 2;
  const int word = (code - 1) / 16;
  if (code <= 32 || word >= table.mask_words || word >= 16) return false;
  return table.masks[which][word] & (0x8000 >> ((code - 1) % 16));
}

// The class mask a mode index searches with (template_mask_has).
int template_mask_of(int mode_index) { return mode_index < 2 ? (mode_index < 0 ? 0 : mode_index) : 2; }

void template_classify_classes(const TemplateRecord& glyph, int n, int mode_index) {
  TemplateSetState& set = templates.set;
  const TemplateClassTable& table = *set.class_table;
  const int mask = template_mask_of(mode_index);
  SearchMemo* memo = set.search_memo ? &search_memo_slot(glyph, mask) : nullptr;
  if (memo && memo->mask == mask && std::memcmp(memo->picture.bytes, glyph.bytes, sizeof glyph.bytes) == 0) {
    for (int i = 0; i < set.template_class_count; ++i) {
      TemplateCandidate& entry = set.template_class_list[i];
      entry.distance = memo->distance[i];
      if (memo->variant[i] >= 0) entry.variant = memo->variant[i];
    }
  } else {
    const uint16_t group_mask = template_group_mask(glyph);
    int bound = 256;
    bool keep = memo != nullptr;
    for (int i = 0; i < set.template_class_count; ++i) {
      TemplateCandidate& entry = set.template_class_list[i];
      const int code = entry.class_code;
      if (!template_mask_has(table, mode_index, code) || table.classes[code].count <= 0) {
        entry.distance = kTemplateNotSearched;
        if (keep) {
          memo->distance[i] = kTemplateNotSearched;
          memo->variant[i] = -1;
        }
        continue;
      }
      int variant = 0;
      const int d = template_search_class(glyph, code, group_mask, bound, &variant);
      entry.distance = static_cast<int16_t>(d);
      entry.variant = static_cast<int16_t>(variant);
      if (keep && (d > 254 || variant < 0 || variant > 127)) keep = false;
      if (keep) {
        memo->distance[i] = static_cast<uint8_t>(d);
        memo->variant[i] = static_cast<int8_t>(variant);
      }
      if (d < bound) bound = d;
    }
    if (memo) {
      // A search the slot could not hold leaves the slot empty.
      memo->picture = glyph;
      memo->mask = keep ? mask : -1;
    }
  }

  // The results buffer has one entry per class.
  if (n > set.template_class_count) n = set.template_class_count;
  if (n <= 0) return;
  if (n == 1) {
    TemplateCandidate* results = set.template_results;
    results[0].confidence = 0;
    results[0].result_code = 0;
    template_take_best(set.template_class_count < 3 ? set.template_class_count : 3);
    if (!decide_top_two(results)) return;
    TemplateCandidate& winner = results[0];
    const uint16_t verifier_code = winner.result_code;
    const PrototypeRecord& p = template_prototype(winner.class_code, winner.variant);
    const TemplateEdgeMeasures m = template_edge_measures(p.template_, glyph);
    if (m.missing > p.max_missing || m.excess > p.max_excess) return;
    template_score_entry(winner, glyph);
    winner.result_code = verifier_code ? verifier_code : template_prototype_code(winner.class_code, winner.variant);
    return;
  }
  template_take_best(n);
  for (int slot = 0; slot < n; ++slot) {
    TemplateCandidate& entry = set.template_results[slot];
    template_score_entry(entry, glyph);
    entry.result_code = template_prototype_code(entry.class_code, entry.variant);
  }
}

void template_classify_codes(const TemplateRecord& glyph) {
  TemplateSetState& set = templates.set;
  const TemplateClassTable& table = *set.class_table;
  int bound = 256;
  for (int i = 0; i < set.template_list_length; ++i) {
    TemplateCandidate& entry = set.template_code_list[i];
    const int code = entry.class_code;
    if (table.classes[code].count <= 0) {
      entry.confidence = 10;
      entry.result_code = 255;
      continue;
    }
    int variant = 0;
    const int d = template_search_class(glyph, code, 0xFFFF, bound, &variant);
    if (d < bound) bound = d;
    entry.distance = static_cast<int16_t>(d);
    entry.variant = static_cast<int16_t>(variant);
    entry.result_code = 0;
    template_score_entry(entry, glyph);
  }
}

// A glyph of 64 or more rows or columns is halved into a copy first.
const GlyphImage* template_fitting_glyph(const GlyphImage* glyph, GlyphImage& copy) {
  if (glyph->header.rows < 64 && glyph->header.width < 64) return glyph;
  glyph_reduce_to_64(&copy, glyph);
  return &copy;
}

}  // namespace

// One pass keeps the n nearest classes below 256, ordered by distance and,
// among equal distances, by place in the list: the order in which taking
// the nearest untaken class n times would take them. Slots past those go
// to the first entry as it stands then, as that rule gives them.
void template_take_best(int n) {
  TemplateSetState& set = templates.set;
  TemplateCandidate* list = set.template_class_list;
  if (n > set.template_class_count) n = set.template_class_count;
  if (n <= 0) return;
  int order[256];
  if (n > 256) n = 256;
  int kept = 0;
  for (int i = 0; i < set.template_class_count; ++i) {
    const int d = list[i].distance;
    if (d >= 256) continue;
    if (kept == n && d >= list[order[n - 1]].distance) continue;
    int at = kept < n ? kept++ : n - 1;
    while (at > 0 && list[order[at - 1]].distance > d) {
      order[at] = order[at - 1];
      --at;
    }
    order[at] = i;
  }
  for (int slot = 0; slot < n; ++slot) {
    TemplateCandidate& from = list[slot < kept ? order[slot] : 0];
    TemplateCandidate& to = set.template_results[slot];
    to.class_code = from.class_code;
    to.distance = from.distance;
    to.variant = from.variant;
    from.distance = kTemplateTaken;
  }
}

const TemplateClassTable template_builtin_classes = {
    builtin_template_classes,
    {builtin_masks[0].words, builtin_masks[1].words, builtin_masks[2].words},
    16};

TemplateSetState& template_set_state() { return templates.set; }

void template_library_override(const uint8_t* bytes, int32_t size,
                               const TemplateClassTable* classes) {
  templates.override_source = TemplateSource{bytes, size, bytes ? classes : nullptr};
}

int char_in_language(int code) {
  if (code < 128) return 0xFF;
  if (code > 255) return 0;
  return (language_char_masks[static_cast<size_t>(code - 128)] & engine_state().language_bits) ? 0xFF : 0;
}

int load_template_set(uint32_t set_id) {
  const int language = engine_state().language_bits;
  if (templates.set.loaded && templates.set.set_id == set_id && templates.set.language == language)
    return 2;
  release_template_set();
  if (set_id != kTemplateSetBuiltin && set_id != kTemplateSetAscii &&
      set_id != kTemplateSetAlternate)
    return 0;
  try {
    template_read_set(set_id, template_table_for(set_id));
  } catch (const EngineError&) {
    template_source_drop();
    template_free_chain();
    throw;
  }
  templates.set.set_id = set_id;
  templates.set.language = language;
  templates.set.loaded = true;
  return 1;
}

void release_template_set() {
  template_source_drop();
  template_free_chain();
}

uint16_t template_group_mask(const TemplateRecord& glyph) {
  const TemplateSetState& set = templates.set;
  int best = 256;
  int group = -1;
  for (int g = 0; g < set.group_count; ++g) {
    const int d = template_distance(glyph, set.groups[g]);
    if (d < best) {
      best = d;
      group = g;
    }
  }
  return group < 0 ? 0xFFFF : static_cast<uint16_t>(0x8000 >> group);
}

namespace {

// The search below runs a popcount per template word; on x86-64 processors
// that have the instruction the whole search is compiled with it, so that
// the distances are inlined into the loop.
#if defined(__x86_64__) && defined(__GNUC__) && defined(__ELF__)
#define TEMPLATE_SEARCH_CLONES __attribute__((target_clones("popcnt", "default")))
#else
#define TEMPLATE_SEARCH_CLONES
#endif

// template_distance, inlined.
inline int search_distance(const TemplateRecord& a, const TemplateRecord& b) {
  int n = 0;
  for (int i = 0; i < 4; ++i) {
    uint64_t wa, wb;
    std::memcpy(&wa, a.bytes + 8 * i, 8);
    std::memcpy(&wb, b.bytes + 8 * i, 8);
    n += std::popcount(wa ^ wb);
  }
  return n;
}

// Bit j set when lo <= column[j] <= hi, for j < m; the column has 16
// readable bytes past m.
uint64_t key_window(const uint8_t* column, int m, int lo, int hi) {
  if (lo > 255 || hi < 0) return 0;
  lo = lo < 0 ? 0 : lo;
  hi = hi > 255 ? 255 : hi;
  uint64_t inside = 0;
#if defined(__SSE2__)
  const __m128i low = _mm_set1_epi8(static_cast<char>(lo));
  const __m128i high = _mm_set1_epi8(static_cast<char>(hi));
  const __m128i zero = _mm_setzero_si128();
  for (int j = 0; j < m; j += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column + j));
    // Below lo or above hi leaves a non-zero difference.
    const __m128i outside = _mm_or_si128(_mm_subs_epu8(low, v), _mm_subs_epu8(v, high));
    const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(outside, zero)));
    inside |= static_cast<uint64_t>(bits) << j;
  }
#else
  for (int j = 0; j < m; ++j)
    if (column[j] >= lo && column[j] <= hi) inside |= uint64_t{1} << j;
#endif
  return m == 64 ? inside : inside & ((uint64_t{1} << m) - 1);
}

}  // namespace

TEMPLATE_SEARCH_CLONES int template_search_class(const TemplateRecord& glyph, int code,
                                                 uint16_t group_mask, int bound, int* variant) {
  const TemplateSetState& set = templates.set;
  const TemplateClassEntry& c = set.class_table->classes[code];
  const PrototypeRecord* protos = set.prototypes + c.first;
  const uint16_t* groups = set.prototype_groups + c.first;
  const int nkeys = c.nkeys;
  int key_distance[kTemplateMaxPerClass];
  int best = 256;
  int best_index = 0;
  for (int k = 0; k < nkeys; ++k) {
    key_distance[k] = search_distance(glyph, protos[k].template_);
    if (key_distance[k] < best) {
      best = key_distance[k];
      best_index = k;
    }
  }
  // A key this near or this far decides the class alone.
  if (best <= 4 || best > 120) {
    *variant = best_index;
    return best;
  }
  // A prototype is measured only when each of its distances to the keys
  // lies within the radius of the glyph's: |row[k] - key_distance[k]| <=
  // radius, tested as one unsigned compare.
  int radius = bound < best ? bound : best;
  const uint8_t* rows = set.key_bytes + c.key_offset;
  auto near_keys = [&](const uint8_t* r) {
    const unsigned span = 2u * static_cast<unsigned>(radius);
    for (int k = 0; k < nkeys; ++k)
      if (static_cast<unsigned>(r[k] - key_distance[k] + radius) > span) return false;
    return true;
  };
  auto measure = [&](int j) {
    if (!(groups[j] & group_mask)) return;
    if (!near_keys(rows + (j - nkeys) * nkeys)) return;
    const int d = search_distance(glyph, protos[j].template_);
    if (d < best) {
      best = d;
      best_index = j;
      radius = best;
    }
  };
  const int m = c.count - nkeys;
  if (m <= 0 || m > 64 || set.key_columns == nullptr) {
    for (int j = nkeys; j < c.count; ++j) measure(j);
  } else {
    // First the whole class against the starting radius, key column by
    // key column. While the radius stays within it, a prototype left out
    // here is one the test in measure() would leave out too, and those kept
    // are tested again, in their order, with the radius of their turn. A
    // search that began at the running bound may widen its radius (to a
    // distance below the keys' best): from there on every prototype is
    // tested as it comes.
    const int start_radius = radius;
    uint64_t candidates = m == 64 ? ~uint64_t{0} : (uint64_t{1} << m) - 1;
    for (int k = 0; k < nkeys && candidates; ++k)
      candidates &= key_window(set.key_columns + c.key_offset + k * m, m, key_distance[k] - start_radius,
                               key_distance[k] + start_radius);
    while (candidates) {
      const int j = nkeys + std::countr_zero(candidates);
      candidates &= candidates - 1;
      measure(j);
      if (radius > start_radius) {
        for (int rest = j + 1; rest < c.count; ++rest) measure(rest);
        break;
      }
    }
  }
  *variant = best_index;
  return best;
}

void template_classify(const GlyphImage* glyph, int kind, int n, int mode_index) {
  if (kind != 1 && kind != 2) throw_error(kErrTemplateKind);
  if (!templates.set.loaded) return;
  TemplateRecord picture;
  template_picture(glyph, &picture);
  if (kind == 1)
    template_classify_classes(picture, n, mode_index);
  else
    template_classify_codes(picture);
}

int template_candidates(const GlyphImage* glyph, int32_t (*out)[4], int n) {
  if (!templates.set.loaded) return 0;
  GlyphImage copy;
  template_classify(template_fitting_glyph(glyph, copy), 1, n, 4);
  if (n > templates.set.template_class_count) n = templates.set.template_class_count;
  int written = 0;
  for (int i = 0; i < n; ++i) {
    const TemplateCandidate& r = templates.set.template_results[i];
    if (r.result_code == 0 || r.confidence <= 10) continue;
    int code = r.class_code;
    if (code == 155) code = 'a';
    if (code == 156) code = 'g';
    out[written][0] = code;
    out[written][1] = r.confidence;
    out[written][2] = r.confidence;
    ++written;
  }
  return written;
}

int template_score_codes(const GlyphImage* glyph, const uint8_t* codes, int32_t* out, int n,
                         int reject_value) {
  TemplateSetState& set = templates.set;
  // Only as many codes as the list holds are scored; the rest are written
  // as rejects so that every entry the caller reads is set.
  const int scored = set.loaded ? (n < set.template_class_count ? n : set.template_class_count) : 0;
  for (int i = 0; i < scored; ++i) set.template_code_list[i].class_code = codes[i];
  if (scored > 0) {
    set.template_list_length = scored;
    GlyphImage copy;
    template_classify(template_fitting_glyph(glyph, copy), 2, scored, 4);
  }
  int with_prototypes = 0;
  for (int i = 0; i < n; ++i) {
    if (i < scored && set.template_code_list[i].result_code != 255) {
      out[i] = set.template_code_list[i].confidence;
      ++with_prototypes;
    } else {
      out[i] = reject_value;
    }
  }
  return with_prototypes;
}
