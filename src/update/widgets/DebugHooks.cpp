/*
 * Supplies the debugging platform's hooks: the "Debug" settings value, command-line switches, a
 * Yes/No box and a level menu at the pointer. Without a QApplication the box answers Yes and the
 * menu level 0.
 */
#include "DebugHooks.h"
#include "settings/IniFiles.h"
#include "support/Debugging.h"
#include "update/CommandLine.h"
#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QMenu>
#include <QMessageBox>

namespace Brightloom {

namespace {

// Puts the pointer shape back however the box ends.
class TDefaultPointer
{
public:
  TDefaultPointer() { QApplication::setOverrideCursor(Qt::ArrowCursor); }
  ~TDefaultPointer() { QApplication::restoreOverrideCursor(); }
  // Copying is deleted so each override set here is restored exactly once.
  TDefaultPointer(const TDefaultPointer&) = delete;
  TDefaultPointer& operator=(const TDefaultPointer&) = delete;
};

std::optional<bool> ReadDebugSetting()
{
  TCustomIniFile* ini = DefaultINI();
  // A one-NUL-character default marks a missing key: only when it comes back unchanged is the
  // setting absent, so a stored false still reads as false.
  const QString absent = QString(QChar(0));
  if (ini->ReadString(QString(), QStringLiteral("Debug"), absent) == absent) return std::nullopt;
  return ini->ReadBool(QString(), QStringLiteral("Debug"), false);
}

} // namespace

bool ConfirmBox(const QString& Question)
{
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return true;
  TDefaultPointer pointer;
  QMessageBox box(QMessageBox::Question, QCoreApplication::translate("Prompts", "Confirm"),
                  Question, QMessageBox::Yes | QMessageBox::No);
  // Any result other than No counts as confirmed.
  return box.exec() != QMessageBox::No;
}

int LevelMenu(const QStringList& Names, const QPoint& At)
{
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return 0;
  QMenu menu;
  // Data holds i + 1, so the first name is level 1 and 0 stays free for no choice.
  for (int i = 0; i < Names.size(); ++i) menu.addAction(Names[i])->setData(i + 1);
  const QAction* chosen = menu.exec(At);
  return chosen ? chosen->data().toInt() : 0;
}

void InstallDebugHooks()
{
  TDebuggingPlatform& p = DebuggingPlatform();
  p.ReadDebugValue = ReadDebugSetting;
  p.SwitchValue = [](const QString& Name, const QString& Default) {
    return ParamStr(Name, Default);
  };
  p.Confirm = ConfirmBox;
  p.ChooseLevel = [](const QStringList& Names) {
    // The menu's corner sits four pixels up and left of the pointer, so the pointer starts inside
    // it.
    return LevelMenu(Names, QCursor::pos() - QPoint(4, 4));
  };
}

} // namespace Brightloom
