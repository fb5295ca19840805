#include "app/Translations.h"
#include <QCoreApplication>
#include <QTranslator>
#include <gtest/gtest.h>

using namespace Brightloom;

namespace {
// Takes the translators a test installed off again, so the other tests see English.
void RemoveTranslators()
{
  for (QTranslator* t : QCoreApplication::instance()->findChildren<QTranslator*>()) {
    QCoreApplication::removeTranslator(t);
    delete t;
  }
}
} // namespace

TEST(Translations, TheSystemsLanguageIsLoadedWithQtsOwnAndEnglishNeedsNone)
{
  auto& app = *QCoreApplication::instance();
  EXPECT_TRUE(InstallTranslations(app, QLocale(QLocale::English, QLocale::UnitedStates)).isEmpty());
  EXPECT_EQ(QCoreApplication::translate("Brightloom::TMainForm", "&File"), QStringLiteral("&File"));

  const QStringList de = InstallTranslations(app, QLocale(QLocale::German, QLocale::Austria));
  EXPECT_TRUE(de.contains(QStringLiteral("stampwise_de.qm"))) << de.join(u' ').toStdString();
  EXPECT_EQ(QCoreApplication::translate("Brightloom::TMainForm", "&File"),
            QStringLiteral("&Datei"));
  EXPECT_EQ(QCoreApplication::translate("Prompts", "&Yes"), QStringLiteral("&Ja"));
  // Qt's own catalogue, for the buttons of its standard dialogs, where the system has it.
  if (de.size() > 1) EXPECT_EQ(de.at(1), QStringLiteral("qtbase_de.qm"));
  RemoveTranslators();
  EXPECT_EQ(QCoreApplication::translate("Brightloom::TMainForm", "&File"), QStringLiteral("&File"));
}
