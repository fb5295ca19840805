#include "app/GainJob.h"
#include "platform/ImageIO.h"
#include <exception>

namespace Brightloom {

TGainJob::TGainJob(QObject* parent) : QObject(parent)
{
}

TGainJob::~TGainJob()
{
  // Joined before the object goes, so that no result is queued for it afterwards.
  FThread = std::jthread();
}

void TGainJob::Start(const QImage& source, const QImage& target, uint64_t pair)
{
  FThread = std::jthread(); // stops and waits for the job running
  const uint64_t serial = ++FSerial;
  FRunning = true;
  FThread = std::jthread([this, source, target, pair, serial](std::stop_token stop) {
    TResult r;
    r.Pair = pair;
    try {
      r.Estimate = EstimateGainField(source, target, stop);
      if (r.Estimate.Valid && !stop.stop_requested()) {
        r.Matched = ApplyGainField(source, r.Estimate.Field, WorkingFormatOf(target), target);
        r.MatchedFrom = source.cacheKey();
        r.KeptFrom = target.cacheKey();
      }
    } catch (const std::exception& e) {
      // Nothing may leave the thread: the failure is delivered like any other result.
      r.Error = QString::fromUtf8(e.what());
    }
    if (r.Estimate.Cancelled) return;
    QMetaObject::invokeMethod(
        this,
        [this, serial, r = std::move(r)] {
          if (serial != FSerial) return;
          FRunning = false;
          emit Finished(r);
        },
        Qt::QueuedConnection);
  });
}

void TGainJob::Cancel()
{
  ++FSerial; // a result already on its way is not delivered
  FRunning = false;
  FThread.request_stop();
}

} // namespace Brightloom
