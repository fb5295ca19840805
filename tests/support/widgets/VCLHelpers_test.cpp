/*
 * Tests the form and widget helpers: a key hook that lets a form's HandleKey see and change key
 * presses before the focused control and menu shortcuts, translated function keys, deferred calls
 * with Queue, ShowModal results, centring, and small helpers for controls, check boxes and painter
 * clipping. THookedForm records each key its HandleKey sees, swallows plain Ctrl+Z by zeroing the
 * key, and drops Alt from X. TKeyRecorder shows what finally reaches a control. Hook tests show
 * the form, focus a control and then call SetHook.
 */
#include "support/Types.h"
#include "support/widgets/Dialogs.h"
#include "support/widgets/VCLHelpers.h"
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace Brightloom;

namespace VCLHelpersTest {
// A window that takes Ctrl+Z for itself, as the main window does.
class THookedForm : public TForm
{
public:
  THookedForm()
  {
    setCentralWidget(Edit = new QLineEdit(this));
    Undo = new QAction(this);
    Undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    addAction(Undo);
    // Counts triggers so a test can tell whether the menu shortcut saw the chord.
    QObject::connect(Undo, &QAction::triggered, [this] { ++MenuUndos; });
  }
  // Key and Shift are references: zeroing Key stops the press, and a changed Shift changes the
  // modifiers the control receives.
  void HandleKey(int& Key, TShiftState& Shift) override
  {
    // Control and Meta presses are not recorded, so one chord leaves one entry.
    if (Key != Qt::Key_Control && Key != Qt::Key_Meta) Seen << qMakePair(Key, Shift);
    // Only Ctrl alone matches, so Ctrl with the Windows key (ssCtrl | ssCommand) passes through.
    if (Key == Qt::Key_Z && Shift == TShiftState(ssCtrl)) Key = 0;
    if (Key == Qt::Key_X) Shift &= ~TShiftState(ssAlt);
  }
  QLineEdit* Edit;
  QAction* Undo;
  int MenuUndos = 0;
  QList<QPair<int, TShiftState>> Seen;
};

// A control that notes the key presses it receives, modifier keys aside.
class TKeyRecorder : public QWidget
{
public:
  TKeyRecorder() { setFocusPolicy(Qt::StrongFocus); }
  QList<QPair<int, Qt::KeyboardModifiers>> Keys;

protected:
  void keyPressEvent(QKeyEvent* e) override
  {
    // Modifier-only presses are skipped, so each click leaves exactly one entry.
    if (e->key() != Qt::Key_Shift && e->key() != Qt::Key_Control && e->key() != Qt::Key_Alt)
      Keys << qMakePair(e->key(), e->modifiers());
  }
};
} // namespace VCLHelpersTest
using VCLHelpersTest::THookedForm;
using VCLHelpersTest::TKeyRecorder;

