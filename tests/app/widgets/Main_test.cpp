#include "app/Journal.h"
#include "app/JournalFiles.h"
#include "app/JournalKeeper.h"
#include "app/widgets/Main.h"
#include "common/TestImages.h"
#include "common/WaitFor.h"
#include "platform/ImageIO.h"
#include "platform/LoopbackServer.h"
#include "platform/UndoStore.h"
#include "settings/IniFiles.h"
#include "support/widgets/Dialogs.h"
#include "update/AutoUpdate.h"
#include "update/Log.h"
#include "update/UpdateCheck.h"
#include <QAction>
#include <QCheckBox>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSemaphore>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <deque>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace Brightloom;
using namespace std::chrono_literals;

namespace {

// The enabled states of the edit controls and the save controls.
struct TControls
{
  bool UndoBtn, UndoItem, RedoBtn, RedoItem, EditMenu, Save;
  friend bool operator==(const TControls&, const TControls&) = default;
};
void PrintTo(const TControls& c, std::ostream* os)
{
  *os << "{undo " << c.UndoBtn << c.UndoItem << " redo " << c.RedoBtn << c.RedoItem << " edit "
      << c.EditMenu << " save " << c.Save << "}";
}

// Scripts the dialogs through the scripted backend: each step answers the next question,
// message or file dialog in turn; everything asked is recorded.
class MainFormTest : public ::testing::Test
{
protected:
  QTemporaryDir Dir;
  std::unique_ptr<TCustomIniFile> Ini;
  std::unique_ptr<TScriptedDialogs> Script;
  std::unique_ptr<TMainForm> Form;

  void SetUp() override
  {
    Script = std::make_unique<TScriptedDialogs>();
    // The per-user places of this run (the update's settings, log and folders) stay in Dir.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Dir.filePath(QStringLiteral("config"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(Dir.filePath(QStringLiteral("cache"))));
    qputenv("XDG_STATE_HOME", QFile::encodeName(Dir.filePath(QStringLiteral("state"))));
    Ini = std::make_unique<TSettingsIniFile>(Dir.filePath(QStringLiteral("settings.conf")));
    // No update check on activation unless a test asks for one.
    Ini->WriteBool(QStringLiteral("CONFIG"), QStringLiteral("AutoUpdate"), false);
    // Painting paints the source's own pixels unless a test matches the brightness.
    Ini->WriteBool(QStringLiteral("CONFIG"), QStringLiteral("MatchBrightness"), false);
    Form = std::make_unique<TMainForm>(Ini.get());
    // The scenarios are laid out for the window's designed size, not the test screen's share.
    Form->resize(886, 490);
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  }

  void TearDown() override
  {
    Form.reset();
    EXPECT_EQ(Script->Pending(), 0);
    EXPECT_TRUE(Script->Unanswered.isEmpty());
    Script.reset();
  }

  // The window's control named Name, as the window's field is called; a test that asks for one
  // the window does not have fails there and stops.
  template <class T> T* Control(const char* name) const
  {
    T* control = Form ? Form->findChild<T*>(QLatin1String(name)) : nullptr;
    if (!control) {
      ADD_FAILURE() << "The window has no " << T::staticMetaObject.className() << " named " << name;
      throw std::logic_error("missing control");
    }
    return control;
  }

  // The questions and messages asked so far (not the file dialogs).
  QList<TDialogQuestion> Questions() const
  {
    QList<TDialogQuestion> q;
    for (const TDialogQuestion& a : Script->Asked)
      if (a.Kind == TDialogKind::Message || a.Kind == TDialogKind::Prompt) q << a;
    return q;
  }
  static QStringList Captions(const TDialogQuestion& q)
  {
    QStringList c;
    for (const TDialogButton& b : q.Buttons) c << TDialogQuestion::PlainCaption(b.Caption);
    return c;
  }
  static QString DefaultCaption(const TDialogQuestion& q)
  {
    return q.DefaultButton < 0 ? QString()
                               : TDialogQuestion::PlainCaption(q.Buttons[q.DefaultButton].Caption);
  }

  // A textured test photo; `shift` moves the texture so that pairs can differ a little or a lot.
  QString MakeImage(const QString& name, int w, int h, int shift = 0, bool invert = false)
  {
    QImage img(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int v = ((x + shift) * 7 + y * 3) % 256;
        if (invert) v = 255 - v;
        img.setPixel(x, y, qRgb(v, (v * 3) % 256, (x * y) % 256));
      }
    const QString path = Dir.filePath(name);
    SaveToFile(img, path, ioPNG);
    return path;
  }

  // A fresh window whose target is saved by Writer.
  void NewForm(TDocument::TWriter writer)
  {
    Form.reset();
    Form = std::make_unique<TMainForm>(Ini.get(), nullptr, std::move(writer));
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  }

  // Loads a source and an accepted, near-identical target of the same size.
  void LoadPair(int w = 200, int h = 120)
  {
    Script->ChooseFile(MakeImage(QStringLiteral("src.png"), w, h));
    Form->SourceLoadBtnClick();
    Script->ChooseFile(MakeImage(QStringLiteral("dst.png"), w, h, 0, true))
        .Press(QStringLiteral("Yes"));
    Form->TargetLoadBtnClick();
  }

  QRgb TargetPixel(int x, int y) const { return Form->Doc().Target().Image().pixel(x, y); }
  QRgb SourcePixel(int x, int y) const { return Form->Doc().Source().Image().pixel(x, y); }

  // Client point of the source view over image pixel P.
  QPoint OnView(QPoint p) const
  {
    return QPoint(Control<TImageEnView>("Source")->XBmp2Scr(p.x()),
                  Control<TImageEnView>("Source")->YBmp2Scr(p.y()));
  }

  // A stroke between two image pixels, with real mouse events on the source view.
  void Stroke(QPoint from, QPoint to)
  {
    QWidget* vp = Control<TImageEnView>("Source")->viewport();
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, OnView(from));
    const QPoint t = OnView(to);
    QMouseEvent move(QEvent::MouseMove, t, vp->mapToGlobal(t), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, t);
  }

  TControls Controls() const
  {
    return {Control<QToolButton>("UndoBtn")->isEnabled(),
            Control<QAction>("UndoItem")->isEnabled(),
            Control<QToolButton>("RedoBtn")->isEnabled(),
            Control<QAction>("RedoItem")->isEnabled(),
            Control<QMenu>("eDITmENU")->menuAction()->isEnabled(),
            Form->GetModified()};
  }
};

} // namespace

TEST_F(MainFormTest, StartState)
{
  const TMainForm& f = *Form;
  EXPECT_TRUE(f.windowTitle().startsWith(QStringLiteral("Stampwise v1.00 \u00A92026")))
      << f.windowTitle().toStdString();
  EXPECT_FALSE(f.windowTitle().contains(QStringLiteral("YYYY")));
  // Small enough for any screen; the layouts keep the controls usable down to it.
  EXPECT_EQ(f.minimumSize(), QSize(640, 400));
  EXPECT_TRUE(Control<QToolButton>("SourceLoadBtn")->isEnabled());
  EXPECT_EQ(Control<QToolButton>("SourceLoadBtn")->toolTip(), QStringLiteral("Load Source Image"));
  EXPECT_EQ(Control<QToolButton>("TargetSaveBtn")->toolTip(), QStringLiteral("Save Target Image"));
  EXPECT_EQ(Control<QToolButton>("SwapBtn")->toolTip(), QStringLiteral("Swap Images"));
  EXPECT_EQ(Control<QToolButton>("UndoBtn")->toolTip(), QStringLiteral("Undo Last Edit"));
  EXPECT_EQ(Control<QToolButton>("RedoBtn")->toolTip(), QStringLiteral("Redo Last Undo"));
  EXPECT_FALSE(Control<QToolButton>("TargetLoadBtn")->isEnabled());
  EXPECT_FALSE(Control<QAction>("OpenTargetFileItem")->isEnabled());
  for (QToolButton* b : {Control<QToolButton>("SwapBtn"), Control<QToolButton>("UndoBtn"),
                         Control<QToolButton>("RedoBtn")})
    EXPECT_TRUE(b->isHidden());
  EXPECT_EQ(Controls(), (TControls{false, false, false, false, false, false}));
  EXPECT_FALSE(f.BrushVisible() || f.Painting());
  EXPECT_EQ(f.Doc().Source().Width(), 10); // the placeholders
  EXPECT_EQ(f.Doc().Target().Width(), 10);

  struct Item
  {
    QAction* A;
    const char* Text;
    QKeySequence Key;
  } items[] = {{Control<QAction>("OpenSourceFileItem"), "&Open Source File",
                QKeySequence(Qt::CTRL | Qt::Key_O)},
               {Control<QAction>("OpenTargetFileItem"), "Open &Target File",
                QKeySequence(Qt::CTRL | Qt::Key_T)},
               {Control<QAction>("SaveOutputFileItem"), "&Save Output File",
                QKeySequence(Qt::CTRL | Qt::Key_S)},
               {Control<QAction>("ExitItem"), "E&xit", QKeySequence(Qt::CTRL | Qt::Key_W)},
               {Control<QAction>("UndoItem"), "Undo", QKeySequence(Qt::CTRL | Qt::Key_Z)},
               {Control<QAction>("RedoItem"), "Redo", QKeySequence(Qt::CTRL | Qt::Key_Y)},
               {Control<QAction>("AutoUpdateItem"), "Auto-Update?", QKeySequence()},
               {Control<QAction>("CheckUpdateItem"), "Check for Update", QKeySequence()},
               {Control<QAction>("AboutItem"), "&About", QKeySequence()}};
  for (const Item& i : items) {
    EXPECT_EQ(i.A->text(), QString::fromLatin1(i.Text));
    EXPECT_EQ(i.A->shortcut(), i.Key) << i.Text;
  }
  EXPECT_EQ(Control<QMenu>("eDITmENU")->title(), QStringLiteral("&Edit"));

  // First start without stored settings.
  EXPECT_EQ(Control<TJvSpinEdit>("BrushSize")->Value(), 15);
  EXPECT_EQ(Control<TJvSpinEdit>("BrushFeather")->Value(), 3);
  EXPECT_EQ(Control<TJvSpinEdit>("BrushFeather")->MinValue(), 0);
  EXPECT_EQ(Control<TJvSpinEdit>("BrushFeather")->MaxValue(), 7.5);
  EXPECT_EQ(Control<TColorComboBox>("BrushColor")->ColorValue(), 255);
  EXPECT_EQ(Control<TJvSpinEdit>("BrushTransparency")->Value(), 50);
  EXPECT_TRUE(Control<QCheckBox>("DualBrushes")->isChecked());
  EXPECT_EQ(Control<QCheckBox>("DualBrushes")->text(), QStringLiteral("Dual Brushes?"));
  QStringList labels;
  for (QLabel* l : f.findChildren<QLabel*>()) labels << l->text();
  for (const char* t : {"Brish Size:", "Feather:", "Brush Colour:", "Brush Transparency:"})
    EXPECT_TRUE(labels.contains(QString::fromLatin1(t))) << t;
}

TEST_F(MainFormTest, SourceThenTargetAccepted)
{
  const QString src = MakeImage(QStringLiteral("a.png"), 160, 100);
  Script->ChooseFile(src);
  Form->SourceLoadBtnClick();
  EXPECT_EQ(Form->Doc().SourceFileName(), src);
  EXPECT_TRUE(Control<QToolButton>("TargetLoadBtn")->isEnabled());
  EXPECT_TRUE(Control<QAction>("OpenTargetFileItem")->isEnabled());
  EXPECT_EQ(Ini->ReadDirectory(QStringLiteral("CONFIG"), QStringLiteral("LoadDir"), QString()),
            Dir.path() + QLatin1Char('/'));

  Script->ChooseFile(MakeImage(QStringLiteral("b.png"), 160, 100)); // identical: no question
  Form->TargetLoadBtnClick();
  EXPECT_EQ(Script->Asked.last().Directory, Dir.path() + QLatin1Char('/')); // the last folder
  EXPECT_TRUE(Questions().isEmpty());
  for (QToolButton* b : {Control<QToolButton>("SwapBtn"), Control<QToolButton>("UndoBtn"),
                         Control<QToolButton>("RedoBtn")})
    EXPECT_FALSE(b->isHidden());
  // Nothing to undo, but the Edit menu opens: the pair can be aligned and compared.
  EXPECT_EQ(Controls(), (TControls{false, false, false, false, true, false}));
  EXPECT_TRUE(Form->BrushVisible());
  EXPECT_EQ(Form->Doc().Target().Width(), 160);

  // A cancelled dialog changes nothing.
  Script->Close();
  Form->TargetLoadBtnClick();
  EXPECT_EQ(Form->Doc().Target().Width(), 160);
}

TEST_F(MainFormTest, TargetOfAnotherSizeIsRefused)
{
  LoadPair(200, 120);
  const QImage before = Form->Doc().Target().Image();
  Script->ChooseFile(MakeImage(QStringLiteral("tall.png"), 200, 121))
      .Press(QStringLiteral("Abort"));
  Form->TargetLoadBtnClick();
  EXPECT_EQ(Questions().last().Text,
            QStringLiteral("Target file (200x121) must match source size (200x120)"));
  EXPECT_EQ(Captions(Questions().last()), QStringList({QStringLiteral("Abort")}));
  EXPECT_EQ(Form->Doc().Target().Image(), before);
}

TEST_F(MainFormTest, DissimilarTargetAskedAndAnswered)
{
  struct Case
  {
    const char* Answer;
    bool Kept;
  } cases[] = {{"No", false}, {"Yes", true}};
  for (const Case& c : cases) {
    // Larger than the view, so the source is shown reduced.
    Script->ChooseFile(MakeImage(QStringLiteral("s.png"), 1200, 800));
    Form->SourceLoadBtnClick();
    const double zoom = Control<TImageEnView>("Source")->Zoom();
    ASSERT_LT(zoom, 100.0);
    Script->ChooseFile(MakeImage(QStringLiteral("t.png"), 1200, 800, 0, true))
        .Press(QString::fromLatin1(c.Answer));
    Form->TargetLoadBtnClick();
    // Either answer leaves the source view as it was.
    EXPECT_EQ(Control<TImageEnView>("Source")->Zoom(), zoom) << c.Answer;
    EXPECT_EQ(Control<TImageEnView>("Source")->ViewX(), 0);
    EXPECT_EQ(Control<TImageEnView>("Source")->ViewY(), 0);
    const TDialogQuestion q = Questions().last();
    const QRegularExpression text(QStringLiteral(
        R"(^Images appear only (\d+)[.,](\d\d)% identical\. Are you sure it was the right target image\?$)"));
    const auto m = text.match(q.Text);
    ASSERT_TRUE(m.hasMatch()) << q.Text.toStdString();
    EXPECT_LT(m.captured(1).toInt(), 97);
    EXPECT_EQ(Captions(q), QStringList({QStringLiteral("Yes"), QStringLiteral("No")}));
    EXPECT_EQ(DefaultCaption(q), QStringLiteral("No"));
    EXPECT_EQ(Form->Doc().Target().Width(), c.Kept ? 1200 : 10);
    EXPECT_EQ(Control<QToolButton>("SwapBtn")->isHidden(), !c.Kept);
    EXPECT_EQ(Form->BrushVisible(), c.Kept);
    EXPECT_TRUE(Control<QToolButton>("TargetLoadBtn")->isEnabled());
    EXPECT_FALSE(Form->GetModified());
  }
}

