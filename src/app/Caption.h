#pragma once
// The main window's caption, filled in from its template, and the version it shows.
#include <QString>

namespace Brightloom {

// Puts the version text in place of "X.YY" and "©" in place of "(C)". When the current year
// already appears in the template, its ",YYYY" is dropped (so a first-year build does not read
// "2026,2026"); otherwise "YYYY" becomes the year.
QString BuildCaption(QString templ, const QString& version, int year);

// The program's own version, from the version block of its file (the built-in one when the
// file has none).
QString ProgramVersion();

} // namespace Brightloom
