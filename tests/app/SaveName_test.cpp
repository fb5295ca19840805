/*
 * Checks WithFilterExtension, which builds the name to write from the name typed in a save dialog
 * and the filter picked there; each row gives both inputs and the expected name.
 */
#include "app/SaveName.h"
#include <gtest/gtest.h>

using namespace Brightloom;

TEST(SaveName, ExtensionOfThePickedType)
{
  // The rows show the first pattern of a filter being appended (.jpg, not .jpeg), a bare trailing
  // dot being completed, a typed extension kept even when unknown, filters without a pattern
  // leaving the name alone, a dot in a folder not counting, and an empty name staying empty.
  const struct
  {
    const char *name, *filter, *result;
  } cases[] = {
      {"/photos/beach", "JPEG (*.jpg *.jpeg)", "/photos/beach.jpg"},
      {"/photos/beach", "PNG (*.png)", "/photos/beach.png"},
      {"/photos/beach", "TIFF (*.tif *.tiff)", "/photos/beach.tif"},
      {"/photos/beach.", "PNG (*.png)", "/photos/beach.png"},
      {"/photos/beach.png", "JPEG (*.jpg *.jpeg)", "/photos/beach.png"}, // typed: kept
      {"/photos/beach.xyz", "PNG (*.png)", "/photos/beach.xyz"},         // asked about later
      {"/photos/beach", "All files (*)", "/photos/beach"},
      {"/photos/beach", "", "/photos/beach"},
      {"/photos.2024/beach", "PNG (*.png)", "/photos.2024/beach.png"}, // a dot in the folder
      {"", "PNG (*.png)", ""},                                         // cancelled
  };
  for (const auto& c : cases)
    EXPECT_EQ(WithFilterExtension(QString::fromUtf8(c.name), QString::fromUtf8(c.filter)),
              QString::fromUtf8(c.result))
        << c.name << " | " << c.filter;
}