TEST_F(MainFormTest, StrokeCopiesSourcePixelsOntoTarget)
{
  LoadPair();
  ASSERT_NE(SourcePixel(60, 40), TargetPixel(60, 40));
  const QRgb farBefore = TargetPixel(180, 110);
  const QImage sourceBefore = Form->Doc().Source().Image().copy();
  Stroke(QPoint(60, 40), QPoint(80, 40));
  EXPECT_EQ(TargetPixel(60, 40), SourcePixel(60, 40));
  EXPECT_EQ(TargetPixel(70, 40), SourcePixel(70, 40));
  EXPECT_EQ(TargetPixel(80, 40), SourcePixel(80, 40));
  EXPECT_EQ(TargetPixel(180, 110), farBefore);
  EXPECT_EQ(Form->Doc().Source().Image(), sourceBefore);
  EXPECT_FALSE(Form->Painting());
  EXPECT_EQ(Controls(), (TControls{true, true, false, false, true, true}));
  EXPECT_EQ(Form->Doc().UndoCount(), 1); // one stroke, one step

  // A move without the button does not paint.
  const QRgb at = TargetPixel(120, 60);
  QTest::mouseMove(Control<TImageEnView>("Source")->viewport(), OnView(QPoint(120, 60)));
  EXPECT_EQ(TargetPixel(120, 60), at);
  EXPECT_EQ(Form->BrushX(), OnView(QPoint(120, 60)).x());
}

// A quick drag reports positions far apart: the stroke is still a solid band, and one undo step.
TEST_F(MainFormTest, FastStrokeIsSolidAndOneStep)
{
  LoadPair(400, 120);
  ASSERT_DOUBLE_EQ(Control<TImageEnView>("Source")->Zoom(), 100.0);
  TJvSpinEditHelper::SetValue(*Control<TJvSpinEdit>("BrushSize"), 10, true);
  TJvSpinEditHelper::SetValue(*Control<TJvSpinEdit>("BrushFeather"), 2, true);
  const QImage before = Form->Doc().Target().Image().copy();
  QWidget* vp = Control<TImageEnView>("Source")->viewport();
  QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, OnView(QPoint(100, 60)));
  for (const QPoint p : {QPoint(300, 60), QPoint(300, 100)}) { // 200 pixels, then 40 down
    const QPoint at = OnView(p);
    QMouseEvent move(QEvent::MouseMove, at, vp->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
  }
  QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, OnView(QPoint(300, 100)));
  // Within 6 pixels of the path every pixel is the source's (the full-copy disc has radius 8).
  for (int x = 100; x <= 300; ++x)
    for (int y = 54; y <= 66; ++y) ASSERT_EQ(TargetPixel(x, y), SourcePixel(x, y)) << x << "," << y;
  for (int y = 60; y <= 100; ++y)
    for (int x = 294; x <= 306; ++x)
      ASSERT_EQ(TargetPixel(x, y), SourcePixel(x, y)) << x << "," << y;
  EXPECT_EQ(TargetPixel(200, 80), before.pixel(200, 80)); // off the path
  EXPECT_EQ(Form->Doc().UndoCount(), 1);
  Form->UnDo();
  EXPECT_EQ(Form->Doc().Target().Image(), before);
}

TEST_F(MainFormTest, UndoRedoThroughButtonsMenuAndKeys)
{
  LoadPair();
  const QImage original = Form->Doc().Target().Image().copy();
  for (int i = 0; i < 3; ++i) Stroke(QPoint(30 + 40 * i, 50), QPoint(35 + 40 * i, 50));
  const QImage painted = Form->Doc().Target().Image().copy();

  const auto key = [this](Qt::Key k, Qt::KeyboardModifiers m) {
    QTest::keyClick(Control<TJvSpinEdit>("BrushSize"), k, m);
  };
  struct Step
  {
    std::function<void()> Do;
    TControls Expected;
  } steps[] = {
      {[&] { Control<QToolButton>("UndoBtn")->click(); }, {true, true, true, true, true, true}},
      {[&] { Control<QAction>("UndoItem")->trigger(); }, {true, true, true, true, true, true}},
      {[&] { key(Qt::Key_Z, Qt::ControlModifier); }, {false, false, true, true, true, false}},
      // Nothing left: the state follows the empty stack.
      {[&] { key(Qt::Key_Z, Qt::ControlModifier); }, {false, false, true, true, true, false}},
      {[&] { Control<QToolButton>("RedoBtn")->click(); }, {true, true, true, true, true, true}},
      {[&] { Control<QAction>("RedoItem")->trigger(); }, {true, true, true, true, true, true}},
      {[&] { key(Qt::Key_Y, Qt::ControlModifier); }, {true, true, false, false, true, true}},
      {[&] { key(Qt::Key_Z, Qt::ControlModifier); }, {true, true, true, true, true, true}},
      {[&] { key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); },
       {true, true, false, false, true, true}},
      // Not exactly Ctrl or Ctrl+Shift: nothing happens.
      {[&] { key(Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier); },
       {true, true, false, false, true, true}},
  };
  int n = 0;
  for (const Step& s : steps) {
    s.Do();
    EXPECT_EQ(Controls(), s.Expected) << "step " << n++;
  }
  EXPECT_EQ(Form->Doc().Target().Image(), painted);
  Form->UnDo();
  Form->UnDo();
  Form->UnDo();
  EXPECT_EQ(Form->Doc().Target().Image(), original);
  EXPECT_EQ(Form->Doc().RedoCount(), 3);

  // A new stroke after two undos drops the redo history for good.
  Form->ReDo();
  Form->UnDo();
  Stroke(QPoint(100, 100), QPoint(101, 100));
  EXPECT_EQ(Form->Doc().RedoCount(), 0);
  Form->ReDo(); // nothing to redo: still marks the target modified
  EXPECT_EQ(Controls(), (TControls{true, true, false, false, true, true}));
}

TEST_F(MainFormTest, FiftyOneStrokesKeepFiftyUndoSteps)
{
  LoadPair();
  const QImage original = Form->Doc().Target().Image().copy();
  for (int i = 0; i < 51; ++i) Stroke(QPoint(10 + 3 * i, 20 + i), QPoint(10 + 3 * i, 20 + i));
  EXPECT_EQ(Form->Doc().UndoCount(), 50);
  for (int i = 0; i < 50; ++i) Form->UnDo();
  // The first stroke cannot be undone any more: the target still differs from its file.
  EXPECT_TRUE(Form->GetModified());
  EXPECT_TRUE(Control<QToolButton>("TargetSaveBtn")->isEnabled());
  EXPECT_FALSE(Control<QToolButton>("UndoBtn")->isEnabled());
  // The first stroke stays: the image is not the original one.
  EXPECT_NE(Form->Doc().Target().Image(), original);
  EXPECT_EQ(TargetPixel(10, 20), SourcePixel(10, 20));
}

TEST_F(MainFormTest, SwapTwiceBringsBackThePair)
{
  LoadPair();
  Stroke(QPoint(20, 20), QPoint(20, 20));
  const QImage src = Form->Doc().Source().Image().copy();
  const QImage dst = Form->Doc().Target().Image().copy();
  // The edited target would become the source, which nothing offers to save: asked first.
  Script->Press(QStringLiteral("No"));
  Control<QToolButton>("SwapBtn")->click();
  EXPECT_EQ(Questions().last().Text, QStringLiteral("Save modified file?"));
  EXPECT_EQ(Form->Doc().Source().Image(), dst);
  EXPECT_EQ(Form->Doc().Target().Image(), src);
  EXPECT_EQ(Control<TImageEnView>("Source")->Shown().Image(), dst);
  EXPECT_EQ(Control<TImageEnView>("Target")->Shown().Image(), src);
  EXPECT_EQ(Form->Doc().UndoCount() + Form->Doc().RedoCount(), 0);
  EXPECT_FALSE(Control<QToolButton>("UndoBtn")->isEnabled() ||
               Control<QAction>("UndoItem")->isEnabled());
  EXPECT_FALSE(Form->GetModified()); // the source photo as its file holds it
  Control<QToolButton>("SwapBtn")->click();
  EXPECT_EQ(Form->Doc().Source().Image(), src);
  EXPECT_EQ(Form->Doc().Target().Image(), dst);
  EXPECT_TRUE(Form->GetModified()); // the edits came back with their image
  Script->Press(QStringLiteral("Cancel"));
  Control<QToolButton>("SwapBtn")->click();
  EXPECT_EQ(Form->Doc().Target().Image(), dst);
}

TEST_F(MainFormTest, SaveKnownAndUnknownExtensions)
{
  struct Case
  {
    const char* Name;
    const char* Answer; // to the "Unknown extension" question
    int WrittenType;    // 0: nothing written
  } cases[] = {{"out.png", nullptr, ioPNG},
               {"out.jpg", nullptr, ioJPEG},
               {"out.xyz", "PNG", ioPNG},
               {"out2.xyz", "JPG", ioJPEG},
               {"out3.xyz", "Abort", 0}};
  LoadPair();
  for (const Case& c : cases) {
    Stroke(QPoint(20, 20), QPoint(20, 20));
    const qsizetype asked = Questions().size();
    const QString path = Dir.filePath(QString::fromLatin1(c.Name));
    Script->ChooseFile(path);
    if (c.Answer) Script->Press(QString::fromLatin1(c.Answer));
    const bool saved = Form->Save();
    EXPECT_EQ(saved, c.WrittenType != 0) << c.Name;
    EXPECT_EQ(QFile::exists(path), c.WrittenType != 0) << c.Name;
    EXPECT_EQ(Form->GetModified(), c.WrittenType == 0) << c.Name;
    if (c.Answer) {
      ASSERT_EQ(Questions().size(), asked + 1);
      const TDialogQuestion q = Questions().last();
      EXPECT_EQ(q.Title, QStringLiteral("Unknown extension"));
      EXPECT_EQ(q.Text, QStringLiteral(
                            "Cannot determine file format from file extension. Please pick one"));
      EXPECT_EQ(Captions(q), QStringList({QStringLiteral("PNG"), QStringLiteral("JPG"),
                                          QStringLiteral("Abort")}));
      EXPECT_EQ(DefaultCaption(q), QStringLiteral("Abort"));
    }
    if (c.WrittenType != 0) {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      TIOParams p;
      ASSERT_TRUE(ParamsFromStream(f, p));
      EXPECT_EQ(p.FileType, c.WrittenType) << c.Name;
      EXPECT_EQ(Form->Doc().TargetFileName(), path);
    }
  }
  // A cancelled save dialog writes nothing and reports it.
  Script->Close();
  EXPECT_FALSE(Form->Save());
}

TEST_F(MainFormTest, CloseQuestionAnswers)
{
  struct Case
  {
    const char* Answer;
    bool SaveTo; // answer the save dialog with a file name (else cancel it)
    bool Closes;
  } cases[] = {
      {"Cancel", false, false}, {"Yes", false, false}, {"No", false, true}, {"Yes", true, true}};
  for (const Case& c : cases) {
    Form = std::make_unique<TMainForm>(Ini.get());
    LoadPair();
    Stroke(QPoint(20, 20), QPoint(20, 20));
    Script->Press(QString::fromLatin1(c.Answer));
    if (QByteArray(c.Answer) == "Yes") {
      if (c.SaveTo)
        Script->ChooseFile(Dir.filePath(QStringLiteral("closed.png")));
      else
        Script->Close();
    }
    Form->show();
    EXPECT_EQ(Form->close(), c.Closes) << c.Answer;
    const TDialogQuestion q = Questions().last();
    EXPECT_EQ(q.Text, QStringLiteral("Save modified file?"));
    EXPECT_EQ(Captions(q),
              QStringList({QStringLiteral("Yes"), QStringLiteral("No"), QStringLiteral("Cancel")}));
    EXPECT_EQ(DefaultCaption(q), QStringLiteral("Yes"));
    EXPECT_EQ(Form->GetModified(), !c.SaveTo);
  }
  // Nothing modified: no question.
  Form = std::make_unique<TMainForm>(Ini.get());
  Form->show();
  EXPECT_TRUE(Form->close());
}

TEST_F(MainFormTest, ExitClosesThroughTheQuestion)
{
  LoadPair();
  Stroke(QPoint(20, 20), QPoint(20, 20));
  Script->Press(QStringLiteral("Cancel"));
  Control<QAction>("ExitItem")->trigger();
  EXPECT_TRUE(Form->isVisible());
  Script->Press(QStringLiteral("No"));
  Control<QAction>("ExitItem")->trigger();
  EXPECT_FALSE(Form->isVisible());
}

TEST_F(MainFormTest, AboutNamesProgramAndVersion)
{
  Script->Press(QStringLiteral("OK"));
  Control<QAction>("AboutItem")->trigger();
  ASSERT_EQ(Questions().size(), 1);
  EXPECT_TRUE(Questions()[0].Text.contains(QStringLiteral("Stampwise v1.00")));
  EXPECT_TRUE(Questions()[0].Text.contains(QStringLiteral("\u00A9")));
}

TEST_F(MainFormTest, LoadingOverUnsavedEditsAsksFirst)
{
  LoadPair();
  Stroke(QPoint(20, 20), QPoint(20, 20));
  const QImage edited = Form->Doc().Target().Image().copy();
  const qsizetype asked = Questions().size();
  Script->Press(QStringLiteral("Cancel")).Press(QStringLiteral("Cancel"));
  Form->SourceLoadBtnClick();
  Form->TargetLoadBtnClick();
  EXPECT_EQ(Form->Doc().Target().Image(), edited);
  EXPECT_TRUE(Form->GetModified());
  ASSERT_EQ(Questions().size(), asked + 2);
  EXPECT_EQ(Questions().last().Text, QStringLiteral("Save modified file?"));

  // No: the source is loaded, the blank target has nothing to save and no history.
  Script->Press(QStringLiteral("No")).ChooseFile(MakeImage(QStringLiteral("other.png"), 50, 50));
  Form->SourceLoadBtnClick();
  EXPECT_EQ(Form->Doc().Source().Width(), 50);
  EXPECT_EQ(Form->Doc().Target().Width(), 10);
  EXPECT_EQ(Controls(), (TControls{false, false, false, false, false, false}));
}

