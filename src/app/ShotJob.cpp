#include "app/ShotJob.h"
#include <exception>
#include <functional>
#include <optional>

namespace Brightloom {

TShotJob::TShotJob(QObject* parent) : QObject(parent)
{
}

TShotJob::~TShotJob()
{
  // Joined before the object goes, so that no result is queued for it afterwards.
  FJob.Join();
}

void TShotJob::Launch(std::function<TResult(std::stop_token)> work)
{
  FJob.Launch(
      this,
      [work = std::move(work)](std::stop_token stop) { return std::optional<TResult>(work(stop)); },
      [this](const TResult& r) { emit Finished(r); });
}

void TShotJob::StartAlign(std::vector<TShotInput> shots, const QImage& target, uint64_t pair,
                          uint64_t work)
{
  Launch([shots = std::move(shots), target, pair, work](std::stop_token stop) {
    TResult r;
    r.Pair = pair;
    r.Work = work;
    try {
      std::vector<QImage> images;
      for (const TShotInput& s : shots) images.push_back(s.Image);
      const std::vector<TAlignment> found = AlignShots(target, images, stop);
      for (size_t i = 0; i < shots.size() && !stop.stop_requested(); ++i) {
        TAligned a{shots[i].Id, found[i], QImage()};
        if (a.Alignment.Valid) {
          a.Aligned =
              WarpToTarget(shots[i].Image, target, a.Alignment.H, TWarpFilter::Bicubic, stop);
          // Found whether matching is on or not, so that turning it on costs no wait.
          const TGainEstimate gain =
              a.Aligned.isNull() ? TGainEstimate() : EstimateGainField(a.Aligned, target, stop);
          if (gain.Valid)
            a.Gain = gain.Field;
          else
            a.GainRefusal = gain.Reason;
        }
        if (!a.Alignment.Cancelled && (!a.Alignment.Valid || !a.Aligned.isNull()))
          r.Shots.push_back(std::move(a));
      }
    } catch (const std::exception& e) {
      // Nothing may leave the thread: the failure is delivered like any other result.
      r.Shots.clear();
      r.Error = QString::fromUtf8(e.what());
    }
    return r;
  });
}

void TShotJob::StartPlate(const QImage& target, std::vector<TPlateShot> inputs, uint64_t pair,
                          uint64_t work, uint64_t generation)
{
  Launch([target, inputs = std::move(inputs), pair, work, generation](std::stop_token stop) {
    TResult r;
    r.Pair = pair;
    r.Work = work;
    r.IsPlate = true;
    r.Generation = generation;
    try {
      r.Plate = CleanPlate(target, inputs, stop);
    } catch (const std::exception& e) {
      r.Error = QString::fromUtf8(e.what());
    }
    return r;
  });
}

void TShotJob::Cancel()
{
  if (!FJob.Running()) return;
  FJob.Join();
  FJob.Forget(); // a result already queued is not delivered
}

} // namespace Brightloom
