/*
 * Reads zip packages through libarchive and unpacks them into an empty folder. A listing walks
 * every header and reads every file body through, stopping with a reason at the first damaged
 * part, at more entries than the cap, or once names and data together pass the byte cap.
 * Extraction first checks that the folder is empty. It then lists the archive from the same
 * descriptor and refuses it when any entry is unsafe. Finally it rewinds and reads the archive
 * again, writing each entry through folder descriptors opened one level at a time from the
 * destination. Each failure returns false, with a message in the error text when one is given.
 */
#include "Archive.h"

#include "FileHandle.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace Brightloom::Archive {

namespace {

using TArchivePtr = std::unique_ptr<archive, decltype(&archive_read_free)>;

// Only the zip format without a compression filter is enabled, so other formats fail on opening or
// at the first header.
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
  // The UTF-8 name is preferred, then the local 8-bit one; with neither the name is empty, which
  // UnsafeReason refuses.
  if (const char* u = archive_entry_pathname_utf8(e)) return QString::fromUtf8(u);
  if (const char* p = archive_entry_pathname(e)) return QString::fromLocal8Bit(p);
  return QString();
}

QString TooManyEntries(const TLimits& limits)
{
  return QStringLiteral("Refused package: more than %1 entries").arg(limits.Entries);
}

QString TooManyBytes(const TLimits& limits)
{
  return QStringLiteral("Refused package: more than %1 bytes unpacked").arg(limits.Bytes);
}

// Lists up to the caps: what is held in memory, and read through, stays bounded by them.
TListing ListOpened(archive* a, const TLimits& limits)
{
  TListing r;
  int64_t total = 0;
  // Adds the bytes to a running total, counting negative sizes as zero, and records the error once
  // the total passes the cap. For example, with a cap of 100, counts of 60 and then 50 reach 110
  // and refuse the package.
  auto over = [&r, &total, &limits](int64_t bytes) {
    total += std::max<int64_t>(bytes, 0);
    if (total <= limits.Bytes) return false;
    r.Error = TooManyBytes(limits);
    return true;
  };
  archive_entry* e = nullptr;
  for (;;) {
    const int rc = archive_read_next_header(a, &e);
    if (rc == ARCHIVE_EOF) break;
    // Warnings are accepted; only results worse than a warning stop the listing.
    if (rc < ARCHIVE_WARN) {
      r.Error = ArchiveError(a);
      return r;
    }
    // The check comes before the entry is added, so exactly Entries entries pass and one more is
    // refused.
    if (r.Entries.size() >= size_t(limits.Entries)) {
      r.Error = TooManyEntries(limits);
      return r;
    }
    TEntry entry;
    entry.Name = EntryName(e);
    const QByteArray name = QFile::encodeName(entry.Name);
    // Names too long or too deep are refused while listing, before extraction could try to make
    // them.
    if (const QString why = NameLimitReason(name); !why.isEmpty()) {
      r.Error = QStringLiteral("Refused package: ") + why;
      return r;
    }
    entry.Size = archive_entry_size(e);
    // Both the encoded name length and the declared size count toward the byte cap.
    if (over(name.size()) || over(entry.Size)) return r;
    const mode_t type = archive_entry_filetype(e);
    entry.IsDir = type == AE_IFDIR;
    entry.IsFile = type == AE_IFREG;
    // A hardlink or symlink target marks the entry as a link whatever its type, so UnsafeReason
    // refuses it.
    entry.IsLink = type == AE_IFLNK || archive_entry_hardlink(e) != nullptr ||
                   archive_entry_symlink(e) != nullptr;
    r.Entries.push_back(entry);
    // Read the data through, so a damaged body counts as a damaged archive.
    if (entry.IsFile) {
      const void* buf;
      size_t size;
      la_int64_t offset;
      int drc;
      int64_t read = 0;
      while ((drc = archive_read_data_block(a, &buf, &size, &offset)) == ARCHIVE_OK) {
        // What goes beyond the declared size counts too.
        const int64_t counted = std::max(read, std::max<int64_t>(entry.Size, 0));
        read += int64_t(size);
        if (read > counted && over(read - counted)) return r;
      }
      // Anything but a clean end of data counts as a damaged body.
      if (drc != ARCHIVE_EOF) {
        r.Error = ArchiveError(a);
        return r;
      }
    }
  }
  r.OK = true;
  return r;
}

