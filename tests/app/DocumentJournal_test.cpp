// The document's stroke journal: what a crash leaves behind rebuilds exactly the pair the
// document held, through the document's own operations.
#include "app/Document.h"
#include "app/Journal.h"
#include "app/JournalFiles.h"
#include "app/JournalKeeper.h"
#include "app/JournalReplay.h"
#include "common/TestImages.h"
#include "imaging/Align.h"
#include "imaging/CleanPlate.h"
#include "imaging/CloneBrush.h"
#include "imaging/StrokePath.h"
#include "platform/ImageIO.h"
#include "support/Types.h"
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Brightloom;

namespace {

// What a document shows of its pair, for comparing a replay with the original.
struct TSeen
{
  QImage Source, Target, Painted;
  int Undo = 0, Redo = 0;
  bool Modified = false, Aligned = false;
  QString SourceName, TargetName;
  bool operator==(const TSeen&) const = default;
};

TSeen Seen(const TDocument& d, bool names = true)
{
  TSeen s;
  s.Source = d.Source().Image();
  s.Target = d.Target().Image();
  s.Painted = d.PaintSource().Image();
  s.Undo = d.UndoCount();
  s.Redo = d.RedoCount();
  s.Modified = d.Modified();
  s.Aligned = d.UsesAlignedSource();
  if (names) {
    s.SourceName = d.SourceFileName();
    s.TargetName = d.TargetFileName();
  }
  return s;
}

void PrintTo(const TSeen& s, std::ostream* os)
{
  const auto hash = [](const QImage& i) {
    return QCryptographicHash::hash(
               QByteArrayView(reinterpret_cast<const char*>(i.constBits()), i.sizeInBytes()),
               QCryptographicHash::Md5)
        .toHex()
        .left(8)
        .toStdString();
  };
  *os << "{undo " << s.Undo << " redo " << s.Redo << " modified " << s.Modified << " aligned "
      << s.Aligned << " target " << s.TargetName.toStdString() << " pixels " << hash(s.Target)
      << " source " << hash(s.Source) << "}";
}

// One byte in the middle of the file changed, its size and modification time (to the
// nanosecond) kept: only its content tells.
void ChangeInPlace(const QString& path)
{
  struct stat st;
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  QByteArray b = f.readAll();
  b[b.size() / 2] = char(b[b.size() / 2] ^ 0x55);
  ASSERT_TRUE(f.seek(0));
  ASSERT_EQ(f.write(b), b.size());
  f.close();
  const timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// A document with a journal keeper, as the window gives it one, or none until KeepJournal.
class TKeptDocument : public TDocument
{
public:
  using TDocument::TDocument;
  void KeepJournal(const QString& folder)
  {
    FKeeper = std::make_unique<TJournalKeeper>(*this, folder);
  }
  TJournalKeeper& Keeper() { return *FKeeper; }
  QString JournalFile() const { return FKeeper ? FKeeper->File() : QString(); }
  void FlushJournal() const
  {
    if (FKeeper) FKeeper->Flush();
  }
  void Restore(const QString& journal)
  {
    if (FKeeper)
      FKeeper->Restore(journal);
    else
      RestoreJournal(*this, journal);
  }

private:
  // Goes before the document it listens to.
  std::unique_ptr<TJournalKeeper> FKeeper;
};

TDab At(int x, int y, double size = 7)
{
  return {size, 2, 100, x, y};
}

class DocumentJournalTest : public ::testing::Test
{
protected:
  QTemporaryDir Dir;
  QString Folder, Src, Tgt;
  QImage SrcImage;

  void SetUp() override
  {
    ASSERT_TRUE(Dir.isValid());
    Folder = Dir.filePath(QStringLiteral("state"));
    SrcImage = Noise(40, 30, 7);
    Src = Save(QStringLiteral("src.png"), SrcImage);
    Tgt = Save(QStringLiteral("tgt.png"), Brighter(SrcImage));
  }

  // The same scene a little lighter: taken without a question.
  static QImage Brighter(QImage image)
  {
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < 3 * image.width(); ++x) {
        uint8_t& b = image.scanLine(y)[x];
        b = b < 252 ? b + 3 : b - 3;
      }
    return image;
  }

  QString Save(const QString& name, const QImage& image)
  {
    const QString path = Dir.filePath(name);
    SaveToFile(image, path, ioPNG);
    return path;
  }

  std::unique_ptr<TKeptDocument> Journalled(const QString& folder = QString())
  {
    auto d = std::make_unique<TKeptDocument>();
    d->KeepJournal(folder.isEmpty() ? Folder : folder);
    return d;
  }

  static void LoadPair(TDocument& d, const QString& src, const QString& tgt)
  {
    d.LoadSource(src);
    ASSERT_EQ(d.LoadTarget(tgt).Kind, TTargetLoad::tlLoaded);
  }

  static void Stroke(TDocument& d, std::initializer_list<QPoint> path, double size = 7)
  {
    d.BeginStroke();
    bool first = true;
    for (QPoint p : path) {
      if (first)
        d.Dab(At(p.x(), p.y(), size));
      else
        d.StrokeTo(At(p.x(), p.y(), size));
      first = false;
    }
    d.EndStroke();
  }

  // The pair rebuilt from the journal by a document of its own.
  static std::unique_ptr<TKeptDocument> Replayed(const QString& journal)
  {
    auto r = std::make_unique<TKeptDocument>([](const QImage&, const QString&, int) {});
    r->Restore(journal);
    return r;
  }

  // A journalled pair with two strokes, written out.
  std::unique_ptr<TKeptDocument> TwoStrokes()
  {
    auto d = Journalled();
    LoadPair(*d, Src, Tgt);
    Stroke(*d, {{5, 5}, {20, 9}});
    Stroke(*d, {{30, 20}});
    d->FlushJournal();
    return d;
  }

  QStringList StateFiles() const { return QDir(Folder).entryList(QDir::Files | QDir::Hidden); }
};

// Undo and redo walk the same steps in both: the history came back, not just the pixels.
void ExpectSameHistory(TDocument& a, TDocument& b)
{
  ASSERT_EQ(Seen(a), Seen(b));
  int steps = 0;
  while (a.CanUndo()) {
    a.Undo();
    b.Undo();
    ASSERT_EQ(Seen(a), Seen(b)) << "after undo " << ++steps;
  }
  while (a.CanRedo()) {
    a.Redo();
    b.Redo();
    ASSERT_EQ(Seen(a), Seen(b)) << "after redo";
  }
}

TEST_F(DocumentJournalTest, RestoresStrokesHistoryAndSaves)
{
  auto d = Journalled();
  LoadPair(*d, Src, Tgt);
  Stroke(*d, {{5, 5}, {20, 9}, {33, 25}});
  Stroke(*d, {{30, 4}});
  Stroke(*d, {{2, 28}, {12, 20}}, 11);
  d->Undo();
  d->Redo();
  d->Undo();
  d->SaveTarget(Dir.filePath(QStringLiteral("saved.png")), ioPNG);
  Stroke(*d, {{-30, -30}}); // off the image: no step, no record
  Stroke(*d, {{15, 15}, {16, 15}});
  d->FlushJournal();
  ASSERT_TRUE(d->Modified());

  auto r = Replayed(d->JournalFile());
  EXPECT_EQ(r->TargetFileName(), Dir.filePath(QStringLiteral("saved.png")));
  ExpectSameHistory(*d, *r);
}

// Past the undo limit: the steps the limit dropped stay dropped, the ones undone, redone and
// left on either stack come back exactly, whichever strokes the replay kept no history for.
TEST_F(DocumentJournalTest, LongHistoryComesBackWithItsDropsAndSteps)
{
  // Large enough that every stroke paints over pixels of its own and so makes a step.
  const QImage src = Noise(400, 300, 3);
  auto d = Journalled();
  LoadPair(*d, Save(QStringLiteral("big.png"), src),
           Save(QStringLiteral("bigt.png"), Brighter(src)));
  std::mt19937 rng(7);
  const auto strokes = [&](int n) {
    for (int i = 0; i < n; ++i) {
      const QPoint p(int(rng() % 390), int(rng() % 290));
      Stroke(*d, {p, p + QPoint(5, 3)}, 3);
    }
  };
  strokes(30);
  for (int i = 0; i < 4; ++i) d->Undo();
  d->Redo();
  strokes(TDocument::UndoLimit); // ends the redo stack and drops the oldest steps
  for (int i = 0; i < 5; ++i) d->Undo();
  d->Redo();
  d->Redo();
  strokes(3);
  d->Undo();
  d->Undo();
  d->FlushJournal();
  ASSERT_EQ(d->UndoCount(), TDocument::UndoLimit - 2);
  ASSERT_EQ(d->RedoCount(), 2);

  auto r = Replayed(d->JournalFile());
  ExpectSameHistory(*d, *r);
}

// A file changed in place that still decodes is found by its hash only after the replay: the
// document holds no pair again, as before the restore, and the journal stays for a later try.
TEST_F(DocumentJournalTest, ChangedFileFoundAfterTheReplayLeavesNoPair)
{
  const QString src = Dir.filePath(QStringLiteral("src.bmp")),
                tgt = Dir.filePath(QStringLiteral("tgt.bmp"));
  SaveToFile(SrcImage, src, ioBMP);
  SaveToFile(Brighter(SrcImage), tgt, ioBMP);
  auto d = Journalled();
  LoadPair(*d, src, tgt);
  Stroke(*d, {{5, 5}, {20, 9}});
  d->FlushJournal();
  ChangeInPlace(tgt);

  TKeptDocument r([](const QImage&, const QString&, int) {});
  r.MatchBrightness(true);
  const TSeen blank = Seen(r);
  try {
    r.Restore(d->JournalFile());
    ADD_FAILURE() << "restored";
  } catch (const EJournalRefused& e) {
    EXPECT_EQ(
        e.Message(),
        QStringLiteral("tgt.bmp has changed since the edits were made: they cannot be restored."));
  }
  EXPECT_EQ(Seen(r), blank);
  EXPECT_FALSE(r.HasSource());
  EXPECT_FALSE(r.HasTarget());
  EXPECT_TRUE(r.MatchingBrightness());
  EXPECT_TRUE(r.JournalFile().isEmpty());
  EXPECT_TRUE(QFile::exists(d->JournalFile()));
}

// Saving over a file the journal starts from makes the start again from the images: the
// restore is exact even though the file was saved lossy, and needs the old file no more.
TEST_F(DocumentJournalTest, SaveOverTheTargetStartsAgainFromTheImages)
{
  auto d = Journalled();
  LoadPair(*d, Src, Tgt);
  Stroke(*d, {{5, 5}, {20, 9}});
  Stroke(*d, {{30, 20}});
  d->SaveTarget(Tgt, ioJPEG);
  Stroke(*d, {{10, 25}, {25, 25}});
  d->FlushJournal();
  EXPECT_EQ(StateFiles().filter(QStringLiteral(".snapshot")).size(), 1); // the target's

  auto r = Replayed(d->JournalFile());
  EXPECT_EQ(Seen(*r).Target, Seen(*d).Target);
  EXPECT_TRUE(r->Modified());
  EXPECT_EQ(r->UndoCount(), 1); // the steps before the save stay with the window
  EXPECT_EQ(r->TargetFileName(), Tgt);
  EXPECT_EQ(r->TargetFileType(), ioJPEG);

  // Undo back past the save: the journal starts again from there.
  d->Undo();
  d->Undo();
  d->FlushJournal();
  r = Replayed(d->JournalFile());
  EXPECT_EQ(r->Target().Image(), d->Target().Image());
  EXPECT_EQ(r->Modified(), d->Modified());
  EXPECT_EQ(r->TargetFileName(), d->TargetFileName());
  EXPECT_EQ(r->RedoCount(), 0);
  // Only the start's snapshots are kept.
  EXPECT_EQ(StateFiles().filter(QStringLiteral(".snapshot")).size(), 1);
}

TEST_F(DocumentJournalTest, RefusesWhenAFileIsMissingOrChanged)
{
  struct TCase
  {
    const char* Name;
    std::function<void()> Change;
    QString Message;
  };
  const std::vector<TCase> cases = {
      {"content",
       [this] {
         QImage other = SrcImage;
         other.setPixel(3, 3, 0);
         Save(QStringLiteral("src.png"), other);
       },
       QStringLiteral("src.png has changed since the edits were made: they cannot be restored.")},
      {"time",
       [this] {
         QFile f(Tgt);
         ASSERT_TRUE(f.open(QIODevice::ReadWrite));
         f.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                       QFileDevice::FileModificationTime);
       },
       QStringLiteral("tgt.png has changed since the edits were made: they cannot be restored.")},
      {"missing", [this] { QFile::remove(Tgt); }, QString()}, // the message names the whole path
      // Found only by its hash, checked while the replay runs; the file no longer decodes.
      {"content in place", [this] { ChangeInPlace(Src); },
       QStringLiteral("src.png has changed since the edits were made: they cannot be restored.")},
  };
  for (const TCase& c : cases) {
    SetUp();
    auto d = Journalled();
    LoadPair(*d, Src, Tgt);
    Stroke(*d, {{5, 5}});
    d->FlushJournal();
    const QString journal = d->JournalFile();
    const QByteArray before = [&] {
      QFile f(journal);
      return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    c.Change();
    TKeptDocument r([](const QImage&, const QString&, int) {});
    try {
      r.Restore(journal);
      ADD_FAILURE() << c.Name << ": restored";
    } catch (const EJournalRefused& e) {
      const QString expected =
          c.Message.isEmpty()
              ? Tgt + QStringLiteral(" cannot be found: the edits cannot be restored.")
              : c.Message;
      EXPECT_EQ(e.Message(), expected) << c.Name;
    }
    EXPECT_FALSE(r.HasSource()) << c.Name; // nothing was loaded
    EXPECT_FALSE(r.HasTarget()) << c.Name;
    QFile f(journal);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before) << c.Name; // the journal is kept as it was
    d.reset();
  }
}

