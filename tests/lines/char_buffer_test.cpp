// The page character buffer: appending, editing, walking, text of a run
// and intermediate batches.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "2_records/glyph_store.h"
#include "2_records/page_glyph_store.h"
#include "page_fixture.h"

namespace {

using CharBuffer = PageFixture;

// Each unforced call appends nothing on an empty buffer or right after a line end, and the forced
// call on an empty line writes one record carrying kLineWordEnd | kLineEnd. After add('a'), the
// unforced call appends record 2 with no line flags. That raises lines_in_buffer to 2, counting
// both line ends, and resets chars_in_line to 0.
TEST_F(CharBuffer, LineEndIsAppendedOnlyAfterCharactersUnlessForced) {
  CharBufferModule& b = char_buffer_state();
  char_append_line_end(0);
  EXPECT_EQ(b.char_count, 0);
  char_append_line_end(1);
  ASSERT_EQ(b.char_count, 1);
  EXPECT_EQ(b.char_buffer[0].line_flags, kLineWordEnd | kLineEnd);
  char_append_line_end(0);
  EXPECT_EQ(b.char_count, 1);
  add('a');
  char_append_line_end(0);
  EXPECT_EQ(b.char_count, 3);
  EXPECT_EQ(b.char_buffer[2].line_flags, 0);
  EXPECT_EQ(b.lines_in_buffer, 2);
  EXPECT_EQ(b.chars_in_line, 0);
}

// A gap record has code 238 and width 1, and its height is the third argument. With chars_in_line
// set to one below char_line_limit, the second gap is refused and char_count stays 1.
TEST_F(CharBuffer, GapRecordRespectsTheLineLimit) {
  CharBufferModule& b = char_buffer_state();
  char_append_gap(10, 20, 30);
  ASSERT_EQ(b.char_count, 1);
  EXPECT_EQ(b.char_buffer[0].code, 238);
  EXPECT_EQ(b.char_buffer[0].width, 1);
  EXPECT_EQ(b.char_buffer[0].height, 30);
  b.chars_in_line = b.char_line_limit - 1;
  char_append_gap(10, 40, 30);
  EXPECT_EQ(b.char_count, 1);
}

// Opening 2 slots at index 1 of "abcd" returns a pointer to slot 1 and raises both counters by 2
// (4 to 6, 7 to 9). 'b' moves from 1 to 3 and 'd' from 3 to 5.
TEST_F(CharBuffer, MakeRoomOpensAndClosesSlots) {
  CharBufferModule& b = char_buffer_state();
  for (char c : std::string("abcd")) add(c);
  int count = b.char_count;
  int second = 7;
  CharRecord* slot = char_buffer_make_room(1, 2, &count, &second);
  ASSERT_EQ(slot, b.char_buffer + 1);
  EXPECT_EQ(count, 6);
  EXPECT_EQ(second, 9);
  EXPECT_EQ(b.char_buffer[3].code, 'b');
  EXPECT_EQ(b.char_buffer[5].code, 'd');
  // Removing takes the records before the index away again.
  EXPECT_EQ(char_buffer_make_room(3, -2, &count, &second), nullptr);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(b.char_buffer[1].code, 'b');
  // Refused: nothing to do, or the buffer would be too full.
  EXPECT_EQ(char_buffer_make_room(1, 0, &count, &second), nullptr);
  // Asking for a whole capacity of extra records when 4 are already in use is refused, and count
  // is left at 4.
  EXPECT_EQ(char_buffer_make_room(1, b.char_capacity, &count, &second), nullptr);
  EXPECT_EQ(count, 4);
}

// After 249 characters, the first insertion is accepted and the identical second one is refused.
// An inserted slot counts toward the line's total, and the limit falls between the two calls.
TEST_F(CharBuffer, MakeRoomRefusesALineOverItsLimit) {
  CharBufferModule& b = char_buffer_state();
  for (int i = 0; i < 249; ++i) add('x');
  int count = b.char_count;
  int second = 0;
  EXPECT_NE(char_buffer_make_room(5, 1, &count, &second), nullptr);
  EXPECT_EQ(char_buffer_make_room(5, 1, &count, &second), nullptr);
}

// One scenario for split_word_at_widest_gap. The gap after record i is lefts[i + 1] - (lefts[i] +
// 10), and after_split lists the line_flags expected afterwards.
struct GapCase {
  const char* name;
  std::vector<int> lefts;  // each record 10 wide
  std::vector<uint16_t> flags;
  int split_result;
  std::vector<uint16_t> after_split;
};

// In "one widest", lefts 0, 13, 30 give gaps 3 and 7, so the 7 gap breaks: record 1 gains flag 2
// and record 2 gains flag 1. Gaps of 0 or -2 never break. In "two equal", gaps 5, 0, 5 break both
// 5 gaps, yet the result is still 1, not the number of breaks.
TEST(CharBufferWords, SplitAtWidestGapBreaksEveryWidestGap) {
  const GapCase cases[] = {
      {"no positive gap", {0, 10, 20}, {1, 0, 2}, 0, {1, 0, 2}},
      {"overlap only", {0, 8, 16}, {1, 0, 2}, 0, {1, 0, 2}},
      {"one widest", {0, 13, 30}, {1, 0, 2}, 1, {1, 2, 1 | 2}},
      {"two equal", {0, 15, 25, 40}, {1, 0, 0, 2}, 1, {1 | 2, 1, 2, 1 | 2}},
  };
  for (const GapCase& c : cases) {
    std::vector<CharRecord> r(c.lefts.size());
    for (size_t i = 0; i < r.size(); ++i) {
      r[i].left = static_cast<int16_t>(c.lefts[i]);
      r[i].width = 10;
      r[i].line_flags = c.flags[i];
    }
    EXPECT_EQ(split_word_at_widest_gap(r.data(), static_cast<int>(r.size())), c.split_result) << c.name;
    for (size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r[i].line_flags, c.after_split[i]) << c.name << " " << i;
  }
}

// Lefts 0, 14, 35, 49 at width 10 give gaps 4, 11, 4. Both narrowest gaps of 4 join: records 0 and
// 2 lose flag 2, and records 1 and 3 lose flag 1. The 11 gap keeps its flags.
TEST(CharBufferWords, JoinAtNarrowestGapRemovesItsBreaks) {
  std::vector<CharRecord> r(4);
  const int lefts[] = {0, 14, 35, 49};
  const uint16_t flags[] = {1 | 2, 1 | 2, 1 | 2, 1 | 2};
  for (int i = 0; i < 4; ++i) {
    r[i].left = static_cast<int16_t>(lefts[i]);
    r[i].width = 10;
    r[i].line_flags = flags[i];
  }
  EXPECT_EQ(join_word_at_narrowest_gap(r.data(), 4), 1);
  EXPECT_EQ(r[0].line_flags, 1);
  EXPECT_EQ(r[1].line_flags, 2);
  EXPECT_EQ(r[2].line_flags, 1);
  EXPECT_EQ(r[3].line_flags, 2);
  std::vector<CharRecord> none(2);
  // Zeroed records have no breaks to remove, so the join reports 0.
  EXPECT_EQ(join_word_at_narrowest_gap(none.data(), 2), 0);
}

// The walk from 'a' ends at the first deleted record, r + 2, before reaching the newline at r + 4.
// A kLineEnd on 'b' gives the same end, one past the flagged record. With nothing after 'c', the
// end argument r + 6 comes back.
TEST(CharBufferWalk, FindWordEnd) {
  CharRecord r[6] = {};
  r[0].code = 'a';
  r[1].code = 'b';
  r[2].code = 'x';
  r[2].line_flags = kLineDeleted;
  r[3].code = 'y';
  r[3].line_flags = kLineDeleted;
  r[4].code = 10;
  r[5].code = 'c';
  EXPECT_EQ(char_find_word_end(r, r + 6), r + 2);  // over the deleted records
  EXPECT_EQ(char_find_word_end(r + 4, r + 6), r + 4);
  r[1].line_flags = kLineEnd;
  EXPECT_EQ(char_find_word_end(r, r + 6), r + 2);
  EXPECT_EQ(char_find_word_end(r + 5, r + 6), r + 6);
}

// Backwards from r + 4, the walk passes the deleted 'b', the gap code 238 and the newline to reach
// 'a'. When it reaches its first argument (r + 1), that argument is returned. char_first_visible
// returns its end argument when nothing before it is visible.
TEST(CharBufferWalk, VisibleRecords) {
  CharRecord r[5] = {};
  r[0].code = 'a';
  r[1].code = 10;
  r[2].code = 238;
  r[3].code = 'b';
  r[3].line_flags = kLineDeleted;
  r[4].code = 0;
  EXPECT_EQ(char_prev_visible(r, r + 4), r + 0);
  EXPECT_EQ(char_prev_visible(r + 1, r + 4), r + 1);
  EXPECT_EQ(char_prev_visible(r, r + 5), r + 4);  // empty records are not skipped
  EXPECT_EQ(char_first_visible(r + 1, r + 5), r + 4);
  EXPECT_EQ(char_first_visible(r + 1, r + 4), r + 4);
}

struct TextCase {
  const char* name;
  int options;
  const char* expected;
};

// Reject code 255 and the uncertain 'b' are each replaced by the "#" string by default, written as
// is with the AsIs options, or omitted with the Drop options. kTextNoSpaces also removes the
// spaces that word starts would bring.
TEST_F(CharBuffer, CharsToTextOptions) {
  add('a', kLineWordStart);
  add(255);
  add('b', kLineWordEnd | kLineUncertain);
  add('-', kLineWordStart | kLineWordEnd | kLineEnd);
  add(0);
  add('c', kLineWordStart | kLineWordEnd);
  const CharBufferModule& b = char_buffer_state();
  const TextCase cases[] = {
      // The emptied record before 'c' is no line end, so a space comes.
      {"substitutes", 0, "a## - c"},
      {"as is", kTextRejectAsIs | kTextUncertainAsIs, "a\xFF" "b - c"},
      {"dropped", kTextRejectDrop | kTextUncertainDrop, "a - c"},
      {"no spaces", kTextRejectDrop | kTextUncertainDrop | kTextNoSpaces, "a-c"},
  };
  for (const TextCase& c : cases) {
    char out[32];
    // The return value is the number of bytes written, so the output is compared by that length
    // rather than by a terminator.
    const int n = chars_to_text(b.char_buffer, b.char_buffer + b.char_count, c.options, out, sizeof out, "#");
    EXPECT_EQ(std::string(out, static_cast<size_t>(n)), c.expected) << c.name;
  }
}

// 'b' starts a word but follows a record with kLineEnd, so no space is written. STREQ also shows
// the result is NUL-terminated.
TEST_F(CharBuffer, CharsToTextAfterLineEndWritesNoSpace) {
  add('a', kLineWordStart | kLineWordEnd | kLineEnd);
  add('b', kLineWordStart | kLineWordEnd);
  const CharBufferModule& b = char_buffer_state();
  char out[8];
  EXPECT_EQ(chars_to_text(b.char_buffer, b.char_buffer + 2, 0, out, sizeof out, nullptr), 2);
  EXPECT_STREQ(out, "ab");
}

// One byte of the capacity is always kept for the terminator: capacity 1 gives 0 characters and a
// lone NUL, and capacity 4 gives "abc".
TEST_F(CharBuffer, CharsToTextCapacity) {
  word("abcdef");
  const CharBufferModule& b = char_buffer_state();
  char out[8] = "zzzzzzz";
  EXPECT_EQ(chars_to_text(b.char_buffer, b.char_buffer + 6, 0, out, 1, nullptr), 0);
  EXPECT_EQ(out[0], '\0');
  EXPECT_EQ(chars_to_text(b.char_buffer, b.char_buffer + 6, 0, out, 4, nullptr), 3);
  EXPECT_STREQ(out, "abc");
}

// A set code has no single character, so its display name is written in its place.
TEST_F(CharBuffer, SetReadsAsItsName) {
  add(272, kLineWordStart | kLineWordEnd);
  const CharBufferModule& b = char_buffer_state();
  char out[16];
  chars_to_text(b.char_buffer, b.char_buffer + 1, 0, out, sizeof out, nullptr);
  EXPECT_STREQ(out, "<l-1>");
}

TEST_F(CharBuffer, InitialLetterJoinsTheNextWord) {
  // add returns the new record, so its font class can be set directly.
  add('T', kLineWordStart | kLineWordEnd | kLineInitial).font_class = 0;
  char_append_line_end(0);
  CharRecord& h = add('h', kLineWordStart);
  h.font_class = 3;
  h.line_flags |= kLineBold;
  add('e', kLineWordEnd);
  end_line();
  // The initial's own line is dropped from the text; the text flow puts
  // the letter back in front of the word it opens.
  EXPECT_EQ(finish_and_decode(), "The\r\n");
  const OutputTables& t = output_tables();
  ASSERT_EQ(t.lines_used, 2);
  EXPECT_TRUE(t.lines[0].flags & kOutDropped);
  EXPECT_FALSE(t.lines[1].flags & kOutDropped);
}

class SmallBuffer : public PageFixture {
 protected:
  SmallBuffer() { capacity_ = 400; }  // a batch every 20 lines
};

// Each line is "ab" plus a newline, 3 records. 19 lines hold 57 records and nothing has been sent
// yet.
TEST_F(SmallBuffer, IntermediateBatchKeepsTheLastLineForTheNext) {
  const CharBufferModule& b = char_buffer_state();
  for (int line = 0; line < 19; ++line) {
    word("ab");
    end_line();
  }
  EXPECT_EQ(b.chars_before_batch, 0);
  word("cd");
  end_line();  // the 20th newline starts a batch
  // 19 lines went out; the last complete line and its newline stay.
  EXPECT_EQ(b.char_count, 3);
  // 57 = 19 × 3 records sent out, now counted before the buffer's first record.
  EXPECT_EQ(b.chars_before_batch, 19 * 3);
  EXPECT_EQ(b.char_buffer[0].code, 'c');
  EXPECT_EQ(b.lines_in_buffer, 1);
  EXPECT_EQ(output_tables().lines_used, 19);
  word("ef");
  end_line();
  std::string expected;
  for (int line = 0; line < 19; ++line) expected += "ab\r\n";
  expected += "cd\r\nef\r\n";
  EXPECT_EQ(finish_and_decode(), expected);
  EXPECT_EQ(output_tables().lines_used, 21);
}

// char_init_from_glyph copies code, alt_code, shape_detail, member_mask, style_slant and
// confidence, and takes id as glyph_id. The stored rows, width and ink never reach the record.
TEST(CharBufferRecords, InitFromGlyphTakesTheReadingAndKeepsTheBox) {
  StoredGlyph stored{};
  stored.id = 517;
  stored.code = 301;  // a set: its flags are the caller's business
  stored.alt_code = 'l';
  stored.shape_detail = 0xA55A;
  stored.member_mask = 0x05;
  stored.style_slant = 0x23;
  stored.confidence = 77;
  stored.rows = 40;  // the stored size never becomes the record's box
  stored.width = 12;
  stored.ink = 99;

  CharRecord r{};
  r.code = 255;
  r.top = 11;
  r.left = 22;
  r.height = 33;
  r.width = 44;
  r.font_class = 3;
  r.flags = 0x100;
  r.line_flags = kLineWordStart | kLineUncertain;
  r.accent = 7;
  r.ink_percent = 55;
  r.median_ink_row = 9;
  r.pass_value = 4;
  r.word_flags = 0x84;
  const CharRecord before = r;

  char_init_from_glyph(&r, &stored);
  EXPECT_EQ(r.code, 301);
  EXPECT_EQ(r.alt_code, 'l');
  EXPECT_EQ(r.shape_detail, 0xA55A);
  EXPECT_EQ(r.member_mask, 0x05);
  EXPECT_EQ(r.style_slant, 0x23);
  EXPECT_EQ(r.confidence, 77);
  EXPECT_EQ(r.glyph_id, 517);

  // After the seven copied fields are put back, a byte-for-byte compare proves the call wrote
  // nothing else.
  CharRecord rest = r;  // every other field as it was
  rest.code = before.code;
  rest.alt_code = before.alt_code;
  rest.shape_detail = before.shape_detail;
  rest.member_mask = before.member_mask;
  rest.style_slant = before.style_slant;
  rest.confidence = before.confidence;
  rest.glyph_id = before.glyph_id;
  EXPECT_EQ(std::memcmp(&rest, &before, sizeof(CharRecord)), 0);
}

}  // namespace
