/*
 * Owns the page character buffer: one array of CharRecords in page memory, with counters for the
 * records in the buffer, in the open line and added since the last save. Records are filled from
 * recognition results (code flags, and a box taken from the glyph image when none was given).
 * Lines are grown or shrunk in place, and word boundaries are moved at gaps. The buffer and the
 * font-class table can be saved, swapped for a nested reading and restored. chars_to_text turns a
 * run of records into text under option flags. char_buffer_alloc must run first for a page; it
 * also installs the progress records hook.
 */
#include "2_records/char_buffer.h"

#include <cstring>

#include "1_base/engine_state.h"
#include "1_base/error.h"
#include "1_base/heap.h"
#include "1_base/progress.h"
#include "2_records/char_codes.h"
#include "2_records/char_visible.h"
#include "2_records/code_maps.h"
#include "2_records/font_class.h"
#include "2_records/glyph_holder.h"
#include "2_records/page_glyph_store.h"

namespace {

CharBufferModule buffer_module;

// The buffer's minimum size in bytes, so that the output stream written into the same memory at
// the end of the page has room.
constexpr int kStreamBytes = 32000;

bool is_newline(const CharRecord& r) { return r.code == kCodeNewline; }
bool is_gap(const CharRecord& r) { return r.code == kCodeGap; }
bool is_deleted(const CharRecord& r) { return (r.line_flags & kLineDeleted) != 0; }

// The records of the line that holds `index`, from the record after the
// previous newline to the one before the next; whether a newline follows.
int line_records_around(int index, int count, bool* closed) {
  // Newlines are left out of the count: in "ab\ncd" with index 4, start is 3 and end is 5; with a
  // count of 5, closed is false and the result is 2.
  CharRecord* buf = buffer_module.char_buffer;
  int start = index;
  while (start > 0 && !is_newline(buf[start - 1])) --start;
  int end = index;
  while (end < count && !is_newline(buf[end])) ++end;
  *closed = end < count;
  return end - start;
}

// Writes up to `n` bytes of `piece` at `*at` with room up to `limit`;
// false once the room is used up.
bool put_piece(char* out, int* at, int limit, const char* piece, int n) {
  // A piece that exactly fills the room is written in full but still returns false, so the caller
  // stops: with limit 5 and at 3, "ab" is written and at becomes 5.
  for (int i = 0; i < n; ++i) {
    if (*at >= limit) return false;
    out[(*at)++] = piece[i];
  }
  return *at < limit;
}

}  // namespace

CharBufferModule& char_buffer_state() { return buffer_module; }

// The capacity is divided by 20 before scaling by 110 percent: a capacity of 10000 gives 500 and
// then 550.
int line_metrics_capacity() { return buffer_module.char_capacity / 20 * 110 / 100; }

CharRecord* char_buffer_alloc() {
  CharBufferModule& b = buffer_module;
  // A buffer saved and never restored (an error ended the nested reading)
  // left the stand-in's capacity in force: the page's own comes back.
  if (b.saved_capacity > 0) b.char_capacity = b.saved_capacity;
  b.saved_capacity = 0;
  // The hook captures nothing and reads the module when called, so it always sees the current
  // count and buffer pointer.
  progress_set_records_hook([](int* count) -> const CharRecord* {
    *count = buffer_module.char_count;
    return buffer_module.char_buffer;
  });
  // The output stream is written into this memory at the end of the page.
  long bytes = static_cast<long>(b.char_capacity) * static_cast<long>(sizeof(CharRecord));
  // A capacity of 500 records is 16000 bytes, which is raised to 32000.
  if (bytes < kStreamBytes) bytes = kStreamBytes;
  b.char_buffer = static_cast<CharRecord*>(engine_alloc(1, bytes, kAllocLargeBlock, page_list()));
  if (!b.char_buffer) throw_error(kErrNoMemory);
  // A line holds at most 250 records; every other counter starts the page at zero.
  b.char_line_limit = 250;
  b.char_count = 0;
  b.chars_in_line = 0;
  b.lines_in_buffer = 0;
  b.first_unflushed = 0;
  b.chars_before_batch = 0;
  b.chars_added = 0;
  b.second_pass_active = 0;
  b.letter_scoring_flag = 0;
  b.output_length = 0;
  return b.char_buffer;
}

