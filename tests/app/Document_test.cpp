#include "app/Document.h"
#include "common/TestImages.h"
#include "imaging/Align.h"
#include "imaging/CleanPlate.h"
#include "imaging/CloneBrush.h"
#include "imaging/DifferenceMap.h"
#include "imaging/GainField.h"
#include "platform/ImageIO.h"
#include "support/Types.h"
#include <QColorSpace>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImageWriter>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTimer>
#include <deque>
#include <gtest/gtest.h>
#include <map>
#include <random>

using namespace Brightloom;

namespace {

// Records every emission of a signal with its argument.
template <typename T> struct TRecorder
{
  std::vector<T> Values;
  template <typename Signal> TRecorder(TDocument* doc, Signal signal)
  {
    QObject::connect(doc, signal, [this](const T& v) { Values.push_back(v); });
  }
  size_t count() const { return Values.size(); }
};

// Files of a pair on disk, and a writer that keeps what it writes in memory and fails on
// demand the way a full disk or a refused type does.
class DocumentTest : public ::testing::Test
{
protected:
  QTemporaryDir Dir;
  QString Src, Near, Far, Tall;
  QImage SrcImage, NearImage, FarImage;
  std::map<QString, QImage> Written;
  bool WriteFails = false;
  // While set, the writer waits for one release of it before writing.
  QSemaphore* Gate = nullptr;
  std::unique_ptr<TDocument> Doc;

  void SetUp() override
  {
    ASSERT_TRUE(Dir.isValid());
    SrcImage = Noise(48, 32, 1);
    // A little lighter or darker everywhere: alike enough to be taken without a question.
    NearImage = SrcImage.copy();
    for (int y = 0; y < NearImage.height(); ++y)
      for (int x = 0; x < 3 * NearImage.width(); ++x) {
        uint8_t& b = NearImage.scanLine(y)[x];
        b = b < 252 ? b + 3 : b - 3;
      }
    FarImage = Noise(48, 32, 2);
    Src = Save("src.png", SrcImage);
    Near = Save("near.png", NearImage);
    Far = Save("far.png", FarImage);
    Tall = Save("tall.png", Noise(48, 33, 3));
    Doc = NewDocument();
  }

  QString Save(const char* name, const QImage& image)
  {
    const QString path = Dir.filePath(QString::fromLatin1(name));
    SaveToFile(image, path, ioPNG);
    return path;
  }

  std::unique_ptr<TDocument> NewDocument()
  {
    return std::make_unique<TDocument>([this](const QImage& image, const QString& name, int) {
      if (Gate && !Gate->tryAcquire(1, 20000))
        throw EImageIOError(QStringLiteral("the test never let the writer go"));
      if (WriteFails) throw EImageIOError(QStringLiteral("No space left on device"));
      Written[name] = image.copy();
    });
  }

  void LoadPair(const QString& target)
  {
    Doc->LoadSource(Src);
    ASSERT_EQ(Doc->LoadTarget(target).Kind, TTargetLoad::tlLoaded);
  }

  void Stroke(int x, int y, double size = 4)
  {
    Doc->BeginStroke();
    Doc->Dab({size, 1, 100, x, y});
    Doc->EndStroke();
  }
};

} // namespace

TEST_F(DocumentTest, StartsWithPlaceholdersThatCannotBePaintedOrSaved)
{
  EXPECT_FALSE(Doc->HasSource() || Doc->HasTarget() || Doc->Modified() || Doc->CanPaint());
  EXPECT_EQ(Doc->Target().Size(), QSize(10, 10));
  Stroke(5, 5);
  EXPECT_FALSE(Doc->Modified() || Doc->CanUndo());
  EXPECT_THROW(Doc->SaveTarget(Dir.filePath(QStringLiteral("x.png")), ioPNG), EInOutError);
  EXPECT_THROW(Doc->LoadTarget(Near), EInOutError); // no source yet
  EXPECT_TRUE(Written.empty());
}

TEST_F(DocumentTest, TargetLoadOutcomes)
{
  Doc->LoadSource(Src);
  const TTargetLoad wrong = Doc->LoadTarget(Tall);
  EXPECT_EQ(wrong.Kind, TTargetLoad::tlWrongSize);
  EXPECT_EQ(wrong.FileSize.ToString(), QStringLiteral("48x33"));
  EXPECT_EQ(wrong.SourceSize.ToString(), QStringLiteral("48x32"));
  EXPECT_FALSE(Doc->HasTarget() || Doc->AwaitingConfirmation());

  const TTargetLoad far = Doc->LoadTarget(Far);
  EXPECT_EQ(far.Kind, TTargetLoad::tlNeedsConfirmation);
  EXPECT_LT(far.Similarity, TDocument::SimilarEnough);
  EXPECT_FALSE(Doc->HasTarget()); // nothing taken before the answer
  Doc->ConfirmTarget(false);
  EXPECT_FALSE(Doc->HasTarget() || Doc->AwaitingConfirmation());
  ASSERT_EQ(Doc->LoadTarget(Far).Kind, TTargetLoad::tlNeedsConfirmation);
  Doc->ConfirmTarget(true);
  EXPECT_TRUE(Doc->HasTarget());
  EXPECT_EQ(Doc->Target().Image(), FarImage);
  EXPECT_EQ(Doc->TargetFileName(), Far);
  EXPECT_EQ(Doc->TargetFileType(), ioPNG);

  const TTargetLoad near = Doc->LoadTarget(Near);
  EXPECT_EQ(near.Kind, TTargetLoad::tlLoaded);
  EXPECT_GE(near.Similarity, TDocument::SimilarEnough);
  EXPECT_EQ(Doc->Target().Image(), NearImage);

  // An unreadable file names itself and changes nothing.
  const QString bad = Dir.filePath(QStringLiteral("bad.png"));
  QFile f(bad);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("not an image");
  f.close();
  try {
    Doc->LoadSource(bad);
    FAIL() << "loaded";
  } catch (const EInOutError& e) {
    EXPECT_TRUE(e.Message().contains(bad)) << e.Message().toStdString();
  }
  EXPECT_EQ(Doc->SourceFileName(), Src);
  EXPECT_TRUE(Doc->HasTarget());
}

// Modified means "differs from the file as last loaded or saved", whatever the history holds.
TEST_F(DocumentTest, ModifiedFollowsTheSavedStateThroughTheHistory)
{
  const QString out = Dir.filePath(QStringLiteral("out.png"));
  struct Case
  {
    const char* Name;
    std::function<void()> Steps;
    bool Modified;
    int UndoSteps;
  } cases[] = {
      {"stroke, undo", [&] { Stroke(10, 10), Doc->Undo(); }, false, 0},
      {"save, undo", [&] { Stroke(10, 10), Doc->SaveTarget(out, ioPNG), Doc->Undo(); }, true, 0},
      {"save, undo, redo",
       [&] { Stroke(10, 10), Doc->SaveTarget(out, ioPNG), Doc->Undo(), Doc->Redo(); }, false, 1},
      {"two strokes, save after first, undo both, redo one",
       [&] {
         Stroke(10, 10), Doc->SaveTarget(out, ioPNG), Stroke(20, 20);
         Doc->Undo(), Doc->Undo(), Doc->Redo();
       },
       false, 1},
      {"more strokes than the history keeps, undo all",
       [&] {
         // Small dabs apart from each other, so that each one changes pixels.
         for (int i = 0; i <= TDocument::UndoLimit; ++i)
           Stroke(3 * (i % 16) + 1, 3 * (i / 16) + 1, 1);
         while (Doc->CanUndo()) Doc->Undo();
       },
       true, 0},
      {"stroke outside the image", [&] { Stroke(-40, -40); }, false, 0},
      {"failing save", [&] { Stroke(10, 10), WriteFails = true, Doc->SaveTarget(out, ioPNG); },
       true, 1},
  };
  for (const Case& c : cases) {
    WriteFails = false;
    LoadPair(Near);
    try {
      c.Steps();
    } catch (const EInOutError& e) {
      EXPECT_TRUE(e.Message().contains(out)) << c.Name;
      EXPECT_TRUE(e.Message().contains(QStringLiteral("No space left"))) << c.Name;
    }
    EXPECT_EQ(Doc->Modified(), c.Modified) << c.Name;
    EXPECT_EQ(Doc->UndoCount(), c.UndoSteps) << c.Name;
  }
}

