/*
 * Enumerates variant spellings of a text. Each character is a position with up to per_position
 * candidate slots, slot 0 being the original character, plus a weight. lattice_first resets every
 * cursor; lattice_next then steps an odometer over the positions in weight order, joins the chosen
 * slots into a text, and filters it through the visited list. lattice_collect runs the enumeration
 * on a copy to find texts produced more than once and lists each of them, so a later pass yields
 * each such text once. Candidates and weights are set with lattice_add and lattice_set_weight, and
 * a weight change re-sorts the order at the next lattice_first.
 */
#include "7_lexicon/lattice.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "1_base/heap.h"

namespace {

// Every block comes zeroed, so a new lattice starts with a null visited list and sort_needed
// false.
void* take(long count, long size) { return engine_alloc(count, size, kAllocLargeBlock | kAllocZero, nullptr); }

void give(void* p) {
  if (p) engine_free(p);
}

// A position flagged kLatticeSkipFirst starts at slot 1 when it has an alternative; any other
// position starts at the original character.
int first_usable(const LatticePosition& p) { return (p.weight & kLatticeSkipFirst) && p.count > 1 ? 1 : 0; }

void sort_order(CandidateLattice* l) {
  // Insertion sort by weight, bit 15 ignored; stable for equal weights.
  for (int i = 1; i < l->count; ++i) {
    LatticePosition* p = l->order[i];
    int j = i;
    // The order runs from low to high weight, and advance steps from its end, so the heaviest
    // position changes fastest.
    while (j > 0 && (l->order[j - 1]->weight & 0x7FFF) > (p->weight & 0x7FFF)) {
      l->order[j] = l->order[j - 1];
      --j;
    }
    l->order[j] = p;
  }
  l->sort_needed = false;
}

// The visited entry of a text, or null.
uint8_t* visited_find(const CandidateLattice* l, const char* text) {
  // Visited entries are packed as a flag byte followed by the NUL-terminated text, so each takes
  // strlen + 2 bytes.
  uint8_t* p = l->visited;
  for (uint32_t i = 0; i < l->visited_count; ++i) {
    if (strcmp(reinterpret_cast<char*>(p + 1), text) == 0) return p;
    p += 2 + strlen(reinterpret_cast<char*>(p + 1));
  }
  return nullptr;
}

bool visited_add(CandidateLattice* l, const char* text) {
  // The entry size covers the flag, the text and its NUL. The flag starts at 0, and the text is
  // copied with its NUL.
  const uint32_t n = uint32_t(strlen(text)) + 2;
  uint8_t* grown = l->visited ? static_cast<uint8_t*>(engine_realloc(l->visited, long(l->visited_bytes + n), 0))
                              : static_cast<uint8_t*>(take(1, long(n)));
  if (!grown) return false;
  l->visited = grown;
  grown[l->visited_bytes] = 0;
  memcpy(grown + l->visited_bytes + 1, text, n - 1);
  l->visited_bytes += n;
  ++l->visited_count;
  return true;
}

void visited_clear(CandidateLattice* l) {
  give(l->visited);
  l->visited = nullptr;
  l->visited_count = 0;
  l->visited_bytes = 0;
}

void build_text(const CandidateLattice* l, char* out, int size) {
  int n = 0;
  int skip = 0;
  // A slot covering several positions stands for all of them, so the next covers - 1 positions are
  // skipped.
  for (int i = 0; i < l->count; ++i) {
    if (skip > 0) {
      --skip;
      continue;
    }
    const LatticePosition& p = l->positions[i];
    const LatticeSlot& s = p.slots[p.cursor];
    const int len = int(strlen(s.text));
    if (len >= size - 1 - n) break;  // the room left must exceed the candidate
    memcpy(out + n, s.text, size_t(len));
    n += len;
    skip = s.covers > 1 ? s.covers - 1 : 0;
  }
  if (size > 0) out[n] = 0;
}

// One step of the odometer; false when the carry passes the first position.
bool advance(CandidateLattice* l) {
  // Runs the odometer over order from its last, heaviest position. A position that can move steps
  // on and stops the carry; one at its end resets to its first usable slot and passes the carry
  // on. False means every position wrapped around.
  for (int k = l->count - 1; k >= 0; --k) {
    LatticePosition& p = *l->order[k];
    if ((p.weight & 0x7FFF) == 0 && !(p.weight & kLatticeSkipFirst)) continue;  // never moves
    if (p.cursor + 1u < p.count) {
      ++p.cursor;
      return true;
    }
    p.cursor = uint16_t(first_usable(p));
  }
  return false;
}

}  // namespace

