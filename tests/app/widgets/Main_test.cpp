#include "app/widgets/Main.h"
#include "platform/ImageIO.h"
#include "platform/UndoStore.h"
#include "settings/IniFiles.h"
#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <deque>
#include <gtest/gtest.h>

using namespace Brightloom;

namespace {

struct TQuestion
{
  QString Caption, Text;
  QStringList Buttons;
  int Default = 0;
};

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

// Scripts the dialogs: queued answers in, questions and errors recorded.
class MainFormTest : public ::testing::Test
{
protected:
  QTemporaryDir Dir;
  std::unique_ptr<TCustomIniFile> Ini;
  std::unique_ptr<TMainForm> Form;
  std::deque<QString> OpenAnswers, SaveAnswers;
  std::deque<int> AskAnswers;
  std::vector<TQuestion> Questions;
  QStringList Errors;
  QStringList OpenDirs;
  Interim::TDialogs Saved;

  void SetUp() override
  {
    Saved = Interim::Dialogs();
    auto& d = Interim::Dialogs();
    d.OpenFile = [this](QWidget*, const QString& dir) {
      OpenDirs << dir;
      return Next(OpenAnswers);
    };
    d.SaveFile = [this](QWidget*, const QString&, const QString&, const QString&) {
      return Next(SaveAnswers);
    };
    d.Ask = [this](QWidget*, const QString& caption, const QString& text,
                   const QStringList& buttons, int def) {
      Questions.push_back({caption, text, buttons, def});
      EXPECT_FALSE(AskAnswers.empty()) << "unexpected question: " << text.toStdString();
      if (AskAnswers.empty()) return 0;
      const int a = AskAnswers.front();
      AskAnswers.pop_front();
      return a;
    };
    d.Error = [this](QWidget*, const QString& text) { Errors << text; };
    Ini = std::make_unique<TSettingsIniFile>(Dir.filePath(QStringLiteral("settings.conf")));
    Form = std::make_unique<TMainForm>(Ini.get());
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  }

  void TearDown() override
  {
    Form.reset();
    Interim::Dialogs() = Saved;
    EXPECT_TRUE(AskAnswers.empty() && OpenAnswers.empty() && SaveAnswers.empty());
  }