// A save runs on a writer thread with the target as it was when the save began; the brush
// waits, the outcome is taken when the writer is done, and the file counts as the target's only
// in the state it holds and only for the pair it was written from.
TEST_F(DocumentTest, SavesWriteASnapshotOnAnotherThread)
{
  const QString out = Dir.filePath(QStringLiteral("out.png"));
  QSemaphore gate;
  Gate = &gate;
  const auto waitForWriter = [&] {
    QEventLoop wait;
    QObject::connect(Doc.get(), &TDocument::SaveFinished, &wait, &QEventLoop::quit);
    QTimer::singleShot(20000, &wait, &QEventLoop::quit);
    if (!Doc->SaveDone()) wait.exec();
    ASSERT_TRUE(Doc->SaveDone());
  };
  LoadPair(Near);
  Stroke(10, 10);
  Stroke(30, 20);
  const QImage saved = Doc->Target().Image().copy();
  int finished = 0;
  QObject::connect(Doc.get(), &TDocument::SaveFinished, [&] { ++finished; });

  Doc->BeginSave(out, ioPNG);
  ASSERT_TRUE(Doc->Saving());
  EXPECT_FALSE(Doc->SaveDone());
  EXPECT_TRUE(Doc->Modified());
  Stroke(40, 5); // refused while the writer runs
  EXPECT_EQ(Doc->UndoCount(), 2);
  Doc->Undo(); // changes the target under the writer, which keeps its snapshot
  gate.release();
  waitForWriter();
  EXPECT_EQ(finished, 1);
  Doc->EndSave();
  EXPECT_FALSE(Doc->Saving());
  EXPECT_EQ(Written[out], saved);
  EXPECT_EQ(Doc->TargetFileName(), out);
  EXPECT_TRUE(Doc->Modified()); // the file holds the state before the undo
  Doc->Redo();
  EXPECT_FALSE(Doc->Modified());
  EXPECT_EQ(Doc->UndoCount(), 2);

  // A failing writer: the error names the file and the reason, and nothing is taken.
  const QString full = Dir.filePath(QStringLiteral("full.png"));
  Stroke(40, 5);
  WriteFails = true;
  Doc->BeginSave(full, ioPNG);
  gate.release();
  waitForWriter();
  try {
    Doc->EndSave();
    ADD_FAILURE() << "a failed save must raise";
  } catch (const EInOutError& e) {
    EXPECT_TRUE(e.Message().contains(full)) << e.Message().toStdString();
    EXPECT_TRUE(e.Message().contains(QStringLiteral("No space left on device")));
  }
  EXPECT_FALSE(Doc->Saving());
  EXPECT_TRUE(Doc->Modified());
  EXPECT_EQ(Doc->TargetFileName(), out);

  // The pair swapped during the save: the file is written, but it is no side's file.
  WriteFails = false;
  const QString other = Dir.filePath(QStringLiteral("other.png"));
  Doc->BeginSave(other, ioPNG);
  Doc->Swap();
  gate.release();
  Doc->EndSave(); // waits for the writer itself
  EXPECT_TRUE(Written.count(other));
  EXPECT_NE(Doc->TargetFileName(), other);
  EXPECT_NE(Doc->SourceFileName(), other);
  Gate = nullptr;
}

TEST_F(DocumentTest, RedoWithNothingToRedoChangesNothing)
{
  LoadPair(Near);
  TRecorder<bool> modified(Doc.get(), &TDocument::ModifiedChanged);
  TRecorder<QRect> changed(Doc.get(), &TDocument::TargetChanged);
  const QImage before = Doc->Target().Image().copy();
  Doc->Redo();
  EXPECT_EQ(Doc->Target().Image(), before);
  EXPECT_FALSE(Doc->Modified());
  EXPECT_EQ(modified.count(), 0u);
  EXPECT_EQ(changed.count(), 0u);
}

TEST_F(DocumentTest, SignalsTellWhatChanged)
{
  LoadPair(Near);
  TRecorder<bool> modified(Doc.get(), &TDocument::ModifiedChanged);
  TRecorder<bool> canUndo(Doc.get(), &TDocument::CanUndoChanged);
  TRecorder<bool> canRedo(Doc.get(), &TDocument::CanRedoChanged);
  TRecorder<QRect> changed(Doc.get(), &TDocument::TargetChanged);
  TRecorder<TDocument::TSide> fresh(Doc.get(), &TDocument::NewImage);
  Stroke(10, 10);
  ASSERT_EQ(changed.count(), 1u);
  EXPECT_TRUE(changed.Values[0].contains(QPoint(10, 10)));
  Doc->Undo();
  EXPECT_EQ(changed.count(), 2u);
  EXPECT_EQ(changed.Values[1], QRect(0, 0, 48, 32));
  EXPECT_EQ(modified.count(), 2u); // on, then off
  EXPECT_EQ(canUndo.count(), 2u);
  EXPECT_EQ(canRedo.count(), 1u);
  Doc->Swap();
  ASSERT_EQ(fresh.count(), 2u);
  EXPECT_EQ(fresh.Values[0], TDocument::sdSource);
  EXPECT_EQ(fresh.Values[1], TDocument::sdTarget);
  EXPECT_EQ(canRedo.count(), 2u); // cleared by the swap
}

// A modified target swapped to the source side stays modified when it comes back; a swap
// never makes an edit look saved.
TEST_F(DocumentTest, SwapCarriesEachImagesFileAndEdits)
{
  LoadPair(Near);
  Stroke(10, 10);
  const QImage edited = Doc->Target().Image().copy();
  Doc->Swap();
  EXPECT_EQ(Doc->Target().Image(), SrcImage);
  EXPECT_EQ(Doc->TargetFileName(), Src);
  EXPECT_EQ(Doc->SourceFileName(), Near);
  EXPECT_FALSE(Doc->Modified());
  EXPECT_FALSE(Doc->CanUndo());
  Doc->Swap();
  EXPECT_EQ(Doc->Target().Image(), edited);
  EXPECT_TRUE(Doc->Modified());
  EXPECT_FALSE(Doc->CanUndo());
}

namespace {

// The user's part in a random session: what they answer when asked to save, and whether the
// disk takes the file.
enum class TAnswer { Yes, No, Cancel };

// A small model of the pair: whole images on plain stacks.
struct TModel
{
  struct TSide
  {
    QImage Pixels;
    QImage File; // what its file holds; null: no file (placeholder)
  };
  TSide Source, Target;
  std::deque<QImage> Undo;
  std::vector<QImage> Redo;

  bool HasTarget() const { return !Target.File.isNull(); }
  bool Differs() const { return HasTarget() && Target.Pixels != Target.File; }
};

} // namespace

// Random sessions against the model. The invariant: the target's pixels are never let go
// while they differ from its file, unless the user answered No to "Save modified file?".
TEST_F(DocumentTest, RandomSessionsAgainstAModel)
{
  const QString out = Dir.filePath(QStringLiteral("out.png"));
  const QImage placeholder = Doc->Target().Image().copy();
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    std::mt19937 rng(seed);
    const auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
    Doc = NewDocument();
    TModel m{{placeholder, QImage()}, {placeholder, QImage()}, {}, {}};
    std::string trail;

    // Mirrors the window: asks only when modified; Yes saves (which may fail).
    const auto release = [&](TAnswer answer, bool diskFull, bool& answeredNo) {
      answeredNo = false;
      WriteFails = diskFull;
      bool asked = false;
      bool released = false;
      try {
        released = Doc->SavedIfEdited(
            [&] {
              asked = true;
              if (answer == TAnswer::Cancel) throw EAbort(QString());
              answeredNo = answer == TAnswer::No;
              return answer == TAnswer::Yes ? TSaveAnswer::Yes : TSaveAnswer::No;
            },
            [&] {
              try {
                Doc->SaveTarget(out, ioPNG);
                return true;
              } catch (const EInOutError&) {
                return false;
              }
            });
      } catch (const EAbort&) {
      }
      EXPECT_EQ(asked, m.Differs()) << trail;
      if (asked && answer == TAnswer::Yes && !diskFull) m.Target.File = m.Target.Pixels;
      if (released && m.Differs()) EXPECT_TRUE(answeredNo) << trail; // the invariant
      WriteFails = false;
      return released;
    };
    const auto clearHistory = [&] {
      m.Undo.clear();
      m.Redo.clear();
    };

    for (int step = 0; step < 250; ++step) {
      const int op = pick(10);
      const TAnswer answer = TAnswer(pick(3));
      const bool diskFull = pick(4) == 0;
      bool answeredNo = false;
      trail += std::to_string(op) + " ";
      switch (op) {
      case 0:
      case 1: { // a stroke of a few dabs, some of them off the image
        const bool paints = m.HasTarget() && m.Source.Pixels.size() == m.Target.Pixels.size();
        TIEBitmap src(m.Source.Pixels.copy()), dst(m.Target.Pixels.copy());
        Doc->BeginStroke();
        for (int d = pick(3); d >= 0; --d) {
          const int x = pick(80) - 16, y = pick(64) - 16;
          Doc->Dab({4, 1, 100, x, y});
          if (paints) TransferBrushAt24(src, dst, 4, 1, 100, x, y);
        }
        Doc->EndStroke();
        if (dst.Image() != m.Target.Pixels) {
          m.Undo.push_back(m.Target.Pixels);
          if (m.Undo.size() > size_t(TDocument::UndoLimit)) m.Undo.pop_front();
          m.Redo.clear();
          m.Target.Pixels = dst.Image().copy();
        }
        break;
      }
      case 2:
        Doc->Undo();
        if (!m.Undo.empty()) {
          m.Redo.push_back(m.Target.Pixels);
          m.Target.Pixels = m.Undo.back();
          m.Undo.pop_back();
        }
        break;
      case 3:
        Doc->Redo();
        if (!m.Redo.empty()) {
          m.Undo.push_back(m.Target.Pixels);
          m.Target.Pixels = m.Redo.back();
          m.Redo.pop_back();
        }
        break;
      case 4: { // the save button
        WriteFails = diskFull;
        bool saved = true;
        try {
          Doc->SaveTarget(out, ioPNG);
        } catch (const EInOutError&) {
          saved = false;
        }
        WriteFails = false;
        EXPECT_EQ(saved, m.HasTarget() && !diskFull) << trail;
        if (saved) {
          m.Target.File = m.Target.Pixels;
          EXPECT_EQ(Written[out], m.Target.Pixels) << trail;
        }
        break;
      }
      case 5: { // a target load: like, unlike (either answer) or of another size
        if (!m.Source.File.isNull() && release(answer, diskFull, answeredNo)) {
          const int which = pick(4);
          const QString file = which == 0 ? Near : which == 3 ? Tall : Far;
          const TTargetLoad r = Doc->LoadTarget(file);
          if (which == 3) {
            EXPECT_EQ(r.Kind, TTargetLoad::tlWrongSize) << trail;
            break;
          }
          // After a swap the source may be the very image loaded now: then no question.
          if (r.Kind == TTargetLoad::tlNeedsConfirmation) Doc->ConfirmTarget(which == 1);
          clearHistory();
          const QImage image = which == 0 ? NearImage : FarImage;
          m.Target = r.Kind == TTargetLoad::tlLoaded || which == 1
                         ? TModel::TSide{image, image}
                         : TModel::TSide{placeholder, QImage()};
        }
        break;
      }
      case 6: // a source load
        if (release(answer, diskFull, answeredNo)) {
          Doc->LoadSource(Src);
          clearHistory();
          m.Source = {SrcImage, SrcImage};
          m.Target = {placeholder, QImage()};
        }
        break;
      case 7: // a swap, asked first like a load
        if (release(answer, diskFull, answeredNo)) {
          Doc->Swap();
          if (m.HasTarget() && !m.Source.File.isNull()) {
            clearHistory();
            std::swap(m.Source, m.Target);
          }
        }
        break;
      case 8: // the window closes and the program starts again
        if (release(answer, diskFull, answeredNo)) {
          Doc = NewDocument();
          m = TModel{{placeholder, QImage()}, {placeholder, QImage()}, {}, {}};
        }
        break;
      default: // a stroke that ends without a dab
        Doc->BeginStroke();
        Doc->EndStroke();
        break;
      }
      ASSERT_EQ(Doc->Target().Image(), m.Target.Pixels) << trail;
      ASSERT_EQ(Doc->Source().Image(), m.Source.Pixels) << trail;
      ASSERT_EQ(Doc->Modified(), m.Differs()) << trail;
      ASSERT_EQ(Doc->UndoCount(), int(m.Undo.size())) << trail;
      ASSERT_EQ(Doc->RedoCount(), int(m.Redo.size())) << trail;
    }
  }
}

