/*
 * Turns the character buffer of a batch into output line and word records, then finishes the page.
 * alloc_output_tables resets the file-level `tables` and sizes its blocks; it must run before any
 * batch. For each batch, build_word_records walks every line's records from its metrics, opens
 * words, and appends their bytes to the shared text buffer. It calls analyse_output_line on each
 * kept line, which compares the line with the record before it in `tables.lines`. Once every batch
 * is in, deskew_output_records turns the pitch sums into class pitches, shifts all coordinates by
 * the mean line slope and fills in gap_above.
 */
#include "6_lines/output_records.h"

#include <cstdlib>
#include <cstring>

#include "1_base/engine_state.h"
#include "1_base/error.h"
#include "1_base/heap.h"
#include "1_base/intmath.h"
#include "2_records/char_buffer.h"
#include "2_records/char_codes.h"
#include "2_records/font_class.h"
#include "2_records/page_glyph_store.h"
#include "2_records/page_stats.h"
#include "6_lines/allowed_chars.h"

namespace {

// The page's single set of output tables: build_word_records fills it across batches, and
// deskew_output_records finishes it.
OutputTables tables;

// ligature_letters starts its search at the second row, so the space row is never expanded; the
// row with code 0 ends the table.
const LigatureExpansion ligature_rows[] = {
    {32, " "}, {134, "fi"}, {135, "fl"}, {136, "ffl"}, {137, "ff"}, {144, "ffi"}, {0, nullptr},
};


bool is_digit_code(int code) { return code >= '0' && code <= '9'; }
bool is_currency(int code) { return code == '$' || code == 140 || code == 248 || code == 242; }

// Codes outside 1..255 never match, and neither does 0, because the zero byte ends the allowed
// string.
bool in_allowed_string(const uint8_t* allowed, int code) {
  if (code <= 0 || code > 255) return false;
  for (const uint8_t* p = allowed; *p; ++p)
    if (*p == code) return true;
  return false;
}

// Linear search; null for any code without a row, so the caller writes such a code as a single
// byte.
const char* ligature_letters(int code) {
  for (const LigatureExpansion* e = ligature_rows + 1; e->code; ++e)
    if (static_cast<int>(e->code) == code) return e->letters;
  return nullptr;
}

// Null when the class table is absent or the index lies outside 0..kFontClassSlots-1, so callers
// may pass any record's font_class.
const FontClass* font_class_at(int index) {
  const FontClassTable& t = font_class_table();
  if (!t.font_classes || index < 0 || index >= kFontClassSlots) return nullptr;
  return &t.font_classes[index];
}

// 0 for a missing class; a positive pitch marks a word fixed-pitch at word start.
int class_pitch_of(int index) {
  const FontClass* fc = font_class_at(index);
  return fc ? fc->pitch : 0;
}

// Builder state of one line.
struct LineBuild {
  // The output line that words are counted into.
  TextLineRecord* line;
  TextWordRecord* word = nullptr;        // the word being filled
  // Target of the not-in-dictionary and doubtful flags; it can lie earlier than `word` when forced
  // breaks have split a flagged word.
  TextWordRecord* last_start = nullptr;  // word begun at the last word-start flag
  bool start_next = true;                // the next record starts a word
  // Index 0 counts uncertain records, 1 re-checked records and 2 font misfits, as note_counted
  // receives them; holders keep the word current at each one's latest count.
  int counts[3] = {0, 0, 0};             // uncertain, re-checked, font misfit
  TextWordRecord* holders[3] = {nullptr, nullptr, nullptr};
  // Buffer index of the word's first record, so a word that is only '.' never gets kWordEndsInDot.
  int first_record_of_word = 0;
};

// The 255-byte cap is checked first, so an overlong word is truncated silently; only a full text
// buffer throws, with the caller's error code.
void append_text_byte(TextWordRecord* word, uint8_t byte, EngineErrorCode error_code) {
  OutputTables& t = tables;
  // A word's length is one byte; what does not fit is left out.
  if (word->length == 255) return;
  if (t.text_used >= t.text_size) throw_error(error_code);
  t.text[t.text_used++] = byte;
  ++word->length;
}

// The first byte reports first_error and every later byte next_error, so a failure inside a
// ligature expansion or stored string can be told apart.
void append_text(TextWordRecord* word, const char* text, EngineErrorCode first_error,
                 EngineErrorCode next_error) {
  for (int i = 0; text[i]; ++i)
    append_text_byte(word, static_cast<uint8_t>(text[i]), i == 0 ? first_error : next_error);
}

// A later count of the same kind overwrites the holder, so only the latest word is remembered.
void note_counted(LineBuild& lb, int which) {
  ++lb.counts[which];
  lb.holders[which] = lb.word;
}

// At a word end: decide which words become doubtful.
void settle_doubtful(LineBuild& lb) {
  // The word at the last word-start flag becomes doubtful when any kind was counted twice, when
  // the counted kinds sit in different words, or when that word is not in the dictionary.
  // Otherwise each holder becomes doubtful. Example: one uncertain record in word A and one
  // re-checked record in word B set `different`, so only last_start is flagged.
  const int total = lb.counts[0] + lb.counts[1] + lb.counts[2];
  if (total > 0) {
    TextWordRecord* holder = nullptr;
    bool different = false;
    for (int i = 0; i < 3; ++i) {
      if (!lb.counts[i]) continue;
      if (holder && lb.holders[i] != holder) different = true;
      holder = lb.holders[i];
    }
    const bool several = lb.counts[0] > 1 || lb.counts[1] > 1 || lb.counts[2] > 1;
    const bool unknown = lb.last_start && (lb.last_start->flags & kWordNotInDictionary);
    if (several || different || unknown) {
      if (lb.last_start) lb.last_start->flags |= kWordDoubtful;
    } else {
      for (int i = 0; i < 3; ++i)
        if (lb.counts[i] && lb.holders[i]) lb.holders[i]->flags |= kWordDoubtful;
    }
  }
  // The counts are cleared on every call, including calls that counted nothing, so the next word
  // starts fresh.
  for (int i = 0; i < 3; ++i) {
    lb.counts[i] = 0;
    lb.holders[i] = nullptr;
  }
}

// Whether a record that is no word end must still end its word.
bool forced_break(const CharRecord& r, const CharRecord* next) {
  // A gap always breaks; with no next record the remaining rules cannot apply. A digit breaks
  // before a non-digit other than ',', so "12a" splits after the 2 while "1,000" does not split at
  // the 1.
  if (r.code == kCodeGap) return true;
  if (!next) return false;
  if (is_digit_code(r.code) && !is_digit_code(next->code) && next->code != ',') return true;
  const uint16_t doubtful = static_cast<uint16_t>(kLineUncertain) | kLineRechecked | kLineFontMisfit;
  // A doubtful flag on either side isolates the record, so doubt stays confined to the smallest
  // word.
  if ((r.line_flags & doubtful) || (next->line_flags & doubtful)) return true;
  const uint16_t style = static_cast<uint16_t>(kLineBold) | static_cast<uint16_t>(kLineUnderlined);
  if ((r.line_flags & style) != (next->line_flags & style)) return true;
  if ((r.code == '.') != (next->code == '.')) return true;
  if ((r.code == kCodeString) != (next->code == kCodeString)) return true;
  return false;
}

// Records a line pass emptied or moved behind the line end (a joined
// underline line, a dropped sign): they hold no text of the line.
bool out_of_line(const CharRecord& r) {
  return r.code == kCodeEmpty || (r.line_flags & kLineDeleted);
}

// The record after `i` within the line, skipping emptied and deleted
// records; null at the line's end.
const CharRecord* next_in_line(const CharRecord* buf, int i, int count) {
  if (buf[i].line_flags & kLineEnd) return nullptr;
  for (int j = i + 1; j < count; ++j) {
    const CharRecord& r = buf[j];
    if (out_of_line(r)) continue;
    if (r.code == kCodeNewline) return nullptr;
    if (r.code == kCodeGap && (r.line_flags & kLineEnd)) return nullptr;
    return &r;
  }
  return nullptr;
}

// Looks at the line up to its newline or its line-end record, skipping emptied records. It fails
// as soon as one record is neither a reject nor a gap, and it succeeds only when at least one
// record was seen. *rejects counts the rejects only, not the gaps.
bool line_is_rejects_only(const CharRecord* buf, int first, int count, int* rejects) {
  int n = 0;
  *rejects = 0;
  for (int i = first; i < count; ++i) {
    const CharRecord& r = buf[i];
    if (r.code == kCodeNewline) break;
    if (out_of_line(r)) continue;
    if (r.code != kCodeReject && r.code != kCodeGap) return false;
    if (r.code == kCodeReject) ++*rejects;
    ++n;
    if (r.line_flags & kLineEnd) break;
  }
  return n > 0;
}

// Only classes 1 and up are voted on. A class takes part when its count is more than a quarter of
// the largest, and the tallest of those wins. Example: counts 10 and 2 leave out the second class
// (8 <= 10), while a count of 3 would let it in (12 > 10).
int dominant_height(const int16_t* histogram, int unit, uint8_t* font_class) {
  int largest = 0;
  for (int c = 1; c < kFontClassSlots; ++c)
    if (histogram[c] > largest) largest = histogram[c];
  int best_class = 0;
  int best_height = -1;
  for (int c = 1; c < kFontClassSlots; ++c) {
    if (largest == 0 || histogram[c] * 4 <= largest) continue;
    const FontClass* fc = font_class_at(c);
    int h = fc ? fc->cap_height : 0;
    // A class's height is its cap height, else 4/3 of its x-height, else the line's unit; e.g. an
    // x-height of 21 gives 28.
    if (h <= 0 && fc && fc->x_height > 0) h = fc->x_height * 4 / 3;
    if (h <= 0) h = unit;
    if (h > best_height) {
      best_height = h;
      best_class = c;
    }
  }
  // Reached only for an empty histogram: class 0's height is used and the line's class becomes 0.
  if (best_height < 0) {
    const FontClass* fc = font_class_at(0);
    best_height = fc && fc->cap_height > 0 ? fc->cap_height
                  : fc && fc->x_height > 0 ? fc->x_height * 4 / 3
                                           : unit;
  }
  *font_class = static_cast<uint8_t>(best_class);
  return best_height;
}

// True for the narrow code 255, which build_word_records writes for a ligature letter outside the
// allowed string, for any uncertain word, and for a dot-sized sign standing alone.
bool narrow_sign(uint8_t c, const TextWordRecord& w, bool lone) {
  const uint32_t props = code_shape_props(c);
  if ((props & kShapeNarrow) && c == 255) return true;
  if (w.flags & kWordUncertain) return true;
  return (props & kShapeDotSized) && lone;
}

}  // namespace

