#include "app/Translations.h"
#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

namespace Brightloom {

QStringList InstallTranslations(QCoreApplication& App, const QLocale& Locale)
{
  QStringList installed;
  // The translators live as long as the application, which owns them.
  const auto load = [&](const QString& name, const QString& folder) {
    auto* t = new QTranslator(&App);
    if (t->load(Locale, name, QStringLiteral("_"), folder) &&
        QCoreApplication::installTranslator(t))
      installed << QFileInfo(t->filePath()).fileName();
    else
      delete t;
  };
  load(QStringLiteral("stampwise"), QStringLiteral(":/i18n"));
  // Qt's own texts (the buttons of standard dialogs), where the system has them.
  load(QStringLiteral("qtbase"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  return installed;
}

} // namespace Brightloom
