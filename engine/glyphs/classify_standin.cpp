// Stand-in for classification control until it lands: no glyph can be
// read (every cell becomes a reject) and the white-path search finds no
// path, so touching characters stay one cell.
#include "glyphs/classify.h"

#include <algorithm>

GlyphHolder* classify_glyph(GlyphHolder*, int, int, PageStats*, int) { return nullptr; }

int find_run_cut_path(const uint8_t*, int, int, int, int, int, int16_t** path_start,
                      int16_t** path_end) {
  static int16_t empty[1] = {0};
  *path_start = empty;
  *path_end = empty;
  return 0;
}

int find_run_extremes_max(const int16_t* path_start, const int16_t* p) {
  int best = -32000;
  for (const int16_t* q = p; q > path_start; q -= 2) best = std::max<int>(best, *q);
  return best;
}

int find_run_extremes_min(const int16_t* path_start, const int16_t* p) {
  int best = 32000;
  for (const int16_t* q = p; q > path_start; q -= 2) best = std::min<int>(best, *q);
  return best;
}
