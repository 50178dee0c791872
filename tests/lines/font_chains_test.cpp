// Code chains, their split by stored glyph or font class, and the work
// groups grown from words that share stored glyphs.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "1_base/error.h"
#include "1_base/records.h"
#include "2_records/char_buffer.h"
#include "2_records/char_codes.h"
#include "2_records/char_tables.h"
#include "2_records/font_class.h"
#include "6_lines/fixed_pitch.h"
#include "6_lines/font_groups.h"
#include "6_lines/line_context.h"
#include "page_fixture.h"

namespace {

// The records of one circular list, from the record after `last`.
std::vector<int> list_from(int last, const std::vector<int16_t>& links) {
  // Returns the records in link order, starting after `last` so that `last` itself comes out at
  // the end; for chains built in batch order this yields batch order.
  std::vector<int> out;
  // A negative `last` marks an empty list, the value link_group_records writes for a group with no
  // records.
  if (last < 0) return out;
  int i = links[static_cast<size_t>(last)];
  // The guard allows at most links.size() + 1 steps, so a link array that never returns to `last`
  // ends the walk instead of looping; the result is then too long and the test's comparison fails.
  for (size_t guard = 0; guard <= links.size(); ++guard) {
    out.push_back(i);
    if (i == last) break;
    i = links[static_cast<size_t>(i)];
  }
  return out;
}

// A head whose member flag is clear stands for an empty chain, whatever its `last` field holds.
std::vector<int> chain(const FontChainHead& head, const std::vector<int16_t>& links) {
  if (!head.member) return {};
  return list_from(head.last, links);
}

// The page environment (heap, error exit) with a batch of records built
// here: words on one baseline, each letter's stored glyph shared by every
// letter of the same code in the same font, as the glyph store matches
// identical shapes.
class FontChains : public PageFixture {
 protected:
  // Every record built by word() stands on this baseline: its top is the baseline minus its
  // height, except for descenders.
  static constexpr int kBaseline = 400;

  struct Font {
    int id;      // stored glyphs of this font are numbered from id * 100
    int cap, x;  // heights
    int slant;   // style/slant byte of its letters
  };

  // Ascender letters, capitals and digits take the capital height, and descenders take x plus a
  // third (20 + 6 = 26 for x = 20). '.' is 3 high, and anything else is x-high.
  static int height_of(const Font& f, char ch) {
    if (std::string("bdfhklt").find(ch) != std::string::npos) return f.cap;
    if (std::string("gpqy").find(ch) != std::string::npos) return f.x + f.x / 3;
    if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) return f.cap;
    if (ch == '.') return 3;
    return f.x;
  }

  // Appends a word; its records' indexes.
  std::vector<int> word(const std::string& text, const Font& f) {
    std::vector<int> idx;
    for (size_t k = 0; k < text.size(); ++k) {
      const char ch = text[k];
      CharRecord r{};
      // Going through uint8_t keeps characters above 127 from turning into negative codes.
      r.code = static_cast<int16_t>(static_cast<uint8_t>(ch));
      r.height = static_cast<int16_t>(height_of(f, ch));
      const bool desc = std::string("gpqy").find(ch) != std::string::npos;
      // A descender's top sits at x-height, so its extra third hangs below the baseline: for 'g'
      // with x = 20 the top is 380 and the bottom 406.
      r.top = static_cast<int16_t>(kBaseline - (desc ? f.x : r.height));
      // Letters are three quarters of the x-height wide (15 for x = 20), and the pen moves 3 more
      // pixels, so neighbours never touch.
      r.width = static_cast<int16_t>(ch == '.' ? 3 : f.x * 3 / 4);
      r.left = static_cast<int16_t>(pen_);
      pen_ += r.width + 3;
      // The glyph number depends only on font and code, so equal letters of one font share a
      // stored glyph. Since code % 100 stays below 100, glyph_id / 100 gives back the font id; for
      // example 'e' (101) in font 2 becomes 201.
      r.glyph_id = static_cast<uint16_t>(f.id * 100 + static_cast<uint8_t>(ch) % 100);
      r.style_slant = static_cast<uint8_t>(f.slant);
      r.ink_percent = 40;
      r.confidence = 90;
      // A one-letter word carries both the start and the end flag.
      if (k == 0) r.line_flags |= kLineWordStart;
      if (k + 1 == text.size()) r.line_flags |= kLineWordEnd;
      idx.push_back(static_cast<int>(chars_.size()));
      chars_.push_back(r);
    }
    // Words are separated by twice the x-height.
    pen_ += 2 * f.x;
    return idx;
  }

