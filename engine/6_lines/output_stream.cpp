/*
 * Encodes the page's reconstructed text lines into one byte stream of text mixed with escapes that
 * 0xFF opens and closes, written over the character buffer's memory. A single file-scope
 * StreamWriter holds the output pointer and all running state: the open escape and padding flags,
 * the alignment bits, the last font class, style and size, the tab set and column position, bold
 * and underline, and the spacing level, so most escapes are sent only when a value changes.
 * write_output_stream points the writer at the buffer, runs deskew and text flow, then calls
 * encode_output_stream. For each line that function writes block spacing, the optional geometry
 * escape, the spacing level, the alignment (emit_line_alignment) and the words (emit_words). Every
 * byte goes through put, which applies the limits and tracks escape state; the end escape is then
 * stored directly.
 */
#include "6_lines/output_stream.h"

#include <cstring>

#include "1_base/engine_state.h"
#include "1_base/error.h"
#include "1_base/intmath.h"
#include "1_base/resource.h"
#include "2_records/char_buffer.h"
#include "2_records/font_class.h"
#include "6_lines/output_records.h"
#include "6_lines/text_flow.h"

namespace {

// Alignment state bits and their escape letters.
enum : int { kAlignRight = 1, kAlignTabular = 2, kAlignLeft = 4, kAlignCentred = 8, kAlignParagraph = 16 };
// Letter k belongs to alignment bit 1 << k, so "f" is tabular and "p" is paragraph; turning a bit
// off sends the same letter with bit 7 set.
const char kAlignLetters[] = "rflcp";

// Opens and closes every escape; put flips escape_open on each one it stores.
constexpr uint8_t kEsc = 0xFF;

struct StreamWriter {
  uint8_t* out = nullptr;
  int capacity = 0;  // bytes of the memory behind `out`
  int length = 0;
  // True between an escape's opening and closing 0xFF. While it is true, put ignores the text
  // limit so that an escape begun below kStreamEscapeLimit can still be finished.
  bool escape_open = false;
  // True after open_padding until close_padding or any begin_escape, so a run of padding bytes is
  // opened only once.
  bool padding_open = false;
  // The kAlign* bits last announced in the stream; switch_alignment sends only the bits that
  // differ.
  int align = 0;
  // The last_* fields start at -1 so that the first word of a stream always sends a 'd' escape and
  // the first tabular line always gets a ruler.
  int last_font_class = -1;
  int last_style = -1;
  int last_size = -1;
  int last_tab_set = -1;
  // Spacing level last sent with 'h'; 0 means none is in force.
  int level = 0;
  bool bold = false;
  bool underline = false;
  int columns = 0;      // tab stops passed in the current tabular line
  int column = 0;       // bytes written since the line began
  int column_indent = 0;  // cells the ruler of the current line moved its stops
  // Right end (position + cells) of the stop the last tabbed word was placed at; pending dots are
  // drawn up to it.
  int column_end = 0;
  // Set when a dot-leader word was left out; its dots are drawn as padding when the next tab is
  // placed.
  bool pending_dots = false;
  // When set, padding toward the next stop is filled with '.' instead of ' '.
  bool leader_fill = false;
  // Low three bits of the kind of the stop the current word was placed at, or 0 when no stop was
  // reached.
  int last_tab_kind = 0;
  // Taken from the job's flow option; only then are margins, indents, vertical spacing and spacing
  // levels written.
  bool formatted = false;
  bool geometry = false;
  int layout_mode = 0;
  int dpi = 200;
  // Page extent / 255 + 1, so a scaled coordinate fits in an operand: an extent of 3000 gives a
  // unit of 12, and 3000 / 12 = 250.
  int vertical_unit = 1;
  int horizontal_unit = 1;
  // Output byte for each text byte 128..255: 0 sends a '~' escape and 0xFF sends a 'Y' escape.
  uint8_t code_map[128] = {};
};

StreamWriter writer;

// Stores one byte within the limits; every stored 0xFF flips the escape
// state.
void put(uint8_t byte) {
  StreamWriter& w = writer;
  // Outside an escape, nothing is stored at or past kStreamTextLimit; inside one, bytes still go
  // in so the escape can close.
  if (!(w.length < kStreamTextLimit || w.escape_open)) return;
  // Operands never run into the room kept for the end escape.
  if (w.length >= w.capacity - 8 && !(w.escape_open && byte == kEsc)) return;
  // Text and padding bytes move the line's column; escapes do not.
  if (byte == '\n')
    w.column = 0;
  else if (byte != kEsc && !w.escape_open)
    ++w.column;
  w.out[w.length++] = byte;
  if (byte == kEsc) w.escape_open = !w.escape_open;
}

// An operand byte: 0xFF would end its escape early.
void put_operand(int value) {
  // Operands are kept within 0..254 so none can be 0xFF: 300 is sent as 254 and -5 as 0.
  if (value < 0) value = 0;
  if (value > 254) value = 254;
  put(static_cast<uint8_t>(value));
}

bool begin_escape(int letter) {
  StreamWriter& w = writer;
  // Past kStreamEscapeLimit the escape is skipped entirely and false is returned, so callers write
  // operands only after a true result.
  if (w.length >= kStreamEscapeLimit) return false;
  put(kEsc);
  if (letter) put(static_cast<uint8_t>(letter));
  // Any escape ends a padding run, so the next open_padding writes a fresh 'x' escape.
  w.padding_open = false;
  return true;
}

void end_escape() {
  // Nothing is closed when the opening 0xFF was never stored.
  if (writer.escape_open) put(kEsc);
}

void emit_escape(int letter) {
  if (begin_escape(letter)) end_escape();
}

void emit_escape_ops(int letter, const int* ops, int n) {
  if (!begin_escape(letter)) return;
  for (int i = 0; i < n; ++i) put_operand(ops[i]);
  end_escape();
}

// A 't' escape; fill, when nonzero, is its single operand (the leader byte).
void emit_tab(int fill) {
  if (!begin_escape('t')) return;
  if (fill) put_operand(fill);
  end_escape();
}

void emit_margins(int left, int right, int first) {
  const int ops[3] = {left, right, first};
  emit_escape_ops('m', ops, 3);
}

// Sends one escape for each of the five bits that differ, in bit order. From kAlignLeft (4) to
// kAlignParagraph | kAlignRight (17) the output is 'r', then 'l' | 0x80, then 'p'.
int emit_alignment_changes(int old_state, int new_state) {
  for (int k = 0; k < 5; ++k) {
    const int bit = 1 << k;
    if ((old_state ^ new_state) & bit)
      emit_escape((new_state & bit) ? kAlignLetters[k] : (kAlignLetters[k] | 0x80));
  }
  return new_state;
}

void emit_fill(int n, uint8_t byte) {
  for (int i = 0; i < n; ++i) put(byte);
}

void emit_spaces(int n) { emit_fill(n, ' '); }

// A padding run starts with the escape 0xFF 'x' 0xFF. The bytes that follow lie outside any
// escape, so put counts them in the column.
void open_padding() {
  StreamWriter& w = writer;
  if (w.padding_open || w.length >= kStreamEscapeLimit) return;
  put(kEsc);
  put('x');
  put(kEsc);
  w.padding_open = true;
}

// An empty escape, 0xFF 0xFF, ends the padding run.
void close_padding() {
  StreamWriter& w = writer;
  if (!w.padding_open || w.length >= kStreamEscapeLimit) return;
  put(kEsc);
  put(kEsc);
  w.padding_open = false;
}

void emit_padding_fill(int n, uint8_t byte) {
  // A zero or negative count writes nothing, so a gap the text has already passed needs no check
  // by callers.
  if (n <= 0) return;
  open_padding();
  emit_fill(n, byte);
  close_padding();
}

void emit_padding_spaces(int n) { emit_padding_fill(n, ' '); }

void switch_alignment(int new_state) { writer.align = emit_alignment_changes(writer.align, new_state); }

// Null when the table is absent or the index lies outside 0..254.
const TabStop* stop_at(int index) {
  const OutputTables& t = output_tables();
  if (!t.stops || index < 0 || index >= 255) return nullptr;
  return &t.stops[index];
}

// Null when the table is absent or the index lies outside 0..126.
const TabSet* set_at(int index) {
  const OutputTables& t = output_tables();
  if (!t.sets || index < 0 || index >= 127) return nullptr;
  return &t.sets[index];
}

// A stop whose link names another valid stop is described by that stop; an invalid link falls back
// to the stop itself.
const TabStop* linked_stop(const TabStop* stop) {
  const TabStop* linked = stop ? stop_at(stop->link) : nullptr;
  return linked ? linked : stop;
}

// The ruler of a tabular line: margins, then kind, position and width of
// each stop as its column's stop describes it.
void emit_tab_ruler(int set_index, int previous_set, int indent) {
  const TabSet* set = set_at(set_index);
  if (!set || set->stop_count == 0) return;
  const TabSet* prev = set_at(previous_set);
  const TabStop* first = stop_at(set->first_stop);
  if (!first) return;
  // Nothing is written when the previous set has as many stops and its first stop links to the
  // same stop as this one.
  if (prev && prev->stop_count == set->stop_count) {
    const TabStop* prev_first = stop_at(prev->first_stop);
    if (prev_first && prev_first->link == first->link) return;
  }
  const TabStop* last = linked_stop(stop_at(set->first_stop + set->stop_count - 1));
  if (!last) return;
  // Shifts the stops right by the indent, cut so that the right end stays within 254: a last stop
  // at 230 with 20 cells and an indent of 10 gives e = 4.
  int e = indent;
  if (last->position + last->cells + e > 254) e = 254 - last->position - last->cells;
  if (e < 0) e = 0;
  if (!begin_escape('m')) return;
  const int left = first->position;
  put_operand(left);
  // Right margin: the shifted right end of the last stop; the left and first-line margins both sit
  // at the first stop.
  put_operand(last->cells + e + last->position);
  put_operand(left);
  for (int k = 0; k < set->stop_count; ++k) {
    const TabStop* s = linked_stop(stop_at(set->first_stop + k));
    if (!s) break;
    put_operand(s->kind & 7);
    put_operand(s->position + e);
    put_operand(s->cells);
  }
  end_escape();
}

const FontClass* class_at(int index) {
  const FontClassTable& t = font_class_table();
  if (!t.font_classes || index < 0 || index >= kFontClassSlots) return nullptr;
  return &t.font_classes[index];
}

// Style bit 1 comes from a style_code above 1, bit 2 from a style_vote of 2, and bit 4 from a
// positive pitch. The height is the cap height, else 3/2 of the x-height, else the line height. It
// is scaled by 96 / dpi and rounded to a step chosen by size. For example, a height of 30 at 200
// dpi gives 14; the first limit at or above 14 is 20, with step 2, so the size is 14. Above 48 the
// step stays 12.
void emit_font_change(const TextLineRecord& line, const TextWordRecord& word) {
  StreamWriter& w = writer;
  if (word.font_class == w.last_font_class) return;
  w.last_font_class = word.font_class;
  const FontClass* fc = class_at(word.font_class);
  int style = 0;
  int h = line.height;
  if (fc) {
    if (fc->style_code > 1) style |= 1;
    if (fc->style_vote == 2) style |= 2;
    if (fc->pitch > 0) style |= 4;
    if (fc->cap_height > 0)
      h = fc->cap_height;
    else if (fc->x_height > 0)
      h = fc->x_height * 3 / 2;
  }
  const int points = w.dpi > 0 ? div_round(h * 96, w.dpi) : 0;
  int step = 12;
  const int limits[4][2] = {{12, 1}, {20, 2}, {24, 4}, {48, 6}};
  for (const auto& l : limits) {
    if (l[0] >= points) {
      step = l[1];
      break;
    }
  }
  int size = div_round(points, step) * step;
  if (size < 1) size = 1;
  // The font class is recorded even when no escape follows, so an equal style and size costs
  // nothing at the next word.
  if (style == w.last_style && size == w.last_size) return;
  w.last_style = style;
  w.last_size = size;
  const int ops[2] = {style, size};
  emit_escape_ops('d', ops, 2);
}

int text_length_to_next_tab(const TextLineRecord& line, int k) {
  // Counts the text of word k and the following words up to the next tabbed word, plus one space
  // after each unjoined word: "ab" and "cde" give 2 + 1 + 3 + 1 = 7.
  int n = 0;
  for (int i = k; i < line.word_count; ++i) {
    if (i > k && line.words[i].tab) break;
    n += line.words[i].length;
    if (!(line.words[i].flags & kWordJoined)) ++n;
  }
  return n;
}

// The column of the line's set that `stop` (the stop index + 1 a word
// carries) describes, from `from` on; -1 when none of the set's stops does.
int set_column_of(const TabSet* set, int stop, int from) {
  for (int c = from; c < set->stop_count; ++c) {
    const int index = set->first_stop + c;
    const TabStop* s = stop_at(index);
    if (!s) break;
    // A column matches when the word's tab names either its own stop or the stop it links to.
    if (index + 1 == stop || s->link + 1 == stop) return c;
  }
  return -1;
}

// The stop of the column a word's tab names.
const TabStop* column_stop(const TextWordRecord& word) { return linked_stop(stop_at(word.tab - 1)); }

// Places a word at its tab stop.
void emit_word_tab(const TextLineRecord& line, const TextWordRecord& word, int k) {
  StreamWriter& w = writer;
  const TabSet* set = set_at(line.tab_set);
  if (!set) return;
  // When the line's stops run past index 254, one padding space stands in for the tab and no stop
  // kind is recorded.
  if (set->first_stop + w.columns > 254) {
    emit_padding_spaces(1);
    w.last_tab_kind = 0;
    return;
  }
  const uint8_t fill = w.leader_fill ? '.' : ' ';
  // The dots of a dot leader set aside earlier are drawn now: an 'a' escape with '.', then dots up
  // to the end of the previous column.
  if (w.pending_dots) {
    const int ops[1] = {'.'};
    emit_escape_ops('a', ops, 1);
    emit_padding_fill(w.column_end + w.column_indent - w.column, '.');
    w.pending_dots = false;
  }
  int target = set_column_of(set, word.tab, w.columns);
  // When no column of the set matches, the word stays in the current column.
  if (target < 0) target = w.columns;
  // Each skipped column gets its width in fill and a 't' escape, so the tab count matches the
  // column number.
  while (w.columns < target) {
    const TabStop* s = linked_stop(stop_at(set->first_stop + w.columns));
    if (s) emit_padding_fill(s->cells, fill);
    if (w.length < kStreamEscapeLimit) emit_tab(0);
    ++w.columns;
  }
  const TabStop* stop = column_stop(word);
  if (!stop) return;
  // The column begins at the stop's position.
  emit_padding_fill(stop->position + w.column_indent - w.column, fill);
  w.column_end = stop->position + stop->cells;
  const int kind = stop->kind & 7;
  w.last_tab_kind = kind;
  // For kinds 1 and 4, the 't' escape carries the leader and the padding is the gap from the
  // stop's left edge to the word. Other kinds are padded with the cells the text leaves free, less
  // 2, halved for kind 5: a 20-cell stop holding 8 bytes gives 10, or 5.
  if (kind == 1 || kind == 4) {
    emit_tab(w.leader_fill ? '.' : 0);
    emit_padding_fill(gap_in_cells(stop->left, word.left, set->pitch), fill);
  } else {
    int n = stop->cells - text_length_to_next_tab(line, k) - 2;
    if (kind == 5) n /= 2;
    if (n > 0) emit_padding_fill(n, fill);
  }
  ++w.columns;
}

// A dot leader: a word of dots alone. Any other word is text, even one that
// ends in a dot ("Inc.").
bool dot_leader_word(const TextWordRecord& word) {
  if (!(word.flags & kWordEndsInDot) || word.length == 0) return false;
  const uint8_t* text = output_tables().text + word.text;
  for (int i = 0; i < word.length; ++i)
    if (text[i] != '.') return false;
  return true;
}

// Bytes below 128, and all bytes of raw words, pass through, except that 0xFF is sent as 'Y'.
// Upper bytes go through code_map. A run of unmapped bytes becomes one '~' escape whose operand is
// the run length less one, with no operand for a single byte: three in a row give 0xFF '~' 2 0xFF.
void emit_word_text(const TextWordRecord& word) {
  StreamWriter& w = writer;
  const uint8_t* text = output_tables().text + word.text;
  const bool raw = (word.flags & kWordRawText) != 0;
  for (int i = 0; i < word.length; ++i) {
    const uint8_t byte = text[i];
    if (byte < 128 || raw) {
      // A raw 0xFF would open an escape.
      if (byte == kEsc)
        emit_escape('Y');
      else
        put(byte);
      continue;
    }
    const uint8_t mapped = w.code_map[byte - 128];
    if (mapped == 0) {
      int run = 1;
      while (i + run < word.length && text[i + run] >= 128 && w.code_map[text[i + run] - 128] == 0)
        ++run;
      if (run > 1) {
        const int ops[1] = {run - 1};
        emit_escape_ops('~', ops, 1);
      } else {
        emit_escape('~');
      }
      i += run - 1;
    } else if (mapped == kEsc) {
      emit_escape('Y');
    } else {
      put(mapped);
    }
  }
}

// For each word the order is: font change, tab placement, dot-leader handling, the late tab
// escape, wide-gap spaces, bold and underline switches, marks, text, then the trailing space and
// spacing.
void emit_words(const TextLineRecord& line) {
  StreamWriter& w = writer;
  const bool tabular = (w.align & kAlignTabular) != 0;
  for (int k = 0; k < line.word_count; ++k) {
    const TextWordRecord& word = line.words[k];
    const TextWordRecord* next = k + 1 < line.word_count ? &line.words[k + 1] : nullptr;
    emit_font_change(line, word);
    w.last_tab_kind = 0;
    if (word.tab) emit_word_tab(line, word, k);

    // A dot-leader word on a tabular line is not written. When it reaches past the right edge of
    // the current column's stop, the next padding is filled with dots; otherwise the dots wait for
    // the next tab.
    if (tabular && dot_leader_word(word) && (!word.tab || (next && !next->tab))) {
      const TabSet* set = set_at(line.tab_set);
      const TabStop* stop =
          set ? linked_stop(stop_at(set->first_stop + (w.columns > 0 ? w.columns - 1 : 0))) : nullptr;
      if (stop && word.right > stop->right)
        w.leader_fill = true;
      else
        w.pending_dots = true;
      continue;
    }
    // Kinds 1 and 4 already got their 't' in emit_word_tab, and kind 0 means no stop was reached;
    // every other kind gets its tab after the leader check.
    if (word.tab && w.last_tab_kind != 1 && w.last_tab_kind != 4 && w.last_tab_kind != 0)
      emit_tab(0);
    w.leader_fill = false;

    // One cell fewer than the gap, because the previous word already wrote its trailing space.
    if ((word.flags & kWordWideGap) && !tabular && k > 0)
      emit_spaces(gap_in_cells(line.words[k - 1].right, word.left, line.pitch) - 1);

    const bool bold = (word.flags & kWordBold) != 0;
    if (bold != w.bold) {
      emit_escape(bold ? 'b' : ('b' | 0x80));
      w.bold = bold;
    }
    const bool underline = (word.flags & kWordUnderlined) != 0;
    if (underline != w.underline) {
      emit_escape(underline ? 'u' : ('u' | 0x80));
      w.underline = underline;
    }
    const struct {
      uint32_t flag;
      char letter;
    } marks[] = {{kWordDoubtful, '?'},   {kWordRechecked, 'G'},        {kWordFontMisfit, 'S'},
                 {kWordCorrected, 's'}, {kWordNotInDictionary, 'B'}, {kWordUncertain, 'w'}};
    for (const auto& m : marks)
      if (word.flags & m.flag) emit_escape(m.letter);

    emit_word_text(word);

    if (!(word.flags & kWordJoined)) {
      // Underlining ends with the word unless kWordUnderlineOver carries it into the gap.
      if (w.underline && !(word.flags & kWordUnderlineOver)) {
        emit_escape('u' | 0x80);
        w.underline = false;
      }
      // A following tabbed word gets no space, since its stop places it.
      if (next && !next->tab) put(' ');
      // Extra space between fixed-pitch words is measured in the pitch of the word's font class,
      // or class 0 when the index is out of range. Under paragraph alignment it goes into a
      // padding run; otherwise plain spaces are used.
      if (w.formatted && next && (word.flags & kWordFixedPitch) && !(next->flags & kWordWideGap) &&
          !tabular) {
        const int ci = word.font_class < kFontClassSlots ? word.font_class : 0;
        const int extra = gap_in_cells(word.right, next->left, output_tables().class_pitch[ci]) - 1;
        if (w.align & kAlignParagraph)
          emit_padding_spaces(extra);
        else if (extra > 0)
          emit_spaces(extra);
      }
    }
  }
}

// The cases are tried in order: tabular, paragraph start, paragraph continuation, centred, right
// run, then plain left. After that, the line indent is added only when no alignment other than
// left is active.
void emit_line_alignment(const TextLineRecord& line, bool block_start) {
  StreamWriter& w = writer;
  const LineMargins margins = line_margins(&line);
  if (line.flags & kOutTabular) {
    switch_alignment(kAlignTabular);
    int e = 0;
    const TabSet* set = set_at(line.tab_set);
    // In layout mode the ruler and the line are shifted by the gap from the line's left reference
    // to the first stop, less the stop's position, never below 0.
    if (w.formatted && w.layout_mode != 0 && set) {
      const TabStop* s = linked_stop(stop_at(set->first_stop));
      if (s) e = gap_in_cells(line.left_ref, s->left, set->pitch) - s->position;
      if (e < 0) e = 0;
    }
    // A ruler is sent only when the tab set changes, and emit_tab_ruler also skips a ruler equal
    // to the last one.
    if (line.tab_set != w.last_tab_set) {
      emit_tab_ruler(line.tab_set, w.last_tab_set, e);
      w.last_tab_set = line.tab_set;
    }
    w.columns = 0;
    w.column_indent = 0;
    w.pending_dots = false;
    w.leader_fill = false;
    if (w.formatted && w.layout_mode != 0) {
      emit_padding_spaces(e);
      w.column_indent = e;
    }
  } else if (line.flags & kOutParagraphStart) {
    // Clearing every bit first makes 'p' be sent again at each paragraph start, even inside a
    // paragraph.
    switch_alignment(0);
    if (w.formatted) {
      emit_margins(margins.indent, margins.right, margins.first + margins.indent);
      w.last_tab_set = -1;
    } else {
      emit_margins(0, 0, 0);
      // An unformatted paragraph that does not start a block gets a newline as padding.
      if (!block_start) {
        open_padding();
        put('\n');
      }
    }
    int state = kAlignParagraph;
    if (w.formatted && (line.flags & kOutJustified)) state |= kAlignRight;
    switch_alignment(state);
    if (w.formatted) {
      close_padding();
      emit_padding_spaces(margins.indent + margins.first);
    }
  } else if ((line.flags & kOutContinuation) && (w.align & kAlignParagraph)) {
    if (w.formatted) emit_padding_spaces(margins.indent);
  } else if (w.formatted && (line.flags & kOutCentred) && line.span) {
    switch_alignment(kAlignCentred);
    emit_margins(margins.indent, margins.right, margins.indent);
    // Centred lines are padded by half the free span plus the indent: a span of 60, 40 cells and
    // an indent of 5 give 25 spaces.
    emit_padding_spaces((line.span - line.cells) / 2 + margins.indent);
  } else if (w.formatted && (line.flags & kOutRightRun) && line.span) {
    switch_alignment(kAlignRight);
    emit_padding_spaces(line.span - line.cells + margins.indent);
  } else {
    // The margins a tabular ruler set are reset once, when the first plain line follows.
    if (w.last_tab_set >= 0) {
      emit_margins(0, 0, 0);
      w.last_tab_set = -1;
    }
    switch_alignment(kAlignLeft);
  }
  if (w.formatted && !(w.align & (kAlignRight | kAlignTabular | kAlignCentred | kAlignParagraph)))
    emit_spaces(line.indent);
}

}  // namespace