void char_append_gap(int top, int left, int height) {
  CharBufferModule& b = buffer_module;
  // A gap is dropped silently when it would leave no spare slot in the line or the buffer; with a
  // limit of 250, a line that already holds 249 records takes none.
  if (b.chars_in_line + 1 >= b.char_line_limit || b.char_count + 1 >= b.char_capacity) return;
  CharRecord& r = b.char_buffer[b.char_count];
  r = CharRecord{};
  r.code = kCodeGap;
  r.top = static_cast<int16_t>(top);
  r.left = static_cast<int16_t>(left);
  r.height = static_cast<int16_t>(height);
  r.width = 1;
  ++b.char_count;
  ++b.chars_in_line;
}

CharRecord* char_update_code_flags(CharRecord* record) {
  // Codes above 255 are sets; both flags are only ever set here, never cleared.
  if (record->code > 255) record->flags |= kCharIsSet;
  if (record->alt_code != 0) record->flags |= kCharHasAlt;
  return record;
}

void char_set_box_from_glyph(CharRecord* record, const BitImage* image) {
  const EngineState& e = engine_state();
  record->top = image->top;
  record->left = image->left;
  const int k = image->scale_shift;
  // With no enlargement shift, the image extents are used as they are.
  if (k <= 0) {
    record->height = image->rows;
    record->width = image->width;
    return;
  }
  // Scaled extents are clipped to the page below and to the right, and are kept at least 1: 30
  // rows with shift 2 is 120, cut to 50 when top is 2950 on a page 3000 high.
  int height = image->rows << k;
  int width = image->width << k;
  const int room_down = e.page_height - image->top;
  const int room_right = e.page_width - image->left;
  if (height > room_down) height = room_down;
  if (width > room_right) width = room_right;
  if (height < 1) height = 1;
  if (width < 1) width = 1;
  record->height = static_cast<int16_t>(height);
  record->width = static_cast<int16_t>(width);
}

void char_copy_from_result(CharRecord* record, GlyphHolder* holder) {
  *record = *holder->char_record;
  char_update_code_flags(record);
  if (record->code == 0) record->code = kCodeReject;
  if (record->code != '_' && record->height == 0 && holder->glyph_image) {
    char_set_box_from_glyph(record, &holder->glyph_image->header);
    record->flags |= holder->glyph_image->header.flags;
  }
}

// The circular ring is walked once from its first holder, so record must have a slot for every
// holder in it.
void char_copy_results(CharRecord* record, GlyphHolder* ring) {
  GlyphHolder* h = ring;
  do {
    char_copy_from_result(record++, h);
    h = h->next;
  } while (h != ring);
}

void char_make_rule_box(CharRecord* record, const int32_t segment[4]) {
  // Each segment word's low 16 bits are read as a signed coordinate; (10,5)-(10,40) gives top 10,
  // height 1, left 5 and width 35, since equal ends count as 1.
  const int y1 = static_cast<int16_t>(segment[0] & 0xFFFF);
  const int x1 = static_cast<int16_t>(segment[1] & 0xFFFF);
  const int y2 = static_cast<int16_t>(segment[2] & 0xFFFF);
  const int x2 = static_cast<int16_t>(segment[3] & 0xFFFF);
  record->code = '_';
  record->top = static_cast<int16_t>(y1 < y2 ? y1 : y2);
  record->height = static_cast<int16_t>(y1 == y2 ? 1 : (y1 < y2 ? y2 - y1 : y1 - y2));
  record->left = static_cast<int16_t>(x1 < x2 ? x1 : x2);
  record->width = static_cast<int16_t>(x1 == x2 ? 1 : (x1 < x2 ? x2 - x1 : x1 - x2));
}