TListing ListFd(int fd, const TLimits& limits)
{
  TArchivePtr a = NewReader();
  if (archive_read_open_fd(a.get(), fd, 64 * 1024) != ARCHIVE_OK) {
    TListing r;
    r.Error = ArchiveError(a.get());
    return r;
  }
  return ListOpened(a.get(), limits);
}

} // namespace

QString UnsafeReason(const TEntry& entry)
{
  const QString& n = entry.Name;
  // Links are refused first, whatever their name, then entries that are neither folders nor
  // regular files.
  if (entry.IsLink) return QStringLiteral("link entry \"%1\"").arg(n);
  if (!entry.IsDir && !entry.IsFile) return QStringLiteral("special entry \"%1\"").arg(n);
  if (n.isEmpty()) return QStringLiteral("entry without a name");
  // A leading slash or backslash, or a drive letter such as "C:", counts as absolute.
  if (n.startsWith(u'/') || n.startsWith(u'\\') || (n.size() >= 2 && n[1] == u':'))
    return QStringLiteral("absolute entry \"%1\"").arg(n);
  // Backslashes count as separators, so "a\..\b" is caught too.
  const QStringList parts = QString(n).replace(u'\\', u'/').split(u'/');
  for (const QString& p : parts)
    if (p == QStringLiteral("..")) return QStringLiteral("entry \"%1\" leaves the folder").arg(n);
  return QString();
}

QString NameLimitReason(const QByteArray& name)
{
  // PATH_MAX includes the terminating null, so a name of exactly PATH_MAX bytes is already too
  // long.
  if (name.size() >= PATH_MAX)
    return QStringLiteral("a name of %1 bytes, longer than a path may be").arg(name.size());
  const QList<QByteArray> parts = QByteArray(name).replace('\\', '/').split('/');
  qsizetype depth = 0;
  for (const QByteArray& p : parts) {
    if (p.size() > NAME_MAX)
      return QStringLiteral("a name with a part of %1 bytes, longer than a name may be")
          .arg(p.size());
    // Empty parts from doubled or trailing separators add no depth: "a//b/" is two parts deep.
    if (!p.isEmpty()) ++depth;
  }
  if (depth > MaxDepth)
    return QStringLiteral("a name %1 parts deep, more than %2").arg(depth).arg(MaxDepth);
  return QString();
}

TListing List(const QString& fileName, const TLimits& limits)
{
  TArchivePtr a = NewReader();
  if (archive_read_open_filename(a.get(), QFile::encodeName(fileName).constData(), 64 * 1024) !=
      ARCHIVE_OK) {
    TListing r;
    r.Error = ArchiveError(a.get());
    return r;
  }
  return ListOpened(a.get(), limits);
}

TListing ListMemory(const QByteArray& data, const TLimits& limits)
{
  TArchivePtr a = NewReader();
  if (archive_read_open_memory(a.get(), data.constData(), size_t(data.size())) != ARCHIVE_OK) {
    TListing r;
    r.Error = ArchiveError(a.get());
    return r;
  }
  return ListOpened(a.get(), limits);
}

