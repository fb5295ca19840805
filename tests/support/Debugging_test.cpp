#include "support/Debugging.h"
#include "support/Types.h"
#include <QStringList>
#include <gtest/gtest.h>

using namespace Brightloom;

TEST(Debugging, AsksTheLevelHookThenWritesUnchanged)
{
  EXPECT_EQ(DefineDebugLevel(), 0) << "default hook";
  QStringList seen;
  int asked = 0;
  const auto savedOut = Types::OutputDebugString;
  const auto savedHook = DefineDebugLevel;
  Types::OutputDebugString = [&](const QString& s) {
    seen << QStringLiteral("%1:%2").arg(asked).arg(s);
  };
  DefineDebugLevel = [&] { return ++asked, 1; };
  Debugging::OutputDebugString(QStringLiteral("a\nb  "));
  Debugging::OutputDebugString(QString());
  DefineDebugLevel = nullptr; // no hook: still writes
  Debugging::OutputDebugString(QStringLiteral("c"));
  Types::OutputDebugString = savedOut;
  DefineDebugLevel = savedHook;
  // the hook is asked before each text is written; the level filters nothing
  EXPECT_EQ(seen,
            (QStringList{QStringLiteral("1:a\nb  "), QStringLiteral("2:"), QStringLiteral("2:c")}));
}