CharRecord* char_buffer_make_room(int index, int n, int* count, int* second_count) {
  CharBufferModule& b = buffer_module;
  // Five records are always kept spare, and n of 0 does nothing.
  if (n == 0 || *count + n > b.char_capacity - 5) return nullptr;
  if (index < 0 || index > *count) return nullptr;
  CharRecord* buf = b.char_buffer;
  bool closed = false;
  const int in_line = line_records_around(index, *count, &closed);
  if (n > 0) {
    if (in_line + n > b.char_line_limit) return nullptr;
    // Inserting moves the tail right, and the new slots still hold copies of the records that were
    // there until the caller fills them.
    std::memmove(buf + index + n, buf + index, sizeof(CharRecord) * (*count - index));
  } else {
    const int removed = -n;
    // Removal takes the -n records just before index, so it cannot reach past the buffer's start.
    if (removed > index) return nullptr;
    std::memmove(buf + index - removed, buf + index, sizeof(CharRecord) * (*count - index));
  }
  // The open-line counter changes only when the edited line has no newline after it, which makes
  // it the line still being built.
  if (!closed) b.chars_in_line += n;
  *count += n;
  *second_count += n;
  b.chars_added += n;
  return n > 0 ? buf + index : nullptr;
}

namespace {
// The space between the right edge of record i and the left edge of record i+1; it is negative
// when they overlap.
int gap_after(const CharRecord* r, int i) { return r[i + 1].left - r[i].left - r[i].width; }
}  // namespace

// Every pair whose gap equals the widest gap that is not already a word end is split, so gaps of
// 3, 7 and 7 make two splits; 0 when no such gap is positive.
int split_word_at_widest_gap(CharRecord* records, int n) {
  int widest = 0;
  for (int i = 0; i + 1 < n; ++i)
    if (!(records[i].line_flags & kLineWordEnd) && gap_after(records, i) > widest)
      widest = gap_after(records, i);
  if (widest <= 0) return 0;
  for (int i = 0; i + 1 < n; ++i) {
    if (!(records[i].line_flags & kLineWordEnd) && gap_after(records, i) == widest) {
      records[i].line_flags |= kLineWordEnd;
      records[i + 1].line_flags |= kLineWordStart;
    }
  }
  return 1;
}

// The narrowest word-end gap may be zero or negative; every word end with that exact gap is
// joined, and 0 means there was no word end.
int join_word_at_narrowest_gap(CharRecord* records, int n) {
  bool found = false;
  int narrowest = 0;
  for (int i = 0; i + 1 < n; ++i) {
    if (!(records[i].line_flags & kLineWordEnd)) continue;
    if (!found || gap_after(records, i) < narrowest) narrowest = gap_after(records, i);
    found = true;
  }
  if (!found) return 0;
  for (int i = 0; i + 1 < n; ++i) {
    if ((records[i].line_flags & kLineWordEnd) && gap_after(records, i) == narrowest) {
      records[i].line_flags &= static_cast<uint16_t>(~kLineWordEnd);
      records[i + 1].line_flags &= static_cast<uint16_t>(~kLineWordStart);
    }
  }
  return 1;
}

const CharRecord* char_prev_visible(const CharRecord* begin, const CharRecord* p) {
  while (p > begin) {
    --p;
    if (!is_newline(*p) && !is_gap(*p) && !is_deleted(*p)) return p;
  }
  // When nothing visible lies before p, begin is returned whatever it holds.
  return begin;
}

const CharRecord* char_first_visible(const CharRecord* first, const CharRecord* last) {
  for (const CharRecord* p = first; p < last; ++p)
    if (!is_deleted(*p) && !is_newline(*p) && !is_gap(*p)) return p;
  return last;
}