  // Links the batch as the group pass does: code chains (accents skipped)
  // split by stored glyph.
  void link_by_glyph() {
    // Links, heads and sub-chain slots are reset on every call, so a test can rebuild the batch
    // and link again.
    links_.assign(chars_.size(), 0);
    heads_.assign(kFontChainHeads, FontChainHead{});
    list_.assign(kFontSubChains, FontSubChain{});
    // The flags mean: not set mode, codes with kShapeCaseBySize left out, and not the c-to-e mode,
    // in the order the code-chain tests below use.
    build_code_chains(count(), false, true, false, heads_.data(), chars_.data(), links_.data());
    // Each used chain is split into one circular list per stored glyph, so the records on one list
    // are identical shapes.
    for (const FontChainHead& h : heads_)
      if (h.member) split_chain_by_glyph(h, links_.data(), chars_.data(), list_.data());
  }

  // group_words from every word start without a group, as the group pass
  // walks the batch; the number of groups.
  int group_all() {
    // group_words hands out group numbers through this counter, so the first group is 1.
    int groups = 0;
    for (int i = 0; i < count(); ++i) {
      const CharRecord& r = chars_[static_cast<size_t>(i)];
      // Only undeleted word starts with no group yet begin a walk; a word already reached through
      // a shared glyph keeps the group it got.
      if ((r.line_flags & (kLineWordStart | kLineDeleted)) != kLineWordStart || r.font_class != 0)
        continue;
      // A negative answer, as when the group slots are used up, ends the pass.
      if (group_words(i, &groups, chars_.data(), links_.data(), count()) < 0) break;
    }
    return groups;
  }

  int count() const { return static_cast<int>(chars_.size()); }
  // group_words writes its group number into font_class, and -1 for a refused or deleted record.
  int16_t group_of(int i) const { return chars_[static_cast<size_t>(i)].font_class; }

  std::vector<CharRecord> chars_;
  std::vector<int16_t> links_;
  std::vector<FontChainHead> heads_;
  std::vector<FontSubChain> list_;
  int pen_ = 100;
};

// ---- code chains ----------------------------------------------------------------------------------

TEST_F(FontChains, EachCodeGoesToItsOwnChainInBatchOrder) {
  // These checks pin the shape table: the skipping column below expects 'o' to be left out and 'a'
  // to stay.
  ASSERT_TRUE(code_shape_props('o') & kShapeCaseBySize);
  ASSERT_FALSE(code_shape_props('a') & kShapeCaseBySize);
  struct Item {
    int code;
    uint16_t line_flags;
    int alt;
    int chain;          // -1: on no chain
    int chain_skipping;  // the same with case-by-size codes left out
  };
  // Each row gives the head a record should land on without and with skipping; only the 'o' row
  // differs between the two columns.
  const Item items[] = {
      {'a', kLineWordStart, 0, 36, 36},  // record 0 is chained like any other
      {'7', 0, 0, 7, 7},
      {'a', 0, 0, 36, 36},
      {'A', 0, 0, 10, 10},
      {'.', 0, 0, -1, -1},                 // no chain for punctuation
      {'a', 0, 'o', -1, -1},               // an alternative code
      {'a', kLinePending, 0, -1, -1},      // to be decided again
      {'a', kLineDeleted, 0, -1, -1},
      {kCodeLigFi, 0, 0, 62, 62},
      {kCodeSecondA, 0, 0, 67, 67},
      {0, 0, 0, -1, -1},
      {255, 0, 0, -1, -1},
      {'o', 0, 0, 50, -1},
      {267, kLineWordEnd, 0, -1, -1},      // a set in code mode
      {'a', kLineWordStart | kLineWordEnd, 0, 36, 36},
  };
  // The same rows are built twice, once with case-by-size codes chained and once with them left
  // out.
  for (bool skip : {false, true}) {
    SCOPED_TRACE(skip ? "skipping" : "all codes");
    chars_.clear();
    for (const Item& it : items) {
      CharRecord r{};
      r.code = static_cast<int16_t>(it.code);
      r.alt_code = static_cast<int16_t>(it.alt);
      r.line_flags = it.line_flags;
      r.height = 20;
      r.width = 12;
      chars_.push_back(r);
    }
    links_.assign(chars_.size(), 0);
    heads_.assign(kFontChainHeads, FontChainHead{});
    build_code_chains(count(), false, skip, false, heads_.data(), chars_.data(), links_.data());
    // Records are listed per head in batch order, which is what list_from yields when each chain's
    // `last` is its latest record.
    std::map<int, std::vector<int>> want;
    for (int i = 0; i < count(); ++i) {
      const int c = skip ? items[i].chain_skipping : items[i].chain;
      if (c >= 0) want[c].push_back(i);
    }
    // Every head is checked, so a record put on a wrong chain, or a head left marked with nothing
    // on it, also fails.
    for (int h = 0; h < kFontChainHeads; ++h) {
      const auto w = want.count(h) ? want[h] : std::vector<int>{};
      EXPECT_EQ(chain(heads_[static_cast<size_t>(h)], links_), w) << "chain " << h;
    }
  }
}

