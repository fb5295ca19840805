/*
 * Tests the spin-edit helpers. SetRange moves the bounds and pulls the value inside them without
 * firing OnChange, and it refuses a minimum above the maximum with EAssertionFailed, leaving the
 * box as it was. Steps made by the user stop at the real, unrounded maximum. SetValue rounds by
 * the value type and the decimals, and fires OnChange only when asked to.
 */
#include "imaging/widgets/JVCLHelpers.h"
#include <gtest/gtest.h>

using namespace Brightloom;

TEST(JVCLHelpers, SetRangeClampsSilently)
{
  TJvSpinEdit e;
  int events = 0;
  e.OnChange = [&](QObject* sender) {
    EXPECT_EQ(sender, &e);
    ++events;
  };
  e.SetValue(12);
  EXPECT_EQ(events, 1);
  // The new maximum 7.5 is below the value 12, so the value ends at 7.5, yet the event count stays
  // at 1. OnChange must still be set afterwards.
  TJvSpinEditHelper::SetRange(e, 0, 7.5, 12);
  EXPECT_EQ(e.MinValue(), 0.0);
  EXPECT_EQ(e.MaxValue(), 7.5);
  EXPECT_EQ(e.Value(), 7.5);
  EXPECT_EQ(events, 1);
  EXPECT_TRUE(e.OnChange); // attached again

  // A minimum of 5 above a maximum of 1 throws, and the checks below show that nothing already set
  // was changed.
  EXPECT_THROW(TJvSpinEditHelper::SetRange(e, 5, 1, 3), EAssertionFailed);
  EXPECT_EQ(e.MaxValue(), 7.5);
  EXPECT_EQ(e.Value(), 7.5);
}

// The box itself rounds a fractional maximum to the shown decimals; stepping still stops at the
// real maximum.
TEST(JVCLHelpers, UserStepsStayInTheRange)
{
  TJvSpinEdit e;
  TJvSpinEditHelper::SetRange(e, 0, 7.5, 7);
  int events = 0;
  e.OnChange = [&](QObject*) { ++events; };
  e.stepUp();
  EXPECT_EQ(e.Value(), 7.5);
  EXPECT_EQ(events, 1);
  // The box shows whole numbers: from the 8 it shows for 7.5, one step down is 7.
  e.stepDown();
  EXPECT_EQ(e.Value(), 7.0);
  e.stepDown();
  EXPECT_EQ(e.Value(), 6.0);
  EXPECT_EQ(events, 3);
}

TEST(JVCLHelpers, SetValueRoundsToTheValueType)
{
  const struct
  {
    TJvValueType type;
    int decimals;
    double in, out;
  } cases[] = {{vtInteger, 0, 15.5, 16}, {vtInteger, 0, 14.5, 14}, {vtInteger, 2, 3.2, 3},
               {vtFloat, 1, 2.25, 2.2},  {vtFloat, 2, 1.005, 1.0}, {vtFloat, 2, 7.125, 7.12}};
  for (const auto& c : cases) {
    TJvSpinEdit e;
    e.SetMaxValue(100);
    e.SetValueType(c.type);
    e.SetDecimals(c.decimals);
    int events = 0;
    e.OnChange = [&](QObject*) { ++events; };
    // The third argument decides whether OnChange fires: true here, false on the next call, so the
    // count stays 1.
    TJvSpinEditHelper::SetValue(e, c.in, true);
    EXPECT_DOUBLE_EQ(e.Value(), c.out) << c.in;
    EXPECT_EQ(events, 1);
    TJvSpinEditHelper::SetValue(e, c.in + 1, false);
    EXPECT_EQ(events, 1);
  }
  EXPECT_DOUBLE_EQ(RoundOff(2.5, 0), 2.0);
  EXPECT_DOUBLE_EQ(RoundOff(-1.25, 1), -1.2);
  // Negative digits round left of the point: 123.456 to tens is 120. The -1.25 case shows that
  // halves go to even for negative values too.
  EXPECT_DOUBLE_EQ(RoundOff(123.456, -1), 120.0);
}
