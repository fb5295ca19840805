#pragma once
// Folder tokens in stored directories (%MYPICTURES%/Trips/) and the expansion of %NAME% and
// $(NAME) references against the known folders and the process environment.
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>

namespace Brightloom {

// One row of the fixed folder table: a shell-folder number and its token name.
struct TFolderPathRow
{
  int CSIDL;
  const char16_t* Name;
};
inline constexpr int FolderPathCount = 16;
// Rows 1..16 are elements 0..15. Rows 12 and 16 name the same folder (pictures).
extern const TFolderPathRow FolderPathRows[FolderPathCount];

// The first row (1..16) with that folder number, or 0.
int FolderPathIndex(int CSIDL);

namespace EnvironmentFuncs {
// The folder's path with a trailing separator, or empty when it has no counterpart here.
// Resolved through FolderQuery and cached per row for the life of the process (an empty
// answer is asked again next time).
QString GetFolderPath(int CSIDL);

// How a folder number is resolved; the platform's query by default. Tests replace it and
// clear the cache.
using TFolderQuery = std::function<QString(int CSIDL)>;
extern TFolderQuery FolderQuery;
void ClearFolderCache();
} // namespace EnvironmentFuncs

// A dictionary of names to texts whose keys compare case-insensitively.
class TLookup
{
public:
  void AddOrSetValue(const QString& Name, const QString& Value);
  bool TryGetValue(const QString& Name, QString& Value) const;
  bool ContainsKey(const QString& Name) const { return FItems.contains(Name.toUpper()); }
  qsizetype Count() const { return FItems.size(); }
  // The names as first added (their original case).
  QStringList Keys() const;

private:
  struct TEntry
  {
    QString Name;
    QString Value;
  };
  QHash<QString, TEntry> FItems; // keyed by the upper-cased name
};

// The sixteen folder names with their paths, then the process environment (which wins on a
// clash), every value expanded against the others.
TLookup GetEnvironment();

// Expands $(NAME) references, then %NAME% references. Unknown names stay as written; a name
// is never expanded inside its own expansion, directly or through others.
QString ExpandEnvironmentVariable(const QString& Text);
QString ExpandEnvironmentVariable(const TLookup& Lookup, const QString& Text);
QString ExpandEnvironmentVariable(const TLookup& Lookup, const QString& Text,
                                  const QStringList& NamesInUse);

// The full path of a folder with its leading known folder replaced by its token.
QString EncodeDir(const QString& Directory);
// A stored directory text back to a folder: token, then references, then the full path
// when the folder exists.
QString DecodeDir(const QString& Text);

} // namespace Brightloom
