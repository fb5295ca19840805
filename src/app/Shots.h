#pragma once
// The shots of a burst beside the source: the images added to the pair, each with its file and,
// once aligned to the target, its transform and its resampled copy; which shot the brush paints
// from; and the clean plate made from them. Shot 1 is the document's source itself, so a plain
// pair has no shots here and behaves as it always did; the shots kept here are numbered from 2.
// Pure bookkeeping without threads: the document owns it and the jobs deliver into it, each
// result tagged with the shot's id or the plate's generation, so a stale one is recognised.
#include "imaging/Align.h"
#include "imaging/GainField.h"
#include <QImage>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace Brightloom {

struct TShot
{
  // Unique for the document's life: results name a shot by it, never by its number, which
  // shifts when an earlier shot is removed.
  uint64_t Id = 0;
  QImage Image;
  QString FileName;
  int FileType = 0;
  // Shot pixel -> target pixel, with the filter Aligned was made with; none while unaligned.
  std::optional<THomography> H;
  TWarpFilter Filter = TWarpFilter::Bicubic;
  QImage Aligned;
  // Why the alignment was refused; empty while it was not (or not yet tried).
  QString Refusal;
  // The field that matches the aligned shot's light to the target's, when one was found.
  std::optional<TGainField> Gain;
  // The shot holds edits its file does not have: it was an edited target before a swap.
  bool Edited = false;
};

class TShots
{
public:
  // The choice of the clean plate; shot numbers start at 1 (the source).
  static constexpr int Plate = 0;
  static constexpr int SourceShot = 1;
  // The id that names the source (shot 1) in results: its alignment for the plate alone.
  static constexpr uint64_t SourceId = 0;

  // The shots beside the source; the number of all shots is Count() + 1.
  int Count() const { return int(FShots.size()); }
  // Shot Number (2 .. Count() + 1).
  const TShot& At(int number) const { return FShots.at(size_t(number - 2)); }
  // The number of the shot with Id (1 for SourceId); 0 when it is gone.
  int NumberOf(uint64_t id) const;
  // Adds a shot at the end and returns its id. The plate's inputs change.
  uint64_t Add(const QImage& image, const QString& fileName, int fileType, bool edited = false);
  // Removes shot Number (2 or more); the choice keeps the shot it named, or goes back to the
  // source when it named this one, and the plate goes when fewer than two shots are left.
  bool Remove(int number);
  // All shots and the plate go; the brush paints from the source again.
  void Clear();

  // Takes the alignment of shot Id (false when it is gone): its transform and copy, or its
  // refusal (Reason not empty). SourceId takes the source's, which the plate alone uses (the
  // brush paints from the source as the user aligned it): its transform and field, no copy.
  bool SetAligned(uint64_t id, const THomography& h, TWarpFilter filter, const QImage& aligned,
                  const std::optional<TGainField>& gain = std::nullopt);
  bool SetRefused(uint64_t id, const QString& reason);
  // Takes the light match of aligned shot Id (SourceId: of the source's fit); false when it is
  // gone or not aligned.
  bool SetGain(uint64_t id, const std::optional<TGainField>& gain);
  // The target's frame changed: every alignment and the plate are gone.
  void DropAlignments();
  // The source's alignment for the plate: its transform and field; tried, refused or not.
  const std::optional<THomography>& SourceH() const { return FSourceH; }
  const std::optional<TGainField>& SourceGain() const { return FSourceGain; }
  bool SourceTried() const { return FSourceTried; }
  // Shot Number (2 or more) and the target change places: the shot takes Image with its file
  // and whether it holds edits, and these get the shot's. Its alignment goes (the frame is new,
  // so the caller drops them all).
  bool Exchange(int number, QImage& image, QString& fileName, int& fileType, bool& edited);

  // The shot the brush paints from: Plate, or 1 .. Count() + 1. Choose refuses a number that
  // names no shot, and the plate while fewer than two shots are there.
  int Chosen() const { return FChosen; }
  bool Choose(int number);
  // Whether the plate can be made: at least two shots.
  bool PlatePossible() const { return Count() >= 1; }

  // What the plate is made from changed (a shot added, removed or aligned, the source's own
  // alignment): the generation changes and the plate goes.
  void InputsChanged();
  uint64_t Generation() const { return FGeneration; }
  // Takes a plate made from the inputs of generation Generation (false for another).
  bool SetPlate(const QImage& plate, uint64_t generation);
  const QImage& PlateImage() const { return FPlate; }
  bool HasPlate() const { return !FPlate.isNull(); }

private:
  std::vector<TShot> FShots;
  uint64_t FNextId = 1;
  uint64_t FGeneration = 1;
  int FChosen = SourceShot;
  QImage FPlate;
  std::optional<THomography> FSourceH;
  std::optional<TGainField> FSourceGain;
  bool FSourceTried = false;
};

} // namespace Brightloom
