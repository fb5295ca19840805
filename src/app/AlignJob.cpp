#include "app/AlignJob.h"
#include <exception>
#include <optional>

namespace Brightloom {

namespace {

TAlignJob::TResult Run(TAlignJob::TKind kind, QImage source, QImage target, uint64_t pair,
                       std::stop_token stop)
{
  TAlignJob::TResult r;
  r.Kind = kind;
  r.Pair = pair;
  try {
    // The estimate lets go of its copies early; the warp needs them again at full size.
    const QImage keepSource = kind == TAlignJob::akAlign ? source : QImage();
    const QImage keepTarget = kind == TAlignJob::akAlign ? target : QImage();
    r.Alignment = EstimateAlignment(std::move(source), std::move(target), stop);
    if (kind == TAlignJob::akAlign && r.Alignment.Valid) {
      r.Aligned = WarpToTarget(keepSource, keepTarget, r.Alignment.H, TWarpFilter::Bicubic, stop);
      if (r.Aligned.isNull()) {
        r.Alignment.Valid = false;
        r.Alignment.Cancelled = true;
      }
    }
  } catch (const std::exception& e) {
    // Nothing may leave the thread: the failure is delivered like any other result.
    r.Alignment.Valid = false;
    r.Error = QString::fromUtf8(e.what());
  }
  return r;
}

} // namespace

TAlignJob::TAlignJob(QObject* parent) : QObject(parent)
{
}

TAlignJob::~TAlignJob()
{
  // Joined before the object goes, so that no result is queued for it afterwards; one already
  // queued goes with the object.
  FJob.Join();
}

void TAlignJob::Start(TKind kind, const QImage& source, const QImage& target, uint64_t pair)
{
  FCancelled = false;
  FKind = kind;
  // The copies are moved on, so that the estimate can let them go.
  FJob.Launch(
      this,
      [kind, source, target, pair](std::stop_token stop) mutable {
        return std::optional<TResult>(Run(kind, std::move(source), std::move(target), pair, stop));
      },
      [this](const TResult& r) { Deliver(r); });
}

void TAlignJob::Cancel()
{
  if (!FJob.Running()) return;
  FCancelled = true;
  FJob.RequestStop();
}

void TAlignJob::Deliver(const TResult& result)
{
  if (!FCancelled) {
    emit Finished(result);
    return;
  }
  // The user said stop: what the job found meanwhile is not taken.
  TResult stopped;
  stopped.Kind = result.Kind;
  stopped.Pair = result.Pair;
  stopped.Alignment.Cancelled = true;
  emit Finished(stopped);
}

} // namespace Brightloom
