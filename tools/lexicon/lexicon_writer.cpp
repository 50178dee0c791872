/*
 * Turns word and rule sections into one byte block: a header of lookup tables followed by a body
 * of letter nodes. make_alphabet gives each letter a code and a plane. The sections then become
 * lists in a shared Graph: word sections as minimal graphs with shared tails, rule sections as
 * cyclic input and output lists. Wide lists are moved into dense tables, and Emitter writes the
 * graph out, inline where a list has one parent and behind pointers otherwise. lexicon_write_block
 * runs the Emitter once to size the body, picks the pointer bands B7 and B8, and re-emits until
 * every one- and two-byte target lies in the first 64 KiB. It then builds the header around the
 * final positions.
 */
#include "lexicon_writer.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <unordered_map>

#include "7_lexicon/lexicon_format.h"

using namespace lexfmt;

namespace {

constexpr int kNone = -1;

// One letter node: its code (always a multiple of 4, with 0 kept for section roots), whether a
// word ends at it, and the object holding its children.
struct GNode {
  uint8_t code;
  bool end;
  int child;  // object id or kNone
};

// An object of the body: a sibling list, a dense table (its nodes are the
// slots in use) or a section root (one node of code 0 whose child is the
// top-level list).
struct GObject {
  std::vector<GNode> nodes;
  bool table = false;
  bool root = false;
};

// Letter codes of one block. Each plane has P codes spaced by 4: codes 4 to 4(P-3) carry letters,
// 4(P-2) is the plane shift and 4(P-1) the escape. P=32 thus gives 29 letters per plane, shift 120
// and escape 124. value packs a letter as code | plane, with the plane in the two low bits.
struct Alphabet {
  int p = 32;
  uint8_t shift = 0;
  uint8_t escape = 0;
  std::array<uint8_t, 256> value{};  // table-1 value, kTable1None when none
  int first = 0;
  int range = 0;
  // letter of (plane, code index), 0 when none
  std::vector<uint8_t> letter_of;

  // Each letter becomes as many shift codes as its plane, followed by its code, so value 9 (code
  // 8, plane 1) gives shift, 8. Returns false at the first letter without a code, leaving out
  // partly filled.
  bool encode(const std::string& word, std::vector<uint8_t>& out) const {
    out.clear();
    for (char ch : word) {
      const uint8_t v = value[uint8_t(ch)];
      if (v == kTable1None) return false;
      for (int s = 0; s < (v & 3); ++s) out.push_back(shift);
      out.push_back(uint8_t(v & 0xFC));
    }
    return true;
  }
};

// Counts every letter of the words, of both sides of the rules and of extra_letters, then hands
// out codes by falling count: the first P-3 letters fill plane 0, the next P-3 plane 1, then plane
// 2. The stable sort keeps ascending byte order among equal counts. Letters past 3(P-3) keep
// kTable1None, so encode fails on them; byte 0 never gets a code.
Alphabet make_alphabet(const WriterInput& in) {
  Alphabet a;
  a.p = in.codes_per_plane;
  if (a.p < 8 || a.p > 60) throw std::runtime_error("codes per plane out of range");
  a.shift = uint8_t(4 * (a.p - 2));
  a.escape = uint8_t(4 * (a.p - 1));
  a.value.fill(kTable1None);

  std::array<uint64_t, 256> freq{};
  for (const auto& s : in.sections) {
    for (const auto& w : s.words)
      for (char c : w) ++freq[uint8_t(c)];
    for (const auto& [from, to] : s.rules) {
      ++freq[from];
      for (char c : to) ++freq[uint8_t(c)];
    }
  }
  for (char c : in.extra_letters) freq[uint8_t(c)] += 1;
  std::vector<int> letters;
  for (int c = 1; c < 256; ++c)
    if (freq[c]) letters.push_back(c);
  std::stable_sort(letters.begin(), letters.end(),
                   [&](int x, int y) { return freq[x] > freq[y]; });

  const int per_plane = a.p - 3;  // codes 4 .. 4(P-3); shift and escape are reserved
  a.letter_of.assign(size_t(3 * a.p), 0);
  int lo = 256, hi = -1;
  // With P=32, i=29 lands in plane 1 with code 4(29 % 29 + 1) = 4, so value 5 and letter_of index
  // 32 + 1 = 33.
  for (size_t i = 0; i < letters.size() && i < size_t(3 * per_plane); ++i) {
    const int plane = int(i) / per_plane;
    const int code = 4 * (int(i) % per_plane + 1);
    a.value[letters[i]] = uint8_t(code | plane);
    a.letter_of[size_t(plane * a.p + code / 4)] = uint8_t(letters[i]);
    lo = std::min(lo, letters[i]);
    hi = std::max(hi, letters[i]);
  }
  // With no coded letter at all, table 1 still spans one byte, 'a'.
  if (hi < 0) lo = hi = 'a';
  a.first = lo;
  a.range = hi - lo + 1;
  return a;
}

// Owns every object; an id is an index into objects, which are only ever appended, so ids stay
// valid.
struct Graph {
  std::vector<GObject> objects;
  std::unordered_map<std::string, int> interned;

