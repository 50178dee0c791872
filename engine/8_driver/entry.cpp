#include "8_driver/entry.h"

#include <algorithm>
#include <cstring>

#include "1_base/byte_order.h"
#include "1_base/error.h"
#include "1_base/heap.h"
#include "1_base/page_store.h"
#include "1_base/progress.h"
#include "1_base/resource.h"
#include "2_records/char_buffer.h"
#include "2_records/code_maps.h"
#include "2_records/page_glyph_store.h"
#include "2_records/pair_model.h"
#include "5_glyphs/templates.h"
#include "6_lines/allowed_chars.h"
#include "7_lexicon/lexicon_language.h"
#include "7_lexicon/lexicon_session.h"
#include "7_lexicon/page_text.h"
#include "7_lexicon/word_passes.h"
#include "8_driver/buffer_flush.h"
#include "8_driver/cleanup.h"
#include "8_driver/layout.h"
#include "8_driver/recognise.h"
#include "8_driver/segment.h"
#include "vellumo/ocr.h"

namespace {

EngineState engine;

// The record ocr_page opens the engine with; kept for the process.
EngineOpenParams open_params;

const char kBanner[] = "Glyphor Version .95";
constexpr int kMemoryBudget = 2300000;
// What a page's stages take from the arena beside the page image: about
// 450 to 490 KB on 1728 x 2208 pages of text. More would only be present
// without being used.
constexpr size_t kArenaPageWorkBytes = 448 * 1024;
constexpr uint32_t kOrdinaryTemplateSet = 0x1350001;

// The word passes read rejected words again through the line segmenter,
// which lies above them.
const LineSegmenterHooks kWordSegmenter{&segment_line, &segment_state_save, &segment_state_restore,
                                         &segment_line_open, &finish_text};

// The start of the arena: the engine header, which carries the progress
// preview for a progress hook.
struct EngineHeader {
  uint8_t preview[kPreviewRows * kPreviewBytesPerRow];
  uint8_t preview_info[3];
};
constexpr size_t kEngineHeaderBytes = (sizeof(EngineHeader) + 15) / 16 * 16;

const uint8_t kNoText[] = "BAD-DATA";

void copy_record_in(void* copy, size_t full, const void* source, size_t size) {
  std::memcpy(copy, source, size < full ? size : full);
}

uint16_t flag01(uint16_t v) { return v ? 1 : 0; }


}  // namespace

EngineState& engine_state() { return engine; }

// ---- open ------------------------------------------------------------------------

void set_data_directory(const EngineOpenParams* params) {
  // The resource table looks the optional files up there; it adds the
  // separator this platform uses.
  char dir[sizeof params->data_directory + 1];
  std::memcpy(dir, params->data_directory, sizeof params->data_directory);
  dir[sizeof params->data_directory] = '\0';
  if (resources_set_data_dir(dir) != 0) resources_set_data_dir("");
  std::memset(engine.data_directory, 0, sizeof engine.data_directory);
  std::strncpy(engine.data_directory, resources_data_dir(), sizeof engine.data_directory - 1);
}

const char* data_directory() { return resources_data_dir(); }

int version_from_banner(const char* text) {
  while (*text && (*text < '0' || *text > '9')) ++text;
  int value = 0;
  while (*text >= '0' && *text <= '9') value = value * 10 + (*text++ - '0');
  return value;
}

int load_metric_tables() {
  constexpr int kBytes = 4 + 8 * 32;
  uint8_t data[kBytes];
  const int32_t size = resource_size(0, 102);
  if (size <= 0 || resource_read(0, 102, data, kBytes) != 0) throw_error(kErrMetricTablesMissing);
  if (size < kBytes) throw_error(kErrStreamPastEnd);
  ByteOrder order;
  if (!byte_order_of_tag(data, 'K', 'm', &order)) throw_error(kErrMetricTablesByteOrder);
  for (int t = 0; t < 8; ++t)
    for (int row = 0; row < 16; ++row) {
      const uint8_t* p = data + 4 + t * 32 + row * 2;
      engine.metric_tables[t][row] = read_u16(p, order);
    }
  return 0;
}

