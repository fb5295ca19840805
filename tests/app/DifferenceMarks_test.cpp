/*
 * Checks the overlay of difference marks: a mask drawn on screen at any position and scale,
 * clipped to the exposed area, and painted in the brush colour at half strength.
 */
#include "app/DifferenceMarks.h"
#include <gtest/gtest.h>

using namespace Brightloom;

namespace {

// A mask from rows of '#' (differs) and '.' (alike).
QImage Mask(std::initializer_list<const char*> rows)
{
  // Width comes from the first row, so every row must be as long as that one.
  QImage m(int(strlen(*rows.begin())), int(rows.size()), QImage::Format_Grayscale8);
  int y = 0;
  for (const char* row : rows) {
    for (int x = 0; x < m.width(); ++x) m.scanLine(y)[x] = row[x] == '#' ? 255 : 0;
    ++y;
  }
  return m;
}

// The marks back as rows of '#' (marked) and '.' (transparent).
std::vector<std::string> Rows(const QImage& marks)
{
  std::vector<std::string> rows;
  for (int y = 0; y < marks.height(); ++y) {
    std::string row;
    for (int x = 0; x < marks.width(); ++x) row += qAlpha(marks.pixel(x, y)) ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

} // namespace

TEST(DifferenceMarksTest, EachViewPixelShowsTheMaskPixelUnderIt)
{
  const QImage mask = Mask({"#..#", ".#.#"});
  // Marks cover only the part of OnScreen inside Exposed: moved to (10, 5) with exposure up to
  // (11, 6), the result is the mask's top-left 2 by 2.
  struct Case
  {
    const char* Name;
    QRect OnScreen, Exposed;
    std::vector<std::string> Marks;
  } cases[] = {
      {"one to one", QRect(0, 0, 4, 2), QRect(0, 0, 4, 2), {"#..#", ".#.#"}},
      {"moved, partly exposed", QRect(10, 5, 4, 2), QRect(0, 0, 12, 7), {"#.", ".#"}},
      {"zoomed in",
       QRect(0, 0, 8, 4),
       QRect(0, 0, 8, 4),
       {"##....##", "##....##", "..##..##", "..##..##"}},
      {"zoomed in, one corner", QRect(0, 0, 8, 4), QRect(5, 2, 3, 2), {".##", ".##"}},
      {"zoomed out", QRect(0, 0, 2, 1), QRect(0, 0, 2, 1), {"##"}},
  };
  for (const Case& c : cases) {
    const QImage marks = DifferenceMarks(mask, c.OnScreen, c.Exposed, Qt::red);
    EXPECT_EQ(Rows(marks), c.Marks) << c.Name;
  }
}

TEST(DifferenceMarksTest, BrushColourAtHalfStrengthOrNothing)
{
  const QImage marks =
      DifferenceMarks(Mask({"#."}), QRect(0, 0, 2, 1), QRect(0, 0, 2, 1), QColor(0, 0, 255));
  // Half strength is alpha 128, stored premultiplied; an alike pixel stays fully transparent.
  EXPECT_EQ(marks.pixel(0, 0), qPremultiply(qRgba(0, 0, 255, 128)));
  EXPECT_EQ(marks.pixel(1, 0), 0u);
  // An exposed area that misses the mask on screen, or no mask at all, gives a null image.
  EXPECT_TRUE(
      DifferenceMarks(Mask({"#."}), QRect(0, 0, 2, 1), QRect(5, 5, 2, 2), Qt::red).isNull());
  EXPECT_TRUE(DifferenceMarks(QImage(), QRect(0, 0, 2, 1), QRect(0, 0, 2, 1), Qt::red).isNull());
}
