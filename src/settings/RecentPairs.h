#pragma once
// The pairs of photos opened last (source and target), newest first, kept in the settings
// store so that the File menu can offer them again.
#include <QList>
#include <QString>
#include <functional>

namespace Brightloom {

class TCustomIniFile;

struct TRecentPair
{
  QString Source;
  QString Target;
  bool operator==(const TRecentPair&) const = default;
};

// How many pairs are kept.
inline constexpr int RecentPairsKept = 8;

// The stored list; gaps and half pairs in the store are skipped.
QList<TRecentPair> ReadRecentPairs(TCustomIniFile* Store);
// Replaces the stored list (at most RecentPairsKept pairs).
void WriteRecentPairs(TCustomIniFile* Store, const QList<TRecentPair>& Pairs);

// Pair put first; an earlier entry of the same pair goes, and the oldest beyond the limit.
QList<TRecentPair> WithRecentPair(QList<TRecentPair> Pairs, const TRecentPair& Pair);
// The pairs whose two files both still exist (as Exists says); the others are added to
// Dropped.
QList<TRecentPair> WithoutMissing(const QList<TRecentPair>& Pairs,
                                  const std::function<bool(const QString&)>& Exists,
                                  QList<TRecentPair>* Dropped = nullptr);

} // namespace Brightloom
