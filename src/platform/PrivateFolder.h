#pragma once
// A folder that is the user's own, for files no one else may read, plant or swap: owned by the
// effective user, a real folder (no symbolic link), and closed to group and others (0700). It is
// held open, and its files are reached through it by plain names, never followed through a
// symbolic link, so nothing done to the path after the check redirects them.
#include <QString>
#include <QStringList>
#include <sys/types.h>

namespace Brightloom {

// Why Path cannot hold private files, in words the window can show; empty when it can or when
// there is nothing at Path yet (it will be made private).
QString PrivateFolderProblem(const QString& path);

class TPrivateFolder
{
public:
  // Opens the folder at Path; when Make, a missing one is made (0700, its parents as usual),
  // and the user's own that only the user can write to is closed to the others' reading.
  // Raises std::runtime_error with the reason (its what() in UTF-8) when it cannot be opened or
  // is not the user's own; ENOENT in Error() tells a missing folder when not Make.
  TPrivateFolder(const QString& path, bool make);
  ~TPrivateFolder();
  TPrivateFolder(const TPrivateFolder&) = delete;
  TPrivateFolder& operator=(const TPrivateFolder&) = delete;

  const QString& Path() const { return FPath; }
  QString FilePath(const QString& name) const;
  // A plain name's file, opened with Flags and O_NOFOLLOW | O_CLOEXEC; -1 and errno otherwise.
  // A name with a slash, "." or ".." is refused (EINVAL).
  int Open(const QString& name, int flags, mode_t mode = 0600) const;
  // The names of the regular files in the folder (symbolic links and others left out).
  QStringList Files() const;
  // The modification time (ns) of a regular file; -1 when there is none.
  int64_t FileTime(const QString& name) const;
  bool Remove(const QString& name) const;
  // Without Replace, an existing To is left alone and the rename fails (EEXIST).
  bool Rename(const QString& from, const QString& to, bool replace) const;
  // Makes the folder's entries (made, renamed, removed files) durable.
  bool Sync() const;

private:
  int FFd = -1;
  QString FPath;
};

// Whether Name is a plain name for a file of a private folder.
bool PlainFileName(const QString& name);

} // namespace Brightloom
