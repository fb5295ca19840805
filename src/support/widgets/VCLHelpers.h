#pragma once
// The form base class of every window, and small operations on forms and controls.
#include "support/FormTypes.h"
#include "support/Keyboard.h"
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QEventLoop;
class QPainter;
class QScreen;

namespace Brightloom {

// Every window derives from TForm. With the key hook on, each key press in the window goes
// through EnhancedKeyDown and HandleKey before the focused control (or a menu shortcut) sees
// it; HandleKey consumes a key by setting it to 0.
class TForm : public QMainWindow
{
  Q_OBJECT

public:
  explicit TForm(QWidget* Parent = nullptr);
  ~TForm() override;

  // Overridden by windows that want keys first.
  virtual void HandleKey(int& Key, TShiftState& Shift);

  bool FKeyHook = false;
  TPosition Position = TPosition::poDesigned;
  TDefaultMonitor DefaultMonitor = TDefaultMonitor::dmActiveForm;
  TFormBorderStyle BorderStyle = TFormBorderStyle::bsSizeable;
  // The share of the screen's available area the window opens at when no placement is
  // remembered (0: its designed size).
  double DefaultAreaShare = 0;

  // Shows the window modally and returns its modal result; setting a non-zero modal result
  // while it is up closes it, and closing it otherwise gives mrCancel.
  int ShowModal();
  int ModalResult() const { return FModalResult; }
  void SetModalResult(int Result);

  // The pixels per inch the form is laid out for, and scaling it to another value.
  int PixelsPerInch() const { return FPixelsPerInch; }
  void ScaleForPPI(int NewPPI);

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;

private:
  // Runs the hook for a key event and notes in FLastKey what became of the key.
  void HookKey(QKeyEvent* Event);
  int FModalResult = 0;
  int FPixelsPerInch = 96;
  QEventLoop* FModalLoop = nullptr;
  // The key event the hook last ran for (Qt offers one key first as a shortcut override,
  // then as a key press, and hands it to each parent in turn).
  struct
  {
    int Key = 0;
    int Modifiers = 0;
    const QEvent* Event = nullptr;
    bool Override = false;
    bool Consumed = false;
    bool Valid = false;
    // What the control receives when the hook translated the key or changed the shift state.
    bool Translated = false;
    int NewKey = 0;
    Qt::KeyboardModifiers NewModifiers;
  } FLastKey;
  // Set while the translated key is handed to the control, which the hook must not see again.
  bool FForwarding = false;
};

// The program's main window (the toolkit's Application.MainForm); set by the window itself.
TForm* MainForm();
void SetMainForm(TForm* Form);

void SetHook(TForm* Form, bool On);

// Runs Fn once on the main thread after the current event has been handled (never inside the
// call, even on the main thread). Dropped if the form is gone by then.
void Queue(TForm* Form, std::function<bool()> Fn);

// Centre the form in the rectangle (moving it only when it is not already there).
QPoint Center(QWidget* Form, const QRect& Rect);
// Centre the form in the screen's work area.
QPoint Center(TForm* Form, QScreen* Monitor);
// Centre the form on a control (or window); with no control nothing moves and the result is
// (0, 0).
QPoint Center(TForm* Form, QWidget* Control);

// The modal windows that are open, most recent last; absent when none is.
extern std::unique_ptr<std::vector<QPointer<QWidget>>> ModalStack;
// The top of ModalStack, or the main window.
QWidget* ModalForm();
// Shows the form modally, registered on ModalStack while it is up.
int ShowModal(TForm* Form);
// "NIL", the name in double quotes, or "$" and the object's address in hexadecimal.
QString FormName(const QObject* Form);

// ---- Operation sets on toolkit classes ----

namespace TSizeConstraintsHelper {
// The form's current size becomes its minimum size.
void SetMinSize(QWidget* Form);
} // namespace TSizeConstraintsHelper

namespace TControlHelper {
// Centres the control in the parent's client area, or in the primary work area without one.
void Center(QWidget* Control, QWidget* Parent);
void Center(QWidget* Control, const QRect& Rect);
void SetPosition(QWidget* Control, const QPoint& P);
int GetRight(const QWidget* Control);
} // namespace TControlHelper

namespace TMarginHelper {
// A control's margins are its contents margins; they count only while its dynamic property
// "AlignWithMargins" is true.
int MarginLeft(const QWidget* Control);
int MarginRight(const QWidget* Control);
void SetAlignWithMargins(QWidget* Control, bool On);
} // namespace TMarginHelper

namespace TCheckBoxHelper {
// Sets the box; returns whether its state changed. Without FireEvent no handler runs; with it,
// the handlers of clicked() run once afterwards.
bool SetCheck(QCheckBox* Box, bool Checked, bool FireEvent = false);
} // namespace TCheckBoxHelper

namespace TCanvasHelper {
// Region kinds as the clipping call reports them.
inline constexpr int RegionError = 0, NullRegion = 1, SimpleRegion = 2, ComplexRegion = 3;
// Narrows the painter's clip to the rectangle; returns the kind of the resulting region.
int IntersectClipRect(QPainter& Canvas, const QRect& Rect);
} // namespace TCanvasHelper

} // namespace Brightloom