// With the last flag set, plain 'c' and 'e' share the 'c' head, and every other record, including
// 'o', stays unchained.
TEST_F(FontChains, TheCToEModeChainsOnlyPlainCAndETogether) {
  struct Item {
    int code;
    uint32_t flags;
    uint16_t line_flags;
    bool chained;
  };
  // Records with bit 31, 26, 12 or 24 set, or in bold, are left off; bit 21 does not bar a record.
  const Item items[] = {
      {'c', 0, 0, true},
      {'e', 0, 0, true},
      {'o', 0, 0, false},
      {'c', 0x80000000u, 0, false},  // bit 31
      {'e', 0x04000000u, 0, false},
      {'c', 0x1000u, 0, false},
      {'e', 0x1000000u, 0, false},
      {'e', 0, kLineBold, false},
      {'c', 0x200000u, 0, true},  // other flags do not matter
  };
  for (const Item& it : items) {
    CharRecord r{};
    r.code = static_cast<int16_t>(it.code);
    r.flags = it.flags;
    r.line_flags = it.line_flags;
    chars_.push_back(r);
  }
  links_.assign(chars_.size(), 0);
  heads_.assign(kFontChainHeads, FontChainHead{});
  build_code_chains(count(), false, false, true, heads_.data(), chars_.data(), links_.data());
  std::vector<int> want;
  for (int i = 0; i < count(); ++i)
    if (items[i].chained) want.push_back(i);
  // The 'e' records are expected on the 'c' head, in batch order among the 'c' records.
  EXPECT_EQ(chain(heads_[static_cast<size_t>(code_chain_index('c'))], links_), want);
  for (int h = 0; h < kFontChainHeads; ++h) {
    if (h != code_chain_index('c')) {
      EXPECT_FALSE(heads_[static_cast<size_t>(h)].member) << h;
    }
  }
}

// In set mode a code 256 + h goes to head h when its set is chained. Other sets, plain letters and
// deleted records stay off.
TEST_F(FontChains, TheSetModeChainsEachChainedSetByItsCode) {
  struct Item {
    int code;
    uint16_t line_flags;
    int head;  // -1: not chained
  };
  const Item items[] = {
      {262, 0, 6},  {267, 0, -1},  // 267 is not a chained set
      {262, 0, 6},  {270, 0, 14}, {'a', 0, -1}, {262, kLineDeleted, -1},
      {293, 0, 37}, {276, 0, -1},
  };
  for (const Item& it : items) {
    CharRecord r{};
    r.code = static_cast<int16_t>(it.code);
    r.line_flags = it.line_flags;
    chars_.push_back(r);
  }
  links_.assign(chars_.size(), 0);
  heads_.assign(kFontChainHeads, FontChainHead{});
  build_code_chains(count(), true, false, false, heads_.data(), chars_.data(), links_.data());
  std::map<int, std::vector<int>> want;
  for (int i = 0; i < count(); ++i)
    if (items[i].head >= 0) want[items[i].head].push_back(i);
  // Only the set heads are checked, and the message names the code that belongs to each head.
  for (int h = 0; h < kFontSetChainHeads; ++h) {
    const auto w = want.count(h) ? want[h] : std::vector<int>{};
    EXPECT_EQ(chain(heads_[static_cast<size_t>(h)], links_), w) << "set " << 256 + h;
  }
  // A code past the last set cannot be chained.
  CharRecord bad{};
  // 313 lies past the last set head, so building raises error 5002, which run_guarded returns in
  // place of the lambda's 0.
  bad.code = 313;
  chars_.push_back(bad);
  // The link array grows by one for the added record; the heads keep what the first build left in
  // them.
  links_.assign(chars_.size(), 0);
  EXPECT_EQ(run_guarded([&] {
              build_code_chains(count(), true, false, false, heads_.data(), chars_.data(),
                                links_.data());
              return 0;
            }),
            5002);
}