TEST_F(DocumentJournalTest, TornLastRecordLosesOnlyThatStroke)
{
  auto d = TwoStrokes();
  const TSeen two = Seen(*d);
  Stroke(*d, {{10, 25}, {25, 25}, {3, 3}});
  d->FlushJournal();
  const QString journal = d->JournalFile();
  QFile f(journal);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(f.resize(f.size() - 5));
  f.close();
  EXPECT_EQ(Seen(*Replayed(journal)), two);
}

// The journal goes with its pair: a new source, "No" to the save question, the document's end.
TEST_F(DocumentJournalTest, JournalEndsWithItsPair)
{
  auto d = Journalled();
  LoadPair(*d, Src, Tgt);
  Stroke(*d, {{5, 5}});
  d->FlushJournal();
  const QString first = d->JournalFile();
  EXPECT_TRUE(QFile::exists(first));
  EXPECT_TRUE(QFile::exists(LockFileOf(first)));

  d->LoadSource(Src);
  d->FlushJournal();
  EXPECT_TRUE(d->JournalFile().isEmpty());
  EXPECT_TRUE(StateFiles().isEmpty()) << StateFiles().join(u' ').toStdString();

  ASSERT_EQ(d->LoadTarget(Tgt).Kind, TTargetLoad::tlLoaded);
  Stroke(*d, {{5, 5}});
  EXPECT_TRUE(d->SavedIfEdited([] { return TSaveAnswer::No; }, [] { return false; }));
  d->FlushJournal();
  EXPECT_TRUE(StateFiles().isEmpty());

  // Editing on after "No" (the swap that asked it) journals again, from the images.
  d->Swap();
  d->FlushJournal();
  EXPECT_FALSE(d->JournalFile().isEmpty());
  auto r = Replayed(d->JournalFile());
  EXPECT_EQ(Seen(*r), Seen(*d));

  d.reset();
  EXPECT_TRUE(StateFiles().isEmpty()) << StateFiles().join(u' ').toStdString();
}

