/*
 * Checks that MemAvailableOf turns the MemAvailable line of meminfo text into bytes, with kB times
 * 1024. It gives -1 when that line is missing, empty or not a number. AvailableMemory must be
 * positive.
 */
#include "platform/ImageBuffers.h"
#include <gtest/gtest.h>

using namespace Brightloom;

TEST(ImageBuffers, FreeMemoryIsReadFromMeminfo)
{
  const struct
  {
    const char* text;
    int64_t bytes;
  } cases[] = {
      {"MemTotal:       24684000 kB\nMemFree:        19660000 kB\nMemAvailable:   21563000 kB\n",
       int64_t(21563000) * 1024},
      {"MemAvailable: 0 kB\n", 0},
      {"MemFree: 100 kB\n", -1},
      {"MemAvailable: lots\n", -1},
      {"", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(MemAvailableOf(c.text), c.bytes) << c.text;
  EXPECT_GT(AvailableMemory(), 0);
}
