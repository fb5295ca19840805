#pragma once
// The program in the user's language: its own catalogue (built into the program) and Qt's for
// the standard buttons, chosen by the system's language.
#include <QLocale>
#include <QStringList>

class QCoreApplication;

namespace Brightloom {

// Installs the catalogues for Locale on App; English needs none. Returns the catalogues
// installed (their file names), for the diagnostic output and the tests.
QStringList InstallTranslations(QCoreApplication& App, const QLocale& Locale = QLocale::system());

} // namespace Brightloom
