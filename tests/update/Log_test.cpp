/*
 * Tests for the update log. AddLOG writes one time-stamped entry per call: the first entry of a
 * new file starts with the `bom` bytes, each further line of a message is indented by blanks as
 * wide as the stamp, and trailing whitespace is trimmed. Writing into a missing folder throws
 * EInOutError. LOG reads the Logging variable once, and only a case-insensitive "TRUE" turns
 * logging on.
 */
#include "update/Log.h"

#include "support/Types.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Brightloom;

namespace {

QByteArray ReadAll(const QString& n)
{
  QFile f(n);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

// Fixed moment that AddLOG prints as the `p` prefix "05 Jan 2026 14:03:07 ", so expected bytes can
// be spelled out in full.
TDateTime Stamp()
{
  TDate d;
  TTime t;
  TryEncodeDate(2026, 1, 5, d);
  TryEncodeTime(14, 3, 7, 0, t);
  return d + t;
}

} // namespace

TEST(Log, EntryFormat)
{
  const QByteArray bom = "\xEF\xBB\xBF";
  const QByteArray p = "05 Jan 2026 14:03:07 ";
  // The indent for continuation lines is exactly as wide as the stamp (21 blanks), so later lines
  // sit under the message text; a lone "\n" is not a line break and gets no indent.
  const QByteArray in(p.size(), ' ');
  struct TCase
  {
    QString msg;
    QByteArray expected;
  };
  const TCase cases[] = {
      {QStringLiteral("TMP=\"a\"\rSource=\"b\"\rTarget=\"\""),
       p + "TMP=\"a\"\r\n" + in + "Source=\"b\"\r\n" + in + "Target=\"\"\r\n"},
      {QStringLiteral("one\r\n"), p + "one\r\n"},
      {QStringLiteral("a\r\nb  \t"), p + "a\r\n" + in + "b\r\n"},
      {QStringLiteral("lf\nstays"), p + "lf\nstays\r\n"},
      {QStringLiteral("\u00e9t\u00e9"), p + "\xC3\xA9t\xC3\xA9\r\n"},
      {QString(), p + "\r\n"},
  };
  for (const TCase& c : cases) {
    // A fresh folder per case keeps every file new, so each expected result starts with the mark.
    QTemporaryDir dir;
    const QString f = dir.filePath(QStringLiteral("AutoUpdate.LOG"));
    ASSERT_TRUE(AddLOG(f, Stamp(), c.msg));
    EXPECT_EQ(ReadAll(f), bom + c.expected) << c.msg.toStdString();
  }
}

TEST(Log, LaterEntriesAppendWithoutMarkAndEmptyTextIsABlankLine)
{
  QTemporaryDir dir;
  const QString f = dir.filePath(QStringLiteral("AutoUpdate.LOG"));
  AddLOG(f, Stamp(), QStringLiteral("first"));
  AddLOG(f, Stamp(), QString());
  AddLOG(f, Stamp(), QStringLiteral("second"));
  EXPECT_EQ(ReadAll(f), "\xEF\xBB\xBF"
                        "05 Jan 2026 14:03:07 first\r\n\r\n05 Jan 2026 14:03:07 second\r\n");
  EXPECT_THROW(
      AddLOG(dir.filePath(QStringLiteral("no/such/folder/x.LOG")), Stamp(), QStringLiteral("x")),
      EInOutError);
}

TEST(Log, SwitchIsReadOnceAndOnlyTrueCounts)
{
  QTemporaryDir dir;
  qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.path()));
  QDir().mkpath(dir.filePath(QStringLiteral("Brightloom/AutoUpdate")));
  const char* values[] = {"true", "True", "TRUE", "1", "yes", nullptr};
  for (const char* v : values) {
    QFile::remove(LogFile());
    if (v)
      qputenv("Logging", v);
    else
      qunsetenv("Logging");
    // Resetting the switch to Unknown makes the next LOG read the variable again; LOG creates
    // LogFile() only when logging is on.
    Logging = TLogging::Unknown;
    LOG(QStringLiteral("line"));
    // Of the values tried, only "true", "True" and "TRUE" turn logging on; "1", "yes" and an unset
    // variable leave it off.
    const bool on = v && QByteArray(v).toUpper() == "TRUE";
    EXPECT_EQ(QFile::exists(LogFile()), on) << (v ? v : "(unset)");
    // Settled: changing the variable later changes nothing.
    qputenv("Logging", on ? "no" : "TRUE");
    LOG(QStringLiteral("again"));
    EXPECT_EQ(QFile::exists(LogFile()), on);
  }
  // Leaves the switch unsettled and the variable unset, so later tests decide logging for
  // themselves.
  qunsetenv("Logging");
  Logging = TLogging::Unknown;
}
