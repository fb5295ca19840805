#pragma once
// The stroke journal's format: what it takes to rebuild the target of an image pair after a
// crash. A journal starts with the pair's starting point (the files the images came from, with
// their identity, or snapshots of the images kept beside the journal) and goes on with one
// record per finished stroke, undo, redo, swap, save and alignment. Each record's header (its
// length and kind) carries a check of its own and its payload another, so a crash's torn tail
// (a whole header, its payload cut short by the end of the file) is told from damage (any
// check that fails on bytes that are all there): the first is dropped quietly, the second is
// reported with what came before it and what could still be found after it. The reader takes
// outside input and trusts none of it.
#include "imaging/GainField.h"
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

namespace Brightloom {

// A file as it was: size, modification time (ns) and content hash (BLAKE2b).
struct TFileIdentity
{
  int64_t Size = -1;
  int64_t MTime = 0;
  QByteArray Hash;
  bool operator==(const TFileIdentity&) const = default;
};

// Size and time only (no hash); Size is -1 when there is no such file.
TFileIdentity StatFile(const QString& fileName);
// Size, time and hash; raises EInOutError naming the file when it cannot be read, and when it
// changed while it was read.
TFileIdentity IdentifyFile(const QString& fileName);

// One image of the starting point: the file the document names (FileName, FileType), and where
// the pixels come from: that file itself, or a snapshot file beside the journal.
struct TJournalSide
{
  QString FileName;
  int FileType = 0;
  QString Snapshot;       // a file name in the journal's folder; empty: the pixels are FileName's
  TFileIdentity Identity; // of the file the pixels come from
  bool operator==(const TJournalSide&) const = default;
};

struct TJournalStart
{
  TJournalSide Source, Target;
  bool SourceEdited = false;   // the source holds edits its file does not have
  bool TargetModified = false; // the target differs from its file
  bool HasAligned = false, UseAligned = false;
  TJournalSide Aligned; // a snapshot, when HasAligned
  bool operator==(const TJournalStart&) const = default;
};

// One call of a stroke: a dab at the position, or the stroke carried on to it.
struct TStrokeCall
{
  bool To = false;
  double Size = 15, Feather = 3, Zoom = 100;
  int32_t X = 0, Y = 0;
  bool operator==(const TStrokeCall&) const = default;
};

enum TRecordKind : uint8_t {
  rkStart = 1,
  rkStroke,
  rkUndo,
  rkRedo,
  rkSwap,
  rkSaved,
  rkAlignBegin, // an alignment starts from the images as they are now
  rkAlignTaken, // its result is used: the source warped with H (filter) onto that target
  rkUseAligned,
  rkGainField,   // the brightness match's field taken for the pair
  rkMatch,       // brightness matching turned on or off
  rkShotAdded,   // a shot of the burst added from its file or snapshot (Side), edited (On)
  rkShotRemoved, // shot Shot removed
  rkShotsBegin,  // the shots' alignment and plate start from the target as it is now
  rkShotAligned, // shot Shot warped with H (Filter) onto that target (shot 1: for the plate)
  rkPlateTaken,  // the clean plate made from the shots and that target
  rkShotSwap,    // the target and shot Shot changed places
  rkShotGain,    // shot Shot's light matched to the target's with Gain
  rkTargetHash   // the target's pixels after the records before it hash to Hash (PixelHash)
};

struct TJournalRecord
{
  TRecordKind Kind = rkUndo;
  bool Modified = false; // the target differs from its file after this record
  TJournalStart Start;
  std::vector<TStrokeCall> Calls;
  // rkStroke: the shot painted from (0: the clean plate); rkShotRemoved, rkShotAligned,
  // rkShotSwap, rkShotGain: the shot's number.
  int Shot = 1;
  TJournalSide Side; // rkShotAdded
  QString FileName;  // rkSaved
  int FileType = 0;  // rkSaved
  std::array<double, 9> H{};
  uint8_t Filter = 0;
  bool On = false; // rkUseAligned, rkMatch, rkShotAdded
  TGainField Gain; // rkGainField, rkShotGain
  QByteArray Hash; // rkTargetHash: Signature::HashBytes bytes
  bool operator==(const TJournalRecord&) const = default;
};

// What was wrong where a journal stopped being readable.
enum TJournalDamage : uint8_t {
  jdNone,
  jdFileHeader,    // the magic line is damaged (one byte off) or cut short
  jdRecordHeader,  // a record's length and kind fail their check
  jdRecordCheck,   // a whole record's payload fails its check
  jdRecordContent, // a record checks but holds what no writer makes
  jdOutOfPlace     // a record where none of its kind may be (a start not first)
};

struct TJournal
{
  std::vector<TJournalRecord> Records; // the first is rkStart; empty when there is none
  int64_t ValidBytes = 0;              // the file up to the end of the last good record
  // The file ends inside the record after the last one read, as a crash leaves it: the header
  // cut short, or a header whose check holds with its payload cut short. Nothing is lost but
  // that record.
  bool Torn = false;
  // Something after the last record read is damaged: Records are the DamagedAfter whole
  // records before it, and the rest of the file is not replayed.
  bool Damaged = false;
  TJournalDamage Damage = jdNone;
  int DamagedAfter = 0;
  // Whole records, and strokes among them, found intact after the damage (by their headers'
  // checks); -1 when the format cannot tell (version 1).
  int LaterRecords = 0, LaterStrokes = 0;
  int Version = 0; // of the format the file was written in
  // The target differs from its file after the last record: there is something to restore.
  bool Modified() const { return !Records.empty() && Records.back().Modified; }
  // The target's file after the last record (swaps and saves followed).
  QString TargetFileName() const;
  // The starting point's snapshot files.
  std::vector<QString> Snapshots() const;
  // The strokes among Records: with LaterStrokes, "damaged after stroke N of M".
  int Strokes() const;
};

// Which strokes of Records the history can still need: true for a stroke whose step a later
// undo takes back or which is left on the undo or redo stack after the last record, false for
// every other record. The stacks are walked as the document keeps them: a stroke pushes its step
// (dropping the oldest beyond UndoLimit) and empties the redo stack, undo and redo move the
// newest step across, a swap empties both. A replay paints the other strokes without keeping
// what they painted over.
std::vector<bool> StrokesHistoryNeeds(const std::vector<TJournalRecord>& records, int undoLimit);

// What a journal file starts with.
QByteArray JournalHeader();
QByteArray EncodeRecord(const TJournalRecord& record);
// A record's bytes around a payload of Kind: its header and both checks, as EncodeRecord frames
// them (so that a fuzzer reaches the payload's decoder past the checks).
QByteArray FrameRecord(uint8_t kind, const QByteArray& payload);
// Reads a journal's bytes up to the end, a torn tail or the first damage. Raises EInOutError
// when the bytes are not a journal at all: empty, or not starting with the magic line (one
// damaged byte in it is damage, not another kind of file).
TJournal ReadJournal(const QByteArray& bytes);
// Reads a journal file.
TJournal ReadJournalFile(const QString& fileName);

// BLAKE2b-256 of an image's pixels, row by row without the rows' padding: what rkTargetHash
// records, for a replay to compare with the target it rebuilt.
QByteArray PixelHash(const QImage& image);

// The largest brush size and feather a journal may name; the window offers far less.
constexpr double MaxJournalBrush = 1000;
// A stroke call a replay can paint: a brush within MaxJournalBrush, a zoom the views can have,
// and a position no further outside an image of ImageSize than the dab's radius and one pixel
// (where the document clamps positions: a dab there paints nothing, and a path any further out
// would walk pixels for nothing). Anything else in a journal is damage.
bool StrokeCallInBounds(const TStrokeCall& call, QSize imageSize);

// An image as a snapshot file's bytes, with what a save keeps (depth, alpha, colour profile,
// texts, resolution), and back. DecodeSnapshot raises EInOutError for bytes that are not one.
QByteArray EncodeSnapshot(const QImage& image);
QImage DecodeSnapshot(const QByteArray& bytes);

} // namespace Brightloom
