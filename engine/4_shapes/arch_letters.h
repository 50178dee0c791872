// The store repair that the n and h tests share (arch_letters.cpp).
#pragma once

// Forbids ink in the notch between the legs for later matches of the
// current stored glyph: with c the bottom-fit position of vertex v of the
// unrepaired glyph's twin (a column) and n its bottom-fit value - 2, sets
// column c of the outer mask in the n mask rows from the stored glyph's
// row count upward. Nothing without a stored glyph or for n <= 0; rows and
// columns outside the mask are left alone.
void repair_fill_column_run(int v);
