/*
 * End-to-end tests of the update query. Each check serves a canned reply from a loopback server
 * and stores its address as BaseURL before calling CheckUpdate. The fixture points the cache and
 * config folders at a temporary directory, turns logging on, and installs a test public key. Its
 * hooks record every question and error, and they answer with FYes and FIgnore. Results are judged
 * by the return value, the log text and the stored IgnoreVersion. Signed builds replies whose
 * signature covers the release fields, so editing any of them after signing must make the reply be
 * refused.
 */
#include "update/AutoUpdate.h"
#include "update/Log.h"

#include "common/ScopedTZ.h"
#include "platform/LoopbackServer.h"
#include "platform/Signature.h"
#include "settings/IniFiles.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Brightloom;

namespace {

const QUuid Guid(QStringLiteral("{5B0C1E77-3F4A-4C1B-9D2E-6A7B8C9D0E1F}"));
// Default LastUpdate of signed replies; it shows up in expected messages as "02 Jan 2030".
const QString Day = QStringLiteral("2030-01-02T10:00:00Z");

struct TKeys
{
  QByteArray Public, Secret;
  // Deriving the pair from a fixed seed gives the same keys on every run; the static in Keys()
  // derives them only once.
  TKeys() { Signature::KeyPairFromSeed(QByteArray(32, 7), Public, Secret); }
};
const TKeys& Keys()
{
  static const TKeys keys;
  return keys;
}

// A reply as the release tool writes it, signed with the test key; Tamper changes it afterwards.
QByteArray Signed(const QString& version, uint32_t size = 1536, const QString& lastUpdate = Day,
                  int64_t expires = QDateTime::currentSecsSinceEpoch() + 3600,
                  const std::function<void(QJsonObject&)>& Tamper = nullptr)
{
  // The signature covers the GUID, version, size, hash, release date and expiry together, so a
  // change to any of these made by Tamper no longer matches it.
  const QByteArray hash = Signature::HashData("package");
  const QByteArray sig = Signature::Sign(
      Signature::ReleaseMessage(GUIDText(Guid), version, size, hash, lastUpdate, expires),
      Keys().Secret);
  QJsonObject reply{{QStringLiteral("LastUpdate"), lastUpdate},
                    {QStringLiteral("DownloadSize"), double(size)},
                    {QStringLiteral("Hash"), QString::fromLatin1(hash.toHex())},
                    {QStringLiteral("Expires"), double(expires)},
                    {QStringLiteral("Signature"), QString::fromLatin1(sig.toBase64())}};
  // An empty version leaves out the whole FileInfo block, which the time-stamp tests rely on.
  if (!version.isEmpty())
    reply[QStringLiteral("FileInfo")] = QJsonObject{{QStringLiteral("ProductVersion"), version}};
  if (Tamper) Tamper(reply);
  return QJsonDocument(reply).toJson();
}

// Has no Hash, Expires or Signature, so it must be treated as an incomplete statement, not as a
// bad signature.
QByteArray Unsigned(const char* version)
{
  return QByteArray(R"({"LastUpdate":"2030-01-02T10:00:00Z","FileInfo":{"ProductVersion":")") +
         version + "\"},\"DownloadSize\":100}";
}

// The log's messages, without the time stamp in front of each line.
QStringList Messages(const QString& log)
{
  QStringList out;
  // Every stamp has the same width, so cutting this many characters removes the stamp from entry
  // lines and the blank indent from continuation lines.
  const qsizetype prefix = QStringLiteral("02 Jan 2030 10:00:00 ").size();
  for (const QString& line : log.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
    out << line.mid(prefix);
  return out;
}

class Query : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Keeps the log and the settings file inside FDir, so no test sees another test's files.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(FDir.filePath(QStringLiteral("cache"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(FDir.filePath(QStringLiteral("config"))));
    qputenv("Logging", "TRUE");
    Logging = TLogging::Unknown;
    // UpdatePublicKey() is shared state; the key in use is saved here and put back in TearDown.
    FSavedKey = UpdatePublicKey();
    UpdatePublicKey() = Keys().Public;
    UpdateHooks() = TUpdateHooks();
    // Tests change FInstalled between checks to play different installed versions.
    UpdateHooks().GetFileInfo = [this](const QString&) { return FInstalled; };
    // Both confirm hooks record the question text before answering, so tests can check both the
    // wording and whether anyone was asked.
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
    UpdatePublicKey() = FSavedKey;
    qunsetenv("Logging");
    Logging = TLogging::Unknown;
  }
  bool Check(const QByteArray& reply, bool force = false)
  {
    // The server lives only for this one call; BaseURL is written again each time because every
    // server gets its own address.
    TCannedServer server(HttpReply("200 OK", reply));
    Store().WriteString(QStringLiteral("AutoUpdate"), QStringLiteral("BaseURL"), server.Url());
    return CheckUpdate(Guid, force, false);
  }
  TSettingsIniFile Store() { return TSettingsIniFile(SettingsFileName()); }
  QString Ignored()
  {
    return Store().ReadString(QStringLiteral("AutoUpdate"), QStringLiteral("IgnoreVersion"),
                              QString());
  }
  QString Log()
  {
    QFile f(LogFile());
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
  }

