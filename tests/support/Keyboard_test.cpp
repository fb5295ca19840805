/*
 * Checks EnhancedKeyDown, which rewrites a key and its shift state in place, using the tick of
 * each event and the time of the last fresh key. Play clears the keyboard state and then feeds a
 * sequence of strokes in order, checking each rewritten pair. The cases show that a function key
 * arriving less than 50 ms after a fresh key becomes a different key: with Shift, F1 to F12 become
 * F13 to F24 and Shift is dropped. With Ctrl, some function keys become other keys, and Ctrl F4
 * stays as it is. Repeated keys pass unchanged and do not restart the timing.
 */
#include "support/Keyboard.h"
#include <gtest/gtest.h>

using namespace Brightloom;

namespace {
// One key event to feed in, and the key and shift state expected after EnhancedKeyDown has
// rewritten them.
struct TStroke
{
  int key;
  TShiftState shift;
  uint32_t tick;
  int wantKey;
  TShiftState wantShift;
};

void Play(std::initializer_list<TStroke> strokes, const char* what)
{
  // Each sequence must start with no stored modifier time, or a stroke from an earlier Play could
  // make the first function key look quick.
  Keyboard::Reset();
  int n = 0;
  for (const TStroke& s : strokes) {
    // Copies are made because EnhancedKeyDown takes the key and shift state by reference and may
    // change both.
    int key = s.key;
    TShiftState shift = s.shift;
    EnhancedKeyDown(key, shift, s.tick);
    EXPECT_EQ(key, s.wantKey) << what << ", stroke " << n;
    EXPECT_EQ(shift, s.wantShift) << what << ", stroke " << n;
    ++n;
  }
}

// A default-constructed shift state has no flags set, so None is the expected result when a
// translation drops the modifier.
constexpr TShiftState None;
constexpr TShiftState Shift(ssShift);
constexpr TShiftState Ctrl(ssCtrl);
} // namespace

TEST(EnhancedKeyDown, QuickModifiersTurnFunctionKeysIntoKeysOfTheirOwn)
{
  Play({{Qt::Key_Shift, Shift, 1000, Qt::Key_Shift, Shift},
        {Qt::Key_F1, Shift, 1020, Qt::Key_F13, None}},
       "F1 20 ms after Shift");
  Play({{Qt::Key_Shift, Shift, 1000, Qt::Key_Shift, Shift},
        {Qt::Key_F1, Shift, 1100, Qt::Key_F1, Shift}},
       "F1 100 ms after Shift");
  // The cut-off is strict. 1049 − 1000 = 49 ms is translated, while the 50 ms case below is not.
  Play({{Qt::Key_Shift, Shift, 1000, Qt::Key_Shift, Shift},
        {Qt::Key_F12, Shift, 1049, Qt::Key_F24, None}},
       "F12 49 ms after Shift");
  Play({{Qt::Key_Shift, Shift, 1000, Qt::Key_Shift, Shift},
        {Qt::Key_F12, Shift, 1050, Qt::Key_F12, Shift}},
       "F12 50 ms after Shift");
  Play({{Qt::Key_Control, Ctrl, 1000, Qt::Key_Control, Ctrl},
        {Qt::Key_F1, Ctrl, 1010, Keyboard::KeyHelp, None}},
       "Ctrl F1");
  Play({{Qt::Key_Control, Ctrl, 1000, Qt::Key_Control, Ctrl},
        {Qt::Key_F2, Ctrl, 1010, Keyboard::KeyPlay, None}},
       "Ctrl F2");
  Play({{Qt::Key_Control, Ctrl, 1000, Qt::Key_Control, Ctrl},
        {Qt::Key_F3, Ctrl, 1010, Keyboard::KeyPrint, None}},
       "Ctrl F3");
  Play({{Qt::Key_Control, Ctrl, 1000, Qt::Key_Control, Ctrl},
        {Qt::Key_F4, Ctrl, 1010, Qt::Key_F4, Ctrl}},
       "Ctrl F4 stays");
  // Ctrl F6 is expected to come back as the plain number 15 with Ctrl removed.
  Play({{Qt::Key_Control, Ctrl, 1000, Qt::Key_Control, Ctrl}, {Qt::Key_F6, Ctrl, 1010, 15, None}},
       "Ctrl F6");
  // With Shift and Ctrl both down, the Shift rule applies. Only Shift is removed, and the
  // resulting F13 is not then run through the Ctrl rules.
  Play({{Qt::Key_Shift, Shift | Ctrl, 1000, Qt::Key_Shift, Shift | Ctrl},
        {Qt::Key_F1, Shift | Ctrl, 1010, Qt::Key_F13, Ctrl}},
       "Shift wins and is not translated again");
}

