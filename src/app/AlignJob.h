#pragma once
// Aligning the source to the target off the GUI thread. The job works on shared copies of the
// images and never touches a widget; its result arrives as a signal on the thread that owns
// the object, tagged with the pair it was made from, so that a result for images replaced in
// the meantime can be recognised and dropped. One job at a time.
#include "app/JobRunner.h"
#include "imaging/Align.h"
#include <QImage>
#include <QObject>
#include <cstdint>

namespace Brightloom {

class TAlignJob : public QObject
{
  Q_OBJECT

public:
  enum TKind {
    akEstimate, // only how far apart the photos are
    akAlign     // the estimate and the source resampled into the target's frame
  };
  struct TResult
  {
    TKind Kind = akEstimate;
    uint64_t Pair = 0;
    TAlignment Alignment; // Valid, or Cancelled, or refused with its Reason
    QImage Aligned;       // akAlign with a valid alignment: the resampled source
    QString Error;        // the job failed (out of memory): what went wrong
  };

  explicit TAlignJob(QObject* parent = nullptr);
  // Stops the job and waits for it; its result is never delivered.
  ~TAlignJob() override;

  // Starts a job on the pair numbered Pair. A job still running is stopped first, and its
  // result is never delivered.
  void Start(TKind kind, const QImage& source, const QImage& target, uint64_t pair);
  // Asks the job to stop; its result is a cancelled one, even when the job had already ended
  // and its result was on the way.
  void Cancel();
  // A job was started and its result has not been delivered yet.
  bool Running() const { return FJob.Running(); }
  TKind Kind() const { return FKind; }

signals:
  void Finished(const TAlignJob::TResult& result);

private:
  void Deliver(const TResult& result);

  TJobRunner FJob;
  bool FCancelled = false;
  TKind FKind = akEstimate;
};

} // namespace Brightloom