OutputTables& output_tables() { return tables; }

// Word slots are the larger of 4000 and 18 per line, and text bytes the larger of 20000 and 20 per
// line; e.g. 300 lines give 5400 word slots and 20000 bytes. The line and text blocks are not
// zeroed, so each line and word record is cleared when it is taken.
void alloc_output_tables(int line_slots) {
  OutputTables& t = tables;
  t = OutputTables{};
  if (line_slots < 1) line_slots = 1;
  BlockHeader* owner = page_list();
  const int word_slots = 18 * line_slots > 4000 ? 18 * line_slots : 4000;
  const int text_size = 20 * line_slots > 20000 ? 20 * line_slots : 20000;
  t.lines = static_cast<TextLineRecord*>(
      engine_alloc(line_slots, sizeof(TextLineRecord), kAllocLargeBlock, owner));
  t.words = static_cast<TextWordRecord*>(
      engine_alloc(word_slots, sizeof(TextWordRecord), kAllocLargeBlock | kAllocZero, owner));
  t.stops = static_cast<TabStop*>(
      engine_alloc(255, sizeof(TabStop), kAllocLargeBlock | kAllocZero, owner));
  t.sets = static_cast<TabSet*>(
      engine_alloc(127, sizeof(TabSet), kAllocLargeBlock | kAllocZero, owner));
  t.class_pitch = static_cast<int32_t*>(
      engine_alloc(kFontClassSlots, sizeof(int32_t), kAllocLargeBlock | kAllocZero, owner));
  t.class_count = static_cast<int16_t*>(
      engine_alloc(kFontClassSlots, sizeof(int16_t), kAllocLargeBlock | kAllocZero, owner));
  t.text = static_cast<uint8_t*>(engine_alloc(1, text_size, kAllocLargeBlock, owner));
  // A single failed block throws kErrNoMemory before any size is recorded.
  if (!t.lines || !t.words || !t.stops || !t.sets || !t.class_pitch || !t.class_count || !t.text)
    throw_error(kErrNoMemory);
  t.line_slots = line_slots;
  t.word_slots = word_slots;
  t.text_size = text_size;
}