  int add(GObject o) {
    objects.push_back(std::move(o));
    return int(objects.size()) - 1;
  }

  // Shares equal child lists: the unit of sharing is a whole sibling list.
  int intern(std::vector<GNode>&& nodes) {
    // An empty list becomes kNone, so a leaf node carries no child object.
    if (nodes.empty()) return kNone;
    // Each node packs into the key as code, end flag and the four bytes of its child id, so two
    // lists share a key only when every node matches in order. This only merges equal subgraphs
    // because children are interned before their parent.
    std::string key;
    key.reserve(nodes.size() * 6);
    for (const auto& n : nodes) {
      key += char(n.code);
      key += char(n.end);
      const uint32_t c = uint32_t(n.child);
      key.append(reinterpret_cast<const char*>(&c), 4);
    }
    auto it = interned.find(key);
    if (it != interned.end()) return it->second;
    GObject o;
    o.nodes = std::move(nodes);
    const int id = add(std::move(o));
    interned.emplace(std::move(key), id);
    return id;
  }
};

// Minimal graph of a sorted, duplicate-free set of code strings: each list
// is interned as soon as it is complete, so equal tails are stored once.
int build_word_graph(Graph& g, std::vector<std::vector<uint8_t>>& words) {
  // Sorting puts words with a common prefix next to each other, which the open path below relies
  // on; unique drops repeated words.
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());

  struct Open {
    uint8_t code;
    bool end;
    std::vector<GNode> done;
  };
  // path holds the still-open nodes of the last word; path[0] is a placeholder whose finished
  // children become the top-level list.
  std::vector<Open> path(1, Open{0, false, {}});
  const std::vector<uint8_t>* prev = nullptr;
  // Pops the deepest open node, interns its finished child list and appends the node to its
  // parent. Since words arrive sorted, a parent's children arrive in ascending code order.
  auto close_last = [&]() {
    Open n = std::move(path.back());
    path.pop_back();
    const int id = g.intern(std::move(n.done));
    path.back().done.push_back(GNode{n.code, n.end, id});
  };
  for (const auto& w : words) {
    if (w.empty()) continue;
    // For "ab" then "ac", cp is 1: b closes as a leaf (child kNone) and c opens. At the end c
    // closes, a interns [b, c] and the root gets [a].
    size_t cp = 0;
    if (prev)
      while (cp < prev->size() && cp < w.size() && (*prev)[cp] == w[cp]) ++cp;
    while (path.size() > cp + 1) close_last();
    for (size_t i = cp; i < w.size(); ++i) path.push_back(Open{w[i], false, {}});
    // A word that is a prefix of the next keeps its end flag, since its node stays open and is
    // extended.
    path.back().end = true;
    prev = &w;
  }
  while (path.size() > 1) close_last();
  // Returns kNone when every word was empty.
  return g.intern(std::move(path[0].done));
}