  QTemporaryDir FDir;
  QByteArray FSavedKey;
  std::pair<QString, QString> FInstalled{QStringLiteral("1.05"), QStringLiteral("1.5.0.0")};
  bool FYes = false, FIgnore = false;
  QStringList FQuestions, FErrors;
};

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
      {{"1.05", "1.05"}, Signed("1.05.0.0"), false, "Not updating"},
      {{"1.06", "1.5.0.0"}, Signed("1.07"), false, "CurrentCersion=\"1.5.0.0\""},
      {{"1.06", "1.5.0.0"}, Signed("1.60"), true, "New version 1.60 was released on 02 Jan 2030."},
      {{"1.05", "1.05"}, Signed("1.04"), false, "Not updating"},
      {{"1.05", "1.05"},
       R"({"LastUpdate":0,"FileInfo":{"ProductVersion":2}})",
       false,
       "Unable to read ProductVersion field from FileInfo Element"},
      {{"1.05", "1.05"},
       R"({"FileInfo":{"ProductVersion":"2"}})",
       false,
       "Unable to read LastUpdate field"},
  };
  for (const TCase& c : cases) {
    QFile::remove(LogFile());
    FInstalled = c.installed;
    // A true result does not mean the user accepted: FYes is false here, yet the 1.60 case returns
    // true.
    EXPECT_EQ(Check(c.reply), c.result) << c.reply.constData();
    EXPECT_TRUE(Log().contains(QLatin1String(c.logged))) << c.reply.constData() << "\n"
                                                         << Log().toStdString();
  }
}

TEST_F(Query, DatesAreLoggedWithDateAndTime)
{
  // The EXE time is formatted in UTC, so the zone is pinned to UTC to make the logged stamp match
  // exeStamp.
  const ScopedTZ tz("UTC0");
  const QDateTime exeTime = QFileInfo(ExeFile()).lastModified().toUTC();
  const QString exeStamp = QLocale::c().toString(exeTime, QStringLiteral("dd MMM yyyy hh:mm:ss"));
  const struct
  {
    QByteArray reply;
    const char* line;
  } cases[] = {
      {R"({"LastUpdate":"1899-12-30T12:00:00Z","FileInfo":{}})",
       "Invalid LastUpdate field: 30 Dec 1899 12:00:00"},
      {R"({"LastUpdate":"2030-01-02T10:11:12Z","FileInfo":{"ProductVersion":"1.00"}})",
       "LastUpdate = 02 Jan 2030 10:11:12"},
      {R"({"LastUpdate":"2030-01-02T10:11:12Z"})", "LastUpdate = 02 Jan 2030 10:11:12"},
  };
  // Each case starts a fresh log, so the EXE time-stamp check below reads the log of the last
  // case, which has no FileInfo block.
  for (const auto& c : cases) {
    QFile::remove(LogFile());
    EXPECT_FALSE(Check(c.reply));
    EXPECT_TRUE(Messages(Log()).contains(QString::fromLatin1(c.line))) << Log().toStdString();
  }
  // Without a version block the program file's time is logged after Q6.
  EXPECT_TRUE(Messages(Log()).contains(QStringLiteral("EXE TimeStamp: ") + exeStamp))
      << Log().toStdString();
}

TEST_F(Query, OfferTextIgnoredVersionAndForce)
{
  FInstalled = {QStringLiteral("1.05"), QStringLiteral("1.05")};
  Store().WriteString(QStringLiteral("AutoUpdate"), QStringLiteral("IgnoreVersion"),
                      QStringLiteral("1.07"));
  // The offered version equals IgnoreVersion, so the check is false and nobody is asked.
  EXPECT_FALSE(Check(Signed("1.07")));
  EXPECT_TRUE(Log().contains(QStringLiteral("IgnoredVersion=\"1.07\"")));
  EXPECT_TRUE(FQuestions.isEmpty());

  // Forced: offered; declined, and not ignored: nothing is written, the result is still true.
  Store().WriteString(QStringLiteral("AutoUpdate"), QStringLiteral("IgnoreVersion"),
                      QStringLiteral("1.00"));
  // With force and a different ignored version, both questions are asked; 1536 bytes is shown as
  // 1536 / 1024 = "1.50 Kb".
  EXPECT_TRUE(Check(Signed("1.07"), true));
  ASSERT_EQ(FQuestions.size(), 2);
  EXPECT_TRUE(FQuestions[0].startsWith(
      QStringLiteral("New version 1.07 was released on 02 Jan 2030.\r\n\r\n"
                     "(You're currently running v1.05 from ")));
  EXPECT_TRUE(FQuestions[0].endsWith(QStringLiteral(")\r\n\r\nDownload & Install (1.50 Kb)?")));
  EXPECT_EQ(FQuestions[1], QStringLiteral("Ignore this version?"));
  EXPECT_EQ(Ignored(), QStringLiteral("1.00"));

  // "Ignore" stores the version in two-decimal form.
  FQuestions.clear();
  FIgnore = true;
  // Answering the ignore question with yes stores "1.1" as "1.10".
  EXPECT_TRUE(Check(Signed("1.1"), true));
  EXPECT_EQ(Ignored(), QStringLiteral("1.10"));
}

