#include "platform/Archive.h"
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace Brightloom;

namespace {
// Where each package is unpacked: <root>/a/out/. Nothing may appear anywhere else, and what
// does appear in out/ is plain files and folders.
struct TScratch
{
  QTemporaryDir Root{QDir::tempPath() + QStringLiteral("/ArchiveList_fuzz-XXXXXX")};
  QString Package = Root.filePath(QStringLiteral("package.zip"));
  QString Out = Root.filePath(QStringLiteral("a/out"));
};

QStringList Entries(const QString& dir)
{
  return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                             QDir::Name);
}

// The path an entry would reach when taken as it is, when that lies outside Out.
QString Outside(const QString& out, const QString& name)
{
  const QString n = QString(name).replace(u'\\', u'/');
  const QString path = QDir::cleanPath(n.startsWith(u'/') ? n : out + u'/' + n);
  return path == out || path.startsWith(out + u'/') ? QString() : path;
}

// Removes a tree; folders unpacked without rights for their owner would stop a plain removal.
void Remove(const QString& dir)
{
  QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  for (const QFileInfo& i : QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                    QDir::NoDotAndDotDot))
    if (i.isDir() && !i.isSymLink())
      Remove(i.filePath());
    else
      QFile::remove(i.filePath());
  QDir().rmdir(dir);
}

void ExtractAndCheck(const QByteArray& bytes, const Archive::TListing& listing)
{
  static TScratch s;
  QFile f(s.Package);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
    abort();
  f.close();
  if (!QDir().mkpath(s.Out)) abort();
  std::vector<QString> escapes;
  for (const Archive::TEntry& e : listing.Entries) {
    const QString path = Outside(s.Out, e.Name);
    if (!path.isEmpty() && !QFileInfo::exists(path)) escapes.push_back(path);
  }

  QString error;
  const bool ok = Archive::Extract(s.Package, s.Out, &error);
  if (ok && !escapes.empty()) abort(); // a package with such names is refused whole

  for (const QString& path : escapes)
    if (QFileInfo::exists(path)) abort();
  if (Entries(s.Root.path()) != QStringList({"a", "package.zip"})) abort();
  if (Entries(s.Root.filePath(QStringLiteral("a"))) != QStringList({"out"})) abort();
  QDirIterator it(s.Out, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QFileInfo info(it.next());
    if (info.isSymLink() || !(info.isFile() || info.isDir())) abort();
  }
  Remove(s.Out);
  if (QFileInfo::exists(s.Out)) abort();
}
} // namespace

// Lists arbitrary bytes as a ZIP package and checks every entry name; a package that lists is
// unpacked into a scratch folder, and nothing may land outside it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const QByteArray bytes =
      QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
  const Archive::TListing listing = Archive::ListMemory(bytes);
  for (const Archive::TEntry& e : listing.Entries) (void)Archive::UnsafeReason(e);
  if (listing.OK) ExtractAndCheck(bytes, listing);
  return 0;
}