const uint8_t* output_stream() { return writer.out; }

// Converts a distance to cells of the given pitch, less a third of a cell before rounding. With a
// = 100, b = 150 and pitch 640: (6400 - 213) / 640 gives about 9.7, so 10. A pitch of 0 gives 0.
int gap_in_cells(int a, int b, int pitch) {
  if (pitch == 0) return 0;
  return div_round((b - a) * 128 - pitch / 3, pitch);
}

LineMargins line_margins(const TextLineRecord* line) {
  LineMargins m;
  m.first = line->first_offset;
  // The indent, counted only in layout mode, is taken less the first-line offset and kept within
  // 0..200. The right margin is indent + span, at least right_min and at most 254. An indent of
  // 12, first offset 2 and span 60 give indent 10 and right 70.
  m.indent = (writer.layout_mode != 0 ? line->indent : 0) - m.first;
  if (m.indent < 0) m.indent = 0;
  if (m.indent > 200) m.indent = 200;
  m.right = m.indent + line->span;
  if (m.right < line->right_min) m.right = line->right_min;
  if (m.right > 254) m.right = 254;
  return m;
}

void encode_output_stream(int first_line, int line_count) {
  StreamWriter& w = writer;
  const OutputTables& t = output_tables();
  const EngineState& e = engine_state();
  uint8_t map[128];
  // The map of upper bytes is read from a resource; a failed read throws kErrOutputCodeMap.
  if (resource_read(4, 301, map, 128) != 0) throw_error(kErrOutputCodeMap);
  std::memcpy(w.code_map, map, 128);
  // Bytes 128 and 255 are always treated as unmapped.
  w.code_map[0] = 0;
  w.code_map[127] = 0;
  w.escape_open = false;
  w.padding_open = false;
  w.align = 0;
  w.last_tab_set = -1;
  w.last_font_class = -1;
  w.last_style = -1;
  w.last_size = -1;
  w.level = 0;
  w.bold = false;
  w.underline = false;
  w.pending_dots = false;
  w.leader_fill = false;
  w.column = 0;
  w.column_indent = 0;
  w.formatted = e.job.output_option_flow != 0;
  w.geometry = e.job.output_option_escapes != 0;
  w.layout_mode = e.layout_mode;
  w.dpi = e.page_dpi;

  const int header[4] = {3, e.template_sets ? 2 : 0, 0, 0};
  emit_escape_ops('v', header, 4);
  if (w.geometry) {
    w.vertical_unit = t.vertical_extent / 255 + 1;
    w.horizontal_unit = t.horizontal_extent / 255 + 1;
    // The mean skew is shifted by 32000, kept in 0..64000, and sent as two base-255 digits so that
    // neither can be 0xFF: a skew of 100 gives 32100, sent as 125 and 225.
    int skew = t.mean_skew + 32000;
    if (skew < 0) skew = 0;
    if (skew > 64000) skew = 64000;
    const int ops[4] = {w.vertical_unit, w.horizontal_unit, skew / 255, skew % 255};
    emit_escape_ops('g', ops, 4);
  }

  bool first_written = true;
  // Only lines that exist in the table are encoded, whatever count is asked for.
  for (int i = first_line; i < first_line + line_count && i < t.lines_used; ++i) {
    const TextLineRecord& line = t.lines[i];
    if (line.flags & kOutDropped) continue;
    // Any line that does not continue a paragraph ends the paragraph alignment first.
    if (!(line.flags & kOutContinuation) && (w.align & kAlignParagraph)) switch_alignment(0);
    const bool block_start = (line.flags & kOutBlockStart) != 0;
    // An unformatted block gets one newline before it, except the first block written. A formatted
    // block gets newlines counting sixths of the dpi. For the first line this is only in layout
    // mode, measured from its y less one dpi. For later lines it is the gap above less 1.5 line
    // heights: a gap of 200, height 40 and dpi 200 give 140 / 33, so 4 newlines. Outside layout
    // mode at most 5 are written.
    if (block_start) {
      if (!w.formatted) {
        if (!first_written) put('\n');
      } else {
        int m = 0;
        bool any = true;
        if (first_written) {
          any = w.layout_mode != 0;
          m = line.y - w.dpi;
        } else {
          m = line.gap_above - 3 * line.height / 2;
        }
        if (any) {
          int n = w.dpi >= 6 ? div_round(m, w.dpi / 6) : 1;
          if (n < 1) n = 1;
          if (w.layout_mode == 0 && n > 5) n = 5;
          emit_fill(n, '\n');
        }
      }
    }
    if (w.geometry) {
      // The line's height and row, then the column span of each word group.
      if (begin_escape('y')) {
        int h = line.height / 2;
        if (h > 254) h = 254;
        if (h < 0) h = 0;
        put_operand(h);
        int row = line.y - h / 2;
        if (row < 0) row = 0;
        put_operand(div_round(row, w.vertical_unit));
        const TextWordRecord* words = line.words;
        const int n = line.word_count;
        int k = 0;
        bool first_group = true;
        while (k < n) {
          const int start = k;
          while (k + 1 < n && ((words[k].flags & kWordJoined) ||
                               words[k + 1].left - words[k].right <= 5 * h))
            ++k;
          const int end = k++;
          if (!first_group) put_operand(0);
          // A group near the left edge starts at 0 when it is first, otherwise at 1.
          const int group_start = words[start].left <= 2 * h
                                      ? (first_group ? 0 : 1)
                                      : div_round(words[start].left - 2 * h, w.horizontal_unit);
          put_operand(group_start);
          // The last group ends 2h past its right edge; the others end halfway into the gap after
          // them.
          int group_end =
              end + 1 >= n
                  ? div_round(words[end].right + 2 * h, w.horizontal_unit)
                  : div_round(words[end].right + (words[end + 1].left - words[end].right) / 2,
                              w.horizontal_unit);
          if (group_end < 1) group_end = 1;
          put_operand(group_end);
          first_group = false;
        }
        end_escape();
      }
    }
    if (w.formatted && !(w.align & kAlignParagraph)) {
      // The selector picks one 4-bit field of the class's class_count: selector 2 takes bits 8 to
      // 11. An 'h' escape is sent only when the level changes, and never inside a paragraph.
      const int selector = static_cast<int>((line.flags & kOutSpacingSelector) >> 27);
      if (selector || w.level) {
        const int ci = line.font_class < kFontClassSlots ? line.font_class : 0;
        const int level = (static_cast<uint16_t>(t.class_count[ci]) >> (4 * selector)) & 15;
        if (level != w.level) {
          const int ops[1] = {level};
          emit_escape_ops('h', ops, 1);
          w.level = level;
        }
      }
    }
    emit_line_alignment(line, block_start);
    emit_words(line);
    put('\n');
    // Levels above 1 add (level - 1) / 2 + 1 newlines as padding: level 2 gives 1, level 3 gives 2
    // and level 5 gives 3.
    if (w.formatted && w.level > 1) {
      open_padding();
      emit_fill((w.level - 1) / 2 + 1, '\n');
      close_padding();
    }
    first_written = false;
  }
  // Open states are switched off at the end, so the stream closes with bold, underline, alignment
  // and level all cleared.
  if (w.bold) emit_escape('b' | 0x80);
  if (w.underline) emit_escape('u' | 0x80);
  w.bold = w.underline = false;
  switch_alignment(0);
  if (w.formatted && w.level) {
    const int ops[1] = {0};
    emit_escape_ops('h', ops, 1);
    w.level = 0;
  }
}

