/*
 * Checks that page_stats_clear zeroes a PageStats block byte by byte, and that page_stats()
 * returns one shared instance whose writes persist until it is cleared.
 */
#include "2_records/page_stats.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(PageStats, ClearZeroesEveryCounter) {
  PageStats stats;
  // Every byte starts nonzero, so the byte loop catches any one that clearing misses.
  std::memset(&stats, 0x5a, sizeof stats);
  stats.chars = -7;
  stats.reclass_unfinished = 12;
  page_stats_clear(stats);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&stats);
  for (size_t i = 0; i < sizeof stats; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
}

TEST(PageStats, ThePageBlockIsOneInstance) {
  page_stats().store_lookups = 5;
  page_stats().store_refusals += 2;
  EXPECT_EQ(page_stats().store_lookups, 5);
  EXPECT_EQ(&page_stats(), &page_stats());
  page_stats_clear(page_stats());
  EXPECT_EQ(page_stats().store_lookups, 0);
  EXPECT_EQ(page_stats().store_refusals, 0);
}

}  // namespace
