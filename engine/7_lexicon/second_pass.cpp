// The second recognition pass: the words of a line that the dictionary
// rejects are read again from the page image, each word box on its own,
// through the line segmenter and the line passes; a new reading replaces
// the old one only where the dictionary likes it better.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "1_base/bits.h"
#include "1_base/engine_state.h"
#include "1_base/heap.h"
#include "1_base/page_store.h"
#include "2_records/char_buffer.h"
#include "2_records/char_codes.h"
#include "2_records/char_visible.h"
#include "2_records/font_class.h"
#include "3_geometry/smoothing.h"
#include "5_glyphs/glyph_queue.h"
#include "7_lexicon/align.h"
#include "7_lexicon/word_correct.h"
#include "7_lexicon/word_passes.h"

namespace {

const LineSegmenterHooks* segmenter = nullptr;

constexpr int kWordBufferRecords = 500;
constexpr int kLineRecordLimit = 250;
constexpr int kLongWordRecords = 20;
constexpr int kFarAway = 32000;
constexpr int kNearEnough = 100;
constexpr int kSmoothMargin = 8;
constexpr uint32_t kCharDoubtful = 0x8000000;
constexpr uint16_t kLineBoldFlag = 0x20;
constexpr uint32_t kRecognitionReread = 0x40;  // recognition mode: re-read unsmoothed

// A stretch of the re-read line that stands for an old word or reject.
struct Candidate {
  CharRecord* first = nullptr;
  int length = 0;
  int score = 0;
  bool found = false;
};
struct WordNode {
  ListNode* word;
  int font_class;
  int old_score;
  Candidate candidate;
};
struct RejectNode {
  ListNode* word;
  int index;  // of the reject in the word's records
  int font_class;
  Candidate candidate;
  bool dropped;
};

// The lists and the buffer of one line's pass: on the page list below
// everything the nested readings pop back to, so that an error's clean-up
// releases them with the page.
struct PassLists {
  CharRecord* line = nullptr;  // the re-read line, kWordBufferRecords records
  int count = 0;
  WordNode* words = nullptr;
  int word_count = 0;
  RejectNode* rejects = nullptr;
  int reject_count = 0;
};

void second_pass_free(PassLists& lists) {
  engine_free(lists.rejects);
  engine_free(lists.words);
  engine_free(lists.line);
  lists = PassLists{};
}

// The engine's state of a line that the nested readings replace.
struct SavedLineState {
  SegmenterState* segmenter;
  CharBufferState* buffer;
  FontClassState* font_classes;
  int lines_in_buffer;
  LineMetrics* line_metrics;
  int line_index;
  int letter_scoring;
};

// False, with nothing changed, when the segmenter's state finds no room.
bool save_line_state(SavedLineState& s) {
  CharBufferModule& b = char_buffer_state();
  s = SavedLineState{};
  s.segmenter = segmenter->save(nullptr);
  if (!s.segmenter) return false;
  s.buffer = char_buffer_save(nullptr);
  glyph_queue_save_pending();
  s.font_classes = font_classes_save(nullptr);
  s.lines_in_buffer = b.lines_in_buffer;
  s.line_metrics = b.line_metrics;
  s.line_index = b.line_index;
  s.letter_scoring = b.letter_scoring_flag;
  b.second_pass_active = 1;
  b.letter_scoring_flag = 0;
  return true;
}

// Puts the line state back: only on a normal exit. An error raised inside
// the pass leaves it to the clean-up, since the saved records lie on a
// page list that the clean-up may have released.
void restore_line_state(const SavedLineState& s) {
  CharBufferModule& b = char_buffer_state();
  // The records were made in this order on the page list, which is a
  // stack: the last one goes first.
  font_classes_restore(s.font_classes);
  glyph_queue_restore_pending();
  char_buffer_restore(s.buffer);
  segmenter->restore(s.segmenter);
  b.lines_in_buffer = s.lines_in_buffer;
  b.line_metrics = s.line_metrics;
  b.line_index = s.line_index;
  b.second_pass_active = 0;
  b.letter_scoring_flag = s.letter_scoring;
}

bool is_newline(const CharRecord* r) { return r->code == kCodeNewline; }

// The word's first and last visible records; null when it has none.
const CharRecord* first_visible(const WordRecord* w) {
  const CharRecord* p = char_first_visible(w->first, w->end);
  return p < w->end ? p : nullptr;
}
const CharRecord* last_visible(const WordRecord* w) {
  return first_visible(w) ? char_prev_visible(w->first, w->end) : nullptr;
}

int record_right(const CharRecord& r) { return r.left + r.width; }
int record_bottom(const CharRecord& r) { return r.top + r.height; }

// Looks the text up whole, then without its punctuation.
bool text_known(const PostprocContext* ctx, const uint8_t* text) {
  return word_in_lexicon(ctx, text) || word_in_lexicon_trimmed(ctx, text);
}

const uint8_t* word_text(PostprocContext* ctx, const WordRecord* w) {
  chars_to_text(w->first, w->end, 0x10F, reinterpret_cast<char*>(ctx->text), ctx->text_capacity,
                ctx->wildcard_text);
  return ctx->text;
}

// Marks the words that the dictionary does not hold (looking each up once
// more) and counts those worth reading again.
int count_rejected_words(PostprocContext* ctx, ListNode* words) {
  int rejected = 0;
  for (ListNode* n = words->next; n != words; n = n->next) {
    WordRecord* w = word_of(n);
    if (w->flags & kLexWordFound) continue;
    if (word_skip_class(ctx, w) != 0 || w->end - w->first > kLongWordRecords) continue;
    if (text_known(ctx, word_text(ctx, w))) {
      w->flags = uint16_t((w->flags | kLexWordFound) & ~kLexWordClassText);
      continue;
    }
    // Only a word the dictionary still rejects is marked as not in it.
    CharRecord* first = const_cast<CharRecord*>(char_first_visible(w->first, w->end));
    if (first < w->end) first->line_flags |= kLineNotInDictionary;
    if (!(w->flags & kLexWordFinalHyphen)) ++rejected;
  }
  return rejected;
}

// The most frequent font class below 40 among the word's records (the
// lowest on a tie), 0 when none.
int dominant_font_class(const WordRecord* w) {
  int counts[kFontClassSlots] = {};
  for (CharRecord* p = w->first; p < w->end; ++p)
    if (char_is_visible(p) && p->font_class >= 0 && p->font_class < kFontClassSlots)
      ++counts[p->font_class];
  int best = 0;
  for (int c = 1; c < kFontClassSlots; ++c)
    if (counts[c] > counts[best]) best = c;
  return counts[best] > 0 ? best : 0;
}

// Whether plane 1 holds a page of its own to read from.
bool plane_one_stored() { return image_plane(1).table != nullptr && image_plane(1).strip_count > 0; }

// A 1-bit image of the word box on the page list: rows of whole 32-bit
// words from column left rounded down to 32, the box from bit left mod 32
// of each row. Mode 1 copies plane 1 as it stands; mode 2 smooths a copy
// of plane 0 with a margin of 8 pixels (a box within 8 pixels of the page's
// edge is copied as it stands). Null when there is no image.
BitImage* cut_word_image(int rows, int top, int left, int width, int mode) {
  if (rows <= 0 || width <= 0) return nullptr;
  const int origin = left & ~31;
  const int pad = left - origin;
  const int stride = smooth_band_stride(pad + width);
  const long bytes = long{rows} * stride;
  if (bytes > 0xFFFF) return nullptr;
  auto* image = static_cast<BitImage*>(
      engine_alloc(1, long{sizeof(BitImage)} + bytes, kAllocLargeBlock | kAllocZero, page_list()));
  if (!image) return nullptr;
  image->rows = int16_t(rows);
  image->width = int16_t(8 * stride);
  image->size = uint16_t(bytes);
  image->bytes_per_row = int16_t(stride);
  image->top = int16_t(top);
  image->left = int16_t(origin);
  image->scale_shift = 0;
  image->ink_percent = 0;
  image->median_ink_row = 0;
  image->flags = 0;
  uint8_t* bits = image->bits();
  const EngineState& e = engine_state();
  const bool near_edge = top < kSmoothMargin || left < kSmoothMargin ||
                         top + rows + kSmoothMargin > e.page_height ||
                         left + width + kSmoothMargin > e.page_width;
  if (mode == 1) {
    // This engine keeps no second plane: then the page itself is read.
    copy_page_band(top, left, rows, width, plane_one_stored() ? 1 : 0, pad, bits);
    return image;
  }
  if (near_edge) {
    copy_page_band(top, left, rows, width, 0, pad, bits);
    return image;
  }
  const int band_rows = rows + 2 * kSmoothMargin, band_width = width + 2 * kSmoothMargin;
  uint8_t* band = copy_page_band(top - kSmoothMargin, left - kSmoothMargin, band_rows, band_width, 0, 0,
                                 nullptr);
  if (!band) return nullptr;
  const SmoothBand smooth{band, band_width, band_rows, smooth_band_stride(band_width)};
  const bool smoothed = smooth_bitmap_patterns(&smooth) == 0;
  if (smoothed)
    bitmap_copy_rect(band, kSmoothMargin, kSmoothMargin, smooth.stride, bits, 0, pad, stride, rows, width);
  engine_free(band);
  return smoothed ? image : nullptr;
}

// Reads the word's box on its own into a fresh buffer of 500 records (not
// the page's: that one is saved) and copies what it read, without the
// line's newline, to out. The records read, or room + 1 when they do not
// fit. The page list goes back to where it stood.
int rerecognize_word_box(const WordRecord* w, int mode, CharRecord* out, int room) {
  CharBufferModule& b = char_buffer_state();
  BlockHeader* top = page_heap_top();
  int n = 0;
  auto* fresh =
      static_cast<CharRecord*>(engine_alloc(kWordBufferRecords, sizeof(CharRecord), 0, page_list()));
  if (fresh) {
    b.char_buffer = fresh;
    b.char_capacity = kWordBufferRecords;
    b.char_line_limit = kLineRecordLimit;
    b.char_count = 0;
    b.chars_in_line = 0;
    b.lines_in_buffer = 0;
    b.first_unflushed = 0;
    if (BitImage* image = cut_word_image(w->height, w->top, w->left, w->width, mode))
      segmenter->segment_line(image);
    n = b.char_count;
    if (n > 0 && is_newline(&fresh[n - 1])) --n;
    if (n <= room)
      std::memcpy(out, fresh, sizeof(CharRecord) * size_t(n));
    else
      n = room + 1;
    b.char_count = 0;
  }
  image_plane_select(0);
  page_heap_pop_to(top);
  return n;
}

// The re-read line: words worth it read again, the others copied. False
// when the line came out empty (too long, or nothing to weigh).
bool reread_line(PostprocContext* ctx, ListNode* words, int mode, PassLists& lists) {
  int count = 0;
  bool overflow = false;
  for (ListNode* n = words->next; n != words && !overflow; n = n->next) {
    WordRecord* w = word_of(n);
    const int records = int(w->end - w->first);
    if (word_skip_class(ctx, w) != 0 || (w->flags & kLexWordFinalHyphen) || records > kLongWordRecords) {
      if (count + records > kLineRecordLimit) {
        overflow = true;
        break;
      }
      std::memcpy(lists.line + count, w->first, sizeof(CharRecord) * size_t(records));
      count += records;
      continue;
    }
    const int font_class = dominant_font_class(w);
    const int queued = glyph_queue_count_in(kQueuePending);
    const int got = rerecognize_word_box(w, mode, lists.line + count, kLineRecordLimit - count);
    if (got > kLineRecordLimit - count) {
      overflow = true;
      break;
    }
    // The word's waiting glyphs point into the fresh buffer: move them
    // behind the words already read. Only those this read queued: word
    // boxes may overlap, so a position says nothing about whose they are.
    glyph_queue_shift_last(glyph_queue_count_in(kQueuePending) - queued, count);
    count += got;
    if (w->flags & kLexWordHasReject) {
      int index = 0;
      for (CharRecord* p = w->first; p < w->end; ++p, ++index)
        if (char_is_visible(p) && p->code == kCodeReject)
          lists.rejects[lists.reject_count++] = RejectNode{n, index, font_class, {}, false};
    }
    lists.words[lists.word_count++] = WordNode{n, font_class, 0, {}};
  }
  if (overflow) {
    lists.word_count = 0;
    lists.reject_count = 0;
    count = 0;
  }
  lists.count = count;
  return count > 0 && (lists.word_count > 0 || lists.reject_count > 0);
}

// The record of the re-read line (up to its newline or a deleted record)
// nearest to the box by the mask's edges; null when all lie 32000 or more
// away. *distance receives the distance.
CharRecord* nearest_record(const PassLists& lists, const CharRecord& box, int mask, int* distance) {
  CharRecord* best = nullptr;
  int best_distance = kFarAway;
  for (int i = 0; i < lists.count; ++i) {
    CharRecord* r = lists.line + i;
    if (is_newline(r) || (r->line_flags & kLineDeleted)) break;
    const int d = box_distance(*r, box, mask);
    if (d < best_distance) {
      best_distance = d;
      best = r;
    }
  }
  *distance = best_distance;
  return best;
}

// The re-read line's end: its newline, or the first deleted record.
CharRecord* reread_end(const PassLists& lists) {
  int i = 0;
  while (i < lists.count && !is_newline(lists.line + i) && !(lists.line[i].line_flags & kLineDeleted)) ++i;
  return lists.line + i;
}

void give_font_class(CharRecord* first, int length, int font_class) {
  for (int i = 0; i < length; ++i) first[i].font_class = int16_t(font_class);
}

void find_candidates(PassLists& lists, ListNode* words) {
  CharRecord* const start = lists.line;
  CharRecord* const end = reread_end(lists);
  for (int k = 0; k < lists.reject_count; ++k) {
    RejectNode& r = lists.rejects[k];
    const CharRecord& reject = word_of(r.word)->first[r.index];
    int d1 = 0, d2 = 0;
    CharRecord* a = nearest_record(lists, reject, 5, &d1);
    CharRecord* b = nearest_record(lists, reject, 10, &d2);
    if (a && b && b >= a && d1 + d2 <= kNearEnough) {
      r.candidate.first = a;
      r.candidate.length = int(b - a) + 1;
      give_font_class(a, r.candidate.length, r.font_class);
    }
  }
  for (int k = 0; k < lists.word_count; ++k) {
    WordNode& node = lists.words[k];
    WordRecord* w = word_of(node.word);
    // A word, or a neighbour, without a visible record has no box to
    // place it by.
    const CharRecord* own_first = first_visible(w);
    const CharRecord* own_last = last_visible(w);
    if (!own_first) continue;
    CharRecord* from = start;
    int d = 0;
    if (node.word->prev != words) {
      const CharRecord* last = last_visible(word_of(node.word->prev));
      if (!last) continue;
      CharRecord* r = nearest_record(lists, *last, 10, &d);
      from = r ? r + 1 : nullptr;
      if (!r || d > kNearEnough) {
        from = nearest_record(lists, *own_first, 5, &d);
        if (!from || d > kNearEnough) continue;
      }
    }
    CharRecord* to = end;
    if (node.word->next != words) {
      const CharRecord* next_first = first_visible(word_of(node.word->next));
      if (!next_first) continue;
      CharRecord* r = nearest_record(lists, *next_first, 5, &d);
      to = r;
      if (!r || d > kNearEnough) {
        r = nearest_record(lists, *own_last, 10, &d);
        if (!r || d > kNearEnough) continue;
        to = r + 1;
      }
    }
    if (to < from) continue;
    node.candidate.first = from;
    node.candidate.length = int(to - from);
    node.candidate.found = true;
    give_font_class(from, node.candidate.length, node.font_class);
  }
}

// Each new record takes the font class and bold flag of the old record it
// overlaps most, else of the nearest old one before it, else the word's
// class without bold.
void assign_font_classes(CharRecord* first, int length, const WordRecord* old, int font_class) {
  for (int i = 0; i < length; ++i) {
    CharRecord& r = first[i];
    const CharRecord* best = nullptr;
    int best_overlap = 0;
    const CharRecord* before = nullptr;
    for (const CharRecord* o = old->first; o < old->end; ++o) {
      if (!char_is_visible(o)) continue;
      const int overlap = std::min(record_right(r), record_right(*o)) - std::max(r.left, o->left);
      if (overlap > best_overlap) {
        best_overlap = overlap;
        best = o;
      }
      if (record_right(*o) <= r.left && (!before || record_right(*o) > record_right(*before))) before = o;
    }
    if (!best) best = before;
    if (best) {
      r.font_class = best->font_class;
      r.line_flags = uint16_t((r.line_flags & ~kLineBoldFlag) | (best->line_flags & kLineBoldFlag));
    } else {
      r.font_class = int16_t(font_class);
      r.line_flags &= uint16_t(~kLineBoldFlag);
    }
  }
}

void replace_from_second_pass(PostprocContext* ctx, ListNode* words, NodePool* pool, PassLists& lists,
                              int pass_value) {
  for (int k = 0; k < lists.word_count; ++k) {
    WordNode& node = lists.words[k];
    if (!node.candidate.found || node.candidate.score <= node.old_score) continue;
    if (node.candidate.length > kLineRecordLimit) continue;
    WordRecord* w = word_of(node.word);
    if (node.candidate.score > 100 && (ctx->mode & kModeCorrect))
      for (CharRecord* p = w->first; p < w->end; ++p) {
        p->line_flags &= uint16_t(~kLineUncertain);
        p->flags &= ~kCharDoubtful;
      }
    // The candidate is shaped in the work buffer: candidates of neighbours
    // may share records of the re-read line.
    CharRecord* fresh = ctx->work;
    const int n = node.candidate.length;
    std::memcpy(fresh, node.candidate.first, sizeof(CharRecord) * size_t(n));
    assign_font_classes(fresh, n, w, node.font_class);
    for (int i = 0; i < n; ++i) fresh[i].pass_value = uint8_t(pass_value);
    if (n > 0) {
      const bool first_word = node.word->prev == words;
      const CharRecord* before = first_word ? nullptr : last_visible(word_of(node.word->prev));
      const bool starts = first_word || (before && (before->line_flags & kLineWordEnd));
      if (starts)
        fresh[0].line_flags |= kLineWordStart;
      else
        fresh[0].line_flags &= uint16_t(~kLineWordStart);
      CharRecord& last = fresh[n - 1];
      if (node.word->next == words) {
        last.line_flags |= kLineWordEnd | kLineEnd;
      } else {
        const WordRecord* after = word_of(node.word->next);
        const CharRecord* next_first = char_first_visible(after->first, after->end);
        if (next_first < after->end && (next_first->line_flags & kLineWordStart))
          last.line_flags |= kLineWordEnd;
        else
          last.line_flags &= uint16_t(~kLineWordEnd);
      }
    }
    replace_word_chars(ctx, w->first, w->end, fresh, fresh + n, pool, node.word);
    for (int r = 0; r < lists.reject_count; ++r)
      if (lists.rejects[r].word == node.word) lists.rejects[r].dropped = true;
  }
}

void replace_rejects_from_second_pass(PostprocContext* ctx, NodePool* pool, PassLists& lists,
                                      int pass_value) {
  // From the last: a replacement moves only what follows it.
  for (int k = lists.reject_count - 1; k >= 0; --k) {
    RejectNode& node = lists.rejects[k];
    if (node.dropped || !node.candidate.first || node.candidate.score <= 0) continue;
    if (node_pool_is_free(node.word)) continue;
    WordRecord* w = word_of(node.word);
    CharRecord* reject = w->first + node.index;
    if (reject >= w->end) continue;
    CharRecord* fresh = ctx->work;
    const int n = node.candidate.length;
    std::memcpy(fresh, node.candidate.first, sizeof(CharRecord) * size_t(n));
    for (int i = 0; i < n; ++i) fresh[i].pass_value = uint8_t(pass_value);
    fresh[0].line_flags =
        uint16_t((fresh[0].line_flags & ~kLineWordStart) | (reject->line_flags & kLineWordStart));
    const uint16_t tail = kLineWordEnd | kLineEnd;
    fresh[n - 1].line_flags = uint16_t((fresh[n - 1].line_flags & ~tail) | (reject->line_flags & tail));
    replace_word_chars(ctx, reject, reject + 1, fresh, fresh + n, pool, node.word);
  }
}

// Line ends only at the last word; records behind it up to the newline go.
void close_line(PostprocContext* ctx, ListNode* words, NodePool* pool) {
  if (words->next == words) return;
  ListNode* last_node = words->prev;
  for (ListNode* n = words->next; n != last_node; n = n->next) {
    WordRecord* w = word_of(n);
    for (CharRecord* p = w->first; p < w->end; ++p) p->line_flags &= uint16_t(~kLineEnd);
  }
  WordRecord* last = word_of(last_node);
  if (last->flags & kLexWordFinalHyphen) return;
  last->end = const_cast<CharRecord*>(char_find_word_end(last->first, ctx->records_end));
  last->item_count = uint16_t(word_item_count(last));
  CharRecord* tail = last->end;
  if (last->item_count == 0) {
    list_unlink(last_node);
    node_pool_release(pool, last_node);
  }
  for (CharRecord* p = tail; p < ctx->records_end && !is_newline(p); ++p) p->line_flags |= kLineDeleted;
}

}  // namespace

