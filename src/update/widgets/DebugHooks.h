#pragma once
// Connects the debug-level decision to the program: the "Debug" value of the settings store,
// the "DEBUG" and "DEBUGLEVEL" switches of the process command line, the "Confirm" question
// box and the level menu.
#include <QPoint>
#include <QString>
#include <QStringList>

namespace Brightloom {

// Puts the hooks below in place; called at start-up after the command-line parser exists.
void InstallDebugHooks();

// A Yes/No box titled "Confirm" with the default pointer shown meanwhile; true for Yes or
// when no box can be shown.
bool ConfirmBox(const QString& Question);
// A menu of the names (levels 1 and up, in order) at At; the chosen level, or 0.
int LevelMenu(const QStringList& Names, const QPoint& At);

} // namespace Brightloom
