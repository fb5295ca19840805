/*
 * Provides TForm, a main-window base with its own modal loop, an application-wide key hook and PPI
 * tracking, plus the registry of the main form and a stack of modal forms. ShowModal(TForm*)
 * pushes the form, runs TForm::ShowModal until SetModalResult or a close quits the loop, then pops
 * it, so ModalForm names the form being shown. The key hook runs EnhancedKeyDown and HandleKey
 * once per press and then consumes, translates or passes the key on. The rest are small helpers
 * for centring, margins, check boxes and clipping.
 */
#include "VCLHelpers.h"
#include "support/Funcs.h"
#include "support/widgets/Dialogs.h"
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalBlocker>
#include <climits>

namespace Brightloom {

namespace {
// Guarded pointer, so it reads as null once the main form is destroyed.
QPointer<TForm> FMainForm;

void Debug(const QString& text)
{
  Funcs::OutputDebugString(text, INT_MAX);
}

// A modifier key's own press counts with its modifier held.
TShiftState KeyShiftState(const QKeyEvent* e)
{
  TShiftState s = ShiftStateOf(e->modifiers());
  switch (e->key()) {
  case Qt::Key_Shift:
    s |= ssShift;
    break;
  case Qt::Key_Control:
    s |= ssCtrl;
    break;
  case Qt::Key_Alt:
    s |= ssAlt;
    break;
  case Qt::Key_Meta:
    s |= ssCommand;
    break;
  default:
    break;
  }
  return s;
}

// Qt's modifiers for a shift state; the others (keypad, group switch) are kept from Base.
Qt::KeyboardModifiers ModifiersOf(TShiftState Shift, Qt::KeyboardModifiers Base)
{
  // Clears the four modifiers so that only those in Shift end up set.
  Qt::KeyboardModifiers m =
      Base & ~(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  if (Shift.testFlag(ssShift)) m |= Qt::ShiftModifier;
  if (Shift.testFlag(ssCtrl)) m |= Qt::ControlModifier;
  if (Shift.testFlag(ssAlt)) m |= Qt::AltModifier;
  if (Shift.testFlag(ssCommand)) m |= Qt::MetaModifier;
  return m;
}
} // namespace

TForm::TForm(QWidget* Parent) : QMainWindow(Parent, Qt::Window)
{
  // Starts at the screen's logical DPI; ScaleForPPI keeps it in step with later scaling.
  if (QScreen* s = screen()) FPixelsPerInch = qRound(s->logicalDotsPerInch());
}

TForm::~TForm()
{
  // A form destroyed while shown modally ends its loop so that ShowModal's caller can return.
  if (FModalLoop) FModalLoop->quit();
}

void TForm::HandleKey(int& /*Key*/, TShiftState& /*Shift*/)
{
}

// Qt offers each key press first as a shortcut override (so the hook runs before any menu
// shortcut) and then, unless a shortcut took it, as a key press; both are handed to each
// parent in turn. The hook runs once per press and its decision stands for the rest.
bool TForm::eventFilter(QObject* Watched, QEvent* Event)
{
  const QEvent::Type t = Event->type();
  // A release ends the press, so the next press of the same key counts as new and runs the hook
  // again.
  if (t == QEvent::KeyRelease) FLastKey.Valid = false;
  if (!FKeyHook || FForwarding || (t != QEvent::ShortcutOverride && t != QEvent::KeyPress))
    return QMainWindow::eventFilter(Watched, Event);
  auto* w = qobject_cast<QWidget*>(Watched);
  // Only keys for widgets inside this form are hooked, since the filter sees the whole
  // application's events.
  if (!w || w->window() != this) return QMainWindow::eventFilter(Watched, Event);
  auto* k = static_cast<QKeyEvent*>(Event);
  const bool override = t == QEvent::ShortcutOverride;
  const bool sameKey =
      FLastKey.Valid && FLastKey.Key == k->key() && FLastKey.Modifiers == int(k->modifiers());
  // The same press: its override handed on to a parent, its key press after the override,
  // or that key press handed on to a parent.
  const bool same = sameKey && (override ? FLastKey.Override && FLastKey.Event == Event
                                         : FLastKey.Override || FLastKey.Event == Event);
  // A new press runs HookKey once; later deliveries of the same press reuse its Consumed and
  // Translated flags.
  if (!same) {
    FLastKey.Key = k->key();
    FLastKey.Modifiers = int(k->modifiers());
    HookKey(k);
    FLastKey.Valid = true;
  }
  FLastKey.Override = override;
  FLastKey.Event = Event;
  // Neither consumed nor translated: Qt delivers the event as usual.
  if (!FLastKey.Consumed && !FLastKey.Translated) return false;
  // An accepted shortcut override sends the key to the widget as a key press rather than a
  // shortcut, and returning true then swallows that press.
  Event->accept();
  // A translated key: no shortcut of the untranslated key runs, and the control gets the
  // translated key press in place of the original one.
  if (FLastKey.Translated && !override) {
    QKeyEvent translated(QEvent::KeyPress, FLastKey.NewKey, FLastKey.NewModifiers,
                         FLastKey.NewKey == k->key() ? k->text() : QString(), k->isAutoRepeat(),
                         k->count());
    // FForwarding lets the translated event pass the filter unhooked; the guard resets it when the
    // block ends.
    FForwarding = true;
    const auto done = qScopeGuard([this] { FForwarding = false; });
    QCoreApplication::sendEvent(w, &translated);
  }
  return true;
}

void TForm::HookKey(QKeyEvent* Event)
{
  int key = Event->key();
  TShiftState shift = KeyShiftState(Event);
  EnhancedKeyDown(key, shift);
  TShiftState shift2 = shift;
  HandleKey(key, shift2);
  // HandleKey consumes a key by setting it to 0.
  FLastKey.Consumed = key == 0;
  // The control gets the key as translated, and the shift state HandleKey set if it changed
  // it, else the one the key came with.
  const bool shiftChanged = shift2 != shift;
  FLastKey.Translated = !FLastKey.Consumed && (key != Event->key() || shiftChanged);
  FLastKey.NewKey = key;
  // Keeps the keypad and group bits of the original modifiers.
  FLastKey.NewModifiers =
      shiftChanged ? ModifiersOf(shift2, Event->modifiers()) : Event->modifiers();
}

void TForm::closeEvent(QCloseEvent* Event)
{
  QMainWindow::closeEvent(Event);
  if (!Event->isAccepted() || !FModalLoop) return;
  // A close with no result yet counts as Cancel.
  if (FModalResult == 0) FModalResult = mrCancel;
  FModalLoop->quit();
}

int TForm::ShowModal()
{
  FModalResult = 0;
  setWindowModality(Qt::ApplicationModal);
  show();
  activateWindow();
  QEventLoop loop;
  FModalLoop = &loop;
  // A result set during show() or activateWindow() skips the loop altogether.
  if (FModalResult == 0) loop.exec(QEventLoop::DialogExec);
  FModalLoop = nullptr;
  // The modality is dropped after hiding, so the form can later be shown non-modally.
  hide();
  setWindowModality(Qt::NonModal);
  return FModalResult;
}

void TForm::SetModalResult(int Result)
{
  FModalResult = Result;
  // Zero means no result yet, so it never ends the loop.
  if (Result != 0 && FModalLoop) FModalLoop->quit();
}

void TForm::ScaleForPPI(int NewPPI)
{
  // Example: a 400x300 form at 96 scaled to 144 becomes 600x450.
  if (NewPPI <= 0 || NewPPI == FPixelsPerInch) return;
  resize(MulDiv(width(), NewPPI, FPixelsPerInch), MulDiv(height(), NewPPI, FPixelsPerInch));
  FPixelsPerInch = NewPPI;
}

TForm* MainForm()
{
  return FMainForm;
}

void SetMainForm(TForm* Form)
{
  FMainForm = Form;
}

void SetHook(TForm* Form, bool On)
{
  if (!Form) return;
  // The application-wide filter is installed once per form, marked by the KeyPreview property;
  // turning the hook off only clears FKeyHook, and the filter then passes keys on.
  if (On && !Form->property("KeyPreview").toBool()) {
    qApp->installEventFilter(Form);
    Form->setProperty("KeyPreview", true);
  }
  Form->FKeyHook = On;
}

void Queue(TForm* Form, std::function<bool()> Fn)
{
  // Runs Fn later from the event loop; tied to the form, the call is dropped if the form is
  // destroyed first. Fn's result is ignored.
  QObject* context = Form ? static_cast<QObject*>(Form) : QCoreApplication::instance();
  QMetaObject::invokeMethod(
      context,
      [fn = std::move(Fn)] {
        if (fn) fn();
      },
      Qt::QueuedConnection);
}

QPoint Center(QWidget* Form, const QRect& Rect)
{
  const QSize size = Form->frameGeometry().size();
  const QPoint p(Rect.left() + (Rect.width() - size.width()) / 2,
                 Rect.top() + (Rect.height() - size.height()) / 2);
  // Already centred: no move, and Position stays as it was.
  if (Form->pos() == p) return p;
  if (auto* f = qobject_cast<TForm*>(Form)) f->Position = TPosition::poDesigned;
  Form->move(p);
  return p;
}

QPoint Center(TForm* Form, QScreen* Monitor)
{
  if (!Monitor) Monitor = QGuiApplication::primaryScreen();
  return Monitor ? Center(Form, Monitor->availableGeometry()) : QPoint();
}

QPoint Center(TForm* Form, QWidget* Control)
{
  if (!Control) return QPoint();
  Form->DefaultMonitor = TDefaultMonitor::dmDesktop;
  // A window is centred over its frame, a child control over its rectangle in global coordinates.
  const QRect r = Control->isWindow() ? Control->frameGeometry()
                                      : QRect(Control->mapToGlobal(QPoint()), Control->size());
  return Center(static_cast<QWidget*>(Form), r);
}

std::unique_ptr<std::vector<QPointer<QWidget>>> ModalStack;

QWidget* ModalForm()
{
  // Top of the stack, else the main form; a destroyed form on top reads as null.
  if (ModalStack && !ModalStack->empty()) return ModalStack->back();
  return MainForm();
}

QString FormName(const QObject* Form)
{
  if (!Form) return QStringLiteral("NIL");
  if (!Form->objectName().isEmpty()) return u'"' + Form->objectName() + u'"';
  // Unnamed objects show as $ and their address in at least 8 upper-case hex digits.
  return u'$' +
         QString::number(reinterpret_cast<quintptr>(Form), 16).toUpper().rightJustified(8, u'0');
}

namespace {
void PushModal(QWidget* Form, const QString& What)
{
  // A form already on top is replaced rather than stacked twice.
  if (ModalStack && !ModalStack->empty() && ModalStack->back() == Form) ModalStack->pop_back();
  Debug(QStringLiteral("ModalForm ") + What + QStringLiteral(" from ") + FormName(ModalForm()) +
        QStringLiteral(" to ") + FormName(Form));
  if (!ModalStack) ModalStack = std::make_unique<std::vector<QPointer<QWidget>>>();
  ModalStack->push_back(Form);
}

void PopModal()
{
  if (!ModalStack) {
    Debug(QStringLiteral("ModalStack is NIL"));
    return;
  }
  if (ModalStack->empty()) {
    Debug(QStringLiteral("ModalStack is Empty"));
    ModalStack.reset();
    return;
  }
  ModalStack->pop_back();
  // The stack is freed whenever it empties, so a null stack means no modal form.
  if (ModalStack->empty()) ModalStack.reset();
  Debug(QStringLiteral("ModalForm now swithcing back to ") + FormName(ModalForm()));
}
} // namespace

int ShowModal(TForm* Form)
{
  // Pushed before the loop and popped after it, so ModalForm names this form while it runs.
  PushModal(Form, QStringLiteral("changing"));
  const int result = Form->ShowModal();
  PopModal();
  return result;
}

namespace TSizeConstraintsHelper {
void SetMinSize(QWidget* Form)
{
  Form->setMinimumSize(Form->size());
}
} // namespace TSizeConstraintsHelper

namespace TControlHelper {
void Center(QWidget* Control, QWidget* Parent)
{
  // A rectangle at (0,0) of the parent's size, since a child's position is in parent coordinates.
  if (Parent) return Center(Control, QRect(0, 0, Parent->width(), Parent->height()));
  if (QScreen* s = QGuiApplication::primaryScreen()) Center(Control, s->availableGeometry());
}

void Center(QWidget* Control, const QRect& Rect)
{
  SetPosition(Control, QPoint(Rect.left() + (Rect.width() - Control->width()) / 2,
                              Rect.top() + (Rect.height() - Control->height()) / 2));
}

void SetPosition(QWidget* Control, const QPoint& P)
{
  Control->move(P);
}

int GetRight(const QWidget* Control)
{
  // One past the control's right-most pixel.
  return Control->x() + Control->width();
}
} // namespace TControlHelper

namespace TMarginHelper {
int MarginLeft(const QWidget* Control)
{
  // Margins count only for controls with AlignWithMargins set.
  return Control->property("AlignWithMargins").toBool() ? Control->contentsMargins().left() : 0;
}

int MarginRight(const QWidget* Control)
{
  return Control->property("AlignWithMargins").toBool() ? Control->contentsMargins().right() : 0;
}

void SetAlignWithMargins(QWidget* Control, bool On)
{
  Control->setProperty("AlignWithMargins", On);
}
} // namespace TMarginHelper

namespace TCheckBoxHelper {
bool SetCheck(QCheckBox* Box, bool Checked, bool FireEvent)
{
  const Qt::CheckState want = Checked ? Qt::Checked : Qt::Unchecked;
  const bool changed = Box->checkState() != want;
  {
    // The box's signals are blocked while the state is set, so toggled and stateChanged are not
    // sent.
    const QSignalBlocker quiet(Box);
    Box->setCheckState(want);
  }
  // clicked is sent whenever FireEvent is set, even with no change; the return says whether the
  // state changed.
  if (FireEvent) emit Box->clicked(Checked);
  return changed;
}
} // namespace TCheckBoxHelper

namespace TCanvasHelper {
int IntersectClipRect(QPainter& Canvas, const QRect& Rect)
{
  if (!Canvas.isActive()) return RegionError;
  // With no clip set, the whole surface is the clip, as on a fresh device context.
  if (!Canvas.hasClipping()) Canvas.setClipRect(Canvas.window());
  Canvas.setClipRect(Rect, Qt::IntersectClip);
  const QRegion r = Canvas.clipRegion();
  if (r.isEmpty()) return NullRegion;
  // One rectangle is a simple region; more than one is complex.
  return r.rectCount() == 1 ? SimpleRegion : ComplexRegion;
}
} // namespace TCanvasHelper

} // namespace Brightloom
