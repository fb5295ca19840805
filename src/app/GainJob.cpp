#include "app/GainJob.h"
#include "platform/ImageIO.h"
#include <exception>
#include <optional>

namespace Brightloom {

TGainJob::TGainJob(QObject* parent) : QObject(parent)
{
}

TGainJob::~TGainJob()
{
  // Joined before the object goes, so that no result is queued for it afterwards.
  FJob.Join();
}

void TGainJob::Start(const QImage& source, const QImage& target, uint64_t pair)
{
  FJob.Launch(
      this,
      [source, target, pair](std::stop_token stop) -> std::optional<TResult> {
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
        if (r.Estimate.Cancelled) return std::nullopt;
        return r;
      },
      [this](const TResult& r) { emit Finished(r); });
}

void TGainJob::Cancel()
{
  FJob.Forget(); // a result already on its way is not delivered
  FJob.RequestStop();
}

} // namespace Brightloom