// Load, stroke, undo, redo, save and reload at every depth PNG and TIFF hold, also with a source
// of another depth than the target: the target keeps its depth, alpha and colour profile; the
// stroke is the dab at the target's depth; undo gives back the file's pixels exactly.
TEST_F(DocumentTest, DeepTargetsKeepTheirDepthThroughPaintUndoAndSave)
{
  const QByteArray icc = TestIccProfile();
  ASSERT_FALSE(icc.isEmpty());
  const struct
  {
    const char* Ext;
    QImage::Format Source, Target, Kept;
  } cases[] = {
      {"png", QImage::Format_RGB888, QImage::Format_RGB888, QImage::Format_BGR888},
      {"png", QImage::Format_ARGB32, QImage::Format_ARGB32, QImage::Format_ARGB32},
      {"png", QImage::Format_RGBX64, QImage::Format_RGBX64, QImage::Format_RGBX64},
      {"png", QImage::Format_RGBA64, QImage::Format_RGBA64, QImage::Format_RGBA64},
      {"tif", QImage::Format_RGBA64, QImage::Format_RGBA64, QImage::Format_RGBA64},
      {"tif", QImage::Format_RGBX64, QImage::Format_RGBX64, QImage::Format_RGBX64},
      // A source of another depth is read at the target's.
      {"png", QImage::Format_RGB888, QImage::Format_RGBA64, QImage::Format_RGBA64},
      {"png", QImage::Format_RGBA64, QImage::Format_RGB888, QImage::Format_BGR888},
  };
  Doc = std::make_unique<TDocument>();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Ext << " " << c.Source << " onto " << c.Target);
    const QString ext = QString::fromLatin1(c.Ext);
    const QString src = Dir.filePath(QStringLiteral("deep-src.") + ext),
                  dst = Dir.filePath(QStringLiteral("deep-dst.") + ext),
                  out = Dir.filePath(QStringLiteral("deep-out.") + ext);
    QImage target = Smooth(c.Target, 60, 40, 2);
    target.setColorSpace(QColorSpace::fromIccProfile(icc));
    ASSERT_TRUE(QImageWriter(src, c.Ext).write(Smooth(c.Source, 60, 40, 1)));
    ASSERT_TRUE(QImageWriter(dst, c.Ext).write(target));
    Doc->LoadSource(src);
    if (Doc->LoadTarget(dst).Kind == TTargetLoad::tlNeedsConfirmation) Doc->ConfirmTarget(true);
    ASSERT_TRUE(Doc->CanPaint());
    const QImage loaded = Doc->Target().Image().copy();
    ASSERT_EQ(loaded.format(), c.Kept);
    EXPECT_EQ(loaded, Reload(dst));

    // The same dabs straight onto copies of the loaded images.
    TIEBitmap wantSource(Doc->Source().Image().copy()), want(loaded.copy());
    Doc->BeginStroke();
    for (const QPoint p : {QPoint(20, 15), QPoint(27, 18), QPoint(58, 2)}) {
      Doc->Dab({9, 4, 100, p.x(), p.y()});
      TransferBrush(wantSource, want, 9, 4, 100, p.x(), p.y());
    }
    Doc->EndStroke();
    const QImage painted = Doc->Target().Image().copy();
    EXPECT_EQ(painted, want.Image());
    EXPECT_NE(painted, loaded);
    EXPECT_EQ(Doc->Source().Image().format(), Reload(src).format());

    Doc->Undo();
    EXPECT_EQ(Doc->Target().Image(), loaded);
    Doc->Redo();
    EXPECT_EQ(Doc->Target().Image(), painted);

    EXPECT_EQ(Doc->TargetSaveLosses(Doc->TargetFileType()), slNone);
    Doc->SaveTarget(out, Doc->TargetFileType());
    EXPECT_FALSE(Doc->Modified());
    const QImage back = Reload(out);
    EXPECT_EQ(back.format(), c.Kept);
    EXPECT_EQ(back, painted);
    EXPECT_EQ(back.colorSpace().iccProfile(), icc);
  }
}

TEST_F(DocumentTest, SaveLossesNameWhatATypeDrops)
{
  const struct
  {
    QImage::Format Format;
    bool Profile;
    int Type;
    int Losses;
    const char* Text;
  } cases[] = {
      {QImage::Format_RGBA64, true, ioPNG, slNone, ""},
      {QImage::Format_RGBA64, true, ioJPEG, slAlpha | slDepth,
       "A JPEG file cannot hold the transparency and the 16 bits per channel (it keeps 8) of "
       "this image: saved in it, they are lost. Save anyway?"},
      {QImage::Format_RGBX64, false, ioJPEG, slDepth,
       "A JPEG file cannot hold the 16 bits per channel (it keeps 8) of this image: saved in "
       "it, they are lost. Save anyway?"},
      {QImage::Format_ARGB32, true, ioBMP, slAlpha | slProfile,
       "A BMP file cannot hold the transparency and the colour profile of this image: saved "
       "in it, they are lost. Save anyway?"},
      {QImage::Format_RGBA64, true, ioBMP, slAlpha | slDepth | slProfile,
       "A BMP file cannot hold the transparency, the 16 bits per channel (it keeps 8) and the "
       "colour profile of this image: saved in it, they are lost. Save anyway?"},
      {QImage::Format_RGB888, false, ioJPEG, slNone, ""},
  };
  const QByteArray icc = TestIccProfile();
  ASSERT_FALSE(icc.isEmpty());
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Format << " as " << c.Type);
    QImage target = Smooth(c.Format, 48, 32, 1);
    if (c.Profile) target.setColorSpace(QColorSpace::fromIccProfile(icc));
    const QString fn = Dir.filePath(QStringLiteral("losses.png"));
    ASSERT_TRUE(QImageWriter(fn, "png").write(target));
    Doc->LoadSource(fn);
    ASSERT_EQ(Doc->LoadTarget(fn).Kind, TTargetLoad::tlLoaded);
    EXPECT_EQ(Doc->TargetSaveLosses(c.Type), c.Losses);
    EXPECT_EQ(SaveLossesText(c.Losses, c.Type), QString::fromLatin1(c.Text));
  }
  // Without a target there is nothing to lose.
  Doc->LoadSource(Src);
  EXPECT_EQ(Doc->TargetSaveLosses(ioJPEG), slNone);
}