const CharRecord* char_find_word_end(const CharRecord* first, const CharRecord* last) {
  for (const CharRecord* p = first; p < last; ++p) {
    if (is_newline(*p)) {
      while (p > first && is_deleted(p[-1])) --p;
      return p;
    }
    if (p->line_flags & kLineEnd) return p + 1;
  }
  return last;
}

CharBufferState* char_buffer_save(CharBufferState* state) {
  CharBufferModule& b = buffer_module;
  // A null state is replaced by one taken from the page list; a failed allocation throws.
  if (!state) {
    state = static_cast<CharBufferState*>(engine_alloc(1, sizeof(CharBufferState), 0, page_list()));
    if (!state) throw_error(kErrNoMemory);
  }
  state->buffer = b.char_buffer;
  state->char_count = b.char_count;
  state->first_unflushed = b.first_unflushed;
  state->char_capacity = b.char_capacity;
  state->chars_in_line = b.chars_in_line;
  state->char_line_limit = b.char_line_limit;
  state->chars_added = b.chars_added;
  // Only the buffer pointer is kept, not its contents; saved_capacity lets char_buffer_alloc bring
  // the capacity back if restore never runs, and the line and added counters start from zero for
  // the nested reading.
  b.saved_capacity = b.char_capacity;
  b.chars_in_line = 0;
  b.chars_added = 0;
  return state;
}

void char_buffer_restore(CharBufferState* state) {
  if (!state) return;
  CharBufferModule& b = buffer_module;
  b.char_buffer = state->buffer;
  b.char_count = state->char_count;
  b.first_unflushed = state->first_unflushed;
  b.char_capacity = state->char_capacity;
  b.chars_in_line = state->chars_in_line;
  b.char_line_limit = state->char_line_limit;
  b.chars_added = state->chars_added;
  b.saved_capacity = 0;
  // The state is freed only when engine_range_contains accepts it.
  if (engine_range_contains(state)) engine_free(state);
}

FontClassState* font_classes_save(FontClassState* state) {
  CharBufferModule& b = buffer_module;
  FontClassTable& t = font_class_table();
  if (!state) {
    state = static_cast<FontClassState*>(engine_alloc(1, sizeof(FontClassState), 0, page_list()));
    if (!state) throw_error(kErrNoMemory);
  }
  state->font_classes = t.font_classes;
  state->font_class_count = t.font_class_count;
  state->chars_before_batch = b.chars_before_batch;
  // The nested reading starts with an empty table; the new one is zeroed only when the job keeps
  // the store renumbered.
  t.font_class_count = 0;
  b.chars_before_batch = 0;
  // On the page list, as the page's own table: an error that ends the
  // nested reading leaves it to the page's clean-up.
  const int flags = engine_state().job.keep_store_renumbered ? kAllocZero : 0;
  t.font_classes =
      static_cast<FontClass*>(engine_alloc(kFontClassSlots, sizeof(FontClass), flags, page_list()));
  if (!t.font_classes) {
    // The page's table goes back before the throw, so the table pointer is never left null.
    t.font_classes = state->font_classes;
    throw_error(kErrNoMemory);
  }
  return state;
}

void font_classes_restore(FontClassState* state) {
  if (!state) return;
  CharBufferModule& b = buffer_module;
  FontClassTable& t = font_class_table();
  // The nested table is freed unless it is the page's own.
  if (t.font_classes != state->font_classes) engine_free(t.font_classes);
  t.font_classes = state->font_classes;
  t.font_class_count = state->font_class_count;
  b.chars_before_batch = state->chars_before_batch;
  if (engine_range_contains(state)) engine_free(state);
}