// The first word's letters after 'H' are made 22 high, between the x-height 20 and the capital
// height 30, to stand as small capitals.
TEST_F(FontChains, ASmallCapitalWordMarkedForRecheckIsChainedAgain) {
  // "Hello" set as a capital and small capitals, "Hello" in lower case and
  // a small-capital word already known as such: all marked for re-check.
  const Font f{1, 30, 20, 1};
  const std::vector<int> caps = word("HELLO", f);
  for (size_t k = 1; k < caps.size(); ++k) {
    CharRecord& r = chars_[static_cast<size_t>(caps[k])];
    r.height = 22;
    r.top = kBaseline - 22;
  }
  const std::vector<int> lower = word("Hello", f);
  const std::vector<int> known = word("HELLO", f);
  for (size_t k = 1; k < known.size(); ++k) {
    CharRecord& r = chars_[static_cast<size_t>(known[k])];
    r.height = 22;
    r.top = kBaseline - 22;
  }
  // Every record starts out deleted and pending, so any record that comes back was cleared by the
  // linking pass.
  for (CharRecord& r : chars_) r.line_flags |= kLineDeleted | kLinePending;
  // The third word is already flagged as small capitals, so it is expected to stay pending.
  for (int i : known) chars_[static_cast<size_t>(i)].line_flags |= kLineSmallCaps;
  link_by_glyph();
  // Only the unflagged small-capital word loses both flags; the lower-case word stays pending even
  // though its letters match.
  for (int i : caps) {
    EXPECT_FALSE(chars_[static_cast<size_t>(i)].line_flags & (kLineDeleted | kLinePending)) << i;
  }
  for (int i : lower) EXPECT_TRUE(chars_[static_cast<size_t>(i)].line_flags & kLinePending) << i;
  for (int i : known) EXPECT_TRUE(chars_[static_cast<size_t>(i)].line_flags & kLinePending) << i;
  // Only the cleared word's letters are on chains.
  std::vector<int> chained;
  for (const FontChainHead& h : heads_)
    for (int i : chain(h, links_)) chained.push_back(i);
  // Chains are gathered head by head, so the indexes are sorted before comparing.
  std::sort(chained.begin(), chained.end());
  std::vector<int> want;
  // Case-by-size letters of the cleared word are expected off the chains, because link_by_glyph
  // leaves such codes out.
  for (int i : caps)
    if (!(code_shape_props(chars_[static_cast<size_t>(i)].code) & kShapeCaseBySize)) want.push_back(i);
  // Without this check, an empty want list would match a pass that chained nothing.
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(chained, want);
}

// ---- sub-chains ----------------------------------------------------------------------------------

TEST_F(FontChains, AChainSplitsIntoOneListPerGlyphOrClass) {
  // Seven 'e': stored glyphs 5, 7, 5, none, 7, 9, 5; classes 2, 1, 2, 3,
  // none, 1, 2.
  const int glyph[] = {5, 7, 5, 0, 7, 9, 5};
  // -1 stands for a record with no class.
  const int cls[] = {2, 1, 2, 3, -1, 1, 2};
  for (size_t i = 0; i < std::size(glyph); ++i) {
    CharRecord r{};
    r.code = 'e';
    r.glyph_id = static_cast<uint16_t>(glyph[i]);
    r.font_class = static_cast<int16_t>(cls[i]);
    chars_.push_back(r);
  }
  struct Case {
    bool by_glyph;
    std::vector<int> values;               // list[1..] in the order first met
    std::vector<std::vector<int>> lists;   // each value's records
    std::vector<int> alone;                // records of value 0
  };
  // By glyph, record 3 (glyph 0) ends alone. By class, record 4 (class -1) ends alone, while
  // record 3's class 3 gets its own list.
  const Case cases[] = {
      {true, {5, 7, 9}, {{0, 2, 6}, {1, 4}, {5}}, {3}},
      {false, {2, 1, 3}, {{0, 2, 6}, {1, 5}, {3}}, {4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.by_glyph ? "by glyph" : "by class");
    // Splitting rewrites the links, so the code chain is rebuilt for each case.
    links_.assign(chars_.size(), 0);
    heads_.assign(kFontChainHeads, FontChainHead{});
    list_.assign(kFontSubChains, FontSubChain{});
    build_code_chains(count(), false, false, false, heads_.data(), chars_.data(), links_.data());
    const FontChainHead& h = heads_[static_cast<size_t>(code_chain_index('e'))];
    // The two split functions take the links and the records in opposite argument order.
    const int n = c.by_glyph ? split_chain_by_glyph(h, links_.data(), chars_.data(), list_.data())
                             : split_chain_by_class(h, chars_.data(), links_.data(), list_.data());
    // The answer is the number of distinct values. List slots 1 to n hold them, and slot 0 is not
    // used.
    ASSERT_EQ(n, static_cast<int>(c.values.size()));
    for (int v = 1; v <= n; ++v) {
      EXPECT_EQ(list_[static_cast<size_t>(v)].value, c.values[static_cast<size_t>(v - 1)]);
      EXPECT_EQ(list_from(list_[static_cast<size_t>(v)].last, links_),
                c.lists[static_cast<size_t>(v - 1)])
          << "value " << c.values[static_cast<size_t>(v - 1)];
    }
    // A record linked to itself belongs to no list.
    for (int i : c.alone) EXPECT_EQ(links_[static_cast<size_t>(i)], i);
  }
  // An empty chain has no values.
  EXPECT_EQ(split_chain_by_glyph(FontChainHead{}, links_.data(), chars_.data(), list_.data()), 0);
}

TEST_F(FontChains, AChainHoldsAtMost999Values) {
  struct Case {
    int values;
    bool by_glyph;
    int want;  // the count, or the error
  };
  // 999 distinct values fit; the 1000th raises 5005 when splitting by glyph and 5001 when
  // splitting by class.
  const Case cases[] = {{999, true, 999}, {1000, true, 5005}, {999, false, 999}, {1000, false, 5001}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values);
    chars_.assign(static_cast<size_t>(c.values), CharRecord{});
    for (int i = 0; i < c.values; ++i) {
      CharRecord& r = chars_[static_cast<size_t>(i)];
      r.code = 'e';
      // Numbering from 1 keeps every record off value 0, so each record adds a new value.
      r.glyph_id = static_cast<uint16_t>(i + 1);
      r.font_class = static_cast<int16_t>(i + 1);
    }
    links_.assign(chars_.size(), 0);
    heads_.assign(kFontChainHeads, FontChainHead{});
    list_.assign(kFontSubChains, FontSubChain{});
    build_code_chains(count(), false, false, false, heads_.data(), chars_.data(), links_.data());
    const FontChainHead h = heads_[static_cast<size_t>(code_chain_index('e'))];
    // run_guarded returns the split's count, or the error code when the split raises.
    const int got = run_guarded([&] {
      return c.by_glyph ? split_chain_by_glyph(h, links_.data(), chars_.data(), list_.data())
                        : split_chain_by_class(h, chars_.data(), links_.data(), list_.data());
    });
    EXPECT_EQ(got, c.want);
  }
}

