#pragma once
// Estimating the brightness match of a pair off the GUI thread. The job works on shared copies
// of the images and never touches a widget; its result arrives as a signal on the thread that
// owns the object, tagged with the pair it was made from, so that the document takes it only
// for the same pair. One job at a time: a new one stops the one running.
#include "app/JobRunner.h"
#include "imaging/GainField.h"
#include <QImage>
#include <QObject>
#include <cstdint>

namespace Brightloom {

class TGainJob : public QObject
{
  Q_OBJECT

public:
  struct TResult
  {
    uint64_t Pair = 0;
    TGainEstimate Estimate; // Valid, or refused with its Reason
    // With a valid estimate: the source matched, at the target's working format, and the
    // cache key of the source it was made from (TDocument::SetBrightnessMatch takes it when
    // that is still the source it paints from).
    QImage Matched;
    qint64 MatchedFrom = 0;
    qint64 KeptFrom = 0; // the cache key of the target it was made against
    QString Error;       // the job failed (out of memory): what went wrong
  };

  explicit TGainJob(QObject* parent = nullptr);
  // Stops the job and waits for it; its result is never delivered.
  ~TGainJob() override;

  // Starts estimating the field that matches Source to Target for pair Pair, and making the
  // matched copy of Source. A job still running is stopped first, and its result is never
  // delivered.
  void Start(const QImage& source, const QImage& target, uint64_t pair);
  // Stops the job; its result is never delivered.
  void Cancel();
  bool Running() const { return FJob.Running(); }

signals:
  void Finished(const TGainJob::TResult& result);

private:
  TJobRunner FJob;
};

} // namespace Brightloom