CandidateLattice* lattice_create(const char* text, uint32_t per_position) {
  const size_t n = text ? strlen(text) : 0;
  // Empty text, zero slots, or more than 65535 characters give null.
  if (n == 0 || per_position == 0 || n % 65536 == 0 || n > 65535) return nullptr;
  auto* l = static_cast<CandidateLattice*>(take(1, sizeof(CandidateLattice)));
  if (!l) return nullptr;
  l->count = uint16_t(n);
  l->per_position = per_position;
  // All slots live in one store block; the slots of position i start at i * per_position.
  l->positions = static_cast<LatticePosition*>(take(long(n), sizeof(LatticePosition)));
  l->order = static_cast<LatticePosition**>(take(long(n), sizeof(LatticePosition*)));
  l->store = static_cast<LatticeSlot*>(take(long(n * per_position), sizeof(LatticeSlot)));
  if (!l->positions || !l->order || !l->store) {
    lattice_free(l);
    return nullptr;
  }
  for (size_t i = 0; i < n; ++i) {
    LatticePosition& p = l->positions[i];
    // Slot 0 holds the character itself, covering one position; the weight is 0x7FFF until set.
    p.slots = l->store + i * per_position;
    p.slots[0].text[0] = text[i];
    p.slots[0].covers = 1;
    p.count = 1;
    p.cursor = 0;
    p.weight = 0x7FFF;
    l->order[i] = &p;
  }
  return l;
}

int lattice_add(CandidateLattice* l, const LatticeSlot& candidate, int position) {
  if (!l || position < 0 || position >= l->count) return 0;
  LatticePosition& p = l->positions[position];
  LatticeSlot c{};
  // snprintf truncates a text longer than the slot.
  snprintf(c.text, sizeof c.text, "%s", candidate.text);
  c.covers = candidate.covers;
  // The recognised character (candidate 0) takes no part in the comparison.
  for (uint32_t i = 1; i < p.count; ++i)
    if (p.slots[i].covers == c.covers && strcmp(p.slots[i].text, c.text) == 0) return 1;
  // A duplicate reports success without taking a slot; a full position reports 0.
  if (p.count >= l->per_position) return 0;
  p.slots[p.count++] = c;
  return 1;
}

void lattice_set_weight(CandidateLattice* l, uint16_t weight, int position) {
  if (!l || position < 0 || position >= l->count) return;
  l->positions[position].weight = weight;
  // The order is sorted again at the next lattice_first.
  l->sort_needed = true;
}

uint16_t lattice_weight(const CandidateLattice* l, int position) {
  if (!l || position < 0 || position >= l->count) return 0;
  return l->positions[position].weight;
}

void lattice_first(CandidateLattice* l, char* out, int size) {
  if (l->sort_needed) sort_order(l);
  uint8_t* v = l->visited;
  // Clearing every flag lets each listed text be yielded once more in the new pass.
  for (uint32_t i = 0; i < l->visited_count; ++i) {
    v[0] = 0;
    v += 2 + strlen(reinterpret_cast<char*>(v + 1));
  }
  int n = 0;
  for (int i = 0; i < l->count; ++i) {
    LatticePosition& p = l->positions[i];
    p.cursor = uint16_t(first_usable(p));
    // The first text is the original characters, truncated to size - 1.
    if (n < size - 1) out[n++] = p.slots[0].text[0];
  }
  if (size > 0) out[n] = 0;
}

int lattice_next(CandidateLattice* l, char* out, int size) {
  for (;;) {
    if (!advance(l)) return 0;
    build_text(l, out, size);
    uint8_t* v = visited_find(l, out);
    // Texts not on the visited list are returned every time; a listed text is returned only the
    // first time in each pass.
    if (!v) return 1;
    if (v[0]) continue;  // produced before
    v[0] = 1;
    return 1;
  }
}

