#pragma once
// Saving and restoring a window's placement in the settings store, per desktop size
// (section "CONFIG.<width>x<height>", value "<form name>Pos").
#include "settings/FormPos.h"
#include "settings/IniFiles.h"
#include "support/widgets/VCLHelpers.h"

namespace Brightloom {

// Reads the form's placement text from the store (the default store when none is given) and
// applies it; an empty name means FormPos::FormName(form).
void LoadWindowPos(TForm* Form, TCustomIniFile* Store, const QString& Name = QString());
void LoadWindowPos(TCustomIniFile* Store, TForm* Form, const QString& Name = QString());
// Applies a placement text; an empty text means that nothing is stored.
void LoadWindowPos(TForm* Form, const QString& Text);
void SaveWindowPos(TForm* Form, TCustomIniFile* Store, const QString& Name = QString());
void SaveWindowPos(TCustomIniFile* Store, TForm* Form, const QString& Name = QString());

// The form's normal rectangle and state as the placement text.
QString WindowPosStr(TForm* Form);

// The form's normal (restored) rectangle and its state; false for a form that is not a window.
bool GetWindowPlacement(TForm* Form, QRect& Normal, TWindowState& State);
// Gives the form the normal rectangle, then the state.
bool SetWindowPlacement(TForm* Form, const QRect& Rect, TWindowState State);

TWindowState WindowState(const QWidget* Form);
void SetWindowState(QWidget* Form, TWindowState State);

namespace FormPos {
// The form's name; an unnamed form is named after its class without the leading "T" (a
// name another window already has is reported on the debug output and used all the same).
QString FormName(TForm* Form);
} // namespace FormPos

} // namespace Brightloom