bool ExtractAt(int archiveFd, int destDir, QString* error, const TLimits& limits)
{
  auto fail = [error](const QString& text) {
    if (error) *error = text;
    return false;
  };
  // Unpacking over what is there could mix two releases: the folder must be empty.
  {
    // A fresh descriptor is used because closedir closes the one fdopendir took; destDir itself
    // stays open.
    const int dup = ::openat(destDir, ".", OpenFolderFlags);
    DIR* d = dup < 0 ? nullptr : ::fdopendir(dup);
    if (!d) {
      if (dup >= 0) ::close(dup);
      return fail(QStringLiteral("Cannot read the destination folder"));
    }
    bool empty = true;
    while (dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) empty = false;
    ::closedir(d);
    if (!empty) return fail(QStringLiteral("Refused package: the destination folder is not empty"));
  }
  // The listing reads from the start, wherever the caller left the archive's position.
  if (::lseek(archiveFd, 0, SEEK_SET) != 0) return fail(QStringLiteral("Cannot read the archive"));
  const TListing listing = ListFd(archiveFd, limits);
  if (!listing.OK) return fail(listing.Error);
  // Every entry is checked before anything is written, so a refused package writes nothing.
  for (const TEntry& e : listing.Entries) {
    const QString why = UnsafeReason(e);
    if (!why.isEmpty()) return fail(QStringLiteral("Refused package: ") + why);
  }

  // The listing read the archive to its end, so it is rewound for the second pass.
  if (::lseek(archiveFd, 0, SEEK_SET) != 0) return fail(QStringLiteral("Cannot read the archive"));
  TArchivePtr a = NewReader();
  if (archive_read_open_fd(a.get(), archiveFd, 64 * 1024) != ARCHIVE_OK)
    return fail(ArchiveError(a.get()));
  // The byte cap is applied again to the data actually written, summed over all entries.
  int64_t written = 0;
  archive_entry* e = nullptr;
  for (;;) {
    const int rc = archive_read_next_header(a.get(), &e);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN) return fail(ArchiveError(a.get()));
    // Empty parts are skipped; "." parts are kept and refused below.
    const QStringList parts = EntryName(e).replace(u'\\', u'/').split(u'/', Qt::SkipEmptyParts);
    const bool isDir = archive_entry_filetype(e) == AE_IFDIR;
    // Walk down from the destination, making folders; nothing is followed through a link.
    TFileHandle cur(::openat(destDir, ".", OpenFolderFlags));
    // For a file, the last part is its own name, so only the parts before it are folders.
    const qsizetype folders = isDir ? parts.size() : parts.size() - 1;
    for (qsizetype i = 0; i < folders && cur; ++i) {
      const QByteArray n = QFile::encodeName(parts[i]);
      // Existing folders are accepted, so entries may share folders or name a folder twice.
      if (n == "." || (::mkdirat(cur.Fd, n.constData(), 0700) != 0 && errno != EEXIST))
        return fail(QStringLiteral("Cannot make the folder \"%1\"").arg(parts[i]));
      // A failed open leaves the handle empty, which ends the walk and is reported just below.
      cur = TFileHandle(::openat(cur.Fd, n.constData(), OpenFolderFlags));
    }
    if (!cur) return fail(QStringLiteral("Cannot open a folder of \"%1\"").arg(EntryName(e)));
    if (isDir) continue;
    const QByteArray n = QFile::encodeName(parts.back());
    // Owner rights only, executable when the package says so; never set-id bits.
    const mode_t mode = (archive_entry_perm(e) & 0100) ? 0700 : 0600;
    // An earlier entry of the same name is removed first, because the exclusive create below fails
    // on any existing name.
    if (::unlinkat(cur.Fd, n.constData(), 0) != 0 && errno != ENOENT)
      return fail(QStringLiteral("Cannot replace \"%1\"").arg(EntryName(e)));
    // O_EXCL with O_NOFOLLOW makes creation fail rather than write through anything already at
    // that name.
    TFileHandle out(::openat(cur.Fd, n.constData(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!out) return fail(QStringLiteral("Cannot write \"%1\"").arg(EntryName(e)));
    const void* buf;
    size_t size;
    la_int64_t offset;
    int drc;
    while ((drc = archive_read_data_block(a.get(), &buf, &size, &offset)) == ARCHIVE_OK) {
      written += int64_t(size);
      if (written > limits.Bytes) return fail(TooManyBytes(limits));
      // Each block is written at its own offset, so gaps between blocks stay unwritten.
      if (::pwrite(out.Fd, buf, size, offset) != ssize_t(size))
        return fail(QStringLiteral("Cannot write \"%1\"").arg(EntryName(e)));
    }
    if (drc != ARCHIVE_EOF) return fail(ArchiveError(a.get()));
  }
  return true;
}

bool Extract(const QString& fileName, const QString& destDir, QString* error, const TLimits& limits)
{
  // The result of mkpath is not checked; a folder that could not be made shows up as a failed open
  // below.
  QDir().mkpath(destDir);
  TFileHandle dir(
      ::open(QFile::encodeName(destDir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  TFileHandle archive(::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC));
  if (!dir || !archive) {
    // Names the archive when only the archive failed to open, and the folder otherwise, including
    // when both failed.
    if (error) *error = QStringLiteral("Cannot open \"%1\"").arg(dir ? fileName : destDir);
    return false;
  }
  return ExtractAt(archive.Fd, dir.Fd, error, limits);
}

} // namespace Brightloom::Archive
