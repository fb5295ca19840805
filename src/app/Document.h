#pragma once
// The image pair being retouched: the source and target images with their files, the target's
// edit history and whether the target still matches its file. The window only binds controls
// to it, so every rule about loading, painting, undoing and saving runs without a display.
#include "app/Journal.h"
#include "app/Shots.h"
#include "imaging/Align.h"
#include "imaging/CleanPlate.h"
#include "imaging/GainField.h"
#include "platform/Bitmap.h"
#include "support/Helpers.h"
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace Brightloom {

class THistory;
class TEditSink;
struct TJournalRecord;

// What a target load found. Only tlNeedsConfirmation leaves a decision open: the caller asks
// the user and answers with ConfirmTarget.
struct TTargetLoad
{
  enum TKind { tlLoaded, tlWrongSize, tlNeedsConfirmation };
  TKind Kind = tlLoaded;
  TSize FileSize;          // tlWrongSize: the size of the file
  TSize SourceSize;        // tlWrongSize: the size it must have
  double Similarity = 1.0; // grey-scale similarity to the source (1.0: identical)
};

// One dab of the brush: its size and feather in screen pixels, the source view's zoom
// (percent) and the centre in image pixels.
struct TDab
{
  double Size = 15;
  double Feather = 3;
  double Zoom = 100;
  int32_t X = 0;
  int32_t Y = 0;
};

// What a dab would leave on the target: Image holds the target's pixels inside Rect (image
// pixels, the dab's square within the image) as they would be after it, at the target's
// depth. Empty when no dab can paint there (no pair to paint, a save in progress, off the
// image).
struct TDabPreview
{
  QImage Image;
  QRect Rect;
  bool IsEmpty() const { return Rect.isEmpty(); }
};

// The question put before a save that drops Losses (TSaveLoss flags) in FileType; empty when
// nothing is lost.
QString SaveLossesText(int losses, int fileType);

// A shot's file read and checked for a pair (TDocument::ReadShot): what AddShot found, with the
// pixels, the file type and the file's identity as read.
struct TShotRead
{
  TTargetLoad Found;
  QImage Image;
  QString FileName;
  int FileType = 0;
  TFileIdentity Identity;
};

// The user's answer to "Save modified file?".
enum class TSaveAnswer { Yes, No };

class TDocument : public QObject
{
  Q_OBJECT

public:
  enum TSide { sdSource, sdTarget };
  Q_ENUM(TSide)

  // Writes an image to a file in a file type, raising EImageIOError when it cannot.
  using TWriter = std::function<void(const QImage& image, const QString& fileName, int fileType)>;
  // Below this similarity a target is only taken when the user confirms it.
  static constexpr double SimilarEnough = 0.97;
  static constexpr int UndoLimit = 50;

  // The writer is the image file writer unless one is given (tests give a failing one).
  explicit TDocument(TWriter writer = nullptr, QObject* parent = nullptr);
  ~TDocument() override;

  // The images; until a file is loaded a side holds the blank placeholder.
  const TIEBitmap& Source() const { return FSource; }
  const TIEBitmap& Target() const { return FTarget; }
  bool HasSource() const { return FHasSource; }
  bool HasTarget() const { return FHasTarget; }
  // The files the images came from or were last saved to, and their file types (0: none).
  const QString& SourceFileName() const { return FSourceName; }
  const QString& TargetFileName() const { return FTargetName; }
  int SourceFileType() const { return FSourceType; }
  int TargetFileType() const { return FTargetType; }

  // The target differs from its file as last loaded or saved. The placeholder never does.
  bool Modified() const;
  bool CanUndo() const;
  bool CanRedo() const;
  int UndoCount() const;
  int RedoCount() const;
  // The brush can paint: a source and a target of one size, and no load in progress.
  bool CanPaint() const;

  // Loads the source; the target goes back to the placeholder with no history. Raises
  // EInOutError naming the file and the reason (missing, a folder, unreadable, empty, damaged,
  // not an image) when it cannot be read; nothing changes then.
  void LoadSource(const QString& fileName);
  // Loads a target of the source's size. A dissimilar one waits for ConfirmTarget; a file of
  // another size changes nothing. Raises EInOutError for an unreadable file or without source.
  TTargetLoad LoadTarget(const QString& fileName);
  // The answer to tlNeedsConfirmation: accepted, the waiting target becomes the target;
  // refused, the target becomes the placeholder. Either way the history starts empty.
  void ConfirmTarget(bool accepted);
  bool AwaitingConfirmation() const { return FPending != nullptr; }

  // Loading off the calling thread, so that the window keeps repainting: BeginLoad starts
  // decoding FileName for Side on a worker thread and returns at once; LoadFinished tells when
  // the decode is done, and EndLoad takes it in. Meanwhile nothing else changes, a JPEG's quick
  // reduced picture is the side's Preview (NewImage tells), and the brush does not paint.
  // BeginLoad raises EInOutError for a target without source, while another load is in
  // progress (that one goes on), and for a file that is missing, a folder, unreadable or empty;
  // a target whose header gives another size is not decoded at all (EndLoad reports it).
  void BeginLoad(TSide side, const QString& fileName);
  bool Loading() const { return FLoad != nullptr; }
  // The file being loaded; empty when none is.
  QString LoadingFileName() const;
  // The decode is finished (or was never needed).
  bool LoadDone() const;
  // Waits for the decode if it still runs, then takes it in with the outcome and the errors of
  // LoadSource or LoadTarget; the preview goes either way.
  TTargetLoad EndLoad();
  // What a view shows for Side: the quick preview while it loads, the target the user is being
  // asked about while it waits for ConfirmTarget, otherwise the image.
  const TIEBitmap& Shown(TSide side) const;
  bool ShowsPreview(TSide side) const;

  // One stroke: the dabs between its start and its end are one step of the history. A stroke
  // that changes no pixel (placeholder target, images of different sizes, dabs off the image
  // or over pixels that already match) leaves neither a step nor a modification behind.
  void BeginStroke();
  // Returns the area of the target the dab may have changed (empty when none). Integer
  // overflow raises EIntOverflow; what was painted before stays painted.
  QRect Dab(const TDab& dab);
  // The stroke goes on to the dab's position: dabs along the way from the last one, no further
  // apart than DabSpacing, so that a quick stroke paints a solid band. Positions already that
  // close lay the one dab at the position. Returns the area around what changed, and tells
  // TargetChanged the dabs' area in a few rectangles.
  QRect StrokeTo(const TDab& dab);
  void EndStroke();
  bool Stroking() const { return FStroking; }
  // The dab worked on a copy of its square of the target, never on the target: what Dab
  // would leave there now, from the same source and by the same rule, with nothing written,
  // recorded or told. Not const: the brush reads its source through BrushSource.
  TDabPreview PreviewDab(const TDab& dab);

  // One step back or forward; nothing happens when there is none.
  void Undo();
  void Redo();
  // Exchanges the target and the shot the source view shows (the source itself, or another shot
  // of the burst) with their files; the history starts empty. An image keeps whether it differs
  // from its file, wherever it goes. Nothing happens without both images, nor while the clean
  // plate is shown: it is no photo to edit.
  void Swap();
  bool CanSwap() const { return FHasSource && FHasTarget && FShots.Chosen() != TShots::Plate; }
  // Writes the target to FileName in FileType; from then on that is the target's file.
  // Raises EInOutError naming the file and the reason; the target stays modified then.
  void SaveTarget(const QString& fileName, int fileType);
  // Saving off the calling thread, so that the window keeps repainting: BeginSave hands a
  // snapshot of the target (shared with it, copied only if it changes meanwhile) to a writer
  // thread and returns at once; SaveFinished tells when the writer is done, and EndSave takes
  // the outcome as SaveTarget does. The file holds the target as it was at BeginSave: the
  // target counts as saved only in that state, and only while it is the same pair. Meanwhile
  // dabs change nothing.
  void BeginSave(const QString& fileName, int fileType);
  bool Saving() const { return FSave != nullptr; }
  // The writer is finished (EndSave takes its outcome without waiting).
  bool SaveDone() const;
  // Waits for the writer if it still runs, then takes its outcome: the file becomes the
  // target's, or its error is raised as EInOutError. Nothing happens without a save.
  void EndSave();
  // What writing the target in FileType would drop (TSaveLoss flags; slNone without target),
  // so that the user can be asked before saving; slAfterPicture whenever its file holds more
  // than the picture (a motion photo's video), slOtherPictures when it holds more pictures (a
  // HEIF burst or sequence), which no save keeps.
  int TargetSaveLosses(int fileType) const;

  // Whether the pair may be let go (window closed, image replaced) without losing an edit:
  // true when nothing is modified; otherwise Ask decides. Yes saves through Save and lets go
  // only when it saved; No lets go. Ask may raise the silent abort for Cancel.
  bool SavedIfEdited(const std::function<TSaveAnswer()>& ask, const std::function<bool()>& save);

  // The pair of images, numbered: the number changes whenever either side gets a whole new
  // image (a load, the placeholder, a swap), never with a dab. Work started on copies of the
  // images (an alignment on another thread) belongs to the pair it was started on.
  uint64_t Pair() const { return FPair; }
  // The image the brush copies from and the source view shows: the aligned source while it is
  // used, the source as loaded otherwise; matched to the target's brightness while that is on.
  const TIEBitmap& PaintSource() const
  {
    // A plate still being made shows the source meanwhile; the brush waits (BrushReady).
    return PaintsFromShot() && BrushReady() ? FShotSource
           : FMatched                       ? *FMatched
                                            : UnmatchedSource();
  }
  // An aligned source of this pair is kept, used or not.
  bool HasAlignedSource() const { return FAligned != nullptr; }
  bool UsesAlignedSource() const { return FAligned && FUseAligned; }
  // Takes the source resampled into the target's frame, made from pair Pair, and uses it. An
  // image made from another pair, or not of the target's size, is not taken (false). A new
  // image on either side drops it again.
  bool SetAlignedSource(const QImage& aligned, uint64_t pair);
  // The same, made by warping the source with H and Filter onto the target as it was at the
  // last BeginAlignment: the journal keeps only these numbers.
  bool SetAlignedSource(const QImage& aligned, uint64_t pair, const THomography& h,
                        TWarpFilter filter);
  // An alignment starts from the images as they are now (the journal notes the moment, so that
  // the aligned source taken later is made again from the same images).
  void BeginAlignment();
  // Between the aligned source kept and the source as loaded; the aligned one is kept either
  // way, so that going back to it costs nothing. Nothing happens without one.
  void UseAlignedSource(bool on);

  // Brightness matching: the source the brush paints from corrected by a smooth gain per
  // channel (GainField), so that a patch from a shot taken in other light shows no seam. The
  // field is found for the pair off the GUI thread (TGainJob) and set here for pair Pair;
  // a field for another pair, or without two images to paint between, is not taken (false).
  // A new image on either side drops it. Setting it again after an alignment replaces it; the
  // aligned source and the one as loaded are both matched with the one field. Matched, when
  // given, is that copy made elsewhere (off the GUI thread) from the image whose cache key is
  // MatchedFrom, against the target whose cache key is KeptFrom; it is taken only while those
  // are still the unmatched source and the target, at the target's size and working format,
  // and made here otherwise.
  bool SetBrightnessMatch(const TGainField& field, uint64_t pair, const QImage& matched = QImage(),
                          qint64 matchedFrom = 0, qint64 keptFrom = 0);
  const std::optional<TGainField>& BrightnessMatch() const { return FGain; }
  // What the brush paints from before the brightness is matched: the field is estimated on it.
  const TIEBitmap& UnmatchedSource() const { return UsesAlignedSource() ? *FAligned : FSource; }
  // Whether the field, once there, is applied. The matched copy is made when it is needed, at
  // the target's depth, and dropped when it is not.
  void MatchBrightness(bool on);
  bool MatchingBrightness() const { return FMatchBrightness; }
  bool UsesBrightnessMatch() const { return FMatched != nullptr; }

  // A burst of shots of one scene (Shots): the source is shot 1, AddShot adds a file of the
  // target's size as the next shot. It is taken at once when it looks like the target's scene;
  // otherwise it waits for ConfirmShot (tlNeedsConfirmation), as a dissimilar target does. A
  // file of another size adds nothing (tlWrongSize). Raises EInOutError for an unreadable file
  // or without a pair. A new target lets every shot go; a new frame (a swap) only their
  // alignments.
  TTargetLoad AddShot(const QString& fileName);
  // AddShot in two halves, so that the slow one (decoding, comparing, hashing) runs off the GUI
  // thread: ReadShot reads FileName for a pair whose target is Target, on any thread, raising
  // EInOutError as AddShot does; TakeShot takes what it read, as AddShot then goes on. A read made
  // for a target of another size adds nothing (tlWrongSize).
  static TShotRead ReadShot(const QString& fileName, const QImage& target);
  TTargetLoad TakeShot(TShotRead&& read);
  void ConfirmShot(bool accepted);
  bool AwaitingShotConfirmation() const { return !FPendingShot.Image.isNull(); }
  const TShots& Shots() const { return FShots; }
  // All shots with the source; 0 without a pair.
  int ShotCount() const { return FHasSource && FHasTarget ? FShots.Count() + 1 : 0; }
  // Removes shot Number (2 or more: the source stays); what was painted from it stays.
  bool RemoveShot(int number);
  // The brush paints from shot Number, or from the clean plate (TShots::Plate), which it can
  // be set to once two shots are there; the plate paints only once it is made.
  bool ChooseShot(int number);
  int ChosenShot() const { return FShots.Chosen(); }
  // The brush has something to paint from: the plate, when chosen, is made.
  bool BrushReady() const { return !PaintsFromShot() || !FShotSource.Image().isNull(); }
  // The shots' alignments and the plate are made off the GUI thread from the target as it is
  // when the work begins: BeginShotWork notes that moment (the journal makes them again from
  // the same target) and numbers it. Only results of the latest work are taken.
  uint64_t BeginShotWork();
  // The alignment of the shot with Id to the target of pair Pair, made by work Work: its
  // transform with the image it made (WarpToTarget of the shot onto the target at Work's
  // start) and the field that matches its light to the target's, or the reason it was
  // refused. Not taken for another pair or work, or a shot gone (false). While brightness is
  // matched, the brush and the plate take the shot with its field applied.
  bool SetShotAlignment(uint64_t id, uint64_t pair, uint64_t work, const THomography& h,
                        TWarpFilter filter, const QImage& aligned,
                        const std::optional<TGainField>& gain = std::nullopt);
  bool SetShotRefused(uint64_t id, uint64_t pair, const QString& reason);
  // What the clean plate is made from now: every shot with its transform (the source with its
  // own, when it was aligned; an unaligned shot takes no part), and its field while brightness
  // is matched, beside the target. Empty while the plate is not possible.
  std::vector<TPlateShot> PlateInputs() const;
  // Takes a plate made by work Work (CleanPlate of the target at its start and PlateInputs)
  // from the inputs of Generation (TShots::Generation), at the target's size.
  bool SetCleanPlate(const QImage& plate, uint64_t generation, uint64_t work);

  // While on, the document keeps the mask of where the paint source and the target differ
  // (DifferenceMap): made whole for a new image or alignment, and after a dab, an undo or a
  // redo recomputed only around what changed, so that it never slows a dab down.
  void TrackDifferences(bool on);
  bool TrackingDifferences() const { return FTrackDifferences; }
  // The mask (Format_Grayscale8, the target's size, 255 where the photos differ); null while
  // not tracking or without two images to compare.
  const QImage& Differences() const { return FDifferences; }

  // Who hears of every operation (the journal keeper): told of each as it is done, so that it
  // can be done again. Not owned; null: nobody. The sink must be let go (null) before it goes.
  void SetEditSink(TEditSink* sink) { FSink = sink; }

  // What a rebuild of the pair (the journal's replay) needs beyond the operations above. Each
  // tells the sink what it did, as the operations do.
  // The history: its states and which one the target's file holds.
  const THistory& History() const { return *FHistory; }
  // Whether the steps painted from now on keep what they painted over (THistory::KeepTiles).
  void KeepHistoryTiles(bool on);
  // The source holds edits its file does not have (a modified target swapped over).
  bool SourceEdited() const { return FSourceEdited; }
  // The aligned source kept (used or not); null without one.
  QImage AlignedSourceImage() const { return FAligned ? FAligned->Image() : QImage(); }
  // Decodes a file as the loads do, raising EInOutError as they do.
  static QImage ReadImageFile(const QString& fileName, int& fileType);
  // Takes a source as LoadSource does, its pixels given (read from FileName or kept elsewhere),
  // holding edits its file lacks when Edited.
  void TakeSourceImage(const QImage& image, const QString& fileName, int fileType, bool edited);
  // Takes a target of the source's size without the similarity question, as an accepted
  // ConfirmTarget does; Modified: it differs from its file. Returns false for another size.
  bool TakeTargetImage(const QImage& image, const QString& fileName, int fileType, bool modified);
  // The target's file is FileName now and holds the target as it is, as after a save; nothing
  // is written.
  void MarkSaved(const QString& fileName, int fileType);
  // Adds a shot from its pixels as a confirmed AddShot does; Edited: it holds edits its file
  // does not have. Returns its id.
  uint64_t AddShotImage(const QImage& image, const QString& fileName, int fileType, bool edited);
  // The source's fit for the plate alone: numbers, no copy (SetShotAlignment of the source).
  void SetSourceFit(const THomography& h, TWarpFilter filter);
  // Shot Number's light matched with Gain (1: the source's fit); false when it is not aligned.
  bool SetShotLight(int number, const TGainField& gain);
  // The matched copy made again from the target as it is now (it keeps the pixels the target
  // shares with the source), and the aligned shots warped again onto it (with the work number
  // of a new BeginShotWork), as a replay from that target makes them.
  void RematchToTarget();
  void RealignShotsToTarget();
  // Both sides back to the placeholder: no pair, no history, no shots. Brightness matching
  // stays as it is.
  void ClosePair();
  // Tells every signal the document has as it stands now (both images, the paint source, the
  // shots, the differences, the state): for a window that heard nothing while the document was
  // changed with its signals blocked, as a restore on another thread does.
  void Retell();

signals:
  void ModifiedChanged(bool modified);
  void CanUndoChanged(bool canUndo);
  void CanRedoChanged(bool canRedo);
  // Pixels of the target inside Rect changed (a dab, an undo, a redo).
  void TargetChanged(const QRect& rect);
  // A side holds a whole new image (a load, the placeholder, a swap), or shows a preview or
  // stops showing it.
  void NewImage(TDocument::TSide side);
  // The decode BeginLoad started is done: EndLoad takes it in without waiting.
  void LoadFinished();
  // The writer BeginSave started is done: EndSave takes its outcome without waiting.
  void SaveFinished();
  // The brush copies from another image than before: an aligned source was taken or dropped.
  void PaintSourceChanged();
  // A shot was added, removed or aligned, its alignment refused, or the plate made or dropped.
  void ShotsChanged();
  // The difference mask changed inside Rect (target pixels); the whole target when it was
  // made anew or dropped.
  void DifferencesChanged(const QRect& rect);

private:
  // PaintSource, to hand to the brush: the one place the dab finds its source.
  TIEBitmap& BrushSource()
  {
    return PaintsFromShot()      ? FShotSource
           : FMatched            ? *FMatched
           : UsesAlignedSource() ? *FAligned
                                 : FSource;
  }
  bool PaintsFromShot() const { return FShots.Chosen() != TShots::SourceShot; }
  // The plate is made with fields applied: what it is made from changes with matching.
  bool PlateMatched() const;
  // The plate's inputs changed with the fields: the plate is made again.
  void PlateFieldsChanged();
  // The shot painted from changed, or its image did: FShotSource follows, and the views and
  // the difference mask are told.
  void ShotSourceReplaced();
  // The source to paint from changed (aligned, matched, or back): the matched copy made anew or
  // dropped, the views and the difference mask told.
  void PaintSourceReplaced(const QImage& matched = QImage(), qint64 matchedFrom = 0,
                           qint64 keptFrom = 0);
  void Rematch(const QImage& matched, qint64 matchedFrom, qint64 keptFrom);
  void TakeSource(const QImage& image, const QString& fileName, int fileType);
  TTargetLoad TakeTarget(const QImage& image, const QString& fileName, int fileType);
  // A side gets a whole new image: the pair gets a new number and loses its alignment.
  void NewPair();
  // The difference mask made whole, or only the part a change inside Changed can affect.
  void RefreshDifferences();
  void UpdateDifferences(const QRect& changed);
  void SetTarget(const QImage& image, const QString& fileName, int fileType, bool real);
  // One dab without telling anyone; Dab and StrokeTo announce what changed once.
  QRect DabQuietly(const TDab& dab);
  // The dab at its position clamped to a pixel beyond the reach of the dab around the target:
  // it paints the same, and what is journalled is what is painted, in bounds.
  TDab Clamped(const TDab& dab) const;
  // The dab applied to copies of the source and target inside Reach: the trial of a dab and
  // its preview share it, so that the preview is what the dab paints.
  QImage DabOnCopy(const TDab& dab, const QRect& reach);
  // Undo or redo: Move is the history's.
  void Step(QRegion (THistory::*move)());
  // Emits the state signals whose values changed since the last call.
  void Announce();
  bool TakeAligned(const QImage& aligned, uint64_t pair,
                   const std::optional<THomography>& h = std::nullopt);
  // Tells the sink, when there is one.
  void Note(TJournalRecord&& record);

  TWriter FWriter;
  TIEBitmap FSource, FTarget;
  QString FSourceName, FTargetName;
  int FSourceType = 0, FTargetType = 0;
  // What the images' files hold after the picture (slAfterPicture, slMotion): no save keeps it.
  int FSourceAfterPicture = 0, FTargetAfterPicture = 0;
  bool FHasSource = false, FHasTarget = false;
  // The source holds edits its file does not have (a modified target swapped over).
  bool FSourceEdited = false;
  // The target's steps and which of its states its file holds.
  std::unique_ptr<THistory> FHistory;
  bool FStroking = false;
  // The stroke in progress has its history step.
  bool FStrokeStep = false;
  // Where the stroke's last dab went, none before its first.
  std::optional<QPoint> FStrokeAt;
  // A dissimilar target waiting for ConfirmTarget.
  struct TPending
  {
    QImage Image;
    QString FileName;
    int FileType = 0;
    // What the target view shows while the user is asked about it.
    TIEBitmap Shown;
    // A shot that holds edits its file does not have (a restored one).
    bool Edited = false;
    // A shot's file as it was read; no hash: not known yet.
    TFileIdentity Identity;
  };
  std::unique_ptr<TPending> FPending;
  // A load in progress. The worker writes only Image, FileType and Error, and they are read
  // only once it has finished.
  struct TLoad;
  std::unique_ptr<TLoad> FLoad;
  uint64_t FLoadNumber = 0;
  // A save in progress. The writer writes only Error, read only once it has finished.
  struct TSave;
  std::unique_ptr<TSave> FSave;
  uint64_t FSaveNumber = 0;
  uint64_t FPair = 1;
  std::unique_ptr<TIEBitmap> FAligned;
  bool FUseAligned = false;
  std::optional<TGainField> FGain;
  bool FMatchBrightness = false;
  // The unmatched source with FGain applied, while matching is on and there is a field.
  std::unique_ptr<TIEBitmap> FMatched;
  bool FTrackDifferences = false;
  QImage FDifferences;
  TEditSink* FSink = nullptr;
  TShots FShots;
  // The image of the shot or the plate painted from while that is not the source, with the
  // shot's field applied while brightness is matched; made from the image whose cache key is
  // FShotSourceFrom with field FShotSourceGain.
  TIEBitmap FShotSource;
  qint64 FShotSourceFrom = 0;
  std::optional<TGainField> FShotSourceGain;
  // The target the shots were last aligned to: where an aligned shot has its very pixels (the
  // border it was moved off), matching leaves them, so that painting there changes nothing.
  QImage FShotsTarget;
  // The transform the aligned source was made with, when it is known.
  std::optional<THomography> FAlignedH;
  TPending FPendingShot;
  uint64_t FShotWork = 0;
};

} // namespace Brightloom