int engine_open(EngineOpenParams* params) {
  install_stage_cleanup();
  EngineOpenParams copy{};
  copy_record_in(&copy, sizeof copy, params, params->size);
  set_data_directory(&copy);
  const int status = run_guarded([&]() -> int {
    engine.no_page_image = true;
    if (resources_open() != 0) throw_error(kErrResourcesUnavailable);
    try {
      engine.budget = copy.memory_budget;
      copy.budget_echo = engine.budget;
      std::memset(copy.banner, 0, sizeof copy.banner);
      std::memcpy(copy.banner, kBanner, sizeof kBanner);
      copy.version = static_cast<uint16_t>(version_from_banner(copy.banner));
      load_metric_tables();
    } catch (const EngineError&) {
      engine_tables_release();
      throw;
    }
    const size_t back = params->size < sizeof copy ? params->size : sizeof copy;
    std::memcpy(params, &copy, back);
    char_buffer_state().char_capacity = 4000;
    second_pass_set_segmenter(&kWordSegmenter);
    engine.queue_pool_size = 30000;
    engine.store_pool_size = 84000;
    return 0;
  });
  return status;
}

int engine_arena_init(uint8_t* arena) {
  return run_guarded([&]() -> int {
    const uintptr_t start = reinterpret_cast<uintptr_t>(arena);
    if (start % 4) {
      arena += 4 - start % 4;
      engine.budget -= 4;
    }
    engine.arena = arena;
    std::memset(arena, 0, kEngineHeaderBytes);
    engine.no_page_image = true;
    glyph_store_init();
    return 0;
  });
}

// ---- job --------------------------------------------------------------------------

uint32_t mode_word_from_options(int32_t options) {
  if (!(options & 0x1)) return 4;
  return 0x8A220785u | static_cast<uint32_t>(options & 0x70);
}

void page_pools_reset(int new_page) {
  if (new_page) {
    heap_init(engine.arena + kEngineHeaderBytes,
              static_cast<size_t>(engine.budget) - kEngineHeaderBytes);
  } else {
    // The page's image goes with the page list that holds its tables.
    image_store_release();
    page_heap_pop_to(page_list());
    image_store_discard();
  }
  glyph_store_page_reset(engine.job.keep_store_renumbered, engine.job.keep_store_trimmed);
  engine.strips_stored = 0;
}