// A load off the calling thread: a JPEG shows its reduced picture at once while the brush
// waits, the full image then replaces it; a file that cannot be read, or has another size,
// leaves everything as it was.
TEST_F(DocumentTest, BackgroundLoadsShowAPreviewUntilTheImageIsThere)
{
  LoadPair(Near);
  Stroke(10, 10);
  ASSERT_TRUE(Doc->Modified());
  const QImage painted = Doc->Target().Image().copy();
  const QString jpg = Dir.filePath(QStringLiteral("near.jpg"));
  SaveToFile(NearImage, jpg, ioJPEG);
  TRecorder<TDocument::TSide> images(Doc.get(), &TDocument::NewImage);
  int finished = 0;
  QObject::connect(Doc.get(), &TDocument::LoadFinished, [&] { ++finished; });

  Doc->BeginLoad(TDocument::sdTarget, jpg);
  ASSERT_TRUE(Doc->Loading());
  EXPECT_TRUE(Doc->ShowsPreview(TDocument::sdTarget));
  EXPECT_FALSE(Doc->ShowsPreview(TDocument::sdSource));
  EXPECT_EQ(Doc->Shown(TDocument::sdTarget).Size(), QSize(6, 4));
  EXPECT_EQ(images.Values, std::vector{TDocument::sdTarget});
  EXPECT_FALSE(Doc->CanPaint());
  Stroke(30, 20);
  EXPECT_EQ(Doc->Target().Image(), painted);
  EXPECT_EQ(Doc->UndoCount(), 1);
  QEventLoop wait;
  QObject::connect(Doc.get(), &TDocument::LoadFinished, &wait, &QEventLoop::quit);
  QTimer::singleShot(20000, &wait, &QEventLoop::quit);
  if (!Doc->LoadDone()) wait.exec();
  ASSERT_TRUE(Doc->LoadDone());
  EXPECT_EQ(finished, 1);
  // Noise does not survive JPEG closely: the pair is then no longer alike.
  EXPECT_EQ(Doc->EndLoad().Kind, TTargetLoad::tlNeedsConfirmation);
  Doc->ConfirmTarget(true);
  EXPECT_FALSE(Doc->Loading() || Doc->ShowsPreview(TDocument::sdTarget) || Doc->Modified());
  EXPECT_EQ(&Doc->Shown(TDocument::sdTarget), &Doc->Target());
  EXPECT_EQ(Doc->Target().Size(), QSize(48, 32));
  EXPECT_EQ(Doc->TargetFileName(), jpg);
  EXPECT_EQ(images.Values.back(), TDocument::sdTarget);
  EXPECT_TRUE(Doc->CanPaint());

  // Unreadable: the error comes from EndLoad, which waits; nothing changed.
  QFile cut(Dir.filePath(QStringLiteral("cut.jpg")));
  ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
  cut.write(QByteArray("\xFF\xD8\xFF\xE0 not a picture", 18));
  cut.close();
  const QImage target = Doc->Target().Image();
  Doc->BeginLoad(TDocument::sdSource, cut.fileName());
  EXPECT_THROW(Doc->EndLoad(), EInOutError);
  EXPECT_EQ(Doc->SourceFileName(), Src);
  EXPECT_EQ(Doc->Target().Image(), target);
  EXPECT_FALSE(Doc->Loading());
  // Another size: known from the header, not decoded.
  Doc->BeginLoad(TDocument::sdTarget, Tall);
  EXPECT_TRUE(Doc->LoadDone());
  EXPECT_EQ(Doc->EndLoad().Kind, TTargetLoad::tlWrongSize);
  EXPECT_EQ(Doc->TargetFileName(), jpg);
  Doc = NewDocument();
  EXPECT_THROW(Doc->BeginLoad(TDocument::sdTarget, jpg), EInOutError); // no source yet
}

// A document let go while its worker decodes waits for the worker, which writes into the
// document's load, and no word of the load's end reaches anyone afterwards.
TEST_F(DocumentTest, DestroyedWhileLoadingWaitsForTheDecode)
{
  const QString big = Save("big.png", Solid(2000, 1500, qRgb(90, 120, 150)));
  int finished = 0;
  QObject listener;
  QObject::connect(Doc.get(), &TDocument::LoadFinished, &listener, [&finished] { ++finished; });
  Doc->BeginLoad(TDocument::sdSource, big);
  ASSERT_TRUE(Doc->Loading());
  Doc.reset();
  QCoreApplication::processEvents();
  EXPECT_EQ(finished, 0);
}

// The source as if shot 10 px further left: source pixel (x, y) lies over target pixel
// (x + 10, y). The ten columns on the left have no source pixel and keep the target's.
constexpr int Shift = 10;
QImage ShiftedOnto(const QImage& source, const QImage& target)
{
  return WarpToTarget(source, target, {1, 0, Shift, 0, 1, 0, 0, 0, 1});
}

TEST_F(DocumentTest, TheBrushPaintsFromTheAlignedSourceWhileThereIsOne)
{
  LoadPair(Near);
  const QImage aligned = ShiftedOnto(SrcImage, NearImage);
  ASSERT_EQ(aligned.size(), NearImage.size());
  int shown = 0;
  QObject::connect(Doc.get(), &TDocument::PaintSourceChanged, [&] { ++shown; });
  // Only an image made from this pair, in the target's frame, is taken.
  EXPECT_FALSE(Doc->SetAlignedSource(aligned, Doc->Pair() + 1));
  EXPECT_FALSE(Doc->SetAlignedSource(aligned.copy(0, 0, 40, 32), Doc->Pair()));
  EXPECT_FALSE(Doc->HasAlignedSource());
  EXPECT_EQ(shown, 0);

  ASSERT_TRUE(Doc->SetAlignedSource(aligned, Doc->Pair()));
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(Doc->PaintSource().Image(), aligned);
  EXPECT_EQ(Doc->Source().Image(), SrcImage); // the source as loaded stays

  // Where the source has no pixels the target's own are painted: nothing changes.
  Stroke(2, 16, 3);
  EXPECT_EQ(Doc->Target().Image(), NearImage);
  EXPECT_FALSE(Doc->CanUndo() || Doc->Modified());

  Stroke(30, 16, 3);
  EXPECT_EQ(Doc->Target().Image().pixel(30, 16), SrcImage.pixel(30 - Shift, 16));
  Doc->UseAlignedSource(false);
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(&Doc->PaintSource(), &Doc->Source());
  EXPECT_TRUE(Doc->HasAlignedSource() && !Doc->UsesAlignedSource());
  Stroke(40, 8, 3);
  EXPECT_EQ(Doc->Target().Image().pixel(40, 8), SrcImage.pixel(40, 8));
  // The aligned source was kept: back to it without aligning again.
  Doc->UseAlignedSource(true);
  EXPECT_EQ(shown, 3);
  EXPECT_EQ(Doc->PaintSource().Image(), aligned);
  Doc->UseAlignedSource(true);
  EXPECT_EQ(shown, 3);
}

TEST_F(DocumentTest, ANewImageOnEitherSideDropsTheAlignment)
{
  const std::function<void(TDocument&)> replaced[] = {
      [this](TDocument& d) { d.LoadTarget(Near); },
      [this](TDocument& d) { d.LoadSource(Src); },
      [](TDocument& d) { d.Swap(); },
  };
  for (const auto& replace : replaced) {
    LoadPair(Near);
    const uint64_t pair = Doc->Pair();
    ASSERT_TRUE(Doc->SetAlignedSource(ShiftedOnto(SrcImage, NearImage), pair));
    int shown = 0;
    QObject listener;
    QObject::connect(Doc.get(), &TDocument::PaintSourceChanged, &listener, [&] { ++shown; });
    replace(*Doc);
    EXPECT_FALSE(Doc->HasAlignedSource() || Doc->UsesAlignedSource());
    EXPECT_EQ(&Doc->PaintSource(), &Doc->Source());
    EXPECT_EQ(shown, 1);
    EXPECT_NE(Doc->Pair(), pair);
    // An alignment made from the pair before comes too late.
    EXPECT_FALSE(Doc->SetAlignedSource(ShiftedOnto(SrcImage, NearImage), pair));
  }
}

// The mask kept through strokes, undo, redo and alignment is always the mask of the images
// as they are, and after a dab only the dab's surroundings are recomputed.
TEST_F(DocumentTest, TheDifferenceMaskFollowsEveryChange)
{
  // The target is the source with a square of another colour.
  const QRect square(16, 10, 12, 12);
  QImage squared = SrcImage.copy();
  for (int y = square.top(); y <= square.bottom(); ++y)
    for (int x = square.left(); x <= square.right(); ++x) squared.setPixel(x, y, qRgb(0, 0, 0));
  Doc->LoadSource(Src);
  ASSERT_NE(Doc->LoadTarget(Save("squared.png", squared)).Kind, TTargetLoad::tlWrongSize);
  Doc->ConfirmTarget(true);
  EXPECT_TRUE(Doc->Differences().isNull()); // not tracked yet

  TRecorder<QRect> changed(Doc.get(), &TDocument::DifferencesChanged);
  const QRect whole = NearImage.rect();
  const auto expectCurrent = [&](const char* step) {
    EXPECT_EQ(Doc->Differences(), DifferenceMap(Doc->PaintSource().Image(), Doc->Target().Image()))
        << step;
  };
  Doc->TrackDifferences(true);
  ASSERT_FALSE(Doc->Differences().isNull());
  expectCurrent("tracking");
  const QImage& mask = Doc->Differences();
  for (int y = 0; y < mask.height(); ++y)
    for (int x = 0; x < mask.width(); ++x) {
      const bool inside = square.adjusted(2, 2, -2, -2).contains(x, y);
      const bool near = square.adjusted(-3, -3, 3, 3).contains(x, y);
      if (inside) EXPECT_EQ(mask.constScanLine(y)[x], 255) << x << "," << y;
      if (!near) EXPECT_EQ(mask.constScanLine(y)[x], 0) << x << "," << y;
    }
  EXPECT_EQ(changed.Values, std::vector<QRect>{whole});

  // A stroke paints the square away: no difference is left, and only around the dab was
  // anything recomputed.
  changed.Values.clear();
  Stroke(22, 16, 12);
  ASSERT_EQ(Doc->Target().Image(), SrcImage);
  expectCurrent("painted");
  QImage none(Doc->Differences().size(), QImage::Format_Grayscale8);
  none.fill(0);
  EXPECT_EQ(Doc->Differences(), none);
  ASSERT_EQ(changed.count(), 1u);
  EXPECT_TRUE(changed.Values[0].contains(square));
  EXPECT_NE(changed.Values[0], whole);

  Doc->Undo();
  expectCurrent("undone");
  EXPECT_EQ(Doc->Differences().constScanLine(16)[22], 255);
  Doc->Redo();
  expectCurrent("redone");
  changed.Values.clear();
  ASSERT_TRUE(Doc->SetAlignedSource(ShiftedOnto(SrcImage, squared), Doc->Pair()));
  expectCurrent("aligned");
  Doc->UseAlignedSource(false);
  expectCurrent("not aligned");
  EXPECT_EQ(changed.Values, (std::vector<QRect>{whole, whole}));

  Doc->TrackDifferences(false);
  EXPECT_TRUE(Doc->Differences().isNull());
  Doc->TrackDifferences(true);
  Doc->LoadSource(Src); // the target goes: nothing to compare
  EXPECT_TRUE(Doc->Differences().isNull());
  EXPECT_TRUE(Doc->TrackingDifferences());
}

