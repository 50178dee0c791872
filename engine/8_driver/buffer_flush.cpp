/*
 * Fills the page character buffer with classified characters and newline records, and in batches
 * hands its complete lines to the line passes and the word passes. The append functions write at
 * char_count and keep lines_in_buffer and chars_in_line, and char_append_line_end calls
 * finish_text when the buffer nears capacity. finish_text keeps the unfinished last line for the
 * next batch, and after an unforced line end the line before it too. It runs the passes over the
 * records before first_unflushed. It then either writes the output stream or moves the kept
 * records to the buffer's start. line_metrics lives for one finish_text call only.
 */
#include "8_driver/buffer_flush.h"

#include <cstring>

#include "1_base/engine_state.h"
#include "1_base/error.h"
#include "1_base/heap.h"
#include "1_base/progress.h"
#include "2_records/char_buffer.h"
#include "2_records/char_codes.h"
#include "2_records/code_maps.h"
#include "2_records/glyph_holder.h"
#include "2_records/page_stats.h"
#include "2_records/pair_model.h"
#include "5_glyphs/glyph_queue.h"
#include "6_lines/allowed_chars.h"
#include "6_lines/output_records.h"
#include "6_lines/output_stream.h"
#include "6_lines/postprocess.h"
#include "7_lexicon/page_text.h"
#include "7_lexicon/word_postfix.h"

namespace {

bool is_newline(const CharRecord& r) { return r.code == kCodeNewline; }
bool is_gap(const CharRecord& r) { return r.code == kCodeGap; }

// Unlinks one holder from its ring; returns the next holder, or null when
// the ring is now empty.
GlyphHolder* holder_unlink(GlyphHolder* holder) {
  // A holder linked to itself is the ring's only member and is left as it is.
  if (holder->next == holder) return nullptr;
  GlyphHolder* next = holder->next;
  holder->prev->next = holder->next;
  holder->next->prev = holder->prev;
  holder->next = holder;
  holder->prev = holder;
  return next;
}

// Counts the batch into the page statistics and joins initial letters to
// the line that follows them.
void count_batch_and_join_initials(CharRecord* buf, int count) {
  PageStats& stats = page_stats();
  // in_tail is set after a record that ends a line without being a newline. Up to the next
  // newline, records there only add to the speck count and never to the character counts.
  bool in_tail = false;
  for (int i = 0; i < count; ++i) {
    CharRecord& r = buf[i];
    if (in_tail) {
      if (r.code == kCodeSpeck) ++stats.noise;
      if (is_newline(r)) in_tail = false;
      continue;
    }
    // A reject counts both as a character and as a reject; newline and gap records are not
    // counted.
    if (r.code == kCodeReject) {
      ++stats.rejects;
      ++stats.chars;
    } else if (!is_newline(r) && !is_gap(r)) {
      ++stats.chars;
      if (r.line_flags & kLineUncertain) ++stats.uncertain_chars;
    }
    if (r.line_flags & kLineInitial) {
      const int following = count - 1 - i;
      // An initial joins the next line only when a newline follows it with at least one record
      // behind that. The newline becomes an empty record and the initial loses its line end.
      if (following >= 2 && is_newline(buf[i + 1])) {
        r.line_flags &= static_cast<uint16_t>(~kLineEnd);
        buf[i + 1].code = kCodeEmpty;
        if (following > 2) {
          int j = i + 2;
          while (j < count && is_gap(buf[j])) ++j;
          // Past the gaps, the initial keeps its word end only if it is 'A' or 'I' and the next
          // record does not end a word. A 'T' before 'he' therefore becomes part of one word.
          if (j < count && ((buf[j].line_flags & kLineWordEnd) || (r.code != 'A' && r.code != 'I')))
            r.line_flags &= static_cast<uint16_t>(~kLineWordEnd);
          // The initial takes the font class and bold flag of the first later record whose font
          // class is not zero.
          for (int k = i + 2; k < count; ++k) {
            if (buf[k].font_class != 0) {
              r.font_class = buf[k].font_class;
              r.line_flags = static_cast<uint16_t>((r.line_flags & ~kLineBold) |
                                                   (buf[k].line_flags & kLineBold));
              break;
            }
          }
        }
      } else {
        r.line_flags &= static_cast<uint16_t>(~kLineInitial);
      }
    }
    // This is tested after the join, so an initial joined above does not open a tail.
    if ((r.line_flags & kLineEnd) && !is_newline(r)) in_tail = true;
  }
}

void finish_batch_end() {
  // Pending queue entries are dropped, the progress phase returns to 1, and when an allowed string
  // is set the allowed characters are set again for the job's language.
  glyph_queue_drop_pending();
  progress_record().phase = 1;
  if (allowed_string()) set_allowed_chars_for_language(engine_state().language_bits);
}

}  // namespace

