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
  const QString gone = dir.filePath(QStringLiteral("gone.jpg"));
  // An absolute path starts with "/" like a switch; it still names a file, existing or not.
  EXPECT_EQ(FileArguments({QStringLiteral("/DEBUG"), a, QStringLiteral("-x"), gone,
                           QStringLiteral("/AUTOUPDATE=/opt/x/y"), QStringLiteral("/LEVEL:3"),
                           QStringLiteral("rel.jpg")},
                          &missing),
            QStringList({a, gone, QStringLiteral("rel.jpg")}));
  EXPECT_EQ(missing, QStringList({gone, QStringLiteral("rel.jpg")}));
  missing.clear();
  EXPECT_EQ(FileArguments({QStringLiteral("--"), QStringLiteral("-nofile"), dash}, &missing),
            QStringList({QStringLiteral("-nofile"), dash}));
  EXPECT_EQ(missing, QStringList({QStringLiteral("-nofile")}));
  // The root folder is no file and no switch name either.
  EXPECT_EQ(FileArguments({QStringLiteral("/")}), QStringList({QStringLiteral("/")}));
}