TEST_F(Query, OnlyAVerifiedStatementIsOfferedOrIgnored)
{
  FYes = false;
  // FIgnore is true, so any question that slipped through would write IgnoreVersion; the empty
  // value at the end proves nobody was asked.
  FIgnore = true;
  const int64_t now = QDateTime::currentSecsSinceEpoch();
  const struct
  {
    const char* name;
    QByteArray reply;
    // A zero size counts as incomplete even though it is signed; an expiry one second in the past
    // is refused as expired; editing the date, version or expiry after signing is refused as an
    // invalid signature.
    const char* logged;
  } cases[] = {
      {"unsigned", Unsigned("9.00"), "Release statement incomplete: not offered"},
      {"no size", Signed("9.00", 0), "Release statement incomplete: not offered"},
      {"expired", Signed("9.00", 1536, Day, now - 1), "Release statement expired on "},
      {"release date changed",
       Signed("9.00", 1536, Day, now + 3600,
              [](QJsonObject& r) { r[QStringLiteral("LastUpdate")] = "2031-01-02T10:00:00Z"; }),
       "Release signature invalid: not offered"},
      {"version changed",
       Signed("9.00", 1536, Day, now + 3600,
              [](QJsonObject& r) {
                r[QStringLiteral("FileInfo")] =
                    QJsonObject{{QStringLiteral("ProductVersion"), QStringLiteral("9.10")}};
              }),
       "Release signature invalid: not offered"},
      {"expiry moved",
       Signed("9.00", 1536, Day, now + 3600,
              [now](QJsonObject& r) { r[QStringLiteral("Expires")] = double(now + 7200); }),
       "Release signature invalid: not offered"},
  };
  for (const auto& c : cases) {
    QFile::remove(LogFile());
    EXPECT_FALSE(Check(c.reply)) << c.name;
    EXPECT_TRUE(Log().contains(QLatin1String(c.logged))) << c.name << "\n" << Log().toStdString();
  }
  EXPECT_TRUE(FQuestions.isEmpty()) << FQuestions.join(u'|').toStdString();
  EXPECT_TRUE(FErrors.isEmpty());
  EXPECT_EQ(Ignored(), QString());
}

TEST_F(Query, NoKeyOrPlaceholderAddressAsksNobody)
{
  const QByteArray key = UpdatePublicKey();
  // Without a key the real server is not asked; with the key, a placeholder BaseURL is not asked
  // either. Both cases give an empty query and no possible updates.
  for (const bool withKey : {false, true}) {
    UpdatePublicKey() = withKey ? key : QByteArray();
    TCannedServer server(HttpReply("200 OK", Signed("9.00")));
    Store().WriteString(QStringLiteral("AutoUpdate"), QStringLiteral("BaseURL"),
                        withKey ? QStringLiteral("https://updates.stampwise.invalid/")
                                : server.Url());
    QFile::remove(LogFile());
    EXPECT_TRUE(QueryUpdate(Guid).isEmpty());
    EXPECT_FALSE(UpdatesPossible());
    EXPECT_TRUE(Log().contains(QStringLiteral("not asking")));
  }
}

TEST_F(Query, WithoutFileInfoTheTimeStampDecides)
{
  const qint64 exeSecs = QFileInfo(ExeFile()).lastModified().toSecsSinceEpoch();
  Store().WriteString(QStringLiteral("AutoUpdate"), QStringLiteral("IgnoreVersion"),
                      QStringLiteral("1.07"));
  // Without FileInfo, LastUpdate is read as seconds since the epoch and compared with the program
  // file's time: 10 seconds newer gives true, the same second gives false.
  EXPECT_TRUE(Check(Signed(QString(), 1536, QString::number(exeSecs + 10))));
  EXPECT_TRUE(Log().contains(QStringLiteral("Unable to read FileInfo Element")));
  EXPECT_FALSE(Check(Signed(QString(), 1536, QString::number(exeSecs))));
  // An empty body, XML, a JSON array and truncated JSON are all rejected.
  for (const QByteArray& bad :
       {QByteArray(), QByteArray("<xml/>"), QByteArray("[1,2]"), QByteArray("{")})
    EXPECT_FALSE(Check(bad)) << bad.constData();
}