int job_setup(JobParams* record) {
  install_stage_cleanup();
  JobParams job{};
  job.spill_limit = -1;
  copy_record_in(&job, sizeof job, record, record->size);
  return run_guarded([&]() -> int {
    image_plane_select(0);
    // Every field is checked before any takes effect, so that a refused
    // job leaves the previous one in force.
    if (job.layout_mode < -1) throw_error(kErrLayoutMode);
    if (static_cast<uint16_t>(job.template_set_selector) > 3) throw_error(kErrTemplateSelector);
    if (job.dpi < 1) throw_error(kErrDpi);
    if (job.preview_interval < 0 || job.report_interval < 0) throw_error(kErrProgressInterval);
    const uint32_t option_word = mode_word_from_options(job.options);
    if (!job.lexicon_session && (option_word & 0x1)) throw_error(kErrNoLexiconSession);
    if (job.reserved_mode != 0 && job.reserved_mode != 1 && job.reserved_mode != 3)
      throw_error(kErrReservedJobMode);

    job.keep_store_renumbered = flag01(job.keep_store_renumbered);
    job.output_option_flow = flag01(job.output_option_flow);
    job.pair_option = flag01(job.pair_option);
    job.second_pass = flag01(job.second_pass);
    job.reserved_flag = flag01(job.reserved_flag);
    job.keep_store_trimmed = flag01(job.keep_store_trimmed);
    job.output_option_escapes = flag01(job.output_option_escapes);
    job.direct_write = flag01(job.direct_write);
    job.orientation_check = flag01(job.orientation_check);
    job.image_follows = flag01(job.image_follows);
    job.reserved_word = 1;
    if (job.spill_limit <= 0) job.spill_limit = -1;
    engine.layout_mode = job.layout_mode;
    engine.page_dpi = job.dpi;
    engine.language_bits = job.language & 0xFFF;
    engine.option_word = option_word;
    engine.lexicon_session = job.lexicon_session;
    engine.alt_set_switch = 0;
    engine.alt_set_switch2 = 0;
    engine.template_sets = 0;
    engine.job = job;

    // Nothing of an earlier page's word passes outlives it, whether that
    // page ended normally, early or by an error.
    postproc_free_all();
    char_buffer_state().letter_scoring_flag = 0;
    char_strings_free();
    pair_table_free();
    run_cleanup_table();
    char_map_free();
    spill_reset();
    large_blocks_free_all();

    if (engine.page_dpi > 300) {
      const int size = engine.page_dpi == 400 ? 36000 : 60000;
      if (size > engine.queue_pool_size) engine.queue_pool_size = size;
    }

    if (job.image_follows) {
      page_pools_reset(1);
      image_init(8 * job.bytes_per_row, job.rows, 1);
      const int depth = job.bits_per_pixel;
      if (depth != 1 && depth != 4 && depth != 8) throw_error(kErrImageDepth);
      engine.image_state = (depth == 1 ? kImageStripsOpen : 0u) | static_cast<uint32_t>(depth) |
                           kImageEndedWithStrips;
      engine.no_page_image = false;
    } else {
      if (engine.no_page_image) throw_error(kErrNoPageImage);
      page_pools_reset(0);
    }

    constexpr uint32_t kCheckOn = kOrientationOn | kOrientationSampling;
    if (!job.orientation_check) {
      engine.engine_mode &= ~kCheckOn;
    } else if (job.image_follows || (engine.engine_mode & kOrientationRestartAsked) ||
               !(engine.engine_mode & kOrientationOn)) {
      orientation_reset();
      engine.engine_mode = kCheckOn;
    } else if (engine.engine_mode & kOrientationDecisionTaken) {
      engine.engine_mode &= ~kOrientationSampling;
    } else {
      engine.engine_mode |= kCheckOn;
    }

    char_strings_build();
    pair_table_probe();  // a missing model is no error
    if (!char_tables_probe()) throw_error(kErrCharTablesUnavailable);
    if (code_map_available() != 0) throw_error(kErrCodeMapUnavailable);
    spill_reset();

    job.version = static_cast<uint16_t>(version_from_banner(kBanner));
    engine.job.version = job.version;
    const size_t back = record->size < sizeof job ? record->size : sizeof job;
    std::memcpy(record, &job, back);
    return 0;
  });
}

int set_job_params(int language) {
  JobParams job{};
  job.size = sizeof(JobParams);
  job.bytes_per_row = static_cast<int16_t>(engine.page_width / 8);
  job.rows = static_cast<int16_t>(engine.page_height);
  job.layout_mode = static_cast<int16_t>(engine.layout_mode);
  job.dpi = 200;
  job.language = static_cast<uint16_t>(language);
  job.orientation_check = 1;
  job.image_follows = 1;
  job.preview_interval = 5;
  job.report_interval = 5;
  job.options = 1;
  job.reserved_word = 3;
  job.lexicon_session = engine.lexicon_session;
  job.bits_per_pixel = 1;
  return job_setup(&job);
}

// ---- image input ----------------------------------------------------------------------

void arm_error_guard() {
  engine.image_state &= ~(0x20u | 0x80u | 0x1E00u);
  engine.image_state |= kImageStripsOpen;
}

int alloc_strip_buffer(uint8_t** buffer, long bytes) {
  *buffer = static_cast<uint8_t*>(engine_alloc(1, bytes, 0, page_list()));
  return *buffer ? 0 : -1;
}

int store_strip(uint8_t* buffer) {
  return run_guarded([&]() -> int {
    if (!(engine.image_state & kImageStripsOpen) || (engine.image_state & 0x1FA0u & ~kImageStripsOpen))
      throw_error(kErrStripInputNotOpen);
    if ((engine.image_state & kImageDepthMask) != 1) throw_error(kErrStripDepth);
    if (engine.strips_stored >= engine.strip_count) throw_error(kErrTooManyStrips);
    image_plane_select(0);
    strip_store_put(engine.strips_stored, engine.strip_count, buffer);
    ++engine.strips_stored;
    return 0;
  });
}

