// The program entry: module start-up in dependency order, then the window and the event loop.
#include "app/widgets/Main.h"
#include "app/Arguments.h"
#include "app/Common.h"
#include "support/Types.h"
#include "update/AutoUpdate.h"
#include "update/CommandLine.h"
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>

namespace {

// TEMPORARY: the top-level handler until the application unit lands. The silent abort is
// swallowed; any other error is shown and the program goes on.
class TStampwiseApp : public QApplication
{
public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* e) override
  {
    try {
      return QApplication::notify(receiver, e);
    } catch (const Brightloom::EAbort&) {
    } catch (const Brightloom::Exception& x) {
      QMessageBox::critical(nullptr, QStringLiteral("Error"), x.Message());
    } catch (const std::exception& x) {
      QMessageBox::critical(nullptr, QStringLiteral("Error"), QString::fromUtf8(x.what()));
    }
    return false;
  }
};

} // namespace

int main(int argc, char** argv)
{
  using namespace Brightloom;
  // Module start-up, in dependency order.
  InitCommandLine(argc, argv);
  // Before the application object exists: with "/AUTOUPDATE=" this installs the downloaded
  // program and ends the process; otherwise it tidies up after an earlier update.
  AutoUpdateStartup(argc, argv);

  TStampwiseApp app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Stampwise"));
  QApplication::setOrganizationName(QStringLiteral("Brightloom"));
  QApplication::setDesktopFileName(QStringLiteral("stampwise"));

  QStringList args = QApplication::arguments();
  args.removeFirst();
  QStringList missing;
  const QStringList files = FileArguments(args, &missing);
  for (const QString& m : missing)
    std::fprintf(stderr, "stampwise: no such file: %s\n", qPrintable(m));

  TMainForm form(INI());
  form.show();
  QTimer::singleShot(0, &form, [&form, files] { form.OpenFiles(files); });
  return app.exec();
}
