// Letter-pair models.
//
// A model file is checked throughout before it is used: every offset and
// size against the file, every matrix entry against the record count and
// every record chain against the end of the records. A file that fails any
// check counts as absent.
#include "2_records/pair_model.h"

#include <cstring>

#include "1_base/byte_order.h"
#include "1_base/handle.h"
#include "1_base/resource.h"
#include "2_records/code_maps.h"

namespace {

struct ModelRow {
  int mask;
  int version;
  int resource_id;
};
constexpr ModelRow kRows[] = {{1, 1, 101},  {2, 1, 101},   {4, 4, 104},   {8, 8, 108},
                              {16, 16, 110}, {32, 96, 160}, {64, 96, 160}, {128, 1, 101},
                              {256, 1, 101}, {512, 1, 101}, {1024, 8, 101}, {2048, 1, 101},
                              {0, 0, 0}};

constexpr int kHeaderBytes = 28;

struct PairModel {
  const ModelRow* row;
  EngineHandle* block;  // alphabet, inverse map, matrix, records
  const uint8_t* alphabet;
  uint8_t inverse[256];
  const int16_t* matrix;
  const uint8_t* records;
  uint32_t header_value;
  uint32_t record_count;
  uint32_t size;  // alphabet size n
  uint32_t max_weight;
};
PairModel model;

const ModelRow* row_for(int bits) {
  for (const ModelRow* r = kRows; r->mask; ++r)
    if ((r->mask & bits) == r->mask) return r;
  return nullptr;
}

struct FileReader {
  const uint8_t* data;
  uint32_t size;
  ByteOrder order;
  uint16_t u16(uint32_t at) const { return read_u16(data + at, order); }
  uint32_t u32(uint32_t at) const { return read_u32(data + at, order); }
  // [offset, offset + bytes) lies inside the file.
  bool fits(uint32_t offset, uint64_t bytes) const { return uint64_t(offset) + bytes <= size; }
};

// Model files found absent since the model was last freed (a page's job
// set-up frees it, then probes): every batch of the page asks for its
// model again, and an absent file is looked for once a page, not once a
// batch.
struct AbsentFiles {
  int ids[5];  // at most one per model file
  int count;
};
AbsentFiles absent;

bool known_absent(int resource_id) {
  for (int i = 0; i < absent.count; ++i)
    if (absent.ids[i] == resource_id) return true;
  return false;
}

EngineHandle* model_file_get(int resource_id) {
  if (known_absent(resource_id)) return nullptr;
  EngineHandle* h = resource_get(5, resource_id);
  if (!h && absent.count < int(sizeof absent.ids / sizeof absent.ids[0])) absent.ids[absent.count++] = resource_id;
  return h;
}

void free_model() {
  if (model.block) {
    handle_unlock(model.block);
    handle_free(model.block);
  }
  model = PairModel{};
  absent = AbsentFiles{};
}

// Builds the model from a checked file; false when any check fails or
// memory is short (nothing is kept then).
bool build(const FileReader& f, const ModelRow* row, PairModel& m) {
  if (f.size < kHeaderBytes) return false;
  if (f.u16(2) != row->version) return false;
  const uint32_t header_value = f.u32(4);
  const uint32_t alpha_at = f.u32(8), n = f.u32(12);
  const uint32_t matrix_at = f.u32(16), records_at = f.u32(20), count = f.u32(24);
  if (n == 0 || n > 255 || !f.fits(alpha_at, n)) return false;  // index 255 means "absent"
  if (!f.fits(matrix_at, uint64_t(n) * n * 2)) return false;
  if (count > 0x7FFF || !f.fits(records_at, uint64_t(count) * kPairRecordBytes)) return false;

  // One block: alphabet (n + 1), matrix (n * n * 2), records.
  const uint32_t alpha_bytes = (n + 2) & ~1u;
  const uint32_t matrix_bytes = n * n * 2;
  const uint32_t bytes = alpha_bytes + matrix_bytes + count * kPairRecordBytes;
  EngineHandle* h = handle_new(int32_t(bytes), kHandleZeroFill);
  if (!h) return false;
  uint8_t* d = handle_lock(h);
  uint8_t* alphabet = d;
  int16_t* matrix = reinterpret_cast<int16_t*>(d + alpha_bytes);
  uint8_t* records = d + alpha_bytes + matrix_bytes;
  memcpy(alphabet, f.data + alpha_at, n);
  alphabet[n] = 0;
  memset(m.inverse, 255, sizeof m.inverse);
  for (uint32_t i = n; i-- > 0;) m.inverse[alphabet[i]] = uint8_t(i);
  bool ok = true;
  for (uint32_t i = 0; i < n * n && ok; ++i) {
    const int16_t index = int16_t(f.u16(matrix_at + 2 * i));
    matrix[i] = index;
    if (index < -1 || (index >= 0 && uint32_t(index) >= count)) ok = false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t at = records_at + i * kPairRecordBytes;
    uint8_t* r = records + i * kPairRecordBytes;
    const uint16_t value = f.u16(at), weight = f.u16(at + 2);
    memcpy(r, &value, 2);
    memcpy(r + 2, &weight, 2);
    r[4] = f.data[at + 4];
    r[5] = f.data[at + 5];
  }
  // Every chain a matrix entry starts must end before the records do.
  for (uint32_t i = 0; i < n * n && ok; ++i) {
    if (matrix[i] < 0) continue;
    uint32_t k = uint32_t(matrix[i]);
    while (records[k * kPairRecordBytes + 5] >= 2) {
      if (++k >= count) {
        ok = false;
        break;
      }
    }
  }
  if (!ok) {
    handle_unlock(h);
    handle_free(h);
    return false;
  }
  m.row = row;
  m.block = h;
  m.alphabet = alphabet;
  m.matrix = matrix;
  m.records = records;
  m.header_value = header_value;
  m.record_count = count;
  m.size = n;
  m.max_weight = 0;
  // The largest weight among the first records of the pairs in the alphabet.
  for (uint32_t i = 0; i < n * n; ++i)
    if (matrix[i] >= 0) {
      const uint16_t w = pair_record_weight(records + uint32_t(matrix[i]) * kPairRecordBytes);
      if (w > m.max_weight) m.max_weight = w;
    }
  return true;
}

}  // namespace

