// The journal keeper in real use: the files it names, the target's hashes among the strokes,
// the folder it writes in, and a save racing the start's reading of the file it replaces.
#include "app/Document.h"
#include "app/Journal.h"
#include "app/JournalFiles.h"
#include "app/JournalKeeper.h"
#include "app/JournalReplay.h"
#include "common/TestImages.h"
#include "platform/ImageIO.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Brightloom;

namespace {

// The same scene a little lighter: taken as a target without a question.
QImage Brighter(QImage image)
{
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < 3 * image.width(); ++x) {
      uint8_t& b = image.scanLine(y)[x];
      b = b < 252 ? b + 3 : b - 3;
    }
  return image;
}

// The working folder changed for a while, as a user starting the program elsewhere does.
class TWorkingFolder
{
public:
  explicit TWorkingFolder(const QString& folder) : FOld(QDir::currentPath())
  {
    EXPECT_TRUE(QDir::setCurrent(folder));
  }
  ~TWorkingFolder() { QDir::setCurrent(FOld); }

private:
  QString FOld;
};

mode_t ModeOf(const QString& path)
{
  struct stat st;
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class JournalKeeperTest : public ::testing::Test
{
protected:
  QTemporaryDir Dir;
  QString Photos, Folder, Src, Tgt;
  QImage SrcImage;
  std::unique_ptr<TDocument> Doc;
  std::unique_ptr<TJournalKeeper> Keeper;
  QStringList Failures;

  void SetUp() override
  {
    ASSERT_TRUE(Dir.isValid());
    Photos = Dir.filePath(QStringLiteral("photos"));
    Folder = Dir.filePath(QStringLiteral("state"));
    ASSERT_TRUE(QDir().mkpath(Photos));
    SrcImage = Noise(120, 90, 7);
    Src = QDir(Photos).filePath(QStringLiteral("a.png"));
    Tgt = QDir(Photos).filePath(QStringLiteral("b.png"));
    SaveToFile(SrcImage, Src, ioPNG);
    SaveToFile(Brighter(SrcImage), Tgt, ioPNG);
    Doc = std::make_unique<TDocument>();
  }
  void TearDown() override
  {
    Keeper.reset(); // before the document it listens to
    Doc.reset();
  }

  void Keep(TJournalKeeper::TOptions options = {})
  {
    Keeper = std::make_unique<TJournalKeeper>(*Doc, Folder, std::move(options));
    QObject::connect(Keeper.get(), &TJournalKeeper::Failed,
                     [this](const QString& reason) { Failures << reason; });
  }
  void Load(const QString& src, const QString& tgt)
  {
    Doc->LoadSource(src);
    ASSERT_EQ(Doc->LoadTarget(tgt).Kind, TTargetLoad::tlLoaded);
  }
  // One dab somewhere new on the target.
  void Stroke(int i)
  {
    Doc->BeginStroke();
    Doc->Dab({5, 1, 100, (i * 37) % 120, (i * 23) % 90});
    Doc->EndStroke();
  }
  // Everything journalled is on the disk, and what the writer told was heard.
  void Settle()
  {
    Keeper->Flush();
    QCoreApplication::processEvents();
    Keeper->Flush();
    QCoreApplication::processEvents();
  }
  TJournal Written()
  {
    Settle();
    return ReadJournalFile(Keeper->File());
  }
};

// Started from the photos' folder with relative names, the journal names every file by its
// canonical path, and replays from any other working folder.
TEST_F(JournalKeeperTest, NamesFilesByTheirCanonicalPaths)
{
  Keep();
  const QString linked = Dir.filePath(QStringLiteral("linked"));
  ASSERT_EQ(::symlink(QFile::encodeName(Photos).constData(), QFile::encodeName(linked).constData()),
            0);
  {
    TWorkingFolder here(linked);
    Load(QStringLiteral("a.png"), QStringLiteral("./b.png"));
    Stroke(1);
    Doc->SaveTarget(QStringLiteral("c.png"), ioPNG);
    Stroke(2);
  }
  const TJournal j = Written();
  ASSERT_GE(j.Records.size(), 4u);
  const QString canonical = QFileInfo(Photos).canonicalFilePath();
  EXPECT_EQ(j.Records[0].Start.Source.FileName, canonical + QStringLiteral("/a.png"));
  EXPECT_EQ(j.Records[0].Start.Target.FileName, canonical + QStringLiteral("/b.png"));
  EXPECT_EQ(j.Records[2].Kind, rkSaved);
  EXPECT_EQ(j.Records[2].FileName, canonical + QStringLiteral("/c.png"));

  QTemporaryDir elsewhere;
  TWorkingFolder there(elsewhere.path());
  TDocument replayed([](const QImage&, const QString&, int) {});
  ASSERT_NO_THROW(RestoreJournal(replayed, Keeper->File()));
  EXPECT_EQ(replayed.Target().Image(), Doc->Target().Image());
  EXPECT_EQ(replayed.TargetFileName(), canonical + QStringLiteral("/c.png"));
}

// Every StrokesPerHash strokes the target's pixel hash follows, as the target is right then;
// undo, redo and swaps do not count.
TEST_F(JournalKeeperTest, HashesTheTargetEveryFewStrokes)
{
  Keep();
  Load(Src, Tgt);
  std::vector<QByteArray> after{QByteArray()}; // the target's hash after each stroke
  for (int i = 1; i <= 70; ++i) {
    Stroke(i);
    after.push_back(PixelHash(Doc->Target().Image()));
    if (i == 10) {
      Doc->Undo();
      Doc->Redo();
    }
    if (i == 20) {
      Doc->Swap();
      Doc->Swap();
    }
  }
  const TJournal j = Written();
  int strokes = 0;
  std::vector<std::pair<int, QByteArray>> hashes; // after how many strokes, which hash
  for (const TJournalRecord& r : j.Records) {
    strokes += r.Kind == rkStroke;
    if (r.Kind == rkTargetHash) hashes.emplace_back(strokes, r.Hash);
  }
  ASSERT_EQ(strokes, 70);
  const int every = TJournalKeeper::StrokesPerHash;
  ASSERT_EQ(hashes.size(), size_t(70 / every));
  for (size_t n = 0; n < hashes.size(); ++n) {
    EXPECT_EQ(hashes[n].first, int(n + 1) * every);
    EXPECT_EQ(hashes[n].second, after[size_t(hashes[n].first)]) << "hash " << n;
  }
}

// A folder that is not private keeps nothing: the keeper tells why and writes nothing there,
// nor through a link; a missing one is made private.
TEST_F(JournalKeeperTest, KeepsJournalsOnlyInAPrivateFolder)
{
  const QString privateOne = Dir.filePath(QStringLiteral("private"));
  ASSERT_TRUE(QDir().mkdir(privateOne));
  ASSERT_EQ(::chmod(QFile::encodeName(privateOne).constData(), 0700), 0);
  struct TCase
  {
    const char* Name;
    std::function<void(const QString&)> Make;
    const char* Reason;
  };
  const TCase cases[] = {
      {"writable by the group",
       [](const QString& f) {
         ASSERT_TRUE(QDir().mkdir(f));
         ASSERT_EQ(::chmod(QFile::encodeName(f).constData(), 0775), 0);
       },
       "0775"},
      {"a symbolic link",
       [&](const QString& f) {
         ASSERT_EQ(
             ::symlink(QFile::encodeName(privateOne).constData(), QFile::encodeName(f).constData()),
             0);
       },
       "symbolic link"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Folder = Dir.filePath(QString::fromLatin1(c.Name));
    c.Make(Folder);
    const mode_t mode = ModeOf(Folder);
    Failures.clear();
    Doc = std::make_unique<TDocument>();
    Keep();
    Load(Src, Tgt);
    Stroke(1);
    Settle();
    ASSERT_EQ(Failures.size(), 1);
    EXPECT_TRUE(Failures[0].contains(QLatin1String(c.Reason))) << Failures[0].toStdString();
    EXPECT_TRUE(Keeper->File().isEmpty());
    EXPECT_TRUE(QDir(Folder).isEmpty());
    EXPECT_TRUE(QDir(privateOne).isEmpty());
    EXPECT_EQ(ModeOf(Folder), mode);
    Keeper.reset();
  }
  // A missing folder is made private; one an earlier version made readable to others is
  // closed to them and kept.
  const QString earlier = Dir.filePath(QStringLiteral("earlier"));
  ASSERT_TRUE(QDir().mkdir(earlier));
  ASSERT_EQ(::chmod(QFile::encodeName(earlier).constData(), 0755), 0);
  for (const QString& folder : {Dir.filePath(QStringLiteral("made/state")), earlier}) {
    SCOPED_TRACE(folder.toStdString());
    Folder = folder;
    Failures.clear();
    Doc = std::make_unique<TDocument>();
    Keep();
    Load(Src, Tgt);
    Stroke(1);
    EXPECT_EQ(Written().Strokes(), 1);
    EXPECT_TRUE(Failures.isEmpty());
    EXPECT_EQ(ModeOf(Folder), 0700u);
    Keeper.reset();
  }
}

// A snapshot is a new file of the folder: one planted in its place, a link to elsewhere, is
// neither followed nor replaced, and the keeper tells it cannot keep the journal.
TEST_F(JournalKeeperTest, SnapshotsAreNeverWrittenThroughALink)
{
  ASSERT_TRUE(QDir().mkdir(Folder));
  ASSERT_EQ(::chmod(QFile::encodeName(Folder).constData(), 0700), 0);
  QTemporaryDir elsewhere;
  const QString victim = elsewhere.filePath(QStringLiteral("victim"));
  {
    QFile f(victim);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep");
  }
  const QString journal = QDir(Folder).filePath(QStringLiteral("j.journal"));
  const QString planted = SnapshotFileOf(journal, NewSnapshotName(journal, 0));
  ASSERT_EQ(
      ::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(planted).constData()), 0);
  // A pair open before the keeper has no file to name: its images go to snapshots.
  Load(Src, Tgt);
  TJournalKeeper::TOptions options;
  options.Name = QStringLiteral("j.journal");
  Keep(std::move(options));
  Settle();
  EXPECT_EQ(Failures.size(), 1);
  QFile f(victim);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("keep"));
  EXPECT_TRUE(QFileInfo(planted).isSymLink());
}

