#pragma once
// The application object with the program's top-level error handler: an error that leaves an
// event handler ends that handler and is shown in an error box, except the silent abort, which
// is swallowed; the program goes on either way.
#include <QApplication>
#include <functional>

namespace Brightloom {

class TApplication : public QApplication
{
  Q_OBJECT

public:
  TApplication(int& argc, char** argv);
  bool notify(QObject* Receiver, QEvent* Event) override;
};

// Runs Fn under the top-level handler; false when it raised.
bool CallGuarded(const std::function<bool()>& Fn);
// Shows an error message in an error box.
void ShowException(const QString& Message);

} // namespace Brightloom