// Undo and redo put back the tiles a stroke touched: only those are repainted and compared
// again, on a photo many tiles wide.
TEST_F(DocumentTest, UndoAndRedoReportOnlyTheTilesTheyPutBack)
{
  const QImage src = Noise(400, 300, 6);
  QImage squared = src.copy();
  const QRect square(200, 140, 12, 12);
  for (int y = square.top(); y <= square.bottom(); ++y)
    for (int x = square.left(); x <= square.right(); ++x) squared.setPixel(x, y, qRgb(0, 0, 0));
  Doc->LoadSource(Save("big.png", src));
  Doc->LoadTarget(Save("bigsquared.png", squared));
  Doc->ConfirmTarget(true);
  Doc->TrackDifferences(true);
  Stroke(206, 146, 12);
  ASSERT_EQ(Doc->Target().Image(), src);

  TRecorder<QRect> repainted(Doc.get(), &TDocument::TargetChanged);
  TRecorder<QRect> compared(Doc.get(), &TDocument::DifferencesChanged);
  for (const bool undo : {true, false}) {
    repainted.Values.clear();
    compared.Values.clear();
    undo ? Doc->Undo() : Doc->Redo();
    EXPECT_EQ(Doc->Target().Image(), undo ? squared : src) << undo;
    EXPECT_EQ(Doc->Differences(), DifferenceMap(Doc->PaintSource().Image(), Doc->Target().Image()))
        << undo;
    for (TRecorder<QRect>* told : {&repainted, &compared}) {
      QRegion area;
      for (const QRect& r : told->Values) area += r;
      EXPECT_TRUE(area.contains(square)) << undo;
      EXPECT_LT(area.boundingRect().width(), 200) << undo;
    }
  }
  // Nothing left to redo: nothing is told.
  repainted.Values.clear();
  Doc->Redo();
  EXPECT_TRUE(repainted.Values.empty());
}

// A quick drag reports positions far apart: the dabs along the way paint a solid band. A slow
// one lays exactly the dabs it always did. Either is one step of the history.
TEST_F(DocumentTest, StrokesAreSolidAtAnySpeedAndOneStep)
{
  const QImage src = Noise(260, 40, 4), dst = Noise(260, 40, 5);
  Doc->LoadSource(Save("wide-src.png", src));
  ASSERT_EQ(Doc->LoadTarget(Save("wide-dst.png", dst)).Kind, TTargetLoad::tlNeedsConfirmation);
  Doc->ConfirmTarget(true);
  TRecorder<QRect> changed(Doc.get(), &TDocument::TargetChanged);
  Doc->BeginStroke();
  Doc->StrokeTo({10, 2, 100, 20, 20});
  Doc->StrokeTo({10, 2, 100, 220, 20}); // 200 pixels in one move
  Doc->StrokeTo({10, 2, 100, 220, 21});
  Doc->EndStroke();
  // The full-copy disc has radius 8: within 6 of the path nothing is left unpainted.
  for (int y = 14; y <= 26; ++y)
    for (int x = 20; x <= 220; ++x)
      ASSERT_EQ(Doc->Target().Image().pixel(x, y), src.pixel(x, y)) << x << "," << y;
  EXPECT_EQ(Doc->Target().Image().pixel(20, 35), dst.pixel(20, 35)); // beyond the brush
  // Told in a few rectangles a move, which together cover the band from x 22 on.
  QRect all;
  for (const QRect& r : changed.Values) all |= r;
  EXPECT_EQ(all, QRect(QPoint(10, 10), QPoint(230, 31)));
  EXPECT_LE(changed.count(), 40u);
  EXPECT_EQ(Doc->UndoCount(), 1);
  Doc->Undo();
  EXPECT_EQ(Doc->Target().Image(), dst);

  // Slowly, every reported position is one dab, as a dab at each would lay.
  TIEBitmap srcBmp(src), expected(dst);
  const QPoint slow[] = {{30, 20}, {31, 20}, {33, 21}, {35, 22}, {35, 22}, {34, 20}};
  Doc->BeginStroke();
  for (const QPoint& p : slow) {
    Doc->StrokeTo({10, 2, 100, p.x(), p.y()});
    TransferBrushAt24(srcBmp, expected, 10, 2, 100, p.x(), p.y());
  }
  Doc->EndStroke();
  EXPECT_EQ(Doc->Target().Image(), expected.Image());
  EXPECT_EQ(Doc->UndoCount(), 1);
}

// What cannot be opened gets its own reason, for a source and a target alike, on both roads
// (loading at once and in the background); only a real image of another size gets the size
// answer. A refused target leaves the pair and its edits as they were.
TEST_F(DocumentTest, FilesThatCannotBeLoadedGetTheirReason)
{
  const QString gone = Dir.filePath(QStringLiteral("gone.png"));
  const QString empty = Dir.filePath(QStringLiteral("empty.jpg"));
  QFile(empty).open(QIODevice::WriteOnly);
  const QString text = Dir.filePath(QStringLiteral("notes.png"));
  {
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("shopping list: bread, milk\n");
  }
  const QString folder = Dir.filePath(QStringLiteral("folder.jpg"));
  ASSERT_TRUE(QDir(Dir.path()).mkdir(QStringLiteral("folder.jpg")));
  // Cut and closed, as an interrupted copy leaves it.
  QByteArray jpeg;
  {
    const QString j = Dir.filePath(QStringLiteral("whole.jpg"));
    SaveToFile(Smooth(QImage::Format_BGR888, 48, 32, 1), j, ioJPEG);
    QFile jf(j);
    ASSERT_TRUE(jf.open(QIODevice::ReadOnly));
    jpeg = jf.readAll();
  }
  const QString cut = Dir.filePath(QStringLiteral("cut.jpg"));
  {
    QFile f(cut);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Half way through the picture data.
    const qsizetype scan = jpeg.indexOf(QByteArrayView("\xFF\xDA", 2));
    f.write(jpeg.left((scan + jpeg.size()) / 2) + QByteArray("\xFF\xD9", 2));
  }
  const struct
  {
    QString file;
    QString says;
  } cases[] = {
      {gone, QStringLiteral(R"(Cannot open "%1": the file does not exist)").arg(gone)},
      {folder, QStringLiteral(R"(Cannot open "%1": it is a folder)").arg(folder)},
      {empty, QStringLiteral(R"(Cannot open "%1": the file is empty)").arg(empty)},
      {text, QStringLiteral(R"(Cannot load "%1". )").arg(text)},
      {cut, QStringLiteral(R"("%1" is damaged: the picture data ends early (rows )").arg(cut)},
  };
  LoadPair(Near);
  Stroke(10, 10);
  const QImage painted = Doc->Target().Image().copy();
  const auto message = [](const std::function<void()>& load) {
    try {
      load();
    } catch (const EInOutError& e) {
      return e.Message();
    }
    return QStringLiteral("no error");
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.toStdString());
    for (const TDocument::TSide side : {TDocument::sdTarget, TDocument::sdSource}) {
      const QString now = message([&] {
        if (side == TDocument::sdTarget)
          Doc->LoadTarget(c.file);
        else
          Doc->LoadSource(c.file);
      });
      EXPECT_TRUE(now.startsWith(c.says)) << now.toStdString();
      const QString later = message([&] {
        Doc->BeginLoad(side, c.file);
        Doc->EndLoad();
      });
      EXPECT_TRUE(later.startsWith(c.says)) << later.toStdString();
      EXPECT_FALSE(Doc->Loading());
      EXPECT_EQ(Doc->Target().Image(), painted);
      EXPECT_EQ(Doc->TargetFileName(), Near);
      EXPECT_TRUE(Doc->Modified() && Doc->CanUndo());
    }
  }
  EXPECT_EQ(Doc->LoadTarget(Tall).Kind, TTargetLoad::tlWrongSize);
}

// One load at a time: a second one asked for while a decode runs is refused with a reason that
// names both files, and the first goes on to the end as if nothing had been asked.
TEST_F(DocumentTest, ASecondLoadWhileOneRunsIsRefused)
{
  LoadPair(Near);
  const QString big = Save("big.png", Noise(1200, 900, 7));
  Doc->BeginLoad(TDocument::sdSource, big);
  for (const TDocument::TSide side : {TDocument::sdSource, TDocument::sdTarget}) {
    try {
      Doc->BeginLoad(side, Far);
      ADD_FAILURE() << "a second load started";
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.Message(),
                QStringLiteral(R"("%1" is still loading; "%2" was not opened.)").arg(big, Far));
    }
    EXPECT_TRUE(Doc->Loading());
    EXPECT_EQ(Doc->LoadingFileName(), big);
  }
  Doc->EndLoad();
  EXPECT_EQ(Doc->SourceFileName(), big);
  EXPECT_EQ(Doc->Source().Size(), QSize(1200, 900));
  EXPECT_FALSE(Doc->HasTarget());
  // Once it is taken in, the next load goes ahead.
  Doc->BeginLoad(TDocument::sdSource, Src);
  Doc->EndLoad();
  EXPECT_EQ(Doc->SourceFileName(), Src);
}