TEST(EnhancedKeyDown, RepeatsPassUnchangedAndModifierTimesFollowFreshKeys)
{
  // A key held with Ctrl produces repeats 150 ms apart. None of them is a function key, so all
  // three pass unchanged.
  Play({{Qt::Key_Z, Ctrl, 1000, Qt::Key_Z, Ctrl},
        {Qt::Key_Z, Ctrl, 1150, Qt::Key_Z, Ctrl},
        {Qt::Key_Z, Ctrl, 1300, Qt::Key_Z, Ctrl}},
       "held Ctrl+Z");
  // A repeat does not refresh the modifier time: only fresh key events do.
  Play({{Qt::Key_Shift, Shift, 1000, Qt::Key_Shift, Shift},
        {Qt::Key_Shift, Shift, 1100, Qt::Key_Shift, Shift},
        {Qt::Key_F1, Shift, 1120, Qt::Key_F1, Shift}},
       "Shift held and repeating");
  // The key that starts the timing need not be a modifier. A at 1000 followed by F1 at 1030 gives
  // 30 ms, so F1 becomes F13.
  Play({{Qt::Key_A, Shift, 1000, Qt::Key_A, Shift}, {Qt::Key_F1, Shift, 1030, Qt::Key_F13, None}},
       "any fresh key with Shift counts");
  // The second F5 is a repeat of the first. It is therefore passed through even though it comes 30
  // ms after a fresh key with Ctrl.
  Play({{Qt::Key_F5, Ctrl, 1000, Qt::Key_F5, Ctrl}, {Qt::Key_F5, Ctrl, 1030, Qt::Key_F5, Ctrl}},
       "quick repeat of the same key is not translated");
}

TEST(EnhancedKeyDown, KeepsOnlyModifiersAndMapsTheWindowsKey)
{
  Keyboard::Reset();
  int key = Qt::Key_Z;
  // ssLeft and ssDouble are not modifier flags, so they are cleared, while Ctrl and ssCommand
  // survive.
  TShiftState shift = Ctrl | ssLeft | ssDouble | ssCommand;
  EnhancedKeyDown(key, shift, 5000);
  EXPECT_EQ(shift, Ctrl | ssCommand);
  // ShiftStateOf turns the Qt Meta modifier into ssCommand and ignores the keypad modifier.
  EXPECT_EQ(ShiftStateOf(Qt::ControlModifier | Qt::MetaModifier), Ctrl | ssCommand);
  EXPECT_EQ(ShiftStateOf(Qt::ShiftModifier | Qt::AltModifier | Qt::KeypadModifier), Shift | ssAlt);
}

TEST(EnhancedKeyDown, TickCounterWrapsAround)
{
  // The tick difference is computed modulo 2^32: 0x10 − 0xFFFFFFF0 = 0x20 = 32 ms, which is under
  // 50, so F2 becomes F14.
  Play({{Qt::Key_Shift, Shift, 0xFFFFFFF0u, Qt::Key_Shift, Shift},
        {Qt::Key_F2, Shift, 0x10u, Qt::Key_F14, None}},
       "across the wrap");
}
