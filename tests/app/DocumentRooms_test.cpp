// The document knows the journal only through its edit sink: its sources include none of the
// units that write, lock, hash or name journal files, nor the keeper and the replay. The rule
// is checked on the sources themselves, so that a new include breaks the build's tests at once.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

// The units the document must not include.
const QStringList Forbidden = {
    QStringLiteral("platform/JournalWriter.h"), QStringLiteral("platform/FileLock.h"),
    QStringLiteral("platform/Signature.h"),     QStringLiteral("app/JournalFiles.h"),
    QStringLiteral("app/JournalKeeper.h"),      QStringLiteral("app/JournalReplay.h")};

// The forbidden units Text includes, in its order.
QStringList ForbiddenIncludes(const QString& text)
{
  static const QRegularExpression include(
      QStringLiteral(R"(^[ \t]*#[ \t]*include[ \t]*["<]([^">]+)[">])"),
      QRegularExpression::MultilineOption);
  QStringList found;
  for (auto it = include.globalMatch(text); it.hasNext();) {
    const QString unit = it.next().captured(1);
    if (Forbidden.contains(unit)) found << unit;
  }
  return found;
}

} // namespace

TEST(DocumentRooms, ForbiddenIncludesAreFoundInAnyForm)
{
  struct TCase
  {
    const char* Text;
    QStringList Found;
  };
  const std::vector<TCase> cases = {
      {"#include \"platform/JournalWriter.h\"\n", {"platform/JournalWriter.h"}},
      {"  #  include <platform/FileLock.h>\n", {"platform/FileLock.h"}},
      {"#include \"app/Journal.h\"\n#include \"app/JournalFiles.h\"\n", {"app/JournalFiles.h"}},
      {"#include \"app/Document.h\"\n#include \"platform/Signature.h\"\n#include "
       "\"app/JournalKeeper.h\"\n",
       {"platform/Signature.h", "app/JournalKeeper.h"}},
      {"#include \"app/JournalReplay.h\"", {"app/JournalReplay.h"}},
      // Allowed: the record format, the sink, a mention in a comment or a string.
      {"#include \"app/Journal.h\"\n#include \"app/EditSink.h\"\n", {}},
      {"// #include \"platform/FileLock.h\" is not needed here\n", {}},
      {"const char* s = \"#include <app/JournalFiles.h>\";\n", {}},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(ForbiddenIncludes(QString::fromUtf8(c.Text)), c.Found) << c.Text;
}

TEST(DocumentRooms, DocumentSourcesIncludeNoJournalUnit)
{
  const QDir app(QStringLiteral(STAMPWISE_SOURCE_DIR "/src/app"));
  const QStringList files =
      app.entryList({QStringLiteral("Document*.cpp"), QStringLiteral("Document*.h")}, QDir::Files);
  // The rule holds only while it sees the sources: the core and its header at least.
  ASSERT_TRUE(files.contains(QStringLiteral("Document.cpp"))) << files.join(u' ').toStdString();
  ASSERT_TRUE(files.contains(QStringLiteral("Document.h")));
  for (const QString& name : files) {
    QFile f(app.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    EXPECT_EQ(ForbiddenIncludes(QString::fromUtf8(f.readAll())), QStringList())
        << name.toStdString();
  }
}