void build_word_records(int line_count) {
  OutputTables& t = tables;
  CharBufferModule& b = char_buffer_state();
  const EngineState& e = engine_state();
  PageStats& stats = page_stats();
  const uint8_t* allowed = allowed_string();
  CharRecord* buf = b.char_buffer;
  // Only records below the first unflushed index belong to this batch.
  const int count = b.first_unflushed;

  int16_t histogram[kFontClassSlots];
  // The allowed set follows t.block; a noise line flagged 0x80 in its metrics advances the block
  // and reloads the set.
  set_allowed_chars_by_index(t.block, e.language_bits);

  for (int li = 0; li < line_count; ++li) {
    const LineMetrics& m = b.line_metrics[li];
    // Checked before the first-record test, so a full line table throws even for a line that would
    // be skipped.
    if (t.lines_used >= t.line_slots) throw_error(kErrOutputLineSlots);
    const int first = m.first_record;
    if (first < 0 || first >= count) continue;

    int rejects = 0;
    // A line made only of rejects and gaps writes nothing: its rejects leave the page statistics,
    // it counts as noise, and the line before it gets kOutBreakFollows.
    if (line_is_rejects_only(buf, first, count, &rejects)) {
      stats.chars -= rejects;
      stats.rejects -= rejects;
      ++stats.noise;
      if (t.lines_used > 0) t.lines[t.lines_used - 1].flags |= kOutBreakFollows;
      if (m.flags & 0x80) set_allowed_chars_by_index(++t.block, e.language_bits);
      continue;
    }

    TextLineRecord* line = &t.lines[t.lines_used++];
    *line = TextLineRecord{};
    t.skew_sum += m.slope;
    const CharRecord* head = &buf[first];
    while (head < buf + count && out_of_line(*head)) ++head;
    // A non-zero origin in the metrics wins; otherwise the line sits at the bottom and left edge
    // of its first remaining record.
    if (m.origin_x != 0 || m.origin_y != 0) {
      line->y = m.origin_y;
      line->x = m.origin_x;
    } else {
      line->y = static_cast<int16_t>(head->top + head->height);
      line->x = head->left;
    }
    line->words = &t.words[t.words_used];
    line->line_pitch = m.word_gap;
    int word_threshold, wide_threshold;
    // A negative word gap means a fixed pitch of that many pixels, kept in 1/128 pixel: a gap of
    // -12 gives pitch 1536 and thresholds of 48 and 60. Proportional lines use dpi/10, e.g. 3840
    // at 300 dpi, and thresholds of 2 and 3 units.
    if (m.word_gap < 0) {
      const int p = -m.word_gap;
      line->flags |= kOutFixedPitch;
      line->pitch = p << 7;
      word_threshold = 4 * p;
      wide_threshold = 5 * p;
    } else {
      line->pitch = (e.page_dpi / 10) << 7;
      word_threshold = 2 * m.unit;
      wide_threshold = 3 * m.unit;
    }

    std::memset(histogram, 0, sizeof(histogram));
    int capitals = 0, smalls = 0, digits = 0;
    LineBuild lb{line};
    bool line_over = false;

    for (int i = first; i < count && !line_over; ++i) {
      CharRecord& r = buf[i];
      if (out_of_line(r)) continue;
      // The newline and a line-end gap close the line without being written.
      if (r.code == kCodeNewline || (r.code == kCodeGap && (r.line_flags & kLineEnd))) break;
      // The record with the line-end flag is the line's last: only deleted
      // records lie between it and the newline.
      if (r.line_flags & kLineEnd) line_over = true;
      int code = r.code;
      if (code == 155) code = 'a';
      if (code == 156) code = 'g';
      const uint16_t cls = code_class(code);
      // Codes missing from the allowed string become rejects; ligatures and stored strings are
      // exempt here, and their letters are checked one by one further down.
      if (allowed && !(cls & kClassMulti) && code != kCodeString && !in_allowed_string(allowed, code))
        code = kCodeReject;
      // Case and digit tallies count the code after the reject substitution, and only single-byte
      // codes.
      if (code < 256) {
        const uint16_t c2 = code_class(code);
        if (c2 & kClassUpper) ++capitals;
        if (c2 & kClassLower) ++smalls;
        if (c2 & kClassDigit) ++digits;
      }
      const CharRecord* next = next_in_line(buf, i, count);

      // Word start.
      if ((r.line_flags & kLineWordStart) || lb.start_next || !lb.word) {
        if (t.words_used >= t.word_slots) throw_error(kErrOutputWordTableFull);
        TextWordRecord* w = &t.words[t.words_used++];
        *w = TextWordRecord{};
        w->text = static_cast<int16_t>(t.text_used);
        w->left = r.left;
        w->font_class = static_cast<uint8_t>(r.font_class);
        if (class_pitch_of(r.font_class) > 0) w->flags |= kWordFixedPitch;
        if (is_currency(code)) w->flags |= kWordCurrency;
        if (code == kCodeGap) w->flags |= kWordGapRecord;
        if (code == 138) {
          // For code 138, a neighbour closer than half the word threshold is joined, e.g. a gap
          // under 24 px when the threshold is 48.
          if (lb.word && r.left - lb.word->right < word_threshold / 2) lb.word->flags |= kWordJoined;
          if (next && next->left - (r.left + r.width) < word_threshold / 2 && !(r.line_flags & kLineEnd))
            w->flags |= kWordJoined;
        }
        lb.word = w;
        lb.first_record_of_word = i;
        if (r.line_flags & kLineWordStart) lb.last_start = w;
        lb.start_next = false;
        ++line->word_count;
      }
      TextWordRecord* w = lb.word;

      // Flags of the record.
      if (r.font_class >= 1 && r.font_class < kFontClassSlots) ++histogram[r.font_class];
      if (r.line_flags & kLineUncertain) {
        w->flags |= kWordUncertain;
        note_counted(lb, 0);
      }
      if (r.line_flags & kLineRechecked) {
        w->flags |= kWordRechecked;
        note_counted(lb, 1);
      }
      if (r.line_flags & kLineFontMisfit) {
        w->flags |= kWordFontMisfit;
        note_counted(lb, 2);
      }
      if ((r.line_flags & kLineCorrected) && (e.option_word & 0x400)) w->flags |= kWordCorrected;
      // Goes to the word begun at the last word-start flag, not to a piece split off it by a
      // forced break.
      if ((r.line_flags & kLineNotInDictionary) && lb.last_start)
        lb.last_start->flags |= kWordNotInDictionary;

      const bool word_end = (r.line_flags & kLineWordEnd) != 0;
      const bool initial = (r.line_flags & kLineInitial) != 0;
      // Forced breaks are tested only on records that end nothing by themselves. Such a break
      // marks the word joined, so no separating cell is counted after it.
      const bool forced = !word_end && !initial && forced_break(r, next);
      if (forced) w->flags |= kWordJoined;

      // Style.
      if (r.line_flags & kLineBold) w->flags |= kWordBold;
      if (r.line_flags & kLineUnderlined) {
        w->flags |= kWordUnderlined;
        // Set only when the underline is on at a real word end of a word that is not joined.
        if ((r.line_flags & kLineUnderlineOn) && (r.line_flags & kLineWordEnd) &&
            !(w->flags & kWordJoined))
          w->flags |= kWordUnderlineOver;
      }

      // Text.
      if (code == kCodeString) {
        const char* text = glyph_store_text_by_id(r.glyph_id);
        if (!text) throw_error(kErrStoredGlyphNoText);
        append_text(w, text, kErrWordTextFull, kErrWordTextLigatureFull);
        w->flags |= kWordRawText;
      } else if (code > 255) {
        // A set still open here is written as its name.
        append_text(w, code_name(code), kErrWordTextFull, kErrWordTextLigatureFull);
      } else if (cls & kClassMulti) {
        const char* letters = ligature_letters(code);
        if (!letters) {
          append_text_byte(w, static_cast<uint8_t>(code), kErrWordTextFull);
        } else {
          // Each letter of a ligature is checked against the allowed string and replaced by 255
          // when it is missing.
          for (int k = 0; letters[k]; ++k) {
            uint8_t letter = static_cast<uint8_t>(letters[k]);
            if (allowed && !in_allowed_string(allowed, letter)) letter = 255;
            append_text_byte(w, letter, k == 0 ? kErrWordTextFull : kErrWordTextLigatureFull);
          }
        }
      } else {
        append_text_byte(w, static_cast<uint8_t>(code), kErrWordTextFull);
      }

      // Word end.
      if (word_end || initial || forced) {
        settle_doubtful(lb);
        w->right = static_cast<int16_t>(r.left + r.width);
        if (w->length > 0) {
          const uint8_t last = t.text[w->text + w->length - 1];
          if (is_digit_code(last)) w->flags |= kWordEndsInDigit;
          if (last == '.' && i != lb.first_record_of_word) w->flags |= kWordEndsInDot;
        }
        const int fc = w->font_class;
        // Fixed-pitch words that are certain and longer than 3 bytes add their width and length-1
        // to their class. compute_class_pitches later divides the sums, e.g. 100 px over 5 letters
        // adds 100 and 4.
        if ((w->flags & kWordFixedPitch) && !(w->flags & kWordUncertain) && w->length > 3 &&
            fc < kFontClassSlots) {
          t.class_pitch[fc] += w->right - w->left;
          t.class_count[fc] = static_cast<int16_t>(t.class_count[fc] + w->length - 1);
        }
        lb.start_next = true;
        // An initial closes the whole line: the records after it are not read, and the line is
        // marked dropped.
        if (initial) {
          line->flags |= kOutDropped;
          line_over = true;
        }
      }
    }
    // A word left open at the line's end ends at its last record.
    if (lb.word && !lb.start_next) settle_doubtful(lb);

    line->height = static_cast<int16_t>(dominant_height(histogram, m.unit, &line->font_class));
    // Mostly small when lower-case letters outnumber half the capitals, e.g. 3 small letters
    // against 4 capitals (6 > 4).
    if (2 * smalls > capitals) line->flags |= kOutMostlySmall;
    // Lines with many digits halve both gap thresholds: more than 6 digits, or more than 4 when
    // digits are at least as many as letters.
    if (digits > 6 || (digits > 4 && digits >= capitals + smalls)) {
      word_threshold /= 2;
      wide_threshold /= 2;
    }
    int previous_right = 0;
    for (int k = 0; k < line->word_count; ++k) {
      TextWordRecord& w = line->words[k];
      // The first word measures its gap from 0; analyse_output_line clears the flags this gives
      // it.
      const int gap = w.left - previous_right;
      if (gap > word_threshold) w.flags |= kWordGap;
      if (gap > wide_threshold) w.flags |= kWordWideGap;
      previous_right = w.right;
    }
    // Metrics flag 0x80 puts a break after this line and moves the lines that follow into the next
    // block.
    if (m.flags & 0x80) {
      line->flags |= kOutBreakFollows;
      ++t.block;
    }
    // A line that opened no word gives its slot back.
    if (line->word_count == 0) {
      --t.lines_used;  // nothing to write
      continue;
    }
    analyse_output_line(line);
  }
}

