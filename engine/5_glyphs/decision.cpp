// The decision classifier over the shape-test table.
#include "5_glyphs/decision.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>

#include "2_records/ambiguity.h"
#include "2_records/char_tables.h"
#include "3_geometry/current_glyph.h"

namespace {

constexpr int kHeldBackTest = 88;

// Test n sits in word n >> 4 at bit 0x8000 >> (n & 15), most significant bit first; for example
// test 17 goes to word 1 as 0x4000 and test 88 to word 5 as 0x0080.
constexpr CandidateMask tests_of(std::initializer_list<int> tests) {
  CandidateMask m{};
  for (int n : tests) m.words[n >> 4] = static_cast<uint16_t>(m.words[n >> 4] | (0x8000u >> (n & 15)));
  return m;
}

// Sets or clears every test from first to last inclusive in the same bit layout and returns the
// changed copy; with first greater than last nothing changes.
constexpr CandidateMask tests_range(CandidateMask m, int first, int last, bool on) {
  for (int n = first; n <= last; ++n) {
    const uint16_t bit = static_cast<uint16_t>(0x8000u >> (n & 15));
    m.words[n >> 4] = static_cast<uint16_t>(on ? (m.words[n >> 4] | bit) : (m.words[n >> 4] & ~bit));
  }
  return m;
}

constexpr CandidateMask all_tests() { return tests_range(CandidateMask{}, 0, kShapeRuleCount - 1, true); }

// Starts from every test and clears each listed one separately, so the listed tests need not be
// adjacent.
constexpr CandidateMask all_but(std::initializer_list<int> tests) {
  CandidateMask m = all_tests();
  for (int n : tests) m = tests_range(m, n, n, false);
  return m;
}

// The bucket masks: learnt from the training faces at build time, with the
// rows that matter most fixed over them.
std::array<CandidateMask, kBucketFeatures * kBucketsPerFeature> build_bucket_masks() {
  // Each feature owns kBucketsPerFeature consecutive masks, so at(f, b) indexes f *
  // kBucketsPerFeature + b. Entries not assigned below keep their learnt value.
  std::array<CandidateMask, kBucketFeatures * kBucketsPerFeature> masks = learnt_bucket_masks;
  auto at = [&](int feature, int bucket) -> CandidateMask& {
    return masks[feature * kBucketsPerFeature + bucket];
  };
  // Feature 0: share of blank rows.
  at(0, 0) = tests_range(all_but({3, 21, 62}), 73, 87, false);
  at(0, 1) = tests_of({6, 17, 20, 34, 36, 48, 54, 59, 60, 64, 88});
  for (int b = 7; b <= 12; ++b) at(0, b) = tests_of({59, 62});
  for (int b = 13; b <= 16; ++b) at(0, b) = tests_of({59});
  // An empty bucket mask empties the narrowed set in run_shape_tests, so for such glyphs the first
  // pass runs nothing and only the later pass over all candidates decides.
  for (int b = 17; b <= 19; ++b) at(0, b) = CandidateMask{};
  // Feature 5: share of blank columns.
  at(5, 1) = tests_of({4, 17, 19, 51});
  at(5, 2) = tests_of({4});
  for (int b = 3; b <= 19; ++b) at(5, b) = CandidateMask{};
  // Feature 24: where the right side's deepest notch lies.
  at(24, 0) = tests_of({67, 88});
  return masks;
}

// The one decision state that every function here shares; decision_state fills in its table fields
// on first use.
DecisionState decision_state_instance{};

// Codes in this range stand for a set of characters rather than one; run_tests_with_sets narrows a
// set result down to its members.
bool is_set_code(int code) { return code >= kFirstSetCode && code <= kLastSetCode; }

int text_length(const uint8_t* s) {
  int n = 0;
  while (s[n] != 0) ++n;
  return n;
}

bool text_has(const uint8_t* s, uint8_t c) {
  for (; *s != 0; ++s)
    if (*s == c) return true;
  return false;
}

// Appends up to the buffer's last byte and always writes the terminator, so a long rejection list
// is cut short rather than overrun.
void append_rejected(DecisionState& d, const uint8_t* s) {
  for (; *s != 0 && d.rejected_count < kRejectedCharsBytes - 1; ++s)
    d.rejected_chars[d.rejected_count++] = *s;
  d.rejected_chars[d.rejected_count] = 0;
}

}  // namespace

