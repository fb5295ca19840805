#include "UpdateCheck.h"

#include "AutoUpdate.h"

#include <QPointer>

namespace Brightloom {

TUpdateCheck::TUpdateCheck(const QUuid& G, QObject* Parent) : QObject(Parent), FGuid(G)
{
}

TUpdateCheck::~TUpdateCheck()
{
  if (FThread) FThread->wait();
}

bool TUpdateCheck::Start()
{
  if (FPending) return false;
  if (FThread) FThread->wait(); // it has handed its answer over and is ending
  FPending = true;
  QPointer<TUpdateCheck> self(this);
  const QUuid guid = FGuid;
  FThread.reset(QThread::create([self, guid] {
    QByteArray reply;
    try {
      reply = QueryUpdate(guid);
    } catch (const std::exception&) {
      reply.clear(); // a log that cannot be written: no answer
    }
    // Back on the starting thread; nothing arrives once this object is gone.
    QMetaObject::invokeMethod(
        self.data(),
        [self, reply] {
          if (!self) return;
          self->FPending = false;
          emit self->Answered(reply);
        },
        Qt::QueuedConnection);
  }));
  FThread->start();
  return true;
}

} // namespace Brightloom
