/*
 * Builds a ZIP archive in memory with libarchive: each TZipItem becomes one entry with its path,
 * file type, permissions and optional link target, and only regular files carry data.
 */
#pragma once
// ZIP archives made in memory for tests of the code that unpacks packages.
#include <QByteArray>
#include <archive.h>
#include <archive_entry.h>
#include <sys/types.h>
#include <vector>

namespace TestSupport {

struct TZipItem
{
  const char* name;
  QByteArray data;
  mode_t type = AE_IFREG;
  const char* link = nullptr; // symbolic link target
  mode_t perm = 0644;
};

inline QByteArray MakeZip(const std::vector<TZipItem>& items)
{
  // The whole archive is written into this 4 MiB buffer; used receives the count of bytes written.
  QByteArray out(4 << 20, '\0');
  size_t used = 0;
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  archive_write_open_memory(a, out.data(), size_t(out.size()), &used);
  for (const TZipItem& it : items) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, it.name);
    archive_entry_set_filetype(e, it.type);
    archive_entry_set_perm(e, it.perm);
    if (it.link) archive_entry_set_symlink(e, it.link);
    // Entries other than regular files are given size zero, so no data follows their header.
    archive_entry_set_size(e, it.type == AE_IFREG ? it.data.size() : 0);
    archive_write_header(a, e);
    if (it.type == AE_IFREG) archive_write_data(a, it.data.constData(), size_t(it.data.size()));
    archive_entry_free(e);
  }
  // Closing writes the archive's trailing records into the buffer, so the truncation to used must
  // come after it.
  archive_write_close(a);
  archive_write_free(a);
  out.truncate(qsizetype(used));
  return out;
}

} // namespace TestSupport
