#pragma once
// The toolkit's colour value and its stored text forms.
#include "support/Colors.h"
#include "support/Types.h"
#include <QString>
#include <cstdint>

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

} // namespace Brightloom
