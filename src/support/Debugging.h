#pragma once
// The debug-level hook and the debug output that consults it.
#include <QString>
#include <functional>

namespace Brightloom {

// Returns the current debug level (0 = not decided). Process-wide and replaceable; the
// debugging start-up installs the standard hook, until then it returns 0.
using TDefineDebugLevelProc = std::function<int()>;
extern TDefineDebugLevelProc DefineDebugLevel;

namespace Debugging {
// Asks the level hook for the current level (it may decide it now), then writes the text
// unchanged. The level filters nothing.
void OutputDebugString(const QString& text);
} // namespace Debugging

} // namespace Brightloom