void char_append_line_end(int forced) {
  CharBufferModule& b = char_buffer_state();
  // Unless forced, no newline goes into an empty buffer or after another newline, so unforced
  // empty lines are not stored.
  if (!forced && (b.char_count == 0 || is_newline(b.char_buffer[b.char_count - 1]))) return;
  // A full buffer keeps its last slot for the newline only when there is
  // room; the batch trigger below empties it long before that.
  if (b.char_count >= b.char_capacity) return;
  CharRecord& r = b.char_buffer[b.char_count];
  r = CharRecord{};
  r.code = kCodeNewline;
  // Only a forced newline carries the word-end flag, which finish_text reads to tell a hard line
  // end.
  if (forced) r.line_flags = kLineWordEnd | kLineEnd;
  ++b.char_count;
  ++b.lines_in_buffer;
  b.chars_in_line = 0;
  // A batch is flushed when the line count reaches exactly a twentieth of capacity (200 lines at a
  // capacity of 4000), or when fewer than char_line_limit slots remain. It is also flushed when
  // twice the glyph queue's pending count would no longer fit.
  if (b.lines_in_buffer == b.char_capacity / 20 ||
      b.char_count >= b.char_capacity - b.char_line_limit ||
      b.char_count + 2 * glyph_queue_pending_count() > b.char_capacity)
    finish_text(0);
}

int char_buffer_append_results(GlyphHolder* ring) {
  CharBufferModule& b = char_buffer_state();
  if (!ring) return 0;
  // Specks are no characters.
  {
    int n = holder_ring_count(ring);
    GlyphHolder* h = ring;
    // n is counted before any unlinking, so the walk visits each original holder once. next is
    // read before h may be unlinked, and ring moves on when its head is removed.
    for (int i = 0; i < n && ring; ++i) {
      GlyphHolder* next = h->next;
      if (h->char_record->code == kCodeSpeck) {
        GlyphHolder* rest = holder_unlink(h);
        if (h == ring) ring = rest;
      }
      h = next;
    }
    if (!ring) return 0;
  }
  // Unclassified glyphs wait in the queue; refuse what its pool cannot hold.
  {
    long needed = 0;
    GlyphHolder* h = ring;
    do {
      if (h->char_record->code == 0) needed += glyph_queue_node_size(h->glyph_image);
      h = h->next;
    } while (h != ring);
    // The pool check comes before anything is appended, so a -1 leaves the buffer unchanged.
    if (needed > glyph_queue_pool_free()) return -1;
  }
  int n = holder_ring_count(ring);
  // Holders past the line's room are unlinked from the ring's end. With no room left nothing is
  // appended, and 0 is still returned.
  if (b.chars_in_line + n > b.char_line_limit) {
    const int room = b.char_line_limit - b.chars_in_line;
    if (room <= 0) return 0;
    while (n > room) {
      holder_unlink(ring->prev);
      --n;
    }
  }
  // 100 records are kept free below capacity; e.g. at capacity 4000, a ring of 5 is refused once
  // char_count passes 3895.
  if (b.char_count + n > b.char_capacity - 100) return 1;
  CharRecord* first = b.char_buffer + b.char_count;
  char_copy_results(first, ring);
  GlyphHolder* h = ring;
  // The ring is walked in step with the copied records. Each reject is queued with its absolute
  // buffer index, which finish_text renumbers when records move.
  for (int i = 0; i < n; ++i, h = h->next) {
    if (first[i].code == kCodeReject) {
      glyph_queue_add(h->glyph_image, b.char_count + i);
      progress_preview_box(&h->glyph_image->header, 1);
    }
  }
  b.char_count += n;
  b.chars_added += n;
  b.chars_in_line += n;
  return 0;
}

PostprocContext* run_batch_postprocess(BatchWordPasses passes, LineMetrics* metrics, int lines,
                                       int final) {
  CharBufferModule& b = char_buffer_state();
  const EngineState& e = engine_state();
  // The word passes see the batch only, with room that leaves the records
  // kept for the next batch alone; those are put back behind the batch as
  // it comes out.
  const int kept = b.char_count - b.first_unflushed;
  CharRecord* kept_copy = nullptr;
  if (kept > 0) {
    kept_copy = static_cast<CharRecord*>(engine_alloc(kept, sizeof(CharRecord), 0, nullptr));
    if (!kept_copy) throw_error(kErrNoMemory);
    std::memcpy(kept_copy, b.char_buffer + b.first_unflushed, sizeof(CharRecord) * kept);
  }
  // For example, with count 1000 and first_unflushed 900, kept is 100 and room is 3900 at capacity
  // 4000. If the passes grow the batch to 950, the kept records go back at 950 and char_count
  // becomes 1050.
  int batch = b.first_unflushed;
  int room = b.char_capacity - kept;
  // A raised error leaves the copy to the heap, which the next page makes
  // anew.
  PostprocContext* ctx = passes(e.option_word, b.char_buffer, &batch, &room, metrics, lines, 0,
                                " ", 1, e.lexicon_session, final);
  // The kept records are put back before a missing context is raised.
  if (kept_copy) {
    std::memcpy(b.char_buffer + batch, kept_copy, sizeof(CharRecord) * kept);
    engine_free(kept_copy);
  }
  b.char_count += batch - b.first_unflushed;
  b.first_unflushed = batch;
  if (!ctx) throw_error(kErrNoPageTextContext);
  return ctx;
}