namespace {

// A row of the caller's bitmap into a strip, inverted (set bit = ink from
// here on) a 32-bit word at a time; rows are padded to whole words.
void invert_row(uint8_t* dst, const uint8_t* src, int stride) {
  for (int i = 0; i < stride; i += 4) {
    uint32_t word;
    std::memcpy(&word, src + i, 4);
    word = ~word;
    std::memcpy(dst + i, &word, 4);
  }
}

struct CallerBitmap {
  const uint8_t* bits;
  int stride;
  int height;
};

// A row of the caller's bottom-up bitmap, top row first.
bool caller_bitmap_row(void* context, int row, uint8_t* out) {
  const auto* page = static_cast<const CallerBitmap*>(context);
  invert_row(out, page->bits + static_cast<long>(page->height - 1 - row) * page->stride, page->stride);
  return true;
}

}  // namespace

int feed_image_rows(int width, int height, OcrRowSource source, void* context) {
  const int stride = ((width + 31) >> 3) & ~3;
  const long strip_bytes = 32L * stride;
  for (int top = 0; top < height; top += 32) {
    uint8_t* strip;
    if (alloc_strip_buffer(&strip, strip_bytes) != 0) return 1;
    const int rows = std::min(32, height - top);
    for (int r = 0; r < rows; ++r)
      if (!source(context, top + r, strip + static_cast<long>(r) * stride)) return 3;
    // The last strip's rows below the page are white.
    std::memset(strip + static_cast<long>(rows) * stride, 0, static_cast<size_t>(32 - rows) * stride);
    if (store_strip(strip) != 0) return 100;
  }
  return 2;
}

int feed_image_strips(int width, int height, const uint8_t* bits) {
  CallerBitmap page{bits, ((width + 31) >> 3) & ~3, height};
  return feed_image_rows(width, height, caller_bitmap_row, &page);
}

int image_input_done(int mode) {
  if (mode == 16) {
    engine.image_state &= ~(kImageEndedWithStrips | kImageEndedWithoutStrips);
    engine.image_state |= kImageEndedWithStrips;
    return 0;
  }
  if (mode == 64) throw_error(kErrInputWithoutStrips);
  throw_error(kErrImageInputMode);
}

// ---- the page ---------------------------------------------------------------------------

int lexicon_open_builtin(const char* label) {
  if (!engine.lexicon_session) return -1;
  if (engine.dictionary) {
    lexicon_close_dictionary(static_cast<EngineHandle*>(engine.lexicon_session),
                             static_cast<EngineHandle*>(engine.dictionary));
    engine.dictionary = nullptr;
  }
  if (label && *label) {
    EngineHandle* name = lexicon_name_new(label, "DCTA");
    if (!name) return -1;
    EngineHandle* dictionary = nullptr;
    // At the end of the session's list, not kept in exclusive use.
    const int status = lexicon_open_dictionary(static_cast<EngineHandle*>(engine.lexicon_session), name,
                                               &dictionary, nullptr, 0);
    lexicon_name_free(name);
    if (status != 0) return -2;
    engine.dictionary = dictionary;
  }
  return 0;
}

int recognise_region(int top, int left, int rows, int columns, char* allowed) {
  return run_guarded([&]() -> int {
    if (top + rows > engine.page_height / 8 || left + columns > engine.page_width / 8) return 300;
    if (top < 0 || left < 0) return 301;
    if (rows <= 0 || columns <= 0) return 302;
    static char allowed_copy[256];
    const uint8_t* list = nullptr;
    if (allowed) {
      const size_t n = std::strlen(allowed);
      if (n >= 1 && n <= 255) {
        std::memcpy(allowed_copy, allowed, n + 1);
        list = reinterpret_cast<const uint8_t*>(filter_text_to_engine_codes(allowed_copy));
      } else if (n > 255) {
        list = reinterpret_cast<const uint8_t*>(filter_text_to_engine_codes(allowed));
      }
    }
    set_allowed_string(list);
    RegionRect rect;
    rect.type = static_cast<int16_t>(engine.layout_mode);
    rect.top = static_cast<int16_t>(top);
    rect.bottom = static_cast<int16_t>(top + rows);
    rect.left = static_cast<int16_t>(left);
    rect.right = static_cast<int16_t>(left + columns);
    page_layout(&rect, 1);
    return 0;
  });
}