int write_output_stream() {
  StreamWriter& w = writer;
  CharBufferModule& b = char_buffer_state();
  FontClassTable& fonts = font_class_table();
  // Entry 0 of the font class table is reset to a default FontClass, so words in class 0 get the
  // line height and style 0.
  if (fonts.font_classes) fonts.font_classes[0] = FontClass{};
  w.out = reinterpret_cast<uint8_t*>(b.char_buffer);
  // Capacity is the buffer's size in bytes, raised to at least 32000 and capped to the int range.
  long bytes = static_cast<long>(b.char_capacity) * static_cast<long>(sizeof(CharRecord));
  if (bytes < 32000) bytes = 32000;
  w.capacity = static_cast<int>(bytes > 0x7FFFFFFF ? 0x7FFFFFFF : bytes);
  w.length = 0;
  w.escape_open = false;
  deskew_output_records();
  reconstruct_text_flow();
  encode_output_stream(0, output_tables().lines_used);
  // Whatever was cut short, the end escape always follows.
  if (w.escape_open) w.out[w.length++] = kEsc;
  w.escape_open = false;
  // The end escape 0xFF 'z' 0xFF comes last, then a NUL that the returned length does not count.
  w.out[w.length++] = kEsc;
  w.out[w.length++] = 'z';
  w.out[w.length++] = kEsc;
  w.out[w.length] = 0;
  return w.length;
}
