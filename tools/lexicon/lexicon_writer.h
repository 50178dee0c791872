// Writer of compressed word lists (the LexiconBlock format of
// engine/7_lexicon/lexicon_format.h).
//
// Words and rules are given in code page 850. The writer picks the letter
// codes (most frequent letters in plane 0), builds each word section as a
// minimal letter graph with shared tails, turns wide fan-outs into dense
// escape tables, and lays the body out so that the most-referenced shared
// lists sit at its start behind one- and two-byte pointers.
//
// What the reader leaves to the writer is settled here as follows:
//  - a section's root node is a letter node of code 0 without flags,
//    followed by the section's top-level list;
//  - a dense slot whose letter ends the branch holds the pointer bytes
//    0 0 0, which the reader takes as an empty child list;
//  - an unused dense slot holds a letter of another code;
//  - a rule section's input node for a letter of plane p is reached
//    through p plane-shift input nodes; each output node of a letter of
//    plane q is reached through q plane-shift output nodes, and the last
//    node of an output path carries the word-end flag and points back to
//    the section's top-level list.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct WriterSection {
  int kind = 1;
  uint8_t flags = 0;
  uint8_t options = 0;  // descriptor byte 7
  // Word sections: the words (code page 850 bytes).
  std::vector<std::string> words;
  // Rule sections: for each input letter, its output letters in order of
  // preference. Empty for word sections.
  std::map<uint8_t, std::string> rules;
  bool is_rule() const { return !rules.empty() || kind == 4 || kind == 5 || kind == 6 || kind == 22; }
};

struct WriterInput {
  int language_id = 1;
  int codes_per_plane = 32;
  std::string notice;
  std::vector<WriterSection> sections;
  // Lists of at least this many children become dense escape tables.
  int dense_threshold = 12;
  // Letters that must be encodable even if no word uses them (the writer
  // adds every letter that a word or rule uses).
  std::string extra_letters;
};

struct WriterStats {
  size_t header_bytes = 0;
  size_t body_bytes = 0;
  int b7 = 0, b8 = 0, b9 = 0;
  size_t lists = 0;
  size_t dense_tables = 0;
  size_t one_byte_targets = 0, two_byte_targets = 0;
  // Words not stored because a letter had no code (all planes full).
  size_t dropped_words = 0;
};

// Builds the block. Throws std::runtime_error when the input cannot be
// laid out (too many letters or sections, a body beyond the pointer range).
std::vector<uint8_t> lexicon_write_block(const WriterInput& input, WriterStats* stats = nullptr);

// Whether every letter of the word received a code in the block's
// alphabet (after lexicon_write_block; used to report dropped words).
bool lexicon_writer_encodable(const std::vector<uint8_t>& block, const std::string& word);