// A live document's journal is never offered: its lock is held.
TEST_F(DocumentJournalTest, LiveJournalsAreNotOrphans)
{
  auto a = Journalled(), b = Journalled();
  LoadPair(*a, Src, Tgt);
  LoadPair(*b, Src, Tgt);
  Stroke(*a, {{5, 5}});
  Stroke(*b, {{9, 9}});
  a->FlushJournal();
  b->FlushJournal();
  EXPECT_NE(a->JournalFile(), b->JournalFile());
  EXPECT_TRUE(FindOrphanJournals(Folder).empty());
}

TEST_F(DocumentJournalTest, UnwritableFolderIsToldOnceAndEditingGoesOn)
{
  const QString blocker = Dir.filePath(QStringLiteral("afile"));
  QFile(blocker).open(QIODevice::WriteOnly);
  auto d = Journalled(blocker + QStringLiteral("/state"));
  QStringList told;
  QObject::connect(&d->Keeper(), &TJournalKeeper::Failed,
                   [&](const QString& reason) { told << reason; });
  LoadPair(*d, Src, Tgt);
  for (int i = 0; i < 3; ++i) Stroke(*d, {{5 + 9 * i, 5}});
  d->Undo();
  d->SaveTarget(Dir.filePath(QStringLiteral("out.png")), ioPNG);
  Stroke(*d, {{20, 20}});
  d->FlushJournal();
  QCoreApplication::processEvents();
  ASSERT_EQ(told.size(), 1);
  EXPECT_TRUE(told[0].contains(blocker)) << told[0].toStdString();
  EXPECT_TRUE(d->Modified());
  EXPECT_EQ(d->UndoCount(), 3);
}

// An alignment is journalled as its numbers, made again from the images it started from,
// even when the target was painted while it ran.
TEST_F(DocumentJournalTest, AlignmentIsReplayedFromItsNumbers)
{
  auto d = Journalled();
  LoadPair(*d, Src, Tgt);
  Stroke(*d, {{5, 5}});
  d->BeginAlignment();
  const QImage from = d->Source().Image(), onto = d->Target().Image();
  Stroke(*d, {{0, 0}, {0, 29}}); // along the edge the shifted source does not cover
  const THomography h = {1, 0, 2.5, 0, 1, -1.25, 0, 0, 1};
  ASSERT_TRUE(d->SetAlignedSource(WarpToTarget(from, onto, h), d->Pair(), h, TWarpFilter::Bicubic));
  Stroke(*d, {{1, 1}, {8, 20}});
  d->UseAlignedSource(false);
  Stroke(*d, {{30, 3}});
  d->UseAlignedSource(true);
  Stroke(*d, {{20, 10}, {39, 29}});
  d->FlushJournal();
  EXPECT_TRUE(StateFiles().filter(QStringLiteral(".snapshot")).isEmpty());
  auto r = Replayed(d->JournalFile());
  ExpectSameHistory(*d, *r);
}

