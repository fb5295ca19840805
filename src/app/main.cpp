// The program entry: module start-up in dependency order, then the window and the event loop.
#include "app/widgets/Main.h"
#include "app/Arguments.h"
#include "app/Caption.h"
#include "app/Translations.h"
#include "app/widgets/Common.h"
#include "support/Debugging.h"
#include "support/SysFuncs.h"
#include "support/widgets/Application.h"
#include "support/widgets/Prompts.h"
#include "update/AutoUpdate.h"
#include "update/CommandLine.h"
#include "update/JSON.h"
#include "update/widgets/DebugHooks.h"
#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv)
{
  using namespace Brightloom;
  // Answered before anything is set up: no window, no settings, no temporary folder.
  {
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    const TCommandRequest request = CommandRequest(args);
    if (request != TCommandRequest::Run) {
      // Only for the translation: no settings, no platform plugin.
      QCoreApplication texts(argc, argv);
      InstallTranslations(texts);
      const QString text =
          request == TCommandRequest::Help
              ? UsageText(
                    QFileInfo(QString::fromLocal8Bit(argc > 0 ? argv[0] : "stampwise")).fileName())
              : VersionText(ProgramVersion());
      std::fputs(text.toLocal8Bit().constData(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
  }
  // Module start-up, in dependency order. The form helpers need no start-up here: the
  // pointer-snap setting they would read does not exist on this desktop.
  InitTempDir();
  InitCommandLine(argc, argv);
  InitDebugging();
  Corvane::InitJSON();
  // Before the application object exists: with "/AUTOUPDATE=" this installs the downloaded
  // program and ends the process; otherwise it tidies up after an earlier update. A failed
  // install has no window to report in: it gets a message box of its own.
  UpdateHooks().ErrorMsg = [argc, argv](const QString& m) mutable {
    TApplication report(argc, argv);
    ErrorMsg(m);
  };
  AutoUpdateStartup(argc, argv, ProgramGUID);
  UpdateHooks().ErrorMsg = nullptr;

  TApplication app(argc, argv);
  InstallTranslations(app);
  QApplication::setApplicationName(QStringLiteral("Stampwise"));
  QApplication::setOrganizationName(QStringLiteral("Brightloom"));
  QApplication::setDesktopFileName(QStringLiteral("stampwise"));
  // The debug-level questions need the settings store, the switches and a GUI.
  InstallDebugHooks();

  QStringList args = QApplication::arguments();
  args.removeFirst();
  QStringList missing;
  const QStringList files = OpeningOrder(args, FileArguments(args, &missing));
  for (const QString& m : missing)
    std::fprintf(stderr, "stampwise: no such file: %s\n", qPrintable(m));

  TMainForm form(INI());
  form.show();
  // Edits a crash left behind come first; restored, they are what the window shows.
  QTimer::singleShot(0, &form, [&form, files] {
    if (!form.RestoreEdits()) form.OpenFiles(files);
  });
  return app.exec();
}
