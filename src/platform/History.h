#pragma once
// The edit history of the target with its saved state: the undo store's snapshots, and a number
// for every state the image passes through, so that the image matches its file exactly when its
// number is the saved one. Each snapshot on the stacks keeps the number of the state it brings
// back; the store drops its oldest snapshots at the limit, and their numbers go with them.
#include "platform/UndoStore.h"
#include <QRegion>
#include <cstdint>
#include <deque>
#include <optional>

namespace Brightloom {

class TIEBitmap;

// What a caller has to tell since it last asked (THistory::TakeChanges): each flag that changed,
// with its new value.
struct THistoryChanges
{
  std::optional<bool> Modified, CanUndo, CanRedo;
  bool operator==(const THistoryChanges&) const = default;
};

class THistory
{
public:
  // Numbers of no state: the image has no file it matches.
  static constexpr uint64_t NeverSaved = 0;

  // Watches Target's writes from now on; Target must outlive the history. The image as it is
  // counts as saved.
  THistory(TIEBitmap& target, int undoLimit);

  // The image is a new one as a whole (loaded, swapped in): no steps, a new state, saved when
  // it is exactly its file.
  void Reset(bool saved);
  // The first change of a step: the image as it is now is one step back; the redo stack goes.
  void BeginStep();
  // One step back or forward; nothing happens when there is none. Returns the area whose
  // pixels may have changed (TUndoStore::Undo).
  QRegion Undo();
  QRegion Redo();

  // The state the image is in; a save records it and later marks it saved (MarkSaved).
  uint64_t State() const { return FState; }
  // State (as returned by State) is what the file now holds.
  void MarkSaved(uint64_t state) { FSaved = state; }
  // No state matches the file any more (it holds edits the image does not).
  void MarkUnsaved() { FSaved = NeverSaved; }
  bool Modified() const { return FState != FSaved; }
  bool CanUndo() const { return FStore.CanUndo(); }
  bool CanRedo() const { return FStore.CanRedo(); }
  int UndoCount() const { return FStore.UndoCount(); }
  int RedoCount() const { return FStore.RedoCount(); }
  // The states the stacks bring back, oldest first.
  const std::deque<uint64_t>& UndoStates() const { return FUndoStates; }
  const std::deque<uint64_t>& RedoStates() const { return FRedoStates; }

  // The store's hollow steps (TUndoStore::KeepTiles): for a replay that knows the whole history.
  void KeepTiles(bool on) { FStore.KeepTiles(on); }
  int HollowCount() const { return FStore.HollowCount(); }

  // The flags that changed since the last call (none before the first change).
  THistoryChanges TakeChanges();

private:
  void Clear();
  // Moves one step from one stack to the other: Move takes the store's image, From the numbers.
  QRegion Step(QRegion (TUndoStore::*move)(), std::deque<uint64_t>& from, std::deque<uint64_t>& to);

  TUndoStore FStore;
  int FUndoLimit;
  uint64_t FNextState = 1;
  uint64_t FState = NeverSaved;
  uint64_t FSaved = NeverSaved;
  std::deque<uint64_t> FUndoStates, FRedoStates;
  bool FToldModified = false, FToldCanUndo = false, FToldCanRedo = false;
};

} // namespace Brightloom