// The journal stays small: the pointer path, not the dabs laid along it.
TEST_F(DocumentJournalTest, AtMostSixteenBytesPerDab)
{
  QImage big = Noise(400, 300, 3);
  const QString src = Save(QStringLiteral("bs.png"), big),
                tgt = Save(QStringLiteral("bt.png"), Brighter(big));
  auto d = Journalled();
  LoadPair(*d, src, tgt);
  d->FlushJournal();
  const qint64 before = QFileInfo(d->JournalFile()).size();
  std::mt19937 rng(5);
  size_t dabs = 0;
  for (int s = 0; s < 20; ++s) {
    QPoint p(int(rng() % 400), int(rng() % 300));
    const double size = 10 + rng() % 30;
    d->BeginStroke();
    d->Dab(At(p.x(), p.y(), size));
    ++dabs;
    for (int m = 0; m < 60; ++m) {
      // A pointer reported every few pixels, as a hand moves it.
      const QPoint next(std::clamp(p.x() + int(rng() % 13) - 6, 0, 399),
                        std::clamp(p.y() + int(rng() % 13) - 6, 0, 299));
      dabs += StrokeDabs(p, next, DabSize(size, 2, 100).R).size();
      d->StrokeTo(At(next.x(), next.y(), size));
      p = next;
    }
    d->EndStroke();
  }
  d->FlushJournal();
  const double perDab = double(QFileInfo(d->JournalFile()).size() - before) / double(dabs);
  EXPECT_LE(perDab, 16.0) << dabs << " dabs";
}

// ---- The model: random edits, the process killed at a random point -----------------------

struct TOp
{
  enum TKind { Stroke, Undo, Redo, Swap, SaveNew, SaveOver, Align, ToggleAligned, Match };
  TKind Kind = Stroke;
  std::vector<QPoint> Path;
  double Size = 7;
  int Number = 0;
};

std::vector<TOp> RandomOps(uint32_t seed, int count)
{
  std::mt19937 rng(seed);
  std::vector<TOp> ops;
  for (int i = 0; i < count; ++i) {
    TOp op;
    const uint32_t k = rng() % 21;
    op.Kind = k < 9    ? TOp::Stroke
              : k < 12 ? TOp::Undo
              : k < 14 ? TOp::Redo
              : k < 15 ? TOp::Swap
              : k < 16 ? TOp::SaveNew
              : k < 17 ? TOp::SaveOver
              : k < 19 ? TOp::Align
              : k < 20 ? TOp::ToggleAligned
                       : TOp::Match;
    const int n = 1 + int(rng() % 5);
    for (int j = 0; j < n; ++j) op.Path.emplace_back(int(rng() % 50) - 5, int(rng() % 40) - 5);
    op.Size = 3 + rng() % 12;
    op.Number = i;
    ops.push_back(op);
  }
  return ops;
}

// A gentle field of light that differs by channel and across the frame.
TGainField SomeLight(double strength)
{
  TGainField f;
  for (int c = 0; c < 3; ++c) {
    f.C[size_t(c)][0] = 0.01 * (c + 1) * (strength - 8);
    f.C[size_t(c)][1] = 0.03 * (c - 1);
  }
  return f;
}

// Between is called where an op leaves a state of its own on the way (a stroke painted while
// an alignment runs is journalled before the alignment arrives).
void Apply(TDocument& d, const TOp& op, const QString& dir,
           const std::function<void()>& between = nullptr)
{
  const auto stroke = [&] {
    d.BeginStroke();
    for (size_t j = 0; j < op.Path.size(); ++j) {
      const TDab dab = At(op.Path[j].x(), op.Path[j].y(), op.Size);
      if (j == 0)
        d.Dab(dab);
      else
        d.StrokeTo(dab);
    }
    d.EndStroke();
  };
  switch (op.Kind) {
  case TOp::Stroke:
    stroke();
    break;
  case TOp::Undo:
    d.Undo();
    break;
  case TOp::Redo:
    d.Redo();
    break;
  case TOp::Swap:
    d.Swap();
    break;
  case TOp::SaveNew:
    d.SaveTarget(QDir(dir).filePath(QStringLiteral("out%1.png").arg(op.Number)), ioPNG);
    break;
  case TOp::SaveOver: // lossy, over whichever file the target has
    d.SaveTarget(d.TargetFileName(), ioJPEG);
    break;
  case TOp::Align: {
    d.BeginAlignment();
    const QImage from = d.Source().Image(), onto = d.Target().Image();
    stroke(); // painted while the alignment runs
    if (between) between();
    const THomography h = {1, 0, op.Size / 5, 0, 1, -op.Size / 7, 0, 0, 1};
    d.SetAlignedSource(WarpToTarget(from, onto, h), d.Pair(), h, TWarpFilter::Bicubic);
    break;
  }
  case TOp::ToggleAligned:
    d.UseAlignedSource(!d.UsesAlignedSource());
    break;
  case TOp::Match: // a field for the pair first, then matching turned off and on
    if (!d.BrightnessMatch())
      d.SetBrightnessMatch(SomeLight(op.Size), d.Pair());
    else
      d.MatchBrightness(!d.MatchingBrightness());
    break;
  }
}

