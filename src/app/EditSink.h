#pragma once
// The one door through which the document tells what it does, so that it can be done again:
// the journal keeper listens there (JournalKeeper), the document knows nothing else of it. Each
// operation tells it as it is done; the sink reads whatever else it needs through the
// document's public getters, and may call its public operations back.
#include "app/Document.h"
#include "app/Journal.h"
#include <optional>
#include <vector>

namespace Brightloom {

class TEditSink
{
public:
  virtual ~TEditSink() = default;
  // The pair as it is now is a new starting point: a real pair was taken, or an image no record
  // can make again (an aligned source without the numbers it was made with).
  virtual void Started() = 0;
  // The pair's edits need keeping no more: it was replaced or let go, or the document ends.
  virtual void Ended() = 0;
  // Side's pixels are now exactly its file as it is on the disk (FromFile), or no file's.
  virtual void OriginChanged(TDocument::TSide side, bool fromFile) = 0;
  // A dab of the stroke being painted: at its position, or the stroke carried on to it (To).
  virtual void Dabbed(const TDab& dab, bool to) = 0;
  // The stroke ended; Changed: it left a step of the history.
  virtual void StrokeEnded(bool changed) = 0;
  // Any other operation, as its record (Modified is left to the sink).
  virtual void Note(TJournalRecord&& record) = 0;
  // A shot's file is about to be taken as the read found it (Read; no hash when it was not
  // hashed): the identity to name it by. May raise EInOutError to refuse it (it changed).
  virtual TFileIdentity ShotIdentity(const QString& fileName, const TFileIdentity& read) = 0;
};

// The records of a shot's fit: its transform, and its light match when there is one.
inline std::vector<TJournalRecord> FitRecords(int shot, const THomography& h, TWarpFilter filter,
                                              const std::optional<TGainField>& gain)
{
  std::vector<TJournalRecord> records(gain ? 2 : 1);
  records[0].Kind = rkShotAligned;
  records[0].Shot = shot;
  records[0].H = h;
  records[0].Filter = filter == TWarpFilter::Lanczos ? 1 : 0;
  if (gain) {
    records[1].Kind = rkShotGain;
    records[1].Shot = shot;
    records[1].Gain = *gain;
  }
  return records;
}

} // namespace Brightloom
