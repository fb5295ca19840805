#include "platform/History.h"

namespace Brightloom {

THistory::THistory(TIEBitmap& target, int undoLimit) : FStore(target), FUndoLimit(undoLimit)
{
  FStore.SetUndoLimit(undoLimit);
  FState = FSaved = FNextState++;
}

void THistory::Clear()
{
  FStore.ClearAllUndo();
  FStore.ClearAllRedo();
  FStore.SetUndoLimit(FUndoLimit);
  FUndoStates.clear();
  FRedoStates.clear();
}

void THistory::Reset(bool saved)
{
  Clear();
  FState = FNextState++;
  FSaved = saved ? FState : NeverSaved;
}

void THistory::BeginStep()
{
  FStore.SaveUndo();
  FStore.ClearAllRedo();
  FUndoStates.push_back(FState);
  // The store drops its oldest snapshots at the limit; their numbers go with them.
  while (FUndoStates.size() > size_t(FStore.UndoCount())) FUndoStates.pop_front();
  FRedoStates.clear();
  FState = FNextState++;
}

QRegion THistory::Undo()
{
  return Step(&TUndoStore::Undo, FUndoStates, FRedoStates);
}

QRegion THistory::Redo()
{
  return Step(&TUndoStore::Redo, FRedoStates, FUndoStates);
}

QRegion THistory::Step(QRegion (TUndoStore::*move)(), std::deque<uint64_t>& from,
                       std::deque<uint64_t>& to)
{
  if (from.empty()) return QRegion();
  // The store raises for a hollow snapshot before it changes anything: so do the numbers.
  const QRegion changed = (FStore.*move)();
  to.push_back(FState);
  FState = from.back();
  from.pop_back();
  return changed;
}

THistoryChanges THistory::TakeChanges()
{
  THistoryChanges c;
  if (Modified() != FToldModified) c.Modified = FToldModified = Modified();
  if (CanUndo() != FToldCanUndo) c.CanUndo = FToldCanUndo = CanUndo();
  if (CanRedo() != FToldCanRedo) c.CanRedo = FToldCanRedo = CanRedo();
  return c;
}

} // namespace Brightloom
