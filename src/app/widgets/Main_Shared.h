#pragma once
// What the parts of the window (Main*.cpp) share; nothing outside them includes this.
#include <QString>

namespace Brightloom::MainParts {

// The settings section of the window's options.
inline const QString Config = QStringLiteral("CONFIG");

// The image types the open dialogs offer, in the user's language.
QString OpenFilter();

// Control, named as the window's field that holds it: the fields are the window's own, the name
// is how anything outside finds the control.
template <class T> T* Named(T* control, const char* name)
{
  control->setObjectName(QLatin1String(name));
  return control;
}

} // namespace Brightloom::MainParts