// A rule section: the top-level list holds the input nodes; each input
// node's children are its outputs, whose last nodes lead back to the
// top-level list.
int build_rule_graph(Graph& g, const Alphabet& a, const std::map<uint8_t, std::string>& rules) {
  // top is allocated first so that output nodes can point back to it before its own nodes exist.
  const int top = g.add(GObject{});
  // Trie over input code paths; leaves carry the output lists.
  struct Trie {
    std::map<uint8_t, Trie> kids;
    int outputs = kNone;
  };
  Trie inputs;
  std::vector<uint8_t> path;
  for (const auto& [from, to] : rules) {
    // A rule whose input letter has no code is skipped, and so is an output letter without one.
    // The input path is the letter's shift codes followed by its code.
    if (!a.encode(std::string(1, char(from)), path)) continue;
    // Output paths as their own trie so that a shared plane shift is one node.
    std::vector<std::vector<uint8_t>> out_paths;
    for (char c : to) {
      std::vector<uint8_t> op;
      if (!a.encode(std::string(1, c), op)) continue;
      if (std::find(out_paths.begin(), out_paths.end(), op) == out_paths.end()) out_paths.push_back(op);
    }
    if (out_paths.empty()) continue;
    // Output lists depth first, in preference order.
    auto build_outputs = [&](auto&& self, const std::vector<uint8_t>& prefix) -> int {
      std::vector<GNode> nodes;
      std::vector<uint8_t> seen;
      for (const auto& op : out_paths) {
        if (op.size() <= prefix.size() || !std::equal(prefix.begin(), prefix.end(), op.begin())) continue;
        const uint8_t code = op[prefix.size()];
        if (std::find(seen.begin(), seen.end(), code) != seen.end()) continue;
        seen.push_back(code);
        if (op.size() == prefix.size() + 1) {
          nodes.push_back(GNode{code, true, top});
        } else {
          std::vector<uint8_t> longer = prefix;
          longer.push_back(code);
          nodes.push_back(GNode{code, false, self(self, longer)});
        }
      }
      GObject o;
      o.nodes = std::move(nodes);
      return g.add(std::move(o));
    };
    Trie* t = &inputs;
    // Only shift codes precede the final letter code of an input path, so a trie node with outputs
    // never has children as well.
    for (uint8_t c : path) t = &t->kids[c];
    t->outputs = build_outputs(build_outputs, {});
  }
  // Writes each trie level into its object in ascending code order (std::map order), giving each
  // shift path a sub-object of its own.
  auto build_inputs = [&](auto&& self, const Trie& t, int id) -> void {
    std::vector<GNode> nodes;
    for (const auto& [code, kid] : t.kids) {
      if (kid.outputs != kNone) {
        nodes.push_back(GNode{code, false, kid.outputs});
      } else {
        const int sub = g.add(GObject{});
        self(self, kid, sub);
        nodes.push_back(GNode{code, false, sub});
      }
    }
    g.objects[size_t(id)].nodes = std::move(nodes);
  };
  build_inputs(build_inputs, inputs, top);
  // With no usable rule, the empty top object stays in the graph but the section gets kNone.
  if (g.objects[size_t(top)].nodes.empty()) return kNone;
  return top;
}

// Pointer bands, chosen by a child field's first byte: 0 empty; 1 to B7-1 a one-byte table-2
// index; B7 to B8-1 a two-byte table-3 index; B8 to B9-1 a three-byte body position; B9 and up a
// node byte of an inline list.
struct Layout {
  int b7 = 1, b8 = 1, b9 = 128;
  // pointer class per object: 0 direct, 1 one byte, 2 two bytes; index in its table
  std::vector<uint8_t> cls;
  std::vector<uint32_t> index;
  std::vector<int> hot;  // class-1 targets, then class-2 targets
  size_t n1 = 0, n2 = 0;
};

struct Emitted {
  std::vector<uint8_t> body;
  // Each entry stays -1 until its object is written; node_pos keeps node byte positions in node
  // order.
  std::vector<int64_t> pos;                  // object start
  std::vector<std::vector<uint32_t>> node_pos;  // per list object: node positions
};

// Writes the graph into one body. Hot targets come first so that they sit near the start, then
// each root with everything it queues. A standalone object is reached through a pointer and
// queued; any other object is written right after the node that owns it. Three-byte pointers are
// written as zeros and patched at the end, once every position is known.
class Emitter {
 public:
  Emitter(const Graph& g, const Alphabet& a, const Layout& l, const std::vector<bool>& standalone)
      : g_(g), a_(a), l_(l), standalone_(standalone) {
    out_.pos.assign(g.objects.size(), -1);
    out_.node_pos.resize(g.objects.size());
    scheduled_.assign(g.objects.size(), false);
  }