// Recomputes the layout flags it owns from scratch, so it can run again on the same line. It uses
// the first word, a cell count, the last word, and the line record just before it in the table.
void analyse_output_line(TextLineRecord* line) {
  const OutputTables& t = tables;
  line->flags &= ~(kOutCentredPair | kOutRightAligned | kOutLeftAligned | kOutBullet |
                   kOutSmallStart | kOutWideGap | kOutTabular | kOutEndsWithSign |
                   kOutStartsWithSign);
  TextWordRecord* words = line->words;
  const int n = line->word_count;
  if (n <= 0) return;
  TextWordRecord& first = words[0];
  first.flags &= ~(kWordWideGap | kWordGap);
  line->left = first.left;
  const uint8_t c = first.length ? t.text[first.text] : 0;
  if (narrow_sign(c, first, first.length == 1 && !(first.flags & kWordJoined)))
    line->flags |= kOutStartsWithSign;
  // A bullet is '*', code 139 (which also sets the dash flag), or a lone 'o'.
  if (c == '*' || c == 139 || (first.length == 1 && c == 'o')) {
    line->flags |= kOutBullet;
    if (c == 139) line->flags |= kOutBulletDash;
  }
  // Numbered when the first word is all digits and the second word is a single '.'.
  if (n >= 2 && first.length > 0) {
    bool number = true;
    for (int k = 0; k < first.length; ++k)
      if (!is_digit_code(t.text[first.text + k])) number = false;
    const TextWordRecord& second = words[1];
    if (number && second.length == 1 && t.text[second.text] == '.') line->flags |= kOutNumbered;
  }
  if ((code_class(c) & kClassLower) && (first.length > 1 || !(first.flags & kWordJoined)))
    line->flags |= kOutSmallStart;

  // Estimated character cells: each word's length, or 2 for a word ending in a dot, plus one cell
  // after each non-joined word except the last. Wide gaps add gap*128/pitch cells, e.g. 60 px at
  // pitch 1536 adds 5.
  int cells = 0;
  for (int k = 0; k < n; ++k) {
    const TextWordRecord& w = words[k];
    cells += (w.flags & kWordEndsInDot) ? 2 : w.length;
    if (!(w.flags & kWordJoined) && k + 1 < n) ++cells;
    if ((w.flags & kWordWideGap) && k > 0 && line->pitch != 0) {
      cells += div_round((w.left - words[k - 1].right) * 128, line->pitch);
      line->flags |= kOutWideGap;
    }
  }
  // Clamped to fit the byte field.
  if (cells > 254) cells = 254;
  if (cells < 0) cells = 0;
  line->cells = static_cast<uint8_t>(cells);
  const TextWordRecord& last = words[n - 1];
  line->right = last.right;
  const uint8_t lc = last.length ? t.text[last.text + last.length - 1] : 0;
  // The last byte counts as lone when the word has one byte and the word before it is not joined
  // to it.
  const bool lone = last.length == 1 && (n == 1 || !(words[n - 2].flags & kWordJoined));
  if (narrow_sign(lc, last, lone)) line->flags |= kOutEndsWithSign;

  // Each edge counts as aligned within half this line's height of the line before. The vertical
  // distance is taken as 3 heights when it is negative or larger than that.
  if (line != t.lines) {
    const TextLineRecord& prev = line[-1];
    const int h = line->height / 2;
    const int d_left = line->left - prev.left;
    const int d_right = line->right - prev.right;
    if (std::abs(d_left) < h) line->flags |= kOutLeftAligned;
    if (std::abs(d_right) < h) line->flags |= kOutRightAligned;
    int d = line->y - prev.y;
    if (d < 0 || d > 3 * line->height) d = 3 * line->height;
    // s stays small when the two edges move by opposite amounts. Example: d_left +20 and d_right
    // -20 give a = 4 and s = -4, so the pair is centred.
    const int a = std::abs(d_right - d_left) / 9;
    const int s = std::abs(d_right + d_left) - a;
    if (s < d / 3 || s < prev.height / 2) line->flags |= kOutCentredPair;
  }
}

