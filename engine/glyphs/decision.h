// The decision classifier: runs the shape tests over the current glyph and
// turns their answers into the record's code.
//
// Which tests may run is a CandidateMask: one bit per test of the shape
// table, test n at bit 15 - (n mod 16) of word n / 16. The tests run in
// table order, each at most once per classification; the first positive
// answer decides, a set answer is narrowed by the set's own tests, and the
// detached-sign test is held back to give a second code.
//
// Call set_current_glyph first, then run_shape_tests.
#pragma once

#include <array>
#include <cstdint>

#include "core/records.h"
#include "glyphs/glyph_image.h"
#include "shapes/shape_table.h"

constexpr int kCandidateMaskWords = 6;

struct CandidateMask {
  uint16_t words[kCandidateMaskWords];
};

inline bool mask_has(const CandidateMask& m, int n) {
  return (m.words[n >> 4] >> (15 - (n & 15))) & 1;
}
inline void mask_set(CandidateMask& m, int n) {
  m.words[n >> 4] = static_cast<uint16_t>(m.words[n >> 4] | (0x8000u >> (n & 15)));
}
inline void mask_clear(CandidateMask& m, int n) {
  m.words[n >> 4] = static_cast<uint16_t>(m.words[n >> 4] & ~(0x8000u >> (n & 15)));
}
inline void mask_and(CandidateMask& m, const CandidateMask& other) {
  for (int i = 0; i < kCandidateMaskWords; ++i) m.words[i] &= other.words[i];
}

// ---- built-in masks -----------------------------------------------------------

// Start masks by classification mode 0..3.
extern const std::array<CandidateMask, 4> test_start_masks;
// The test that never decides a glyph in the narrowed run: the detached signs.
extern const CandidateMask held_back_mask;
// ANDed in for glyphs of fewer than 5 rows (columns).
extern const CandidateMask small_height_mask;
extern const CandidateMask small_width_mask;

// Features of the bucket masks and their buckets.
constexpr int kBucketFeatures = 25;
constexpr int kBucketsPerFeature = 20;
// Mask of feature f, bucket b at index 20 f + b.
extern const std::array<CandidateMask, kBucketFeatures * kBucketsPerFeature> feature_bucket_masks;

// Per ambiguity set (index code - 256): the tests whose recognised string
// holds at least one member of the set.
const CandidateMask& set_test_mask(int set_code);

// ---- dispatcher state -----------------------------------------------------------

constexpr int kRejectedCharsBytes = 256;
constexpr int kSetSurvivorsBytes = 9;

struct DecisionState {
  CandidateMask candidate_mask;  // tests not yet run in this classification
  int result;                    // code, set or 0
  uint8_t set_survivors[kSetSurvivorsBytes];  // members still possible
  uint8_t rejected_chars[kRejectedCharsBytes];  // recognised strings of rejecting tests
  int rejected_count;
  int kept_style;
  int kept_slant;
  int kept_detail;
  int second_code;
  int packed_style_slant;
  int word_count;               // words of a mask: 6
  const ShapeRuleTable* table;  // the tests run; the built-in table
};

// The one instance (the decision classifier is never nested).
DecisionState& decision_state();

// ---- classification ---------------------------------------------------------------

// Doubt flag of a record whose run included the held-back test.
constexpr uint32_t kRecordDoubtful = 0x80000;

// Classifies the current glyph (record code 0) or verifies the record's
// code with that code's one test. Writes code, alt_code and member_mask,
// and on success shape_detail and style_slant; may set kRecordDoubtful.
// Returns the code, 0 when every candidate rejected or declined.
int run_shape_tests(CharRecord* record, int mode);
// Runs a mask and narrows set answers; the result stays in the state.
void run_tests_with_sets(CandidateMask mask);
// The first positive answer of the tests in both mask and candidate_mask,
// or 0. Each test run leaves candidate_mask.
int run_test_mask(const CandidateMask& mask);

// In place: drops every character found in set / keeps only those.
void string_remove_chars(uint8_t* s, const uint8_t* set);
void string_keep_chars(uint8_t* s, const uint8_t* set);

// ---- features of the bucket masks (current glyph) -----------------------------------

// i 0..4: percentage of the upright glyph's rows with i crossings (4: 4 or
// more); 5..9 the same for the transposed glyph. Bucket 20 p / 101.
int feature_bucket_crossing_pct(int i);
// The mean position of those rows; -1 when no row has that count.
int feature_bucket_crossing_pos(int i);
// Depth bucket of a profile's deepest depth-fit vertex.
int feature_bucket_profile(const EdgeProfileSet* profile);
// Position bucket of that vertex; -1 when its depth is 0.
int feature_bucket_deepest(const EdgeProfileSet* profile);