// The aligned source is made at the target's depth and with its alpha, so a dab copies deep,
// translucent pixels unchanged; where the shifted source has no pixels it holds the target's
// own, so painting there changes nothing at all.
TEST_F(DocumentTest, TheAlignedSourceKeepsTheTargetsDepthAndAlpha)
{
  for (const QImage::Format format :
       {QImage::Format_RGBA64, QImage::Format_RGBX64, QImage::Format_ARGB32}) {
    SCOPED_TRACE(format);
    const QImage source = Smooth(format, 48, 32, 1), target = Smooth(format, 48, 32, 4);
    Doc->LoadSource(Save("deep-source.png", source));
    if (Doc->LoadTarget(Save("deep-target.png", target)).Kind == TTargetLoad::tlNeedsConfirmation)
      Doc->ConfirmTarget(true);
    ASSERT_TRUE(Doc->HasTarget());
    ASSERT_EQ(Doc->Target().Image().format(), format);
    const QImage aligned = ShiftedOnto(Doc->Source().Image(), Doc->Target().Image());
    EXPECT_EQ(aligned.format(), format);
    ASSERT_TRUE(Doc->SetAlignedSource(aligned, Doc->Pair()));

    Stroke(3, 16, 3);
    EXPECT_EQ(Doc->Target().Image(), target);
    EXPECT_FALSE(Doc->Modified());

    Doc->BeginStroke();
    const QRect reach = Doc->Dab({3, 1, 100, 30, 16});
    Doc->EndStroke();
    const QImage& after = Doc->Target().Image();
    EXPECT_EQ(after.pixelColor(30, 16).rgba64(), source.pixelColor(30 - Shift, 16).rgba64());
    for (int y = 0; y < after.height(); ++y)
      for (int x = 0; x < after.width(); ++x)
        if (!reach.contains(x, y)) {
          ASSERT_EQ(after.pixelColor(x, y).rgba64(), target.pixelColor(x, y).rgba64())
              << x << "," << y;
        }
  }
}

// A motion photo's video, or other data after a JPEG's picture, is no part of the image: every
// save is asked about first, and once saved the target's file holds the picture only.
TEST_F(DocumentTest, WhatFollowsThePictureIsToldBeforeSaving)
{
  const QString jpg = Dir.filePath(QStringLiteral("motion.jpg"));
  SaveToFile(NearImage, jpg, ioJPEG);
  {
    QFile f(jpg);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(QByteArray("\0\0\0\x18"
                       "ftypmp42\0\0\0\0mp42isom",
                       24) +
            QByteArray(5000, 'v'));
  }
  Doc->LoadSource(Src);
  if (Doc->LoadTarget(jpg).Kind == TTargetLoad::tlNeedsConfirmation) Doc->ConfirmTarget(true);
  ASSERT_TRUE(Doc->HasTarget());
  for (const int type : {ioJPEG, ioPNG}) {
    EXPECT_EQ(Doc->TargetSaveLosses(type), slAfterPicture | slMotion);
    EXPECT_EQ(SaveLossesText(Doc->TargetSaveLosses(type), type),
              QStringLiteral("The motion part (video) after the picture is not kept: the saved "
                             "file holds the picture only. Save anyway?"));
  }
  EXPECT_EQ(SaveLossesText(slAlpha | slAfterPicture, ioJPEG),
            QStringLiteral("A JPEG file cannot hold the transparency of this image: saved in it, "
                           "they are lost. The data after the picture is not kept: the saved file "
                           "holds the picture only. Save anyway?"));
  // A HEIF burst or sequence: its other pictures are named with their number.
  EXPECT_EQ(SaveLossesText(WithOtherPictures(slNone, 3), ioHEIF),
            QStringLiteral("The file's other 3 pictures are not kept: the saved file holds the "
                           "picture shown only. Save anyway?"));
  EXPECT_EQ(SaveLossesText(WithOtherPictures(slAlpha, 1), ioJPEG),
            QStringLiteral("A JPEG file cannot hold the transparency of this image: saved in it, "
                           "they are lost. The file's other picture is not kept: the saved file "
                           "holds the picture shown only. Save anyway?"));
  // Swapped, the image takes its record along; saved, there is nothing more to lose.
  Doc->Swap();
  EXPECT_EQ(Doc->TargetSaveLosses(ioJPEG), slNone);
  Doc->Swap();
  EXPECT_EQ(Doc->TargetSaveLosses(ioJPEG), slAfterPicture | slMotion);
  Doc->SaveTarget(Dir.filePath(QStringLiteral("saved.jpg")), ioJPEG);
  EXPECT_EQ(Doc->TargetSaveLosses(ioJPEG), slNone);
}

// The preview of a dab is what the dab then leaves, pixel for pixel and at the target's depth,
// for plain, aligned and deep pairs; and the preview itself writes, records and tells nothing.
TEST_F(DocumentTest, ThePreviewOfADabIsWhatTheDabLeaves)
{
  EXPECT_TRUE(Doc->PreviewDab({9, 4, 100, 20, 15}).IsEmpty()); // nothing to paint yet
  const TDab dabs[] = {
      {9, 4, 100, 20, 15}, // inside
      {9, 4, 100, 3, 30},  // partly off the image
      {9, 0, 100, 40, 8},  // no feather
      {12, 5, 50, 24, 16}, // zoomed out: the dab keeps its screen size in image pixels
      {12, 5, 400, 30, 9}, // zoomed in: a small dab
      {9, 4, 100, -20, 15} // off the image
  };
  const auto check = [&](const char* pair) {
    for (const TDab& d : dabs) {
      SCOPED_TRACE(testing::Message() << pair << " at " << d.X << "," << d.Y << " zoom " << d.Zoom);
      const QImage before = Doc->Target().Image().copy();
      const int undo = Doc->UndoCount();
      const bool modified = Doc->Modified();
      TRecorder<QRect> told(Doc.get(), &TDocument::TargetChanged);
      const TDabPreview preview = Doc->PreviewDab(d);
      EXPECT_EQ(Doc->Target().Image(), before);
      EXPECT_EQ(told.count(), 0u);
      EXPECT_EQ(Doc->UndoCount(), undo);
      EXPECT_EQ(Doc->Modified(), modified);

      Doc->BeginStroke();
      const QRect changed = Doc->Dab(d);
      Doc->EndStroke();
      if (d.X < 0) {
        EXPECT_TRUE(preview.IsEmpty());
        EXPECT_TRUE(changed.isEmpty());
        continue;
      }
      ASSERT_FALSE(preview.IsEmpty());
      EXPECT_FALSE(changed.isEmpty());
      EXPECT_EQ(preview.Rect, changed);
      EXPECT_EQ(preview.Image.size(), preview.Rect.size());
      EXPECT_EQ(preview.Image.format(), Doc->Target().Image().format());
      EXPECT_EQ(preview.Image, Doc->Target().Image().copy(preview.Rect));
      EXPECT_NE(preview.Image, before.copy(preview.Rect));
      Doc->Undo();
      ASSERT_EQ(Doc->Target().Image(), before);
    }
  };
  LoadPair(Near);
  check("plain");
  ASSERT_TRUE(Doc->SetAlignedSource(ShiftedOnto(SrcImage, NearImage), Doc->Pair()));
  check("aligned");

  // A deep target with alpha, painted from an 8-bit source.
  const QString src = Dir.filePath(QStringLiteral("deep-src.png")),
                dst = Dir.filePath(QStringLiteral("deep-dst.png"));
  ASSERT_TRUE(QImageWriter(src, "png").write(Smooth(QImage::Format_RGB888, 48, 32, 1)));
  ASSERT_TRUE(QImageWriter(dst, "png").write(Smooth(QImage::Format_RGBA64, 48, 32, 2)));
  Doc->LoadSource(src);
  if (Doc->LoadTarget(dst).Kind == TTargetLoad::tlNeedsConfirmation) Doc->ConfirmTarget(true);
  ASSERT_EQ(Doc->Target().Image().format(), QImage::Format_RGBA64);
  check("deep");
}

int MarkedPixels(const QImage& mask)
{
  int n = 0;
  for (int y = 0; y < mask.height(); ++y)
    for (int x = 0; x < mask.width(); ++x) n += mask.constScanLine(y)[x] != 0;
  return n;
}

