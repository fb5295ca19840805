/*
 * Checks at compile time that red is the low byte and blue the third.
 */
#include "Colors.h"

namespace Brightloom {

static_assert(TColourHelper::GetRed(0x00336699) == 0x99 &&
              TColourHelper::GetBlue(0x00336699) == 0x33);

} // namespace Brightloom
