/*
 * Tests the debug-output path and how the debug level gets chosen. The first test swaps the global
 * output hook Types::OutputDebugString and the level hook DefineDebugLevel for recording lambdas.
 * It checks that Debugging::OutputDebugString asks the level hook before each write and passes the
 * text on unchanged. The DebugLevels fixture scripts every query in DebuggingPlatform() from its
 * own fields, so each test sets those fields and then calls StdDefineDebugLevel or
 * TestIfDebuggerIsPresent. ResetDebugLevel, called in SetUp and between cases, clears the
 * decision, which otherwise stays fixed once made.
 */
#include "support/Debugging.h"
#include "support/Types.h"
#include <QHash>
#include <QStringList>
#include <gtest/gtest.h>

using namespace Brightloom;

TEST(Debugging, AsksTheLevelHookThenWritesUnchanged)
{
  // The hook installed before any test changes it is expected to answer 0.
  EXPECT_EQ(DefineDebugLevel(), 0) << "default hook";
  QStringList seen;
  int asked = 0;
  // Both globals are saved here and put back after the last call, before any check, so later tests
  // see the original hooks.
  const auto savedOut = Types::OutputDebugString;
  const auto savedHook = DefineDebugLevel;
  Types::OutputDebugString = [&](const QString& s) {
    // Each record is prefixed with the number of hook calls so far, which shows the order: "1:" on
    // the first text means the hook ran once before that write.
    seen << QStringLiteral("%1:%2").arg(asked).arg(s);
  };
  // The comma operator counts the call and then returns level 1.
  DefineDebugLevel = [&] { return ++asked, 1; };
  Debugging::OutputDebugString(QStringLiteral("a\nb  "));
  // An empty text is still written, and it is recorded as "2:".
  Debugging::OutputDebugString(QString());
  DefineDebugLevel = nullptr; // no hook: still writes
  // With no hook the counter stays at 2, so this text is recorded as "2:c".
  Debugging::OutputDebugString(QStringLiteral("c"));
  Types::OutputDebugString = savedOut;
  DefineDebugLevel = savedHook;
  // the hook is asked before each text is written; the level filters nothing
  EXPECT_EQ(seen,
            (QStringList{QStringLiteral("1:a\nb  "), QStringLiteral("2:"), QStringLiteral("2:c")}));
}

namespace {

// Scripted platform: a visible window, a debugger, switches and a settings value as given.
class DebugLevels : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The real platform is copied for TearDown to restore, and ResetDebugLevel drops any level
    // decided by an earlier test.
    saved = DebuggingPlatform();
    ResetDebugLevel();
    TDebuggingPlatform& p = DebuggingPlatform();
    // Each hook reads its fixture field at call time, so a test may change a field between two
    // calls and the next call sees it.
    p.MainWindowVisible = [this] { return windowVisible; };
    p.DebuggerAttached = [this] { return debugger; };
    p.ReadDebugValue = [this] { return setting; };
    p.SwitchValue = [this](const QString& name, const QString& def) {
      // A switch that is not in the hash yields the default the caller passes.
      return switches.value(name, def);
    };
    // Questions and menus are recorded so tests can check whether the user was asked and what was
    // offered.
    p.Confirm = [this](const QString& q) {
      questions << q;
      return answer;
    };
    p.ChooseLevel = [this](const QStringList& names) {
      menus << names;
      return chosen;
    };
  }
  void TearDown() override
  {
    DebuggingPlatform() = saved;
    ResetDebugLevel();
  }

  TDebuggingPlatform saved;
  // By default a window is visible, a debugger is attached and every question is answered yes; no
  // switch or setting is given, and menu choice 0 is made.
  bool windowVisible = true, debugger = true, answer = true;
  std::optional<bool> setting;
  QHash<QString, QString> switches;
  int chosen = 0;
  QStringList questions;
  QList<QStringList> menus;
};

} // namespace

TEST(DebugLevelNames, ToStringAndMatches)
{
  const char* names[] = {"Undefined", "None",   "Error",   "Warning", "Log",       "Info",
                         "Debug",     "Detail", "Verbose", "All",     "Everything"};
  // Level values 0 through 10 map in order onto the names above.
  for (int l = 0; l < 11; ++l) EXPECT_EQ(TDebugLevelHelper::ToString(TDebugLevel(l)), names[l]);
  const struct
  {
    int level;
    const char* text;
    bool match;
  } cases[] = {
      {dlDebug, "Debug", true},    {dlDebug, "debug", true},     {dlDebug, "dlDebug", true},
      {dlError, "DLerror", false}, {dlError, "dlerror", true},   {dlError, "erdlror", true},
      {dlError, "Errors", false},  {dlVerbose, "VERBOSE", true}, {dlNone, "", false}};
  // Each row fixes one expected result; an extra trailing letter, as in "Errors", does not match,
  // and neither does an empty text.
  for (const auto& c : cases)
    EXPECT_EQ(TDebugLevelHelper::Matches(TDebugLevel(c.level), QString::fromLatin1(c.text)),
              c.match)
        << c.text;
}

