/*
 * Checks the colour combo box. Values set from code select a named entry, or a single reused
 * "Custom" entry, and emit no Change. Choosing the "Custom..." entry calls the pick-colour
 * callback with the current value and applies the new one only when the callback returns true.
 */
#include "app/widgets/ColorComboBox.h"
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Brightloom;

TEST(ColorComboBox, StandardAndCustomColours)
{
  TColorComboBox box;
  QSignalSpy changed(&box, &TColorComboBox::Change);
  box.SetColorValue(255);
  EXPECT_EQ(box.currentText(), QStringLiteral("Red"));
  EXPECT_EQ(box.Color(), QColor(255, 0, 0));
  // Values keep red in the low byte, so 0x123456 is red 0x56, green 0x34 and blue 0x12, and 255 is
  // pure red.
  box.SetColorValue(0x123456);
  EXPECT_EQ(box.currentText(), QStringLiteral("Custom"));
  EXPECT_EQ(box.Color(), QColor(0x56, 0x34, 0x12));
  box.SetColorValue(0x654321); // reuses the one "Custom" entry
  EXPECT_EQ(box.findText(QStringLiteral("Custom")), box.currentIndex());
  EXPECT_EQ(box.itemText(box.count() - 1), QStringLiteral("Custom..."));
  // The second custom value replaced the first: no entry was added.
  EXPECT_EQ(box.count(), 18);
  EXPECT_EQ(changed.count(), 0); // setting from code is silent
}

TEST(ColorComboBox, CustomDialogEntry)
{
  TColorComboBox box;
  box.SetColorValue(255);
  QSignalSpy changed(&box, &TColorComboBox::Change);
  bool answer = false;
  // The callback receives the value in use by reference and writes the new one into it; its return
  // value decides whether that value is taken.
  box.SetPickColor([&](QWidget*, TColorComboBox::TColorValue& c) {
    EXPECT_EQ(c, 255); // starts from the colour in use
    c = 0x00AA00;
    return answer;
  });
  const int dialog = box.findText(QStringLiteral("Custom..."));
  // Returning false leaves the value at 255 and the box back on Red, and emits no Change.
  emit box.activated(dialog); // cancelled
  EXPECT_EQ(box.ColorValue(), 255);
  EXPECT_EQ(box.currentText(), QStringLiteral("Red"));
  EXPECT_EQ(changed.count(), 0);
  answer = true;
  emit box.activated(box.findText(QStringLiteral("Custom...")));
  EXPECT_EQ(box.ColorValue(), 0x00AA00);
  EXPECT_EQ(box.currentText(), QStringLiteral("Custom"));
  EXPECT_EQ(changed.count(), 1);
  // A named entry picked by the user emits Change; in this byte order Blue is 0xFF0000.
  emit box.activated(box.findText(QStringLiteral("Blue")));
  EXPECT_EQ(box.ColorValue(), 0xFF0000);
  EXPECT_EQ(changed.count(), 2);
}