TEST_F(MainFormTest, SettingsRestoredAtNextStart)
{
  TJvSpinEditHelper::SetValue(*Control<TJvSpinEdit>("BrushSize"), 20, true);
  TJvSpinEditHelper::SetValue(*Control<TJvSpinEdit>("BrushFeather"), 4, true);
  Control<TColorComboBox>("BrushColor")->SetColorValue(0xFF0000);
  TJvSpinEditHelper::SetValue(*Control<TJvSpinEdit>("BrushTransparency"), 30, true);
  Control<QCheckBox>("DualBrushes")->setChecked(false);
  Form.reset();
  Form = std::make_unique<TMainForm>(Ini.get());
  EXPECT_EQ(Control<TJvSpinEdit>("BrushSize")->Value(), 20);
  EXPECT_EQ(Control<TJvSpinEdit>("BrushFeather")->Value(), 4);
  EXPECT_EQ(Control<TJvSpinEdit>("BrushFeather")->MaxValue(), 10);
  EXPECT_EQ(Control<TColorComboBox>("BrushColor")->ColorValue(), 0xFF0000);
  EXPECT_EQ(Control<TJvSpinEdit>("BrushTransparency")->Value(), 30);
  EXPECT_FALSE(Control<QCheckBox>("DualBrushes")->isChecked());
}

TEST_F(MainFormTest, ResizeSplitsViewsAndCentresButtons)
{
  Form->resize(Form->width() + 113, Form->height());
  QApplication::processEvents();
  const int w = Control<QFrame>("Panel3")->width();
  EXPECT_EQ(Control<TImageEnView>("Source")->width(), w / 2);
  EXPECT_EQ(Control<TImageEnView>("Target")->x(), w / 2);
  EXPECT_EQ(Control<TImageEnView>("Target")->width(), w - w / 2);
  const int tw = Control<QFrame>("ToolPanel")->width();
  const auto at = [this](QWidget* b) {
    return b->mapTo(Control<QFrame>("ToolPanel"), QPoint(0, 0));
  };
  EXPECT_NEAR(at(Control<QToolButton>("SwapBtn")).x(), (tw - 48) / 2, 1);
  EXPECT_EQ(at(Control<QToolButton>("UndoBtn")).x() + Control<QToolButton>("UndoBtn")->width(),
            at(Control<QToolButton>("SwapBtn")).x());
  EXPECT_EQ(at(Control<QToolButton>("UndoBtn")).y(), at(Control<QToolButton>("SwapBtn")).y());
  EXPECT_EQ(at(Control<QToolButton>("RedoBtn")).x(),
            at(Control<QToolButton>("SwapBtn")).x() + Control<QToolButton>("SwapBtn")->width());
  EXPECT_EQ(at(Control<QToolButton>("RedoBtn")).y(), 7);
  EXPECT_EQ(at(Control<QToolButton>("TargetSaveBtn")).x() + 48 + 8, tw);
  EXPECT_EQ(at(Control<QToolButton>("SourceLoadBtn")), QPoint(8, 8));
}

// While the user is asked whether a dissimilar photo is the right target, the target view shows
// that photo; No leaves no target, Yes keeps it.
TEST_F(MainFormTest, SimilarityQuestionShowsTheTargetItAsksAbout)
{
  for (const char* answer : {"No", "Yes"}) {
    Script->ChooseFile(MakeImage(QStringLiteral("src.png"), 200, 120));
    Form->SourceLoadBtnClick();
    const QString dst = MakeImage(QStringLiteral("dst.png"), 200, 120, 0, true);
    const QColor want = QImage(dst).pixelColor(50, 60);
    QColor seen;
    Script->ChooseFile(dst).Then([&](const TDialogQuestion& q) {
      EXPECT_TRUE(q.Text.startsWith(QStringLiteral("Images appear only"))) << qPrintable(q.Text);
      QImage shot(Control<TImageEnView>("Target")->viewport()->size(), QImage::Format_RGB32);
      Control<TImageEnView>("Target")->viewport()->render(&shot);
      seen = shot.pixelColor(Control<TImageEnView>("Target")->XBmp2Scr(50),
                             Control<TImageEnView>("Target")->YBmp2Scr(60));
      TDialogAnswer a;
      a.Reply = q.Buttons[q.ButtonIndex(QString::fromLatin1(answer))].Reply;
      return a;
    });
    Form->TargetLoadBtnClick();
    EXPECT_EQ(seen, want) << answer;
    EXPECT_EQ(Form->Doc().HasTarget(), QLatin1String(answer) == QLatin1String("Yes"));
  }
}

// File > Open Recent lists the pairs opened, newest first, opens one with both its files, and
// drops a pair whose file has gone, saying so.
TEST_F(MainFormTest, RecentPairsAreOfferedAndMissingOnesDropped)
{
  const auto entries = [this] {
    emit Control<QMenu>("RecentMenu")->aboutToShow();
    QStringList texts;
    for (QAction* a : Control<QMenu>("RecentMenu")->actions()) texts << a->text();
    return texts;
  };
  EXPECT_EQ(entries(), QStringList{QStringLiteral("(none)")});
  LoadPair();
  Script->ChooseFile(MakeImage(QStringLiteral("other.png"), 200, 120));
  Form->SourceLoadBtnClick();
  Script->ChooseFile(MakeImage(QStringLiteral("other-target.png"), 200, 120, 0, true))
      .Press(QStringLiteral("Yes"));
  Form->TargetLoadBtnClick();
  EXPECT_EQ(entries(), (QStringList{QStringLiteral("&1 other.png \u2192 other-target.png"),
                                    QStringLiteral("&2 src.png \u2192 dst.png")}));
  Script->Press(QStringLiteral("Yes")); // the pair's photos differ: the usual question
  Control<QMenu>("RecentMenu")->actions().at(1)->trigger();
  EXPECT_EQ(QFileInfo(Form->Doc().SourceFileName()).fileName(), QStringLiteral("src.png"));
  EXPECT_EQ(QFileInfo(Form->Doc().TargetFileName()).fileName(), QStringLiteral("dst.png"));
  EXPECT_TRUE(Form->Doc().HasTarget());
  EXPECT_EQ(entries().first(), QStringLiteral("&1 src.png \u2192 dst.png"));

  ASSERT_TRUE(QFile::remove(Dir.filePath(QStringLiteral("other-target.png"))));
  EXPECT_EQ(entries(), QStringList{QStringLiteral("&1 src.png \u2192 dst.png")});
  EXPECT_EQ(Form->statusBar()->currentMessage(),
            QStringLiteral("other-target.png no longer exists: removed from the recent pairs."));
  // Remembered for the next start.
  Form.reset();
  Form = std::make_unique<TMainForm>(Ini.get());
  EXPECT_EQ(entries(), QStringList{QStringLiteral("&1 src.png \u2192 dst.png")});
}

// Down to the smallest width every control of the tool bar and the brush row stays whole,
// inside the window and clear of the others.
TEST_F(MainFormTest, NarrowWindowKeepsEveryControlVisible)
{
  for (QToolButton* b : {Control<QToolButton>("SwapBtn"), Control<QToolButton>("UndoBtn"),
                         Control<QToolButton>("RedoBtn")})
    b->setVisible(true);
  for (int width : {Form->minimumWidth(), 720, 886, 1400}) {
    Form->resize(width, Form->minimumHeight());
    QApplication::processEvents();
    ASSERT_EQ(Form->width(), width);
    QList<QRect> seen;
    for (QWidget* c : std::initializer_list<QWidget*>{
             Control<QToolButton>("SourceLoadBtn"), Control<QToolButton>("UndoBtn"),
             Control<QToolButton>("SwapBtn"), Control<QToolButton>("RedoBtn"),
             Control<QToolButton>("TargetLoadBtn"), Control<QToolButton>("TargetSaveBtn"),
             Control<TJvSpinEdit>("BrushSize"), Control<TJvSpinEdit>("BrushFeather"),
             Control<TColorComboBox>("BrushColor"), Control<TJvSpinEdit>("BrushTransparency"),
             Control<QCheckBox>("DualBrushes")}) {
      const QRect r(c->mapTo(Form.get(), QPoint(0, 0)), c->size());
      EXPECT_TRUE(Form->rect().contains(r)) << qPrintable(c->objectName()) << " at " << width;
      EXPECT_GE(c->width(), c->sizeHint().width() - 1) << qPrintable(c->objectName());
      for (const QRect& o : seen)
        EXPECT_FALSE(o.intersects(r)) << qPrintable(c->objectName()) << " at " << width;
      seen << r;
    }
    EXPECT_GT(Control<TImageEnView>("Source")->height(), 100) << width;
  }
}

TEST_F(MainFormTest, BrushMarkOnBothViewsWithDualBrushes)
{
  LoadPair(300, 200);
  TJvSpinEditHelper::SetValue(*Control<TJvSpinEdit>("BrushTransparency"), 0, true);
  TJvSpinEditHelper::SetValue(*Control<TJvSpinEdit>("BrushSize"), 10, true);
  const auto render = [](TImageEnView* v) {
    QImage img(v->viewport()->size(), QImage::Format_RGB32);
    v->viewport()->render(&img);
    return img;
  };
  Control<QAction>("PreviewSourceItem")
      ->setChecked(false); // the target's mark is the tinted disc too
  const QPoint at = OnView(QPoint(100, 80));
  QTest::mouseMove(Control<TImageEnView>("Source")->viewport(), at);
  const QColor red(255, 0, 0);
  EXPECT_EQ(render(Control<TImageEnView>("Source")).pixelColor(at), red);
  EXPECT_EQ(render(Control<TImageEnView>("Target")).pixelColor(at), red);
  Control<QCheckBox>("DualBrushes")->click();
  EXPECT_NE(render(Control<TImageEnView>("Target")).pixelColor(at), red);
  EXPECT_EQ(render(Control<TImageEnView>("Source")).pixelColor(at), red);
  // Not drawn outside the image: the clip keeps the disc inside it.
  QTest::mouseMove(Control<TImageEnView>("Source")->viewport(),
                   QPoint(Control<TImageEnView>("Source")->XBmp2Scr(300) + 2, at.y()));
  EXPECT_NE(render(Control<TImageEnView>("Source")).pixelColor(Form->BrushX(), at.y()), red);
  EXPECT_EQ(render(Control<TImageEnView>("Source")).pixelColor(Form->BrushX() - 4, at.y()), red);
}

namespace {
// An update server whose latest release is the running version.
QByteArray SameVersionReply()
{
  return HttpReply("200 OK",
                   R"({"LastUpdate":"2030-01-02T10:00:00Z","FileInfo":{"ProductVersion":"1.00"}})");
}

// How many update checks the update log has recorded.
int ChecksLogged()
{
  QFile f(LogFile());
  if (!f.open(QIODevice::ReadOnly)) return 0;
  return int(QString::fromUtf8(f.readAll()).count(QStringLiteral("CheckUpdate(\"")));
}

// Waits until every check the window has queued so far has ended: a call queued now runs after
// the window's, and a check that started ends within the query's time limits. The automatic
// check runs off the GUI thread: events are handled meanwhile.
::testing::AssertionResult SettleChecks(TMainForm* form)
{
  bool reached = false;
  QMetaObject::invokeMethod(
      form, [&reached] { reached = true; }, Qt::QueuedConnection);
  if (auto queued = WaitFor([&reached] { return reached; }, 20s, "the queued call"); !queued)
    return queued;
  const auto running = [form] {
    const auto checks = form->findChildren<TUpdateCheck*>();
    return std::any_of(checks.begin(), checks.end(), [](auto* c) { return c->Running(); });
  };
  return WaitFor([&running] { return !running(); }, 20s, "the end of every update check");
}
} // namespace

TEST_F(MainFormTest, FirstActivationQueuesOneCheckAndAutoUpdateIsRemembered)
{
  TCannedServer server(SameVersionReply());
  TSettingsIniFile(SettingsFileName())
      .WriteString(QStringLiteral("AutoUpdate"), QStringLiteral("BaseURL"), server.Url());
  qputenv("Logging", "TRUE");
  Logging = TLogging::Unknown;

  // First start with no stored settings.
  const QString freshName = Dir.filePath(QStringLiteral("fresh.conf"));
  auto fresh = std::make_unique<TSettingsIniFile>(freshName);
  Form = std::make_unique<TMainForm>(fresh.get());
  Form->FormActivate();
  EXPECT_TRUE(Control<QAction>("AutoUpdateItem")->isChecked());
  EXPECT_EQ(ChecksLogged(), 0); // queued, not run inside the activation
  ASSERT_TRUE(SettleChecks(Form.get()));
  EXPECT_EQ(ChecksLogged(), 1);
  Form->FormActivate(); // later activations do nothing
  ASSERT_TRUE(SettleChecks(Form.get()));
  EXPECT_EQ(ChecksLogged(), 1);
  EXPECT_TRUE(fresh->ReadString(QStringLiteral("CONFIG"), QStringLiteral("AutoUpdate"),
                                QStringLiteral("unset")) == QStringLiteral("unset"));

  // Unticked by the user: stored at once; the next start queues nothing.
  Control<QAction>("AutoUpdateItem")->trigger();
  EXPECT_FALSE(TSettingsIniFile(freshName).ReadBool(QStringLiteral("CONFIG"),
                                                    QStringLiteral("AutoUpdate"), true));
  Form = std::make_unique<TMainForm>(fresh.get());
  Form->FormActivate();
  EXPECT_FALSE(Control<QAction>("AutoUpdateItem")->isChecked());
  ASSERT_TRUE(SettleChecks(Form.get()));
  EXPECT_EQ(ChecksLogged(), 1);
  Form.reset();
  qunsetenv("Logging");
  Logging = TLogging::Unknown;
}

TEST_F(MainFormTest, CheckForUpdateWithoutNewerRelease)
{
  // A build with a release key asks the server; one without never does.
  const QByteArray builtIn = UpdatePublicKey();
  const auto restore = qScopeGuard([&builtIn] { UpdatePublicKey() = builtIn; });
  UpdatePublicKey() = QByteArray(32, '\x5a');
  TCannedServer server(SameVersionReply());
  TSettingsIniFile(SettingsFileName())
      .WriteString(QStringLiteral("AutoUpdate"), QStringLiteral("BaseURL"), server.Url());
  Script->Press(QStringLiteral("OK"));
  Control<QAction>("CheckUpdateItem")->trigger();
  // The window does not wait for the answer; the item is off until it is there.
  EXPECT_TRUE(Questions().isEmpty());
  EXPECT_FALSE(Control<QAction>("CheckUpdateItem")->isEnabled());
  ASSERT_TRUE(WaitFor([this] { return Questions().size() == 1; }, 20s, "the answer's message"));
  EXPECT_EQ(Questions()[0].Text, QStringLiteral("No update available"));
  EXPECT_TRUE(Control<QAction>("CheckUpdateItem")->isEnabled());

  // A server that does not answer is not taken for one without a newer release.
  TSettingsIniFile(SettingsFileName())
      .WriteString(QStringLiteral("AutoUpdate"), QStringLiteral("BaseURL"),
                   QStringLiteral("http://127.0.0.1:1/"));
  Script->Press(QStringLiteral("OK"));
  Control<QAction>("CheckUpdateItem")->trigger();
  ASSERT_TRUE(WaitFor([this] { return Questions().size() == 2; }, 20s, "the answer's message"));
  EXPECT_TRUE(Questions()[1].Text.startsWith(QStringLiteral("The update server did not answer")))
      << Questions()[1].Text.toStdString();
}

