#pragma once
// The work of a burst off the GUI thread: the shots not yet aligned aligned to the target, or the
// clean plate made. The job works on shared copies of the images and never touches a widget;
// its result arrives as a signal on the thread that owns the object, tagged with the pair, the
// document's work number (TDocument::BeginShotWork) and, for the plate, the generation of its
// inputs, so that the document takes it only while they are still the same. One job at a time:
// a new one stops the one running, whose result is never delivered.
#include "app/JobRunner.h"
#include "imaging/CleanPlate.h"
#include "imaging/GainField.h"
#include <QImage>
#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

namespace Brightloom {

class TShotJob : public QObject
{
  Q_OBJECT

public:
  struct TAligned
  {
    uint64_t Id = 0;      // the shot's
    TAlignment Alignment; // Valid, or refused with its Reason
    QImage Aligned;       // with a valid alignment: the shot resampled onto the target
    // With a valid alignment: the field matching the aligned shot's light to the target's, when
    // enough of the two agree.
    std::optional<TGainField> Gain;
    QString GainRefusal; // why there is none
  };
  struct TResult
  {
    uint64_t Pair = 0, Work = 0;
    std::vector<TAligned> Shots; // an alignment job's
    bool IsPlate = false;
    QImage Plate; // a plate job's (null when it was stopped)
    uint64_t Generation = 0;
    QString Error; // the job failed (out of memory): what went wrong
  };
  struct TShotInput
  {
    uint64_t Id = 0;
    QImage Image;
  };

  explicit TShotJob(QObject* parent = nullptr);
  // Stops the job and waits for it; its result is never delivered.
  ~TShotJob() override;

  // Aligns each shot to Target as EstimateAlignment does, several at once, resamples the valid
  // ones with WarpToTarget (bicubic), as the journal's replay does, and finds their light's
  // match to the target's (EstimateGainField).
  void StartAlign(std::vector<TShotInput> shots, const QImage& target, uint64_t pair,
                  uint64_t work);
  // Makes the clean plate of Target and Inputs (bicubic).
  void StartPlate(const QImage& target, std::vector<TPlateShot> inputs, uint64_t pair,
                  uint64_t work, uint64_t generation);
  void Cancel();
  bool Running() const { return FJob.Running(); }

signals:
  void Finished(const TShotJob::TResult& result);

private:
  void Launch(std::function<TResult(std::stop_token)> work);

  TJobRunner FJob;
};

} // namespace Brightloom
