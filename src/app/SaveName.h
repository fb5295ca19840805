#pragma once
// The file name a save dialog's answer stands for.
#include <QString>

namespace Brightloom {

// A name typed without an extension gets the first extension of the dialog entry picked
// ("JPEG (*.jpg *.jpeg)" gives ".jpg"); a name with one, or an entry without one ("All files
// (*)"), is left as it is.
QString WithFilterExtension(const QString& fileName, const QString& filterEntry);

} // namespace Brightloom