int get_text(const uint8_t** stream_out, int* length_out) {
  *length_out = 0;
  return run_guarded([&]() -> int {
    progress_clear();
    progress_record().stage_counter = 1;
    if (load_template_set(kOrdinaryTemplateSet)) engine.template_sets |= 0x1;
    if (layout_block_count() >= 1) {
      const int status = recognise_blocks();
      if (status != 0) {
        glyph_store_init();
        return status;
      }
      *stream_out = reinterpret_cast<const uint8_t*>(char_buffer_state().char_buffer);
      *length_out = char_buffer_state().output_length;
    } else {
      *stream_out = kNoText;
      *length_out = 8;
    }
    return 0;
  });
}

namespace {

// Walks the escaped stream as decode_output_stream decodes it, handing each
// plain byte to `put` until it answers false.
template <typename Put>
void walk_output_stream(const uint8_t* stream, int length, int level, Put&& put) {
  for (int i = 0; i <= length; ++i) {
    const uint8_t byte = stream[i];
    if (byte == 0) return;
    if (byte == 0xFF) {
      // An escape runs to the next 0xFF; its letter decides.
      const int letter = i + 1 <= length ? stream[i + 1] : 0xFF;
      int j = i + 1;
      while (j <= length && stream[j] != 0xFF) ++j;
      i = j;
      if (letter == 'z') return;
      bool going = true;
      if (letter == 'G' && level >= 2) going = put('^');
      if (letter == 'w' && level >= 1) going = put('^');
      // Where nothing could be read the text carries the doubt mark, not a
      // sign of its own that reads as text (and is spoken as "tilde").
      if (letter == '~') going = put('^');
      if (letter == 'Y') going = put(static_cast<char>(0xFF));
      if (!going) return;
      continue;
    }
    bool going = true;
    switch (byte) {
      case 10:
      case 13:
        going = put('\r') && put('\n');
        break;
      case 26:
        going = put('-');
        break;
      case '^':
      case '~':
        break;
      case 138:
        going = put('-') && put('-');
        break;
      case 143:
        going = put('o') && put('e');
        break;
      case 149:
        going = put('O') && put('E');
        break;
      default:
        going = put(static_cast<char>(byte));
    }
    if (!going) return;
  }
}

}  // namespace

int decode_output_stream(const uint8_t* stream, int length, char* text, int capacity, int level) {
  if (capacity <= 0) return 0;
  const int limit = capacity - 1;
  int at = 0;
  walk_output_stream(stream, length, level, [&](char c) {
    if (at < limit) text[at++] = c;
    return at < limit;
  });
  text[at] = '\0';
  return at;
}

bool output_stream_has_text(const uint8_t* stream, int length) {
  bool found = false;
  walk_output_stream(stream, length, 0, [&](char c) {
    // A doubt mark alone (a run nothing could read) is no text either.
    found = c != ' ' && c != '\r' && c != '\n' && c != '\t' && c != '^';
    return !found;
  });
  return found;
}

// ---- ocr_page -----------------------------------------------------------------------------

