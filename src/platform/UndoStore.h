#pragma once
// The edit history of one bitmap: an undo stack and a redo stack of snapshots.
//
// A snapshot does not copy the image. Each one holds only the tiles in which it differs from
// its neighbour towards the current image, saved the first time a write is announced into
// them (TIEBitmap::BeforeWrite), so a stroke costs memory in proportion to the area it
// touched. When the image is replaced as a whole (new size, new format, new content) the
// snapshots next to it keep the old image itself, shared rather than copied.
#include "platform/Bitmap.h"
#include <QImage>
#include <QRegion>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace Brightloom {

// A hollow snapshot was to be restored: whoever turned its tiles off misjudged the history.
class EHollowSnapshot : public std::logic_error
{
public:
  EHollowSnapshot() : std::logic_error("a snapshot without tiles cannot be restored") {}
};

class TUndoStore : public TIEBitmapObserver
{
public:
  // Watches Target's writes from now on; Target must outlive the store.
  explicit TUndoStore(TIEBitmap& target);
  ~TUndoStore() override;
  TUndoStore(const TUndoStore&) = delete;
  TUndoStore& operator=(const TUndoStore&) = delete;

  // Pushes a snapshot of the current image; the oldest ones go first when the stack already
  // holds UndoLimit of them. The redo stack is not touched.
  void SaveUndo();
  // Pushes the current image on the redo stack and puts back the newest undo snapshot.
  // Nothing happens when there is none. Returns the area whose pixels may have changed: the
  // tiles put back, or the whole image when it was replaced as a whole; empty when nothing
  // happened.
  QRegion Undo();
  // Pushes the current image on the undo stack and puts back the newest redo snapshot.
  QRegion Redo();
  bool CanUndo() const { return !FUndo.empty(); }
  bool CanRedo() const { return !FRedo.empty(); }
  int UndoCount() const { return int(FUndo.size()); }
  int RedoCount() const { return int(FRedo.size()); }
  void ClearAllUndo() { FUndo.clear(); }
  void ClearAllRedo() { FRedo.clear(); }
  // While off, the snapshots SaveUndo pushes keep no tiles, so that painting after them copies
  // nothing: for steps known never to be taken back nor left on the stacks (a replay that knows
  // the whole history ahead). Such a hollow snapshot counts and goes at the limit as any other,
  // but cannot be restored: Undo and Redo raise EHollowSnapshot for it and change nothing.
  void KeepTiles(bool on) { FKeepTiles = on; }
  // Hollow snapshots on either stack.
  int HollowCount() const;
  // At least one snapshot is always kept by SaveUndo, whatever the limit.
  int UndoLimit() const { return FUndoLimit; }
  void SetUndoLimit(int limit) { FUndoLimit = limit; }

  // Memory the snapshots hold: saved tiles with their bookkeeping, plus kept whole images.
  size_t HeldBytes() const;

  static constexpr int TileSize = 64;

  void BitmapBeforeWrite(TIEBitmap& bitmap, const QRect& rect) override;
  void BitmapBeforeReplace(TIEBitmap& bitmap) override;

private:
  struct TSnapshot
  {
    // Set when the snapshot's image differs from its neighbour as a whole; the tiles then
    // apply to this image instead of the neighbour.
    bool HasBase = false;
    QImage Base;
    std::unordered_map<int32_t, std::vector<uint8_t>> Tiles;
    bool Hollow = false; // keeps nothing (KeepTiles off when it was pushed)
  };

  // Makes the current image the snapshot's state and pushes the current state on Other.
  QRegion Restore(std::deque<TSnapshot>& from, std::deque<TSnapshot>& to);
  void SaveTiles(TSnapshot& snap, const QRect& rect);

  TIEBitmap& FTarget;
  std::deque<TSnapshot> FUndo; // back is the newest
  std::deque<TSnapshot> FRedo; // back is the newest
  int FUndoLimit = 1;
  bool FKeepTiles = true;
};

} // namespace Brightloom
