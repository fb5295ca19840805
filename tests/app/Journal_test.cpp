#include "app/Journal.h"
#include "common/TestImages.h"
#include "platform/Signature.h"
#include "support/Types.h"
#include <QColorSpace>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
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
  TJournalRecord hash;
  hash.Kind = rkTargetHash;
  hash.Hash =
      QByteArray::fromHex("00112233445566778899aabbccddeeff0123456789abcdeffedcba9876543210");
  hash.Modified = true;
  rs.push_back(hash);
  return rs;
}

// A short session: a start, five strokes and an undo.
std::vector<TJournalRecord> Session()
{
  std::vector<TJournalRecord> rs{EveryKind().front()};
  for (int i = 0; i < 5; ++i) {
    TJournalRecord s;
    s.Kind = rkStroke;
    s.Modified = true;
    s.Calls = {{false, 15, 3, 100, 10 + i, 20}, {true, 15, 3, 100, 40, 20 + 7 * i}};
    rs.push_back(s);
  }
  rs.emplace_back().Kind = rkUndo;
  rs.back().Modified = true;
  return rs;
}

// Where each record begins in the file, and where the file ends.
std::vector<qsizetype> Boundaries(const std::vector<TJournalRecord>& rs)
{
  std::vector<qsizetype> b{JournalHeader().size()};
  for (const TJournalRecord& r : rs) b.push_back(b.back() + EncodeRecord(r).size());
  return b;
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
    EXPECT_FALSE(j.Damaged);
  }
}

// Where the end of the file falls decides how it reads: at the end of a record the journal is
// whole; inside a record (its header, its checks or its payload) it is torn, with the records
// before that one; inside the magic line the file was never a journal any writer left.
TEST(Journal, CutFileIsTornExactlyInsideARecord)
{
  const std::vector<TJournalRecord> rs = Session();
  const QByteArray whole = Encode(rs);
  const std::vector<qsizetype> at = Boundaries(rs);
  const qsizetype magic = JournalHeader().size();
  const struct
  {
    const char* what;
    qsizetype cut;
    size_t records;
    bool torn, damaged;
  } cases[] = {
      {"in the magic line", 7, 0, false, true},
      {"the magic line alone", magic, 0, false, false},
      {"in the start's length", magic + 2, 0, true, false},
      {"the start's header whole", magic + 9, 0, true, false},
      {"in the start's payload check", magic + 20, 0, true, false},
      {"one byte short of the start", at[1] - 1, 0, true, false},
      {"the start whole", at[1], 1, false, false},
      {"a stroke's header and check", at[2] + 25, 2, true, false},
      {"the undo without its last byte", whole.size() - 1, 6, true, false},
      {"whole", whole.size(), 7, false, false},
  };
  for (const auto& c : cases) {
    const TJournal j = ReadJournal(whole.left(c.cut));
    EXPECT_EQ(j.Records, std::vector<TJournalRecord>(rs.begin(), rs.begin() + c.records)) << c.what;
    EXPECT_EQ(j.Torn, c.torn) << c.what;
    EXPECT_EQ(j.Damaged, c.damaged) << c.what;
    EXPECT_EQ(j.ValidBytes, c.damaged ? 0 : at[c.records]) << c.what;
  }
  // The same at every length past the magic line.
  for (qsizetype cut = magic; cut <= whole.size(); ++cut) {
    const size_t records = size_t(std::upper_bound(at.begin(), at.end(), cut) - at.begin()) - 1;
    const TJournal j = ReadJournal(whole.left(cut));
    ASSERT_EQ(j.Records.size(), records) << "cut at " << cut;
    EXPECT_EQ(j.Torn, cut != at[records]) << "cut at " << cut;
    EXPECT_FALSE(j.Damaged) << "cut at " << cut;
  }
  EXPECT_THROW(ReadJournal(QByteArray()), EInOutError);
}

// Any one byte changed anywhere in a session's journal is reported as damage, after exactly the
// records before the one it hit, with every record after that one still found: never a shorter
// journal that looks whole or merely torn.
TEST(Journal, EveryChangedByteIsReportedAsDamage)
{
  const std::vector<TJournalRecord> rs = Session();
  const QByteArray whole = Encode(rs);
  const std::vector<qsizetype> at = Boundaries(rs);
  for (uint8_t flip : {0x01, 0x80, 0xff})
    for (qsizetype i = 0; i < whole.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "byte " << i << " ^ " << int(flip));
      QByteArray b = whole;
      b[i] = char(b[i] ^ flip);
      // The record the byte is in; -1 for the magic line.
      const int hit = int(std::upper_bound(at.begin(), at.end(), i) - at.begin()) - 1;
      const size_t before = size_t(std::max(hit, 0));
      const TJournal j = ReadJournal(b);
      ASSERT_TRUE(j.Damaged);
      EXPECT_EQ(j.Damage == jdFileHeader, hit < 0);
      EXPECT_FALSE(j.Torn);
      EXPECT_EQ(j.DamagedAfter, int(before));
      EXPECT_EQ(j.Records, std::vector<TJournalRecord>(rs.begin(), rs.begin() + before));
      EXPECT_EQ(j.ValidBytes, hit < 0 ? 0 : at[before]);
      const int later = int(rs.size() - before) - (hit < 0 ? 0 : 1);
      EXPECT_EQ(j.LaterRecords, later);
      EXPECT_EQ(j.Strokes() + j.LaterStrokes + (hit >= 1 && hit <= 5 ? 1 : 0), 5);
    }
}

