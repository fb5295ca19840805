/*
 * Checks the status-bar text helpers: how ZoomText rounds a percentage, and when the size, pointer
 * and modified texts are empty.
 */
#include "app/StatusTexts.h"
#include <gtest/gtest.h>

using namespace Brightloom;

TEST(StatusTexts, Zoom)
{
  const struct
  {
    double zoom;
    const char* text;
  } cases[] = {{100, "100%"}, {20, "20%"},    {16.67, "16.7%"}, {66.666, "66.7%"}, {3200, "3200%"},
               {1, "1%"},     {24.96, "25%"}, {8.33, "8.3%"},   {12.5, "12.5%"},   {99.97, "100%"}};
  for (const auto& c : cases) EXPECT_EQ(ZoomText(c.zoom), QString::fromUtf8(c.text)) << c.zoom;
}

TEST(StatusTexts, ImagePointerAndModified)
{
  EXPECT_EQ(ImageSizeText(5640, 3172), QStringLiteral("5640x3172"));
  // A size with either side zero gives no text.
  EXPECT_EQ(ImageSizeText(0, 0), QString());
  EXPECT_EQ(ImageSizeText(10, 0), QString());
  const struct
  {
    int x, y;
    const char* text;
  } pointers[] = {{0, 0, "0, 0"}, {5639, 3171, "5639, 3171"}, {5640, 10, ""}, {10, 3172, ""},
                  {-1, 10, ""},   {1203, 455, "1203, 455"}};
  for (const auto& p : pointers)
    EXPECT_EQ(PointerText(p.x, p.y, 5640, 3172), QString::fromUtf8(p.text)) << p.x << "," << p.y;
  EXPECT_EQ(PointerText(0, 0, 0, 0), QString());
  EXPECT_EQ(ModifiedText(true), QStringLiteral("Modified"));
  EXPECT_EQ(ModifiedText(false), QString());
}