// The source the brush painted from was matched in brightness: the field's numbers and each
// turn of matching are replayed, also after the journal started again from the images.
TEST_F(DocumentJournalTest, BrightnessMatchIsReplayed)
{
  auto d = Journalled();
  d->MatchBrightness(true);
  LoadPair(*d, Src, Tgt);
  Stroke(*d, {{5, 5}, {20, 12}});
  ASSERT_TRUE(d->SetBrightnessMatch(SomeLight(12), d->Pair()));
  ASSERT_TRUE(d->UsesBrightnessMatch());
  Stroke(*d, {{10, 20}, {30, 22}});
  const THomography h = {1, 0, 2.5, 0, 1, -1.5, 0, 0, 1};
  d->BeginAlignment();
  ASSERT_TRUE(d->SetAlignedSource(WarpToTarget(d->Source().Image(), d->Target().Image(), h),
                                  d->Pair(), h, TWarpFilter::Bicubic));
  Stroke(*d, {{30, 5}, {12, 25}});
  d->MatchBrightness(false);
  Stroke(*d, {{2, 2}, {8, 28}});
  d->MatchBrightness(true);
  d->Undo();
  d->FlushJournal();
  auto r = Replayed(d->JournalFile());
  EXPECT_EQ(Seen(*r), Seen(*d));
  EXPECT_EQ(r->BrightnessMatch(), d->BrightnessMatch());
  EXPECT_TRUE(r->UsesBrightnessMatch());

  // A save over the target's file starts the journal again; the match follows the new start.
  d->SaveTarget(d->TargetFileName(), ioPNG);
  Stroke(*d, {{25, 25}, {35, 10}});
  d->FlushJournal();
  ASSERT_FALSE(ReadJournalFile(d->JournalFile()).Snapshots().empty());
  r = Replayed(d->JournalFile());
  // The history starts again with the new start; the pixels are the same.
  EXPECT_EQ(r->Target().Image(), d->Target().Image());
  EXPECT_EQ(r->PaintSource().Image(), d->PaintSource().Image());
  EXPECT_TRUE(r->UsesBrightnessMatch());
}

TEST_F(DocumentJournalTest, KilledAtAnyPointReplaysTheLastWholeRecord)
{
  constexpr int Runs = 12, Ops = 30;
  std::mt19937 rng(20261213);
  for (int run = 0; run < Runs; ++run) {
    const QString dir = Dir.filePath(QStringLiteral("run%1").arg(run));
    QDir().mkpath(dir);
    const QString state = QDir(dir).filePath(QStringLiteral("state"));
    const QString src = QDir(dir).filePath(QStringLiteral("src.png"));
    const QString tgt = QDir(dir).filePath(QStringLiteral("tgt.png"));
    SaveToFile(SrcImage, src, ioPNG);
    SaveToFile(Brighter(SrcImage), tgt, ioPNG);
    const std::vector<TOp> ops = RandomOps(1000 + run, Ops);

    // The model: the same edits on a document that writes nothing, its state after each, and
    // the states each op passes through on the way.
    std::vector<TSeen> model;
    std::vector<std::vector<TSeen>> within(ops.size() + 1);
    {
      TDocument m([](const QImage&, const QString&, int) {});
      LoadPair(m, src, tgt);
      model.push_back(Seen(m, false));
      for (const TOp& op : ops) {
        Apply(m, op, dir, [&] { within[model.size()].push_back(Seen(m, false)); });
        model.push_back(Seen(m, false));
      }
    }

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      try {
        TKeptDocument d;
        d.KeepJournal(state);
        // The folder is writable: a journal that stops being written is a fault.
        QObject::connect(&d.Keeper(), &TJournalKeeper::Failed, [](const QString& reason) {
          std::fprintf(stderr, "journal failed: %s\n", qPrintable(reason));
          _exit(5);
        });
        d.LoadSource(src);
        d.LoadTarget(tgt);
        for (int i = 0; i < Ops; ++i) {
          Apply(d, ops[size_t(i)], dir);
          d.FlushJournal();
          QCoreApplication::processEvents();
          if (write(fds[1], &i, sizeof i) != sizeof i) _exit(3);
        }
        // Waits for its end with the document alive: a killed process runs no destructor.
        for (;;) pause();
      } catch (...) {
        _exit(4);
      }
    }
    close(fds[1]);
    // Killed after a random op was reported, a random moment later: often within a write.
    const int killAfter = int(rng() % Ops) - 1;
    int last = -1, got = 0;
    while (last < killAfter && read(fds[0], &got, sizeof got) == sizeof got) last = got;
    usleep(rng() % 2500);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "run " << run << " ended itself: " << status;
    while (read(fds[0], &got, sizeof got) == sizeof got) last = got;
    close(fds[0]);

    std::vector<TOrphanJournal> orphans = FindOrphanJournals(state);
    if (orphans.empty()) {
      // Killed before the start was in place: nothing was edited yet.
      EXPECT_EQ(last, -1) << "run " << run;
      continue;
    }
    ASSERT_EQ(orphans.size(), 1u) << "run " << run;
    auto r = Replayed(orphans[0].Path);
    // A journal started again from the images (a save over its file, an undo back past that)
    // brings back the steps since then only; otherwise the whole history.
    const bool restarted = !ReadJournalFile(orphans[0].Path).Snapshots().empty();
    const auto same = [&](TSeen replayed, TSeen m) {
      if (restarted) {
        if (replayed.Undo > m.Undo || replayed.Redo > m.Redo) return false;
        replayed.Undo = m.Undo;
        replayed.Redo = m.Redo;
      }
      return replayed == m;
    };
    // The ops reported were on the disk; the next one may have been too, wholly or in part.
    const TSeen replayed = Seen(*r, false);
    const size_t done = size_t(last + 1);
    bool matches = same(replayed, model[done]);
    if (done + 1 < model.size()) {
      matches = matches || same(replayed, model[done + 1]);
      for (const TSeen& s : within[done + 1]) matches = matches || same(replayed, s);
    }
    EXPECT_TRUE(matches) << "run " << run << " after op " << last << ": "
                         << ::testing::PrintToString(replayed) << " model "
                         << ::testing::PrintToString(model[done]);
  }
}

} // namespace

