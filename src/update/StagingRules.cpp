/*
 * Builds the staging-folder and lock names from one prefix, checks the top-level names and journal
 * paths a package may use, and judges a leftover staging folder from its entries as found on disk.
 * LeftoverRefusal stops at the first entry EntryRefusal rejects, so its message names one problem
 * only.
 */
#include "StagingRules.h"

#include <QList>
#include <algorithm>
#include <sys/stat.h>

namespace Brightloom::Staging {

QByteArray Prefix(const QByteArray& ExeName)
{
  // For ExeName "x" this gives ".x-update-", and LockName then gives ".x-update-lock".
  return "." + ExeName + "-update-";
}

QByteArray LockName(const QByteArray& ExeName)
{
  return Prefix(ExeName) + "lock";
}

bool Reserved(const QByteArray& TopName, const QByteArray& ExeName)
{
  return TopName.startsWith(Prefix(ExeName));
}

bool SafeRelativePath(const QByteArray& Path)
{
  if (Path.isEmpty() || Path.startsWith('/') || Path.contains('\0')) return false;
  const QList<QByteArray> parts = Path.split('/');
  // Splitting on '/' yields an empty part for a doubled or trailing slash, so "a//b" and "a/" are
  // refused as well.
  return std::none_of(parts.begin(), parts.end(),
                      [](const QByteArray& p) { return p.isEmpty() || p == "." || p == ".."; });
}

namespace {

bool Numbered(const QByteArray& Name)
{
  return !Name.isEmpty() &&
         std::all_of(Name.begin(), Name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Why one entry is not what an install makes, or empty.
QString EntryRefusal(const TEntry& e, uid_t Owner)
{
  const QString name = QString::fromLocal8Bit(e.Path);
  if (S_ISLNK(e.Mode)) return QStringLiteral("\"%1\" is a link").arg(name);
  if (!S_ISREG(e.Mode) && !S_ISDIR(e.Mode))
    return QStringLiteral("\"%1\" is a special file").arg(name);
  const QList<QByteArray> parts = e.Path.split('/');
  const QByteArray& top = parts.front();
  // Only the folder itself (empty path, split into one empty part) and its top-level entries have
  // their owner checked.
  const bool ownersOnly = parts.size() == 1;
  if (ownersOnly && e.Owner != Owner)
    return QStringLiteral("\"%1\" belongs to user %2").arg(name).arg(e.Owner);
  if (e.Path.isEmpty()) {
    // Only the permission bits are compared, so a set-user-ID or sticky bit refuses the folder
    // too.
    if (!S_ISDIR(e.Mode) || (e.Mode & 07777) != 0700)
      return QStringLiteral("the folder is not closed to everyone else");
    return QString();
  }
  bool own = false;
  // "backup/3" as a regular file passes, "backup/a" and "backup/3/x" do not; "files" itself must
  // be a folder, anything below it passes; any other top-level name is refused.
  if (top == "package" || top == "journal")
    own = ownersOnly && S_ISREG(e.Mode);
  else if (top == "backup")
    own = ownersOnly ? S_ISDIR(e.Mode) : parts.size() == 2 && S_ISREG(e.Mode) && Numbered(parts[1]);
  else if (top == "files")
    own = !ownersOnly || S_ISDIR(e.Mode);
  return own ? QString() : QStringLiteral("\"%1\" is not an install's own").arg(name);
}

} // namespace

QString LeftoverRefusal(const std::vector<TEntry>& Entries, uid_t Owner)
{
  // Without an entry for the folder itself the listing counts as unread, whatever else it holds;
  // an empty list is refused the same way.
  if (std::none_of(Entries.begin(), Entries.end(),
                   [](const TEntry& e) { return e.Path.isEmpty(); }))
    return QStringLiteral("the folder cannot be read");
  for (const TEntry& e : Entries)
    if (const QString why = EntryRefusal(e, Owner); !why.isEmpty()) return why;
  return QString();
}

} // namespace Brightloom::Staging