TEST_F(DebugLevels, UndecidedUntilTheWindowIsVisible)
{
  debugger = false;
  windowVisible = false;
  // Without a visible window nothing is decided: the call returns 0 and DebugLevel stays 0.
  EXPECT_EQ(StdDefineDebugLevel(), 0);
  EXPECT_EQ(DebugLevel, 0);
  windowVisible = true;
  // With the window visible, no debugger and no switches, the result is dlNone and nothing is
  // asked.
  EXPECT_EQ(StdDefineDebugLevel(), dlNone);
  debugger = true;
  EXPECT_EQ(StdDefineDebugLevel(), dlNone) << "fixed once decided";
  EXPECT_TRUE(questions.isEmpty());
}

TEST_F(DebugLevels, SwitchesDecideWithoutQuestions)
{
  const struct
  {
    const char* debug;      // the DEBUG switch
    const char* debugLevel; // the DEBUGLEVEL switch; nullptr: absent
    int level;
  } cases[] = {
      {"-", nullptr, dlNone},
      {"\x01", "Verbose", dlVerbose}, // bare DEBUG: the level comes from DEBUGLEVEL
      {"dlInfo", nullptr, dlInfo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.debug);
    // The reset is needed per case, or the first case's level would stick for the rest.
    ResetDebugLevel();
    switches.clear();
    switches[QStringLiteral("DEBUG")] = QString::fromLatin1(c.debug);
    if (c.debugLevel) switches[QStringLiteral("DEBUGLEVEL")] = QString::fromLatin1(c.debugLevel);
    EXPECT_EQ(StdDefineDebugLevel(), c.level);
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_TRUE(menus.isEmpty());
  }
}

TEST_F(DebugLevels, DebuggerTestSources)
{
  const struct
  {
    const char* what;
    std::optional<bool> setting;
    const char* debugSwitch; // nullptr: absent
    bool answer;
    bool result;
    int asked;
  } cases[] = {
      {"setting true", true, nullptr, false, true, 0},
      {"setting false", false, nullptr, true, false, 0},
      {"switch overrides setting", false, "+", false, true, 0},
      {"bare switch", false, "\x01", false, true, 0},
      {"unknown level name is ignored", true, "Loud", false, true, 0},
      {"level None", std::nullopt, "None", true, false, 0},
      {"nothing given: asked", std::nullopt, nullptr, true, true, 1},
      {"nothing given: declined", std::nullopt, "Loud", false, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetDebugLevel();
    questions.clear();
    setting = c.setting;
    answer = c.answer;
    switches.clear();
    if (c.debugSwitch) switches[QStringLiteral("DEBUG")] = QString::fromLatin1(c.debugSwitch);
    // Each case calls twice; the second call must give the same result and add no question.
    EXPECT_EQ(TestIfDebuggerIsPresent(), c.result);
    EXPECT_EQ(questions.size(), c.asked);
    if (c.asked) {
      EXPECT_EQ(questions[0], QStringLiteral("IsDebuggerPresent?"));
    }
    EXPECT_EQ(TestIfDebuggerIsPresent(), c.result) << "decided once";
    EXPECT_EQ(questions.size(), c.asked);
  }
  ResetDebugLevel();
  questions.clear();
  setting.reset();
  switches.clear();
  // With no debugger attached and nothing else given, the answer is false and no question is
  // asked.
  debugger = false;
  EXPECT_FALSE(TestIfDebuggerIsPresent());
  EXPECT_TRUE(questions.isEmpty()) << "no debugger: no question";
}

TEST_F(DebugLevels, MenuOffersLevelsOneToTen)
{
  chosen = dlDetail;
  // With a debugger, no switch and no setting, the menu is shown and the chosen entry becomes the
  // level.
  EXPECT_EQ(StdDefineDebugLevel(), dlDetail);
  ASSERT_EQ(menus.size(), 1);
  // Per the names table, the ten entries run from level 1, "None", to level 10, "Everything",
  // leaving out "Undefined".
  EXPECT_EQ(menus[0].size(), 10);
  EXPECT_EQ(menus[0].front(), QStringLiteral("None"));
  EXPECT_EQ(menus[0].back(), QStringLiteral("Everything"));

  ResetDebugLevel();
  // A choice of 0 counts as no choice and yields dlNone.
  chosen = 0;
  EXPECT_EQ(StdDefineDebugLevel(), dlNone) << "nothing chosen";

  ResetDebugLevel();
  switches[QStringLiteral("DEBUGLEVEL")] = QStringLiteral("Loud");
  chosen = dlAll;
  EXPECT_EQ(StdDefineDebugLevel(), dlAll) << "unknown level name falls back to the menu";
}

TEST_F(DebugLevels, InstalledAsTheLevelHook)
{
  const auto savedHook = DefineDebugLevel;
  // After InitDebugging the level hook is expected to follow the scripted platform: with no
  // debugger it answers dlNone.
  InitDebugging();
  debugger = false;
  EXPECT_EQ(DefineDebugLevel(), dlNone);
  DefineDebugLevel = savedHook;
}