void second_pass_set_segmenter(const LineSegmenterHooks* hooks) { segmenter = hooks; }
const LineSegmenterHooks* second_pass_segmenter() { return segmenter; }

int box_distance(const CharRecord& a, const CharRecord& b, int mask) {
  const int left = std::abs(a.left - b.left), top = std::abs(a.top - b.top);
  const int right = std::abs(record_right(a) - record_right(b));
  const int bottom = std::abs(record_bottom(a) - record_bottom(b));
  int d = 0;
  if (mask & 1) d += left + top;
  if (mask & 2) d += top + right;
  if (mask & 4) d += left + bottom;
  if (mask & 8) d += bottom + right;
  return d;
}

int letter_digit_balance(const uint8_t* text) {
  int count = 0, to_digit = 0, to_letter = 0;
  int previous = 0;  // 1 letter, 2 digit, 0 neither
  for (const uint8_t* p = text; *p; ++p) {
    const uint16_t c = code_class(*p);
    const int kind = (c & (kClassUpper | kClassLower)) ? 1 : (c & kClassDigit) ? 2 : 0;
    if (kind) ++count;
    if (previous == 1 && kind == 2) ++to_digit;
    if (previous == 2 && kind == 1) ++to_letter;
    previous = kind;
  }
  return count - 2 * std::min(to_digit, to_letter);
}

