/*
 * Tests Archive extraction and listing on zips built in memory by MakeZip and written to a
 * temporary folder. It covers extracting into an empty folder, including one reached through a
 * symbolic link, and the permissions of the extracted files. It also covers refusals for too many
 * entries, unsafe names, damaged data, names beyond the system's limits and oversized totals; each
 * refusal must leave the destination empty. TLimits pairs an entry cap with a cap on unpacked
 * bytes, and the listing's error texts are checked word for word.
 */
#include "common/MakeZip.h"
#include "platform/Archive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <climits>
#include <gtest/gtest.h>
#include <string>

using namespace Brightloom;

namespace {

using TItem = TestSupport::TZipItem;
using TestSupport::MakeZip;

// Always writes to the same p.zip, truncating it, so a later call replaces the earlier package.
// The results of open and write are not checked.
QString Write(const QTemporaryDir& dir, const QByteArray& data)
{
  const QString name = dir.filePath(QStringLiteral("p.zip"));
  QFile f(name);
  f.open(QIODevice::WriteOnly | QIODevice::Truncate);
  f.write(data);
  return name;
}

} // namespace

TEST(Archive, ExtractsIntoAnEmptyFolderThroughALinkAboveIt)
{
  QTemporaryDir dir;
  // A directory entry of its own, a file inside it, and a file whose parents "deep/er" have no
  // entries, so extraction has to create them.
  const QString zip = Write(dir, MakeZip({{"Prog", "new program"},
                                          {"sub/", {}, AE_IFDIR},
                                          {"sub/data.txt", "abc"},
                                          {"deep/er/x.txt", "x"}}));
  // The folder is reached through a link, as a linked ~/.cache is: the link is used and stays.
  QDir().mkpath(dir.filePath(QStringLiteral("real/out")));
  ASSERT_TRUE(
      QFile::link(dir.filePath(QStringLiteral("real")), dir.filePath(QStringLiteral("via"))));
  const QString dest = dir.filePath(QStringLiteral("via/out"));

  QString error;
  ASSERT_TRUE(Archive::Extract(zip, dest, &error)) << error.toStdString();
  // Read back through "real", not "via", to show that the files landed in the link's target.
  const std::pair<const char*, QByteArray> expected[] = {{"real/out/Prog", "new program"},
                                                         {"real/out/sub/data.txt", "abc"},
                                                         {"real/out/deep/er/x.txt", "x"}};
  for (const auto& [name, data] : expected) {
    QFile f(dir.filePath(QString::fromLatin1(name)));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    EXPECT_EQ(f.readAll(), data) << name;
    // Neither read for others nor write for the group may be set on any extracted file.
    EXPECT_EQ(f.permissions() & (QFileDevice::ReadOther | QFileDevice::WriteGroup), 0) << name;
  }
  EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("via"))).isSymLink());

  // A second package never lands on top of the first: the folder must be empty.
  EXPECT_FALSE(Archive::Extract(zip, dest, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("not empty"))) << error.toStdString();

  const Archive::TListing l = Archive::List(zip);
  ASSERT_TRUE(l.OK);
  // Entries keep the archive's order: index 1 is "sub/", and index 2 is "sub/data.txt" with the 3
  // bytes of "abc". The parents of "deep/er/x.txt" are not added as entries.
  ASSERT_EQ(l.Entries.size(), 4u);
  EXPECT_EQ(l.Entries[2].Name, QStringLiteral("sub/data.txt"));
  EXPECT_EQ(l.Entries[2].Size, 3);
  EXPECT_TRUE(l.Entries[1].IsDir);
}

TEST(Archive, TooManyEntriesRefuseThePackage)
{
  std::vector<std::string> names;
  std::vector<TItem> items;
  // Using <= makes MaxEntries + 1 names, one over the cap; the message expects the cap to read as
  // 10000.
  for (int i = 0; i <= Archive::MaxEntries; ++i) names.push_back("f" + std::to_string(i));
  // The strings are all built before any c_str() is taken, so growing names cannot move them under
  // the items.
  for (const std::string& n : names) items.push_back({n.c_str(), {}});
  QTemporaryDir dir;
  const QString zip = Write(dir, MakeZip(items));
  const QString dest = dir.filePath(QStringLiteral("out"));
  QString error;
  EXPECT_FALSE(Archive::Extract(zip, dest, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("more than 10000 entries"))) << error.toStdString();
  EXPECT_TRUE(QDir(dest).isEmpty());
  // Dropping one name leaves exactly MaxEntries entries, which is accepted. Write replaces p.zip,
  // and dest is still empty after the refusal.
  items.pop_back();
  EXPECT_TRUE(Archive::Extract(Write(dir, MakeZip(items)), dest, &error)) << error.toStdString();
}

TEST(Archive, UnsafeEntryRefusesTheWholePackage)
{
  // Each package puts a good entry before the bad one: a parent step, an escape after going down,
  // an absolute path, and a link entry. The good entry must not be written either.
  const std::vector<std::vector<TItem>> bad = {
      {{"good", "1"}, {"../evil", "2"}},
      {{"good", "1"}, {"a/../../evil", "2"}},
      {{"good", "1"}, {"/tmp/evil", "2"}},
      {{"good", "1"}, {"link", {}, AE_IFLNK, "/etc/passwd"}},
  };
  for (const auto& items : bad) {
    QTemporaryDir dir;
    const QString zip = Write(dir, MakeZip(items));
    // The destination is two levels deep, so both parent-step names would resolve to out/evil,
    // which the loop checks is never made.
    const QString dest = dir.filePath(QStringLiteral("out/in"));
    QDir().mkpath(dest);
    QString error;
    EXPECT_FALSE(Archive::Extract(zip, dest, &error)) << items[1].name;
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QDir(dest).isEmpty()) << items[1].name;
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("out/evil"))));
  }
  // Backslash parent steps and a drive-letter prefix are refused, while ".." inside a longer name
  // is allowed, so only whole ".." parts count as parent steps.
  EXPECT_TRUE(Archive::UnsafeReason({QStringLiteral("a\\..\\b"), 0, false, true, false}).size() >
              0);
  EXPECT_TRUE(Archive::UnsafeReason({QStringLiteral("C:/x"), 0, false, true, false}).size() > 0);
  EXPECT_TRUE(Archive::UnsafeReason({QStringLiteral("a..b/c"), 0, false, true, false}).isEmpty());
}

