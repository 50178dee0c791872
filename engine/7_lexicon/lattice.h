// Candidate lattice: per-position alternative texts of a doubtful word,
// whose paths come out in the order of the position weights, each distinct
// path text once. Lattices live on the engine heap.
#pragma once

#include <cstdint>

constexpr int kLatticeSlotText = 6;

struct LatticeSlot {
  char text[kLatticeSlotText + 1];
  uint8_t covers;  // positions the candidate covers (1 for one letter)
};
static_assert(sizeof(LatticeSlot) == 8);

struct LatticePosition {
  LatticeSlot* slots;
  uint32_t count;
  uint16_t cursor;
  uint16_t weight;  // bit 15: the first candidate takes no part in paths
};

struct CandidateLattice {
  LatticePosition* positions;
  LatticePosition** order;
  uint16_t count;
  bool sort_needed;
  uint32_t per_position;
  LatticeSlot* store;
  uint8_t* visited;  // texts, each a mark byte then the NUL-ended text
  uint32_t visited_count;
  uint32_t visited_bytes;
};

constexpr uint16_t kLatticeSkipFirst = 0x8000;

CandidateLattice* lattice_create(const char* text, uint32_t per_position);
// Stores a candidate (its text and the positions it covers) at a position.
int lattice_add(CandidateLattice* lattice, const LatticeSlot& candidate, int position);
void lattice_set_weight(CandidateLattice* lattice, uint16_t weight, int position);
uint16_t lattice_weight(const CandidateLattice* lattice, int position);
void lattice_first(CandidateLattice* lattice, char* out, int size);
int lattice_next(CandidateLattice* lattice, char* out, int size);
int lattice_collect(CandidateLattice* lattice, int paths);
CandidateLattice* lattice_copy(const CandidateLattice* lattice);
void lattice_free(CandidateLattice* lattice);
