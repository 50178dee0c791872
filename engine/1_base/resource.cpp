#include "1_base/resource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "1_base/builtin_data.h"

namespace {

// The resource table, in lookup order. Built-in rows point at the data of
// engine/1_base (see builtin_data.h), made at build time or kept in its
// source files. File rows are optional letter-pair models ("qem1" to
// "qem5") and files the engine names but never reads. The last row ends
// the table. The template library, read only through a data stream, is
// read where it lies: every process would otherwise copy it.
ResourceEntry resource_table[] = {
    {4, 301, "", builtin_code_map, builtin_code_map_size, nullptr, 0},
    {4, 302, "", builtin_unread_byte, builtin_unread_byte_size, nullptr, 0},
    {4, 303, "", builtin_unread_table, builtin_unread_table_size, nullptr, 0},
    {3, 128, "", builtin_confusion_pairs, builtin_confusion_pairs_size, nullptr, 0},
    {4, 101, "", builtin_code_table, builtin_code_table_size, nullptr, 0},
    {4, 102, "", builtin_unread_byte, builtin_unread_byte_size, nullptr, 0},
    {5, 101, "qem1", nullptr, nullptr, nullptr, 0},
    {5, 104, "qem2", nullptr, nullptr, nullptr, 0},
    {5, 108, "qem3", nullptr, nullptr, nullptr, 0},
    {5, 110, "qem4", nullptr, nullptr, nullptr, 0},
    {5, 160, "qem5", nullptr, nullptr, nullptr, 0},
    {7, 101, "", builtin_log_table, builtin_log_table_size, nullptr, 0},
    {7, 102, "", builtin_exp_table, builtin_exp_table_size, nullptr, 0},
    {8, 100, "", builtin_template_library, builtin_template_library_size, nullptr, 0, true},
    {8, 102, "qem7", nullptr, nullptr, nullptr, 0},
    {8, 103, "qem6", nullptr, nullptr, nullptr, 0},
    {0, 101, "qem9", nullptr, nullptr, nullptr, 0},
    {0, 102, "", builtin_metric_tables, builtin_metric_tables_size, nullptr, 0},
    {0, 0, "", nullptr, nullptr, nullptr, 0},
};

struct ResourceState {
  int users = 0;  // opens minus closes
  char data_dir[kResourceDataDirSize] = "";
};
ResourceState resource_state;

bool resource_row_ends(const ResourceEntry& row) {
  return row.data == nullptr && row.file_name[0] == '\0';
}

ResourceEntry* resource_find(int32_t type, int32_t id) {
  for (ResourceEntry* row = resource_table; !resource_row_ends(*row); ++row)
    if (row->type == type && row->id == id) return row;
  return nullptr;
}

// Frees a cached copy even when a user left it locked (an error unwound
// between its lock and unlock): the table owns it.
void resource_drop_handle(ResourceEntry& row) {
  if (row.handle) {
    row.handle->lock_count = 0;
    handle_free(row.handle);
  }
  row.handle = nullptr;
  row.use_count = 0;
}

// An open source: the built-in bytes, or a file positioned at its start.
struct ResourceSource {
  const uint8_t* data = nullptr;
  std::FILE* file = nullptr;
  int32_t size = 0;
};

void resource_source_close(ResourceSource& source) {
  if (source.file) std::fclose(source.file);
  source.file = nullptr;
}

// Opens and measures a row's data. False (nothing left open) when the file
// is absent or not a regular file, cannot be sized or rewound, or does not
// fit a handle.
bool resource_source_open(const ResourceEntry& row, ResourceSource& source) {
  source = ResourceSource{};
  if (row.data) {
    const int32_t size = row.data_size ? row.data_size() : -1;
    if (size < 0) return false;
    source.data = row.data;
    source.size = size;
    return true;
  }
  char path[kResourceDataDirSize + kResourceFileNameSize];
  const int length =
      std::snprintf(path, sizeof path, "%s%s", resource_state.data_dir, row.file_name);
  if (length < 0 || static_cast<size_t>(length) >= sizeof path) return false;
  // Only a regular file is data; opening without blocking keeps a FIFO or
  // device of that name from stalling the engine.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat status;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return false;
  }
  source.file = ::fdopen(fd, "rb");
  if (!source.file) {
    ::close(fd);
    return false;
  }
  long size = -1;
  if (std::fseek(source.file, 0, SEEK_END) == 0) size = std::ftell(source.file);
  if (size < 0 || size > INT32_MAX || std::fseek(source.file, 0, SEEK_SET) != 0) {
    resource_source_close(source);
    return false;
  }
  source.size = static_cast<int32_t>(size);
  return true;
}

