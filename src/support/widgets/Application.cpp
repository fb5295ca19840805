/*
 * Routes every Qt event through CallGuarded, so an exception from a handler ends that event and is
 * reported instead of leaving the event loop.
 */
#include "Application.h"
#include "support/Types.h"
#include "support/widgets/Prompts.h"

namespace Brightloom {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{
}

bool TApplication::notify(QObject* Receiver, QEvent* Event)
{
  bool result = false;
  // The lambda stores Qt's own result; if the handler raises, result stays false.
  CallGuarded([&] { return result = QApplication::notify(Receiver, Event); });
  return result;
}

void ShowException(const QString& Message)
{
  // The box must not raise again from inside the handler.
  try {
    MsgDlg(Message, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
  } catch (...) {
    StdOutputDebugStr(QStringLiteral("Error while showing an error: ") + Message);
  }
}

// Fn's return value is ignored: the result is true whenever Fn finished without raising.
bool CallGuarded(const std::function<bool()>& Fn)
{
  try {
    Fn();
    return true;
  } catch (const EAbort&) {
  } catch (const Exception& e) {
    ShowException(e.Message());
  } catch (const std::exception& e) {
    ShowException(QString::fromLocal8Bit(e.what()));
  } catch (...) {
    ShowException(QCoreApplication::translate("TApplication", "Unknown error"));
  }
  return false;
}

} // namespace Brightloom