CandidateLattice* lattice_copy(const CandidateLattice* src) {
  auto* l = static_cast<CandidateLattice*>(take(1, sizeof(CandidateLattice)));
  if (!l) return nullptr;
  const long n = src->count;
  l->count = src->count;
  l->per_position = src->per_position;
  l->sort_needed = src->sort_needed;
  l->positions = static_cast<LatticePosition*>(take(n, sizeof(LatticePosition)));
  l->order = static_cast<LatticePosition**>(take(n, sizeof(LatticePosition*)));
  l->store = static_cast<LatticeSlot*>(take(n * long(src->per_position), sizeof(LatticeSlot)));
  if (!l->positions || !l->order || !l->store) {
    lattice_free(l);
    return nullptr;
  }
  // Slot pointers are rebased onto the new store and order entries are mapped by index, so the
  // copy refers to no memory of src.
  memcpy(l->store, src->store, size_t(n) * src->per_position * sizeof(LatticeSlot));
  for (long i = 0; i < n; ++i) {
    l->positions[i] = src->positions[i];
    l->positions[i].slots = l->store + size_t(i) * src->per_position;
    l->order[i] = l->positions + (src->order[i] - src->positions);
  }
  if (src->visited_bytes) {
    l->visited = static_cast<uint8_t*>(take(1, long(src->visited_bytes)));
    if (!l->visited) {
      lattice_free(l);
      return nullptr;
    }
    memcpy(l->visited, src->visited, src->visited_bytes);
    l->visited_bytes = src->visited_bytes;
    l->visited_count = src->visited_count;
  }
  return l;
}

void lattice_free(CandidateLattice* l) {
  if (!l) return;
  give(l->visited);
  give(l->store);
  give(l->order);
  give(l->positions);
  give(l);
}

int lattice_collect(CandidateLattice* l, int paths) {
  // The enumeration runs on a copy so that l's cursors stay as they were. Both visited lists are
  // cleared first, so no text is filtered out.
  CandidateLattice* copy = lattice_copy(l);
  if (!copy) return 0;
  visited_clear(l);
  visited_clear(copy);
  const int text_room = 2 * l->count * kLatticeSlotText + 2;
  long buffer_bytes = 1000;
  long pointer_room = 100;
  char* buffer = static_cast<char*>(take(1, buffer_bytes));
  long* starts = static_cast<long*>(take(pointer_room, sizeof(long)));
  bool ok = buffer && starts;
  long used = 0;
  int found = 0;
  char* text = ok ? static_cast<char*>(take(1, text_room)) : nullptr;
  ok = ok && text;
  if (ok) {
    lattice_first(copy, text, text_room);
    while (found < paths && lattice_next(copy, text, text_room)) {
      const long len = long(strlen(text)) + 1;
      if (buffer_bytes - used < 2L * l->count + len) {
        char* grown = static_cast<char*>(engine_realloc(buffer, buffer_bytes + 1000 + len, 0));
        if (!grown) {
          ok = false;
          break;
        }
        buffer = grown;
        buffer_bytes += 1000 + len;
      }
      if (found == pointer_room) {
        long* grown = static_cast<long*>(engine_realloc(starts, (pointer_room + 100) * long(sizeof(long)), 0));
        if (!grown) {
          ok = false;
          break;
        }
        starts = grown;
        pointer_room += 100;
      }
      memcpy(buffer + used, text, size_t(len));
      starts[found++] = used;
      used += len;
    }
  }
  if (ok) {
    // Sort the texts in byte order (insertion sort of their offsets).
    for (int i = 1; i < found; ++i) {
      const long s = starts[i];
      int j = i;
      while (j > 0 && strcmp(buffer + starts[j - 1], buffer + s) > 0) {
        starts[j] = starts[j - 1];
        --j;
      }
      starts[j] = s;
    }
    // After sorting, equal texts are adjacent; each text seen at least twice is added to l's list
    // once, at the second member of its run.
    for (int i = 1; i < found && ok; ++i) {
      const char* t = buffer + starts[i];
      if (strcmp(t, buffer + starts[i - 1]) == 0 && (i < 2 || strcmp(t, buffer + starts[i - 2]) != 0))
        ok = visited_add(l, t);
    }
    if (!ok) visited_clear(l);  // an incomplete list is discarded
  }
  give(text);
  give(starts);
  give(buffer);
  lattice_free(copy);
  // Returns 1 on success; on failure, l's visited list is left empty.
  return ok ? 1 : 0;
}
