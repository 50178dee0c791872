// Small template libraries built by the tests, in the library's own format.
#pragma once

#include <cstring>
#include <vector>

#include "1_base/error.h"
#include "5_glyphs/templates.h"
#include "templates/library_writer.h"

namespace template_fixture {

// Template of ink in rows [r0, r1] and columns [c0, c1].
inline TemplateRecord block(int r0, int r1, int c0, int c1) {
  TemplateRecord t{};
  for (int r = r0; r <= r1; ++r) {
    uint16_t bits = 0;
    for (int c = c0; c <= c1; ++c) bits |= static_cast<uint16_t>(0x8000 >> c);
    template_set_row(t, r, bits);
  }
  return t;
}

// t with the pixels of u flipped.
inline TemplateRecord flip(TemplateRecord t, const TemplateRecord& u) {
  for (int i = 0; i < 32; ++i) t.bytes[i] ^= u.bytes[i];
  return t;
}

// A 16 x 16 glyph normalises to exactly its own picture.
inline GlyphImage glyph_of(const TemplateRecord& t) {
  GlyphImage g;
  std::memset(&g, 0, sizeof g);
  g.header.rows = 16;
  g.header.width = 16;
  g.header.bytes_per_row = 2;
  g.header.size = 32;
  std::memcpy(g.bitmap, t.bytes, 32);
  return g;
}

struct TestPrototype {
  TemplateRecord picture;
  uint16_t code;
  uint16_t group_mask = 0xFFFF;
  uint8_t own_threshold = 20;
  uint8_t max_missing = 35;
  uint8_t max_excess = 38;
};

struct TestClass {
  int code;
  int nkeys;
  std::vector<TestPrototype> prototypes;
};

struct TestLibrary {
  uint32_t set_id = kTemplateSetBuiltin;
  std::vector<TemplateRecord> groups;
  std::vector<TestClass> classes;
  bool little_endian = false;

  std::vector<uint8_t> bytes;
  TemplateClassEntry entries[256] = {};

  // Lays out the library with the library writer of the builder.
  TestLibrary& build() {
    bytes = write_template_library(set_id, "tests", groups, classes,
                                   little_endian ? ByteOrder::little : ByteOrder::big, entries);
    return *this;
  }

  // Offset of the key-distance byte of prototype j (j >= nkeys) of a
  // class for key k.
  size_t key_byte_offset(int code, int j, int k) const {
    const TemplateClassEntry& e = entries[code];
    size_t at = 30 + 32 * groups.size();
    int total = 0;
    for (const TestClass& c : classes) total += static_cast<int>(c.prototypes.size());
    at += 2 + 40 * static_cast<size_t>(total) + 2;
    return at + static_cast<size_t>(e.key_offset + (j - e.nkeys) * e.nkeys + k);
  }
};

// A library whose only class answers every glyph: a full block with the given
// prototype code, limits wide open, offered in every mode. install() puts it
// in place of the built-in library and loads it (1 when loaded).
struct AcceptAllLibrary {
  TestLibrary lib;
  TemplateClassTable table{};
  uint16_t all_modes[16] = {};

  // With other_class, a second class whose one prototype lies far from
  // every glyph, so that the class pass has more than one class to rank.
  int install(int class_code, int prototype_code, int other_class = 0) {
    release_template_set();
    TestPrototype p{block(0, 15, 0, 15), static_cast<uint16_t>(prototype_code)};
    p.own_threshold = 255;
    p.max_missing = 255;
    p.max_excess = 255;
    lib = TestLibrary{};
    lib.classes = {{class_code, 1, {p}}};
    if (other_class != 0)
      lib.classes.push_back({other_class, 1, {TestPrototype{block(0, 0, 0, 0),
                                                            static_cast<uint16_t>(other_class)}}});
    lib.build();
    table = template_builtin_classes;
    table.classes = lib.entries;
    std::memset(all_modes, 0xFF, sizeof all_modes);
    table.masks[0] = table.masks[1] = table.masks[2] = all_modes;
    template_library_override(lib.bytes.data(), static_cast<int32_t>(lib.bytes.size()), &table);
    return run_guarded([] { return load_template_set(kTemplateSetBuiltin); });
  }
};

}  // namespace template_fixture
