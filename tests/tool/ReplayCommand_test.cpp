#include "ToolRun.h"
#include "app/Document.h"
#include "app/JournalKeeper.h"
#include "common/TestImages.h"
#include "platform/ImageIO.h"
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Brightloom;

namespace {

TRun Replay(const QStringList& args)
{
  return Tool(QStringList{QStringLiteral("replay")} + args);
}

// A journal of a few strokes and an undo, left by a document that is still open (as after a
// crash, its journal is not removed while it lives).
class ReplayCommand : public ::testing::Test
{
protected:
  QTemporaryDir Dir;
  std::unique_ptr<TDocument> Doc;
  std::unique_ptr<TJournalKeeper> Keeper;
  QString Path(const char* name) const { return Dir.filePath(QString::fromLatin1(name)); }

  void SetUp() override
  {
    ASSERT_TRUE(Dir.isValid());
    const QImage a = Noise(60, 40, 1);
    // A little lighter: alike enough to be taken without a question, and every dab shows.
    QImage b = a.copy();
    for (int y = 0; y < b.height(); ++y)
      for (int x = 0; x < 3 * b.width(); ++x) {
        uint8_t& v = b.scanLine(y)[x];
        v = v < 252 ? v + 3 : v - 3;
      }
    SaveToFile(a, Path("a.png"), ioPNG);
    SaveToFile(b, Path("b.png"), ioPNG);
    Doc = std::make_unique<TDocument>();
    Keeper = std::make_unique<TJournalKeeper>(*Doc, Path("state"));
    Doc->LoadSource(Path("a.png"));
    ASSERT_EQ(Doc->LoadTarget(Path("b.png")).Kind, TTargetLoad::tlLoaded);
    for (QPoint p : {QPoint(10, 10), QPoint(40, 30), QPoint(55, 5)}) {
      Doc->BeginStroke();
      Doc->Dab({9, 2, 100, p.x(), p.y()});
      Doc->StrokeTo({9, 2, 100, p.x() - 8, p.y() + 6});
      Doc->EndStroke();
    }
    Doc->Undo();
    Keeper->Flush();
  }
};

} // namespace

TEST_F(ReplayCommand, RebuildsTheTargetTheDocumentHolds)
{
  const TRun r = Replay({Keeper->File(), "--out", Path("out.png")});
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  EXPECT_EQ(Reload(Path("out.png")), Doc->Target().Image());
  EXPECT_NE(Reload(Path("out.png")), Reload(Path("b.png")));
  EXPECT_EQ(r.Out, Path("b.png") + QStringLiteral(": 2 undo, 1 redo, modified\n"));
}

TEST_F(ReplayCommand, RefusesWhenAFileChanged)
{
  QImage a = Reload(Path("a.png"));
  a.setPixel(0, 0, 0);
  SaveToFile(a, Path("a.png"), ioPNG);
  const TRun r = Replay({Keeper->File(), "--out", Path("out.png")});
  EXPECT_EQ(r.Code, 4);
  EXPECT_TRUE(r.Err.endsWith(QStringLiteral("stampwise-tool replay: a.png has changed since the "
                                            "edits were made: they cannot be restored.\n")))
      << r.Err.toStdString();
  EXPECT_FALSE(QFile::exists(Path("out.png")));
}

TEST_F(ReplayCommand, BadUsageAndInput)
{
  EXPECT_EQ(Replay({Keeper->File()}).Code, 1);
  EXPECT_EQ(Replay({"--out", Path("out.png")}).Code, 1);
  EXPECT_EQ(Replay({Keeper->File(), Keeper->File(), "--out", Path("o.png")}).Code, 1);
  EXPECT_EQ(Replay({Path("a.png"), "--out", Path("out.png")}).Code, 2); // not a journal
  EXPECT_EQ(Replay({Keeper->File(), "--out", Path("out.unknown")}).Code, 2);
  EXPECT_FALSE(QFile::exists(Path("out.png")));
}

// Nothing but the exact target succeeds: one changed byte in the middle stops the replay there
// and says where; a torn tail, as a crash leaves it, loses only its last record.
TEST_F(ReplayCommand, DamageFailsNamingWhereATornTailDoesNot)
{
  QFile f(Keeper->File());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray whole = f.readAll();
  f.close();
  const QString copy = Path("copy.journal");
  const auto write = [&](const QByteArray& bytes) {
    QFile c(copy);
    ASSERT_TRUE(c.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(c.write(bytes), bytes.size());
  };
  QByteArray flipped = whole;
  flipped[whole.size() / 2] = char(flipped[whole.size() / 2] ^ 0x08);
  write(flipped);
  TRun r = Replay({copy, "--out", Path("out.png")});
  EXPECT_NE(r.Code, 0);
  EXPECT_TRUE(r.Err.contains(
      QRegularExpression(QStringLiteral("damaged after record [0-9]+ \\(stroke [0-9]+\\)"))))
      << r.Err.toStdString();
  EXPECT_FALSE(QFile::exists(Path("out.png")));

  write(whole.chopped(3));
  r = Replay({copy, "--out", Path("out.png")});
  EXPECT_EQ(r.Code, 0) << r.Err.toStdString();
}
