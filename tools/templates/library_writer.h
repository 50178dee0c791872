// The glyph template library in its file layout, written once for the
// library builder and for the tests that make small libraries of their own.
//
// Layout: a 24-byte header (the byte-order tag "Km" and the owner's name in
// 16 bytes, the type "GTPL" in 8), the 32-bit set id, the group count and
// 32-byte group templates, the prototype count and 40-byte prototypes (the
// 32-byte picture, own threshold, largest missing and excess counts, a zero
// byte, code, group mask), then the key count and the key distances: for
// every prototype behind a class's keys, its distance to each key, capped at
// 255. Numbers are in the order the tag names.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "1_base/byte_order.h"
#include "5_glyphs/template_match.h"
#include "5_glyphs/templates.h"

// Classes: a range of records with `code`, `nkeys` and `prototypes` (keys
// first), each prototype with `picture`, `code`, `group_mask`,
// `own_threshold`, `max_missing` and `max_excess`. The class table rows
// (first, count, nkeys, key_offset) of the written classes go to `entries`.
template <class Classes>
std::vector<uint8_t> write_template_library(uint32_t set_id, const char* owner,
                                            const std::vector<TemplateRecord>& groups,
                                            const Classes& classes, ByteOrder order,
                                            TemplateClassEntry entries[256]) {
  std::vector<uint8_t> b;
  auto put16 = [&b, order](unsigned v) {
    uint8_t p[2];
    write_u16(p, static_cast<uint16_t>(v), order);
    b.push_back(p[0]);
    b.push_back(p[1]);
  };
  auto put32 = [&b, order](uint32_t v) {
    uint8_t p[4];
    write_u32(p, v, order);
    for (uint8_t byte : p) b.push_back(byte);
  };
  uint8_t header[24] = {};
  header[0] = order == ByteOrder::big ? 'K' : 'm';
  header[1] = order == ByteOrder::big ? 'm' : 'K';
  std::memset(header + 2, ' ', 14);
  std::memcpy(header + 2, owner, std::min<size_t>(std::strlen(owner), 14));
  std::memcpy(header + 16, "GTPL", 4);
  b.assign(header, header + sizeof header);
  put32(set_id);
  put16(static_cast<unsigned>(groups.size()));
  for (const TemplateRecord& g : groups) b.insert(b.end(), g.bytes, g.bytes + 32);
  size_t total = 0;
  for (const auto& c : classes) total += c.prototypes.size();
  put16(static_cast<unsigned>(total));
  std::memset(entries, 0, 256 * sizeof(TemplateClassEntry));
  std::vector<uint8_t> keys;
  int first = 0;
  for (const auto& c : classes) {
    TemplateClassEntry& e = entries[c.code];
    e.first = static_cast<int16_t>(c.prototypes.empty() ? 0 : first);
    e.count = static_cast<int16_t>(c.prototypes.size());
    e.nkeys = static_cast<int16_t>(c.nkeys);
    e.key_offset = static_cast<int16_t>(c.prototypes.empty() ? 0 : keys.size());
    for (size_t j = 0; j < c.prototypes.size(); ++j) {
      const auto& p = c.prototypes[j];
      b.insert(b.end(), p.picture.bytes, p.picture.bytes + 32);
      b.push_back(p.own_threshold);
      b.push_back(p.max_missing);
      b.push_back(p.max_excess);
      b.push_back(0);
      put16(p.code);
      put16(p.group_mask);
      if (static_cast<int>(j) >= c.nkeys)
        for (int k = 0; k < c.nkeys; ++k)
          keys.push_back(static_cast<uint8_t>(
              std::min(255, template_distance(p.picture, c.prototypes[static_cast<size_t>(k)].picture))));
    }
    first += static_cast<int>(c.prototypes.size());
  }
  put16(static_cast<unsigned>(keys.size()));
  b.insert(b.end(), keys.begin(), keys.end());
  return b;
}