TEST_F(MainFormTest, UpdateHandOverOffersUnsavedEdits)
{
  LoadPair();
  Stroke(QPoint(20, 20), QPoint(20, 20));
  ASSERT_TRUE(UpdateHooks().BeforeHandOver);
  Script->Press(QStringLiteral("Cancel"));
  EXPECT_FALSE(UpdateHooks().BeforeHandOver());
  EXPECT_EQ(Questions().last().Text, QStringLiteral("Save modified file?"));
  EXPECT_TRUE(Form->GetModified());
}

TEST_F(MainFormTest, SettingsThatCannotBeStoredDoNotKeepTheWindowOpen)
{
  // A folder where the settings file should be: every write fails.
  const QString blocked = Dir.filePath(QStringLiteral("blocked.conf"));
  ASSERT_TRUE(QDir().mkpath(blocked));
  auto ini = std::make_unique<TSettingsIniFile>(blocked);
  Form = std::make_unique<TMainForm>(ini.get());
  Form->show();
  Script->Press(QStringLiteral("Abort"));
  EXPECT_TRUE(Form->close());
  ASSERT_EQ(Questions().size(), 1);
  EXPECT_EQ(Questions()[0].Kind, TDialogKind::Message);
  Form.reset(); // and nothing is raised from the destructor
}

// What the screen shows after a stroke with both marks must be what a full repaint draws: no
// marks left behind where the pointer has been.
TEST_F(MainFormTest, StrokeLeavesNoStaleMarksOnScreen)
{
  LoadPair(300, 200);
  TJvSpinEditHelper::SetValue(*Control<TJvSpinEdit>("BrushTransparency"), 0, true);
  TJvSpinEditHelper::SetValue(*Control<TJvSpinEdit>("BrushSize"), 6, true);
  QWidget* vp = Control<TImageEnView>("Source")->viewport();
  QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, OnView(QPoint(40, 40)));
  QCoreApplication::processEvents();
  for (int x = 40; x <= 200; x += 4) {
    const QPoint t = OnView(QPoint(x, 40 + x / 4));
    QMouseEvent move(QEvent::MouseMove, t, vp->mapToGlobal(t), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
    QCoreApplication::processEvents();
  }
  QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, OnView(QPoint(200, 90)));
  QCoreApplication::processEvents();
  const QImage shown = Form->screen()->grabWindow(Form->winId()).toImage();
  const QImage fresh = Form->grab().toImage();
  const QRect target(Control<TImageEnView>("Target")->viewport()->mapTo(Form.get(), QPoint(0, 0)),
                     Control<TImageEnView>("Target")->viewport()->size());
  EXPECT_EQ(shown.copy(target).convertToFormat(QImage::Format_RGB32),
            fresh.copy(target).convertToFormat(QImage::Format_RGB32));
}

