#pragma once
// What the elevated install trusts in its own installation folder: the names it keeps for its
// staging folders and its lock, the paths its journal may name, and what a staging folder left
// by an interrupted install must look like before anything in it is acted on.
#include <QByteArray>
#include <QString>
#include <sys/types.h>
#include <vector>

namespace Brightloom::Staging {

// ".<program>-update-": every staging folder and the lock of an installation begin with it.
QByteArray Prefix(const QByteArray& ExeName);
// The lock file, in the installation folder.
QByteArray LockName(const QByteArray& ExeName);
// A top-level name no package may hold: it could collide with, or pass for, a staging folder or
// the lock.
bool Reserved(const QByteArray& TopName, const QByteArray& ExeName);
// A path the journal may name below the installation folder: relative, every part a real name
// (not empty, not "." or "..").
bool SafeRelativePath(const QByteArray& Path);

// One entry of a staging folder as found on disk, never through a link; Path is relative to the
// staging folder, empty for the folder itself.
struct TEntry
{
  QByteArray Path;
  mode_t Mode = 0;
  uid_t Owner = 0;
};
// Why a staging folder left behind is not the install's own, or empty when it is: a folder of
// Owner's with mode 0700 that holds only what an install makes ("package" and "journal" files,
// a "backup" folder of numbered files, a "files" folder of files and folders) and no link.
QString LeftoverRefusal(const std::vector<TEntry>& Entries, uid_t Owner);

} // namespace Brightloom::Staging
