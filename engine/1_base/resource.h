// The (type, id) resource table.
//
// A resource is data built into the engine or a file in the engine's data
// directory. A reader gets a handle on a private copy that the table loads
// once and shares through a use count; absent optional files are no error
// and show only in the results.
#pragma once

#include <cstdint>

#include "1_base/handle.h"

enum : int {
  kResourceFileNameSize = 262,
  // Data directory with its separator and terminator.
  kResourceDataDirSize = 100,
};

struct ResourceEntry {
  int32_t type;
  int16_t id;
  char file_name[kResourceFileNameSize];  // empty for built-in data
  const uint8_t* data;                    // built-in data, null for a file
  int32_t (*data_size)();                 // size of the built-in data
  EngineHandle* handle;                   // cached copy, null when not loaded
  int32_t use_count;
  // Built-in data whose users only read them: the handle is made over the
  // data where they lie (kHandleBorrowed) instead of over a copy.
  bool in_place = false;
};

// Counts one more user; the first user clears every row's cache. 0.
int resources_open();
// Counts one user less; the last user frees every cached handle. Nothing
// happens while no user is counted. 0.
int resources_close();

// The shared copy of a resource, or null when the table is not open, no
// row has this type and id, the file is absent or unreadable, or memory is
// short.
EngineHandle* resource_get(int32_t type, int32_t id);
// Drops one use; frees the copy at 0. -1 when the table is not open or no
// row holds this handle in use.
int resource_release(EngineHandle* handle);
// Bytes of the resource (of the cached copy when there is one); 0 when
// the table is not open, no row matches or the file cannot be measured.
int32_t resource_size(int32_t type, int32_t id);
// Copies min(bytes, size) bytes into buffer. 0, or -1 when the table is
// not open, no row matches or the data cannot be read in full.
int resource_read(int32_t type, int32_t id, void* buffer, int32_t bytes);

// Sets the directory that file rows are looked up in; an empty or null
// directory means the working directory. The separator is added when
// missing. -1 (directory unchanged) when it does not fit.
int resources_set_data_dir(const char* directory);
// The directory with its trailing separator, or "".
const char* resources_data_dir();

// The row of this type and id, or null; for the stream module and tests.
const ResourceEntry* resource_entry(int32_t type, int32_t id);
// True when some row caches this handle in use.
bool resource_holds(const EngineHandle* handle);