TEST(TForm, HookedKeysReachHandleKeyBeforeTheFocusedControl)
{
  THookedForm form;
  form.show();
  form.Edit->setFocus();
  // Typed before the hook is set, so there is something Ctrl+Z could undo.
  QTest::keyClicks(form.Edit, "ab");
  SetHook(&form, true);
  form.Seen.clear();
  QTest::keyClick(form.Edit, Qt::Key_Z, Qt::ControlModifier);
  QTest::keyClick(form.Edit, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(form.Edit->text(), u"ab"); // the line edit did not undo
  ASSERT_EQ(form.Seen.size(), 2);      // each press once
  EXPECT_EQ(form.Seen[0], qMakePair(int(Qt::Key_Z), TShiftState(ssCtrl)));

  // Other keys pass through to the control.
  QTest::keyClick(form.Edit, Qt::Key_C);
  EXPECT_EQ(form.Edit->text(), u"abc");

  // With the Windows key held the shift state holds ssCommand: not taken, so it goes on.
  form.Seen.clear();
  // The Meta modifier shows up as ssCommand; the state is no longer plain ssCtrl, so HandleKey
  // lets the key go on.
  QTest::keyClick(form.Edit, Qt::Key_Z, Qt::ControlModifier | Qt::MetaModifier);
  ASSERT_EQ(form.Seen.size(), 1);
  EXPECT_EQ(form.Seen[0].second, TShiftState(ssCtrl | ssCommand));

  // Unhooked, the window behaves like any other: the line edit undoes.
  SetHook(&form, false);
  form.Seen.clear();
  const QString before = form.Edit->text();
  QTest::keyClick(form.Edit, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(form.Seen.isEmpty());
  EXPECT_NE(form.Edit->text(), before);
}

TEST(TForm, HookedKeysComeBeforeMenuShortcuts)
{
  THookedForm form;
  auto* plain = new QWidget;
  plain->setFocusPolicy(Qt::StrongFocus);
  form.setCentralWidget(plain);
  form.show();
  form.activateWindow();
  // The shortcut fires only in an active window, so the baseline needs it active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  plain->setFocus();
  QTest::keyClick(plain, Qt::Key_Z, Qt::ControlModifier);
  ASSERT_EQ(form.MenuUndos, 1); // the shortcut works here
  SetHook(&form, true);
  QTest::keyClick(plain, Qt::Key_Z, Qt::ControlModifier);
  // Hooked, HandleKey takes the chord before the shortcut can trigger.
  EXPECT_EQ(form.MenuUndos, 1);
  EXPECT_EQ(form.Seen.size(), 1);
}

TEST(TForm, TranslatedKeysAndChangedShiftStatesReachTheControl)
{
  THookedForm form;
  auto* control = new TKeyRecorder;
  form.setCentralWidget(control);
  form.show();
  control->setFocus();
  SetHook(&form, true);
  // One tick for the modifier's press and the key: the modifier counts as struck just before.
  uint32_t now = 1000;
  const auto saved = Keyboard::TickCount;
  Keyboard::TickCount = [&now] { return now; };
  // Restores the real clock even when an ASSERT in the loop returns early.
  const auto restore = qScopeGuard([&saved] { Keyboard::TickCount = saved; });
  // Clears keyboard state left by earlier presses so the cases start alike.
  Keyboard::Reset();
  const struct
  {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int wantKey;
    Qt::KeyboardModifiers wantModifiers;
  } cases[] = {
      {Qt::Key_F1, Qt::ShiftModifier, Qt::Key_F13, Qt::ShiftModifier},
      {Qt::Key_F12, Qt::ShiftModifier, Qt::Key_F24, Qt::ShiftModifier},
      {Qt::Key_F1, Qt::ControlModifier, Qt::Key_Help, Qt::ControlModifier},
      {Qt::Key_F3, Qt::ControlModifier, Qt::Key_Print, Qt::ControlModifier},
      {Qt::Key_F4, Qt::ControlModifier, Qt::Key_F4, Qt::ControlModifier},
      // the window's HandleKey drops Alt from X
      {Qt::Key_X, Qt::AltModifier | Qt::ShiftModifier, Qt::Key_X, Qt::ShiftModifier},
      {Qt::Key_A, Qt::NoModifier, Qt::Key_A, Qt::NoModifier},
  };
  for (const auto& c : cases) {
    now += 1000;
    control->Keys.clear();
    QTest::keyClick(control, c.key, c.modifiers);
    ASSERT_EQ(control->Keys.size(), 1) << c.key;
    EXPECT_EQ(control->Keys[0].first, c.wantKey) << c.key;
    EXPECT_EQ(control->Keys[0].second, c.wantModifiers) << c.key;
  }
}

TEST(TForm, QueueRunsAfterTheCurrentEventAndNotForAFormThatIsGone)
{
  TForm form;
  QStringList order;
  QTimer::singleShot(0, &form, [&] {
    order << "handler start";
    Queue(&form, [&] {
      order << "queued";
      return true;
    });
    order << "handler end";
  });
  auto* gone = new TForm;
  bool ranForGone = false;
  // Queued for a form that is then deleted before events run, so the call must be dropped.
  Queue(gone, [&] { return ranForGone = true; });
  delete gone;
  // Processes events so the timer handler and the queued calls get to run.
  QTest::qWait(20);
  EXPECT_EQ(order, QStringList({"handler start", "handler end", "queued"}));
  EXPECT_FALSE(ranForGone);
}

TEST(TForm, ShowModalReturnsTheModalResult)
{
  TForm form;
  // Setting a modal result while the form is shown ends ShowModal with that result and hides the
  // form.
  QTimer::singleShot(0, [&] { form.SetModalResult(mrYes); });
  EXPECT_EQ(ShowModal(&form), mrYes);
  EXPECT_FALSE(form.isVisible());
  QTimer::singleShot(0, [&] { form.close(); });
  // Closing without a result gives mrCancel.
  EXPECT_EQ(ShowModal(&form), mrCancel);
  EXPECT_FALSE(ModalStack);
  EXPECT_EQ(FormName(nullptr), u"NIL");
  form.setObjectName("Dlg");
  // FormName quotes the object name and gives NIL for null.
  EXPECT_EQ(FormName(&form), u"\"Dlg\"");
}

TEST(Center, PlacesTheFormInTheMiddleTruncatingHalves)
{
  TForm form;
  form.resize(101, 51);
  const struct
  {
    QRect rect;
    QPoint want;
  } cases[] = {
      {QRect(0, 0, 1920, 1080), QPoint(909, 514)},
      {QRect(1920, 0, 1280, 1024), QPoint(2509, 486)},
      {QRect(0, 0, 50, 20), QPoint(-25, -15)}, // larger than the rectangle: sticks out
  };
  for (const auto& c : cases) {
    form.Position = TPosition::poScreenCenter;
    EXPECT_EQ(Center(&form, c.rect), c.want);
    EXPECT_EQ(form.pos(), c.want);
    // A form that is moved is switched to poDesigned.
    EXPECT_EQ(form.Position, TPosition::poDesigned);
  }
  form.Position = TPosition::poScreenCenter;
  // The form is already at the computed point, so there is no move and the position setting stays.
  Center(&form, cases[2].rect); // already there: nothing changes
  EXPECT_EQ(form.Position, TPosition::poScreenCenter);
  // A null reference widget gives (0, 0).
  EXPECT_EQ(Center(&form, static_cast<QWidget*>(nullptr)), QPoint(0, 0));
}

TEST(ControlHelpers, CentreRightEdgeMinimumSizeAndMargins)
{
  QWidget panel;
  panel.resize(886, 60);
  auto* button = new QWidget(&panel);
  button->resize(48, 48);
  TControlHelper::Center(button, &panel);
  // (886 - 48) / 2 = 419 and (60 - 48) / 2 = 6; the right edge is 419 + 48 = 467.
  EXPECT_EQ(button->pos(), QPoint(419, 6));
  EXPECT_EQ(TControlHelper::GetRight(button), 467);
  TControlHelper::Center(button, QRect(10, 10, 47, 45)); // -1 div 2 and -3 div 2 truncate
  EXPECT_EQ(button->pos(), QPoint(10, 9));

  TForm form;
  form.resize(640, 480);
  // The current 640 x 480 becomes the minimum, so the later shrink to 100 x 100 has no effect.
  TSizeConstraintsHelper::SetMinSize(&form);
  form.resize(100, 100);
  EXPECT_EQ(form.size(), QSize(640, 480));

  button->setContentsMargins(3, 0, 5, 0);
  // Contents margins count only once align-with-margins is on.
  EXPECT_EQ(TMarginHelper::MarginLeft(button), 0);
  TMarginHelper::SetAlignWithMargins(button, true);
  EXPECT_EQ(TMarginHelper::MarginLeft(button), 3);
  EXPECT_EQ(TMarginHelper::MarginRight(button), 5);
}

TEST(SetCheck, TellsWhetherTheStateChangedAndFiresOnlyWhenAsked)
{
  QCheckBox box;
  int clicks = 0, toggles = 0;
  QObject::connect(&box, &QCheckBox::clicked, [&] { ++clicks; });
  QObject::connect(&box, &QCheckBox::toggled, [&] { ++toggles; });
  const struct
  {
    bool checked, fire, changed;
    int clicks;
  } cases[] = {{true, false, true, 0},
               {true, false, false, 0},
               {false, true, true, 1},
               {false, true, false, 2},
               {true, true, true, 3}};
  for (const auto& c : cases) {
    EXPECT_EQ(TCheckBoxHelper::SetCheck(&box, c.checked, c.fire), c.changed);
    EXPECT_EQ(box.isChecked(), c.checked);
    EXPECT_EQ(clicks, c.clicks);
  }
  // The state is set without toggled being emitted in any case.
  EXPECT_EQ(toggles, 0);
}

TEST(IntersectClipRect, NarrowsThePaintersClip)
{
  QImage img(100, 80, QImage::Format_RGB32);
  QPainter p(&img);
  // The 200-wide rectangle is cut to the 100-wide image, leaving a 90 x 20 simple region.
  EXPECT_EQ(TCanvasHelper::IntersectClipRect(p, QRect(10, 10, 200, 20)),
            TCanvasHelper::SimpleRegion);
  EXPECT_EQ(p.clipRegion(), QRegion(10, 10, 90, 20));
  p.setClipRegion(QRegion(0, 0, 10, 10) + QRegion(50, 50, 10, 10));
  EXPECT_EQ(TCanvasHelper::IntersectClipRect(p, QRect(0, 0, 100, 100)),
            TCanvasHelper::ComplexRegion);
  // The 5 x 5 rectangle lies in the gap between the two squares, so nothing is left.
  EXPECT_EQ(TCanvasHelper::IntersectClipRect(p, QRect(20, 20, 5, 5)), TCanvasHelper::NullRegion);
}
