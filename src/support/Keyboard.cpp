/*
 * Rewrites key-down events in place by a time rule. Each fresh event with Shift or Ctrl held
 * records its tick. When an F-key follows within Threshold milliseconds, that modifier is used up
 * and the key is replaced: with Shift, F1..F12 become F13..F24; with Ctrl, F1, F2, F3, F5 and F6
 * get their Ctrl codes. The state lives in file-wide variables that every caller shares and that
 * Keyboard::Reset clears.
 */
#include "Keyboard.h"
#include <chrono>

namespace Brightloom {

namespace {
// Tick counts of the last fresh key events made with Shift, Alt and Ctrl held.
uint32_t TimeShift = 0, TimeAlt = 0, TimeCtrl = 0;
int LastKey = 0;
uint32_t LastTick = 0;

uint32_t SteadyTicks()
{
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The modifier is held and was pressed fresh less than Threshold ago: it is used up.
bool QuickKey(TShiftState& shift, TShiftStateItem m, uint32_t time, uint32_t tick)
{
  // Unsigned subtraction keeps the age right across a counter wrap. Example: Shift recorded at
  // 1000 and F1 at 1030 gives 30 < 50, so Shift is removed from the state and true is returned.
  if (!shift.testFlag(m) || tick - time >= Keyboard::Threshold) return false;
  shift &= ~TShiftState(m);
  return true;
}
} // namespace

TShiftState ShiftStateOf(Qt::KeyboardModifiers m)
{
  TShiftState s;
  if (m & Qt::ShiftModifier) s |= ssShift;
  if (m & Qt::AltModifier) s |= ssAlt;
  if (m & Qt::ControlModifier) s |= ssCtrl;
  if (m & Qt::MetaModifier) s |= ssCommand;
  return s;
}

namespace Keyboard {
std::function<uint32_t()> TickCount = SteadyTicks;

void Reset()
{
  TimeShift = TimeAlt = TimeCtrl = 0;
  LastKey = 0;
  LastTick = 0;
}
} // namespace Keyboard

void EnhancedKeyDown(int& Key, TShiftState& Shift)
{
  EnhancedKeyDown(Key, Shift, Keyboard::TickCount ? Keyboard::TickCount() : SteadyTicks());
}

void EnhancedKeyDown(int& Key, TShiftState& Shift, uint32_t Tick)
{
  Shift &= TShiftState(ssShift | ssAlt | ssCtrl | ssPen | ssCommand);
  // The same key again within RepeatWindow counts as an autorepeat. It passes untranslated, apart
  // from the mask above, leaves the modifier times alone and only moves the window on.
  if (Key == LastKey && Tick - LastTick <= Keyboard::RepeatWindow) {
    LastTick = Tick;
    return;
  }
  LastKey = Key;
  if (Key >= Qt::Key_F1 && Key <= Qt::Key_F12 && QuickKey(Shift, ssShift, TimeShift, Tick)) {
    Key += 12;
  } else {
    int ctrlKey = 0;
    switch (Key) {
    case Qt::Key_F1:
      ctrlKey = Keyboard::KeyHelp;
      break;
    case Qt::Key_F2:
      ctrlKey = Keyboard::KeyPlay;
      break;
    case Qt::Key_F3:
      ctrlKey = Keyboard::KeyPrint;
      break;
    case Qt::Key_F5:
      ctrlKey = Keyboard::KeyCtrlF5;
      break;
    case Qt::Key_F6:
      ctrlKey = Keyboard::KeyCtrlF6;
      break;
    default:
      break;
    }
    if (ctrlKey && QuickKey(Shift, ssCtrl, TimeCtrl, Tick)) Key = ctrlKey;
  }
  // A modifier used up above is no longer in Shift, so its time is not renewed here.
  if (Shift.testFlag(ssShift)) TimeShift = Tick;
  if (Shift.testFlag(ssCtrl)) TimeCtrl = Tick;
  if (Shift.testFlag(ssAlt)) TimeAlt = Tick;
  LastTick = Tick;
}

} // namespace Brightloom
