#include "update/AutoUpdate.h"
#include "update/Log.h"

#include "platform/LoopbackServer.h"
#include "settings/IniFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Brightloom;

namespace {

const QUuid Guid(QStringLiteral("{5B0C1E77-3F4A-4C1B-9D2E-6A7B8C9D0E1F}"));

class Query : public ::testing::Test
{
protected:
  void SetUp() override
  {
    qputenv("XDG_CACHE_HOME", QFile::encodeName(FDir.filePath(QStringLiteral("cache"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(FDir.filePath(QStringLiteral("config"))));
    qputenv("Logging", "TRUE");
    Logging = TLogging::Unknown;
    UpdateHooks() = TUpdateHooks();
    UpdateHooks().GetFileInfo = [this](const QString&) { return FInstalled; };
    UpdateHooks().ConfirmDefYes = [this](const QString& q) {
      FQuestions << q;
      return FYes;
    };
    UpdateHooks().ConfirmDefNo = [this](const QString& q) {
      FQuestions << q;
      return FIgnore;
    };
    UpdateHooks().ErrorMsg = [this](const QString& m) { FErrors << m; };
  }
  void TearDown() override
  {
    UpdateHooks() = TUpdateHooks();
    qunsetenv("Logging");
    Logging = TLogging::Unknown;
  }
  bool Check(const QByteArray& reply, bool force = false)
  {
    TCannedServer server(HttpReply("200 OK", reply));
    Store().WriteString(QStringLiteral("AutoUpdate"), QStringLiteral("BaseURL"), server.Url());
    return CheckUpdate(Guid, force, false);
  }
  TSettingsIniFile Store() { return TSettingsIniFile(SettingsFileName()); }
  QString Log()
  {
    QFile f(LogFile());
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
  }

  QTemporaryDir FDir;
  std::pair<QString, QString> FInstalled{QStringLiteral("1.05"), QStringLiteral("1.5.0.0")};
  bool FYes = false, FIgnore = false;
  QStringList FQuestions, FErrors;
};

QByteArray Reply(const char* version, const char* extra = "")
{
  return QByteArray(R"({"LastUpdate":"2030-01-02T10:00:00Z","FileInfo":{"ProductVersion":")") +
         version + "\"}" + extra + "}";
}

} // namespace

TEST_F(Query, DecisionWithoutDebugger)
{
  struct TCase
  {
    std::pair<QString, QString> installed;
    QByteArray reply;
    bool result;
    const char* logged;
  };
  const TCase cases[] = {
      {{"1.05", "1.05"}, Reply("1.05.0.0"), false, "Not updating"},
      {{"1.06", "1.5.0.0"}, Reply("1.07"), false, "CurrentCersion=\"1.5.0.0\""},
      {{"1.06", "1.5.0.0"}, Reply("1.60"), true, "New version 1.60 was released on 02 Jan 2030."},
      {{"1.05", "1.05"}, Reply("1.04"), false, "Not updating"},
      {{"1.05", "1.05"},
       R"({"LastUpdate":0,"FileInfo":{"ProductVersion":2}})",
       false,
       "Unable to read ProductVersion field from FileInfo Element"},
      {{"1.05", "1.05"},
       R"({"FileInfo":{"ProductVersion":"2"}})",
       false,
       "Unable to read LastUpdate field"},
      {{"1.05", "1.05"},
       R"({"LastUpdate":"1800-01-01T00:00:00","FileInfo":{}})",
       false,
       "Invalid LastUpdate field"},
  };
  for (const TCase& c : cases) {
    QFile::remove(LogFile());
    FInstalled = c.installed;
    EXPECT_EQ(Check(c.reply), c.result) << c.reply.constData();
    EXPECT_TRUE(Log().contains(QLatin1String(c.logged))) << c.reply.constData() << "\n"
                                                         << Log().toStdString();
  }
}

TEST_F(Query, OfferTextIgnoredVersionAndForce)
{
  FInstalled = {QStringLiteral("1.05"), QStringLiteral("1.05")};
  Store().WriteString(QStringLiteral("AutoUpdate"), QStringLiteral("IgnoreVersion"),
                      QStringLiteral("1.07"));
  EXPECT_FALSE(Check(Reply("1.07")));
  EXPECT_TRUE(Log().contains(QStringLiteral("IgnoredVersion=\"1.07\"")));
  EXPECT_TRUE(FQuestions.isEmpty());

  // Forced: offered; declined, and not ignored: nothing is written, the result is still true.
  EXPECT_TRUE(Check(Reply("1.07", R"(,"DownloadSize":"1536")"), true));
  ASSERT_EQ(FQuestions.size(), 2);
  EXPECT_TRUE(FQuestions[0].startsWith(
      QStringLiteral("New version 1.07 was released on 02 Jan 2030.\r\n\r\n"
                     "(You're currently running v1.05 from ")));
  EXPECT_TRUE(FQuestions[0].endsWith(QStringLiteral(")\r\n\r\nDownload & Install (1.50 Kb)?")));
  EXPECT_EQ(FQuestions[1], QStringLiteral("Ignore this version?"));
  EXPECT_EQ(
      Store().ReadString(QStringLiteral("AutoUpdate"), QStringLiteral("IgnoreVersion"), QString()),
      QStringLiteral("1.07"));

  // No size: nothing in parentheses; "ignore" stores the version in two-decimal form.
  FQuestions.clear();
  FIgnore = true;
  EXPECT_TRUE(Check(Reply("1.1"), true));
  EXPECT_TRUE(FQuestions[0].endsWith(QStringLiteral("Download & Install?")));
  EXPECT_EQ(
      Store().ReadString(QStringLiteral("AutoUpdate"), QStringLiteral("IgnoreVersion"), QString()),
      QStringLiteral("1.10"));
}

TEST_F(Query, UnsignedOfferIsRefusedBeforeAnyDownload)
{
  FYes = true;
  EXPECT_TRUE(Check(Reply("9.00", R"(,"DownloadSize":100)")));
  EXPECT_EQ(FErrors, QStringList{QStringLiteral("Unable to update!")});
  EXPECT_TRUE(Log().contains(QStringLiteral("Release signature invalid")));
}

TEST_F(Query, WithoutFileInfoTheTimeStampDecides)
{
  const qint64 exeSecs = QFileInfo(ExeFile()).lastModified().toSecsSinceEpoch();
  Store().WriteString(QStringLiteral("AutoUpdate"), QStringLiteral("IgnoreVersion"),
                      QStringLiteral("1.07"));
  EXPECT_TRUE(Check(QByteArray(R"({"LastUpdate":)") + QByteArray::number(exeSecs + 10) + "}"));
  EXPECT_TRUE(Log().contains(QStringLiteral("Unable to read FileInfo Element")));
  EXPECT_FALSE(Check(QByteArray(R"({"LastUpdate":")") + QByteArray::number(exeSecs) + "\"}"));
  for (const QByteArray& bad :
       {QByteArray(), QByteArray("<xml/>"), QByteArray("[1,2]"), QByteArray("{")})
    EXPECT_FALSE(Check(bad)) << bad.constData();
}