// Indexed by the mode of run_shape_tests; a mode outside 0 to 3 starts with no candidates at all.
const std::array<CandidateMask, 4> test_start_masks = {
    all_but({87}),
    tests_of({0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
              18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35,
              36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53,
              74, 75, 76, 78, 79, 80, 83}),
    tests_of({0, 2, 3, 4, 5, 10, 13, 17, 40, 41, 42, 87}),
    tests_of({4, 88}),
};

const CandidateMask held_back_mask = tests_of({kHeldBackTest});
const CandidateMask small_height_mask = tests_of({62, 67, 88});
const CandidateMask small_width_mask =
    tests_of({1, 6, 10, 16, 54, 56, 57, 59, 68, 69, 70, 71, 87, 88});

const std::array<CandidateMask, kBucketFeatures * kBucketsPerFeature> feature_bucket_masks =
    build_bucket_masks();

// Built once on first call: test n joins a set's mask when at least one character it recognises is
// a member of the set. Codes that are not set codes get the shared empty mask.
const CandidateMask& set_test_mask(int set_code) {
  static const std::array<CandidateMask, kSetCount> masks = [] {
    std::array<CandidateMask, kSetCount> m{};
    for (int s = 0; s < kSetCount; ++s) {
      const uint8_t* members = set_member_string(kFirstSetCode + s);
      for (int n = 0; n < kShapeRuleCount; ++n)
        for (const uint8_t* c = shape_rule_recognised(n); *c != 0; ++c)
          if (text_has(members, *c)) {
            mask_set(m[s], n);
            break;
          }
    }
    return m;
  }();
  static const CandidateMask none{};
  if (!is_set_code(set_code)) return none;
  return masks[set_code - kFirstSetCode];
}

DecisionState& decision_state() {
  DecisionState& d = decision_state_instance;
  // The table is bound lazily, so the state is complete after any caller's first decision_state()
  // call.
  if (d.table == nullptr) {
    d.table = &shape_rule_table;
    d.word_count = kCandidateMaskWords;
    d.bucket_masks = feature_bucket_masks.data();
  }
  return d;
}

// ---- strings ----------------------------------------------------------------------

void string_remove_chars(uint8_t* s, const uint8_t* set) {
  // Compacts in place with a write pointer that never passes the read pointer, so no copy is
  // needed.
  uint8_t* out = s;
  for (; *s != 0; ++s)
    if (!text_has(set, *s)) *out++ = *s;
  *out = 0;
}

void string_keep_chars(uint8_t* s, const uint8_t* set) {
  uint8_t* out = s;
  for (; *s != 0; ++s)
    if (text_has(set, *s)) *out++ = *s;
  *out = 0;
}

// ---- running the tests --------------------------------------------------------------

int run_test_mask(const CandidateMask& mask) {
  // Tests run in ascending number and each is cleared from candidate_mask before it runs, so no
  // test runs twice within one decision. The first positive answer is returned; an answer of 0
  // adds that test's recognised characters to rejected_chars, and a negative answer adds nothing.
  DecisionState& d = decision_state();
  CurrentGlyphState& g = current_glyph_state();
  for (int i = 0; i < d.word_count; ++i) {
    for (int j = 0; j < 16; ++j) {
      const int n = 16 * i + j;
      if (n >= kShapeRuleCount) return 0;
      if (!mask_has(mask, n) || !mask_has(d.candidate_mask, n)) continue;
      mask_clear(d.candidate_mask, n);
      // Reset before every test so that only what this test writes can be kept below.
      g.test_style = kTestStyleNone;
      g.test_slant = kTestSlantNone;
      g.test_aux = kTestAuxNone;
      const int answer = d.table->functions[n]();
      if (answer > 0) {
        if (g.test_style != kTestStyleNone) d.kept_style = g.test_style;
        if (g.test_slant != kTestSlantNone) d.kept_slant = g.test_slant;
        // Only the first nonzero detail of a decision is kept; style and slant are overwritten by
        // each later success.
        if (d.kept_detail == 0) d.kept_detail = g.test_aux;
        return answer;
      }
      if (answer == 0) append_rejected(d, d.table->text + d.table->offsets[n]);
    }
  }
  return 0;
}