int chars_to_text(const CharRecord* first, const CharRecord* end, int options, char* out,
                  int capacity, const char* substitute) {
  // Returns the number of characters written without the terminator; a capacity of 1 gives an
  // empty string, and 0 writes nothing.
  if (capacity < 2) {
    if (capacity == 1) out[0] = '\0';
    return 0;
  }
  if (!substitute) substitute = "";
  const int limit = capacity - 1;
  int at = 0;
  const CharRecord* p = first;
  while (p < end && at < limit) {
    const CharRecord& r = *p;
    // A word start after the first record gets a space unless the previous visible record ended a
    // line.
    if (p != first && (r.line_flags & kLineWordStart) && !(options & kTextNoSpaces)) {
      const CharRecord* prev = char_prev_visible(first, p);
      if (!(prev->line_flags & kLineEnd) && !put_piece(out, &at, limit, " ", 1)) break;
    }
    // The first rule that applies decides.
    enum { kAsIs, kDrop, kSubstitute } how = kAsIs;
    // Rules are tried in order (reject, dropped line-end hyphen, uncertain, rechecked, string
    // glyph), so an uncertain reject follows the reject options.
    if (r.code == kCodeReject)
      how = (options & kTextRejectAsIs) ? kAsIs : (options & kTextRejectDrop) ? kDrop : kSubstitute;
    else if ((options & kTextDropLineEndHyphen) && r.code == '-' && (r.line_flags & kLineEnd) &&
             !(r.line_flags & kLineWordStart))
      how = kDrop;
    else if (r.line_flags & kLineUncertain)
      how = (options & kTextUncertainAsIs) ? kAsIs
            : (options & kTextUncertainDrop) ? kDrop
                                              : kSubstitute;
    else if (r.line_flags & kLineRechecked)
      how = (options & kTextRecheckedAsIs) ? kAsIs
            : (options & kTextRecheckedDrop) ? kDrop
                                              : kSubstitute;
    else if (r.code == kCodeString)
      how = (options & kTextStringGlyphText) ? kAsIs
            : (options & kTextStringGlyphDrop) ? kDrop
                                                : kSubstitute;
    bool room = true;
    if (how == kSubstitute) {
      room = put_piece(out, &at, limit, substitute, static_cast<int>(std::strlen(substitute)));
    } else if (how == kAsIs) {
      if (r.code == kCodeString) {
        const char* text = glyph_store_text_by_id(r.glyph_id);
        if (!text) text = "";
        if (options & kTextExternal) {
          char ext[10];
          // At most 10 bytes of converted text, the size of ext.
          text_to_external(reinterpret_cast<const uint8_t*>(text), reinterpret_cast<uint8_t*>(ext), 10);
          room = put_piece(out, &at, limit, ext, static_cast<int>(std::strlen(ext)));
        } else {
          room = put_piece(out, &at, limit, text, static_cast<int>(std::strlen(text)));
        }
      } else if (r.code > 255) {
        // A set nobody resolved reads as its name, never as its low byte.
        const char* name = code_name(r.code);
        room = put_piece(out, &at, limit, name, static_cast<int>(std::strlen(name)));
      } else if ((options & kTextLigatureLetters) && code_ligature(r.code)) {
        const LigatureEntry* ligature = code_ligature(r.code);
        room = put_piece(out, &at, limit, ligature->letters, static_cast<int>(ligature->count));
      } else if (options & kTextExternal) {
        const int ext = char_to_external(r.code);
        if (ext != 0) {
          const char c = static_cast<char>(ext);
          room = put_piece(out, &at, limit, &c, 1);
        } else if (const char* name = char_name(r.code)) {
          room = put_piece(out, &at, limit, name, static_cast<int>(std::strlen(name)));
        }
      } else {
        // A plain code writes its low byte as it is.
        const char c = static_cast<char>(r.code & 0xFF);
        room = put_piece(out, &at, limit, &c, 1);
      }
    }
    if (!room) break;
    // The next record comes from char_next_visible, so whatever that skips never reaches the text.
    p = char_next_visible(p, end);
  }
  // at never passes capacity - 1, so the terminator always fits.
  out[at] = '\0';
  return at;
}
