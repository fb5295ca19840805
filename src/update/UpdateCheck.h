#pragma once
// The automatic update check of the window: the query runs on a thread of its own (bounded by
// the query's time limits), so the window keeps answering; the reply comes back on the thread
// that started it, where the window offers the release.
#include <QByteArray>
#include <QObject>
#include <QThread>
#include <QUuid>
#include <memory>

namespace Brightloom {

class TUpdateCheck : public QObject
{
  Q_OBJECT
public:
  explicit TUpdateCheck(const QUuid& G, QObject* Parent = nullptr);
  // Waits for a query still running: it ends within the query's time limits.
  ~TUpdateCheck() override;

  // Starts the query; false when one is running already.
  bool Start();
  // From Start until the answer has been handed over.
  bool Running() const { return FPending; }

signals:
  // The reply, empty when there is none; on the thread that called Start.
  void Answered(const QByteArray& Reply);

private:
  QUuid FGuid;
  std::unique_ptr<QThread> FThread;
  bool FPending = false;
};

} // namespace Brightloom
