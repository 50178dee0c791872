/*
 * Holds the one page statistics block and clears or hands it out.
 */
#include "2_records/page_stats.h"

namespace {

struct PageStatsState {
  PageStats stats;
};

PageStatsState page_stats_state;

}  // namespace

// Assigning a value-initialized PageStats sets every counter to zero.
void page_stats_clear(PageStats& stats) { stats = PageStats{}; }

PageStats& page_stats() { return page_stats_state.stats; }
