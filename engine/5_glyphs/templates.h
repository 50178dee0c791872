// The glyph template library and the 16 x 16 template classifier.
//
// The library (resource 8, 100) holds group templates, prototypes grouped
// by class and the precomputed distances of each class's prototypes to its
// key prototypes. A set is loaded once and kept while its id and the job's
// language stay the same.
#pragma once

#include <cstdint>

#include "2_records/glyph_image.h"
#include "5_glyphs/template_match.h"

// One prototype of the library, as the library holds it: the loaded set
// reads the records where they lie in the built-in data. Its two numbers
// stay in the library's byte order; the set keeps them decoded beside the
// records (TemplateSetState::prototype_codes and prototype_groups).
struct PrototypeRecord {
  TemplateRecord template_;
  uint8_t own_threshold;  // the verifier counts a match this close as close
  uint8_t max_missing;
  uint8_t max_excess;
  uint8_t reserved;
  uint8_t code_bytes[2];        // an engine code or an ambiguity set
  uint8_t group_mask_bytes[2];  // bit 15 - g: group template g may stand for it
};
static_assert(sizeof(PrototypeRecord) == 40 && alignof(PrototypeRecord) == 1);

// One class of a class table (program data, host order).
struct TemplateClassEntry {
  int16_t first;       // index of the class's first prototype
  int16_t count;       // 0: the code has no templates
  int16_t nkeys;       // key prototypes at the start of the class
  int16_t key_offset;  // its key-distance rows in the key-distance bytes
};
static_assert(sizeof(TemplateClassEntry) == 8);

// A class table: 256 classes indexed by code, then the code masks for mode
// index 0, 1 and 2 or more (code c is word (c - 1) / 16, bit
// 15 - (c - 1) % 16).
struct TemplateClassTable {
  const TemplateClassEntry* classes;
  const uint16_t* masks[3];
  int mask_words;
};

struct TemplateCandidate {
  uint8_t class_code;   // 33..255
  uint8_t confidence;   // 0..100
  uint16_t result_code;  // 0 none; 255 a code without prototypes
  int16_t distance;      // 225 not searched in this pass, 300 taken
  int16_t missing;
  int16_t excess;
  int16_t variant;  // index of the nearest prototype within its class
  uint8_t own_threshold;
  uint8_t max_missing;
  uint8_t max_excess;
};

enum : uint32_t {
  kTemplateSetBuiltin = 0x1350001,
  kTemplateSetAscii = 0x1350101,
  kTemplateSetAlternate = 0x1350201,
};

enum : int {
  kTemplateNotSearched = 225,
  kTemplateTaken = 300,
  kTemplateMaxPerClass = 52,
};

// The loaded set. All buffers are blocks of one chain headed by the
// group-template buffer and are freed together.
struct TemplateSetState {
  bool loaded = false;
  uint32_t set_id = 0;
  int language = 0;
  const TemplateClassTable* class_table = nullptr;
  void* chain = nullptr;
  TemplateRecord* groups = nullptr;
  int group_count = 0;
  // The records where they lie in the built-in library, or a copy of a
  // library given otherwise (tests); never written.
  const PrototypeRecord* prototypes = nullptr;
  // Each prototype's code and group mask in host order.
  uint16_t* prototype_codes = nullptr;
  uint16_t* prototype_groups = nullptr;
  int prototype_count = 0;
  const uint8_t* key_bytes = nullptr;  // as the prototypes: in place or a copy
  int key_count = 0;
  // The key distances again, each class's column by column (key k of its
  // m = count - nkeys prototypes at key_offset + k m), for the search's
  // first pass over a whole class; 16 bytes of slack at the end.
  uint8_t* key_columns = nullptr;
  TemplateCandidate* template_class_list = nullptr;
  TemplateCandidate* template_code_list = nullptr;
  TemplateCandidate* template_results = nullptr;
  int template_class_count = 0;
  int template_list_length = 0;
  // The class distances of the last pictures searched (see
  // template_classify_classes); part of the set's chain.
  struct SearchMemo* search_memo = nullptr;
  // The pictures of the last glyph bitmaps normalised (template_classify).
  struct PictureMemo* picture_memo = nullptr;
};
TemplateSetState& template_set_state();

// 2 when the set is already loaded for the current language, 1 after
// loading it, 0 for an unknown id. Raises 8500 (byte-order tag), 8501 (not
// this set, or counts that do not fit its class table) and the data-stream
// errors; a failed load leaves no set loaded.
int load_template_set(uint32_t set_id);
// Frees the loaded set; afterwards none is loaded.
void release_template_set();

// Kind 1: the class pass into template_results with the n best for the
// code mask of mode_index; kind 2: the code-list pass over the first
// template_list_length entries of template_code_list. Raises 8510 for any
// other kind. Does nothing while no set is loaded.
void template_classify(const GlyphImage* glyph, int kind, int n, int mode_index);
// Copies the n nearest entries of template_class_list (distance below 256,
// the earlier entry first among equals) into template_results, marking each
// taken (kTemplateTaken); slots past them get the first entry as it stands.
void template_take_best(int n);
// Ranked candidates of confidence above 10: four integers each (class,
// confidence, confidence, a fourth left untouched). The count written.
int template_candidates(const GlyphImage* glyph, int32_t (*out)[4], int n);
// The confidence of each code, or reject_value for a code without
// prototypes; the number of codes with prototypes.
int template_score_codes(const GlyphImage* glyph, const uint8_t* codes, int32_t* out, int n,
                         int reject_value);
// 0xFF when the code is allowed in the job's language, else 0.
int char_in_language(int code);

// Group of a glyph's template: 0x8000 >> g of the nearest group template,
// 0xFFFF when there is none nearer than 256.
uint16_t template_group_mask(const TemplateRecord& glyph);
// Nearest prototype of a class within the running bound; returns its
// distance and writes its index within the class.
int template_search_class(const TemplateRecord& glyph, int code, uint16_t group_mask, int bound,
                          int* variant);

// The classes of the built-in library, made with it by the library builder
// (engine/1_base/data.cmake).
extern const TemplateClassEntry builtin_template_classes[256];
// The built-in class table of set 0x1350001 and its three code masks.
extern const TemplateClassTable template_builtin_classes;

// For tests: read the library from these bytes with this class table
// instead of the built-in ones; null restores the built-in library.
void template_library_override(const uint8_t* bytes, int32_t size,
                               const TemplateClassTable* classes);