  Emitted run(const std::vector<int>& roots) {
    // Position 0: the dead node that first-level entries of unused codes
    // point at (code 0, no flags, no children).
    out_.body.push_back(uint8_t(l_.b9));
    out_.body.push_back(0);
    for (int h : l_.hot) emit_object(h);
    for (int r : roots) {
      emit_object(r);
      drain();
    }
    drain();
    // A direct pointer is B8 plus the target's 64 KiB bank, then the middle and low bytes:
    // position 0x012345 with B8=125 gives 126, 0x23, 0x45.
    for (const auto& f : fixes_) {
      const int64_t p = out_.pos[size_t(f.target)];
      if (p < 0) throw std::runtime_error("internal: pointer to an object never emitted");
      if (f.direct) {
        // The bank must stay below B9-B8, or the first byte would read as a node byte.
        if ((p >> 16) >= l_.b9 - l_.b8) throw std::runtime_error("body beyond the pointer range");
        out_.body[f.at] = uint8_t(l_.b8 + (p >> 16));
        out_.body[f.at + 1] = uint8_t(p >> 8);
        out_.body[f.at + 2] = uint8_t(p);
      } else {
        put24(&out_.body[f.at], uint32_t(p));
      }
    }
    return std::move(out_);
  }

 private:
  struct Fix {
    size_t at;
    int target;
    bool direct;  // a three-byte pointer (else a raw 24-bit slot pointer)
  };

  // Queues an object at most once and never one already written; drain pops the newest first.
  void schedule(int id) {
    if (!scheduled_[size_t(id)] && out_.pos[size_t(id)] < 0) {
      scheduled_[size_t(id)] = true;
      pending_.push_back(id);
    }
  }

  void drain() {
    while (!pending_.empty()) {
      const int id = pending_.back();
      pending_.pop_back();
      if (out_.pos[size_t(id)] < 0) emit_object(id);
    }
  }

  // Class 1 writes its index; class 2 writes B7 plus the index's high byte, then its low byte, so
  // index 300 with B7=3 gives 4, 44. Class 0 reserves three bytes for patching.
  void pointer(int target) {
    const uint8_t c = l_.cls[size_t(target)];
    const uint32_t idx = l_.index[size_t(target)];
    if (c == 1) {
      out_.body.push_back(uint8_t(idx));
    } else if (c == 2) {
      out_.body.push_back(uint8_t(l_.b7 + (idx >> 8)));
      out_.body.push_back(uint8_t(idx));
    } else {
      fixes_.push_back(Fix{out_.body.size(), target, true});
      out_.body.insert(out_.body.end(), 3, 0);
    }
    schedule(target);
  }

  // The position is set before the contents and checked first, so no object is written twice.
  void emit_object(int id) {
    const GObject& o = g_.objects[size_t(id)];
    if (out_.pos[size_t(id)] >= 0) return;
    out_.pos[size_t(id)] = int64_t(out_.body.size());
    if (o.table) {
      emit_table(id, o);
    } else {
      emit_list(id, o);
    }
  }

  // One slot per code, at the offset equal to the code: a node byte then three pointer bytes. A
  // slot's child always gets a three-byte direct pointer.
  void emit_table(int id, const GObject& o) {
    const size_t start = out_.body.size();
    const int codes = 4 * a_.p;
    out_.body.resize(start + size_t(codes), 0);
    // With P=32 the table spans 128 bytes; the unused slot 8 names code 12, and slot 124 wraps to
    // code 0.
    for (int v = 0; v < codes; v += kSlotBytes) {
      // An unused slot names another code, so no lookup can match it.
      out_.body[start + size_t(v)] = uint8_t(l_.b9 + (v + 4) % codes);
    }
    out_.node_pos[size_t(id)].clear();
    for (const auto& n : o.nodes) {
      const size_t at = start + n.code;
      out_.body[at] = uint8_t(l_.b9 + n.code + (n.end ? kNodeEnd : 0));
      out_.node_pos[size_t(id)].push_back(uint32_t(at));
      if (n.child != kNone) {
        fixes_.push_back(Fix{at + 1, n.child, true});
        schedule(n.child);
      }
      // a leaf keeps 0 0 0: an empty child list
    }
  }