// The loop stops on a single-character result. A set result seeds set_survivors from its members
// the first time and intersects them afterwards, then switches the mask to that set's tests. For
// example, with members "abc" and rejections "bc", the survivor "a" becomes the result.
void run_tests_with_sets(CandidateMask mask) {
  DecisionState& d = decision_state();
  for (;;) {
    if (d.result >= 1 && d.result <= 255) break;
    if (is_set_code(d.result)) {
      const uint8_t* members = set_member_string(d.result);
      if (d.set_survivors[0] == 0) {
        int k = 0;
        for (; members[k] != 0 && k < kSetSurvivorsBytes - 1; ++k) d.set_survivors[k] = members[k];
        d.set_survivors[k] = 0;
      } else {
        string_keep_chars(d.set_survivors, members);
      }
      mask = set_test_mask(d.result);
    }
    const int v = run_test_mask(mask);
    if (is_set_code(d.result)) {
      string_remove_chars(d.set_survivors, d.rejected_chars);
      // With zero survivors the result becomes the terminator, 0, which reads as no decision.
      if (text_length(d.set_survivors) < 2) {
        d.result = d.set_survivors[0];
        break;
      }
    }
    // No positive answer keeps the previous result and ends the loop.
    if (v == 0) break;
    d.result = v;
  }
  if (d.result != 0) d.packed_style_slant = style_slant_pack(d.kept_style, d.kept_slant);
}

int run_shape_tests(CharRecord* record, int mode) {
  DecisionState& d = decision_state();
  const CurrentGlyphState& g = current_glyph_state();

  // 1-3. The candidates.
  d.candidate_mask = (mode >= 0 && mode <= 3) ? test_start_masks[mode] : CandidateMask{};
  // A preset code limits the candidates to the single test that code_test_index maps it to; an
  // unmapped code leaves no candidates.
  const int preset = record->code;
  if (preset != 0) {
    d.candidate_mask = CandidateMask{};
    if (preset > 0 && preset < kCodeTestIndexCodes && code_test_index[preset] >= 0)
      mask_set(d.candidate_mask, code_test_index[preset]);
  }
  // Glyphs under five rows or columns keep only the tests that their masks allow.
  if (g.glyph_rows < 5) mask_and(d.candidate_mask, small_height_mask);
  if (g.glyph_width < 5) mask_and(d.candidate_mask, small_width_mask);

  // 4. Reset.
  d.rejected_chars[0] = 0;
  d.rejected_count = 0;
  d.set_survivors[0] = 0;
  d.kept_detail = 0;
  d.kept_style = 0;
  d.kept_slant = kTestSlantNone;
  d.second_code = 0;
  d.result = 0;
  d.packed_style_slant = 0;
  // Read before any run, because each run clears the bits of the tests it executes.
  const bool held = mask_has(d.candidate_mask, kHeldBackTest);

  // 5. The likely tests first, without the held-back one.
  if (preset == 0) {
    // Each feature's bucket value selects a mask that is ANDed in, and values outside 0 to
    // kBucketsPerFeature - 1 are skipped. Tests run here leave candidate_mask, so the later pass
    // runs only what is left.
    CandidateMask narrowed = d.candidate_mask;
    int values[kBucketFeatures];
    bucket_feature_values(values);
    for (int f = 0; f < kBucketFeatures; ++f)
      if (values[f] >= 0 && values[f] < kBucketsPerFeature)
        mask_and(narrowed, d.bucket_masks[f * kBucketsPerFeature + values[f]]);
    mask_clear(narrowed, kHeldBackTest);
    run_tests_with_sets(narrowed);
  }

  // 6. Then every candidate that has not run.
  if (d.result == 0) run_tests_with_sets(d.candidate_mask);
  // With no decision, the code, alternative code and member bits are all cleared.
  if (d.result == 0) {
    record->code = 0;
    record->alt_code = 0;
    record->member_mask = 0;
    return 0;
  }

  // 7. Success.
  record->shape_detail = static_cast<uint16_t>(d.kept_detail);
  record->style_slant = static_cast<uint8_t>(d.packed_style_slant);
  // If the held-back test is still a candidate, it runs alone and its answer becomes the
  // alternative code. If it already ran in the full pass, the record is flagged doubtful instead.
  if (held) {
    if (mask_has(d.candidate_mask, kHeldBackTest))
      d.second_code = run_test_mask(held_back_mask);
    else
      record->flags |= kRecordDoubtful;
  }

  // 8. The reading.
  record->code = static_cast<int16_t>(d.result);
  record->alt_code = static_cast<int16_t>(d.second_code);
  // Bit k marks member k of the set as a survivor; for members "abc" and survivors "ac" the mask
  // is binary 101, which is 5.
  uint8_t member_mask = 0;
  if (is_set_code(d.result)) {
    const uint8_t* members = set_member_string(d.result);
    for (const uint8_t* c = d.set_survivors; *c != 0; ++c)
      for (int k = 0; members[k] != 0; ++k)
        if (members[k] == *c) {
          member_mask = static_cast<uint8_t>(member_mask | (1u << k));
          break;
        }
  }
  record->member_mask = member_mask;
  return d.result;
}
