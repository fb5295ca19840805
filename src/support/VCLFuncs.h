#pragma once
// The toolkit's colour texts, pointer shapes and wait cursors.
#include "support/Colors.h"
#include "support/Types.h"
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace Brightloom {

struct TColorIdent
{
  const char16_t* Name;
  TColor Value;
};

// The 186 colour identifiers in their fixed order; the first matching row names a colour.
const TColorIdent* ColorIdents(int& count);

// The first identifier whose value is the colour, else "$" and 8 uppercase hexadecimal digits.
QString ColorStr(TColor color);
// An identifier (any case), "#RRGGBB", "#RGB", or an integer (decimal, "$" or "0x" hex).
// Raises EConvertError naming the text when it is none of these.
TColor ColorVal(const QString& text);
// The same without raising; tells whether the text was read.
bool TryColorVal(const QString& text, TColor& color);

// a * b / c with a 64-bit product, rounded to the nearest integer (halves away from zero);
// -1 when c is 0 or the result does not fit.
int MulDiv(int a, int b, int c);

// ---- Pointer shapes ----

// The toolkit's pointer shapes; 0 is the default (no shape forced on the application).
using TCursor = int;
inline constexpr TCursor crDefault = 0, crNone = -1, crArrow = -2, crCross = -3, crIBeam = -4,
                         crSizeNESW = -6, crSizeNS = -7, crSizeNWSE = -8, crSizeWE = -9,
                         crUpArrow = -10, crHourGlass = -11, crDrag = -12, crNoDrop = -13,
                         crHSplit = -14, crVSplit = -15, crMultiDrag = -16, crSQLWait = -17,
                         crNo = -18, crAppStart = -19, crHelp = -20, crHandPoint = -21,
                         crSizeAll = -22;

// "HourGlass", "Size N/S", ... and "Custom[<n>]" for any other value.
QString CursorName(TCursor c);

// The shape forced on the whole application (the screen's pointer shape).
TCursor ScreenCursor();
void SetScreenCursor(TCursor c);

// Puts the shape in force and brings the previous one back when the last reference goes.
class TWaitCursor
{
public:
  explicit TWaitCursor(TCursor NewCursor);
  ~TWaitCursor();
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
  const TCursor OldCursor;
};
using IWaitCursor = std::shared_ptr<TWaitCursor>;

// Handles of BeginWait, most recent last; absent when empty.
extern std::unique_ptr<std::vector<IWaitCursor>> CursorStack;
// Write every change and restore to the debug output.
extern bool TrackCursor;
// Whether crSQLWait is honoured (otherwise the current shape stays).
extern bool WaitCursorForSQL;

// Sets the shape and pushes a handle for it; outside the main thread nothing happens and the
// result is empty.
IWaitCursor BeginWait(TCursor NewCursor = crHourGlass);
// Pops the last handle: true when one was popped (always true outside the main thread).
bool EndWait();

} // namespace Brightloom