// Brightness matching: the field is taken only for its pair, applied to whichever source the
// brush paints from (as loaded or aligned) while matching is on, at the target's depth, and the
// difference mask compares what is painted from.
TEST_F(DocumentTest, TheBrushPaintsFromTheMatchedSourceWhileMatching)
{
  TGainField darker; // 0.8 in every channel
  for (auto& c : darker.C) c[0] = std::log(0.8);
  const QImage matched = ApplyGainField(SrcImage, darker, QImage::Format_BGR888);
  // The target is the source in darker light: different everywhere until matched.
  const QString dark = Save("dark.png", matched);
  Doc->LoadSource(Src);
  if (Doc->LoadTarget(dark).Kind == TTargetLoad::tlNeedsConfirmation) Doc->ConfirmTarget(true);
  ASSERT_TRUE(Doc->CanPaint());
  Doc->TrackDifferences(true);
  ASSERT_GT(MarkedPixels(Doc->Differences()), 0);
  int shown = 0;
  QObject::connect(Doc.get(), &TDocument::PaintSourceChanged, [&] { ++shown; });

  EXPECT_FALSE(Doc->SetBrightnessMatch(darker, Doc->Pair() + 1));
  EXPECT_FALSE(Doc->BrightnessMatch());
  // Taken while matching is off: kept, not used.
  ASSERT_TRUE(Doc->SetBrightnessMatch(darker, Doc->Pair()));
  EXPECT_EQ(Doc->BrightnessMatch(), darker);
  EXPECT_FALSE(Doc->UsesBrightnessMatch());
  EXPECT_EQ(&Doc->PaintSource(), &Doc->Source());
  EXPECT_EQ(shown, 0);

  Doc->MatchBrightness(true);
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(Doc->UsesBrightnessMatch());
  EXPECT_EQ(Doc->PaintSource().Image(), matched);
  EXPECT_EQ(Doc->Source().Image(), SrcImage);
  EXPECT_EQ(MarkedPixels(Doc->Differences()), 0);
  // Painting the matched source over a target in that light changes nothing.
  Stroke(20, 16, 6);
  EXPECT_FALSE(Doc->CanUndo());

  // The aligned source is matched with the same field, and so is the source as loaded again.
  const QImage aligned = ShiftedOnto(SrcImage, matched);
  ASSERT_TRUE(Doc->SetAlignedSource(aligned, Doc->Pair()));
  EXPECT_EQ(shown, 2);
  // Where the aligned source holds the target's own pixels they stay: painting there changes
  // nothing.
  EXPECT_EQ(Doc->PaintSource().Image(),
            ApplyGainField(aligned, darker, QImage::Format_BGR888, matched));
  EXPECT_EQ(Doc->PaintSource().Image().copy(0, 0, Shift, 32), matched.copy(0, 0, Shift, 32));
  Stroke(2, 16, 1);
  EXPECT_FALSE(Doc->CanUndo());
  Stroke(30, 16, 3);
  EXPECT_EQ(Doc->Target().Image().pixel(30, 16), matched.pixel(30 - Shift, 16));
  Doc->UseAlignedSource(false);
  EXPECT_EQ(Doc->PaintSource().Image(), matched);
  // A field found again (after the alignment) replaces the one kept; the same one is no change.
  // A copy made elsewhere is taken only when it was made from the source painted from.
  TGainField brighter = darker;
  brighter.C[0][1] = 0.05;
  const QImage stale = Solid(48, 32, qRgb(1, 2, 3));
  ASSERT_TRUE(Doc->SetBrightnessMatch(brighter, Doc->Pair(), stale, aligned.cacheKey()));
  EXPECT_EQ(shown, 4);
  EXPECT_EQ(Doc->PaintSource().Image(),
            ApplyGainField(SrcImage, brighter, QImage::Format_BGR888, matched));
  ASSERT_TRUE(Doc->SetBrightnessMatch(brighter, Doc->Pair()));
  EXPECT_EQ(shown, 4);
  // ... and against the target as it is now: the pixels a copy keeps depend on the target.
  TGainField cooler = brighter;
  cooler.C[2][0] = -0.1;
  const QImage early = ApplyGainField(SrcImage, cooler, QImage::Format_BGR888);
  ASSERT_TRUE(Doc->SetBrightnessMatch(cooler, Doc->Pair(), early,
                                      Doc->UnmatchedSource().Image().cacheKey(),
                                      Doc->Target().Image().cacheKey() + 1));
  EXPECT_EQ(shown, 5);
  EXPECT_NE(Doc->PaintSource().Image().cacheKey(), early.cacheKey());
  EXPECT_EQ(Doc->PaintSource().Image(),
            ApplyGainField(SrcImage, cooler, QImage::Format_BGR888, Doc->Target().Image()));
  TGainField warmer = brighter;
  warmer.C[0][0] = 0.1;
  const QImage premade = ApplyGainField(SrcImage, warmer, QImage::Format_BGR888);
  ASSERT_TRUE(Doc->SetBrightnessMatch(warmer, Doc->Pair(), premade,
                                      Doc->UnmatchedSource().Image().cacheKey(),
                                      Doc->Target().Image().cacheKey()));
  EXPECT_EQ(shown, 6);
  EXPECT_EQ(Doc->PaintSource().Image().cacheKey(), premade.cacheKey());

  Doc->MatchBrightness(false);
  EXPECT_EQ(shown, 7);
  EXPECT_EQ(&Doc->PaintSource(), &Doc->Source());
  EXPECT_GT(MarkedPixels(Doc->Differences()), 0);
  Doc->MatchBrightness(true);
  const uint64_t pair = Doc->Pair();
  // A new image drops the field; one made for the pair before comes too late.
  Doc->LoadTarget(dark);
  Doc->ConfirmTarget(true);
  EXPECT_FALSE(Doc->BrightnessMatch() || Doc->UsesBrightnessMatch());
  EXPECT_EQ(&Doc->PaintSource(), &Doc->Source());
  EXPECT_FALSE(Doc->SetBrightnessMatch(darker, pair));
  EXPECT_TRUE(Doc->MatchingBrightness());
}

TEST_F(DocumentTest, TheMatchedSourceKeepsTheTargetsDepthAndAlpha)
{
  TGainField field;
  field.C[0][0] = std::log(1.1);
  field.C[2][2] = -0.05;
  Doc->MatchBrightness(true);
  for (const QImage::Format format : {QImage::Format_RGBA64, QImage::Format_ARGB32}) {
    SCOPED_TRACE(format);
    const QImage source = Smooth(format, 48, 32, 1);
    Doc->LoadSource(Save("deep-source.png", source));
    if (Doc->LoadTarget(Save("deep-target.png", Smooth(format, 48, 32, 4))).Kind ==
        TTargetLoad::tlNeedsConfirmation)
      Doc->ConfirmTarget(true);
    ASSERT_TRUE(Doc->SetBrightnessMatch(field, Doc->Pair()));
    const QImage& painted = Doc->PaintSource().Image();
    ASSERT_EQ(painted.format(), format);
    EXPECT_EQ(painted, ApplyGainField(source, field, format, Doc->Target().Image()));
    EXPECT_EQ(painted.pixelColor(5, 7).alpha(), source.pixelColor(5, 7).alpha());
    EXPECT_NE(painted.pixelColor(5, 7).red(), source.pixelColor(5, 7).red());
    Stroke(30, 16, 3);
    EXPECT_EQ(Doc->Target().Image().pixelColor(30, 16).rgba64(),
              painted.pixelColor(30, 16).rgba64());
  }
}

// ---------------------------------------------------------------------------------------------
// A burst of shots

namespace {

// The fixture's source with a square of one colour at X, Y: the same scene with something in
// one place.
QImage WithSquare(const QImage& scene, int x, int y, QRgb colour)
{
  QImage image = scene.copy();
  for (int dy = 0; dy < 6; ++dy)
    for (int dx = 0; dx < 6; ++dx) image.setPixel(x + dx, y + dy, colour);
  return image;
}

} // namespace

TEST_F(DocumentTest, ShotsAreAddedAtTheTargetsSizeWithTheUsualQuestion)
{
  Doc->LoadSource(Src);
  EXPECT_THROW(Doc->AddShot(Near), EInOutError); // no target yet
  LoadPair(Near);
  int shotsChanged = 0;
  QObject::connect(Doc.get(), &TDocument::ShotsChanged, [&] { ++shotsChanged; });
  EXPECT_EQ(Doc->ShotCount(), 1); // the source is shot 1

  EXPECT_EQ(Doc->AddShot(Tall).Kind, TTargetLoad::tlWrongSize);
  EXPECT_THROW(Doc->AddShot(Dir.filePath(QStringLiteral("gone.png"))), EInOutError);
  const TTargetLoad far = Doc->AddShot(Far);
  ASSERT_EQ(far.Kind, TTargetLoad::tlNeedsConfirmation);
  EXPECT_LT(far.Similarity, TDocument::SimilarEnough);
  EXPECT_EQ(Doc->ShotCount(), 1); // nothing taken before the answer
  Doc->ConfirmShot(false);
  EXPECT_EQ(Doc->ShotCount(), 1);
  ASSERT_EQ(Doc->AddShot(Far).Kind, TTargetLoad::tlNeedsConfirmation);
  Doc->ConfirmShot(true);
  EXPECT_EQ(Doc->AddShot(Src).Kind, TTargetLoad::tlLoaded); // alike: taken at once
  ASSERT_EQ(Doc->ShotCount(), 3);
  EXPECT_EQ(Doc->Shots().At(2).FileName, Far);
  EXPECT_EQ(Doc->Shots().At(3).FileName, Src);
  EXPECT_EQ(shotsChanged, 2);

  // A swap keeps the shots (they are of the same scene) but not their alignments; a new target
  // lets them go.
  const uint64_t id = Doc->Shots().At(2).Id;
  ASSERT_TRUE(Doc->SetShotAlignment(id, Doc->Pair(), Doc->BeginShotWork(), IdentityHomography,
                                    TWarpFilter::Bicubic, FarImage));
  const uint64_t pair = Doc->Pair();
  Doc->Swap();
  EXPECT_EQ(Doc->ShotCount(), 3);
  EXPECT_FALSE(Doc->Shots().At(2).H.has_value());
  EXPECT_FALSE(Doc->SetShotAlignment(id, pair, Doc->BeginShotWork(), IdentityHomography,
                                     TWarpFilter::Bicubic,
                                     FarImage)); // made for the pair before the swap
  EXPECT_FALSE(Doc->SetShotRefused(id, pair, QStringLiteral("no")));
  ASSERT_EQ(Doc->LoadTarget(Src).Kind, TTargetLoad::tlLoaded);
  EXPECT_EQ(Doc->ShotCount(), 1);
}

