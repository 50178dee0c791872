// Font groups of a batch and their statistics.
//
// After the first line pass the batch's characters are linked into one
// chain per character code, each chain is split by the stored glyph its
// records came from, and words that share stored glyphs grow into work
// groups (the records' font_class field holds the group number until the
// page font classes replace it). Each group is measured into a FontClass:
// cap and x-height, slant and style, dot, comma and quote sizes, the 'O'
// and '0' proportions and the shape signatures of I, l, 1, S and 5. Two
// late passes run on the same chains: heavy (bold) glyphs by their ink, and
// 'c' turned into 'e' by shape signature on fine pages.
//
//   Chains        code_chain_index, build_code_chains, split_chain_by_glyph,
//                 split_chain_by_class, link_group_records
//   Groups        group_words, font_groups_page
//   Statistics    fill_font_stats, fill_font_stats_scaled, finish_font_stats
//   Measures      word_style_class, measures_class_height, x_height_glyph,
//                 capital_then_small_caps, pack_shape_detail,
//                 histogram_mean_until, longest_empty_run
//   Late passes   bold_by_ink, recheck_c_e_by_detail
//
// Chains and lists live in the links array (one 16-bit entry per record of
// the batch, LineContext::record_work): links[i] is the next record of i's
// circular list; a record on no list links to itself.
#pragma once

#include <cstdint>

struct CharRecord;
struct FontClass;
struct LineContext;

constexpr int kFontChainHeads = 69;     // code chains
constexpr int kFontSetChainHeads = 56;  // set chains, one per set code
constexpr int kFontSubChains = 1000;    // sub-chain entries, entry 0 the sentinel
constexpr int kFontGroupSlots = 500;    // work groups of a batch, group 0 unused

struct FontChainHead {
  int32_t member;  // non-zero when the chain holds records
  int32_t last;    // the record added last; its link is the first
};

struct FontSubChain {
  uint16_t value;  // glyph id or font class
  int16_t last;    // the record added last to the value's list
};

// Histograms and sums behind one group's statistics.
struct FontHistograms {
  uint16_t cap[64], tall[64], x[64];
  uint16_t slant[16];
  int votes[2];
  uint16_t dot[32], comma[32], quote[32];
  uint16_t O[40], zero[40];
  int32_t detail[3][5];  // I, l, 1: value / 4096 and the four 3-bit fields
  int detail_count[3];
  int32_t S_lo, S_hi, five_lo, five_hi;
  int32_t comma_detail;
  int32_t ink_sum;
  int ink_count;
  int tall_count;
};

// ---- chains --------------------------------------------------------------------------

// Chain of a plain code (0..68), -1 for none; for a set code 1 when sets
// of that code are chained, else -1.
int code_chain_index(int code);
// Links the records 0..count-1 of chars into chains. set_mode chains the
// ambiguity sets (5002 for a code above 312); otherwise plain codes, with
// skip_accents leaving out codes with shape property 0x2000, and c_to_e
// chaining only 'c' and 'e', both on the 'c' chain. Heads: 56 in set mode,
// 69 otherwise.
void build_code_chains(int count, bool set_mode, bool skip_accents, bool c_to_e,
                       FontChainHead* heads, CharRecord* chars, int16_t* links);
// Splits the chain of `head` into one circular list per glyph id (or font
// class); a value of 0 makes a list of its own. list[1..] receive the
// values and each list's last record. The number of values; 5005 (5001)
// past 999 values.
int split_chain_by_glyph(const FontChainHead& head, int16_t* links, const CharRecord* chars,
                         FontSubChain* list);
int split_chain_by_class(const FontChainHead& head, const CharRecord* chars, int16_t* links,
                         FontSubChain* list);
// One circular list per work group 1..group_count over the records 0..end-1
// that carry it; last[g] the group's last record (-1 for an empty group).
void link_group_records(int group_count, const CharRecord* chars, int16_t* last, int16_t* links,
                        int end);

// ---- groups --------------------------------------------------------------------------

// Grows one work group from the word starting at record index: 1 made, 0
// not, -1 when 499 groups are in use. 5003 when a word start cannot be
// found, 5004 past 1000 stack entries.
int group_words(int index, int* group_count, CharRecord* chars, const int16_t* links, int end);
// The batch's work groups (after the first line pass).
void font_groups_page(LineContext* ctx);

// ---- statistics ------------------------------------------------------------------------

// Measures the group's list from record `first` with heights >> shift: 1
// done, 0 when a height needs a larger shift.
int fill_font_stats(FontClass* group, int first, int shift, const CharRecord* chars,
                    const int16_t* links, FontHistograms* h);
void finish_font_stats(FontClass* group, int shift, const FontHistograms& h);
// fill_font_stats with shift 0, 1, 2 ... until it succeeds, then
// finish_font_stats; the shift used.
int fill_font_stats_scaled(int first, FontClass* group, const CharRecord* chars,
                           const int16_t* links);

// ---- measures --------------------------------------------------------------------------

// Slant of the word from its first record: 1 upright, above 3 its slant
// class, 0 unknown.
int word_style_class(const CharRecord* word);
// A glyph as tall as the class: capital on the baseline, or an ascender or
// full-height glyph that is not narrow (an italic f excluded), without an
// alternative code.
bool measures_class_height(const CharRecord& r);
// An x-high glyph on the baseline without alternative code.
bool x_height_glyph(const CharRecord& r);
// The word starting at `word`: 1 a capital followed by smaller capitals,
// -1 disproved (lower case), 0 undecided.
int capital_then_small_caps(const CharRecord* word);
// Mean of the five detail sums over n packed into one shape signature.
uint16_t pack_shape_detail(const int32_t sums[5], int n);
// Count-weighted mean index (rounded) of the leading bins holding n samples.
int histogram_mean_until(const uint16_t* hist, int n);
// Last bin of the longest run of empty bins in [from, to] (first run on
// ties); -1 when none.
int longest_empty_run(const uint16_t* hist, int from, int to);

// ---- late passes -------------------------------------------------------------------------

void bold_by_ink(LineContext* ctx);
// 1 done, 0 when its work tables cannot be had.
int recheck_c_e_by_detail(LineContext* ctx);
// Last bin of the 'c' histogram searched for its peak above the 'e' median
// p2: p2 plus an eighth of it, p2 alone past the histogram, at most 127.
int c_to_e_search_end(int p2);
