// Relocatable handles: C-heap blocks with a lock count, plus the small
// byte-order, character and text routines the lexicon code calls.
//
// Handles live outside the engine arena, so loaded resources and lexicon
// objects survive the per-page heap re-creation. A handle is freed only
// while unlocked.
#pragma once

#include <cstdint>

enum : uint16_t {
  kHandleZeroFill = 0x1,
  // The data are not the handle's own but bytes that live as long as the
  // program (built-in data read in place); they are read, never written.
  kHandleBorrowed = 0x2,
};

// Header of a handle; `size` data bytes follow it. The header is padded to
// 16 bytes so the data are aligned for any field type.
struct alignas(16) EngineHandle {
  uint16_t flags;
  int32_t lock_count;
  int32_t size;
};
static_assert(sizeof(EngineHandle) == 16);

// Null when `size` is negative or the C heap is short (or a test failed
// this request). Zero-filled when `flags` has kHandleZeroFill.
EngineHandle* handle_new(int32_t size, uint16_t flags);
// A handle over `size` bytes at `data` that stay where they are (flag
// kHandleBorrowed); null like handle_new when no header can be had.
EngineHandle* handle_borrow(const uint8_t* data, int32_t size);
// 0, or -1 for a null or locked handle (nothing is freed then).
int handle_free(EngineHandle* handle);
// The data; one more lock. Null for a null handle.
uint8_t* handle_lock(EngineHandle* handle);
// 0, or -1 for a null handle or one that holds no lock.
int handle_unlock(EngineHandle* handle);


// Character classes of the C library's current locale; 0 for values that
// are not a byte.
int char_is_punct(int c);
int char_is_upper(int c);
int char_is_lower(int c);

// -1, 0 or 1, comparing unsigned bytes.
int text_compare(const char* a, const char* b);
// Copies src with its terminator into dst (which must have room); dst.
char* text_copy(char* dst, const char* src);
int text_length(const char* text);
// First occurrence of byte c, or null; the terminator is never found.
const char* text_find_char(const char* text, int c);
char* text_find_char(char* text, int c);
