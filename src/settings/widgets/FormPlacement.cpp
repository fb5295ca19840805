/*
 * Connects live TForm widgets to the screen-independent placement logic. Describe copies a form
 * into a TFormState, LoadWindowPos applies the resulting TPlacement, and WindowPosStr reads a form
 * back into text. Texts are stored under the form's name plus "Pos", in the section named for the
 * current desktop size, so each desktop size keeps its own positions.
 */
#include "FormPlacement.h"
#include "settings/Persistence.h"
#include "support/Funcs.h"
#include <QApplication>
#include <climits>

namespace Brightloom {

namespace {
void Debug(const QString& text)
{
  Funcs::OutputDebugString(text, INT_MAX);
}

TFormState Describe(TForm* form, const QString& name)
{
  TFormState s;
  s.Name = name;
  s.Position = form->Position;
  s.DefaultMonitor = form->DefaultMonitor;
  s.BorderStyle = form->BorderStyle;
  s.Bounds = form->geometry();
  s.MinWidth = form->minimumWidth();
  s.MinHeight = form->minimumHeight();
  // QWIDGETSIZE_MAX marks no maximum in Qt; it becomes 0, which the placement logic reads as no
  // limit.
  s.MaxWidth = form->maximumWidth() >= QWIDGETSIZE_MAX ? 0 : form->maximumWidth();
  s.MaxHeight = form->maximumHeight() >= QWIDGETSIZE_MAX ? 0 : form->maximumHeight();
  s.PixelsPerInch = form->PixelsPerInch();
  s.DefaultAreaShare = form->DefaultAreaShare;
  if (TForm* main = MainForm()) {
    s.MainFormKnown = true;
    s.MainFormName = main->objectName();
    s.MainFormBounds = main->geometry();
  }
  return s;
}
} // namespace

TWindowState WindowState(const QWidget* Form)
{
  const Qt::WindowStates s = Form->windowState();
  if (s & Qt::WindowMinimized) return TWindowState::wsMinimized;
  // Full screen is recorded as maximised, since the placement text knows only those states.
  if (s & (Qt::WindowMaximized | Qt::WindowFullScreen)) return TWindowState::wsMaximized;
  return TWindowState::wsNormal;
}

void SetWindowState(QWidget* Form, TWindowState State)
{
  // Other state flags, such as active, are kept; only the size states are replaced.
  Qt::WindowStates s =
      Form->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen);
  if (State == TWindowState::wsMinimized) s |= Qt::WindowMinimized;
  if (State == TWindowState::wsMaximized) s |= Qt::WindowMaximized;
  Form->setWindowState(s);
}

bool GetWindowPlacement(TForm* Form, QRect& Normal, TWindowState& State)
{
  if (!Form || !Form->isWindow()) return false;
  State = WindowState(Form);
  // For a minimised or maximised window the restored rectangle comes from normalGeometry, with the
  // current geometry as the fallback when that is invalid.
  Normal = State == TWindowState::wsNormal ? Form->geometry() : Form->normalGeometry();
  if (!Normal.isValid()) Normal = Form->geometry();
  return true;
}

bool SetWindowPlacement(TForm* Form, const QRect& Rect, TWindowState State)
{
  if (!Form || !Form->isWindow()) return false;
  // Returning to normal first makes setGeometry set the restored rectangle, which the state
  // applied afterwards maximises or minimises over.
  SetWindowState(Form, TWindowState::wsNormal);
  Form->setGeometry(Rect);
  SetWindowState(Form, State);
  return true;
}

QString WindowPosStr(TForm* Form)
{
  QRect r;
  TWindowState state;
  if (!GetWindowPlacement(Form, r, state)) {
    r = Form->geometry();
    state = WindowState(Form);
  }
  QString text = WindowPosStr(CurrentScreens(), r);
  // The suffix becomes "MAX," or "MIN," once the reader appends its comma.
  if (state == TWindowState::wsMinimized)
    text += QStringLiteral(",MIN");
  else if (state == TWindowState::wsMaximized)
    text += QStringLiteral(",MAX");
  return text;
}

void LoadWindowPos(TForm* Form, const QString& Text)
{
  if (!Form) return;
  const TPlacement p = LoadWindowPos(CurrentScreens(), Describe(Form, Form->objectName()), Text);
  if (!p.Named) return;
  // The form is restored and its position mode reset to designed even when the text turns out
  // unusable.
  SetWindowState(Form, TWindowState::wsNormal);
  Form->Position = p.Position;
  Form->DefaultMonitor = p.DefaultMonitor;
  if (!p.Apply) return;
  if (p.ScaleToPPI) Form->ScaleForPPI(p.ScaleToPPI);
  if (!SetWindowPlacement(Form, p.Rect, p.State)) {
    // For a widget that is not a window, the rectangle and state are set directly.
    Form->setGeometry(p.Rect);
    SetWindowState(Form, p.State);
  }
}

void LoadWindowPos(TForm* Form, TCustomIniFile* Store, const QString& Name)
{
  if (!Form) return;
  const QString name = Name.isEmpty() ? FormPos::FormName(Form) : Name;
  if (name.isEmpty()) return;
  LoadWindowPos(Form, ReadRegistry(Store ? Store : DefaultINI(),
                                   ScreenConfigSection(CurrentScreens()), name + "Pos", ""));
}

void LoadWindowPos(TCustomIniFile* Store, TForm* Form, const QString& Name)
{
  LoadWindowPos(Form, Store, Name);
}

void SaveWindowPos(TForm* Form, TCustomIniFile* Store, const QString& Name)
{
  if (!Form) {
    Debug(QStringLiteral("SaveWindowPos(NIL)!"));
    return;
  }
  const QString name = Name.isEmpty() ? FormPos::FormName(Form) : Name;
  if (name.isEmpty()) return;
  WriteRegistry(Store ? Store : DefaultINI(), ScreenConfigSection(CurrentScreens()), name + "Pos",
                WindowPosStr(Form));
}

void SaveWindowPos(TCustomIniFile* Store, TForm* Form, const QString& Name)
{
  SaveWindowPos(Form, Store, Name);
}

namespace FormPos {
QString FormName(TForm* Form)
{
  if (!Form) return QString();
  if (!Form->objectName().isEmpty()) return Form->objectName();
  QString name = QString::fromLatin1(Form->metaObject()->className());
  // Keeps the part after the last colon without its first character; a class name "Ns::TOptions"
  // gives "Options".
  name = name.mid(name.lastIndexOf(u':') + 1).mid(1);
  // Windows share one owner, the application, so their names must differ.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != Form && w->objectName() == name) {
      Debug(QStringLiteral("Form \"") + name + QStringLiteral("\" already exists!"));
      // On a clash the name is only logged and returned, not given to this form, so both windows
      // read and write the same stored placement.
      return name;
    }
  Form->setObjectName(name);
  return name;
}
} // namespace FormPos

} // namespace Brightloom