// Each stroke replays from the shot it was painted from; the shots' alignments and the plate
// are made again from the target as it was when their work began, also after a new start.
TEST_F(DocumentJournalTest, SeveralShotsAreReplayed)
{
  const QImage base = Brighter(SrcImage);
  // Shots that each differ from the target in one place.
  QImage two = base.copy(), three = base.copy();
  for (int y = 10; y < 20; ++y)
    for (int x = 10; x < 20; ++x) {
      two.setPixel(x, y, qRgb(250, 10, 10));
      three.setPixel(x + 15, y, qRgb(10, 250, 10));
    }
  const QString shot2 = Save(QStringLiteral("two.png"), two);
  const QString shot3 = Save(QStringLiteral("three.png"), three);
  auto d = Journalled();
  LoadPair(*d, Src, Tgt);
  ASSERT_EQ(d->AddShot(shot2).Kind, TTargetLoad::tlLoaded);
  ASSERT_EQ(d->AddShot(shot3).Kind, TTargetLoad::tlLoaded);
  Stroke(*d, {{5, 5}});
  ASSERT_TRUE(d->ChooseShot(2));
  Stroke(*d, {{12, 12}, {18, 14}});

  // Work begins, the target is painted meanwhile, and the results arrive.
  const uint64_t work = d->BeginShotWork();
  const QImage onto = d->Target().Image();
  ASSERT_TRUE(d->ChooseShot(3));
  Stroke(*d, {{30, 12}});
  const THomography h2 = {1, 0, 1.5, 0, 1, -0.75, 0, 0, 1}, h3 = {1, 0, -1, 0, 1, 2, 0, 0, 1};
  for (auto [n, h] : {std::pair{2, h2}, std::pair{3, h3}})
    ASSERT_TRUE(d->SetShotAlignment(d->Shots().At(n).Id, d->Pair(), work, h, TWarpFilter::Bicubic,
                                    WarpToTarget(d->Shots().At(n).Image, onto, h)));
  // The source takes part in the plate with a fit of its own, the brush still paints it as it is.
  const THomography h1 = {1, 0, -0.5, 0, 1, 1, 0, 0, 1};
  ASSERT_TRUE(d->SetShotAlignment(TShots::SourceId, d->Pair(), work, h1, TWarpFilter::Bicubic,
                                  WarpToTarget(SrcImage, onto, h1)));
  EXPECT_EQ(d->PlateInputs()[0].H, h1);
  EXPECT_FALSE(d->UsesAlignedSource());
  Stroke(*d, {{0, 0}, {0, 29}}); // along the edge the shifted shot holds the target's pixels
  const uint64_t generation = d->Shots().Generation();
  const uint64_t plateWork = d->BeginShotWork();
  const QImage plate = CleanPlate(d->Target().Image(), d->PlateInputs());
  ASSERT_TRUE(d->ChooseShot(TShots::Plate));
  Stroke(*d, {{14, 14}, {28, 14}});
  ASSERT_TRUE(d->SetCleanPlate(plate, generation, plateWork));
  Stroke(*d, {{14, 14}, {28, 14}});
  d->Undo();
  Stroke(*d, {{20, 20}});
  d->FlushJournal();
  {
    auto r = Replayed(d->JournalFile());
    EXPECT_EQ(r->ShotCount(), 3);
    EXPECT_EQ(r->ChosenShot(), TShots::Plate);
    EXPECT_EQ(r->Shots().PlateImage(), plate);
    ExpectSameHistory(*d, *r);
  }

  // A save over the target starts the journal again: the shots follow the start, their copies
  // made again from the target as it is, and the plate waits for its work.
  d->SaveTarget(Tgt, ioPNG);
  EXPECT_FALSE(d->Shots().HasPlate());
  ASSERT_TRUE(d->RemoveShot(3));
  ASSERT_TRUE(d->ChooseShot(2));
  Stroke(*d, {{1, 1}, {1, 28}});
  d->FlushJournal();
  auto r = Replayed(d->JournalFile());
  EXPECT_EQ(r->ShotCount(), 2);
  EXPECT_EQ(r->Shots().At(2).Aligned, d->Shots().At(2).Aligned);
  EXPECT_EQ(r->ChosenShot(), 2);
  EXPECT_EQ(r->Target().Image(), d->Target().Image());
  EXPECT_EQ(r->UndoCount(), 1); // the steps before the save stay with the window
}

// A swap with a shot and the shots' light come back too: the edited target that went into the
// shot's place, the matched copies the brush painted from, and after a new start (a save) the
// edited shot from a snapshot of its own.
TEST_F(DocumentJournalTest, ShotSwapsAndMatchedShotsAreReplayed)
{
  const QImage base = Brighter(SrcImage);
  const auto flat = [](double gain) {
    TGainField f;
    for (auto& channel : f.C) channel[0] = std::log(gain);
    return f;
  };
  const TGainField darker = flat(0.85), back = flat(1 / 0.85);
  const QImage dim = ApplyGainField(base, darker, base.format());
  const QString shot2 = Save(QStringLiteral("dim.png"), dim);
  auto d = Journalled();
  LoadPair(*d, Src, Tgt);
  ASSERT_EQ(d->AddShot(shot2).Kind, TTargetLoad::tlNeedsConfirmation); // in other light
  d->ConfirmShot(true);
  d->MatchBrightness(true);
  const uint64_t work = d->BeginShotWork();
  const THomography h = {1, 0, 1, 0, 1, -1, 0, 0, 1};
  ASSERT_TRUE(d->SetShotAlignment(d->Shots().At(2).Id, d->Pair(), work, h, TWarpFilter::Bicubic,
                                  WarpToTarget(dim, d->Target().Image(), h), back));
  ASSERT_TRUE(d->ChooseShot(2));
  Stroke(*d, {{0, 0}, {10, 29}}); // across the border the shot was moved off
  const QImage edited = d->Target().Image().copy();

  // The edited target goes into the shot's place, the shot's file becomes the target.
  d->Swap();
  EXPECT_EQ(d->TargetFileName(), shot2);
  EXPECT_FALSE(d->Modified());
  EXPECT_EQ(d->Shots().At(2).Image, edited);
  EXPECT_TRUE(d->Shots().At(2).Edited);
  const uint64_t again = d->BeginShotWork();
  ASSERT_TRUE(d->SetShotAlignment(d->Shots().At(2).Id, d->Pair(), again, IdentityHomography,
                                  TWarpFilter::Bicubic, edited, darker));
  Stroke(*d, {{20, 10}});
  d->FlushJournal();
  {
    auto r = Replayed(d->JournalFile());
    EXPECT_EQ(r->Shots().At(2).Image, edited);
    EXPECT_EQ(r->Shots().At(2).Gain, darker);
    EXPECT_EQ(r->PaintSource().Image(), d->PaintSource().Image());
    ExpectSameHistory(*d, *r);
  }

  // A save starts the journal again while the shot holds edits no file has.
  d->SaveTarget(Dir.filePath(QStringLiteral("out.png")), ioPNG);
  Stroke(*d, {{30, 5}});
  d->FlushJournal();
  auto r = Replayed(d->JournalFile());
  EXPECT_EQ(r->Shots().At(2).Image, edited);
  EXPECT_TRUE(r->Shots().At(2).Edited);
  EXPECT_EQ(r->PaintSource().Image(), d->PaintSource().Image());
  EXPECT_EQ(Seen(*r), Seen(*d));
  // Swapped back, the edits are the target's again and still unsaved.
  for (TDocument* doc : {d.get(), r.get()}) {
    doc->Swap();
    EXPECT_EQ(doc->Target().Image(), edited);
    EXPECT_TRUE(doc->Modified());
    EXPECT_EQ(doc->TargetFileName(), Tgt);
  }
}

