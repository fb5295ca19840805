/*
 * Runs the placement logic on real TForm widgets. SaveWindowPos writes the form's normal geometry
 * and state under the current desktop's section, and LoadWindowPos restores the geometry and the
 * maximised state. FormName derives a name from the form's class and reports clashes through
 * Types::OutputDebugString.
 */
#include "settings/widgets/FormPlacement.h"
#include "support/Types.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Brightloom;

namespace FormPlacementTest {
// Q_OBJECT gives the class its own class name for FormName; the moc include at the end compiles
// it.
class TToolsForm : public TForm
{
  Q_OBJECT
};
} // namespace FormPlacementTest
using FormPlacementTest::TToolsForm;

TEST(FormPlacement, SavedPlacementComesBackInTheSectionOfTheDesktop)
{
  QTemporaryDir tmp;
  TSettingsIniFile ini(tmp.filePath("s.conf"));
  const QString section = ScreenConfigSection(CurrentScreens());
  {
    TForm form;
    form.setObjectName("MainForm");
    form.setGeometry(120, 80, 400, 300);
    SaveWindowPos(&form, &ini);
    EXPECT_EQ(ini.ReadString(section, "MainFormPos", ""), u"120,80,400,300");
    form.show();
    // Both argument orders of SaveWindowPos are used. While maximised, the text keeps the normal
    // 120,80,400,300 and adds MAX.
    form.showMaximized();
    SaveWindowPos(&ini, &form);
    EXPECT_EQ(ini.ReadString(section, "MainFormPos", ""), u"120,80,400,300,MAX");
  }
  TForm again;
  again.setObjectName("MainForm");
  again.resize(50, 50);
  LoadWindowPos(&again, &ini);
  EXPECT_EQ(again.geometry(), QRect(120, 80, 400, 300));
  EXPECT_EQ(WindowState(&again), TWindowState::wsMaximized);
  again.show();
  again.showNormal();
  // showNormal returns to the stored rectangle, not to the 50 x 50 set before loading.
  EXPECT_EQ(again.geometry(), QRect(120, 80, 400, 300));
}

TEST(FormPlacement, MinimumSizeWinsOverAStoredSize)
{
  TForm form;
  form.setObjectName("MainForm");
  form.resize(640, 480);
  // SetMinSize makes the current 640 x 480 the minimum, so only the stored position of 300 x 200
  // takes effect.
  TSizeConstraintsHelper::SetMinSize(&form);
  LoadWindowPos(&form, QStringLiteral("10,20,300,200"));
  EXPECT_EQ(form.geometry(), QRect(10, 20, 640, 480));
}

TEST(FormPlacement, NamesComeFromTheClassAndClashesAreReported)
{
  QStringList lines;
  const auto saved = Types::OutputDebugString;
  // The hook collects messages into lines; it is restored before lines goes out of scope.
  Types::OutputDebugString = [&](const QString& s) { lines << s; };
  TToolsForm a, b;
  // The name is the class name without its namespace or leading T. The first form takes it as
  // objectName; the second is left unnamed and the clash is reported.
  EXPECT_EQ(FormPos::FormName(&a), u"ToolsForm");
  EXPECT_EQ(a.objectName(), u"ToolsForm");
  EXPECT_EQ(FormPos::FormName(&b), u"ToolsForm");
  EXPECT_TRUE(b.objectName().isEmpty());
  SaveWindowPos(nullptr, static_cast<TCustomIniFile*>(nullptr));
  Types::OutputDebugString = saved;
  EXPECT_EQ(lines, QStringList({"Form \"ToolsForm\" already exists!", "SaveWindowPos(NIL)!"}));
}

#include "FormPlacement_test.moc"