  // Every node but the last gets the sibling flag, so a reader knows the list goes on; a section
  // root never gets it. A non-standalone child has at most one list node referring to it and no
  // slot, so it is written inline right after its node byte, depth first.
  void emit_list(int id, const GObject& o) {
    out_.node_pos[size_t(id)].clear();
    for (size_t i = 0; i < o.nodes.size(); ++i) {
      const GNode& n = o.nodes[i];
      out_.node_pos[size_t(id)].push_back(uint32_t(out_.body.size()));
      int flags = n.end ? kNodeEnd : 0;
      if (i + 1 < o.nodes.size() && !o.root) flags |= kNodeSibling;
      out_.body.push_back(uint8_t(l_.b9 + n.code + flags));
      if (n.child == kNone) {
        out_.body.push_back(0);
      } else if (standalone_[size_t(n.child)]) {
        pointer(n.child);
      } else {
        emit_object(n.child);
      }
    }
  }

  const Graph& g_;
  const Alphabet& a_;
  const Layout& l_;
  const std::vector<bool>& standalone_;
  Emitted out_;
  std::vector<bool> scheduled_;
  std::vector<int> pending_;
  std::vector<Fix> fixes_;
};

// Chooses B7 so that one- and two-byte pointers save the most bytes,
// counting the table entry each target costs.
int choose_b7(const std::vector<uint32_t>& refs_desc, int b8) {
  // refs_desc is sorted by falling count, so the first loop hands the most-referenced targets to
  // the B7-1 one-byte slots. The rest fill (B8-B7)·256 two-byte slots.
  long best_saving = -1;
  int best = 1;
  // With refs 5, 3, 3 and B8=3: B7=1 saves 5, B7=2 saves 8+2=10, B7=3 saves 8+4=12, so B7=3 wins.
  // Ties keep the smaller B7.
  for (int b7 = 1; b7 <= b8; ++b7) {
    const size_t n1 = size_t(b7 - 1);
    const size_t n2 = size_t(b8 - b7) * 256;
    long saving = 0;
    size_t i = 0;
    // Against a three-byte pointer, a one-byte target saves 2 bytes per reference and costs a
    // 2-byte table entry; a two-byte target saves 1 per reference, hence r-2.
    for (; i < refs_desc.size() && i < n1 && refs_desc[i] >= 2; ++i) saving += 2L * refs_desc[i] - 2;
    for (size_t k = 0; i < refs_desc.size() && k < n2 && refs_desc[i] >= 3; ++i, ++k)
      saving += long(refs_desc[i]) - 2;
    if (saving > best_saving) {
      best_saving = saving;
      best = b7;
    }
  }
  return best;
}

}  // namespace