namespace {

QByteArray ReadAll(const QString& path)
{
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

TJournalRecord StrokeRecord(std::vector<TStrokeCall> calls)
{
  TJournalRecord r;
  r.Kind = rkStroke;
  r.Modified = true;
  r.Calls = std::move(calls);
  return r;
}

TJournalRecord HashRecord(const QImage& target)
{
  TJournalRecord r;
  r.Kind = rkTargetHash;
  r.Modified = true;
  r.Hash = PixelHash(target);
  return r;
}

} // namespace

// Every byte of a small journal changed in turn: the reader reports the damage, or the replay
// refuses it, or what is replayed is exactly the intact target. Never an earlier state unsaid.
TEST_F(DocumentJournalTest, NoChangedByteRestoresAnEarlierStateUnsaid)
{
  const QImage src = Noise(32, 32, 5);
  const QString s = Save(QStringLiteral("s32.png"), src), t = Save("t32.png", Brighter(src));
  auto d = Journalled();
  LoadPair(*d, s, t);
  Stroke(*d, {{3, 3}, {12, 5}});
  Stroke(*d, {{20, 20}});
  Stroke(*d, {{28, 4}, {20, 10}, {25, 30}});
  Stroke(*d, {{6, 26}});
  Stroke(*d, {{16, 16}, {18, 12}});
  d->Undo();
  d->FlushJournal();
  const QImage intact = d->Target().Image();
  const QByteArray whole = ReadAll(d->JournalFile());
  ASSERT_FALSE(whole.isEmpty());
  const QString file = Dir.filePath(QStringLiteral("sweep.journal"));
  int told = 0, exact = 0;
  for (qsizetype at = 0; at < whole.size(); ++at) {
    QByteArray b = whole;
    b[at] = char(b[at] ^ 0x41);
    TJournal j;
    try {
      j = ReadJournal(b);
    } catch (const EInOutError&) {
      ++told; // not a journal at all
      continue;
    }
    if (j.Damaged) {
      ++told;
      continue;
    }
    ASSERT_FALSE(j.Torn) << "byte " << at << ": a changed byte taken for a crash's tail";
    TDocument r([](const QImage&, const QString&, int) {});
    try {
      ReplayJournal(r, j, file);
    } catch (const EInOutError&) {
      ++told;
      continue;
    }
    ASSERT_EQ(r.Target().Image(), intact) << "byte " << at;
    ++exact;
  }
  EXPECT_EQ(told + exact, whole.size());
  EXPECT_GT(told, 0);
}

// A stroke no window can make (a jump of 10^8 pixels) is damage: refused before anything is
// painted, with the strokes before it and after it told; restored up to it on request.
TEST_F(DocumentJournalTest, StrokeOutOfBoundsIsDamage)
{
  auto d = TwoStrokes();
  const TSeen two = Seen(*d);
  QByteArray bytes = ReadAll(d->JournalFile());
  bytes += EncodeRecord(StrokeRecord({{false, 7, 2, 100, 5, 5}, {true, 7, 2, 100, 100000000, 5}}));
  bytes += EncodeRecord(StrokeRecord({{false, 7, 2, 100, 10, 10}}));
  const QString journal = Dir.filePath(QStringLiteral("jump.journal"));
  WriteAll(journal, bytes);

  TDocument r([](const QImage&, const QString&, int) {});
  try {
    RestoreJournal(r, journal);
    FAIL() << "replayed";
  } catch (const EJournalDamaged& e) {
    EXPECT_EQ(e.Strokes(), 2);
    EXPECT_EQ(e.AllStrokes(), 3);
    EXPECT_TRUE(e.Message().contains(QStringLiteral("damaged after record 3 (stroke 2)")))
        << e.Message().toStdString();
  }
  EXPECT_FALSE(r.HasTarget());
  // The keeper restores up to the damage, and reads the file only.
  auto k = std::make_unique<TKeptDocument>([](const QImage&, const QString&, int) {});
  k->KeepJournal(Dir.filePath(QStringLiteral("other")));
  k->Restore(journal);
  EXPECT_EQ(Seen(*k), two);
  EXPECT_EQ(ReadAll(journal), bytes);
}

TEST(DocumentJournal, BoundedJournalCutsAtTheFirstStrokeOutOfBounds)
{
  TJournal j;
  j.Records.resize(1);
  j.Records[0].Kind = rkStart;
  const TStrokeCall in{false, 15, 3, 100, 10, 10};
  const std::vector<TJournalRecord> tail = {StrokeRecord({in}), HashRecord(QImage()),
                                            StrokeRecord({in, {true, 15, 3, 100, 116, 10}}),
                                            StrokeRecord({in}), HashRecord(QImage())};
  j.Records.insert(j.Records.end(), tail.begin(), tail.end());
  const TJournal cut = BoundedJournal(j, QSize(100, 80)); // radius 15 and a pixel: x <= 115
  EXPECT_EQ(cut.Records.size(), 3u);
  EXPECT_TRUE(cut.Damaged);
  EXPECT_EQ(cut.DamagedAfter, 3);
  EXPECT_EQ(cut.LaterRecords, 2);
  EXPECT_EQ(cut.LaterStrokes, 1);
  // Already damaged: what the reader found later counts too.
  j.Damaged = true;
  j.LaterRecords = 4;
  j.LaterStrokes = 2;
  EXPECT_EQ(BoundedJournal(j, QSize(100, 80)).LaterStrokes, 3);
  j.Records[3].Calls[1].X = 115;
  const TJournal whole = BoundedJournal(j, QSize(100, 80));
  EXPECT_EQ(whole.Records, j.Records);
  EXPECT_EQ(whole.LaterStrokes, 2);
}

// Positions far outside, as the pointer reaches while the button is held: only the pixels
// inside are painted, at the cost of those, and the journal holds what was painted.
TEST_F(DocumentJournalTest, FarPositionsPaintOnlyInsideAndReplay)
{
  auto d = Journalled();
  LoadPair(*d, Src, Tgt);
  auto near = Journalled(Dir.filePath(QStringLiteral("near")));
  LoadPair(*near, Src, Tgt);
  // Straight across the image's row 12, from far outside to far outside, and a dab beyond.
  d->BeginStroke();
  d->Dab(At(-2000000000, 12));
  d->StrokeTo(At(2000000000, 12));
  d->Dab(At(5, INT32_MIN));
  d->EndStroke();
  // The same stroke from just beyond the dab's reach (radius 7 and a pixel).
  Stroke(*near, {{-8, 12}, {47, 12}});
  EXPECT_EQ(d->Target().Image(), near->Target().Image());
  EXPECT_NE(d->Target().Image(), Brighter(SrcImage));
  d->FlushJournal();
  const TJournal j = ReadJournalFile(d->JournalFile());
  ASSERT_EQ(j.Records.size(), 2u);
  for (const TStrokeCall& c : j.Records[1].Calls)
    EXPECT_TRUE(StrokeCallInBounds(c, QSize(40, 30))) << c.X << "," << c.Y;
  ExpectSameHistory(*d, *Replayed(d->JournalFile()));
}

// The recorded hashes are compared with the target the replay rebuilt, the light replay's too
// (undone strokes it keeps no tiles for); a picture that differs is refused, naming the stroke.
TEST_F(DocumentJournalTest, TargetHashesAreCompared)
{
  auto d = TwoStrokes();
  Stroke(*d, {{10, 25}, {25, 25}});
  d->Undo();
  d->FlushJournal();
  const QByteArray bytes = ReadAll(d->JournalFile());
  const QString journal = Dir.filePath(QStringLiteral("hashed.journal"));
  WriteAll(journal, bytes + EncodeRecord(HashRecord(d->Target().Image())));
  ExpectSameHistory(*d, *Replayed(journal));

  QImage other = d->Target().Image();
  other.setPixel(0, 0, other.pixel(0, 0) ^ 1);
  WriteAll(journal, bytes + EncodeRecord(HashRecord(other)));
  TDocument r([](const QImage&, const QString&, int) {});
  try {
    RestoreJournal(r, journal);
    FAIL() << "replayed";
  } catch (const EJournalRefused& e) {
    EXPECT_TRUE(e.Message().startsWith(
        QStringLiteral("The restored picture differs from the edits after stroke 3: ")))
        << e.Message().toStdString();
  }
  EXPECT_FALSE(r.HasTarget());
}

// A journal damaged in its second record is never taken over (which would cut it at the
// damage): refused whole, it keeps every byte, and restored from aside up to the damage the
// pair keeps a journal of its own.
TEST_F(DocumentJournalTest, DamagedJournalIsNeverCut)
{
  auto d = Journalled();
  LoadPair(*d, Src, Tgt);
  Stroke(*d, {{5, 5}, {20, 9}});
  d->FlushJournal();
  const TSeen one = Seen(*d);
  Stroke(*d, {{30, 20}});
  Stroke(*d, {{10, 25}, {25, 25}});
  d->FlushJournal();
  QByteArray bytes = ReadAll(d->JournalFile());
  const TJournal read = ReadJournal(bytes);
  ASSERT_EQ(read.Records.size(), 4u);
  const qsizetype third = JournalHeader().size() + EncodeRecord(read.Records[0]).size() +
                          EncodeRecord(read.Records[1]).size();
  bytes[third + 12] = char(bytes[third + 12] ^ 0x10);
  const QString folder = Dir.filePath(QStringLiteral("crashed"));
  ASSERT_TRUE(QDir().mkpath(folder));
  ASSERT_TRUE(
      QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  const QString journal = folder + QStringLiteral("/1.journal");
  WriteAll(journal, bytes);
  ASSERT_TRUE(ReadJournal(bytes).Damaged);

  auto k = Journalled(Dir.filePath(QStringLiteral("k")));
  EXPECT_THROW(k->Keeper().Restore(journal, TFileLock::TryLock(LockFileOf(journal))),
               EJournalDamaged);
  EXPECT_EQ(ReadAll(journal), bytes);
  EXPECT_FALSE(k->HasTarget());

  const QString aside = SetJournalAside(journal);
  k->Restore(aside);
  EXPECT_EQ(Seen(*k), one);
  Stroke(*k, {{33, 3}});
  k->FlushJournal();
  EXPECT_NE(k->JournalFile(), aside);
  EXPECT_FALSE(k->JournalFile().isEmpty());
  EXPECT_EQ(ReadAll(aside), bytes);
}

// A save as another type comes back with its name and type; a brush that changed only with
// the zoom is journalled and replays to the same pixels.
TEST_F(DocumentJournalTest, SaveTypeAndZoomAloneAreReplayed)
{
  auto d = Journalled();
  LoadPair(*d, Src, Tgt);
  Stroke(*d, {{5, 5}});
  const QString jpeg = Dir.filePath(QStringLiteral("saved.jpg"));
  d->SaveTarget(jpeg, ioJPEG);
  d->BeginStroke();
  d->Dab({9, 2, 100, 10, 10});
  d->StrokeTo({9, 2, 50, 20, 10});
  d->StrokeTo({9, 2, 400, 30, 20});
  d->EndStroke();
  d->FlushJournal();
  const TJournal j = ReadJournalFile(d->JournalFile());
  ASSERT_EQ(j.Records.back().Kind, rkStroke);
  const std::vector<TStrokeCall> calls = {
      {false, 9, 2, 100, 10, 10}, {true, 9, 2, 50, 20, 10}, {true, 9, 2, 400, 30, 20}};
  EXPECT_EQ(j.Records.back().Calls, calls);
  auto r = Replayed(d->JournalFile());
  EXPECT_EQ(r->TargetFileName(), jpeg);
  EXPECT_EQ(r->TargetFileType(), ioJPEG);
  ExpectSameHistory(*d, *r);
}
