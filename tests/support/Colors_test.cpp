/*
 * Checks that the colour helpers read red, green and blue straight from the value's low three
 * bytes, red lowest. The same byte reading applies to clNone, clDefault and system-colour
 * references.
 */
#include "support/Colors.h"
#include <gtest/gtest.h>

using namespace Brightloom;

TEST(Colors, ChannelsAreRawBytes)
{
  const struct
  {
    TColor c;
    int r, g, b;
  } cases[] = {
      {0x00336699, 0x99, 0x66, 0x33},   {0x000000FF, 0xFF, 0, 0},
      {TColor(0xFF00000F), 0x0F, 0, 0}, // a system-colour reference is not resolved
      {clNone, 0xFF, 0xFF, 0xFF},       {clDefault, 0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TColourHelper::GetRed(c.c), c.r) << std::hex << c.c;
    EXPECT_EQ(TColourHelper::GetGreen(c.c), c.g) << std::hex << c.c;
    EXPECT_EQ(TColourHelper::GetBlue(c.c), c.b) << std::hex << c.c;
  }
}