// A save over the target while the start still reads it: the start made from the file is
// dropped and made again, never told as a failure, whether the save's end comes before the
// writer's word or after it; the journal then rebuilds the pair.
TEST_F(JournalKeeperTest, SaveOverAFileTheStartReadsIsNoFailure)
{
  for (const bool endSaveFirst : {false, true}) {
    SCOPED_TRACE(endSaveFirst ? "save ended first" : "writer heard first");
    Failures.clear();
    Doc = std::make_unique<TDocument>();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto held = std::make_shared<std::atomic<int>>(0);
    TJournalKeeper::TOptions options;
    options.BeforeStartReads = [released, held] {
      if (held->fetch_add(1) == 0) released.wait();
    };
    Keep(std::move(options));
    Load(Src, Tgt);
    Stroke(1);
    // The save replaces the target's file while the start waits to read it.
    Doc->BeginSave(Tgt, ioPNG);
    while (!Doc->SaveDone()) {
      QCoreApplication::processEvents(); // the writer's end is told through the event loop
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (endSaveFirst) Doc->EndSave();
    release.set_value();
    Settle();
    if (!endSaveFirst) Doc->EndSave();
    Stroke(2);
    const TJournal j = Written();
    EXPECT_TRUE(Failures.isEmpty()) << Failures.join(u'\n').toStdString();
    EXPECT_GE(held->load(), 2); // the start was made again
    TDocument replayed([](const QImage&, const QString&, int) {});
    ASSERT_NO_THROW(RestoreJournal(replayed, Keeper->File()));
    EXPECT_EQ(replayed.Target().Image(), Doc->Target().Image());
    EXPECT_EQ(replayed.Modified(), Doc->Modified());
    Keeper.reset();
  }
}

} // namespace
