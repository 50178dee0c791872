// The reduced (or enlarged) copy of a window of the stored page.
#pragma once

#include <cstdint>

// Copies the page window of rows x columns page pixels at (top, left), read
// from plane 0 of the page store, into dst at row dst_row and bit dst_bit:
// reduced by 2^k for k > 0 (top and left first rounded down to multiples of
// 2^k; every 2^k-th row, its pixels halved k times keeping the left one),
// enlarged by 2^-k for k < 0 (every pixel doubled -k times, every row
// written 2^-k times), as is for k = 0. The part of the window that lies on
// the page is copied, its first page row and column landing at dst_row and
// dst_bit; destination bits outside it keep their values. The stride is
// raised to at least the window's output width in whole bytes from dst_bit.
// A null dst takes a zeroed buffer for dst_row plus the window's output rows
// from the page list. One scratch row is taken from the page list for the
// copy and given back. Returns dst; null, with nothing kept from the page
// list, when memory cannot be had or dst_row or dst_bit is negative or an
// output row would not be addressable. An empty window returns dst as given.
uint8_t* bitmap_copy_reduced(int top, int left, int rows, int columns, int dst_row, int dst_bit,
                             int dst_stride, int k, uint8_t* dst);
