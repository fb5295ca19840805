#include "app/Journal.h"
#include "common/TestImages.h"
#include "support/Types.h"
#include <QColorSpace>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>

using namespace Brightloom;

namespace {

TJournalSide FileSide(const QString& name)
{
  TJournalSide s;
  s.FileName = name;
  s.FileType = 8;
  s.Identity = {1234, 1'700'000'000'123'456'789, QByteArray(32, 'h')};
  return s;
}

// One record of every kind, with values that show a field mixed up or cut short.
std::vector<TJournalRecord> EveryKind()
{
  std::vector<TJournalRecord> rs;
  TJournalRecord start;
  start.Kind = rkStart;
  start.Start.Source = FileSide(QStringLiteral("/photos/ä source.png"));
  start.Start.Target = FileSide(QStringLiteral("/photos/target.jpg"));
  start.Start.Target.Snapshot = QStringLiteral("123-4-1.0.snapshot");
  start.Start.SourceEdited = true;
  start.Start.TargetModified = true;
  start.Start.HasAligned = true;
  start.Start.UseAligned = true;
  start.Start.Aligned.Snapshot = QStringLiteral("123-4-1.1.snapshot");
  start.Start.Aligned.Identity = {99, 0, QByteArray(32, 'a')};
  start.Modified = true;
  rs.push_back(start);
  TJournalRecord stroke;
  stroke.Kind = rkStroke;
  stroke.Modified = true;
  stroke.Calls = {{false, 15, 3, 100, 10, 20},
                  {true, 15, 3, 100, 12, 19},
                  {true, 31.5, 7.25, 33.3333, -5, 2147483647},
                  {true, 31.5, 7.25, 33.3333, -2147483647 - 1, 0}};
  rs.push_back(stroke);
  // A stroke from another shot, and from the clean plate.
  for (int shot : {3, 0}) {
    stroke.Shot = shot;
    stroke.Calls.resize(1);
    rs.push_back(stroke);
  }
  TJournalRecord shot;
  shot.Kind = rkShotAdded;
  shot.Side = FileSide(QStringLiteral("/photos/shot 2.jpg"));
  shot.Side.FileType = 3;
  rs.push_back(shot);
  TJournalRecord removed;
  removed.Kind = rkShotRemoved;
  removed.Shot = 4;
  rs.push_back(removed);
  TJournalRecord shotAligned;
  shotAligned.Kind = rkShotAligned;
  shotAligned.Shot = 2;
  shotAligned.H = {0.999, 0.001, 2.5, -0.001, 1.001, -1.75, 2e-7, 1e-7, 1};
  rs.push_back(shotAligned);
  // An edited target swapped into a shot's place is kept as a snapshot.
  TJournalRecord edited = shot;
  edited.Side.Snapshot = QStringLiteral("123-4-1.2.snapshot");
  edited.On = true;
  rs.push_back(edited);
  TJournalRecord swapped;
  swapped.Kind = rkShotSwap;
  swapped.Shot = 3;
  rs.push_back(swapped);
  TJournalRecord light;
  light.Kind = rkShotGain;
  light.Shot = 2;
  light.Gain.C[1] = {0.1, -0.02, 0.03, 0, 0.001, -0.004};
  rs.push_back(light);
  for (TRecordKind k : {rkUndo, rkRedo, rkSwap, rkAlignBegin, rkShotsBegin, rkPlateTaken}) {
    TJournalRecord r;
    r.Kind = k;
    rs.push_back(r);
  }
  TJournalRecord saved;
  saved.Kind = rkSaved;
  saved.FileName = QStringLiteral("/photos/out.webp");
  saved.FileType = 17;
  rs.push_back(saved);
  TJournalRecord taken;
  taken.Kind = rkAlignTaken;
  taken.H = {1.001, 0.002, -3.5, -0.002, 0.999, 7.25, 1e-7, -2e-7, 1};
  taken.Filter = 1;
  taken.Modified = true;
  rs.push_back(taken);
  TJournalRecord use;
  use.Kind = rkUseAligned;
  use.On = true;
  use.Modified = true;
  rs.push_back(use);
  return rs;
}

QByteArray Encode(const std::vector<TJournalRecord>& rs)
{
  QByteArray b = JournalHeader();
  for (const TJournalRecord& r : rs) b += EncodeRecord(r);
  return b;
}

TEST(Journal, EveryRecordReadsBackAsWritten)
{
  const std::vector<TJournalRecord> rs = EveryKind();
  const QByteArray bytes = Encode(rs);
  const TJournal j = ReadJournal(bytes);
  EXPECT_FALSE(j.Torn);
  EXPECT_EQ(j.ValidBytes, bytes.size());
  ASSERT_EQ(j.Records.size(), rs.size());
  for (size_t i = 0; i < rs.size(); ++i) EXPECT_EQ(j.Records[i], rs[i]) << "record " << i;
  EXPECT_TRUE(j.Modified());
  EXPECT_EQ(j.Snapshots(), (std::vector<QString>{QStringLiteral("123-4-1.0.snapshot"),
                                                 QStringLiteral("123-4-1.1.snapshot"),
                                                 QStringLiteral("123-4-1.2.snapshot")}));
}

// The name the recovery question shows follows swaps and saves.
TEST(Journal, TargetFileNameFollowsSwapsAndSaves)
{
  std::vector<TJournalRecord> rs(1);
  rs[0].Kind = rkStart;
  rs[0].Start.Source = FileSide(QStringLiteral("/a.png"));
  rs[0].Start.Target = FileSide(QStringLiteral("/b.png"));
  const auto name = [&] { return ReadJournal(Encode(rs)).TargetFileName(); };
  EXPECT_EQ(name(), QStringLiteral("/b.png"));
  rs.emplace_back().Kind = rkSwap;
  EXPECT_EQ(name(), QStringLiteral("/a.png"));
  TJournalRecord saved;
  saved.Kind = rkSaved;
  saved.FileName = QStringLiteral("/c.png");
  rs.push_back(saved);
  EXPECT_EQ(name(), QStringLiteral("/c.png"));
  // With shots: a swap with shot 3 makes its file the target's, a removal shifts the numbers.
  for (const char* file : {"/s2.png", "/s3.png", "/s4.png"}) {
    TJournalRecord shot;
    shot.Kind = rkShotAdded;
    shot.Side = FileSide(QString::fromLatin1(file));
    rs.push_back(shot);
  }
  TJournalRecord removed;
  removed.Kind = rkShotRemoved;
  removed.Shot = 2;
  rs.push_back(removed);
  TJournalRecord swapped;
  swapped.Kind = rkShotSwap;
  swapped.Shot = 3;
  rs.push_back(swapped);
  EXPECT_EQ(name(), QStringLiteral("/s4.png"));
  rs.push_back(swapped);
  EXPECT_EQ(name(), QStringLiteral("/c.png"));
}

// A crash in the middle of a write leaves any prefix of the last record: each is dropped
// whole and what came before stays.
TEST(Journal, TornLastRecordIsDroppedAtEveryLength)
{
  const std::vector<TJournalRecord> rs = EveryKind();
  const QByteArray whole = Encode(rs);
  const qsizetype lastStart = whole.size() - EncodeRecord(rs.back()).size();
  for (qsizetype cut = lastStart; cut < whole.size(); ++cut) {
    const TJournal j = ReadJournal(whole.left(cut));
    ASSERT_EQ(j.Records.size(), rs.size() - 1) << "cut at " << cut;
    EXPECT_EQ(j.ValidBytes, lastStart);
    EXPECT_EQ(j.Torn, cut > lastStart);
  }
}

// A changed byte anywhere in a record (length, check or payload) ends the journal there.
TEST(Journal, DamagedRecordEndsTheJournal)
{
  const std::vector<TJournalRecord> rs = EveryKind();
  const QByteArray whole = Encode(rs);
  const qsizetype second = JournalHeader().size() + EncodeRecord(rs[0]).size();
  const qsizetype secondLength = EncodeRecord(rs[1]).size();
  for (qsizetype at = second; at < second + secondLength; ++at) {
    QByteArray b = whole;
    b[at] = char(b[at] ^ 0x20);
    const TJournal j = ReadJournal(b);
    EXPECT_EQ(j.Records.size(), 1u) << "byte " << at;
    EXPECT_TRUE(j.Torn);
    EXPECT_EQ(j.ValidBytes, second);
  }
}

TEST(Journal, OnlyAJournalWithItsStartFirstIsRead)
{
  EXPECT_THROW(ReadJournal(QByteArray("not a journal")), EInOutError);
  EXPECT_THROW(ReadJournal(QByteArray()), EInOutError);
  // Records before any start, or a second start, are damage.
  const std::vector<TJournalRecord> rs = EveryKind();
  EXPECT_TRUE(ReadJournal(Encode({rs[1]})).Records.empty());
  const TJournal twice = ReadJournal(Encode({rs[0], rs[1], rs[0]}));
  EXPECT_EQ(twice.Records.size(), 2u);
  EXPECT_TRUE(twice.Torn);
  EXPECT_FALSE(ReadJournal(JournalHeader()).Modified());
}

// A snapshot names a file beside the journal, never one elsewhere.
TEST(Journal, SnapshotNamesStayInTheJournalsFolder)
{
  for (const char* name : {"../x.snapshot", "/etc/passwd", "a/b", ".hidden"}) {
    std::vector<TJournalRecord> rs = EveryKind();
    rs[0].Start.Target.Snapshot = QString::fromLatin1(name);
    EXPECT_TRUE(ReadJournal(Encode(rs)).Records.empty()) << name;
  }
}

// A stroke is stored as its pointer path: a few bytes a call, far below the 16 a dab may take.
TEST(Journal, StrokeCallsTakeAFewBytes)
{
  TJournalRecord r;
  r.Kind = rkStroke;
  for (int i = 0; i < 1000; ++i) r.Calls.push_back({i > 0, 15, 3, 100, 2000 + 5 * i, 1500 - 3 * i});
  EXPECT_LE(EncodeRecord(r).size(), 3 * 1000 + 64);
}

TEST(Journal, SnapshotsKeepPixelsDepthProfileAndTexts)
{
  for (QImage::Format f : {QImage::Format_BGR888, QImage::Format_ARGB32, QImage::Format_RGBX64,
                           QImage::Format_RGBA64}) {
    QImage image = Smooth(f, 37, 11, int(f));
    image.setColorSpace(QColorSpace::fromIccProfile(TestIccProfile()));
    image.setText(QStringLiteral("Exif"), QStringLiteral("base64=="));
    image.setDotsPerMeterX(11811);
    const QImage back = DecodeSnapshot(EncodeSnapshot(image));
    EXPECT_EQ(back, image) << f;
    EXPECT_EQ(back.format(), f);
    EXPECT_EQ(back.colorSpace(), image.colorSpace());
    EXPECT_EQ(back.text(QStringLiteral("Exif")), QStringLiteral("base64=="));
    EXPECT_EQ(back.dotsPerMeterX(), 11811);
  }
}

TEST(Journal, DamagedSnapshotsAreRefused)
{
  const QByteArray good = EncodeSnapshot(Noise(9, 7, 1));
  for (const QByteArray& bad : {good.left(good.size() - 1), good + 'x',
                                QByteArray("Stampwise snapshot 1\n"), QByteArray(), good.left(30)})
    EXPECT_THROW(DecodeSnapshot(bad), EInOutError) << bad.size();
  // A size that does not fit the bytes.
  QByteArray huge = good;
  huge[21] = char(0xff);
  EXPECT_THROW(DecodeSnapshot(huge), EInOutError);
}

// Found by the fuzzer: a colour profile that is no profile is damage, not an image whose
// profile silently goes when it is written again.
TEST(Journal, SnapshotWithABrokenProfileIsDamaged)
{
  const QByteArray bytes =
      QByteArray("Stampwise snapshot 1\n") +
      QByteArray::fromHex("03000000020000001d000000000000000020310a030000000100000000000000"
                          "00000000000000ffff0a0b0c0d0e0f0002");
  EXPECT_THROW(DecodeSnapshot(bytes), EInOutError);
}

TEST(Journal, IdentityNamesSizeTimeAndContent)
{
  QTemporaryDir dir;
  const QString f = dir.filePath(QStringLiteral("x.bin"));
  QFile w(f);
  ASSERT_TRUE(w.open(QIODevice::WriteOnly));
  w.write("hello");
  w.close();
  const TFileIdentity a = IdentifyFile(f);
  EXPECT_EQ(a.Size, 5);
  EXPECT_EQ(a.Hash.size(), 32);
  EXPECT_EQ(StatFile(f).MTime, a.MTime);
  EXPECT_EQ(IdentifyFile(f), a);
  EXPECT_EQ(StatFile(dir.filePath(QStringLiteral("none"))).Size, -1);
  EXPECT_THROW(IdentifyFile(dir.filePath(QStringLiteral("none"))), EInOutError);
}

} // namespace