namespace {

// The error behind the last failed page.
int failed_page_error = 0;

// The page comes either as the caller's bitmap or as rows asked of a
// source: bits when given, else source and context.
int read_page(int width, int height, int language, const uint8_t* bits, OcrRowSource source, void* context,
              char* text, int capacity, int layout_mode) {
  if (width < 1 || height < 1 || width > kOcrMaxPageSide || height > kOcrMaxPageSide || (!bits && !source))
    return kOcrStatusPageRefused;
  if (!text || capacity < 1) return kOcrStatusTextFailed;

  if (!engine.first_call_done) {
    if (!engine.opened) {
      open_params = EngineOpenParams{};
      open_params.size = sizeof(EngineOpenParams);
      open_params.memory_budget = kMemoryBudget;
      if (engine_open(&open_params) != 0) return kOcrStatusNotOpened;
      engine.opened = true;
    }
    uint8_t* arena = static_cast<uint8_t*>(engine_arena_take(static_cast<size_t>(open_params.budget_echo)));
    if (!arena) return kOcrStatusNotOpened;
    engine.budget = open_params.budget_echo;
    if (engine_arena_init(arena) != 0) return kOcrStatusNotOpened;
    engine.first_call_done = true;
  }

  // Every count past the most columns reads alike (it finds no border), and
  // every mode below -1 is refused alike: held to one of each, no mode
  // wraps into another in the job's 16 bits.
  engine.layout_mode = std::clamp(layout_mode, -2, kOcrMaxColumns + 1);
  if (!engine.lexicon_session) {
    EngineHandle* session = nullptr;
    if (lexicon_session_open(&session) == 0) engine.lexicon_session = session;
  }
  select_language_table(language);
  // The page size, taken up to whole 32-pixel strips, is set once here:
  // the job record carries it to job set-up, which makes the page store.
  engine.page_width = (width + 31) & ~31;
  engine.page_height = (height + 31) & ~31;
  engine.page_dpi = 200;
  // The heap fills the arena from its start: the page's strips and what
  // the stages take beside them. That much is made present at once, not a
  // fault a page; a process's first page pays for it, later pages of the
  // same size or smaller find it there.
  engine_arena_populate(size_t(engine.page_width / 8) * size_t(engine.page_height) + kArenaPageWorkBytes);
  if (set_job_params(language) != 0) return kOcrStatusNotOpened;

  // Job set-up has made the page store for the page size set above.
  const int input = run_guarded([&]() -> int {
    arm_error_guard();
    engine.strip_count = engine.page_height / 32;
    engine.strips_stored = 0;
    const int fed = bits ? feed_image_strips(width, height, bits) : feed_image_rows(width, height, source, context);
    if (fed != 2) return kOcrStatusPageRefused;
    return image_input_done(16);
  });
  if (input != 0) return kOcrStatusPageRefused;

  lexicon_open_builtin("builtin");

  if (recognise_region(0, 0, engine.page_height / 8, engine.page_width / 8, nullptr) != 0) return kOcrStatusLayoutFailed;

  const uint8_t* stream = nullptr;
  int length = 0;
  if (get_text(&stream, &length) != 0) return kOcrStatusTextFailed;
  // A page read but with nothing to show says so rather than handing back
  // an empty text, which a caller cannot tell from a blank page.
  if (!output_stream_has_text(stream, length)) return kOcrStatusNoText;

  decode_output_stream(stream, length, text, capacity, 1);
  return kOcrStatusOk;
}

int read_page_through(int width, int height, int language, const uint8_t* bits, OcrRowSource source,
                      void* context, char* text, int capacity, int layout_mode) {
  engine_clear_last_error();
  const int status = read_page(width, height, language, bits, source, context, text, capacity, layout_mode);
  failed_page_error = status != kOcrStatusOk ? engine_last_error() : 0;
  return status;
}

}  // namespace

int ocr_page(int width, int height, int language, const uint8_t* bits, char* text, int capacity,
             int layout_mode) {
  return read_page_through(width, height, language, bits, nullptr, nullptr, text, capacity, layout_mode);
}

int ocr_page_rows(int width, int height, int language, OcrRowSource source, void* context, char* text,
                  int capacity, int layout_mode) {
  return read_page_through(width, height, language, nullptr, source, context, text, capacity, layout_mode);
}

int ocr_page_error() { return failed_page_error; }

const char* ocr_error_text(int code) { return engine_error_text(code); }

bool ocr_error_table_full(int code) {
  switch (code) {
    case kErrNoMemory:
    case kErrOutputLineSlots:
    case kErrOutputWordTableFull:
    case kErrWordTextFull:
    case kErrWordTextLigatureFull:
    case kErrGlyphStoreFull:
      return true;
  }
  return false;
}
