#include "Archive.h"

#include <QDir>
#include <QFile>
#include <archive.h>
#include <archive_entry.h>
#include <memory>

namespace Brightloom::Archive {

namespace {

using TArchivePtr = std::unique_ptr<archive, decltype(&archive_read_free)>;

TArchivePtr NewReader()
{
  TArchivePtr a(archive_read_new(), &archive_read_free);
  archive_read_support_format_zip(a.get());
  archive_read_support_filter_none(a.get());
  return a;
}

QString ArchiveError(archive* a)
{
  const char* s = archive_error_string(a);
  return s ? QString::fromUtf8(s) : QStringLiteral("Invalid archive");
}

QString EntryName(archive_entry* e)
{
  if (const char* u = archive_entry_pathname_utf8(e)) return QString::fromUtf8(u);
  if (const char* p = archive_entry_pathname(e)) return QString::fromLocal8Bit(p);
  return QString();
}

TListing ListOpened(archive* a)
{
  TListing r;
  archive_entry* e = nullptr;
  for (;;) {
    const int rc = archive_read_next_header(a, &e);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN) {
      r.Error = ArchiveError(a);
      return r;
    }
    TEntry entry;
    entry.Name = EntryName(e);
    entry.Size = archive_entry_size(e);
    const mode_t type = archive_entry_filetype(e);
    entry.IsDir = type == AE_IFDIR;
    entry.IsFile = type == AE_IFREG;
    entry.IsLink = type == AE_IFLNK || archive_entry_hardlink(e) != nullptr ||
                   archive_entry_symlink(e) != nullptr;
    r.Entries.push_back(entry);
    // Read the data through, so a damaged body counts as a damaged archive.
    if (entry.IsFile) {
      const void* buf;
      size_t size;
      la_int64_t offset;
      int drc;
      while ((drc = archive_read_data_block(a, &buf, &size, &offset)) == ARCHIVE_OK) {
      }
      if (drc != ARCHIVE_EOF) {
        r.Error = ArchiveError(a);
        return r;
      }
    }
  }
  r.OK = true;
  return r;
}

} // namespace

QString UnsafeReason(const TEntry& entry)
{
  const QString& n = entry.Name;
  if (entry.IsLink) return QStringLiteral("link entry \"%1\"").arg(n);
  if (!entry.IsDir && !entry.IsFile) return QStringLiteral("special entry \"%1\"").arg(n);
  if (n.isEmpty()) return QStringLiteral("entry without a name");
  if (n.startsWith(u'/') || n.startsWith(u'\\') || (n.size() >= 2 && n[1] == u':'))
    return QStringLiteral("absolute entry \"%1\"").arg(n);
  const QStringList parts = QString(n).replace(u'\\', u'/').split(u'/');
  for (const QString& p : parts)
    if (p == QStringLiteral("..")) return QStringLiteral("entry \"%1\" leaves the folder").arg(n);
  return QString();
}

TListing List(const QString& fileName)
{
  TArchivePtr a = NewReader();
  if (archive_read_open_filename(a.get(), QFile::encodeName(fileName).constData(), 64 * 1024) !=
      ARCHIVE_OK) {
    TListing r;
    r.Error = ArchiveError(a.get());
    return r;
  }
  return ListOpened(a.get());
}

TListing ListMemory(const QByteArray& data)
{
  TArchivePtr a = NewReader();
  if (archive_read_open_memory(a.get(), data.constData(), size_t(data.size())) != ARCHIVE_OK) {
    TListing r;
    r.Error = ArchiveError(a.get());
    return r;
  }
  return ListOpened(a.get());
}

bool Extract(const QString& fileName, const QString& destDir, QString* error)
{
  auto fail = [error](const QString& text) {
    if (error) *error = text;
    return false;
  };
  const TListing listing = List(fileName);
  if (!listing.OK) return fail(listing.Error);
  for (const TEntry& e : listing.Entries) {
    const QString why = UnsafeReason(e);
    if (!why.isEmpty()) return fail(QStringLiteral("Refused package: ") + why);
  }

  TArchivePtr a = NewReader();
  if (archive_read_open_filename(a.get(), QFile::encodeName(fileName).constData(), 64 * 1024) !=
      ARCHIVE_OK)
    return fail(ArchiveError(a.get()));
  std::unique_ptr<archive, decltype(&archive_write_free)> w(archive_write_disk_new(),
                                                            &archive_write_free);
  // The entry names were checked above and are rebased on the absolute destination here, so
  // the absolute-path guard cannot apply; the others still stop ".." and writing through links.
  archive_write_disk_set_options(
      w.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                   ARCHIVE_EXTRACT_UNLINK | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM);
  const QString root = QDir::cleanPath(QDir(destDir).absolutePath()) + u'/';
  archive_entry* e = nullptr;
  for (;;) {
    const int rc = archive_read_next_header(a.get(), &e);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN) return fail(ArchiveError(a.get()));
    const QString name = EntryName(e);
    const QByteArray target = QFile::encodeName(root + QString(name).replace(u'\\', u'/'));
    archive_entry_copy_pathname(e, target.constData());
    // Owner rights only beyond what the package asks: never set-id bits or rights for others to
    // write.
    archive_entry_set_perm(e, archive_entry_perm(e) & 0755);
    if (archive_write_header(w.get(), e) < ARCHIVE_WARN) return fail(ArchiveError(w.get()));
    if (archive_entry_size(e) > 0) {
      const void* buf;
      size_t size;
      la_int64_t offset;
      int drc;
      while ((drc = archive_read_data_block(a.get(), &buf, &size, &offset)) == ARCHIVE_OK)
        if (archive_write_data_block(w.get(), buf, size, offset) < ARCHIVE_WARN)
          return fail(ArchiveError(w.get()));
      if (drc != ARCHIVE_EOF) return fail(ArchiveError(a.get()));
    }
    if (archive_write_finish_entry(w.get()) < ARCHIVE_WARN) return fail(ArchiveError(w.get()));
  }
  if (archive_write_close(w.get()) != ARCHIVE_OK) return fail(ArchiveError(w.get()));
  return true;
}

} // namespace Brightloom::Archive