// Both views of a fitted pair need no scroll bars and put every image pixel at the same client
// point, also once zoomed in: the mark and the copied pixels then line up.
TEST_F(MainFormTest, PairViewsLineUpAtFitAndZoomedIn)
{
  Form->resize(886, 460);
  QCoreApplication::processEvents();
  Script->ChooseFile(MakeImage(QStringLiteral("src.png"), 1600, 1067));
  Form->SourceLoadBtnClick();
  QCoreApplication::processEvents(); // as between two clicks of the user
  Script->ChooseFile(MakeImage(QStringLiteral("dst.png"), 1600, 1067, 0, true))
      .Press(QStringLiteral("Yes"));
  Form->TargetLoadBtnClick();
  QCoreApplication::processEvents();
  const auto linedUp = [this] {
    for (const QPoint p : {QPoint(0, 0), QPoint(800, 500), QPoint(1599, 1066)}) {
      EXPECT_EQ(Control<TImageEnView>("Source")->XBmp2Scr(p.x()),
                Control<TImageEnView>("Target")->XBmp2Scr(p.x()));
      EXPECT_EQ(Control<TImageEnView>("Source")->YBmp2Scr(p.y()),
                Control<TImageEnView>("Target")->YBmp2Scr(p.y()));
    }
    EXPECT_EQ(Control<TImageEnView>("Source")->viewport()->size(),
              Control<TImageEnView>("Target")->viewport()->size());
  };
  for (TImageEnView* v : {Control<TImageEnView>("Source"), Control<TImageEnView>("Target")}) {
    EXPECT_FALSE(v->horizontalScrollBar()->isVisible()) << v->Name().toStdString();
    EXPECT_FALSE(v->verticalScrollBar()->isVisible()) << v->Name().toStdString();
  }
  linedUp();
  QWidget* vp = Control<TImageEnView>("Source")->viewport();
  const QPoint at(200, 150);
  QWheelEvent wheel(at, vp->mapToGlobal(at), QPoint(), QPoint(0, 360), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(vp, &wheel);
  QCoreApplication::processEvents();
  EXPECT_GT(Control<TImageEnView>("Source")->Zoom(), 50.0);
  EXPECT_EQ(Control<TImageEnView>("Target")->Zoom(), Control<TImageEnView>("Source")->Zoom());
  EXPECT_TRUE(Control<TImageEnView>("Target")->horizontalScrollBar()->isVisible());
  linedUp();
}

// Modified means "differs from the file as last loaded or saved", whatever the history holds.
TEST_F(MainFormTest, SaveButtonShowsWhetherTheTargetDiffersFromItsFile)
{
  LoadPair();
  const QString out = Dir.filePath(QStringLiteral("saved.png"));
  Stroke(QPoint(20, 20), QPoint(30, 20));
  Script->ChooseFile(out);
  Control<QToolButton>("TargetSaveBtn")->click();
  EXPECT_FALSE(Control<QToolButton>("TargetSaveBtn")->isEnabled());
  Control<QToolButton>("UndoBtn")->click(); // before what was saved
  EXPECT_TRUE(Control<QToolButton>("TargetSaveBtn")->isEnabled());
  EXPECT_TRUE(Control<QAction>("SaveOutputFileItem")->isEnabled());
  Control<QToolButton>("RedoBtn")->click(); // exactly what was saved
  EXPECT_FALSE(Control<QToolButton>("TargetSaveBtn")->isEnabled());
  Stroke(QPoint(60, 60), QPoint(60, 60));
  Control<QToolButton>("UndoBtn")->click();
  EXPECT_FALSE(Control<QToolButton>("TargetSaveBtn")->isEnabled());
  // Ctrl+Y with nothing to redo changes nothing.
  Stroke(QPoint(90, 60), QPoint(90, 60));
  Script->ChooseFile(out);
  Control<QToolButton>("TargetSaveBtn")->click();
  const QImage before = Form->Doc().Target().Image().copy();
  QTest::keyClick(Control<TJvSpinEdit>("BrushSize"), Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(Form->Doc().Target().Image(), before);
  EXPECT_FALSE(Control<QToolButton>("TargetSaveBtn")->isEnabled());
  EXPECT_TRUE(Form->close()); // nothing to ask
}

// Before a target is loaded there is nothing to paint: no step, no modification, no question.
TEST_F(MainFormTest, ClickOverSourceWithBlankTargetMarksNothing)
{
  Script->ChooseFile(MakeImage(QStringLiteral("src.png"), 200, 120));
  Form->SourceLoadBtnClick();
  TJvSpinEditHelper::SetValue(*Control<TJvSpinEdit>("BrushTransparency"), 0, true);
  Stroke(QPoint(20, 20), QPoint(40, 20));
  EXPECT_EQ(Controls(), (TControls{false, false, false, false, false, false}));
  // No mark over the blank target, wherever the pointer is.
  QImage shown(Control<TImageEnView>("Target")->viewport()->size(), QImage::Format_RGB32);
  for (int x = 0; x < Control<TImageEnView>("Source")->width(); x += 7) {
    QTest::mouseMove(Control<TImageEnView>("Source")->viewport(),
                     QPoint(x, Control<TImageEnView>("Source")->height() / 2));
    Control<TImageEnView>("Target")->viewport()->render(&shown);
    ASSERT_FALSE(shown.pixelColor(shown.rect().center()) == QColor(255, 0, 0)) << x;
  }
  QTest::keyClick(Control<TJvSpinEdit>("BrushSize"), Qt::Key_Y, Qt::ControlModifier);
  EXPECT_FALSE(Form->GetModified());
  EXPECT_TRUE(Form->close());
  EXPECT_TRUE(Questions().isEmpty());
}

// A save that fails keeps the window open and the edits in place, whichever road saved; the
// error names the file and the reason.
TEST_F(MainFormTest, FailedSaveKeepsEditsOnEveryRoad)
{
  // A disk that is full for one name, as the writer thread finds it.
  const QString full = Dir.filePath(QStringLiteral("full.png"));
  NewForm([full](const QImage& image, const QString& name, int type) {
    if (name == full)
      throw EImageIOError(
          QStringLiteral("Cannot write file \"%1\": No space left on device").arg(name));
    SaveToFile(image, name, type);
  });
  // A regular file where a folder should be: nothing can be created below it.
  const QString blocker = MakeImage(QStringLiteral("blocker.png"), 4, 4);
  const QString unwritable = blocker + QStringLiteral("/out.png");
  const QString refused = Dir.filePath(QStringLiteral("out.gif")); // read, never written
  struct Road
  {
    const char* Name;
    bool Asks;                // asks "Save modified file?" first
    std::function<bool()> Go; // true when the window is still open with its edits
  } roads[] = {
      {"save button", false,
       [&] {
         Control<QToolButton>("TargetSaveBtn")->click();
         return true;
       }},
      {"close question", true, [&] { return !Form->close(); }},
      {"exit", true,
       [&] {
         Control<QAction>("ExitItem")->trigger();
         return Form->isVisible();
       }},
      {"question before a load", true,
       [&] {
         Form->SourceLoadBtnClick(MakeImage(QStringLiteral("other.png"), 50, 50));
         return Form->Doc().Source().Width() == 200;
       }},
      {"update hand-over", true, [&] { return !UpdateHooks().BeforeHandOver(); }},
  };
  struct Failure
  {
    QString File;
    const char* Reason;
  } failures[] = {
      {unwritable, "Not a directory"}, {refused, "Cannot write"}, {full, "No space left"}};
  LoadPair();
  Stroke(QPoint(20, 20), QPoint(30, 20));
  const QImage edited = Form->Doc().Target().Image().copy();
  for (const Road& r : roads)
    for (const Failure& f : failures) {
      Form->show();
      if (r.Asks) Script->Press(QStringLiteral("Yes"));
      Script->ChooseFile(f.File).Press(QStringLiteral("OK"));
      EXPECT_TRUE(r.Go()) << r.Name << " " << f.File.toStdString();
      const TDialogQuestion error = Questions().last();
      EXPECT_EQ(error.DlgType, TMsgDlgType::mtError) << r.Name;
      EXPECT_TRUE(error.Text.contains(f.File)) << error.Text.toStdString();
      EXPECT_TRUE(error.Text.contains(QString::fromLatin1(f.Reason))) << error.Text.toStdString();
      EXPECT_TRUE(Form->GetModified()) << r.Name;
      EXPECT_EQ(Form->Doc().Target().Image(), edited) << r.Name;
    }
  // Abort in the type question writes nothing and keeps the window open.
  Script->Press(QStringLiteral("Yes"))
      .ChooseFile(Dir.filePath(QStringLiteral("out.xyz")))
      .Press(QStringLiteral("Abort"));
  EXPECT_FALSE(Form->close());
  EXPECT_TRUE(Form->GetModified());
}

// While the writer thread saves, the window shows the save under a busy pointer, the brush
// waits, and a close asked for meanwhile happens once the file is written.
TEST_F(MainFormTest, ACloseDuringASaveWaitsForIt)
{
  QSemaphore gate;
  NewForm([&gate](const QImage& image, const QString& name, int type) {
    if (!gate.tryAcquire(1, 20000)) throw EImageIOError(QStringLiteral("never let go"));
    SaveToFile(image, name, type);
  });
  LoadPair();
  Stroke(QPoint(20, 20), QPoint(30, 20));
  const QImage edited = Form->Doc().Target().Image().copy();
  const QString out = Dir.filePath(QStringLiteral("out.png"));
  bool during = false;
  QTimer::singleShot(50, Form.get(), [&] {
    during = true;
    EXPECT_TRUE(Form->Doc().Saving());
    EXPECT_EQ(Form->statusBar()->currentMessage(), QStringLiteral("Saving out.png..."));
    ASSERT_TRUE(QApplication::overrideCursor());
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    Stroke(QPoint(60, 60), QPoint(80, 60));
    EXPECT_EQ(Form->Doc().Target().Image(), edited);
    EXPECT_FALSE(Form->close());
    EXPECT_TRUE(Form->isVisible());
    gate.release();
  });
  Script->ChooseFile(out);
  Control<QToolButton>("TargetSaveBtn")->click();
  EXPECT_TRUE(during);
  EXPECT_FALSE(Form->GetModified());
  EXPECT_FALSE(QApplication::overrideCursor());
  EXPECT_TRUE(Form->statusBar()->currentMessage().isEmpty());
  EXPECT_TRUE(WaitFor([this] { return !Form->isVisible(); }, 5s, "the close after the save"));
  QFile f(out);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(LoadFromStream(f, ioUnknown, nullptr, ldKeep), edited);
}

namespace {
// Drops Urls (or plain text when none) on a view as the desktop does.
void Drop(TImageEnView* view, const QList<QUrl>& urls)
{
  QMimeData data;
  if (urls.isEmpty())
    data.setText(QStringLiteral("just text"));
  else
    data.setUrls(urls);
  QWidget* vp = view->viewport();
  const QPoint at(10, 10);
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(vp, &enter);
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(vp, &drop);
  QCoreApplication::processEvents(); // the load runs after the drop
}
} // namespace

TEST_F(MainFormTest, DroppedFilesLoadTheViewTheyFellOn)
{
  const QString a = MakeImage(QStringLiteral("a.png"), 120, 80);
  const QString b = MakeImage(QStringLiteral("b.png"), 120, 80);
  const QString c = MakeImage(QStringLiteral("c.png"), 120, 80);
  // Nothing to be the target of yet.
  Script->Press(QStringLiteral("OK"));
  Drop(Control<TImageEnView>("Target"), {QUrl::fromLocalFile(b)});
  EXPECT_FALSE(Form->Doc().HasTarget());
  Drop(Control<TImageEnView>("Source"), {QUrl::fromLocalFile(a)});
  EXPECT_EQ(Form->Doc().SourceFileName(), a);
  EXPECT_FALSE(Form->Doc().HasTarget());
  Drop(Control<TImageEnView>("Target"), {QUrl::fromLocalFile(b)});
  EXPECT_EQ(Form->Doc().SourceFileName(), a);
  EXPECT_EQ(Form->Doc().TargetFileName(), b);
  // Two together: source, then target, whichever view they fell on.
  Drop(Control<TImageEnView>("Target"), {QUrl::fromLocalFile(c), QUrl::fromLocalFile(a)});
  EXPECT_EQ(Form->Doc().SourceFileName(), c);
  EXPECT_EQ(Form->Doc().TargetFileName(), a);

  // Anything else is refused with a message, and nothing changes; more than two are shots, taken
  // only on the source view.
  const std::pair<TImageEnView*, QList<QUrl>> refused[] = {
      {Control<TImageEnView>("Source"), {}},
      {Control<TImageEnView>("Source"), {QUrl(QStringLiteral("https://example.org/x.png"))}},
      {Control<TImageEnView>("Target"),
       {QUrl::fromLocalFile(a), QUrl::fromLocalFile(b), QUrl::fromLocalFile(c)}}};
  for (const auto& [view, urls] : refused) {
    const qsizetype asked = Questions().size();
    Script->Press(QStringLiteral("OK"));
    Drop(view, urls);
    ASSERT_EQ(Questions().size(), asked + 1);
    EXPECT_TRUE(Questions().last().Text.startsWith(QStringLiteral("Only image files")));
  }
  EXPECT_EQ(Form->Doc().SourceFileName(), c);
  EXPECT_EQ(Form->Doc().TargetFileName(), a);
}

// A file dropped while another still loads is refused in the status bar, naming both; the
// load that runs is not lost and ends as it would have.
TEST_F(MainFormTest, ADropWhileAFileLoadsIsRefused)
{
  const QString big = Dir.filePath(QStringLiteral("big.jpg"));
  SaveToFile(Noise(1600, 1200, 4), big, ioJPEG);
  const QString other = MakeImage(QStringLiteral("other.png"), 120, 80);
  // The second drop comes while the first waits for its image (its quick picture is shown).
  QObject listener;
  bool dropped = false;
  QObject::connect(&Form->Doc(), &TDocument::NewImage, &listener, [&] {
    if (dropped || !Form->Doc().Loading()) return;
    dropped = true;
    QTimer::singleShot(0, &listener, [&] {
      ASSERT_TRUE(Form->Doc().Loading());
      Drop(Control<TImageEnView>("Source"), {QUrl::fromLocalFile(other)});
    });
  });
  Drop(Control<TImageEnView>("Source"), {QUrl::fromLocalFile(big)});
  ASSERT_TRUE(dropped);
  EXPECT_FALSE(Form->Doc().Loading());
  EXPECT_EQ(Form->Doc().SourceFileName(), big);
  EXPECT_EQ(Form->Doc().Source().Size(), QSize(1600, 1200));
  EXPECT_EQ(Form->statusBar()->currentMessage(),
            QStringLiteral("Still loading big.jpg: other.png was not opened."));
  EXPECT_TRUE(Questions().isEmpty());
}

// A file that cannot be read is named in an error box; the handler ends there.
TEST_F(MainFormTest, UnreadableFileIsNamedInABox)
{
  const QString bad = Dir.filePath(QStringLiteral("bad.png"));
  QFile f(bad);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("not an image");
  f.close();
  Script->ChooseFile(bad).Press(QStringLiteral("OK"));
  Control<QToolButton>("SourceLoadBtn")->click();
  ASSERT_EQ(Questions().size(), 1);
  EXPECT_EQ(Questions()[0].DlgType, TMsgDlgType::mtError);
  EXPECT_TRUE(Questions()[0].Text.contains(bad)) << Questions()[0].Text.toStdString();
  EXPECT_FALSE(Form->Doc().HasSource());
  EXPECT_FALSE(Control<QToolButton>("TargetLoadBtn")->isEnabled());
}

// A deep target saved in a type that cannot hold all of it: the user is told what goes and
// can cancel, from the save button and from the close question alike; Cancel writes nothing
// and keeps the edits and the window.
TEST_F(MainFormTest, LossySaveIsAskedFirst)
{
  QImage source = Smooth(QImage::Format_RGBA64, 200, 120, 1), target = source.copy();
  for (int y = 0; y < target.height(); ++y) {
    auto* row = reinterpret_cast<QRgba64*>(target.scanLine(y));
    for (int x = 0; x < target.width(); ++x) row[x].setBlue(row[x].blue() ^ 1);
  }
  const QString src = Dir.filePath(QStringLiteral("deep-src.png")),
                dst = Dir.filePath(QStringLiteral("deep-dst.png"));
  SaveToFile(source, src, ioPNG);
  SaveToFile(target, dst, ioPNG);
  Script->ChooseFile(src).ChooseFile(dst);
  Form->SourceLoadBtnClick();
  Form->TargetLoadBtnClick();
  ASSERT_EQ(Form->Doc().Target().Image().format(), QImage::Format_RGBA64);
  Stroke(QPoint(20, 20), QPoint(60, 40));
  ASSERT_TRUE(Form->GetModified());
  const QImage edited = Form->Doc().Target().Image().copy();
  const QString warning = QStringLiteral(
      "A JPEG file cannot hold the transparency and the 16 bits per channel (it keeps 8) of this "
      "image: saved in it, they are lost. Save anyway?");
  const QString jpg = Dir.filePath(QStringLiteral("out.jpg"));

  // From the save button: Cancel writes nothing.
  Script->ChooseFile(jpg).Press(QStringLiteral("Cancel"));
  Control<QToolButton>("TargetSaveBtn")->click();
  ASSERT_FALSE(Questions().isEmpty());
  const TDialogQuestion q = Questions().last();
  EXPECT_EQ(q.Text, warning);
  EXPECT_EQ(Captions(q), QStringList({QStringLiteral("OK"), QStringLiteral("Cancel")}));
  EXPECT_EQ(DefaultCaption(q), QStringLiteral("Cancel"));
  EXPECT_FALSE(QFile::exists(jpg));
  EXPECT_TRUE(Form->GetModified());
  EXPECT_EQ(Form->Doc().Target().Image(), edited);

  // From the close question: Cancel keeps the window open.
  Script->Press(QStringLiteral("Yes")).ChooseFile(jpg).Press(QStringLiteral("Cancel"));
  EXPECT_FALSE(Form->close());
  EXPECT_EQ(Questions().last().Text, warning);
  EXPECT_FALSE(QFile::exists(jpg));
  EXPECT_TRUE(Form->GetModified());

  // OK writes the JPEG; a PNG keeps everything and asks nothing.
  Script->ChooseFile(jpg).Press(QStringLiteral("OK"));
  Control<QToolButton>("TargetSaveBtn")->click();
  EXPECT_FALSE(Form->GetModified());
  QFile f(jpg);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  TIOParams p;
  ASSERT_TRUE(ParamsFromStream(f, p));
  EXPECT_EQ(p.FileType, ioJPEG);
  Stroke(QPoint(30, 30), QPoint(30, 30));
  const qsizetype asked = Questions().size();
  const QString png = Dir.filePath(QStringLiteral("out.png"));
  Script->ChooseFile(png);
  Control<QToolButton>("TargetSaveBtn")->click();
  EXPECT_EQ(Questions().size(), asked);
  QFile g(png);
  ASSERT_TRUE(g.open(QIODevice::ReadOnly));
  EXPECT_EQ(LoadFromStream(g, ioPNG, nullptr, ldKeep), Form->Doc().Target().Image());
}

// A JPEG target shows its reduced picture at once, under a busy pointer, until the full image
// is there; a stroke tried meanwhile paints nothing, and the window does not close under it.
TEST_F(MainFormTest, ATargetLoadShowsItsPreviewFirst)
{
  // Larger than the views, so that the photo is shown shrunk and its preview is not.
  LoadPair(1600, 960);
  const QImage before = Form->Doc().Target().Image().copy();
  const QString jpg = Dir.filePath(QStringLiteral("dst.jpg"));
  SaveToFile(before, jpg, ioJPEG);
  struct TSeen
  {
    QSize Shown;
    bool Busy, Preview;
  };
  const double sourceZoom = Control<TImageEnView>("Source")->Zoom();
  // When the full image is ready, the window has been repainting the preview for a while.
  double zoomWhileLoading = 0;
  QObject::connect(&Form->Doc(), &TDocument::LoadFinished, Form.get(),
                   [&] { zoomWhileLoading = Control<TImageEnView>("Source")->Zoom(); });
  std::vector<TSeen> seen;
  bool closedWhileLoading = true;
  QObject::connect(&Form->Doc(), &TDocument::NewImage, Form.get(), [&](TDocument::TSide side) {
    if (side != TDocument::sdTarget) return;
    const bool preview = Form->Doc().ShowsPreview(side);
    seen.push_back({Control<TImageEnView>("Target")->Shown().Size(),
                    QApplication::overrideCursor() &&
                        QApplication::overrideCursor()->shape() == Qt::WaitCursor,
                    preview});
    if (preview) {
      Stroke(QPoint(20, 20), QPoint(60, 40));
      // The load waiting for its image is on the stack: the window stays.
      closedWhileLoading = Form->close();
    }
  });
  Script->ChooseFile(jpg).Press(QStringLiteral("Yes"));
  Form->TargetLoadBtnClick();
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.front().Shown, QSize(200, 120));
  EXPECT_TRUE(seen.front().Busy && seen.front().Preview);
  // The source view does not follow the preview's zoom.
  EXPECT_EQ(zoomWhileLoading, sourceZoom);
  EXPECT_FALSE(closedWhileLoading);
  EXPECT_TRUE(Form->isVisible());
  EXPECT_EQ(seen.back().Shown, QSize(1600, 960));
  EXPECT_FALSE(seen.back().Preview);
  EXPECT_EQ(&Control<TImageEnView>("Target")->Shown(), &Form->Doc().Target());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(Form->Doc().TargetFileName(), jpg);
  EXPECT_FALSE(Form->GetModified());
  EXPECT_EQ(Form->Doc().UndoCount(), 0);
}

namespace {

// The demo photo at half size: a real scene, with the features an alignment needs.
const QImage& Scene()
{
  return DemoScene();
}

} // namespace

class MainFormAlignTest : public MainFormTest
{
protected:
  // Shot a little up and to the left of the target: source pixel p shows what target pixel
  // p - Offset shows.
  const QPoint Offset{12, 7};
  const QRect Frame{150, 120, 400, 280};

  // Loads Source and Target as the pair; a target too unlike the source to be taken without
  // the question (Asked) is taken with Yes.
  void LoadImages(const QImage& source, const QImage& target, bool asked = false)
  {
    const QString s = Dir.filePath(QStringLiteral("shot1.png")),
                  t = Dir.filePath(QStringLiteral("shot2.png"));
    SaveToFile(source, s, ioPNG);
    SaveToFile(target, t, ioPNG);
    Form->OpenFiles({s});
    Script->ChooseFile(t);
    if (asked) Script->Press(QStringLiteral("Yes"));
    Form->TargetLoadBtnClick();
    ASSERT_TRUE(Form->Doc().HasTarget());
  }

  ::testing::AssertionResult AlignmentEnded()
  {
    return WaitFor([this] { return !Form->Aligning(); }, 60s, "the end of the alignment");
  }
};

TEST_F(MainFormAlignTest, TheItemPaintsFromTheAlignedSourceOrTheSourceAsLoaded)
{
  const QImage target = Scene().copy(Frame);
  LoadImages(Scene().copy(Frame.translated(-Offset)), target);
  // The offset found in the background points to the item.
  ASSERT_TRUE(WaitFor(
      [this] {
        return Form->statusBar()->currentMessage().contains(
            QStringLiteral("Align Source to Target (Ctrl+L)"));
      },
      60s, "the word on the estimated offset"));
  EXPECT_FALSE(Control<QAction>("AlignItem")->isChecked());
  EXPECT_TRUE(Control<QAction>("AlignItem")->isEnabled());

  QTest::keyClick(Form.get(), Qt::Key_L, Qt::ControlModifier);
  EXPECT_TRUE(Form->Aligning());
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
  EXPECT_FALSE(
      Control<QAction>("AlignItem")->isChecked()); // not before the aligned source is there
  ASSERT_TRUE(AlignmentEnded());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  ASSERT_TRUE(Form->Doc().HasAlignedSource());
  EXPECT_TRUE(Control<QAction>("AlignItem")->isChecked());
  EXPECT_EQ(&Control<TImageEnView>("Source")->Shown(), &Form->Doc().PaintSource());
  // The aligned source shows what the target shows, the loaded one does not.
  const QImage aligned = Form->Doc().PaintSource().Image();
  const QRect inner = target.rect().adjusted(40, 40, -40, -40);
  const QImage loadedShifted = Form->Doc().Source().Image().copy(inner.translated(Offset));
  EXPECT_LT(MeanDifference(aligned.copy(inner), loadedShifted, loadedShifted.rect()), 2.0);
  EXPECT_GT(MeanDifference(aligned, Form->Doc().Source().Image(), inner), 4.0);

  const QPoint p(200, 140), q(100, 200);
  Stroke(p, p);
  EXPECT_EQ(TargetPixel(p.x(), p.y()), aligned.pixel(p));
  EXPECT_NE(TargetPixel(p.x(), p.y()), SourcePixel(p.x(), p.y()));

  // Unticked: the source as loaded, shown and painted from.
  Control<QAction>("AlignItem")->trigger();
  EXPECT_FALSE(Form->Doc().UsesAlignedSource());
  EXPECT_FALSE(Control<QAction>("AlignItem")->isChecked());
  EXPECT_EQ(&Control<TImageEnView>("Source")->Shown(), &Form->Doc().Source());
  Stroke(q, q);
  EXPECT_EQ(TargetPixel(q.x(), q.y()), SourcePixel(q.x(), q.y()));

  // Ticked again: the aligned source comes back at once, without another alignment.
  Control<QAction>("AlignItem")->trigger();
  EXPECT_FALSE(Form->Aligning());
  EXPECT_TRUE(Control<QAction>("AlignItem")->isChecked());
  EXPECT_EQ(&Control<TImageEnView>("Source")->Shown(), &Form->Doc().PaintSource());
  EXPECT_EQ(Form->Doc().PaintSource().Image(), aligned);

  // A swap makes a new pair: the alignment, its tick and what was said of it go.
  EXPECT_FALSE(Form->statusBar()->currentMessage().isEmpty());
  Script->Press(QStringLiteral("No")); // the edited target is not saved
  Form->SwapBtnClick();
  EXPECT_FALSE(Form->Doc().HasAlignedSource());
  EXPECT_FALSE(Control<QAction>("AlignItem")->isChecked());
  EXPECT_EQ(&Control<TImageEnView>("Source")->Shown(), &Form->Doc().Source());
  EXPECT_TRUE(Form->statusBar()->currentMessage().isEmpty());

  // Esc stops an alignment: nothing changes.
  Control<QAction>("AlignItem")->trigger();
  ASSERT_TRUE(Form->Aligning());
  QTest::keyClick(Form.get(), Qt::Key_Escape);
  ASSERT_TRUE(AlignmentEnded());
  EXPECT_FALSE(Form->Doc().HasAlignedSource());
  EXPECT_FALSE(Control<QAction>("AlignItem")->isChecked());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  ASSERT_EQ(Questions().size(), 1); // only whether to save before the swap
  EXPECT_EQ(Questions()[0].Text, QStringLiteral("Save modified file?"));
}

TEST_F(MainFormAlignTest, UnrelatedPhotosAreNotAlignedAndTheUserIsToldWhy)
{
  // Two parts of the scene that do not overlap.
  LoadImages(Scene().copy(QRect(0, 0, 400, 280)), Scene().copy(QRect(400, 253, 400, 280)), true);
  Script->Press(QStringLiteral("OK"));
  Control<QAction>("AlignItem")->trigger();
  ASSERT_TRUE(AlignmentEnded());
  EXPECT_FALSE(Form->Doc().HasAlignedSource());
  EXPECT_FALSE(Control<QAction>("AlignItem")->isChecked());
  EXPECT_EQ(&Control<TImageEnView>("Source")->Shown(), &Form->Doc().Source());
  ASSERT_EQ(Questions().size(), 2);
  const QString told = Questions().last().Text;
  EXPECT_TRUE(told.startsWith(QStringLiteral("The source cannot be aligned to the target")))
      << told.toStdString();
  EXPECT_GT(told.split(QLatin1Char('\n')).last().size(), 10) << told.toStdString(); // the reason
}

// The marks over a known changed square, and gone after a stroke painted the square away.
TEST_F(MainFormAlignTest, DifferencesAreMarkedOverTheTargetAndFollowTheStrokes)
{
  const QImage source = Scene().copy(Frame);
  QImage target = source.copy();
  const QRect square(180, 120, 24, 24);
  for (int y = square.top(); y <= square.bottom(); ++y)
    for (int x = square.left(); x <= square.right(); ++x) target.setPixel(x, y, qRgb(20, 20, 20));
  LoadImages(source, target);
  // The brush mark waits in the middle of the view; its preview would show the square painted.
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(Control<TImageEnView>("Source")->viewport(), &leave);
  const QPoint centre = square.center(), far(40, 40);
  const auto shown = [this](QPoint p) {
    const QImage shot = Control<TImageEnView>("Target")->viewport()->grab().toImage();
    return shot.pixel(Control<TImageEnView>("Target")->XBmp2Scr(p.x()),
                      Control<TImageEnView>("Target")->YBmp2Scr(p.y()));
  };
  const QRgb plainCentre = shown(centre), plainFar = shown(far);

  QTest::keyClick(Form.get(), Qt::Key_D, Qt::ControlModifier);
  ASSERT_TRUE(Control<QAction>("DifferencesItem")->isChecked());
  const QColor brush = Control<TColorComboBox>("BrushColor")->Color();
  const QRgb marked = shown(centre);
  // The brush colour at half strength over the target.
  for (auto [got, under, over] : {std::tuple(qRed(marked), qRed(plainCentre), brush.red()),
                                  std::tuple(qGreen(marked), qGreen(plainCentre), brush.green()),
                                  std::tuple(qBlue(marked), qBlue(plainCentre), brush.blue())})
    EXPECT_NEAR(got, (under + over) / 2.0, 2.0);
  EXPECT_EQ(shown(far), plainFar);

  TJvSpinEditHelper::SetValue(*Control<TJvSpinEdit>("BrushSize"), 30, true);
  TJvSpinEditHelper::SetValue(*Control<TJvSpinEdit>("BrushFeather"), 0, true);
  Stroke(centre, centre);
  ASSERT_EQ(Form->Doc().Target().Image().copy(square), source.copy(square));
  EXPECT_EQ(Form->Doc().Differences().constScanLine(centre.y())[centre.x()], 0);
  const QRgb painted = shown(centre);

  // The view shows the target as it is without marks; unticked, the marks go.
  Control<QAction>("DifferencesItem")->trigger();
  EXPECT_TRUE(Form->Doc().Differences().isNull());
  EXPECT_EQ(painted, shown(centre));
}

namespace {
QImage Render(TImageEnView* v)
{
  QImage img(v->viewport()->size(), QImage::Format_RGB32);
  v->viewport()->render(&img);
  return img;
}
// Pixels of exactly Colour on the ring of radius R (give or take one) around C.
int OnRing(const QImage& img, QPoint c, int r, QColor colour)
{
  int n = 0;
  for (int y = c.y() - r - 2; y <= c.y() + r + 2; ++y)
    for (int x = c.x() - r - 2; x <= c.x() + r + 2; ++x) {
      const double d = std::hypot(x - c.x(), y - c.y());
      if (std::abs(d - r) <= 1.0 && img.valid(x, y) && img.pixelColor(x, y) == colour) ++n;
    }
  return n;
}
} // namespace

// Zoomed out, a dab paints less than the mark covers: a second outline shows how much. Where
// the mark tells the truth, there is none. The mark goes with the pointer.
TEST_F(MainFormTest, MarkShowsPaintedAreaAndFollowsThePointer)
{
  LoadPair(1600, 1000);
  TJvSpinEditHelper::SetValue(*Control<TJvSpinEdit>("BrushTransparency"), 100,
                              true); // outlines only
  TJvSpinEditHelper::SetValue(*Control<TJvSpinEdit>("BrushSize"), 20, true);
  const QColor red(255, 0, 0);
  QWidget* vp = Control<TImageEnView>("Source")->viewport();
  const struct
  {
    double zoom;
    bool second;
  } cases[] = {{50, true}, {25, true}, {100, false}, {200, false}};
  for (const auto& c : cases) {
    Control<TImageEnView>("Source")->SetZoom(c.zoom);
    const QPoint at(vp->width() / 2, vp->height() / 2);
    QTest::mouseMove(vp, at);
    const QImage shot = Render(Control<TImageEnView>("Source"));
    EXPECT_GT(OnRing(shot, at, 20, red), 40) << c.zoom; // the mark itself
    const int painted = int(std::lround(20 * c.zoom / 100));
    if (c.second) {
      EXPECT_GT(OnRing(shot, at, painted, red), 10) << c.zoom;
    } else {
      EXPECT_EQ(OnRing(shot, at, 10, red), 0) << c.zoom;
    }
    EXPECT_EQ(Control<TImageEnView>("Target")->Zoom(), c.zoom);
  }
  const QPoint at(vp->width() / 2, vp->height() / 2);
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(vp, &leave);
  EXPECT_EQ(OnRing(Render(Control<TImageEnView>("Source")), at, 20, red), 0);
  EXPECT_EQ(OnRing(Render(Control<TImageEnView>("Target")), at, 20, red), 0);
  QMouseEvent back(QEvent::MouseMove, at, vp->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(vp, &back);
  EXPECT_GT(OnRing(Render(Control<TImageEnView>("Source")), at, 20, red), 40);

  // The pointer went off to load another target: the mark waits in the middle of the view.
  QCoreApplication::sendEvent(vp, &leave);
  Script->ChooseFile(MakeImage(QStringLiteral("dst2.png"), 1600, 1000, 0, true))
      .Press(QStringLiteral("Yes"));
  Form->TargetLoadBtnClick();
  const QPoint middle(Control<TImageEnView>("Source")->width() / 2,
                      Control<TImageEnView>("Source")->height() / 2);
  EXPECT_GT(OnRing(Render(Control<TImageEnView>("Source")), middle, 20, red), 40);
}

// Space pressed with the pointer over one view and released over the other: either way, each
// view pans while it is held and paints again once it is let go.
TEST_F(MainFormTest, SpaceHeldOverEitherViewPansBothAndLettingGoPaintsAgain)
{
  LoadPair(1600, 1000);
  Control<QAction>("ActualPixelsItem")->trigger(); // room to pan
  QWidget* svp = Control<TImageEnView>("Source")->viewport();
  QWidget* tvp = Control<TImageEnView>("Target")->viewport();
  const auto space = [](QWidget* under, QEvent::Type type) {
    QKeyEvent key(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(under, &key);
  };
  // Image pixels in the middle of what the source view shows.
  const QPoint mid(Control<TImageEnView>("Source")->XScr2Bmp(svp->width() / 2),
                   Control<TImageEnView>("Source")->YScr2Bmp(svp->height() / 2));
  const QPoint from = mid - QPoint(30, 20), to = mid + QPoint(30, 20);
  const auto underOnly = [&](QWidget* vp) {
    svp->setAttribute(Qt::WA_UnderMouse, vp == svp);
    tvp->setAttribute(Qt::WA_UnderMouse, vp == tvp);
  };
  const struct
  {
    const char* what;
    QWidget *pressOver, *releaseOver;
  } cases[] = {
      {"over the source, let go over the target", svp, tvp},
      {"over the target, let go over the source", tvp, svp},
  };
  for (const auto& c : cases) {
    underOnly(c.pressOver);
    space(c.pressOver, QEvent::KeyPress);
    // Held: a left drag over the source pans, and paints nothing.
    underOnly(svp);
    const QPoint view(Control<TImageEnView>("Source")->ViewX(),
                      Control<TImageEnView>("Source")->ViewY());
    const int undo = Form->Doc().UndoCount();
    Stroke(from, to);
    EXPECT_NE(
        QPoint(Control<TImageEnView>("Source")->ViewX(), Control<TImageEnView>("Source")->ViewY()),
        view)
        << c.what;
    EXPECT_EQ(Form->Doc().UndoCount(), undo) << c.what;
    underOnly(c.releaseOver);
    space(c.releaseOver, QEvent::KeyRelease);
    // Let go: the same drag paints again.
    underOnly(svp);
    Stroke(from, to);
    EXPECT_EQ(Form->Doc().UndoCount(), undo + 1) << c.what;
  }
  underOnly(nullptr);
}

// The zoom keys, the fit, 100% and dragging the image: the other view always shows the same.
TEST_F(MainFormTest, ZoomKeysAndPanKeepViewsInStep)
{
  LoadPair(1600, 1000);
  TImageEnView* s = Control<TImageEnView>("Source");
  TImageEnView* t = Control<TImageEnView>("Target");
  const double fit = s->Zoom();
  QWidget* vp = s->viewport();
  const auto drag = [vp](Qt::MouseButton b, QPoint by) {
    const QPoint from(100, 100), to = from + by;
    QMouseEvent press(QEvent::MouseButtonPress, from, vp->mapToGlobal(from), b, b, Qt::NoModifier);
    QApplication::sendEvent(vp, &press);
    QMouseEvent move(QEvent::MouseMove, to, vp->mapToGlobal(to), Qt::NoButton, b, Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
    QMouseEvent up(QEvent::MouseButtonRelease, to, vp->mapToGlobal(to), b, Qt::NoButton,
                   Qt::NoModifier);
    QApplication::sendEvent(vp, &up);
  };
  const struct
  {
    const char* what;
    std::function<void()> act;
    double zoom; // 0: any
  } steps[] = {
      {"1:1", [&] { Control<QAction>("ActualPixelsItem")->trigger(); }, 100},
      {"in", [&] { Control<QAction>("ZoomInItem")->trigger(); }, 150},
      {"pan", [&] { drag(Qt::MiddleButton, QPoint(-40, -30)); }, 150},
      {"out", [&] { Control<QAction>("ZoomOutItem")->trigger(); }, 100},
      {"out", [&] { Control<QAction>("ZoomOutItem")->trigger(); }, 66.67},
      {"target pan",
       [&] {
         QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
         QApplication::sendEvent(t->viewport(), &space);
         QWidget* tvp = t->viewport();
         const QPoint from(50, 50), to(80, 70);
         QMouseEvent press(QEvent::MouseButtonPress, from, tvp->mapToGlobal(from), Qt::LeftButton,
                           Qt::LeftButton, Qt::NoModifier);
         QApplication::sendEvent(tvp, &press);
         QMouseEvent move(QEvent::MouseMove, to, tvp->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                          Qt::NoModifier);
         QApplication::sendEvent(tvp, &move);
         QMouseEvent up(QEvent::MouseButtonRelease, to, tvp->mapToGlobal(to), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
         QApplication::sendEvent(tvp, &up);
         QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
         QApplication::sendEvent(t->viewport(), &release);
       },
       66.67},
      {"fit", [&] { Control<QAction>("FitItem")->trigger(); }, fit},
  };
  QPoint lastView(-1, -1);
  for (const auto& st : steps) {
    st.act();
    EXPECT_NEAR(s->Zoom(), st.zoom, 1e-9) << st.what;
    EXPECT_EQ(t->Zoom(), s->Zoom()) << st.what;
    EXPECT_EQ(QPoint(t->ViewX(), t->ViewY()), QPoint(s->ViewX(), s->ViewY())) << st.what;
    if (QByteArray(st.what).endsWith("pan")) {
      EXPECT_NE(QPoint(s->ViewX(), s->ViewY()), lastView) << st.what;
    }
    lastView = QPoint(s->ViewX(), s->ViewY());
  }
  EXPECT_EQ(Form->Doc().UndoCount(), 0); // the Space drag did not paint
  EXPECT_FALSE(Form->GetModified());

  const struct
  {
    QAction* item;
    QKeySequence key;
  } keys[] = {{Control<QAction>("ZoomInItem"), QKeySequence(Qt::CTRL | Qt::Key_Plus)},
              {Control<QAction>("ZoomOutItem"), QKeySequence(Qt::CTRL | Qt::Key_Minus)},
              {Control<QAction>("FitItem"), QKeySequence(Qt::CTRL | Qt::Key_0)},
              {Control<QAction>("ActualPixelsItem"), QKeySequence(Qt::CTRL | Qt::Key_1)},
              {Control<QAction>("RedoItem"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)},
              {Control<QAction>("ExitItem"), QKeySequence(Qt::CTRL | Qt::Key_Q)},
              {Control<QAction>("KeysItem"), QKeySequence(Qt::Key_F1)}};
  for (const auto& k : keys)
    EXPECT_TRUE(k.item->shortcuts().contains(k.key)) << k.key.toString().toStdString();
  Script->Press(QStringLiteral("OK"));
  Control<QAction>("KeysItem")->trigger();
  ASSERT_FALSE(Questions().isEmpty());
  EXPECT_TRUE(Questions().last().Text.contains(QStringLiteral("Ctrl+0")));
}

TEST_F(MainFormTest, BrushKeysStayWithinTheRanges)
{
  const auto key = [this](Qt::Key k, Qt::KeyboardModifiers m, int times) {
    for (int i = 0; i < times; ++i) QTest::keyClick(Control<QCheckBox>("DualBrushes"), k, m);
  };
  const struct
  {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    int times;
    double size, feather;
  } steps[] = {
      // Start: size 15, feather 3 (0..7.5).
      {Qt::Key_BracketRight, Qt::NoModifier, 2, 17, 3},
      {Qt::Key_BracketLeft, Qt::NoModifier, 40, 5, 2.5}, // feather narrowed to 0..2.5
      {Qt::Key_BracketRight, Qt::NoModifier, 40, 30, 2.5},
      // Shift+] as most layouts send it; whole steps from the clamped 2.5.
      {Qt::Key_BraceRight, Qt::ShiftModifier, 3, 30, 6},
      {Qt::Key_BracketRight, Qt::ShiftModifier, 1, 30, 7},
      {Qt::Key_BraceRight, Qt::ShiftModifier, 20, 30, 15},
      {Qt::Key_BracketLeft, Qt::NoModifier, 16, 14, 7},
      {Qt::Key_BraceLeft, Qt::ShiftModifier, 20, 14, 0},
  };
  for (const auto& st : steps) {
    key(st.key, st.mods, st.times);
    EXPECT_EQ(Control<TJvSpinEdit>("BrushSize")->Value(), st.size) << st.key << " x" << st.times;
    EXPECT_EQ(Control<TJvSpinEdit>("BrushFeather")->Value(), st.feather)
        << st.key << " x" << st.times;
  }
  EXPECT_TRUE(
      Control<QCheckBox>("DualBrushes")->isChecked()); // the keys went to the brush, not the box
}

TEST_F(MainFormTest, StatusBarTellsZoomSizePointerAndModified)
{
  const auto texts = [this] {
    return QStringList{Control<QLabel>("ZoomStatus")->text(), Control<QLabel>("SizeStatus")->text(),
                       Control<QLabel>("PointerStatus")->text(),
                       Control<QLabel>("ModifiedStatus")->text()};
  };
  EXPECT_EQ(texts(), QStringList({QString(), QString(), QString(), QString()}));
  LoadPair(400, 120);
  EXPECT_EQ(Control<QLabel>("ZoomStatus")->text(), QStringLiteral("100%"));
  EXPECT_EQ(Control<QLabel>("SizeStatus")->text(), QStringLiteral("400x120"));
  EXPECT_EQ(Control<QLabel>("PointerStatus")->text(), QString()); // no pointer seen yet
  QTest::mouseMove(Control<TImageEnView>("Source")->viewport(), OnView(QPoint(123, 45)));
  EXPECT_EQ(texts(), QStringList({QStringLiteral("100%"), QStringLiteral("400x120"),
                                  QStringLiteral("123, 45"), QString()}));
  Stroke(QPoint(20, 20), QPoint(30, 20));
  EXPECT_EQ(Control<QLabel>("ModifiedStatus")->text(), QStringLiteral("Modified"));
  Control<QAction>("ZoomOutItem")->trigger();
  EXPECT_EQ(Control<QLabel>("ZoomStatus")->text(), QStringLiteral("66.7%"));
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(Control<TImageEnView>("Source")->viewport(), &leave);
  EXPECT_EQ(Control<QLabel>("PointerStatus")->text(), QString());
  Form->UnDo();
  EXPECT_EQ(Control<QLabel>("ModifiedStatus")->text(), QString());
}

// After a swap the target is offered for saving under its own file's name and folder, not
// under no name at all. A name typed without an extension gets the picked type's.
TEST_F(MainFormTest, SaveNameAfterSwapAndWithoutExtension)
{
  LoadPair();
  const QString targetFile = Form->Doc().SourceFileName(); // the target after the swap
  Control<QToolButton>("SwapBtn")->click();
  Stroke(QPoint(20, 20), QPoint(20, 20));
  Script->ChooseFile(targetFile);
  ASSERT_TRUE(Form->Save());
  const TDialogQuestion& asked = Script->Asked.last();
  EXPECT_EQ(asked.Kind, TDialogKind::SaveFile);
  EXPECT_EQ(QFileInfo(asked.FileName).absoluteFilePath(), QFileInfo(targetFile).absoluteFilePath());
  EXPECT_EQ(asked.SelectedFilter, QStringLiteral("PNG (*.png)"));
  EXPECT_EQ(Form->Doc().TargetFileName(), targetFile);
  EXPECT_EQ(QImage(targetFile).pixel(20, 20), TargetPixel(20, 20));

  const struct
  {
    const char *typed, *filter, *written;
  } names[] = {{"plain", "PNG (*.png)", "plain.png"},
               {"photo", "JPEG (*.jpg *.jpeg)", "photo.jpg"},
               {"kept.bmp", "PNG (*.png)", "kept.bmp"}};
  for (const auto& n : names) {
    Stroke(QPoint(40, 40), QPoint(40, 40));
    Script->ChooseFile(Dir.filePath(QString::fromLatin1(n.typed)), QString::fromLatin1(n.filter));
    ASSERT_TRUE(Form->Save()) << n.typed;
    EXPECT_EQ(Form->Doc().TargetFileName(), Dir.filePath(QString::fromLatin1(n.written)));
    EXPECT_TRUE(QFile::exists(Dir.filePath(QString::fromLatin1(n.written)))) << n.written;
  }
  // The dialog asked about the name as typed: replacing the file it stands for is asked here.
  Stroke(QPoint(60, 40), QPoint(60, 40));
  const QDateTime written = QFileInfo(Dir.filePath(QStringLiteral("plain.png"))).lastModified();
  Script->ChooseFile(Dir.filePath(QStringLiteral("plain")), QStringLiteral("PNG (*.png)"))
      .Press(QStringLiteral("No"));
  EXPECT_FALSE(Form->Save());
  EXPECT_TRUE(Form->GetModified());
  EXPECT_EQ(QFileInfo(Dir.filePath(QStringLiteral("plain.png"))).lastModified(), written);
}

// What a crash leaves: the journal of a window that was never closed, whose lock went with
// its process (a copy under another name stands for it here).
class RecoveryTest : public MainFormTest
{
protected:
  QString Crashed;
  QImage Painted;

  void PaintAndCrash()
  {
    LoadPair();
    Stroke(QPoint(20, 20), QPoint(60, 40));
    Stroke(QPoint(100, 30), QPoint(120, 90));
    Form->UnDo();
    Stroke(QPoint(150, 100), QPoint(30, 80));
    Form->Journal().Flush();
    Painted = Form->Doc().Target().Image();
    Crashed = QDir(JournalFolder()).filePath(QStringLiteral("crashed.journal"));
    ASSERT_TRUE(QFile::copy(Form->Journal().File(), Crashed));
    // The window goes without the question, as the process would have.
    Form.reset();
    EXPECT_EQ(QDir(JournalFolder()).entryList(QDir::Files),
              QStringList{QStringLiteral("crashed.journal")});
    Form = std::make_unique<TMainForm>(Ini.get());
    Form->show();
  }
};

TEST_F(RecoveryTest, YesRestoresTheEditsAndTheirHistory)
{
  PaintAndCrash();
  Script->Press(QStringLiteral("Yes"));
  ASSERT_TRUE(Form->RestoreEdits());
  const TDialogQuestion q = Questions().last();
  EXPECT_EQ(q.Title, QStringLiteral("Confirm"));
  EXPECT_EQ(q.Text, QStringLiteral("Stampwise was not closed properly. Restore the unsaved edits "
                                   "of dst.png?"));
  EXPECT_EQ(Captions(q), QStringList({QStringLiteral("Yes"), QStringLiteral("No")}));
  EXPECT_EQ(Form->Doc().Target().Image(), Painted);
  EXPECT_TRUE(Form->GetModified());
  EXPECT_TRUE(Control<QToolButton>("TargetSaveBtn")->isEnabled());
  EXPECT_TRUE(Control<QToolButton>("UndoBtn")->isVisible() &&
              Control<QToolButton>("UndoBtn")->isEnabled());
  EXPECT_EQ(Form->Doc().UndoCount(), 2);
  // The restored window goes on writing the same journal; a second window is not offered it.
  EXPECT_EQ(Form->Journal().File(), Crashed);
  EXPECT_TRUE(FindOrphanJournals(JournalFolder()).empty());
  const QString out = Dir.filePath(QStringLiteral("out.png"));
  Script->ChooseFile(out);
  ASSERT_TRUE(Form->Save());
  EXPECT_EQ(QImage(out).convertToFormat(QImage::Format_BGR888),
            Painted.convertToFormat(QImage::Format_BGR888));
  // A normal close ends the journal.
  Form.reset();
  EXPECT_TRUE(QDir(JournalFolder()).entryList(QDir::Files).isEmpty());
}

TEST_F(RecoveryTest, NoDeletesTheJournal)
{
  PaintAndCrash();
  Script->Press(QStringLiteral("No"));
  EXPECT_FALSE(Form->RestoreEdits());
  EXPECT_FALSE(Form->Doc().HasSource());
  EXPECT_FALSE(QFile::exists(Crashed));
  EXPECT_FALSE(QFile::exists(LockFileOf(Crashed)));
}

// A changed file: the restore is refused naming it, and the journal is kept unless the user
// asks to delete it.
TEST_F(RecoveryTest, ChangedFileIsRefusedAndTheJournalKept)
{
  PaintAndCrash();
  MakeImage(QStringLiteral("src.png"), 200, 120, 1);
  for (const char* keep : {"No", "Yes"}) {
    Script->Press(QStringLiteral("Yes"))
        .Press(QStringLiteral("OK"))
        .Press(QString::fromLatin1(keep));
    EXPECT_FALSE(Form->RestoreEdits());
    const QList<TDialogQuestion> q = Questions();
    ASSERT_GE(q.size(), 3);
    EXPECT_EQ(q[q.size() - 2].Text, QStringLiteral("src.png has changed since the edits were "
                                                   "made: they cannot be restored."));
    EXPECT_EQ(q.last().Text, QStringLiteral("Delete the unsaved edits of dst.png? They can be "
                                            "restored only while the files are as they were."));
    EXPECT_EQ(DefaultCaption(q.last()), QStringLiteral("No"));
    EXPECT_EQ(QFile::exists(Crashed), QLatin1String(keep) == QLatin1String("No"));
  }
}

// A journal damaged in a record: set aside before anything else, asked about with the strokes
// before the damage and those still found after it; Yes restores those before it from aside
// into a journal of its own, No keeps it aside, never offered again.
TEST_F(RecoveryTest, DamagedJournalIsSetAsideAndRestoredUpToTheDamage)
{
  PaintAndCrash();
  QFile f(Crashed);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  QByteArray bytes = f.readAll();
  const TJournal intact = ReadJournal(bytes);
  ASSERT_EQ(intact.Records.size(), 5u); // start, two strokes, the undo, a stroke
  const qsizetype second = JournalHeader().size() + EncodeRecord(intact.Records[0]).size() +
                           EncodeRecord(intact.Records[1]).size();
  bytes[second + 10] = char(bytes[second + 10] ^ 0x04);
  ASSERT_TRUE(f.seek(0));
  ASSERT_EQ(f.write(bytes), bytes.size());
  f.close();
  const QString aside = Crashed + QStringLiteral(".damaged");
  const QString question =
      QStringLiteral("The journal of dst.png is damaged after stroke 1 of 2. Restore the first 1?");

  Script->Press(QStringLiteral("No"));
  EXPECT_FALSE(Form->RestoreEdits());
  EXPECT_EQ(Questions().last().Text, question);
  EXPECT_FALSE(QFile::exists(Crashed));
  EXPECT_EQ(JournalsAside(JournalFolder()), std::vector<QString>{aside});
  const qsizetype asked = Questions().size();
  EXPECT_FALSE(Form->RestoreEdits());
  EXPECT_EQ(Questions().size(), asked);

  // Put back where it was found, the same journal is restored up to the damage.
  DeleteJournalAside(aside);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  ASSERT_EQ(f.write(bytes), bytes.size());
  f.close();
  Script->Press(QStringLiteral("Yes"));
  ASSERT_TRUE(Form->RestoreEdits());
  EXPECT_EQ(Questions().last().Text, question);
  EXPECT_EQ(Form->Doc().UndoCount(), 1);
  EXPECT_TRUE(Form->GetModified());
  EXPECT_NE(Form->Doc().Target().Image(), Painted);
  Stroke(QPoint(150, 100), QPoint(30, 80));
  Form->Journal().Flush();
  EXPECT_NE(Form->Journal().File(), aside);
  EXPECT_NE(Form->Journal().File(), Crashed);
  QFile kept(aside);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), bytes);
}

// A file that is not a journal at all is set aside, not deleted, and nothing is asked.
TEST_F(RecoveryTest, NotAJournalIsSetAside)
{
  const QString junk = QDir(JournalFolder()).filePath(QStringLiteral("junk.journal"));
  ASSERT_TRUE(QDir().mkpath(JournalFolder()));
  ASSERT_TRUE(QFile::setPermissions(JournalFolder(),
                                    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  QFile f(junk);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("not a journal");
  f.close();
  const qsizetype asked = Questions().size();
  EXPECT_FALSE(Form->RestoreEdits());
  EXPECT_EQ(Questions().size(), asked);
  EXPECT_EQ(JournalsAside(JournalFolder()),
            std::vector<QString>{junk + QStringLiteral(".damaged")});
}

TEST_F(MainFormTest, UnwritableStateFolderIsToldInTheStatusBar)
{
  Form.reset();
  QFile(Dir.filePath(QStringLiteral("blocked"))).open(QIODevice::WriteOnly);
  qputenv("XDG_STATE_HOME", QFile::encodeName(Dir.filePath(QStringLiteral("blocked"))));
  Form = std::make_unique<TMainForm>(Ini.get());
  Form->show();
  LoadPair();
  Stroke(QPoint(20, 20), QPoint(60, 40));
  EXPECT_TRUE(Form->statusBar()->currentMessage().startsWith(
      QStringLiteral("Edits are not being kept safe: ")))
      << Form->statusBar()->currentMessage().toStdString();
  EXPECT_TRUE(Form->GetModified());
}

// With "Preview Source in Brush" the target's disc shows, before any press, exactly what a dab
// there then leaves on screen, at the zoom's own reduction too; the pointer may be over either
// view, and nothing is written meanwhile. Unticked, the marks are the tinted discs again.
TEST_F(MainFormTest, ThePreviewInTheBrushIsWhatTheDabLeaves)
{
  ASSERT_TRUE(Control<QAction>("PreviewSourceItem")->isCheckable());
  EXPECT_TRUE(Control<QAction>("PreviewSourceItem")->isChecked());
  EXPECT_EQ(Control<QAction>("PreviewSourceItem")->text(),
            QStringLiteral("Preview Source in Brush"));
  EXPECT_TRUE(
      Control<QMenu>("ViewMenu")->actions().contains(Control<QAction>("PreviewSourceItem")));
  LoadPair(300, 200);
  TJvSpinEditHelper::SetValue(*Control<TJvSpinEdit>("BrushTransparency"), 0, true);
  TJvSpinEditHelper::SetValue(*Control<TJvSpinEdit>("BrushSize"), 12, true);
  TJvSpinEditHelper::SetValue(*Control<TJvSpinEdit>("BrushFeather"), 4, true);
  const QImage loaded = Form->Doc().Target().Image().copy();
  const QColor red(255, 0, 0);
  QWidget* sourceVp = Control<TImageEnView>("Source")->viewport();
  QWidget* targetVp = Control<TImageEnView>("Target")->viewport();
  const auto leave = [&] {
    QEvent left(QEvent::Leave);
    QCoreApplication::sendEvent(targetVp, &left);
  };
  // Pixels well inside the disc (the outline left out) that differ between two shots.
  const auto differing = [](const QImage& a, const QImage& b, QPoint c, int r) {
    int n = 0;
    for (int y = c.y() - r; y <= c.y() + r; ++y)
      for (int x = c.x() - r; x <= c.x() + r; ++x)
        if (std::hypot(x - c.x(), y - c.y()) <= r - 2 && a.pixel(x, y) != b.pixel(x, y)) ++n;
    return n;
  };
  // 50% and 25% draw from the view's reduced copies.
  for (const double zoom : {100.0, 200.0, 50.0, 25.0}) {
    SCOPED_TRACE(zoom);
    Control<TImageEnView>("Source")->SetZoom(zoom);
    const QPoint at = OnView(QPoint(150, 100));
    leave();
    const QImage plain = Render(Control<TImageEnView>("Target"));
    for (QWidget* over : {sourceVp, targetVp}) {
      leave();
      QTest::mouseMove(over, at);
      const QImage preview = Render(Control<TImageEnView>("Target"));
      EXPECT_EQ(Form->Doc().Target().Image(), loaded);
      EXPECT_FALSE(Form->Doc().CanUndo());
      EXPECT_GT(differing(preview, plain, at, 12), 0);
      EXPECT_GT(OnRing(preview, at, 12, red), 40); // the outline in the brush colour
      EXPECT_EQ(Render(Control<TImageEnView>("Source")).pixelColor(at),
                red); // the source's mark as before
      // The dab itself, then the view without any mark.
      QTest::mouseClick(sourceVp, Qt::LeftButton, Qt::NoModifier, at);
      ASSERT_TRUE(Form->Doc().CanUndo());
      leave();
      EXPECT_EQ(differing(preview, Render(Control<TImageEnView>("Target")), at, 12), 0);
      Form->UnDo();
      ASSERT_EQ(Form->Doc().Target().Image(), loaded);
    }
  }

  // Unticked: the target's mark is the tinted disc, and the pointer over the target shows none.
  Control<TImageEnView>("Source")->SetZoom(100);
  const QPoint at = OnView(QPoint(150, 100));
  Control<QAction>("PreviewSourceItem")->trigger();
  EXPECT_FALSE(Control<QAction>("PreviewSourceItem")->isChecked());
  leave();
  QTest::mouseMove(targetVp, at);
  EXPECT_EQ(OnRing(Render(Control<TImageEnView>("Target")), at, 12, red), 0);
  EXPECT_EQ(OnRing(Render(Control<TImageEnView>("Source")), at, 12, red), 0);
  QTest::mouseMove(sourceVp, at);
  EXPECT_EQ(Render(Control<TImageEnView>("Target")).pixelColor(at), red);

  // Remembered.
  Form.reset();
  Form = std::make_unique<TMainForm>(Ini.get());
  EXPECT_FALSE(Control<QAction>("PreviewSourceItem")->isChecked());
}

// A pointer move repaints the mark's old and new place only, and leaves nothing stale on
// screen; a dab under the mark redraws the preview from the changed target.
TEST_F(MainFormTest, ThePreviewRepaintsOnlyWhereTheMarkWasAndIs)
{
  LoadPair(300, 200);
  TJvSpinEditHelper::SetValue(*Control<TJvSpinEdit>("BrushSize"), 10, true);
  Control<TImageEnView>("Source")->SetZoom(100);
  QWidget* vp = Control<TImageEnView>("Target")->viewport();
  QRegion painted;
  struct TPaints : QObject
  {
    QRegion& Region;
    explicit TPaints(QRegion& region) : Region(region) {}
    bool eventFilter(QObject*, QEvent* e) override
    {
      if (e->type() == QEvent::Paint) Region += static_cast<QPaintEvent*>(e)->region();
      return false;
    }
  } paints(painted);
  vp->installEventFilter(&paints);
  QTest::mouseMove(vp, OnView(QPoint(100, 100)));
  QCoreApplication::processEvents();
  for (int x = 104; x <= 140; x += 4) {
    painted = QRegion();
    QTest::mouseMove(vp, OnView(QPoint(x, 100)));
    QCoreApplication::processEvents();
    EXPECT_FALSE(painted.isEmpty());
    EXPECT_LE(painted.boundingRect().width(), 2 * 10 + 4 + 4 + 8) << x;
    EXPECT_LE(painted.boundingRect().height(), 2 * 10 + 8) << x;
  }
  // A dab at the mark from the source view: the preview now shows the painted target.
  QTest::mouseClick(Control<TImageEnView>("Source")->viewport(), Qt::LeftButton, Qt::NoModifier,
                    OnView(QPoint(140, 100)));
  QTest::mouseMove(vp, OnView(QPoint(140, 100)));
  QCoreApplication::processEvents();
  const QImage shown = Form->screen()->grabWindow(Form->winId()).toImage();
  const QImage fresh = Form->grab().toImage();
  for (TImageEnView* v : {Control<TImageEnView>("Source"), Control<TImageEnView>("Target")}) {
    const QRect r(v->viewport()->mapTo(Form.get(), QPoint(0, 0)), v->viewport()->size());
    EXPECT_EQ(shown.copy(r).convertToFormat(QImage::Format_RGB32),
              fresh.copy(r).convertToFormat(QImage::Format_RGB32));
  }
  vp->removeEventFilter(&paints);
}

// Edit > Match Brightness: on unless the user turned it off, remembered; the field of a pair is
// found in the background, again after an alignment, and the brush paints in the target's light.
TEST_F(MainFormAlignTest, MatchBrightnessPaintsInTheTargetsLight)
{
  // A first start: nothing stored yet.
  Form.reset();
  Ini = std::make_unique<TSettingsIniFile>(Dir.filePath(QStringLiteral("first.conf")));
  Ini->WriteBool(QStringLiteral("CONFIG"), QStringLiteral("AutoUpdate"), false);
  Form = std::make_unique<TMainForm>(Ini.get());
  Form->show();
  EXPECT_TRUE(Control<QAction>("MatchBrightnessItem")->isChecked());
  EXPECT_FALSE(Control<QAction>("MatchBrightnessItem")->isEnabled()); // no pair yet
  // The target shot in brighter, warmer light.
  TGainField light;
  light.C[0][0] = std::log(1.08);
  light.C[1][0] = std::log(1.06);
  light.C[2][0] = std::log(1.02);
  // Larger than the other scenarios' frame: the alignment needs features to spare.
  const QRect frame(40, 30, 740, 490);
  const QImage source = Scene().copy(frame.translated(-Offset));
  const QImage target = ApplyGainField(Scene().copy(frame), light, QImage::Format_BGR888);
  LoadImages(source, target, true); // the light makes it unlike enough to be asked about
  EXPECT_TRUE(Control<QAction>("MatchBrightnessItem")->isEnabled());
  ASSERT_TRUE(
      WaitFor([this] { return Form->Doc().UsesBrightnessMatch(); }, 60s, "the brightness match"));
  const TGainField found = *Form->Doc().BrightnessMatch();
  EXPECT_NEAR(found.Gain(0, 0, 0), 1.08, 0.02);
  EXPECT_NEAR(found.Gain(2, 0, 0), 1.02, 0.02);
  EXPECT_EQ(&Control<TImageEnView>("Source")->Shown(), &Form->Doc().PaintSource());
  const QPoint p(200, 140);
  Stroke(p, p);
  EXPECT_EQ(TargetPixel(p.x(), p.y()), Form->Doc().PaintSource().Image().pixel(p));

  // Unticked: the source as loaded at once, and so remembered.
  Control<QAction>("MatchBrightnessItem")->trigger();
  EXPECT_FALSE(Form->Doc().UsesBrightnessMatch());
  EXPECT_EQ(&Control<TImageEnView>("Source")->Shown(), &Form->Doc().Source());
  EXPECT_FALSE(Ini->ReadBool(QStringLiteral("CONFIG"), QStringLiteral("MatchBrightness"), true));
  // Ticked again: the field kept for the pair is used without estimating it again.
  Control<QAction>("MatchBrightnessItem")->trigger();
  EXPECT_TRUE(Form->Doc().UsesBrightnessMatch());
  EXPECT_EQ(*Form->Doc().BrightnessMatch(), found);

  // After an alignment the field is found again on the aligned source.
  Control<QAction>("AlignItem")->trigger();
  ASSERT_TRUE(AlignmentEnded());
  ASSERT_TRUE(Form->Doc().UsesAlignedSource())
      << (Script->Unanswered.isEmpty() ? QString() : Script->Unanswered[0].Text).toStdString();
  ASSERT_TRUE(WaitFor(
      [&] { return Form->Doc().BrightnessMatch() && *Form->Doc().BrightnessMatch() != found; }, 60s,
      "the brightness match of the aligned source"));
  EXPECT_TRUE(Form->Doc().UsesBrightnessMatch());
  EXPECT_NEAR(Form->Doc().BrightnessMatch()->Gain(1, 0, 0), 1.06, 0.01);

  Control<QAction>("MatchBrightnessItem")->trigger();
  Form.reset();
  Form = std::make_unique<TMainForm>(Ini.get());
  EXPECT_FALSE(Control<QAction>("MatchBrightnessItem")->isChecked());
  EXPECT_FALSE(Form->Doc().MatchingBrightness());
}

// Shots added through the menu are aligned in the background; keys pick the shot painted from
// and the status bar names it, the plate too; a shot that cannot be aligned says so.
TEST_F(MainFormAlignTest, ShotsAreAddedPickedByKeyAndRemoved)
{
  const QImage target = Scene().copy(Frame);
  LoadImages(Scene().copy(Frame.translated(-Offset)), target);
  const QString moved = Dir.filePath(QStringLiteral("shot3.png")),
                other = Dir.filePath(QStringLiteral("other.png"));
  // Something in this shot only, where the stroke below goes.
  QImage shot = Scene().copy(Frame.translated(Offset));
  for (int y = 90; y < 120; ++y)
    for (int x = 95; x < 125; ++x) shot.setPixel(x, y, qRgb(200, 30, 30));
  SaveToFile(shot, moved, ioPNG);
  SaveToFile(Noise(Frame.width(), Frame.height(), 4), other, ioPNG);
  EXPECT_TRUE(Control<QLabel>("ShotStatus")->text().isEmpty()); // one shot: nothing to name
  EXPECT_FALSE(Control<QAction>("PlateItem")->isEnabled());
  Script->ChooseFiles({moved, other}).Press(QStringLiteral("Yes")); // the noise looks unlike it
  Control<QAction>("AddShotsItem")->trigger();
  ASSERT_EQ(Form->Doc().ShotCount(), 3);
  ASSERT_TRUE(WaitFor([this] { return Form->Doc().Shots().HasPlate(); }, 60s, "the clean plate"));
  EXPECT_TRUE(Form->Doc().Shots().At(2).H.has_value());
  EXPECT_FALSE(Form->Doc().Shots().At(3).Refusal.isEmpty());
  // The source joins the plate in its place without being aligned for the brush.
  EXPECT_TRUE(Form->Doc().PlateInputs()[0].H.has_value());
  EXPECT_FALSE(Form->Doc().UsesAlignedSource());

  const auto key = [&](Qt::Key k) {
    QTest::keyClick(Form.get(), k);
    return Control<QLabel>("ShotStatus")->text();
  };
  EXPECT_EQ(key(Qt::Key_2), QStringLiteral("Shot 2 of 3"));
  EXPECT_EQ(Form->Doc().PaintSource().Image(), Form->Doc().Shots().At(2).Aligned);
  Stroke(QPoint(110, 108), QPoint(125, 112));
  EXPECT_EQ(TargetPixel(118, 110), qRgb(200, 30, 30));
  EXPECT_EQ(key(Qt::Key_3), QStringLiteral("Shot 3 of 3 (not aligned)"));
  EXPECT_EQ(key(Qt::Key_0), QStringLiteral("Clean plate"));
  EXPECT_TRUE(Control<QAction>("PlateItem")->isChecked());
  EXPECT_EQ(key(Qt::Key_9), QStringLiteral("Clean plate")); // no such shot: nothing changes
  EXPECT_EQ(Form->statusBar()->currentMessage(), QStringLiteral("There is no shot 9."));
  EXPECT_EQ(key(Qt::Key_1), QStringLiteral("Shot 1 of 3"));
  EXPECT_FALSE(Control<QAction>("RemoveShotItem")->isEnabled()); // the source stays

  // Removing the shot shown keeps what was painted from it.
  key(Qt::Key_2);
  const QImage painted = Form->Doc().Target().Image().copy();
  Control<QAction>("RemoveShotItem")->trigger();
  EXPECT_EQ(Form->Doc().ShotCount(), 2);
  EXPECT_EQ(Control<QLabel>("ShotStatus")->text(), QStringLiteral("Shot 1 of 2"));
  EXPECT_EQ(Form->Doc().Target().Image(), painted);
  EXPECT_EQ(Form->Doc().UndoCount(), 1);

  // The command line's shots open the same way: source, target, then the shots.
  Form->UnDo();                         // nothing to save first
  Script->Press(QStringLiteral("Yes")); // the noise looks unlike the scene
  Form->OpenFiles({moved, Dir.filePath(QStringLiteral("shot2.png")), other,
                   Dir.filePath(QStringLiteral("shot1.png"))});
  EXPECT_EQ(Form->Doc().SourceFileName(), moved);
  EXPECT_EQ(Form->Doc().ShotCount(), 3);
  EXPECT_EQ(Form->Doc().Shots().At(3).FileName, Dir.filePath(QStringLiteral("shot1.png")));

  // Swap exchanges the target with the shot shown; the plate is no photo to swap with.
  key(Qt::Key_3);
  Control<QToolButton>("SwapBtn")->click();
  EXPECT_EQ(Form->Doc().TargetFileName(), Dir.filePath(QStringLiteral("shot1.png")));
  EXPECT_EQ(Form->Doc().Shots().At(3).FileName, Dir.filePath(QStringLiteral("shot2.png")));
  EXPECT_EQ(Form->Doc().SourceFileName(), moved);
  EXPECT_TRUE(Control<QToolButton>("SwapBtn")->isEnabled());
  key(Qt::Key_0);
  EXPECT_FALSE(Control<QToolButton>("SwapBtn")->isEnabled());
  // The shots are aligned again to the new target.
  ASSERT_TRUE(WaitFor([this] { return Form->Doc().Shots().HasPlate(); }, 60s, "the clean plate"));
  EXPECT_TRUE(Form->Doc().Shots().At(3).H.has_value());
}
