/*
 * Allocates handle blocks on the C heap: a 16-byte header followed either by the data bytes
 * themselves or, for borrowed handles, by one pointer to bytes held elsewhere. handle_lock finds
 * the data address for either layout through handle_bytes and counts the lock. The lock count only
 * matters to handle_free, which refuses a locked handle; data never move. The file also wraps a
 * few ctype and string routines so engine character codes and byte comparisons stay in defined
 * ranges.
 */
#include "1_base/handle.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "1_base/fault.h"

namespace {
// A borrowed handle stores a pointer in the word after the header; memcpy reads that pointer back.
// Any other handle keeps its data directly behind the 16-byte header.
uint8_t* handle_bytes(EngineHandle* handle) {
  if (handle->flags & kHandleBorrowed) {
    const uint8_t* data;
    std::memcpy(&data, handle + 1, sizeof data);
    return const_cast<uint8_t*>(data);
  }
  return reinterpret_cast<uint8_t*>(handle + 1);
}
}  // namespace

EngineHandle* handle_new(int32_t size, uint16_t flags) {
  // The fault check comes before the size check, so a test can fail any request, even one that
  // would be refused anyway.
  if (fault_should_fail(FaultSite::handle)) return nullptr;
  if (size < 0) return nullptr;
  // A size already checked as non-negative cannot wrap here; size 100 gives a 116-byte block.
  const size_t bytes = sizeof(EngineHandle) + static_cast<size_t>(size);
  void* block = (flags & kHandleZeroFill) ? std::calloc(1, bytes) : std::malloc(bytes);
  if (!block) return nullptr;
  auto* handle = static_cast<EngineHandle*>(block);
  handle->flags = flags;
  handle->lock_count = 0;
  handle->size = size;
  return handle;
}

EngineHandle* handle_borrow(const uint8_t* data, int32_t size) {
  if (fault_should_fail(FaultSite::handle)) return nullptr;
  if (size < 0 || (data == nullptr && size > 0)) return nullptr;
  // A borrowed block is the header plus one pointer, whatever `size` is.
  void* block = std::malloc(sizeof(EngineHandle) + sizeof data);
  if (!block) return nullptr;
  auto* handle = static_cast<EngineHandle*>(block);
  handle->flags = kHandleBorrowed;
  handle->lock_count = 0;
  handle->size = size;
  std::memcpy(handle + 1, &data, sizeof data);
  return handle;
}

int handle_free(EngineHandle* handle) {
  // A handle with a positive lock count is kept and reported as -1.
  if (!handle || handle->lock_count > 0) return -1;
  std::free(handle);
  return 0;
}

uint8_t* handle_lock(EngineHandle* handle) {
  if (!handle) return nullptr;
  ++handle->lock_count;
  return handle_bytes(handle);
}

int handle_unlock(EngineHandle* handle) {
  // lock_count never drops below zero: an unlock without a matching lock is refused.
  if (!handle || handle->lock_count <= 0) return -1;
  --handle->lock_count;
  return 0;
}

// The ctype functions are undefined outside unsigned char and EOF, and
// engine codes run up to 311.
int char_is_punct(int c) { return c >= 0 && c <= 255 && std::ispunct(c) ? 1 : 0; }
int char_is_upper(int c) { return c >= 0 && c <= 255 && std::isupper(c) ? 1 : 0; }
int char_is_lower(int c) { return c >= 0 && c <= 255 && std::islower(c) ? 1 : 0; }

int text_compare(const char* a, const char* b) {
  const int r = std::strcmp(a, b);  // compares as unsigned char
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

char* text_copy(char* dst, const char* src) { return std::strcpy(dst, src); }

int text_length(const char* text) { return static_cast<int>(std::strlen(text)); }

const char* text_find_char(const char* text, int c) {
  // Both c and the text bytes go through unsigned char, so c = -1 and c = 255 match the same byte.
  const auto wanted = static_cast<unsigned char>(c);
  // Without this check the search could return the terminator.
  if (wanted == 0) return nullptr;
  for (const char* p = text; *p; ++p)
    if (static_cast<unsigned char>(*p) == wanted) return p;
  return nullptr;
}

// Same search for a writable string; the result points into `text`.
char* text_find_char(char* text, int c) {
  return const_cast<char*>(text_find_char(static_cast<const char*>(text), c));
}
