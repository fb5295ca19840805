/*
 * Decides whether debugging output is wanted and at which level, caching the answer in globals.
 * TestIfDebuggerIsPresent settles Debugger once from a stored value, then from the DEBUG switch,
 * and finally by asking when a debugger is attached. StdDefineDebugLevel fixes DebugLevel only
 * once a main window is visible. It takes the level from the DEBUG switch, the DEBUGLEVEL switch
 * or a chooser. The platform hooks are replaceable; InitDebugging installs StdDefineDebugLevel,
 * which OutputDebugString calls before each write, and ResetDebugLevel clears the cache.
 */
#include "Debugging.h"
#include "Types.h"
#include <QFile>
#include <QGuiApplication>
#include <QWindow>

namespace Brightloom {

// Answers 0 until InitDebugging replaces it.
TDefineDebugLevelProc DefineDebugLevel = [] { return 0; };

namespace Debugging {
void OutputDebugString(const QString& text)
{
  // Called only so that the level gets settled; the result is ignored.
  if (DefineDebugLevel) (void)DefineDebugLevel();
  StdOutputDebugStr(text);
}
} // namespace Debugging

// ---- Debug levels ----

const char* const DebugLevels[DebugLevelCount] = {"Undefined", "None", "Error",     "Warning",
                                                  "Log",       "Info", "Debug",     "Detail",
                                                  "Verbose",   "All",  "Everything"};

QString TDebugLevelHelper::ToString(TDebugLevel Level)
{
  // Levels outside the table give an empty text.
  return Level >= 0 && Level < DebugLevelCount ? QString::fromLatin1(DebugLevels[Level])
                                               : QString();
}

bool TDebugLevelHelper::Matches(TDebugLevel Level, const QString& Text)
{
  QString t = Text;
  // Removes every "dl" and then compares ASCII letters without case. For example, "dlinfo" matches
  // "Info".
  t.remove(QStringLiteral("dl"), Qt::CaseSensitive);
  const QString name = ToString(Level);
  if (t.size() != name.size()) return false;
  for (qsizetype i = 0; i < t.size(); ++i) {
    const auto lower = [](QChar c) {
      return c >= QLatin1Char('A') && c <= QLatin1Char('Z') ? QChar(c.unicode() + 32) : c;
    };
    if (lower(t[i]) != lower(name[i])) return false;
  }
  return true;
}

// 0 means the level is not yet decided.
int DebugLevel = 0;
// Each source is consulted once, until ResetDebugLevel.
bool TestedREG = false, TestedParm = false, Asked = false, Debugger = false;

namespace {

bool AnyVisibleWindow()
{
  // False when there is no GUI application.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
  for (const QWindow* w : QGuiApplication::topLevelWindows())
    if (w->isVisible() && w->type() == Qt::Window) return true;
  return false;
}

// The first level 0..10 that Text names, or -1.
int LevelNamed(const QString& Text)
{
  for (int l = 0; l < DebugLevelCount; ++l)
    if (TDebugLevelHelper::Matches(TDebugLevel(l), Text)) return l;
  return -1;
}

} // namespace

TDebuggingPlatform& DebuggingPlatform()
{
  // Default hooks: a visible-window check, a debugger check, no stored value, switches that answer
  // their default, a confirmation that answers yes, and a chooser that answers 0.
  static TDebuggingPlatform platform{
      AnyVisibleWindow,
      DebuggerAttached,
      [] { return std::optional<bool>(); },
      [](const QString&, const QString& Default) { return Default; },
      [](const QString&) { return true; },
      [](const QStringList&) { return 0; },
  };
  return platform;
}

bool Confirm(const QString& Question)
{
  const auto& confirm = DebuggingPlatform().Confirm;
  // A missing Confirm hook counts as yes.
  return confirm ? confirm(Question) : true;
}

bool TestIfDebuggerIsPresent()
{
  TDebuggingPlatform& p = DebuggingPlatform();
  if (!TestedREG) {
    TestedREG = true;
    if (const std::optional<bool> value = p.ReadDebugValue ? p.ReadDebugValue() : std::nullopt) {
      Debugger = *value;
      Asked = true;
    }
  }
  if (!TestedParm) {
    TestedParm = true;
    const QString absent = QStringLiteral("*");
    // "*" marks a switch that is absent.
    QString value = p.SwitchValue ? p.SwitchValue(QStringLiteral("DEBUG"), absent) : absent;
    // A switch given without a value carries the code-1 text.
    if (value == QString(QChar(1))) value.clear();
    // "+" turns debugging on and "-" turns it off; an empty value turns it on. An unknown level
    // name leaves Asked false, so the attached-debugger question follows.
    if (value == QLatin1String("+") || value == QLatin1String("-")) {
      Debugger = value == QLatin1String("+");
      Asked = true;
    } else if (value.isEmpty()) {
      Debugger = true;
      Asked = true;
    } else if (value != absent) {
      const int level = LevelNamed(value);
      if (level >= 0) {
        DebugLevel = level;
        Debugger = level > dlNone;
        Asked = true;
      }
    }
  }
  if (!Asked) {
    // Asks only when a debugger is attached.
    Debugger =
        p.DebuggerAttached && p.DebuggerAttached() && Confirm(QStringLiteral("IsDebuggerPresent?"));
    Asked = true;
  }
  return Debugger;
}

int StdDefineDebugLevel()
{
  // Once the level is decided, it is returned without checking again.
  if (DebugLevel != 0) return DebugLevel;
  TDebuggingPlatform& p = DebuggingPlatform();
  // Without a visible main window the answer is 0, not stored, so a later call decides again.
  if (!p.MainWindowVisible || !p.MainWindowVisible()) return 0;
  int level = dlNone;
  if (p.DebuggerAttached && p.DebuggerAttached() && TestIfDebuggerIsPresent()) {
    // TestIfDebuggerIsPresent may have set the level from the DEBUG switch.
    if (DebugLevel != 0) {
      level = DebugLevel;
    } else {
      const QString named =
          p.SwitchValue ? p.SwitchValue(QStringLiteral("DEBUGLEVEL"), QString()) : QString();
      const int fromSwitch = named.isEmpty() ? -1 : LevelNamed(named);
      if (fromSwitch >= 0) {
        level = fromSwitch;
      } else {
        QStringList names;
        for (int l = dlNone; l < DebugLevelCount; ++l) names << QString::fromLatin1(DebugLevels[l]);
        const int chosen = p.ChooseLevel ? p.ChooseLevel(names) : 0;
        // Any result outside dlNone to the last level falls back to dlNone.
        level = chosen >= dlNone && chosen < DebugLevelCount ? chosen : dlNone;
      }
    }
  }
  DebugLevel = level;
  return level;
}

void InitDebugging()
{
  // Must run before OutputDebugString can settle a level.
  DefineDebugLevel = StdDefineDebugLevel;
}

void ResetDebugLevel()
{
  DebugLevel = 0;
  TestedREG = TestedParm = Asked = Debugger = false;
}

} // namespace Brightloom