// Journals of the first version (no check on a record's header) are still read; damage in
// them is reported, though what follows it cannot be counted.
TEST(Journal, FirstVersionIsStillRead)
{
  const std::vector<TJournalRecord> rs = Session();
  QByteArray v1("Stampwise journal 1\n");
  for (const TJournalRecord& r : rs) {
    const QByteArray payload = EncodeRecord(r).mid(9 + 16);
    const uint32_t n = uint32_t(payload.size());
    for (int k = 0; k < 4; ++k) v1.append(char(n >> (8 * k)));
    v1 += Signature::HashData(payload).left(16) + payload;
  }
  const TJournal j = ReadJournal(v1);
  EXPECT_EQ(j.Version, 1);
  EXPECT_EQ(j.Records, rs);
  EXPECT_FALSE(j.Torn || j.Damaged);
  const TJournal torn = ReadJournal(v1.chopped(3));
  EXPECT_EQ(torn.Records.size(), rs.size() - 1);
  EXPECT_TRUE(torn.Torn);
  EXPECT_FALSE(torn.Damaged);
  QByteArray damaged = v1;
  damaged[v1.size() - 40] = char(damaged[v1.size() - 40] ^ 1);
  const TJournal d = ReadJournal(damaged);
  EXPECT_TRUE(d.Damaged);
  EXPECT_EQ(d.Records.size(), size_t(d.DamagedAfter));
  EXPECT_LT(d.Records.size(), rs.size());
  EXPECT_EQ(d.LaterRecords, -1);
}

// The hash a replay compares is over the pixels alone: the padding of the rows does not count.
TEST(Journal, PixelHashIsOfThePixelsAlone)
{
  const QImage image = Noise(5, 3, 7); // 15-byte rows, padded to 16
  ASSERT_NE(image.bytesPerLine(), 15);
  QByteArray rows;
  for (int y = 0; y < image.height(); ++y)
    rows.append(reinterpret_cast<const char*>(image.constScanLine(y)), 15);
  EXPECT_EQ(PixelHash(image), Signature::HashData(rows));
  // The same pixels with other padding.
  std::vector<uchar> wide(3 * 40, 0xAB);
  for (int y = 0; y < 3; ++y) std::memcpy(&wide[size_t(y) * 40], image.constScanLine(y), 15);
  const QImage padded(wide.data(), 5, 3, 40, image.format());
  EXPECT_EQ(PixelHash(padded), PixelHash(image));
  QImage changed = image.copy();
  changed.scanLine(2)[14] ^= 1;
  EXPECT_NE(PixelHash(changed), PixelHash(image));
}

// A replay paints only calls within the image grown by the dab's radius, with a brush the
// journal can hold and a zoom a view can have.
TEST(Journal, StrokeCallsOutOfBoundsAreRefused)
{
  const QSize image(100, 80);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct
  {
    double size, feather, zoom;
    int32_t x, y;
    bool in;
  } cases[] = {
      {15, 3, 100, 0, 0, true},          {15, 3, 100, 99, 79, true},
      {15, 3, 100, -16, -16, true},      {15, 3, 100, 115, 95, true}, // radius 15 + 1 outside
      {15, 3, 100, -17, 0, false},       {15, 3, 100, 116, 0, false},
      {15, 3, 100, 0, -17, false},       {15, 3, 100, 0, 96, false},
      {15, 3, 200, -9, 0, true},         {15, 3, 200, -10, 0, false}, // zoomed in: radius 8
      {15, 3, 100, INT32_MIN, 0, false}, {15, 3, 100, 0, INT32_MAX, false},
      {nan, 3, 100, 0, 0, false},        {15, nan, 100, 0, 0, false},
      {15, 3, nan, 0, 0, false},         {1001, 3, 100, 0, 0, false},
      {15, -1, 100, 0, 0, false},        {15, 3, 0, 0, 0, false},
      {15, 3, 0.5, 0, 0, false},         {15, 3, 3200, 0, 0, true},
      {15, 3, 3201, 0, 0, false},        {1e300, 3, 100, 0, 0, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StrokeCallInBounds({true, c.size, c.feather, c.zoom, c.x, c.y}, image), c.in)
        << c.size << " " << c.feather << " " << c.zoom << " at " << c.x << "," << c.y;
  EXPECT_FALSE(StrokeCallInBounds({false, 15, 3, 100, 0, 0}, QSize(0, 80)));
}

// A changed byte anywhere in a record (length, kind, checks or payload) ends the journal there
// as damage, and the records after it are still found and counted.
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
    EXPECT_TRUE(j.Damaged);
    EXPECT_FALSE(j.Torn);
    EXPECT_EQ(j.DamagedAfter, 1);
    EXPECT_EQ(j.LaterRecords, int(rs.size()) - 2);
    EXPECT_EQ(j.LaterStrokes, 2); // the shot's and the plate's strokes follow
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
  EXPECT_TRUE(ReadJournal(Encode({rs[1]})).Damaged);
  const TJournal twice = ReadJournal(Encode({rs[0], rs[1], rs[0]}));
  EXPECT_EQ(twice.Records.size(), 2u);
  EXPECT_TRUE(twice.Damaged);
  EXPECT_EQ(twice.Damage, jdOutOfPlace);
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
    EXPECT_TRUE(j.Damaged);
    EXPECT_EQ(j.Damage, jdRecordContent);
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