uint16_t pair_record_value(const uint8_t* record) {
  uint16_t v;
  memcpy(&v, record, 2);
  return v;
}

uint16_t pair_record_weight(const uint8_t* record) {
  uint16_t v;
  memcpy(&v, record + 2, 2);
  return v;
}

int pair_table_load(int language_bits) {
  const ModelRow* row = row_for(language_bits);
  if (!row) return 0;
  if (model.row == row) return 1;
  EngineHandle* h = model_file_get(row->resource_id);
  if (!h) return 0;
  const uint8_t* data = handle_lock(h);
  int result = 0;
  ByteOrder order;
  if (h->size >= 2 && byte_order_of_tag(data, 'O', 'K', &order)) {
    const FileReader f{data, uint32_t(h->size), order};
    PairModel fresh{};
    if (build(f, row, fresh)) {
      free_model();
      model = fresh;
      result = 1;
    }
  }
  handle_unlock(h);
  resource_release(h);
  return result;
}

int pair_table_probe() {
  free_model();
  EngineHandle* h = model_file_get(101);
  if (!h) return 0;
  resource_release(h);
  return 1;
}

void pair_table_free() { free_model(); }

int pair_fold_char(int c) {
  if (c == '\t' || c == '\n' || c == '\r') return ' ';
  if (c == 155) return 'a';
  if (c == 156) return 'g';
  if (c >= 'A' && c <= 'Z') return c + 32;
  return high_code_to_lower(c);
}

bool pair_table_has_char(int c) {
  if (!model.block) return false;
  const int f = pair_fold_char(c);
  return f >= 0 && f < 256 && model.inverse[f] != 255;
}

uint32_t pair_table_count() { return model.block ? model.header_value : 0; }
uint32_t pair_table_max_value() { return model.block ? model.max_weight : 0; }
int pair_table_version() { return model.row ? model.row->version : 0; }

const uint8_t* pair_table_entry(int* left, int* right) {
  if (!model.block) {
    *left = 255;
    *right = 255;
    return nullptr;
  }
  auto index = [](int* c) {
    const int f = pair_fold_char(*c);
    int i = f >= 0 && f < 256 ? model.inverse[f] : 255;
    if (i == 255) {
      *c = 255;
      i = model.inverse[255];
    }
    return i;
  };
  const int l = index(left), r = index(right);
  // A neighbour outside the alphabet has no row (255 is no index).
  if (l == 255 || r == 255 || uint32_t(l) >= model.size || uint32_t(r) >= model.size) return nullptr;
  const int16_t k = model.matrix[uint32_t(l) * model.size + uint32_t(r)];
  return k < 0 ? nullptr : model.records + uint32_t(k) * kPairRecordBytes;
}

int pair_table_score(const uint8_t* word, int n) {
  if (!model.block || n <= 0) return 0;
  long sum = 0;
  for (int i = 0; i < n; ++i) {
    int left = i == 0 ? ' ' : word[i - 1];
    int right = i == n - 1 ? ' ' : word[i + 1];
    if (!pair_table_has_char(left) || !pair_table_has_char(right) || !pair_table_has_char(word[i])) continue;
    const uint8_t* r = pair_table_entry(&left, &right);
    const int middle = pair_fold_char(word[i]);
    for (uint32_t guard = 0; r && guard < model.record_count; ++guard) {
      if (pair_record_char(r) == middle) {
        sum += char_table_value(pair_record_weight(r));
        break;
      }
      if (pair_record_more(r) < 2) break;
      r += kPairRecordBytes;
    }
  }
  return int(sum / n);
}
