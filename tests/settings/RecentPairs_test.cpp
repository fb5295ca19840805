/*
 * Checks the list of recent source/target pairs. WithRecentPair returns a new list with the pair
 * at the front, once only, cut to RecentPairsKept. WriteRecentPairs and ReadRecentPairs keep the
 * list in the ini's RecentPairs section, and WithoutMissing filters it through a file-exists
 * callback.
 */
#include "settings/IniFiles.h"
#include "settings/RecentPairs.h"
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Brightloom;

namespace {
TRecentPair P(int n)
{
  return {QStringLiteral("/p/s%1.jpg").arg(n), QStringLiteral("/p/t%1.jpg").arg(n)};
}
} // namespace

TEST(RecentPairs, NewestFirstEachPairOnceAndNoMoreThanEight)
{
  QList<TRecentPair> list;
  // Ten additions leave the newest eight, so P(1) and P(2) fall off. Re-adding P(5) moves it to
  // the front without growing the list.
  for (int n = 1; n <= 10; ++n) list = WithRecentPair(list, P(n));
  ASSERT_EQ(list.size(), RecentPairsKept);
  EXPECT_EQ(list.first(), P(10));
  EXPECT_EQ(list.last(), P(3)); // 1 and 2 fell off the end
  list = WithRecentPair(list, P(5));
  EXPECT_EQ(list.size(), RecentPairsKept);
  EXPECT_EQ(list.mid(0, 3), (QList<TRecentPair>{P(5), P(10), P(9)}));
  EXPECT_EQ(list.count(P(5)), 1);
  // The same source with another target is another pair.
  list = WithRecentPair(list, {P(5).Source, P(9).Target});
  EXPECT_EQ(list.mid(0, 2), (QList<TRecentPair>{{P(5).Source, P(9).Target}, P(5)}));
}

TEST(RecentPairs, StoredAndReadBackAndMissingFilesDropped)
{
  QTemporaryDir dir;
  TSettingsIniFile ini(dir.filePath(QStringLiteral("s.conf")));
  EXPECT_TRUE(ReadRecentPairs(&ini).isEmpty());
  const QList<TRecentPair> three{P(3), P(2), P(1)};
  WriteRecentPairs(&ini, three);
  EXPECT_EQ(ReadRecentPairs(&ini), three);
  // A shorter list leaves nothing of the longer one behind.
  WriteRecentPairs(&ini, {P(7)});
  TSettingsIniFile again(dir.filePath(QStringLiteral("s.conf")));
  EXPECT_EQ(ReadRecentPairs(&again), QList<TRecentPair>{P(7)});
  // A half pair in the store (edited by hand) is skipped.
  again.WriteString(QStringLiteral("RecentPairs"), QStringLiteral("Source2"),
                    QStringLiteral("/x.jpg"));
  EXPECT_EQ(ReadRecentPairs(&again), QList<TRecentPair>{P(7)});

  const QSet<QString> existing{P(1).Source, P(1).Target, P(2).Source, P(3).Target};
  QList<TRecentPair> dropped;
  // A pair stays only when both its files exist. P(3) and P(2) each lack one file and go to
  // dropped in list order.
  EXPECT_EQ(WithoutMissing(
                three, [&](const QString& f) { return existing.contains(f); }, &dropped),
            QList<TRecentPair>{P(1)});
  EXPECT_EQ(dropped, (QList<TRecentPair>{P(3), P(2)}));
}
