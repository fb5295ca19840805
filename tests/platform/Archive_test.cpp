#include "platform/Archive.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

using namespace Brightloom;

namespace {

struct TItem
{
  const char* name;
  QByteArray data;
  mode_t type = AE_IFREG;
  const char* link = nullptr; // symbolic link target
};

QByteArray MakeZip(const std::vector<TItem>& items)
{
  QByteArray out(1 << 20, '\0');
  size_t used = 0;
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  archive_write_open_memory(a, out.data(), size_t(out.size()), &used);
  for (const TItem& it : items) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, it.name);
    archive_entry_set_filetype(e, it.type);
    archive_entry_set_perm(e, 0644);
    if (it.link) archive_entry_set_symlink(e, it.link);
    archive_entry_set_size(e, it.type == AE_IFREG ? it.data.size() : 0);
    archive_write_header(a, e);
    if (it.type == AE_IFREG) archive_write_data(a, it.data.constData(), size_t(it.data.size()));
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
  out.truncate(qsizetype(used));
  return out;
}

QString Write(const QTemporaryDir& dir, const QByteArray& data)
{
  const QString name = dir.filePath(QStringLiteral("p.zip"));
  QFile f(name);
  f.open(QIODevice::WriteOnly | QIODevice::Truncate);
  f.write(data);
  return name;
}

} // namespace

TEST(Archive, ExtractsFoldersAndReplacesFiles)
{
  QTemporaryDir dir;
  const QString zip = Write(
      dir, MakeZip({{"Prog", "new program"}, {"sub/", {}, AE_IFDIR}, {"sub/data.txt", "abc"}}));
  const QString dest = dir.filePath(QStringLiteral("out"));
  QDir().mkpath(dest);
  QFile old(dest + QStringLiteral("/Prog"));
  old.open(QIODevice::WriteOnly);
  old.write("old program, longer than the new one");
  old.close();

  QString error;
  ASSERT_TRUE(Archive::Extract(zip, dest, &error)) << error.toStdString();
  QFile p(dest + QStringLiteral("/Prog")), d(dest + QStringLiteral("/sub/data.txt"));
  ASSERT_TRUE(p.open(QIODevice::ReadOnly));
  EXPECT_EQ(p.readAll(), "new program");
  ASSERT_TRUE(d.open(QIODevice::ReadOnly));
  EXPECT_EQ(d.readAll(), "abc");

  const Archive::TListing l = Archive::List(zip);
  ASSERT_TRUE(l.OK);
  ASSERT_EQ(l.Entries.size(), 3u);
  EXPECT_EQ(l.Entries[2].Name, QStringLiteral("sub/data.txt"));
  EXPECT_EQ(l.Entries[2].Size, 3);
  EXPECT_TRUE(l.Entries[1].IsDir);
}

TEST(Archive, UnsafeEntryRefusesTheWholePackage)
{
  const std::vector<std::vector<TItem>> bad = {
      {{"good", "1"}, {"../evil", "2"}},
      {{"good", "1"}, {"a/../../evil", "2"}},
      {{"good", "1"}, {"/tmp/evil", "2"}},
      {{"good", "1"}, {"link", {}, AE_IFLNK, "/etc/passwd"}},
  };
  for (const auto& items : bad) {
    QTemporaryDir dir;
    const QString zip = Write(dir, MakeZip(items));
    const QString dest = dir.filePath(QStringLiteral("out/in"));
    QDir().mkpath(dest);
    QString error;
    EXPECT_FALSE(Archive::Extract(zip, dest, &error)) << items[1].name;
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QDir(dest).isEmpty()) << items[1].name;
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("out/evil"))));
  }
  EXPECT_TRUE(Archive::UnsafeReason({QStringLiteral("a\\..\\b"), 0, false, true, false}).size() >
              0);
  EXPECT_TRUE(Archive::UnsafeReason({QStringLiteral("C:/x"), 0, false, true, false}).size() > 0);
  EXPECT_TRUE(Archive::UnsafeReason({QStringLiteral("a..b/c"), 0, false, true, false}).isEmpty());
}

TEST(Archive, DamagedArchivesAreErrors)
{
  const QByteArray good = MakeZip({{"Prog", QByteArray(5000, 'p')}});
  const QByteArray cases[] = {QByteArray(), "PK\3\4garbage", good.left(good.size() / 2),
                              "not a zip at all"};
  for (const QByteArray& data : cases) {
    QTemporaryDir dir;
    const QString zip = Write(dir, data);
    QString error;
    EXPECT_FALSE(Archive::Extract(zip, dir.filePath(QStringLiteral("out")), &error)) << data.size();
    EXPECT_FALSE(Archive::ListMemory(data).OK && !Archive::ListMemory(data).Entries.empty());
  }
  EXPECT_FALSE(Archive::List(QStringLiteral("/nonexistent/p.zip")).OK);
}
