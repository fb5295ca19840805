#pragma once
// Key translation for hooked forms: a function key struck right after Shift (or Ctrl) went
// down counts as a key of its own (Shift+F1 -> F13, Ctrl+F1 -> Help) instead of a combination.
// Keys are Qt key codes; F1..F24 are consecutive there as in the toolkit.
#include <QFlags>
#include <Qt>
#include <cstdint>
#include <functional>

namespace Brightloom {

enum class TShiftStateItem : uint16_t {
  ssShift = 0x1,
  ssAlt = 0x2,
  ssCtrl = 0x4,
  ssLeft = 0x8,
  ssRight = 0x10,
  ssMiddle = 0x20,
  ssDouble = 0x40,
  ssTouch = 0x80,
  ssPen = 0x100,
  ssCommand = 0x200,
  ssHorizontal = 0x400
};
Q_DECLARE_FLAGS(TShiftState, TShiftStateItem)
Q_DECLARE_OPERATORS_FOR_FLAGS(TShiftState)

using enum TShiftStateItem;

// Shift, Alt and Ctrl from Qt's modifiers; the Meta (Windows) key becomes ssCommand.
TShiftState ShiftStateOf(Qt::KeyboardModifiers m);

namespace Keyboard {
// Quick-modifier window and key-repeat window, in milliseconds.
inline constexpr uint32_t Threshold = 50;
inline constexpr uint32_t RepeatWindow = 200;

// Ctrl+F1..F6 translations (F4 has none). 14 and 15 are codes no key produces.
inline constexpr int KeyHelp = Qt::Key_Help;
inline constexpr int KeyPlay = Qt::Key_MediaPlay;
inline constexpr int KeyPrint = Qt::Key_Print;
inline constexpr int KeyCtrlF5 = 14;
inline constexpr int KeyCtrlF6 = 15;

// The millisecond tick counter used by EnhancedKeyDown; tests replace it.
extern std::function<uint32_t()> TickCount;
// Clears the remembered modifier times and the last key.
void Reset();
} // namespace Keyboard

// Translates a key event in place (see above) and remembers the modifier times. A key that
// repeats within 200 ms of the same key passes unchanged.
void EnhancedKeyDown(int& Key, TShiftState& Shift);
void EnhancedKeyDown(int& Key, TShiftState& Shift, uint32_t Tick);

} // namespace Brightloom