// Records the writer would encode but that name nothing a document can hold are damage.
TEST(Journal, ShotRecordsOutOfRangeAreRefused)
{
  std::vector<TJournalRecord> bad;
  TJournalRecord r;
  r.Kind = rkShotRemoved;
  r.Shot = 1; // the source is never removed
  bad.push_back(r);
  r.Kind = rkShotSwap; // the source is no shot to swap with
  bad.push_back(r);
  r.Shot = 0; // the plate is aligned to nothing
  r.Kind = rkShotAligned;
  bad.push_back(r);
  r.Kind = rkShotGain;
  bad.push_back(r);
  r = TJournalRecord();
  r.Kind = rkShotAdded;
  r.Side.Snapshot = QStringLiteral("123-4-1.0.snapshot"); // a shot without a file to name it
  bad.push_back(r);
  for (const TJournalRecord& b : bad) {
    SCOPED_TRACE(int(b.Kind));
    const TJournal j = ReadJournal(Encode({EveryKind().front(), b}));
    EXPECT_EQ(j.Records.size(), 1u);
    EXPECT_TRUE(j.Torn);
  }
}

// The strokes a replay must keep history for, from the records alone: S stroke, U undo, R redo,
// W swap, v save, a alignment begun; with an undo limit of 3. 1 marks a stroke still needed.
TEST(Journal, StrokesHistoryNeedsFollowsTheStacks)
{
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"SSS", "111"},           {"SSSSS", "..111"}, // the oldest dropped at the limit
      {"SSUSSSS", ".1..111"},                       // undone once, it stays needed after its drop
      {"SSWS", "...1"},                             // a swap starts the history afresh
      {"SSXS", "...1"},                             // so does a swap with a shot
      {"SSgS", "11.1"},                             // a shot's light leaves it alone
      {"SURSSS", "1..111"},                         // redone, then dropped
      {"SvaUUS", "1....1"},                         // an undo with nothing to undo changes nothing
      {"SSSUU", "111.."},                           // left on the redo stack
      {"SSSSSUUU", "..111..."},                     // undone to the bottom of what is left
      {"SSUSUU", "11.1.."},                         // a new stroke ends the redo stack
  };
  for (const auto& [ops, expected] : cases) {
    std::vector<TJournalRecord> records(1);
    records[0].Kind = rkStart;
    for (const char* c = ops; *c; ++c) {
      TJournalRecord r;
      r.Kind = *c == 'S'   ? rkStroke
               : *c == 'U' ? rkUndo
               : *c == 'R' ? rkRedo
               : *c == 'W' ? rkSwap
               : *c == 'X' ? rkShotSwap
               : *c == 'g' ? rkShotGain
               : *c == 'v' ? rkSaved
                           : rkAlignBegin;
      records.push_back(r);
    }
    const std::vector<bool> needed = StrokesHistoryNeeds(records, 3);
    ASSERT_EQ(needed.size(), records.size()) << ops;
    EXPECT_FALSE(needed[0]) << ops;
    std::string got;
    for (size_t i = 1; i < needed.size(); ++i) got += needed[i] ? '1' : '.';
    EXPECT_EQ(got, expected) << ops;
  }
}