int word_quality_score(PostprocContext* ctx, const CharRecord* first, const CharRecord* end) {
  chars_to_text(first, end, 0x10B, reinterpret_cast<char*>(ctx->text), ctx->text_capacity, "~");
  int parts = 0;
  const int known = count_known_parts(ctx, ctx->text, &parts, 1, ' ');
  int doubtful = 0;
  for (const CharRecord* p = first; p < end; ++p) {
    if (!char_is_visible(p)) continue;
    if (p->flags & kCharDoubtful) ++doubtful;
    if (p->line_flags & kLineUncertain) ++doubtful;
    if (p->code == kCodeReject) doubtful += 2;
  }
  const int score = 100 * known / std::max(parts, 1) + 2 * (letter_digit_balance(ctx->text) - doubtful / 2);
  return std::max(score, 0);
}

void word_second_pass(PostprocContext* ctx, ListNode* words, NodePool* pool) {
  if (!segmenter || words->next == words) return;
  if (!second_pass_wanted(0, ctx->mode & kModeDictionary)) return;
  // A batch flushed in the middle of a line: a nested reading would
  // replace that line's segmenter state under it, so these lines stay.
  if (segmenter->line_open && segmenter->line_open()) return;
  if (count_rejected_words(ctx, words) == 0) return;
  CharRecord* line_first = word_of(words->next)->first;
  CharRecord* line_end = word_of(words->prev)->end;
  if (line_end - line_first > kLineRecordLimit) return;

  // Everything the pass keeps lies on the page list below the nested
  // readings, which pop back only to where they began. Short of memory the
  // line stays as it is.
  const int word_count = list_count(words);
  PassLists lists;
  lists.line =
      static_cast<CharRecord*>(engine_alloc(kWordBufferRecords, sizeof(CharRecord), 0, page_list()));
  lists.words = static_cast<WordNode*>(engine_alloc(word_count, sizeof(WordNode), 0, page_list()));
  lists.rejects =
      static_cast<RejectNode*>(engine_alloc(kLineRecordLimit, sizeof(RejectNode), 0, page_list()));
  if (!lists.line || !lists.words || !lists.rejects) {
    second_pass_free(lists);
    return;
  }

  SavedLineState saved;
  if (!save_line_state(saved)) {
    second_pass_free(lists);
    return;
  }
  const int mode = (engine_state().option_word & kRecognitionReread) ? 1 : 2;
  if (reread_line(ctx, words, mode, lists)) {
    CharBufferModule& b = char_buffer_state();
    b.char_buffer = lists.line;
    b.char_capacity = kWordBufferRecords;
    b.char_line_limit = kLineRecordLimit;
    b.char_count = lists.count;
    b.chars_in_line = lists.count;
    b.lines_in_buffer = 0;
    b.first_unflushed = 0;
    for (int i = 0; i < lists.count; ++i) lists.line[i].font_class = 0;
    // The line's end, written here: appending would start a batch when the
    // line is long.
    CharRecord& newline = lists.line[b.char_count++];
    newline = CharRecord{};
    newline.code = kCodeNewline;
    b.lines_in_buffer = 1;
    segmenter->finish_text(1);
    lists.count = std::min(b.char_count, kWordBufferRecords);
    find_candidates(lists, words);
  }
  restore_line_state(saved);

  for (int k = 0; k < lists.word_count; ++k) {
    WordNode& node = lists.words[k];
    const WordRecord* w = word_of(node.word);
    node.old_score = word_quality_score(ctx, w->first, w->end);
    if (node.candidate.found)
      node.candidate.score =
          word_quality_score(ctx, node.candidate.first, node.candidate.first + node.candidate.length);
  }
  for (int k = 0; k < lists.reject_count; ++k) {
    RejectNode& node = lists.rejects[k];
    if (node.candidate.first)
      node.candidate.score =
          word_quality_score(ctx, node.candidate.first, node.candidate.first + node.candidate.length);
  }
  // A new record's pass value names the plane that re-reading it later
  // cuts from: plane 0 when the unsmoothed reading had no plane 1 to read.
  const int pass_value = mode == 1 && !plane_one_stored() ? 0 : mode;
  replace_from_second_pass(ctx, words, pool, lists, pass_value);
  replace_rejects_from_second_pass(ctx, pool, lists, pass_value);
  close_line(ctx, words, pool);
  second_pass_free(lists);
}
