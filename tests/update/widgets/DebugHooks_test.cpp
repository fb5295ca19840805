/*
 * Tests the debug hooks by scheduling the user's answer on a timer before making the blocking
 * call, so the answer runs inside the modal box's or menu's own event loop. AnswerBox clicks a
 * button in the box and records what the box showed. WithOpenMenu polls until a menu is visible
 * and then acts on it. The settings test swaps the global SettingsINI and DebuggingPlatform for
 * its own and puts both back at the end, so later tests see the originals.
 */
#include "settings/IniFiles.h"
#include "support/Debugging.h"
#include "update/CommandLine.h"
#include "update/widgets/DebugHooks.h"
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace Brightloom;

namespace {

// Answers the next modal box with `button`, noting what it showed.
void AnswerBox(QMessageBox::StandardButton button, QString& seen)
{
  // A zero-delay timer fires only once an event loop runs, which here is the box's modal loop, so
  // the box is already the active modal widget; when none is, nothing is clicked and `seen` is
  // left untouched.
  QTimer::singleShot(0, [button, &seen] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    const QCursor* cursor = QApplication::overrideCursor();
    // `seen` reads "title|text|icon|cursor shape", with -1 as the shape when no override cursor is
    // set.
    seen = box->windowTitle() + u'|' + box->text() + u'|' + QString::number(int(box->icon())) +
           u'|' + QString::number(cursor ? int(cursor->shape()) : -1);
    box->button(button)->click();
  });
}

// Acts on the level menu once it is open; gives up after two seconds.
void WithOpenMenu(std::function<void(QMenu*)> act)
{
  // Polls every 10 ms, so 200 tries is about two seconds; the shared counter survives across the
  // copies of the lambda, and the timer is freed with deleteLater because it is stopped from
  // inside its own slot.
  auto* timer = new QTimer;
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, tries, act] {
    QMenu* open = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) open = m;
    if (open || ++*tries > 200) {
      timer->stop();
      timer->deleteLater();
      if (open) act(open);
    }
  });
  timer->start(10);
}

} // namespace

TEST(DebugHooks, ConfirmBoxAnswers)
{
  const struct
  {
    QMessageBox::StandardButton button;
    bool result;
  } cases[] = {{QMessageBox::Yes, true}, {QMessageBox::No, false}};
  for (const auto& c : cases) {
    QString seen;
    AnswerBox(c.button, seen);
    EXPECT_EQ(ConfirmBox(QStringLiteral("IsDebuggerPresent?")), c.result);
    // The icon must be Question, and the pointer must show an arrow while the box is up.
    EXPECT_EQ(seen, QStringLiteral("Confirm|IsDebuggerPresent?|%1|%2")
                        .arg(int(QMessageBox::Question))
                        .arg(int(Qt::ArrowCursor)));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "pointer shape put back";
  }
}

TEST(DebugHooks, LevelMenuGivesTheChosenLevel)
{
  const QStringList names{QStringLiteral("None"), QStringLiteral("Error"),
                          QStringLiteral("Warning")};
  WithOpenMenu([](QMenu* menu) {
    menu->setActiveAction(menu->actions().at(1));
    QTest::keyClick(menu, Qt::Key_Return);
  });
  // Choosing the entry at index 1 gives 2, and closing with no choice gives 0: the result is the
  // index plus one, with 0 for no choice.
  EXPECT_EQ(LevelMenu(names, QPoint(10, 10)), 2);
  WithOpenMenu([](QMenu* menu) { menu->close(); });
  EXPECT_EQ(LevelMenu(names, QPoint(10, 10)), 0);
}

TEST(DebugHooks, SettingsValueAndSwitchesReachTheDecision)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TSettingsIniFile ini(dir.filePath(QStringLiteral("test.conf")));
  // Both globals are saved here so the test's own file and hooks can be removed again.
  TCustomIniFile* savedIni = SettingsINI;
  SettingsINI = &ini;
  const TDebuggingPlatform savedPlatform = DebuggingPlatform();
  InstallDebugHooks();
  const auto& read = DebuggingPlatform().ReadDebugValue;

  // No Debug key stored yet reads as an empty optional, not as false.
  EXPECT_FALSE(read().has_value());
  const struct
  {
    const char* stored;
    bool value;
  } cases[] = {{"True", true}, {"1", true}, {"False", false}, {"0", false}, {"maybe", false}};
  for (const auto& c : cases) {
    ini.WriteString(QString(), QStringLiteral("Debug"), QString::fromLatin1(c.stored));
    ASSERT_TRUE(read().has_value()) << c.stored;
    EXPECT_EQ(*read(), c.value) << c.stored;
  }

  CommandLine = std::make_unique<TCommandLineParser>(QStringLiteral("/DEBUG /DEBUGLEVEL=Verbose"));
  const auto& sw = DebuggingPlatform().SwitchValue;
  EXPECT_EQ(sw(QStringLiteral("DEBUGLEVEL"), QString()), QStringLiteral("Verbose"));
  // A switch given without a value reads as QChar(1); the default "*" comes back only for an
  // absent switch.
  EXPECT_EQ(sw(QStringLiteral("DEBUG"), QStringLiteral("*")), QString(QChar(1)));
  EXPECT_EQ(sw(QStringLiteral("OTHER"), QStringLiteral("*")), QStringLiteral("*"));
  CommandLine.reset();

  DebuggingPlatform() = savedPlatform;
  SettingsINI = savedIni;
}
