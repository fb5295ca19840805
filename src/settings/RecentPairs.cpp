/*
 * Keeps up to RecentPairsKept pairs in section "RecentPairs" as Source1/Target1 through
 * Source8/Target8, plus pure list operations that callers apply before writing.
 */
#include "settings/RecentPairs.h"
#include "settings/IniFiles.h"

namespace Brightloom {

namespace {
const QString Section = QStringLiteral("RecentPairs");

QString Key(const char* side, int n)
{
  return QString::fromLatin1(side) + QString::number(n);
}
} // namespace

QList<TRecentPair> ReadRecentPairs(TCustomIniFile* Store)
{
  QList<TRecentPair> pairs;
  for (int n = 1; n <= RecentPairsKept; ++n) {
    TRecentPair p{Store->ReadString(Section, Key("Source", n), QString()),
                  Store->ReadString(Section, Key("Target", n), QString())};
    // A slot with either half empty is skipped, so stored gaps close up on reading.
    if (!p.Source.isEmpty() && !p.Target.isEmpty()) pairs << p;
  }
  return pairs;
}

void WriteRecentPairs(TCustomIniFile* Store, const QList<TRecentPair>& Pairs)
{
  for (int n = 1; n <= RecentPairsKept; ++n) {
    // Slots past the end of the list are written empty, which clears pairs left over from a longer
    // earlier list.
    const TRecentPair p = n <= Pairs.size() ? Pairs[n - 1] : TRecentPair();
    Store->WriteString(Section, Key("Source", n), p.Source);
    Store->WriteString(Section, Key("Target", n), p.Target);
  }
}

QList<TRecentPair> WithRecentPair(QList<TRecentPair> Pairs, const TRecentPair& Pair)
{
  // Equality compares both paths, so the same source with a different target stays as a separate
  // entry.
  Pairs.removeAll(Pair);
  Pairs.prepend(Pair);
  while (Pairs.size() > RecentPairsKept) Pairs.removeLast();
  return Pairs;
}

QList<TRecentPair> WithoutMissing(const QList<TRecentPair>& Pairs,
                                  const std::function<bool(const QString&)>& Exists,
                                  QList<TRecentPair>* Dropped)
{
  QList<TRecentPair> kept;
  for (const TRecentPair& p : Pairs) {
    if (Exists(p.Source) && Exists(p.Target))
      kept << p;
    else if (Dropped)
      *Dropped << p;
  }
  return kept;
}

} // namespace Brightloom