// Runs once per page after all batches, because it replaces the sums in place. Classes whose own
// pitch exceeds 1 in size get the measured mean in 1/128 pixel, or their own pitch shifted by 7
// when nothing was measured; all other classes get 0.
void compute_class_pitches() {
  OutputTables& t = tables;
  for (int c = 0; c < kFontClassSlots; ++c) {
    const int pitch = class_pitch_of(c);
    if (std::abs(pitch) > 1)
      t.class_pitch[c] = t.class_count[c] == 0 ? (pitch << 7) : t.class_pitch[c] * 128 / t.class_count[c];
    else
      t.class_pitch[c] = 0;
  }
}

void deskew_output_records() {
  OutputTables& t = tables;
  const EngineState& e = engine_state();
  compute_class_pitches();
  // The mean slope in 1/4096 steps, with shifts rounded by adding 2048: s = 41 at y = 1000 moves x
  // by (41000 + 2048) >> 12 = 10.
  const int s = t.lines_used ? div_round(t.skew_sum, t.lines_used) : 0;
  const int b = std::abs(s);
  t.mean_skew = s;
  t.vertical_extent = e.page_height + ((e.page_width * b + 2048) >> 12);
  t.horizontal_extent = e.page_width + ((e.page_height * b + 2048) >> 12);

  for (int i = 0; i < t.lines_used; ++i) {
    TextLineRecord& line = t.lines[i];
    // Fixed-pitch lines take their class's measured pitch when there is one.
    if ((line.flags & kOutFixedPitch) && line.font_class < kFontClassSlots &&
        t.class_pitch[line.font_class] != 0)
      line.pitch = t.class_pitch[line.font_class];
  }
  // gap_above needs the unshifted rows of the two lines after a dropped
  // line; keep them aside before the shift.
  int* unshifted = nullptr;
  if (t.lines_used > 0) {
    unshifted = static_cast<int*>(engine_alloc(t.lines_used, sizeof(int), kAllocLargeBlock, page_list()));
    if (!unshifted) throw_error(kErrNoMemory);
    for (int i = 0; i < t.lines_used; ++i) unshifted[i] = t.lines[i].y;
  }
  for (int i = 0; i < t.lines_used; ++i) {
    TextLineRecord& line = t.lines[i];
    // With a positive skew x is shifted in proportion to y; with a negative skew it is shifted in
    // proportion to the distance from the bottom. y is shifted by the distance from the right
    // edge, or by x, and truncated.
    const int c = s >= 0 ? line.y : e.page_height - line.y;
    const int h = (c * b + 2048) >> 12;
    line.left = static_cast<int16_t>(line.left + h);
    line.right = static_cast<int16_t>(line.right + h);
    for (int k = 0; k < line.word_count; ++k) {
      line.words[k].left = static_cast<int16_t>(line.words[k].left + h);
      line.words[k].right = static_cast<int16_t>(line.words[k].right + h);
    }
    const int l = s >= 0 ? e.page_width - line.x : line.x;
    line.y = static_cast<int16_t>(line.y + ((l * b) >> 12));
  }
  // gap_above is the shifted distance to the last line that is not dropped; dropped lines never
  // become `previous`. A line after a dropped line takes the unshifted distance from it to the
  // next line instead, when that distance is not zero.
  int previous = -1;
  for (int i = 0; i < t.lines_used; ++i) {
    TextLineRecord& line = t.lines[i];
    if (i > 0) {
      const bool after_dropped = (t.lines[i - 1].flags & kOutDropped) != 0;
      int gap = previous >= 0 ? line.y - t.lines[previous].y : 0;
      if (after_dropped && i + 1 < t.lines_used) {
        const int d = unshifted[i + 1] - unshifted[i];
        if (d != 0) gap = d;
      }
      if (previous >= 0 || after_dropped) line.gap_above = static_cast<int16_t>(gap);
    }
    if (!(line.flags & kOutDropped)) previous = i;
  }
  if (unshifted) engine_free(unshifted);
}
