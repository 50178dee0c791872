// The paired walk: a word section read through a rule section.
//
// A rule section is a letter transducer. Its top-level list holds input
// nodes; a plane-shift input node leads to the input nodes of the next
// plane. An input node's children are its output nodes: a plane-shift
// output node leads to output nodes of the next plane, an epsilon output
// produces nothing, and any other output produces its code. An output's
// children are the input list that follows, and its word-end flag says
// that a path may end there.
//
// The walk is a depth-first search with an explicit stack of at most
// kPairStack frames, so that it can hand out one word per call and resume.
#include <cstring>

#include "7_lexicon/lexicon_format.h"
#include "7_lexicon/lexicon_query.h"
#include "7_lexicon/lexicon_reader.h"
#include "7_lexicon/word_cache.h"

namespace {

enum class FrameKind : uint8_t { input, output };

struct PairFrame {
  FrameKind kind;
  bool rule_end;     // input frame: the output that led here may end a path
  bool word_end;     // the current word node ends a word
  bool in_table;     // output frame: walking a dense table
  uint16_t query_index;
  uint16_t out_length;
  uint32_t rule_pos;   // input frame: the input list; output frame: next output (0: none)
  uint32_t word_pos;   // children of the current word node (0 without a word section)
  uint32_t table_pos;  // output frame in a dense table: its start
  int next_slot;       // output frame in a dense table: the next code to try
  uint64_t tried;      // output codes tried at this branch point
};

struct PairWalk {
  uint8_t query[kLexiconQueryCodes];
  uint8_t out[kPairCodes + 1];
  PairFrame stack[kPairStack];
  int depth;
  int delivered;
  int rule_section;
  int word_section;
  uint8_t wildcard;
  uint8_t wildcard_default;
};
PairWalk pair{.query = {255}, .out = {255}, .stack = {}, .depth = 0, .delivered = 0,
              .rule_section = 0, .word_section = 0, .wildcard = '^', .wildcard_default = '^'};

bool shift_ordinary(int section) {
  return section < 8 && (lexicon_reader().shift_ordinary_mask >> section) & 1;
}

bool push(const PairFrame& f) {
  if (pair.depth >= kPairStack) return false;  // the branch is not explored
  pair.stack[pair.depth++] = f;
  return true;
}

// Reads the list at `pos` and finds `code` in it; the position of the
// matched node, or 0 (position 0 is the dead node, never a match target).
uint32_t find_in_list(uint32_t pos, int code) {
  lexicon_seek(pos);
  if (!lexicon_find_child(code)) return 0;
  return lexicon_reader().position;
}

// The input node of the rule list at `list` for the query codes from
// `qi`; consumes a plane shift with the code after it.
uint32_t match_input(uint32_t list, int* qi) {
  LexiconReader& r = lexicon_reader();
  const uint8_t* q = pair.query;
  const bool ordinary = shift_ordinary(pair.rule_section);
  uint32_t pos = list;
  for (;;) {
    const int c = q[*qi];
    if (c >= 252) return 0;
    const uint32_t node = find_in_list(pos, c);
    if (!node) return 0;
    ++*qi;
    if (c == r.plane_shift && !ordinary) {
      pos = node + 1;
      continue;
    }
    return node;
  }
}

// Next output of an output frame: sets *node to its position and *code,
// *end_flag; false when the frame is exhausted.
bool next_output(PairFrame& f, uint32_t* node, int* code, bool* end_flag) {
  LexiconReader& r = lexicon_reader();
  if (f.in_table) {
    const int limit = 4 * r.codes_per_plane;
    while (f.next_slot < limit) {
      const int v = f.next_slot;
      f.next_slot += 4;
      if (v == r.escape_code) continue;
      lexicon_seek(f.table_pos + uint32_t(v));
      if (lexicon_seek_block() != v) continue;
      *node = r.position;
      *code = v;
      *end_flag = r.last_l & lexfmt::kNodeEnd;
      return true;
    }
    return false;
  }
  if (!f.rule_pos) return false;
  lexicon_seek(f.rule_pos);
  int c = lexicon_seek_block();
  if (c == 255) return false;
  if (c == r.escape_code) {
    // A dense output table: walk its slots from here on.
    lexicon_seek(r.position + 1);
    const int b = r.cursor[0];
    if (b == 0 || b >= r.b9) return false;
    lexicon_seek_block();
    f.in_table = true;
    f.table_pos = r.position;
    f.next_slot = 0;
    return next_output(f, node, code, end_flag);
  }
  *node = r.position;
  *code = c;
  *end_flag = r.last_l & lexfmt::kNodeEnd;
  if (r.last_l & lexfmt::kNodeSibling) {
    f.rule_pos = lexicon_skip_subtree() == 255 ? 0 : r.position;
  } else {
    f.rule_pos = 0;
  }
  return true;
}

// Runs the walk until it finds the next result (1) or the stack empties
// (0). Without a word section it follows the rule section alone.
int pair_run(bool with_words) {
  LexiconReader& r = lexicon_reader();
  const int rule_first = lexicon_section_first_code(pair.rule_section);
  const bool ordinary = shift_ordinary(pair.rule_section);
  while (pair.depth > 0) {
    PairFrame& top = pair.stack[pair.depth - 1];
    if (top.kind == FrameKind::input) {
      PairFrame f = top;
      --pair.depth;
      int qi = f.query_index;
      while (pair.query[qi] != 255 && pair.query[qi] < rule_first) ++qi;  // epsilon codes
      if (pair.query[qi] == 255) {
        if (f.rule_end && (!with_words || f.word_end)) {
          pair.out[f.out_length] = 255;
          return 1;
        }
        continue;
      }
      const uint32_t input = match_input(f.rule_pos, &qi);
      if (!input) continue;
      PairFrame o{};
      o.kind = FrameKind::output;
      o.query_index = uint16_t(qi);
      o.out_length = f.out_length;
      o.word_pos = f.word_pos;
      o.word_end = f.word_end;
      o.rule_pos = input + 1;
      push(o);
      continue;
    }
    // An output frame: try its next output.
    uint32_t node = 0;
    int code = 0;
    bool end_flag = false;
    if (!next_output(top, &node, &code, &end_flag)) {
      --pair.depth;
      continue;
    }
    const PairFrame f = top;  // the branch point stays on the stack
    if (code < rule_first) {
      PairFrame in{};
      in.kind = FrameKind::input;
      in.query_index = f.query_index;
      in.out_length = f.out_length;
      in.word_pos = f.word_pos;
      in.word_end = f.word_end;
      in.rule_end = end_flag;
      in.rule_pos = node + 1;
      push(in);
      continue;
    }
    const bool bit = code < 256;
    if (bit && (f.tried >> (code >> 2)) & 1) continue;
    if (bit) top.tried |= uint64_t(1) << (code >> 2);
    // Output strings are cut at 102 codes (101 for a transformed word).
    if (f.out_length >= (with_words ? kPairCodes : kPairCodes - 1)) continue;
    uint32_t word_node = 0;
    bool word_end = false;
    if (with_words) {
      word_node = find_in_list(f.word_pos, code);
      if (!word_node) continue;
      word_end = r.last_l & lexfmt::kNodeEnd;
    }
    pair.out[f.out_length] = uint8_t(code);
    if (code == r.plane_shift && !ordinary) {
      // A shifted output continues with the outputs of the next plane.
      PairFrame o{};
      o.kind = FrameKind::output;
      o.query_index = f.query_index;
      o.out_length = uint16_t(f.out_length + 1);
      o.word_pos = word_node + 1;
      o.word_end = word_end;
      o.rule_pos = node + 1;
      push(o);
      continue;
    }
    PairFrame in{};
    in.kind = FrameKind::input;
    in.query_index = f.query_index;
    in.out_length = uint16_t(f.out_length + 1);
    in.word_pos = with_words ? word_node + 1 : 0;
    in.word_end = word_end;
    in.rule_end = end_flag;
    in.rule_pos = node + 1;
    push(in);
  }
  return 0;
}

uint32_t section_root_children(int section) {
  LexiconReader& r = lexicon_reader();
  const int saved = r.current_section;
  r.current_section = section;
  lexicon_seek_first_level(3 * uint32_t(r.codes_per_plane));
  const uint32_t pos = r.position + 1;
  r.current_section = saved;
  return pos;
}

void pair_start(int rule_section, int word_section, bool with_words) {
  pair.rule_section = rule_section;
  pair.word_section = word_section;
  pair.depth = 0;
  PairFrame f{};
  f.kind = FrameKind::input;
  f.rule_pos = section_root_children(rule_section);
  f.word_pos = with_words ? section_root_children(word_section) : 0;
  push(f);
}

}  // namespace