TEST(Archive, DamagedArchivesAreErrors)
{
  const QByteArray good = MakeZip({{"Prog", QByteArray(5000, 'p')}});
  // An empty file, a local-header signature followed by junk, the first half of a valid zip, and
  // plain text.
  const QByteArray cases[] = {QByteArray(), "PK\3\4garbage", good.left(good.size() / 2),
                              "not a zip at all"};
  for (const QByteArray& data : cases) {
    QTemporaryDir dir;
    const QString zip = Write(dir, data);
    QString error;
    EXPECT_FALSE(Archive::Extract(zip, dir.filePath(QStringLiteral("out")), &error)) << data.size();
    // Listing from memory must either fail or find no entries.
    EXPECT_FALSE(Archive::ListMemory(data).OK && !Archive::ListMemory(data).Entries.empty());
  }
  EXPECT_FALSE(Archive::List(QStringLiteral("/nonexistent/p.zip")).OK);
}

namespace {

// A name of exactly Size bytes, in parts of 200 bytes.
QByteArray NameOfSize(qsizetype size)
{
  QByteArray n;
  while (n.size() < size) n += (n.isEmpty() ? "" : "/") + QByteArray(200, 'p');
  n.truncate(size);
  return n;
}

QByteArray Nested(int parts, char separator)
{
  QByteArray n = "d";
  // Nested(3, '/') gives "d/d/d": one part per level.
  for (int i = 1; i < parts; ++i) n += separator + QByteArray("d");
  return n;
}

} // namespace

TEST(Archive, NamesBeyondTheSystemsLimitsAreRefusedWhileListing)
{
  const QByteArray part(NAME_MAX, 'n');
  // A part of NAME_MAX bytes passes and one byte more fails, also in the middle of a path.
  // PATH_MAX - 1 bytes in all passes and PATH_MAX fails. MaxDepth levels pass, a trailing '/' adds
  // no level, one more level fails, and '\\' counts as a separator too.
  const std::pair<QByteArray, bool> cases[] = {
      {"a", true},
      {part, true},
      {part + 'n', false},
      {"a/" + part + "n/b", false},
      {NameOfSize(PATH_MAX - 1), true},
      {NameOfSize(PATH_MAX), false},
      {Nested(Archive::MaxDepth, '/'), true},
      {Nested(Archive::MaxDepth, '/') + '/', true},
      {Nested(Archive::MaxDepth + 1, '/'), false},
      {Nested(Archive::MaxDepth + 1, '\\'), false},
  };
  for (const auto& [name, fine] : cases)
    EXPECT_EQ(Archive::NameLimitReason(name).isEmpty(), fine) << name.size();

  for (const QByteArray& name : {part + 'n', Nested(Archive::MaxDepth + 1, '/')}) {
    // The overlong name comes after a good entry, so the whole package must be refused, not just
    // the entry skipped.
    const QByteArray zip = MakeZip({{"good", "1"}, {name.constData(), "2"}});
    const Archive::TListing l = Archive::ListMemory(zip);
    EXPECT_FALSE(l.OK) << name.size();
    EXPECT_TRUE(l.Error.startsWith(QStringLiteral("Refused package"))) << l.Error.toStdString();
    QTemporaryDir dir;
    const QString dest = dir.filePath(QStringLiteral("out"));
    EXPECT_FALSE(Archive::Extract(Write(dir, zip), dest));
    EXPECT_TRUE(QDir(dest).isEmpty());
  }
}

TEST(Archive, TheNamesCountTowardTheSizeCap)
{
  // Two bytes of data under a name of a hundred.
  const QByteArray zip = MakeZip({{std::string(100, 'n').c_str(), "12"}});
  // The name counts with the data: 100 + 2 = 102 bytes, so a cap of 102 passes and 101 is refused.
  const Archive::TLimits under{Archive::MaxEntries, 102}, over{Archive::MaxEntries, 101};
  EXPECT_TRUE(Archive::ListMemory(zip, under).OK);
  const Archive::TListing l = Archive::ListMemory(zip, over);
  EXPECT_FALSE(l.OK);
  EXPECT_EQ(l.Error, QStringLiteral("Refused package: more than 101 bytes unpacked"));

  QTemporaryDir dir;
  const QString zipFile = Write(dir, zip), dest = dir.filePath(QStringLiteral("out"));
  QString error;
  EXPECT_FALSE(Archive::Extract(zipFile, dest, &error, over));
  EXPECT_TRUE(QDir(dest).isEmpty());
  EXPECT_TRUE(Archive::Extract(zipFile, dest, &error, under)) << error.toStdString();

  // The entries are counted as they are listed.
  const QByteArray three = MakeZip({{"a", "1"}, {"b", "2"}, {"c", "3"}});
  // The entries are counted against the cap: 3 entries pass a cap of 3 and are refused at 2, with
  // the exact message.
  EXPECT_TRUE(Archive::ListMemory(three, {3, Archive::MaxUnpackedBytes}).OK);
  EXPECT_EQ(Archive::ListMemory(three, {2, Archive::MaxUnpackedBytes}).Error,
            QStringLiteral("Refused package: more than 2 entries"));
}
