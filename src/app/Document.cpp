// The document's core: its life, the flags the window binds to and the one sink every operation
// tells. The rest lives beside it by concern: Document_File (loads and saves), Document_Edit
// (strokes, undo, redo, swap), Document_Shots (the burst and the plate) and Document_Source
// (what the brush paints from, and the difference mask).
#include "app/Document.h"
#include "app/Document_File.h"
#include "app/EditSink.h"
#include "app/Journal.h"
#include "platform/History.h"
#include "platform/ImageIO.h"
#include <QThread>
#include <utility>

namespace Brightloom {

using namespace DocumentFile;

TDocument::TDocument(TWriter writer, QObject* parent)
    : QObject(parent), FWriter(writer ? std::move(writer) : TWriter(SaveToFile))
{
  FSource.Assign(Placeholder());
  FTarget.Assign(Placeholder());
  FHistory = std::make_unique<THistory>(FTarget, UndoLimit);
}

TDocument::~TDocument()
{
  // The worker writes into the load; it must be done before the load goes.
  if (FLoad && FLoad->Worker) FLoad->Worker->wait();
  if (FSave) FSave->Worker->wait();
  // An orderly end: the pair's edits were saved or let go.
  if (FSink) FSink->Ended();
}

bool TDocument::Modified() const
{
  return FHasTarget && FHistory->Modified();
}

bool TDocument::CanUndo() const
{
  return FHistory->CanUndo();
}

bool TDocument::CanRedo() const
{
  return FHistory->CanRedo();
}

int TDocument::UndoCount() const
{
  return FHistory->UndoCount();
}

int TDocument::RedoCount() const
{
  return FHistory->RedoCount();
}

bool TDocument::CanPaint() const
{
  return FHasSource && FHasTarget && !FLoad && FSource.Size() == FTarget.Size();
}

void TDocument::NewPair()
{
  ++FPair;
  const bool used = UsesAlignedSource() || FMatched;
  FAligned.reset();
  FAlignedH.reset();
  if (FShots.Count()) {
    FShots.DropAlignments();
    ShotSourceReplaced();
    emit ShotsChanged();
  }
  FUseAligned = false;
  FGain.reset();
  FMatched.reset();
  if (used) emit PaintSourceChanged();
}

void TDocument::Announce()
{
  const THistoryChanges c = FHistory->TakeChanges();
  if (c.Modified) emit ModifiedChanged(*c.Modified);
  if (c.CanUndo) emit CanUndoChanged(*c.CanUndo);
  if (c.CanRedo) emit CanRedoChanged(*c.CanRedo);
}

void TDocument::Note(TJournalRecord&& record)
{
  if (FSink) FSink->Note(std::move(record));
}

} // namespace Brightloom
