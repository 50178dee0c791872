// Small template libraries built by the tests, in the library's own format.
#pragma once

#include <cstring>
#include <vector>

#include "core/error.h"
#include "glyphs/templates.h"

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

  void put16(unsigned v) {
    if (little_endian) {
      bytes.push_back(static_cast<uint8_t>(v));
      bytes.push_back(static_cast<uint8_t>(v >> 8));
    } else {
      bytes.push_back(static_cast<uint8_t>(v >> 8));
      bytes.push_back(static_cast<uint8_t>(v));
    }
  }

  // Lays out the library; key distances are the true distances.
  TestLibrary& build() {
    bytes.clear();
    std::memset(entries, 0, sizeof entries);
    const char* owner = little_endian ? "mKtests         " : "Kmtests         ";
    bytes.insert(bytes.end(), owner, owner + 16);
    const char type[8] = {'G', 'T', 0, 0, 0, 0, 0, 0};
    bytes.insert(bytes.end(), type, type + 8);
    if (little_endian) {
      put16(set_id & 0xFFFF);
      put16(set_id >> 16);
    } else {
      put16(set_id >> 16);
      put16(set_id & 0xFFFF);
    }
    put16(static_cast<unsigned>(groups.size()));
    for (const TemplateRecord& g : groups) bytes.insert(bytes.end(), g.bytes, g.bytes + 32);
    int total = 0;
    for (const TestClass& c : classes) total += static_cast<int>(c.prototypes.size());
    put16(static_cast<unsigned>(total));
    std::vector<uint8_t> keys;
    int first = 0;
    for (const TestClass& c : classes) {
      TemplateClassEntry& e = entries[c.code];
      e.first = static_cast<int16_t>(first);
      e.count = static_cast<int16_t>(c.prototypes.size());
      e.nkeys = static_cast<int16_t>(c.nkeys);
      e.key_offset = static_cast<int16_t>(keys.size());
      for (size_t j = 0; j < c.prototypes.size(); ++j) {
        const TestPrototype& p = c.prototypes[j];
        bytes.insert(bytes.end(), p.picture.bytes, p.picture.bytes + 32);
        bytes.push_back(p.own_threshold);
        bytes.push_back(p.max_missing);
        bytes.push_back(p.max_excess);
        bytes.push_back(0);
        put16(p.code);
        put16(p.group_mask);
        if (static_cast<int>(j) >= c.nkeys)
          for (int k = 0; k < c.nkeys; ++k)
            keys.push_back(static_cast<uint8_t>(
                template_distance(p.picture, c.prototypes[static_cast<size_t>(k)].picture)));
      }
      first += static_cast<int>(c.prototypes.size());
    }
    put16(static_cast<unsigned>(keys.size()));
    bytes.insert(bytes.end(), keys.begin(), keys.end());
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

  int install(int class_code, int prototype_code) {
    release_template_set();
    TestPrototype p{block(0, 15, 0, 15), static_cast<uint16_t>(prototype_code)};
    p.own_threshold = 255;
    p.max_missing = 255;
    p.max_excess = 255;
    lib = TestLibrary{};
    lib.classes = {{class_code, 1, {p}}};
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