// Throws unless there are 1 to kMaxSections sections.
std::vector<uint8_t> lexicon_write_block(const WriterInput& in, WriterStats* stats) {
  if (in.sections.empty() || in.sections.size() > size_t(kMaxSections))
    throw std::runtime_error("a block holds 1 to 10 sections");
  const Alphabet a = make_alphabet(in);
  WriterStats st;

  Graph g;
  std::vector<int> tops;
  for (const auto& s : in.sections) {
    int top = kNone;
    if (s.is_rule()) {
      top = build_rule_graph(g, a, s.rules);
    } else {
      std::vector<std::vector<uint8_t>> codes;
      codes.reserve(s.words.size());
      std::vector<uint8_t> enc;
      for (const auto& w : s.words) {
        if (w.empty()) continue;
        // A word with a letter that has no code is counted in dropped_words and left out.
        if (!a.encode(w, enc)) {
          ++st.dropped_words;
          continue;
        }
        codes.push_back(enc);
      }
      top = build_word_graph(g, codes);
    }
    tops.push_back(top);
  }

  // Wide lists become an escape node pointing at a dense table. A top-level
  // list is made dense from a smaller width, since every enumeration starts
  // there.
  const size_t list_count = g.objects.size();
  // list_count is fixed before the loop, so tables added inside it are not visited again.
  for (size_t id = 0; id < list_count; ++id) {
    const bool is_top = std::find(tops.begin(), tops.end(), int(id)) != tops.end();
    const size_t width = g.objects[id].nodes.size();
    // With the default threshold of 12, a nested list of 11 children stays a list, but a top-level
    // one of 4 becomes a table.
    if (width < size_t(in.dense_threshold) && !(is_top && width >= 4)) continue;
    // Escape and epsilon codes cannot sit in a dense table.
    bool ok = true;
    for (const auto& n : g.objects[id].nodes)
      if (n.code == a.escape || n.code < 4) ok = false;
    if (!ok) continue;
    GObject t;
    t.table = true;
    t.nodes = std::move(g.objects[id].nodes);
    const int tid = g.add(std::move(t));
    // The list keeps its id and becomes a single escape node, so every reference to it stays
    // valid. Its interned key no longer matches its contents, and no list is interned after this
    // point.
    g.objects[id].nodes = {GNode{a.escape, false, tid}};
    ++st.dense_tables;
  }

  // Roots are added after the dense pass, so they never become tables.
  std::vector<int> roots;
  for (int top : tops) {
    GObject r;
    r.root = true;
    r.nodes = {GNode{0, false, top}};
    roots.push_back(g.add(std::move(r)));
  }

  // References: a list reached from a dense slot or from more than one
  // place is stored once on its own; others are written inline.
  const size_t n = g.objects.size();
  std::vector<uint32_t> ptr_refs(n, 0);
  std::vector<bool> slot_ref(n, false);
  // Counting runs after the roots exist, so each top list's root counts as one reference. A child
  // of a table slot is only marked, since slots use direct pointers.
  for (size_t id = 0; id < n; ++id)
    for (const auto& node : g.objects[id].nodes) {
      if (node.child == kNone) continue;
      if (g.objects[id].table) {
        slot_ref[size_t(node.child)] = true;
      } else {
        ++ptr_refs[size_t(node.child)];
      }
    }
  std::vector<bool> standalone(n, false);
  for (size_t id = 0; id < n; ++id)
    standalone[id] = g.objects[id].table || g.objects[id].root || slot_ref[id] || ptr_refs[id] >= 2;

  Layout l;
  // Node bytes take the top 4P byte values: P=32 gives B9=128.
  l.b9 = 256 - 4 * a.p;
  l.cls.assign(n, 0);
  l.index.assign(n, 0);

  // First estimate with three-byte pointers only: it bounds the body.
  l.b7 = l.b8 = 1;
  size_t estimate = Emitter(g, a, l, standalone).run(roots).body.size();
  // With no hot targets and B7=B8=1, every pointer has its longest form. An estimate of 150000
  // bytes gives 3 banks, so B9=128 leaves B8=125.
  const int banks = int((estimate + 65535) / 65536);
  if (banks >= l.b9) throw std::runtime_error("body too large for the pointer range");
  l.b8 = l.b9 - banks;

  std::vector<int> targets;
  for (size_t id = 0; id < n; ++id)
    if (standalone[id] && ptr_refs[id] > 0 && !g.objects[id].root) targets.push_back(int(id));
  std::stable_sort(targets.begin(), targets.end(),
                   [&](int x, int y) { return ptr_refs[size_t(x)] > ptr_refs[size_t(y)]; });
  std::vector<uint32_t> refs_desc;
  for (int t : targets) refs_desc.push_back(ptr_refs[size_t(t)]);
  l.b7 = choose_b7(refs_desc, l.b8);

  size_t n1 = 0;
  while (n1 < targets.size() && n1 < size_t(l.b7 - 1) && refs_desc[n1] >= 2) ++n1;
  size_t n2 = 0;
  // The header's offsets are 16 bits wide, which bounds table 3.
  const size_t n2_cap = std::min(size_t(l.b8 - l.b7) * 256, size_t(12000));
  while (n1 + n2 < targets.size() && n2 < n2_cap && refs_desc[n1 + n2] >= 3) ++n2;

  Emitted e;
  // Re-emits until every hot target starts at or below 0xFFFF, since table-2 and table-3 entries
  // are 16 bits. Hot targets are written in order, so every target after the first one out of
  // reach is out of reach too and loses its class. n1+n2 shrinks on each pass, so the loop ends.
  for (;;) {
    std::fill(l.cls.begin(), l.cls.end(), 0);
    l.hot.clear();
    for (size_t i = 0; i < n1 + n2; ++i) {
      const int t = targets[i];
      l.hot.push_back(t);
      l.cls[size_t(t)] = i < n1 ? 1 : 2;
      // Table-2 indices start at 1 and table-3 indices at 0.
      l.index[size_t(t)] = uint32_t(i < n1 ? i + 1 : i - n1);
    }
    e = Emitter(g, a, l, standalone).run(roots);
    // One- and two-byte pointers reach only the first 64 KiB of the body.
    size_t first_bad = n1 + n2;
    for (size_t i = 0; i < n1 + n2; ++i)
      if (e.pos[size_t(targets[i])] > 0xFFFF) {
        first_bad = i;
        break;
      }
    if (first_bad == n1 + n2) break;
    // A one-byte target out of reach also empties table 3, whose targets are all written after it.
    if (first_bad < n1) {
      n1 = first_bad;
      n2 = 0;
    } else {
      n2 = first_bad - n1;
    }
  }

  // ---- header -------------------------------------------------------------
  const int p = a.p;
  const size_t nsec = in.sections.size();
  std::vector<uint8_t> h(kFixedHeaderBytes, 0);
  size_t at = kNotice;
  // The notice is wrapped in CR LF and may grow the header past its fixed part.
  if (!in.notice.empty()) {
    std::string text = "\r\n" + in.notice + "\r\n";
    if (h.size() < at + text.size()) h.resize(at + text.size(), 0);
    std::copy(text.begin(), text.end(), h.begin() + long(at));
    at += text.size();
  }
  auto align_even = [&]() {
    if (h.size() & 1) h.push_back(0);
  };
  auto here = [&]() { return h.size(); };
  h.resize(std::max(h.size(), at), 0);
  align_even();

  const size_t t1_desc = here();
  h.resize(h.size() + kTable1DescriptorBytes, 0);
  const size_t t1 = here();
  h[t1_desc + 0] = kTable1DescriptorBytes;
  h[t1_desc + 1] = uint8_t(in.language_id);
  h[t1_desc + 2] = uint8_t(a.first);
  h[t1_desc + 3] = uint8_t(a.range);
  put16(&h[t1_desc + 4], uint32_t(t1));
  // One byte per byte value from first to first+range-1: its code | plane value, or kTable1None.
  for (int i = 0; i < a.range; ++i) h.push_back(a.value[size_t(a.first + i)]);
  align_even();

  // Two bytes per plane and code index: 0 and the letter, or 255 and 0 where the code carries no
  // letter.
  const size_t t4 = here();
  for (int plane = 0; plane < 3; ++plane)
    for (int k = 0; k < p; ++k) {
      const uint8_t letter = a.letter_of[size_t(plane * p + k)];
      h.push_back(letter ? 0 : 255);
      h.push_back(letter);
    }

  const size_t t2 = here();
  // B7 16-bit entries, where entry i+1 holds the position of one-byte target i and entry 0 stays
  // 0.
  h.resize(h.size() + size_t(2 * l.b7), 0);
  for (size_t i = 0; i < n1; ++i) put16(&h[t2 + 2 * (i + 1)], uint32_t(e.pos[size_t(targets[i])]));
  const size_t t3 = here();
  h.resize(h.size() + 2 * n2, 0);
  for (size_t i = 0; i < n2; ++i) put16(&h[t3 + 2 * i], uint32_t(e.pos[size_t(targets[n1 + i])]));
  const size_t t3_end = here();

  const size_t sec_table = here();
  h.resize(h.size() + 2 * nsec, 0);
  std::vector<size_t> desc(nsec);
  for (size_t s = 0; s < nsec; ++s) {
    desc[s] = here();
    put16(&h[sec_table + 2 * s], uint32_t(desc[s]));
    h.resize(h.size() + kSectionBytes, 0);
  }
  const size_t fl_table = here();
  h.resize(h.size() + 2 * nsec, 0);
  // Each section gets P 24-bit entries, one per code index, and then its root's position. Entries
  // without a node keep 0, the dead node at body position 0.
  for (size_t s = 0; s < nsec; ++s) {
    const size_t fl = here();
    put16(&h[fl_table + 2 * s], uint32_t(fl));
    put16(&h[desc[s] + kSecFirstLevel], uint32_t(fl));
    h.resize(h.size() + size_t(3 * (p + 1)), 0);
    align_even();
    // Entry k: the node of code 4k in the top-level list, or the dead node.
    const int top = tops[s];
    std::vector<uint32_t> entry(size_t(p), 0);
    if (top != kNone) {
      const GObject& tl = g.objects[size_t(top)];
      const GObject* nodes_of = &tl;
      const std::vector<uint32_t>* positions = &e.node_pos[size_t(top)];
      // When the top list became an escape to a dense table, the entries point at the table's
      // slots instead of the escape node.
      if (tl.nodes.size() == 1 && tl.nodes[0].code == a.escape && tl.nodes[0].child != kNone &&
          g.objects[size_t(tl.nodes[0].child)].table) {
        nodes_of = &g.objects[size_t(tl.nodes[0].child)];
        positions = &e.node_pos[size_t(tl.nodes[0].child)];
      }
      for (size_t i = 0; i < nodes_of->nodes.size(); ++i)
        entry[nodes_of->nodes[i].code / 4] = (*positions)[i];
    }
    for (int k = 0; k < p; ++k) put24(&h[fl + size_t(3 * k)], entry[size_t(k)]);
    put24(&h[fl + size_t(3 * p)], uint32_t(e.pos[size_t(roots[s])]));

    const WriterSection& ws = in.sections[s];
    uint8_t* d = &h[desc[s]];
    d[kSecLength] = kSectionBytes;
    d[kSecKind] = uint8_t(ws.kind);
    d[kSecWidth] = 4;
    d[kSecOptions] = ws.options;
    d[kSecLanguage] = uint8_t(in.language_id);
    d[kSecFlags] = ws.flags;
    d[kSecListValue] = 1;
    d[kSecFirstCode] = 4;
  }
  align_even();
  // Header offsets are 16 bits wide and the block length 24 bits.
  if (h.size() > 0xFFFF) throw std::runtime_error("header beyond 64 KiB");
  const size_t header = h.size();
  const size_t body = e.body.size();
  if (header + body >= (1u << 24)) throw std::runtime_error("block beyond 16 MiB");

  put24(&h[kBlockLength], uint32_t(header + body));
  h[kCodesPerPlane] = uint8_t(p);
  h[kHighestPlane] = 2;
  h[kB7] = uint8_t(l.b7);
  h[kB8] = uint8_t(l.b8);
  h[kB9] = uint8_t(l.b9);
  put16(&h[kTable1], uint32_t(t1));
  put16(&h[kTable2], uint32_t(t2));
  put16(&h[kTable3], uint32_t(t3));
  put16(&h[kTable3Length], uint32_t(t3_end - t3));
  put16(&h[kHeaderLength], uint32_t(header));
  put16(&h[kTable1Descriptor], uint32_t(t1_desc));
  h[kPlaneShift] = a.shift;
  h[kMarker32] = 0x5C;
  h[kLanguageId] = uint8_t(in.language_id);
  h[kEscapeCode] = a.escape;
  put16(&h[kSectionTable], uint32_t(sec_table));
  h[kFirstLetter] = uint8_t(a.first);
  h[kLetterRange] = uint8_t(a.range);
  h[kSectionCount] = uint8_t(nsec);
  put16(&h[kFirstLevelTable], uint32_t(fl_table));
  h[kEpsilon] = 0;
  put16(&h[kTable4], uint32_t(t4));
  h[kSuffixCode] = 0;
  h[kB7Copy] = uint8_t(l.b7);
  put16(&h[kTable3Count], uint32_t(n2));
  put16(&h[kTable3End], uint32_t(t3_end));
  put24(&h[kBodyLength], uint32_t(body));

  std::vector<uint8_t> block = std::move(h);
  block.insert(block.end(), e.body.begin(), e.body.end());

  st.header_bytes = header;
  st.body_bytes = body;
  st.b7 = l.b7;
  st.b8 = l.b8;
  st.b9 = l.b9;
  st.lists = g.objects.size();
  st.one_byte_targets = n1;
  st.two_byte_targets = n2;
  // stats is written only when non-null.
  if (stats) *stats = st;
  return block;
}

// Reads the block's own first letter, range and table 1: a letter outside that range, or whose
// table-1 value is above 251, fails. An empty word passes.
bool lexicon_writer_encodable(const std::vector<uint8_t>& block, const std::string& word) {
  const int first = block[kFirstLetter];
  const int range = block[kLetterRange];
  const uint8_t* t1 = &block[get16(&block[kTable1])];
  for (char ch : word) {
    const int c = uint8_t(ch);
    if (c < first || c >= first + range || t1[c - first] > 251) return false;
  }
  return true;
}