TEST_F(DocumentTest, TheBrushPaintsFromTheChosenShotAndUndoCrossesShotChanges)
{
  LoadPair(Near);
  ASSERT_EQ(Doc->AddShot(Far).Kind, TTargetLoad::tlNeedsConfirmation);
  Doc->ConfirmShot(true);
  int sourceChanged = 0;
  QObject::connect(Doc.get(), &TDocument::PaintSourceChanged, [&] { ++sourceChanged; });
  EXPECT_FALSE(Doc->ChooseShot(3));
  Doc->TrackDifferences(true);
  ASSERT_TRUE(Doc->ChooseShot(2));
  EXPECT_EQ(sourceChanged, 1);
  EXPECT_EQ(Doc->PaintSource().Image(), FarImage);
  EXPECT_EQ(Doc->Differences(), DifferenceMap(FarImage, NearImage));

  const QImage before = Doc->Target().Image().copy();
  Stroke(10, 10);
  EXPECT_EQ(Doc->Target().Image().pixel(10, 10), FarImage.pixel(10, 10));
  ASSERT_TRUE(Doc->ChooseShot(1));
  EXPECT_EQ(Doc->PaintSource().Image(), SrcImage);
  Stroke(30, 20);
  EXPECT_EQ(Doc->Target().Image().pixel(30, 20), SrcImage.pixel(30, 20));
  const QImage painted = Doc->Target().Image().copy();

  // The history holds pixels, not the shot: undo and redo are exact whichever shot is chosen.
  ASSERT_TRUE(Doc->ChooseShot(2));
  Doc->Undo();
  Doc->Undo();
  EXPECT_EQ(Doc->Target().Image(), before);
  Doc->Redo();
  Doc->Redo();
  EXPECT_EQ(Doc->Target().Image(), painted);

  // Removing the shot painted from keeps what it painted and goes back to the source.
  ASSERT_TRUE(Doc->RemoveShot(2));
  EXPECT_FALSE(Doc->RemoveShot(1));
  EXPECT_EQ(Doc->ChosenShot(), 1);
  EXPECT_EQ(Doc->PaintSource().Image(), SrcImage);
  EXPECT_EQ(Doc->Target().Image(), painted);
  EXPECT_EQ(Doc->UndoCount(), 2);
}

// Swap exchanges the target with the shot the source view shows, each keeping whether it holds
// edits its file does not have; the clean plate is no photo to swap with.
TEST_F(DocumentTest, SwapExchangesTheTargetWithTheShotShown)
{
  LoadPair(Near);
  ASSERT_EQ(Doc->AddShot(Far).Kind, TTargetLoad::tlNeedsConfirmation);
  Doc->ConfirmShot(true);
  ASSERT_TRUE(Doc->ChooseShot(2));
  Stroke(10, 10);
  const QImage edited = Doc->Target().Image().copy();
  ASSERT_TRUE(Doc->Modified());

  Doc->Swap();
  EXPECT_EQ(Doc->Target().Image(), FarImage);
  EXPECT_EQ(Doc->TargetFileName(), Far);
  EXPECT_FALSE(Doc->Modified());
  EXPECT_EQ(Doc->UndoCount(), 0);
  EXPECT_EQ(Doc->Source().Image(), SrcImage); // shot 1 stays where it was
  EXPECT_EQ(Doc->ChosenShot(), 2);
  EXPECT_EQ(Doc->Shots().At(2).FileName, Near);
  EXPECT_TRUE(Doc->Shots().At(2).Edited);
  EXPECT_EQ(Doc->PaintSource().Image(), edited); // the view shows the old target

  Doc->Swap();
  EXPECT_EQ(Doc->Target().Image(), edited);
  EXPECT_EQ(Doc->TargetFileName(), Near);
  EXPECT_TRUE(Doc->Modified());
  EXPECT_FALSE(Doc->Shots().At(2).Edited);
  EXPECT_EQ(Doc->Shots().At(2).Image, FarImage);

  ASSERT_TRUE(Doc->ChooseShot(TShots::Plate));
  EXPECT_FALSE(Doc->CanSwap());
  Doc->Swap();
  EXPECT_EQ(Doc->Target().Image(), edited);
  // Shot 1 is the source: swapped as a pair always was.
  ASSERT_TRUE(Doc->ChooseShot(1));
  Doc->Swap();
  EXPECT_EQ(Doc->Target().Image(), SrcImage);
  EXPECT_EQ(Doc->Source().Image(), edited);
  EXPECT_EQ(Doc->Shots().At(2).Image, FarImage);
}

// While brightness is matched, the brush paints from a shot with its own field applied, and the
// plate is made from the matched shots; the shot's pixels that are the target's own (the border
// it was moved off) stay as they are.
TEST_F(DocumentTest, ShotsAndThePlateAreMatchedToTheTargetsLight)
{
  TGainField darker, back;
  for (int c = 0; c < 3; ++c) {
    darker.C[size_t(c)][0] = std::log(0.8);
    back.C[size_t(c)][0] = std::log(1 / 0.8);
  }
  const QImage dim = ApplyGainField(NearImage, darker, QImage::Format_BGR888);
  LoadPair(Near);
  ASSERT_EQ(Doc->AddShot(Save("dim.png", dim)).Kind, TTargetLoad::tlNeedsConfirmation);
  Doc->ConfirmShot(true);
  const THomography moved = {1, 0, 2, 0, 1, 0, 0, 0, 1};
  const QImage aligned = WarpToTarget(dim, NearImage, moved);
  ASSERT_TRUE(Doc->SetShotAlignment(Doc->Shots().At(2).Id, Doc->Pair(), Doc->BeginShotWork(), moved,
                                    TWarpFilter::Bicubic, aligned, back));
  ASSERT_TRUE(Doc->ChooseShot(2));
  EXPECT_EQ(Doc->PaintSource().Image(), aligned);
  EXPECT_FALSE(Doc->PlateInputs()[1].Gain);

  int sourceChanged = 0, shotsChanged = 0;
  QObject::connect(Doc.get(), &TDocument::PaintSourceChanged, [&] { ++sourceChanged; });
  QObject::connect(Doc.get(), &TDocument::ShotsChanged, [&] { ++shotsChanged; });
  Doc->MatchBrightness(true);
  EXPECT_EQ(sourceChanged, 1);
  EXPECT_GE(shotsChanged, 1); // the plate is made again, from matched shots
  const QImage matched = Doc->PaintSource().Image();
  EXPECT_EQ(matched, ApplyGainField(aligned, back, matched.format(), NearImage));
  EXPECT_EQ(matched.pixel(0, 5), NearImage.pixel(0, 5)); // the border is the target's own
  int off = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 2; x < 48; ++x)
      off += std::abs(qRed(matched.pixel(x, y)) - qRed(NearImage.pixel(x - 2, y))) > 2;
  EXPECT_EQ(off, 0);
  ASSERT_EQ(Doc->PlateInputs().size(), 2u);
  EXPECT_EQ(Doc->PlateInputs()[1].Gain, back);
  EXPECT_FALSE(Doc->PlateInputs()[0].Gain); // the unaligned source takes no part

  Doc->MatchBrightness(false);
  EXPECT_EQ(Doc->PaintSource().Image(), aligned);
  EXPECT_FALSE(Doc->PlateInputs()[1].Gain);
}

TEST_F(DocumentTest, TheCleanPlateLeavesOutWhatOnlyOneShotHas)
{
  // The target and two shots of one scene, each with something in another place.
  const QImage target = WithSquare(SrcImage, 4, 4, qRgb(255, 0, 0));
  const QImage source = WithSquare(SrcImage, 20, 10, qRgb(0, 255, 0));
  const QImage shot = WithSquare(SrcImage, 36, 20, qRgb(0, 0, 255));
  Doc->LoadSource(Save("s.png", source));
  ASSERT_EQ(Doc->LoadTarget(Save("t.png", target)).Kind, TTargetLoad::tlLoaded);
  EXPECT_TRUE(Doc->PlateInputs().empty()); // one shot makes no plate
  ASSERT_EQ(Doc->AddShot(Save("b.png", shot)).Kind, TTargetLoad::tlLoaded);

  // An unaligned shot takes no part; the source's transform is used where it is known.
  std::vector<TPlateShot> inputs = Doc->PlateInputs();
  ASSERT_EQ(inputs.size(), 2u);
  EXPECT_FALSE(inputs[0].H || inputs[1].H);
  ASSERT_TRUE(Doc->SetAlignedSource(source, Doc->Pair(), IdentityHomography, TWarpFilter::Bicubic));
  const uint64_t work = Doc->BeginShotWork();
  ASSERT_TRUE(Doc->SetShotAlignment(Doc->Shots().At(2).Id, Doc->Pair(), work, IdentityHomography,
                                    TWarpFilter::Bicubic, shot));
  inputs = Doc->PlateInputs();
  ASSERT_TRUE(inputs[0].H && inputs[1].H);

  // Chosen before it is made, the plate paints nothing.
  ASSERT_TRUE(Doc->ChooseShot(TShots::Plate));
  EXPECT_FALSE(Doc->BrushReady());
  EXPECT_EQ(Doc->PaintSource().Image(), source); // shown meanwhile, never painted from
  Stroke(6, 6);
  EXPECT_FALSE(Doc->Modified());

  const uint64_t generation = Doc->Shots().Generation();
  const uint64_t plateWork = Doc->BeginShotWork();
  const QImage plate = CleanPlate(Doc->Target().Image(), inputs);
  EXPECT_EQ(plate, SrcImage.convertToFormat(plate.format()));
  EXPECT_FALSE(Doc->SetCleanPlate(plate, generation, work)); // a work begun since
  ASSERT_TRUE(Doc->SetCleanPlate(plate, generation, plateWork));
  EXPECT_TRUE(Doc->BrushReady());
  Stroke(6, 6, 12);
  EXPECT_EQ(Doc->Target().Image().copy(4, 4, 6, 6), SrcImage.copy(4, 4, 6, 6));

  // A shot removed makes the plate's inputs other ones: the plate goes, one made before is
  // refused, and with the source alone the brush paints from it again.
  ASSERT_TRUE(Doc->RemoveShot(2));
  EXPECT_FALSE(Doc->Shots().HasPlate());
  EXPECT_FALSE(Doc->SetCleanPlate(plate, generation, plateWork));
  EXPECT_EQ(Doc->ChosenShot(), 1);
  EXPECT_TRUE(Doc->BrushReady());
}