// link_group_records links the records of groups 1 up to the count given. Records of groups 0, -1
// and 3, and the deleted record, are left linked to themselves.
TEST_F(FontChains, GroupRecordsAreLinkedPerGroupWithoutDeletedOrForeignOnes) {
  struct Item {
    int group;
    bool deleted;
  };
  const Item items[] = {{1, false}, {2, false}, {1, false}, {0, false}, {-1, false},
                        {2, false}, {1, true},  {3, false}, {1, false}};
  for (const Item& it : items) {
    CharRecord r{};
    r.code = 'a';
    r.font_class = static_cast<int16_t>(it.group);
    if (it.deleted) r.line_flags = kLineDeleted;
    chars_.push_back(r);
  }
  links_.assign(chars_.size(), 0);
  // The 99s mark entries the call does not write.
  std::vector<int16_t> last(4, 99);
  link_group_records(2, chars_.data(), last.data(), links_.data(), count());
  // Group 0 is written as empty, -1, even though record 3 has group 0.
  EXPECT_EQ(last[0], -1);
  EXPECT_EQ(list_from(last[1], links_), (std::vector<int>{0, 2, 8}));
  EXPECT_EQ(list_from(last[2], links_), (std::vector<int>{1, 5}));
  EXPECT_EQ(last[3], 99);  // past the group count: untouched
  for (int i : {3, 4, 6, 7}) EXPECT_EQ(links_[static_cast<size_t>(i)], i) << i;
}

// ---- work groups from words ----------------------------------------------------------------------

