#include "app/Arguments.h"
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Brightloom;

TEST(Arguments, ExistingFilesAreNeverSwitches)
{
  QTemporaryDir dir;
  const QString a = dir.filePath(QStringLiteral("a.jpg"));
  const QString dash = dir.filePath(QStringLiteral("-b.png"));
  for (const QString& f : {a, dash}) {
    QFile file(f);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  QStringList missing;
  // An absolute path starts with "/" like a switch; it still names a file.
  EXPECT_EQ(FileArguments({QStringLiteral("/DEBUG"), a, QStringLiteral("-x"),
                           dir.filePath(QStringLiteral("gone.jpg")), QStringLiteral("rel.jpg")},
                          &missing),
            QStringList({a}));
  EXPECT_EQ(missing, QStringList({QStringLiteral("rel.jpg")}));
  missing.clear();
  EXPECT_EQ(FileArguments({QStringLiteral("--"), QStringLiteral("-nofile"), dash}, &missing),
            QStringList({dash}));
  EXPECT_EQ(missing, QStringList({QStringLiteral("-nofile")}));
}