  static QString Next(std::deque<QString>& q)
  {
    if (q.empty()) return QString();
    QString s = q.front();
    q.pop_front();
    return s;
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

  // Loads a source and an accepted, near-identical target of the same size.
  void LoadPair(int w = 200, int h = 120)
  {
    OpenAnswers = {MakeImage(QStringLiteral("src.png"), w, h),
                   MakeImage(QStringLiteral("dst.png"), w, h, 0, true)};
    Form->SourceLoadBtnClick();
    AskAnswers = {1}; // "are you sure" -> Yes
    Form->TargetLoadBtnClick();
  }

  QRgb TargetPixel(int x, int y) const { return Form->Target->IEBitmap().Image().pixel(x, y); }
  QRgb SourcePixel(int x, int y) const { return Form->Source->IEBitmap().Image().pixel(x, y); }

  void Stroke(QPoint from, QPoint to)
  {
    QTest::mousePress(Form->Source, Qt::LeftButton, Qt::NoModifier, from);
    QMouseEvent move(QEvent::MouseMove, to, Form->Source->mapToGlobal(to), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Form->Source, &move);
    QTest::mouseRelease(Form->Source, Qt::LeftButton, Qt::NoModifier, to);
  }

  TControls Controls() const
  {
    return {Form->UndoBtn->isEnabled(),
            Form->UndoItem->isEnabled(),
            Form->RedoBtn->isEnabled(),
            Form->RedoItem->isEnabled(),
            Form->eDITmENU->menuAction()->isEnabled(),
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
  EXPECT_EQ(f.minimumSize(), f.size());
  EXPECT_TRUE(f.SourceLoadBtn->isEnabled());
  EXPECT_EQ(f.SourceLoadBtn->toolTip(), QStringLiteral("Load Source Image"));
  EXPECT_EQ(f.TargetSaveBtn->toolTip(), QStringLiteral("Save Target Image"));
  EXPECT_EQ(f.SwapBtn->toolTip(), QStringLiteral("Swap Images"));
  EXPECT_EQ(f.UndoBtn->toolTip(), QStringLiteral("Undo Last Edit"));
  EXPECT_EQ(f.RedoBtn->toolTip(), QStringLiteral("Redo Last Undo"));
  EXPECT_FALSE(f.TargetLoadBtn->isEnabled());
  EXPECT_FALSE(f.OpenTargetFileItem->isEnabled());
  for (QToolButton* b : {f.SwapBtn, f.UndoBtn, f.RedoBtn}) EXPECT_TRUE(b->isHidden());
  EXPECT_EQ(Controls(), (TControls{false, false, false, false, false, false}));
  EXPECT_FALSE(f.BrushVisible || f.Painting || f.Timer->Enabled());
  EXPECT_EQ(f.ChangeCount, 0u);
  EXPECT_EQ(f.Source->IEBitmap().Width(), 10); // the placeholders
  EXPECT_EQ(f.Target->IEBitmap().Width(), 10);

  struct Item
  {
    QAction* A;
    const char* Text;
    QKeySequence Key;
  } items[] = {{f.OpenSourceFileItem, "&Open Source File", QKeySequence(Qt::CTRL | Qt::Key_O)},
               {f.OpenTargetFileItem, "Open &Target File", QKeySequence(Qt::CTRL | Qt::Key_T)},
               {f.SaveOutputFileItem, "&Save Output File", QKeySequence(Qt::CTRL | Qt::Key_S)},
               {f.ExitItem, "E&xit", QKeySequence(Qt::CTRL | Qt::Key_W)},
               {f.UndoItem, "Undo", QKeySequence(Qt::CTRL | Qt::Key_Z)},
               {f.RedoItem, "Redo", QKeySequence(Qt::CTRL | Qt::Key_Y)},
               {f.AutoUpdateItem, "Auto-Update?", QKeySequence()},
               {f.CheckUpdateItem, "Check for Update", QKeySequence()},
               {f.AboutItem, "&About", QKeySequence()}};
  for (const Item& i : items) {
    EXPECT_EQ(i.A->text(), QString::fromLatin1(i.Text));
    EXPECT_EQ(i.A->shortcut(), i.Key) << i.Text;
  }
  EXPECT_EQ(f.eDITmENU->title(), QStringLiteral("&Edit"));

  // First start without stored settings.
  EXPECT_EQ(f.BrushSize->value(), 15);
  EXPECT_EQ(f.BrushFeather->value(), 3);
  EXPECT_EQ(f.BrushFeather->minimum(), 0);
  EXPECT_EQ(f.BrushFeather->maximum(), 7.5);
  EXPECT_EQ(f.BrushColor->ColorValue(), 255);
  EXPECT_EQ(f.BrushTransparency->value(), 50);
  EXPECT_TRUE(f.DualBrushes->isChecked());
  EXPECT_EQ(f.DualBrushes->text(), QStringLiteral("Dual Brushes?"));
  QStringList labels;
  for (QLabel* l : f.findChildren<QLabel*>()) labels << l->text();
  for (const char* t : {"Brish Size:", "Feather:", "Brush Colour:", "Brush Transparency:"})
    EXPECT_TRUE(labels.contains(QString::fromLatin1(t))) << t;
}

TEST_F(MainFormTest, SourceThenTargetAccepted)
{
  const QString src = MakeImage(QStringLiteral("a.png"), 160, 100);
  OpenAnswers = {src};
  Form->Timer->SetEnabled(true);
  Form->SourceLoadBtnClick();
  EXPECT_EQ(Form->Source->FileName, src);
  EXPECT_TRUE(Form->TargetLoadBtn->isEnabled());
  EXPECT_TRUE(Form->OpenTargetFileItem->isEnabled());
  EXPECT_FALSE(Form->Timer->Enabled());
  EXPECT_EQ(Ini->ReadDirectory(QStringLiteral("CONFIG"), QStringLiteral("LoadDir"), QString()),
            Dir.path() + QLatin1Char('/'));

  OpenAnswers = {MakeImage(QStringLiteral("b.png"), 160, 100)}; // identical: no question
  Form->TargetLoadBtnClick();
  EXPECT_EQ(OpenDirs.last(), Dir.path() + QLatin1Char('/')); // starts in the last folder
  EXPECT_TRUE(Questions.empty());
  for (QToolButton* b : {Form->SwapBtn, Form->UndoBtn, Form->RedoBtn}) EXPECT_FALSE(b->isHidden());
  EXPECT_EQ(Controls(), (TControls{false, false, false, false, false, false}));
  EXPECT_TRUE(Form->BrushVisible);
  EXPECT_EQ(Form->Target->IEBitmap().Width(), 160);
  EXPECT_EQ(Form->Undo().UndoLimit(), 50);

  // A cancelled dialog changes nothing.
  Form->TargetLoadBtnClick();
  EXPECT_EQ(Form->Target->IEBitmap().Width(), 160);
}

TEST_F(MainFormTest, TargetOfAnotherSizeIsRefused)
{
  LoadPair(200, 120);
  const QImage before = Form->Target->IEBitmap().Image();
  OpenAnswers = {MakeImage(QStringLiteral("tall.png"), 200, 121)};
  EXPECT_THROW(Form->TargetLoadBtnClick(), EAbort);
  EXPECT_EQ(
      Errors,
      QStringList({QStringLiteral("Target file (200x121) must match source size (200x120)")}));
  EXPECT_EQ(Form->Target->IEBitmap().Image(), before);
}

TEST_F(MainFormTest, DissimilarTargetAskedAndAnswered)
{
  struct Case
  {
    int Answer; // 1 Yes, 2 No
    bool Kept;
  } cases[] = {{2, false}, {1, true}};
  for (const Case& c : cases) {
    Questions.clear();
    OpenAnswers = {MakeImage(QStringLiteral("s.png"), 120, 80),
                   MakeImage(QStringLiteral("t.png"), 120, 80, 0, true)};
    Form->SourceLoadBtnClick();
    AskAnswers = {c.Answer};
    Form->TargetLoadBtnClick();
    ASSERT_EQ(Questions.size(), 1u);
    const QRegularExpression text(QStringLiteral(
        R"(^Images appear only (\d+)[.,](\d\d)% identical\. Are you sure it was the right target image\?$)"));
    const auto m = text.match(Questions[0].Text);
    ASSERT_TRUE(m.hasMatch()) << Questions[0].Text.toStdString();
    EXPECT_LT(m.captured(1).toInt(), 97);
    EXPECT_EQ(Questions[0].Default, 2); // No
    EXPECT_EQ(Questions[0].Buttons.size(), 2);
    EXPECT_EQ(Form->Target->IEBitmap().Width(), c.Kept ? 120 : 10);
    EXPECT_EQ(Form->SwapBtn->isHidden(), !c.Kept);
    EXPECT_EQ(Form->BrushVisible, c.Kept);
    EXPECT_TRUE(Form->TargetLoadBtn->isEnabled());
    EXPECT_FALSE(Form->GetModified());
  }
}

TEST_F(MainFormTest, StrokeCopiesSourcePixelsOntoTarget)
{
  LoadPair();
  ASSERT_NE(SourcePixel(60, 40), TargetPixel(60, 40));
  const QRgb farBefore = TargetPixel(180, 110);
  const QImage sourceBefore = Form->Source->IEBitmap().Image().copy();
  Stroke(QPoint(60, 40), QPoint(80, 40));
  EXPECT_EQ(TargetPixel(60, 40), SourcePixel(60, 40));
  EXPECT_EQ(TargetPixel(70, 40), SourcePixel(70, 40));
  EXPECT_EQ(TargetPixel(80, 40), SourcePixel(80, 40));
  EXPECT_EQ(TargetPixel(180, 110), farBefore);
  EXPECT_EQ(Form->Source->IEBitmap().Image(), sourceBefore);
  EXPECT_FALSE(Form->Painting);
  EXPECT_EQ(Controls(), (TControls{true, true, false, false, true, true}));
  EXPECT_EQ(Form->Undo().UndoCount(), 1); // one stroke, one step

  // A move without the button does not paint.
  const QRgb at = TargetPixel(120, 60);
  QTest::mouseMove(Form->Source, QPoint(120, 60));
  EXPECT_EQ(TargetPixel(120, 60), at);
  EXPECT_EQ(Form->BrushX, 120);
}

TEST_F(MainFormTest, UndoRedoThroughButtonsMenuAndKeys)
{
  LoadPair();
  const QImage original = Form->Target->IEBitmap().Image().copy();
  for (int i = 0; i < 3; ++i) Stroke(QPoint(30 + 40 * i, 50), QPoint(35 + 40 * i, 50));
  const QImage painted = Form->Target->IEBitmap().Image().copy();

  const auto key = [this](Qt::Key k, Qt::KeyboardModifiers m) {
    QTest::keyClick(Form->BrushSize, k, m);
  };
  struct Step
  {
    std::function<void()> Do;
    TControls Expected;
  } steps[] = {
      {[&] { Form->UndoBtn->click(); }, {true, true, true, true, true, true}},
      {[&] { Form->UndoItem->trigger(); }, {true, true, true, true, true, true}},
      {[&] { key(Qt::Key_Z, Qt::ControlModifier); }, {false, false, true, true, true, false}},
      // Nothing left: the state follows the empty stack.
      {[&] { key(Qt::Key_Z, Qt::ControlModifier); }, {false, false, true, true, true, false}},
      {[&] { Form->RedoBtn->click(); }, {true, true, true, true, true, true}},
      {[&] { Form->RedoItem->trigger(); }, {true, true, true, true, true, true}},
      {[&] { key(Qt::Key_Y, Qt::ControlModifier); }, {true, true, false, false, true, true}},
      // Not exactly Ctrl: nothing happens.
      {[&] { key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); },
       {true, true, false, false, true, true}},
  };
  int n = 0;
  for (const Step& s : steps) {
    s.Do();
    EXPECT_EQ(Controls(), s.Expected) << "step " << n++;
  }
  EXPECT_EQ(Form->Target->IEBitmap().Image(), painted);
  Form->UnDo();
  Form->UnDo();
  Form->UnDo();
  EXPECT_EQ(Form->Target->IEBitmap().Image(), original);
  EXPECT_EQ(Form->Undo().RedoCount(), 3);

  // A new stroke after two undos drops the redo history for good.
  Form->ReDo();
  Form->UnDo();
  Stroke(QPoint(100, 100), QPoint(101, 100));
  EXPECT_EQ(Form->Undo().RedoCount(), 0);
  Form->ReDo(); // nothing to redo: still marks the target modified
  EXPECT_EQ(Controls(), (TControls{true, true, false, false, true, true}));
}

TEST_F(MainFormTest, FiftyOneStrokesKeepFiftyUndoSteps)
{
  LoadPair();
  const QImage original = Form->Target->IEBitmap().Image().copy();
  for (int i = 0; i < 51; ++i) Stroke(QPoint(10 + 3 * i, 20 + i), QPoint(10 + 3 * i, 20 + i));
  EXPECT_EQ(Form->Undo().UndoCount(), 50);
  for (int i = 0; i < 50; ++i) Form->UnDo();
  EXPECT_FALSE(Form->GetModified());
  EXPECT_FALSE(Form->UndoBtn->isEnabled());
  // The first stroke stays: the image is not the original one.
  EXPECT_NE(Form->Target->IEBitmap().Image(), original);
  EXPECT_EQ(TargetPixel(10, 20), SourcePixel(10, 20));
}

TEST_F(MainFormTest, SwapTwiceBringsBackThePair)
{
  LoadPair();
  Stroke(QPoint(20, 20), QPoint(20, 20));
  const QImage src = Form->Source->IEBitmap().Image().copy();
  const QImage dst = Form->Target->IEBitmap().Image().copy();
  Form->SwapBtn->click();
  EXPECT_EQ(Form->Source->IEBitmap().Image(), dst);
  EXPECT_EQ(Form->Target->IEBitmap().Image(), src);
  EXPECT_EQ(Form->Undo().UndoCount() + Form->Undo().RedoCount(), 0);
  EXPECT_FALSE(Form->UndoBtn->isEnabled() || Form->UndoItem->isEnabled());
  EXPECT_TRUE(Form->GetModified()); // a swap leaves the modified state alone
  Form->SwapBtn->click();
  EXPECT_EQ(Form->Source->IEBitmap().Image(), src);
  EXPECT_EQ(Form->Target->IEBitmap().Image(), dst);
}

TEST_F(MainFormTest, SaveKnownAndUnknownExtensions)
{
  struct Case
  {
    const char* Name;
    std::vector<int> Answers; // to the "Unknown extension" question
    int WrittenType;          // 0: nothing written
  } cases[] = {{"out.png", {}, ioPNG},
               {"out.jpg", {}, ioJPEG},
               {"out.xyz", {1}, ioPNG},
               {"out2.xyz", {2}, ioJPEG},
               {"out3.xyz", {3}, 0}};
  LoadPair();
  for (const Case& c : cases) {
    Stroke(QPoint(20, 20), QPoint(20, 20));
    Questions.clear();
    const QString path = Dir.filePath(QString::fromLatin1(c.Name));
    SaveAnswers = {path};
    AskAnswers.assign(c.Answers.begin(), c.Answers.end());
    const bool saved = Form->Save();
    EXPECT_EQ(saved, c.WrittenType != 0) << c.Name;
    EXPECT_EQ(QFile::exists(path), c.WrittenType != 0) << c.Name;
    EXPECT_EQ(Form->GetModified(), c.WrittenType == 0) << c.Name;
    if (!c.Answers.empty()) {
      ASSERT_EQ(Questions.size(), 1u);
      EXPECT_EQ(Questions[0].Caption, QStringLiteral("Unknown extension"));
      EXPECT_EQ(
          Questions[0].Text,
          QStringLiteral("Cannot determine file format from file extension. Please pick one"));
      EXPECT_EQ(Questions[0].Buttons, QStringList({QStringLiteral("PNG"), QStringLiteral("JPG"),
                                                   QStringLiteral("Abort")}));
      EXPECT_EQ(Questions[0].Default, 3);
    }
    if (c.WrittenType != 0) {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      TIOParams p;
      ASSERT_TRUE(ParamsFromStream(f, p));
      EXPECT_EQ(p.FileType, c.WrittenType) << c.Name;
      EXPECT_EQ(Form->Target->FileName, path);
    }
  }
  // A cancelled save dialog writes nothing and reports it.
  EXPECT_FALSE(Form->Save());
}

TEST_F(MainFormTest, CloseQuestionAnswers)
{
  struct Case
  {
    std::vector<int> Answers; // 1 Yes, 2 No, 3 Cancel
    bool SaveTo;              // answer the save dialog with a file name
    bool Closes;
  } cases[] = {{{3}, false, false}, {{1}, false, false}, {{2}, false, true}, {{1}, true, true}};
  for (const Case& c : cases) {
    Form->SetModified(false); // left over from the case before
    LoadPair();
    Stroke(QPoint(20, 20), QPoint(20, 20));
    Questions.clear();
    AskAnswers.assign(c.Answers.begin(), c.Answers.end());
    if (c.SaveTo) SaveAnswers = {Dir.filePath(QStringLiteral("closed.png"))};
    Form->show();
    EXPECT_EQ(Form->close(), c.Closes);
    ASSERT_EQ(Questions.size(), 1u);
    EXPECT_EQ(Questions[0].Text, QStringLiteral("Save modified file?"));
    EXPECT_EQ(Questions[0].Default, 1);
    EXPECT_EQ(Form->GetModified(), !c.SaveTo);
  }
  // Nothing modified: no question.
  Form->show();
  Form->SetModified(false);
  EXPECT_TRUE(Form->close());
}

TEST_F(MainFormTest, ExitClosesThroughTheQuestion)
{
  LoadPair();
  Stroke(QPoint(20, 20), QPoint(20, 20));
  AskAnswers = {3};
  Form->ExitItem->trigger();
  EXPECT_TRUE(Form->isVisible());
  AskAnswers = {2};
  Form->ExitItem->trigger();
  EXPECT_FALSE(Form->isVisible());
}

TEST_F(MainFormTest, AboutNamesProgramAndVersion)
{
  AskAnswers = {1};
  Form->AboutItem->trigger();
  ASSERT_EQ(Questions.size(), 1u);
  EXPECT_TRUE(Questions[0].Text.contains(QStringLiteral("Stampwise v1.00")));
  EXPECT_TRUE(Questions[0].Text.contains(QStringLiteral("\u00A9")));
}

TEST_F(MainFormTest, LoadingOverUnsavedEditsAsksFirst)
{
  LoadPair();
  Stroke(QPoint(20, 20), QPoint(20, 20));
  const QImage edited = Form->Target->IEBitmap().Image().copy();
  Questions.clear();
  AskAnswers = {3, 3}; // Cancel: nothing is loaded, the edits stay
  EXPECT_THROW(Form->SourceLoadBtnClick(), EAbort);
  EXPECT_THROW(Form->TargetLoadBtnClick(), EAbort);
  EXPECT_EQ(Form->Target->IEBitmap().Image(), edited);
  EXPECT_TRUE(Form->GetModified());
  ASSERT_EQ(Questions.size(), 2u);
  EXPECT_EQ(Questions[1].Text, QStringLiteral("Save modified file?"));

  // No: the source is loaded, the blank target has nothing to save and no history.
  AskAnswers = {2};
  OpenAnswers = {MakeImage(QStringLiteral("other.png"), 50, 50)};
  Form->SourceLoadBtnClick();
  EXPECT_EQ(Form->Source->IEBitmap().Width(), 50);
  EXPECT_EQ(Form->Target->IEBitmap().Width(), 10);
  EXPECT_EQ(Controls(), (TControls{false, false, false, false, false, false}));
}

TEST_F(MainFormTest, SettingsRestoredAtNextStart)
{
  Form->BrushSize->SetValue(20, true);
  Form->BrushFeather->SetValue(4, true);
  Form->BrushColor->SetColorValue(0xFF0000);
  Form->BrushTransparency->SetValue(30, true);
  Form->DualBrushes->setChecked(false);
  Form.reset();
  Form = std::make_unique<TMainForm>(Ini.get());
  EXPECT_EQ(Form->BrushSize->value(), 20);
  EXPECT_EQ(Form->BrushFeather->value(), 4);
  EXPECT_EQ(Form->BrushFeather->maximum(), 10);
  EXPECT_EQ(Form->BrushColor->ColorValue(), 0xFF0000);
  EXPECT_EQ(Form->BrushTransparency->value(), 30);
  EXPECT_FALSE(Form->DualBrushes->isChecked());
}

TEST_F(MainFormTest, ResizeSplitsViewsAndCentresButtons)
{
  Form->resize(Form->width() + 113, Form->height());
  QApplication::processEvents();
  const int w = Form->Panel3->width();
  EXPECT_EQ(Form->Source->width(), w / 2);
  EXPECT_EQ(Form->Target->x(), w / 2);
  EXPECT_EQ(Form->Target->width(), w - w / 2);
  const int tw = Form->ToolPanel->width();
  EXPECT_EQ(Form->SwapBtn->x(), (tw - 48) / 2);
  EXPECT_EQ(Form->UndoBtn->x() + Form->UndoBtn->width(), Form->SwapBtn->x());
  EXPECT_EQ(Form->UndoBtn->y(), Form->SwapBtn->y());
  EXPECT_EQ(Form->RedoBtn->x(), Form->SwapBtn->x() + Form->SwapBtn->width());
  EXPECT_EQ(Form->RedoBtn->y(), 7);
  EXPECT_EQ(Form->TargetSaveBtn->x() + 48 + 8, tw);
}

TEST_F(MainFormTest, ViewsFollowEachOtherWithoutTrailing)
{
  QStringList lines;
  const auto saved = Types::OutputDebugString;
  Types::OutputDebugString = [&](const QString& s) { lines << s; };
  LoadPair(600, 400);
  TImageEnView* s = Form->Source;
  TImageEnView* t = Form->Target;
  struct Step
  {
    TImageEnView* V;
    double Zoom;
    int X, Y;
  } steps[] = {{s, 200, 0, 0},   {s, 200, 0, 40}, {s, 200, 0, 80},
               {t, 200, 30, 80}, {t, 50, 30, 80}, {s, 50, 10, 10}};
  for (const Step& st : steps) {
    st.V->SetZoom(st.Zoom);
    st.V->SetViewX(st.X);
    st.V->SetViewY(st.Y);
    for (TImageEnView* v : {s, t}) {
      EXPECT_EQ(v->Zoom(), st.Zoom);
      EXPECT_EQ(v->ViewX(), st.X);
      EXPECT_EQ(v->ViewY(), st.Y);
    }
    EXPECT_EQ(Form->ChangeCount, 0u);
  }
  EXPECT_EQ(Form->ChangedView, s);
  EXPECT_TRUE(lines.contains(QStringLiteral("Target.Zoom:=200")));
  EXPECT_TRUE(lines.contains(QStringLiteral("Source.Zoom:=50")));
  EXPECT_TRUE(lines.contains(QStringLiteral("TargetViewChange: Enter")));
  // Views that already agree: the handler runs, no zoom line.
  lines.clear();
  Form->SourceViewChange(s, 0);
  EXPECT_EQ(lines, QStringList({QStringLiteral("SourceViewChange: Enter"),
                                QStringLiteral("SourceViewChange: Exit")}));
  Types::OutputDebugString = saved;
}

TEST_F(MainFormTest, BrushMarkOnBothViewsWithDualBrushes)
{
  LoadPair(300, 200);
  Form->BrushTransparency->SetValue(0, true);
  Form->BrushSize->SetValue(10, true);
  const auto render = [](TImageEnView* v) {
    QImage img(v->size(), QImage::Format_RGB32);
    v->render(&img);
    return img;
  };
  Form->BrushX = 100;
  Form->BrushY = 80;
  const QColor red(255, 0, 0);
  EXPECT_EQ(render(Form->Source).pixelColor(100, 80), red);
  EXPECT_EQ(render(Form->Target).pixelColor(100, 80), red);
  Form->DualBrushes->click();
  EXPECT_NE(render(Form->Target).pixelColor(100, 80), red);
  EXPECT_EQ(render(Form->Source).pixelColor(100, 80), red);
  // Outside the image nothing is drawn.
  Form->BrushX = 310 + 10;
  EXPECT_EQ(render(Form->Source).pixelColor(Form->Source->width() - 1, 80),
            Form->Source->palette().window().color());
}