TEST_F(FontChains, WordsSharingStoredGlyphsGrowIntoOneGroup) {
  // Two slant values; a word given 0 has no known slant.
  constexpr int kUpright = 1, kItalic = 5;
  struct W {
    const char* text;
    int font;   // fonts 1 and 2: the same size, different stored glyphs
    int slant;
    int group;  // expected; -1 refused
  };
  struct Case {
    const char* what;
    std::vector<W> words;
    int groups;
  };
  // A word of the other slant that shares glyphs with a group is refused: its records get -1 and
  // are deleted. A word with no slant takes the slant first met in its group, here italic, so the
  // upright "he" is refused.
  const Case cases[] = {
      {"shared letters", {{"the", 1, kUpright, 1}, {"then", 1, kUpright, 1}, {"he", 1, kUpright, 1}}, 1},
      {"the same word in two fonts", {{"the", 1, kUpright, 1}, {"the", 2, kUpright, 2}}, 2},
      {"no letter in common", {{"the", 1, kUpright, 1}, {"mix", 1, kUpright, 2}}, 2},
      // "mug" shares nothing with "the" but "hum" links it in.
      {"through a third word", {{"the", 1, kUpright, 1}, {"mug", 1, kUpright, 1}, {"hum", 1, kUpright, 1}}, 1},
      {"italic linked to upright", {{"the", 1, kUpright, 1}, {"then", 1, kItalic, -1}}, 1},
      {"upright linked to italic", {{"then", 1, kItalic, 1}, {"the", 1, kUpright, -1}}, 1},
      {"no slant takes the first known", {{"the", 1, 0, 1}, {"then", 1, kItalic, 1}, {"he", 1, kUpright, -1}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    chars_.clear();
    std::vector<std::vector<int>> idx;
    // Both fonts have capitals 30 and x-height 20, so only their stored glyph numbers differ.
    for (const W& w : c.words) idx.push_back(word(w.text, Font{w.font, 30, 20, w.slant}));
    link_by_glyph();
    EXPECT_EQ(group_all(), c.groups);
    for (size_t k = 0; k < c.words.size(); ++k) {
      const int want = c.words[k].group;
      for (int i : idx[k]) {
        EXPECT_EQ(group_of(i), want) << c.words[k].text << " record " << i;
        // A record counts as refused exactly when it has been deleted.
        EXPECT_EQ((chars_[static_cast<size_t>(i)].line_flags & kLineDeleted) != 0, want == -1)
            << c.words[k].text;
      }
    }
  }
}

TEST_F(FontChains, ALoneGlyphStartsAGroupOnlyWhenItMeasuresTheFont) {
  struct Case {
    const char* text;
    int want;   // group_words' answer
  };
  // 'x' is x-high on the baseline, 'H' is as tall as the font, '.' neither;
  // none of them shares its stored glyph.
  const Case cases[] = {{"x", 1}, {"H", 1}, {".", 0}, {"-", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    chars_.clear();
    // '-' gets the same x-high record from height_of as 'x', yet it is expected to start no group,
    // so height alone does not decide.
    word(c.text, Font{1, 30, 20, 1});
    link_by_glyph();
    int groups = 0;
    // The answer, the counter and the record's group all agree: 1 when a group starts, 0 when none
    // does.
    EXPECT_EQ(group_words(0, &groups, chars_.data(), links_.data(), count()), c.want);
    EXPECT_EQ(groups, c.want);
    EXPECT_EQ(group_of(0), c.want);
  }
}

TEST_F(FontChains, GroupWordsStopsAtTheLastGroupSlot) {
  word("the", Font{1, 30, 20, 1});
  link_by_glyph();
  // With the counter at 499 no group starts: the answer is -1 and nothing changes. At 498 the new
  // group takes number 499, the highest one handed out.
  int groups = 499;
  EXPECT_EQ(group_words(0, &groups, chars_.data(), links_.data(), count()), -1);
  EXPECT_EQ(groups, 499);
  EXPECT_EQ(group_of(0), 0);
  groups = 498;
  EXPECT_EQ(group_words(0, &groups, chars_.data(), links_.data(), count()), 1);
  EXPECT_EQ(groups, 499);
  // The word's last letter also joins group 499.
  EXPECT_EQ(group_of(2), 499);
}

TEST_F(FontChains, ADeletedRecordEndsItsWordsShareOfTheGroup) {
  const std::vector<int> w = word("there", Font{1, 30, 20, 1});
  // w[2] is the first 'e'; deleting it also keeps it off the glyph chains.
  chars_[static_cast<size_t>(w[2])].line_flags |= kLineDeleted;
  link_by_glyph();
  int groups = 0;
  // The walk along the word stops at the deleted record, which gets -1; the letters after it keep
  // 0 although they belong to the same word.
  EXPECT_EQ(group_words(0, &groups, chars_.data(), links_.data(), count()), 1);
  EXPECT_EQ(group_of(w[0]), 1);
  EXPECT_EQ(group_of(w[1]), 1);
  EXPECT_EQ(group_of(w[2]), -1);
  EXPECT_EQ(group_of(w[3]), 0);
  EXPECT_EQ(group_of(w[4]), 0);
}

TEST_F(FontChains, GroupWordsRaisesOnBrokenWordsAndTooDeepWalks) {
  // A letter shared with a record whose word has no start after a word end.
  word("the", Font{1, 30, 20, 1});
  const std::vector<int> broken = word("he", Font{1, 30, 20, 1});
  // ~ promotes the flag to int, so the cast brings the mask back to the 16-bit field's type.
  chars_[static_cast<size_t>(broken[0])].line_flags &= static_cast<uint16_t>(~kLineWordStart);
  link_by_glyph();
  int groups = 0;
  // Reaching the 'h' of the second word through its shared glyph, and finding no word start there,
  // raises 5003.
  EXPECT_EQ(run_guarded([&] { return group_words(0, &groups, chars_.data(), links_.data(), count()); }),
            5003);

  // One-letter words sharing one glyph, each reached from the one before:
  // the walk's stack holds one entry per word but the last.
  struct Case {
    int words;
    int want;
  };
  // Every word's single 'H' shares one glyph, so the walk nests one level per word: 1001 words
  // fit, and 1002 raise 5004.
  for (const Case& c : {Case{1001, 1}, Case{1002, 5004}}) {
    SCOPED_TRACE(c.words);
    chars_.clear();
    pen_ = 0;
    for (int k = 0; k < c.words; ++k) word("H", Font{1, 30, 20, 1});
    link_by_glyph();
    groups = 0;
    EXPECT_EQ(run_guarded([&] { return group_words(0, &groups, chars_.data(), links_.data(), count()); }),
              c.want);
    if (c.want == 1) {
      // On success every record joins the one group.
      for (int i = 0; i < count(); ++i) ASSERT_EQ(group_of(i), 1) << i;
    }
  }
}

// The page pass over two fonts that share no glyphs makes two work groups, numbered in the order
// the fonts first appear.
TEST_F(FontChains, ThePagePassMeasuresEachGroupApart) {
  // Font 1: capitals 30, x-height 20; font 2: 44 and 30, its own glyphs.
  const Font small{1, 30, 20, 1}, large{2, 44, 30, 1};
  for (const char* w : {"The", "then", "hat", "Bath"}) word(w, small);
  for (const char* w : {"The", "then", "hat"}) word(w, large);
  // The pass gets one work slot per record, plus group, chain head and sub-chain slots.
  std::vector<int16_t> work(chars_.size());
  std::vector<FontClass> groups(kFontGroupSlots);
  std::vector<FontChainHead> heads(kFontChainHeads);
  std::vector<FontSubChain> list(kFontSubChains);
  LineContext ctx{};
  ctx.char_records = chars_.data();
  ctx.batch_count = count();
  ctx.char_capacity = count();
  ctx.record_work = work.data();
  ctx.font_groups = groups.data();
  ctx.chain_heads = heads.data();
  ctx.chain_links = list.data();
  font_groups_page(&ctx);
  ASSERT_EQ(ctx.font_work_count, 2);
  for (int i = 0; i < count(); ++i) {
    // By word()'s glyph numbering this recovers the font id, which should equal the group number.
    const int font = chars_[static_cast<size_t>(i)].glyph_id / 100;
    EXPECT_EQ(group_of(i), font) << i;
  }
  EXPECT_EQ(groups[1].cap_height, 30);
  EXPECT_EQ(groups[1].x_height, 20);
  EXPECT_EQ(groups[2].cap_height, 44);
  EXPECT_EQ(groups[2].x_height, 30);
  // The sample counts equal each group's letter count: 3 + 4 + 3 + 4 = 14 for the small font and 3
  // + 4 + 3 = 10 for the large one.
  EXPECT_EQ(groups[1].samples, 14);
  EXPECT_EQ(groups[2].samples, 10);
}

TEST_F(FontChains, AGroupWithoutCapitalsTakesItsCapHeightFromTallGlyphs) {
  // Digits reach the digit line only: they are tall glyphs, not capitals.
  ASSERT_TRUE(code_shape_props('2') & kShapeDigitTop);
  ASSERT_FALSE(code_shape_props('2') & (kShapeCapTop | kShapeAscenderTop | kShapeFullHeight));
  struct Case {
    const char* what;
    std::vector<const char*> words;
    int cap_height, cap_samples;
  };
  // Without capitals, the cap height comes from the twelve digits at 28, and the count is stored
  // negated as -12. With capitals only the three letters of "HOH" count, giving 30 and 3.
  const Case cases[] = {
      {"digits and small letters", {"2024", "on", "2025", "no", "2026"}, 28, -12},
      {"with capitals", {"2024", "HOH", "on", "2025"}, 30, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    chars_.clear();
    for (const char* w : c.words) word(w, Font{1, 30, 20, 1});
    // Digits of this face stand a little lower than its capitals.
    for (CharRecord& r : chars_) {
      if (r.code >= '0' && r.code <= '9') {
        r.height = 28;
        r.top = kBaseline - 28;
      }
    }
    links_.assign(chars_.size(), 0);
    // Each record links to the next and the last back to 0, making one circular list over the
    // batch for the stats walk from record 0.
    for (int i = 0; i < count(); ++i) links_[static_cast<size_t>(i)] = static_cast<int16_t>((i + 1) % count());
    FontClass group{};
    EXPECT_EQ(fill_font_stats_scaled(0, &group, chars_.data(), links_.data()), 0);
    EXPECT_EQ(group.cap_height, c.cap_height);
    EXPECT_EQ(group.cap_samples, c.cap_samples);
    // In both cases the x-height comes from the small letters at 20.
    EXPECT_EQ(group.x_height, 20);
  }
}

TEST_F(FontChains, CsOfTheEShapeBecomeEOnlyInAClassWithEnoughCs) {
  // Twenty 'e' with low detail bytes 58..62; plain 'c' at 45 and four 'c'
  // whose detail lies among the e's (60, 61) and whose high byte is the e's.
  struct Case {
    int plain_cs;
    bool changed;
  };
  // With seven plain 'c' the four 'c' with e-like detail become 'e'; with six they stay 'c'.
  for (const Case& c : {Case{7, true}, Case{6, false}}) {
    SCOPED_TRACE(c.plain_cs);
    chars_.clear();
    auto add = [&](int code, int lo, int hi) {
      CharRecord r{};
      r.code = static_cast<int16_t>(code);
      // The high and low bytes of shape_detail are set separately.
      r.shape_detail = static_cast<uint16_t>((hi << 8) | lo);
      r.font_class = 1;
      r.height = 20;
      r.width = 14;
      r.line_flags = kLineWordStart | kLineWordEnd;
      chars_.push_back(r);
    };
    // The 'e' low bytes cycle from 58 to 62, four of each.
    for (int k = 0; k < 20; ++k) add('e', 58 + k % 5, 12);
    for (int k = 0; k < c.plain_cs; ++k) add('c', 45, 5);
    const int first_odd = count();
    for (int lo : {60, 60, 61, 61}) add('c', lo, 12);
    LineContext ctx{};
    ctx.char_records = chars_.data();
    ctx.batch_count = count();
    ctx.char_capacity = count();
    // The pass answers 1 whether or not it changes any record.
    EXPECT_EQ(recheck_c_e_by_detail(&ctx), 1);
    for (int i = 0; i < count(); ++i) {
      const CharRecord& r = chars_[static_cast<size_t>(i)];
      const bool odd = i >= first_odd;
      const int want = i < 20 ? 'e' : (odd && c.changed ? 'e' : 'c');
      EXPECT_EQ(r.code, want) << i;
      // Flag bit 0x800000 is set exactly on the records that were changed.
      EXPECT_EQ((r.flags & 0x800000u) != 0, odd && c.changed) << i;
    }
  }
}

TEST_F(FontChains, AGroupsPitchIsMeasuredFromFifteenPairsOnAndALineFromFewer) {
  // Letters of one group in typewriter cells 20 pixels apart, one word:
  // four pairs measure a line (group 0) but not a group of the batch.
  struct Case {
    int group;  // 0: the current line
    int letters;
    int pitch;
  };
  // 15 letters give 14 pairs, too few for a group, while 16 give 15 pairs and the pitch of 20. For
  // the line, 5 letters (4 pairs) are enough and 3 (2 pairs) are not.
  const Case cases[] = {{1, 15, 0}, {1, 16, 20}, {1, 31, 20}, {1, 5, 0}, {0, 5, 20}, {0, 3, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "group " << c.group << ", " << c.letters << " letters");
    chars_.clear();
    for (int k = 0; k < c.letters; ++k) {
      CharRecord r{};
      // Codes cycle through seven lower-case letters, each 14 wide in a 20-pixel cell.
      r.code = "nuhmaoe"[k % 7];
      r.height = 20;
      r.top = kBaseline - 20;
      r.width = 14;
      r.left = static_cast<int16_t>(100 + 20 * k);
      // The line case keeps class 0, and line_start 0 makes the whole batch the current line.
      r.font_class = static_cast<int16_t>(c.group == 0 ? 0 : 1);
      if (k == 0) r.line_flags |= kLineWordStart;
      if (k + 1 == c.letters) r.line_flags |= kLineWordEnd;
      chars_.push_back(r);
    }
    links_.assign(chars_.size(), 0);
    for (int i = 0; i < count(); ++i) links_[static_cast<size_t>(i)] = static_cast<int16_t>((i + 1) % count());
    std::vector<FontClass> groups(kFontGroupSlots);
    // The 99s show that a measurement that finds no pitch still writes 0.
    groups[static_cast<size_t>(c.group)].pitch = 99;  // overwritten by every measurement
    groups[static_cast<size_t>(c.group)].pitch_alt = 99;
    LineContext ctx{};
    ctx.char_records = chars_.data();
    ctx.batch_count = count();
    ctx.char_capacity = count();
    // The work array carries the circular list built above.
    ctx.record_work = links_.data();
    ctx.font_groups = groups.data();
    ctx.font_work_count = 1;
    ctx.line_start = 0;
    ctx.dpi = 300;
    group_pitch(&ctx, c.group);
    const FontClass& f = groups[static_cast<size_t>(c.group)];
    // With no digits in the batch, the digit-pair pitch stays 0.
    EXPECT_EQ(f.pitch_alt, 0);  // no digit pairs
    EXPECT_EQ(f.pitch, c.pitch);
  }
}

}  // namespace