void finish_text(int final) {
  CharBufferModule& b = char_buffer_state();
  EngineState& e = engine_state();
  pair_table_load(e.language_bits);
  char_tables_load();
  progress_record().phase = 2;

  // The queue flush can change char_count and first_unflushed, so both are read only after it.
  glyph_queue_flush(&b.char_count, &b.first_unflushed, b.char_buffer);

  if (b.char_count == 0) {
    // Even a page without characters hands over a terminated stream.
    if (final && !b.first_of_two_passes) b.output_length = write_output_stream();
    finish_batch_end();
    return;
  }

  int kept = 0;
  if (final) {
    b.first_unflushed = b.char_count;
  } else {
    // Without final, the records after the last newline (the unfinished line) are kept. With fewer
    // than two records before them, no batch is run.
    int i = b.char_count;
    while (i > 0 && !is_newline(b.char_buffer[i - 1])) --i;
    kept = b.char_count - i;
    b.first_unflushed = b.char_count - kept;
    if (b.first_unflushed < 2) {
      finish_batch_end();
      return;
    }
  }

  const int metrics_entries = line_metrics_capacity();
  b.line_metrics = static_cast<LineMetrics*>(
      engine_alloc(metrics_entries, sizeof(LineMetrics), kAllocLargeBlock, page_list()));
  if (!b.line_metrics) throw_error(kErrNoMemory);

  postprocess_lines(final, &word_postfix_driver);
  int lines = b.line_index;

  if (!final) {
    // The newline that ends the batch opens the next one; unless it was
    // forced, the last complete line is seen again there.
    ++kept;
    const CharRecord& nl = b.char_buffer[b.char_count - kept];
    if (!(nl.line_flags & kLineWordEnd)) {
      // For example, in '...A\nB\npart' with an unforced newline after B, kept grows from 'part'
      // and that newline to take in B as well. The newline after A becomes the batch's last
      // record, and lines drops by one.
      int i = b.char_count - kept;
      while (i > 1 && !is_newline(b.char_buffer[i - 1])) {
        --i;
        ++kept;
      }
      if (lines > 0) --lines;
    }
    b.first_unflushed = b.char_count - kept;
  }

  // Statistics and initial joins cover only the batch; the kept records are counted in a later
  // batch.
  count_batch_and_join_initials(b.char_buffer, b.first_unflushed);

  // During a second pass the batch is only counted: no word passes run, no output is written, and
  // the buffer and first_unflushed stay as they are.
  if (b.second_pass_active) {
    glyph_queue_clear_pending();
    engine_free(b.line_metrics);
    b.line_metrics = nullptr;
    return;
  }

  // The word passes may hand back other metrics. The saved buffer, metrics and index are restored
  // after build_word_records, so the metrics freed below are the ones allocated above.
  CharRecord* saved_buffer = b.char_buffer;
  LineMetrics* saved_metrics = b.line_metrics;
  const int saved_index = b.line_index;
  if (!b.first_of_two_passes) {
    PostprocContext* ctx = run_batch_postprocess(&postprocess_page_text, b.line_metrics, lines, final);
    b.line_metrics = ctx->line_metrics;
    lines = ctx->line_count;
  }
  build_word_records(lines);
  b.char_buffer = saved_buffer;
  b.line_metrics = saved_metrics;
  b.line_index = saved_index;

  if (final) {
    ProgressRecord& pr = progress_record();
    // Unless stage 2 already shows every block at 100 percent, it is copied from stage 1 and one
    // more line is reported done.
    if (!(pr.stages[2].blocks == pr.block_count && pr.stages[2].percent == 100)) {
      pr.stages[2] = pr.stages[1];
      progress_line_done();
    }
    if (!b.first_of_two_passes) b.output_length = write_output_stream();
    postproc_free_all();
  } else {
    // The kept records move to the buffer's start. Line and character counts are rebuilt from
    // them, and each queued reject is pointed at its new index.
    b.chars_before_batch += b.first_unflushed;
    std::memmove(b.char_buffer, b.char_buffer + b.first_unflushed, sizeof(CharRecord) * kept);
    b.char_count = kept;
    b.chars_in_line = 0;
    b.lines_in_buffer = 0;
    for (int i = 0; i < kept; ++i) {
      CharRecord& r = b.char_buffer[i];
      if (is_newline(r)) {
        ++b.lines_in_buffer;
        b.chars_in_line = 0;
      } else {
        ++b.chars_in_line;
      }
      if (r.code == kCodeReject) glyph_queue_set_record(r.glyph_id, i);
    }
    b.first_unflushed = kept;
  }
  engine_free(b.line_metrics);
  b.line_metrics = nullptr;
  finish_batch_end();
}
