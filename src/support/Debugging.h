#pragma once
// The debug-level hook and the debug output that consults it.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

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

// ---- Debug levels ----

enum TDebugLevel : int {
  dlUndefined,
  dlNone,
  dlError,
  dlWarning,
  dlLog,
  dlInfo,
  dlDebug,
  dlDetail,
  dlVerbose,
  dlAll,
  dlEverything
};
constexpr int DebugLevelCount = 11;
extern const char* const DebugLevels[DebugLevelCount];

struct TDebugLevelHelper
{
  static QString ToString(TDebugLevel Level);
  // Every "dl" removed from Text (exact case), then compared with the name ignoring ASCII case.
  static bool Matches(TDebugLevel Level, const QString& Text);
};

// The level once decided (0 = not yet) and what the debugger test has consulted.
extern int DebugLevel;
extern bool TestedREG, TestedParm, Asked, Debugger;

// What the level decision needs from the settings store, the command line and the desktop;
// the start-up code of the program puts the real ones in place.
struct TDebuggingPlatform
{
  std::function<bool()> MainWindowVisible;
  std::function<bool()> DebuggerAttached;
  // The "Debug" value of the settings branch: nullopt when absent; false when unreadable.
  std::function<std::optional<bool>()> ReadDebugValue;
  // A named command-line switch's value, or Default when absent.
  std::function<QString(const QString& Name, const QString& Default)> SwitchValue;
  // A Yes/No question titled "Confirm"; true for Yes or when the box could not be shown.
  std::function<bool(const QString& Question)> Confirm;
  // The level menu at a screen point; the chosen level, or 0 when nothing was chosen.
  std::function<int(const QStringList& Names)> ChooseLevel;
};
TDebuggingPlatform& DebuggingPlatform();

int StdDefineDebugLevel();
bool TestIfDebuggerIsPresent();
bool Confirm(const QString& Question);
// Installs StdDefineDebugLevel as the level hook.
void InitDebugging();
// Forgets the decided level and what was consulted.
void ResetDebugLevel();

} // namespace Brightloom