// Copies `bytes` (at most the measured size) from the start of the
// source. False when the file gives fewer (it shrank, or is no regular
// file).
bool resource_source_copy(ResourceSource& source, uint8_t* buffer, int32_t bytes) {
  if (bytes <= 0) return true;
  if (source.data) {
    std::memcpy(buffer, source.data, static_cast<size_t>(bytes));
    return true;
  }
  const size_t wanted = static_cast<size_t>(bytes);
  return std::fread(buffer, 1, wanted, source.file) == wanted;
}

}  // namespace

int resources_open() {
  if (++resource_state.users == 1) {
    for (ResourceEntry* row = resource_table; !resource_row_ends(*row); ++row) {
      row->handle = nullptr;
      row->use_count = 0;
    }
  }
  return 0;
}

int resources_close() {
  if (resource_state.users <= 0) return 0;
  if (--resource_state.users == 0) {
    for (ResourceEntry* row = resource_table; !resource_row_ends(*row); ++row)
      resource_drop_handle(*row);
  }
  return 0;
}

// Loaded once: later users share the cached copy rather than having it
// copied over again.
EngineHandle* resource_get(int32_t type, int32_t id) {
  if (resource_state.users <= 0) return nullptr;
  ResourceEntry* row = resource_find(type, id);
  if (!row) return nullptr;
  if (row->handle && row->use_count > 0) {
    ++row->use_count;
    return row->handle;
  }
  resource_drop_handle(*row);

  ResourceSource source;
  if (!resource_source_open(*row, source)) return nullptr;
  if (row->in_place && source.data) {
    EngineHandle* borrowed = handle_borrow(source.data, source.size);
    if (!borrowed) return nullptr;
    row->handle = borrowed;
    row->use_count = 1;
    return borrowed;
  }
  EngineHandle* handle = handle_new(source.size, kHandleZeroFill);
  if (!handle) {
    resource_source_close(source);
    return nullptr;
  }
  const bool copied = resource_source_copy(source, handle_lock(handle), source.size);
  handle_unlock(handle);
  resource_source_close(source);
  if (!copied) {
    handle_free(handle);
    return nullptr;
  }
  row->handle = handle;
  row->use_count = 1;
  return handle;
}

int resource_release(EngineHandle* handle) {
  if (resource_state.users <= 0 || !handle) return -1;
  for (ResourceEntry* row = resource_table; !resource_row_ends(*row); ++row) {
    if (row->handle != handle) continue;
    if (row->use_count <= 0) return -1;
    if (--row->use_count == 0) resource_drop_handle(*row);
    return 0;
  }
  return -1;
}

int32_t resource_size(int32_t type, int32_t id) {
  if (resource_state.users <= 0) return 0;
  const ResourceEntry* row = resource_find(type, id);
  if (!row) return 0;
  if (row->handle) return row->handle->size;
  ResourceSource source;
  if (!resource_source_open(*row, source)) return 0;
  resource_source_close(source);
  return source.size;
}

int resource_read(int32_t type, int32_t id, void* buffer, int32_t bytes) {
  if (resource_state.users <= 0 || !buffer || bytes < 0) return -1;
  ResourceEntry* row = resource_find(type, id);
  if (!row) return -1;
  auto* out = static_cast<uint8_t*>(buffer);
  if (row->handle) {
    const int32_t n = bytes < row->handle->size ? bytes : row->handle->size;
    std::memcpy(out, handle_lock(row->handle), static_cast<size_t>(n));
    handle_unlock(row->handle);
    return 0;
  }
  ResourceSource source;
  if (!resource_source_open(*row, source)) return -1;
  const bool copied = resource_source_copy(source, out, bytes < source.size ? bytes : source.size);
  resource_source_close(source);
  return copied ? 0 : -1;
}

int resources_set_data_dir(const char* directory) {
  if (!directory) directory = "";
  const size_t length = std::strlen(directory);
  const bool add_separator = length > 0 && directory[length - 1] != '/';
  if (length + (add_separator ? 1 : 0) + 1 > sizeof resource_state.data_dir) return -1;
  std::memcpy(resource_state.data_dir, directory, length);
  size_t end = length;
  if (add_separator) resource_state.data_dir[end++] = '/';
  resource_state.data_dir[end] = '\0';
  return 0;
}

const char* resources_data_dir() { return resource_state.data_dir; }

const ResourceEntry* resource_entry(int32_t type, int32_t id) { return resource_find(type, id); }

bool resource_holds(const EngineHandle* handle) {
  if (!handle || resource_state.users <= 0) return false;
  for (const ResourceEntry* row = resource_table; !resource_row_ends(*row); ++row)
    if (row->handle == handle && row->use_count > 0) return true;
  return false;
}