void lexicon_query_map_wildcard(const uint8_t* char_map) {
  pair.wildcard = char_map && char_map[pair.wildcard_default] ? char_map[pair.wildcard_default]
                                                               : pair.wildcard_default;
}

uint8_t lexicon_query_wildcard() { return pair.wildcard; }

uint8_t* lexicon_pair_query() { return pair.query; }

void lexicon_pair_reset() { pair.delivered = 0; }

const uint8_t* lexicon_pair_output() { return pair.out; }

int lexicon_enum_words(int rule_section, int word_section) {
  if (rule_section == 255 || word_section == 255) return 0;
  if (pair.delivered == 0 || pair.rule_section != rule_section || pair.word_section != word_section)
    pair_start(rule_section, word_section, true);
  if (pair_run(true)) {
    ++pair.delivered;
    return 1;
  }
  return 0;
}

int lexicon_rule_transform(int section) {
  if (section == 255) return 0;
  pair_start(section, section, false);
  const int found = pair_run(false);
  pair.delivered = 0;
  return found;
}

int lexicon_match_lists(const uint8_t* word, const uint8_t* list, int mode) {
  LexiconReader& r = lexicon_reader();
  if (r.kind5_index == 255) return 0;
  lexicon_encode_query(word, pair.query);
  for (int i = 0; i < 10 && list[i] != 255; ++i) {
    if (mode == 2) {
      if (i > 2 || !(r.method_mask & (0x400 << i))) continue;
    } else if (mode != 1) {
      if (!(r.method_mask & 0x100)) return 0;
    }
    pair.delivered = 0;
    if (lexicon_enum_words(r.kind5_index, list[i])) {
      pair.delivered = 0;
      return 1;
    }
  }
  pair.delivered = 0;
  return 0;
}

int lexicon_match_search_list(const uint8_t* word) {
  return lexicon_match_lists(word, lexicon_reader().search_list, 1);
}

int lexicon_match_list20(const uint8_t* word) {
  return lexicon_match_lists(word, lexicon_reader().list20, 0);
}

int lexicon_match_extra_lists(const uint8_t* word) {
  return lexicon_match_lists(word, lexicon_reader().extra_lists[2], 2);
}

int lexicon_check_unaccented(const uint8_t* word) {
  if (word_cache_get(word) == 1) return 1;
  if (!lexicon_match_search_list(word)) return 0;
  word_cache_put(word, 1);
  return 1;
}
