/*
 * Keeps the burst's shots in a vector that can be addressed two ways: by a stable id, which
 * results carry, or by a number equal to the vector index plus 2. Shot 1 is the source, and it is
 * stored here only as its transform and light field. Changes to what the plate is made from go
 * through InputsChanged, which bumps the generation and drops the plate, so SetPlate takes only a
 * plate built from the current generation. The brush's choice (0 for the plate, otherwise a shot
 * number) is repaired after each removal.
 */
#include "app/Shots.h"
#include <algorithm>

namespace Brightloom {

int TShots::NumberOf(uint64_t id) const
{
  // A linear search maps vector index i to number i + 2. For example, the third stored shot (index
  // 2) is number 4.
  if (id == SourceId) return SourceShot;
  const auto it =
      std::find_if(FShots.begin(), FShots.end(), [id](const TShot& s) { return s.Id == id; });
  return it == FShots.end() ? 0 : int(it - FShots.begin()) + 2;
}

uint64_t TShots::Add(const QImage& image, const QString& fileName, int fileType, bool edited)
{
  TShot shot;
  shot.Edited = edited;
  // Ids start at 1 and only grow, and Clear does not reset the counter, so a shot never gets
  // SourceId (0) or an id that was used before.
  shot.Id = FNextId++;
  shot.Image = image;
  shot.FileName = fileName;
  shot.FileType = fileType;
  FShots.push_back(std::move(shot));
  InputsChanged();
  return FShots.back().Id;
}

bool TShots::Remove(int number)
{
  if (number < 2 || number > Count() + 1) return false;
  FShots.erase(FShots.begin() + (number - 2));
  // The choice follows its shot. If shot 4 was chosen and shot 3 is removed, the choice becomes 3.
  if (FChosen == number)
    FChosen = SourceShot;
  else if (FChosen > number)
    --FChosen;
  InputsChanged();
  // Removing the last stored shot leaves only the source, so a plate choice falls back to the
  // source.
  if (!PlatePossible() && FChosen == Plate) FChosen = SourceShot;
  return true;
}

void TShots::Clear()
{
  FShots.clear();
  FSourceH.reset();
  FSourceGain.reset();
  FSourceTried = false;
  FChosen = SourceShot;
  InputsChanged();
}

bool TShots::SetAligned(uint64_t id, const THomography& h, TWarpFilter filter,
                        const QImage& aligned, const std::optional<TGainField>& gain)
{
  // The source keeps only its transform and field, with no resampled copy, and is marked as tried.
  if (id == SourceId) {
    FSourceH = h;
    FSourceGain = gain;
    FSourceTried = true;
    InputsChanged();
    return true;
  }
  const int number = NumberOf(id);
  if (!number) return false;
  TShot& shot = FShots[size_t(number - 2)];
  shot.H = h;
  shot.Filter = filter;
  shot.Aligned = aligned;
  shot.Gain = gain;
  // A successful alignment replaces any earlier refusal.
  shot.Refusal.clear();
  InputsChanged();
  return true;
}

bool TShots::SetGain(uint64_t id, const std::optional<TGainField>& gain)
{
  if (id == SourceId) {
    if (!FSourceH) return false;
    FSourceGain = gain;
  } else {
    const int number = NumberOf(id);
    // A light match belongs to an alignment, so it is refused for a shot that has no transform.
    if (!number || !FShots[size_t(number - 2)].H) return false;
    FShots[size_t(number - 2)].Gain = gain;
  }
  InputsChanged();
  return true;
}

bool TShots::SetRefused(uint64_t id, const QString& reason)
{
  if (id == SourceId) {
    const bool had = FSourceH.has_value();
    FSourceH.reset();
    FSourceGain.reset();
    FSourceTried = true;
    // The generation bumps only when a transform actually went away, because a source that was
    // never aligned did not feed the plate.
    if (had) InputsChanged();
    return true;
  }
  const int number = NumberOf(id);
  if (!number) return false;
  TShot& shot = FShots[size_t(number - 2)];
  // An unaligned shot takes no part in the plate: nothing it is made from changes.
  shot.H.reset();
  shot.Aligned = QImage();
  shot.Gain.reset();
  shot.Refusal = reason;
  return true;
}

void TShots::DropAlignments()
{
  FSourceH.reset();
  FSourceGain.reset();
  FSourceTried = false;
  for (TShot& shot : FShots) {
    shot.H.reset();
    shot.Aligned = QImage();
    shot.Gain.reset();
    shot.Refusal.clear();
  }
  InputsChanged();
}

bool TShots::Exchange(int number, QImage& image, QString& fileName, int& fileType, bool& edited)
{
  if (number < 2 || number > Count() + 1) return false;
  TShot& shot = FShots[size_t(number - 2)];
  std::swap(shot.Image, image);
  std::swap(shot.FileName, fileName);
  std::swap(shot.FileType, fileType);
  std::swap(shot.Edited, edited);
  shot.H.reset();
  shot.Aligned = QImage();
  shot.Gain.reset();
  shot.Refusal.clear();
  InputsChanged();
  return true;
}

bool TShots::Choose(int number)
{
  // Valid choices run from 0 (the plate) to Count() + 1. The plate is also refused while
  // PlatePossible is false.
  if (number < 0 || number > Count() + 1 || (number == Plate && !PlatePossible())) return false;
  FChosen = number;
  return true;
}

void TShots::InputsChanged()
{
  ++FGeneration;
  FPlate = QImage();
}

bool TShots::SetPlate(const QImage& plate, uint64_t generation)
{
  // A plate computed from older inputs is dropped, and so is a plate arriving after the shots fell
  // below two.
  if (generation != FGeneration || !PlatePossible()) return false;
  FPlate = plate;
  return true;
}

} // namespace Brightloom
