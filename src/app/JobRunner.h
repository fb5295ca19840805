#pragma once
// One background job at a time for an object that lives on the GUI thread. The job runs on a
// thread of its own; its result is handed back on the owner's thread, and only while no later
// job and no Forget came in between, so that a result already queued by a stopped job is
// recognised and dropped. The jobs of the window (alignment, brightness, shots) share it.
#include <QObject>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

namespace Brightloom {

class TJobRunner
{
public:
  TJobRunner() = default;
  TJobRunner(const TJobRunner&) = delete;
  TJobRunner& operator=(const TJobRunner&) = delete;
  // Joined before the owner goes, so that no result is queued for it afterwards.
  ~TJobRunner() { Join(); }

  // Stops the job running and waits for it, then runs Work(stop) on a new thread. Work returns
  // its result as an optional; an empty one is never delivered, any other goes to Deliver on
  // Owner's thread.
  template <class TWork, class TDeliver> void Launch(QObject* owner, TWork work, TDeliver deliver)
  {
    Join();
    const uint64_t serial = ++FSerial;
    FRunning = true;
    FThread = std::jthread([this, owner, serial, work = std::move(work),
                            deliver = std::move(deliver)](std::stop_token stop) mutable {
      auto result = work(stop);
      if (!result) return;
      QMetaObject::invokeMethod(
          owner,
          [this, serial, deliver, result = std::move(*result)] {
            if (serial != FSerial) return;
            FRunning = false;
            deliver(result);
          },
          Qt::QueuedConnection);
    });
  }

  // A job was started and its result has not been delivered or forgotten yet.
  bool Running() const { return FRunning; }
  void RequestStop() { FThread.request_stop(); }
  // Stops the job and waits for it.
  void Join() { FThread = std::jthread(); }
  // The result of the job started last is never delivered.
  void Forget()
  {
    ++FSerial;
    FRunning = false;
  }

private:
  std::jthread FThread;
  uint64_t FSerial = 0;
  bool FRunning = false;
};

} // namespace Brightloom
