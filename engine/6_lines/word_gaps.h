// Word spacing of a line: which gaps between neighbouring records are
// spaces.
//
// Every gap is binned against the line's typical height (bin = gap / d + 5,
// d the smallest scale keeping the top bin below 64), the histogram is
// companded and reduced to a polyline, and the word-gap threshold is read
// from its letter-gap peak, the valley after it and the word-gap peak. Each
// gap is then judged with rules for punctuation, apostrophes, numbers,
// dashes, run-together "if"/"of" and vertical rules.
#pragma once

#include <cstdint>

struct LineContext;
struct LineCharRecord;
struct PolyProfile;

constexpr int kGapBins = 64;

// find_word_spaces, then the fixed-pitch steps; their pitch result.
int finish_line_words(LineContext* ctx, LineCharRecord* records, int n);
void find_word_spaces(LineContext* ctx, LineCharRecord* records, int n);
// gap_codes[i] (gap after record i) preset non-zero stands as given.
void find_word_gaps(LineContext* ctx, LineCharRecord* records, int n, int8_t* gap_codes);
// 1 when gap i (after records[i]) is a space.
int gap_is_space(const LineCharRecord* records, int i, int n, const int8_t* gap_codes, int S,
                 int P, int T);
void smooth_even_gaps(uint16_t* hist);
int number_separator(int c);

struct ZeroRuns {
  int end1, len1;  // longest run of zero samples: last bin and length
  int end2, len2;  // second longest
};
ZeroRuns zero_runs(int hi, int lo, const int8_t* samples);
// The strongest peak vertex between max(from, 1) and to; 0 when none.
int strongest_peak(int from, const PolyProfile* poly, const int8_t* samples, int to);
