#pragma once
// The toolkit's 32-bit colour value and its channels.
#include <cstdint>

namespace Brightloom {

// 0x00BBGGRR for an RGB colour (red in the low byte); a non-zero top byte marks a system-colour
// reference (0xFF000000 + index) or one of the special values.
using TColor = int32_t;

inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;

// Channels of the raw value: a system-colour reference is not resolved first.
namespace TColourHelper {
constexpr uint8_t GetRed(TColor c)
{
  return uint8_t(uint32_t(c) & 0xFF);
}
constexpr uint8_t GetGreen(TColor c)
{
  return uint8_t((uint32_t(c) >> 8) & 0xFF);
}
constexpr uint8_t GetBlue(TColor c)
{
  return uint8_t((uint32_t(c) >> 16) & 0xFF);
}
} // namespace TColourHelper

} // namespace Brightloom
