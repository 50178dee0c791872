/*
 * Copies a window of page plane 0 into a bitmap at a given row and bit offset: shrunk by 2^k when
 * k is positive, enlarged by 2^-k when negative, copied as is when k is 0. When no destination is
 * given it allocates a zeroed one with dst_row plus the output rows, each stride bytes. Each
 * needed page row is read with strip_row_copy, reshaped in a scratch row and its bits copied into
 * place. Blocks are popped stack-wise: on success only the scratch row goes, on failure everything
 * taken since entry, including a destination made here.
 */
#include "1_base/page_window.h"

#include <algorithm>
#include <climits>

#include "1_base/bits.h"
#include "1_base/heap.h"
#include "1_base/page_store.h"

uint8_t* bitmap_copy_reduced(int top, int left, int rows, int columns, int dst_row, int dst_bit,
                             int dst_stride, int k, uint8_t* dst) {
  if (dst_row < 0 || dst_bit < 0) return nullptr;
  if (rows < 1 || columns < 1) return dst;
  // A reduction by more than 2^30 keeps the same single pixel as 2^30.
  k = std::min(k, 30);
  // A reduction snaps the window's corner down to the 2^k grid: with k = 2, top 13 becomes 12.
  if (k > 0) {
    const int grid = (1 << k) - 1;
    top &= ~grid;
    left &= ~grid;
  }
  // Output rows (bits) of n page rows (pixels).
  auto output_extent = [k](long n) -> long {
    // Example: 10 pixels give 3 output pixels at k = 2 and 20 at k = -1.
    if (k >= 0) return (n + (1L << k) - 1) >> k;
    return k < -31 ? LONG_MAX : n << -k;
  };
  const long out_width = output_extent(columns);
  if (out_width > INT_MAX - dst_bit) return nullptr;
  const long stride = std::max<long>(dst_stride, (dst_bit + out_width + 7) >> 3);

  BlockHeader* const entry_top = page_heap_top();
  if (!dst) {
    dst = static_cast<uint8_t*>(engine_alloc(dst_row + output_extent(rows), stride,
                                             kAllocLargeBlock | kAllocZero, page_list()));
    if (!dst) return nullptr;
  }

  const StorePlane& page = image_plane(0);
  const long y0 = std::max(top, 0);
  const long x0 = std::max(left, 0);
  const long y_end = std::min(long{top} + rows, long{page.height});
  const long x_end = std::min(long{left} + columns, long{page.width});
  // A window wholly off the page leaves dst as it was, zeroed when allocated here.
  if (y0 >= y_end || x0 >= x_end) return dst;

  const int n = static_cast<int>(x_end - x0);
  const int n_out = static_cast<int>(output_extent(n));
  const int src_bytes = (n + 7) >> 3;
  // An enlarged row is doubled in place, whole bytes at a time.
  const long scratch_bytes = k < 0 ? long{src_bytes} << -k : src_bytes;
  BlockHeader* const keep = page_heap_top();
  auto* scratch = static_cast<uint8_t*>(engine_alloc(1, scratch_bytes, 0, page_list()));
  if (!scratch) {
    page_heap_pop_to(entry_top);
    return nullptr;
  }
  // A reduction reads only every 2^k-th page row; an enlargement writes each row 2^-k times.
  const long step = k > 0 ? 1L << k : 1;
  const long repeat = k < 0 ? 1L << -k : 1;
  try {
    long out = dst_row;
    // No heap request happens in here, so dst, the scratch row and the page
    // row stay where they are.
    for (long y = y0; y < y_end; y += step) {
      const uint8_t* row = strip_row_copy(static_cast<int>(y));
      bits_copy_span_clear_rest(scratch, row, static_cast<int>(x0), n,
                                static_cast<int>(scratch_bytes));
      if (k > 0) halve_rows_in_place(scratch, src_bytes, k);
      if (k < 0) double_row_bits(src_bytes, scratch, -k);
      for (long i = 0; i < repeat; ++i, ++out)
        bits_copy_span(dst + out * stride, dst_bit, scratch, 0, n_out);
    }
  } catch (...) {
    page_heap_pop_to(entry_top);
    throw;
  }
  // Only the scratch row is given back, so a destination allocated here survives.
  page_heap_pop_to(keep);
  return dst;
}
