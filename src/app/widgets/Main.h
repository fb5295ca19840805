#pragma once
// The program's one window: the source and target views side by side, the tool bar, the menu
// and the brush controls. It binds them to the image pair (TDocument), which holds the images,
// the history and the saved state; every handler ends its own errors. Its code is split by
// concern: Main.cpp builds it, each Main_*.cpp holds one section below.
#include "app/AlignJob.h"
#include "app/Document.h"
#include "app/GainJob.h"
#include "app/ShotJob.h"
#include "app/widgets/ColorComboBox.h"
#include "imaging/widgets/ImageEnView.h"
#include "imaging/widgets/JVCLHelpers.h"
#include "settings/RecentPairs.h"
#include "support/Helpers.h"
#include "support/Keyboard.h"
#include "support/widgets/VCLHelpers.h"
#include "update/UpdateCheck.h"
#include <QImage>
#include <QPoint>
#include <QRect>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QMenu;
class QUrl;
class QToolButton;

namespace Brightloom {

class TCustomIniFile;
class TJournalKeeper;
class TViewSync;

class TMainForm : public TForm
{
  Q_OBJECT
public:
  // Builds the window and runs FormCreate; the settings are read from and written to Ini.
  // The target is saved by Writer, the image file writer unless one is given (tests give one
  // that fails or waits).
  explicit TMainForm(TCustomIniFile* ini, QWidget* parent = nullptr,
                     TDocument::TWriter writer = nullptr);
  ~TMainForm() override;

  // The image pair and the object that keeps the two views in step.
  const TDocument& Doc() const { return *FDoc; }
  const TJournalKeeper& Journal() const { return *FJournal; }
  TViewSync& ViewSync() { return *FSync; }

  // ---- Brush mark ----
  // The mark is drawn; the first press on the source view and an accepted target show it.
  bool BrushVisible() const { return FBrushVisible; }
  // A stroke is in progress.
  bool Painting() const { return FDoc->Stroking(); }
  // The pointer in client coordinates of the source view: the mark's centre on both views.
  int32_t BrushX() const { return FBrushX; }
  int32_t BrushY() const { return FBrushY; }

  int32_t Radius() const;
  int32_t Feather() const;
  bool BuildBrushCache();
  void InvalidateBrushCache();
  void DrawBrushCached(QPainter& canvas, int32_t cx, int32_t cy);
  void DrawBrush(TImageEnView* v, QPainter& canvas);
  void SourceDrawCanvas(TImageView* sender, QPainter& canvas);
  void TargetDrawCanvas(TImageView* sender, QPainter& canvas);
  void SourceMouseDown(Qt::MouseButton button, TShiftState shift, int32_t x, int32_t y);
  void SourceMouseMove(Qt::MouseButtons buttons, int32_t x, int32_t y);
  void SourceMouseUp(Qt::MouseButton button);
  // The pointer over the target view moves the mark only while the preview is on.
  void TargetMouseMove(int32_t x, int32_t y);
  void BrushSizeChange();
  void BrushFeatherChange();
  void BrushColorChange();
  void BrushTransparencyChange();
  void DualBrushesClick();
  // One dab of the clone brush at image position (bx, by).
  void TransferBrushAt24(int32_t bx, int32_t by);
  void SourceMouseLeave();

  // ---- Edit history ----
  void SetCanUndo(bool value);
  void SetCanRedo(bool value);
  // Starts a stroke: the target's snapshot for undo.
  void SaveUndo();
  void UnDo();
  void ReDo();
  bool GetModified() const;
  // Shows the modified state on the save controls.
  void SetModified(bool value);
  // Ctrl+Z, Ctrl+Y and Ctrl+Shift+Z; [ and ] for the brush size, with Shift for the feather.
  // Key becomes 0 when handled.
  void HandleKey(int& key, TShiftState& shift) override;
  // True when the target may be let go: nothing unsaved, saved now, or the user said No.
  // Cancel raises the silent abort.
  bool SavedIfEdited();

  // ---- View synchronisation ----
  void SyncView(TImageEnView* source, TImageEnView* target);

  // ---- Image pair ----
  void SetCanLoadTarget(bool value);
  // Picks a file (or takes FileName when given, as for a drop or the command line) and loads
  // it as the source or the target, by IEV. True when a file was taken in; a target of
  // another size raises the silent abort after its message.
  bool LoadFile(TImageEnView* iev, const QString& fileName = QString());
  // Asks for a file name and writes the target; true only when it was written. A failure is
  // shown here and leaves the target modified.
  bool Save();
  void SourceLoadBtnClick(const QString& fileName = QString());
  void TargetLoadBtnClick(const QString& fileName = QString());
  void TargetSaveBtnClick();
  void SwapBtnClick();
  void AboutItemClick();
  void KeysItemClick();
  void ShowStatus();

  // ---- Alignment and differences ----
  // Ticked: aligns the source to the target off the GUI thread and paints from the result;
  // unticked: back to the source as loaded. Ticked again while aligning: stops.
  void AlignItemClick();
  // Stops an alignment in progress (Esc); nothing changes.
  void CancelAlign();
  // An alignment (not the estimate after a target load) is in progress.
  bool Aligning() const;
  // The estimate or the alignment has ended: takes its result if it still fits the pair.
  void AlignFinished(const TAlignJob::TResult& result);
  void DifferencesItemClick();
  // Ticked: the brush paints from the source matched to the target's brightness, the field
  // estimated off the GUI thread once per pair (and again after an alignment); remembered.
  void MatchBrightnessItemClick();
  // Estimates the brightness match of the pair as it is now painted from, when matching is on.
  void StartMatching();
  // The estimate has ended: the document takes the field if it is still the same pair.
  void MatchFinished(const TGainJob::TResult& result);
  // Adds the files as shots, asking the usual question about each that looks like another
  // scene; their alignment and the plate follow off the GUI thread.
  void AddShots(const QStringList& files);
  void AddShotsItemClick();
  void RemoveShotItemClick();
  // Keys 1 to 9 and 0 (the clean plate).
  void ChooseShot(int number);
  // Starts what the shots still need: the alignment of those not aligned yet, then the plate.
  void StartShotWork();
  void ShotWorkFinished(const TShotJob::TResult& result);
  void ShowShots();
  // The difference marks over the exposed part of the target view.
  void DrawDifferences(QPainter& canvas);

  // ---- Update check ----
  // The automatic check: asks the update server, offers a newer release.
  bool CheckUpdate();
  // Runs on the first activation only: restores "Auto-Update?" and queues the automatic check.
  void FormActivate();
  // The menu command: the same query off this thread, the item off until the answer is there;
  // says so when there is nothing newer.
  void CheckUpdateItemClick();
  void AutoUpdateItemClick();

  // ---- Window ----
  void FormCreate();
  void FormResize();
  void FormDestroy();
  // Opens the files named on the command line: the first as the source, the second as the
  // target, any more as shots (OpeningOrder), through the same checks as the buttons.
  void OpenFiles(const QStringList& files);
  // At start: offers the unsaved edits of each instance that was not closed properly, until
  // the user restores one. True when the window now shows restored edits.
  bool RestoreEdits();

  // The caption's template.
  static const QString CaptionTemplate;

protected:
  void changeEvent(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

private:
  // ---- Controls ----
  // Each is named as its field (objectName): the window's own, found by that name from outside.
  QFrame* ToolPanel = nullptr;
  QToolButton* SourceLoadBtn = nullptr;
  QToolButton* TargetSaveBtn = nullptr;
  QToolButton* TargetLoadBtn = nullptr;
  QToolButton* SwapBtn = nullptr;
  QToolButton* UndoBtn = nullptr;
  QToolButton* RedoBtn = nullptr;
  QFrame* Panel3 = nullptr;
  TImageEnView* Source = nullptr;
  TImageEnView* Target = nullptr;
  QFrame* Panel1 = nullptr;
  TJvSpinEdit* BrushSize = nullptr;
  TJvSpinEdit* BrushFeather = nullptr;
  TColorComboBox* BrushColor = nullptr;
  TJvSpinEdit* BrushTransparency = nullptr;
  QCheckBox* DualBrushes = nullptr;

  QMenu* FileMenu = nullptr;
  QMenu* eDITmENU = nullptr;
  QMenu* ViewMenu = nullptr;
  QMenu* OptionsMenu = nullptr;
  QMenu* HelpMenu = nullptr;
  QMenu* RecentMenu = nullptr;
  QAction* OpenSourceFileItem = nullptr;
  QAction* OpenTargetFileItem = nullptr;
  QAction* SaveOutputFileItem = nullptr;
  QAction* ExitItem = nullptr;
  QAction* UndoItem = nullptr;
  QAction* RedoItem = nullptr;
  QAction* AlignItem = nullptr;
  QAction* DifferencesItem = nullptr;
  QAction* MatchBrightnessItem = nullptr;
  QAction* AddShotsItem = nullptr;
  QAction* RemoveShotItem = nullptr;
  QAction* PlateItem = nullptr; // "Paint from Clean Plate"
  QAction* AutoUpdateItem = nullptr;
  QAction* CheckUpdateItem = nullptr;
  QAction* AboutItem = nullptr;
  QAction* ZoomInItem = nullptr;
  QAction* ZoomOutItem = nullptr;
  QAction* FitItem = nullptr;
  QAction* ActualPixelsItem = nullptr;
  // "Preview Source in Brush": the target's mark shows what a dab there would leave.
  QAction* PreviewSourceItem = nullptr;
  QAction* KeysItem = nullptr;

  // Status bar: zoom, image size, pointer position over the image, modified state.
  QLabel* ZoomStatus = nullptr;
  QLabel* SizeStatus = nullptr;
  QLabel* PointerStatus = nullptr;
  QLabel* ModifiedStatus = nullptr;
  QLabel* ShotStatus = nullptr; // the shot the brush paints from

  void BuildControls();
  void BuildMenu();
  void BindDocument();
  void BindAlignment();
  void BindShots();
  // The alignment items follow the document: enabled with a pair, ticked as it paints.
  void ShowAlignment();
  void SetBusy(bool busy);
  // The Edit menu is open to use with a pair to align or a step to undo or redo.
  void ShowEditMenu();
  bool DualBrushCondition() const;
  // The target view's mark shows the preview.
  bool PreviewsSource() const;
  // The dab of the current brush at image position (bx, by).
  TDab DabAt(int32_t bx, int32_t by) const;
  // The pointer is at client point (x, y) of either view.
  void PointTo(int32_t x, int32_t y);
  // The client rectangle the mark covers on both views; empty while it is not drawn.
  QRect MarkRect() const;
  // Repaints where the mark was last drawn and where it is now, on both views: a whole view
  // redrawn on every pointer move would cost more than the dab.
  void RepaintMark();
  // Inside the target's disc of radius R: the target as a dab at the mark would leave it.
  void DrawPreview(QPainter& canvas, int32_t r);
  // Runs a handler's work; an error ends it here (the silent abort quietly, others in a box).
  static void Handled(const std::function<void()>& work);
  // Starts the document's load of Side and waits for it with the window repainting and a busy
  // pointer; the caller then takes it in with EndLoad.
  void LoadInBackground(TDocument::TSide side, const QString& fileName);
  // Runs Restore (a journal keeper's) on a worker thread while the window says it is restoring
  // the edits of Name, repaints and takes no input; raises what Restore raised.
  void RestoreOffThread(const QString& name, const std::function<void()>& restore);
  // While a load runs, says in the status bar that FileName was not opened, and is true.
  bool RefusedWhileLoading(const QString& fileName);
  // Takes the finished load in (EndLoad), then repeats a refusal made while it ran.
  TTargetLoad FinishLoad();
  // Writes the target on the document's writer thread while the window repaints, input held
  // back; EndSave then takes the outcome.
  void SaveInBackground(const QString& fileName, int fileType);
  bool LoadSource(const QString& fileName);
  bool LoadTarget(const QString& fileName);
  void ShowTargetAccepted(bool accepted);
  // The open pair goes first in the recent pairs.
  void RememberPair();
  // The recent pairs whose files still exist; the others leave the list, with a word in the
  // status bar.
  QList<TRecentPair> RecentPairs();
  void ShowRecentPairs();
  void OpenRecentPair(const TRecentPair& pair);
  // Files dropped on View: one loads that side, two load source then target.
  void DropFiles(TImageEnView* view, const QList<QUrl>& urls);

  TCustomIniFile* FIni;
  std::unique_ptr<TDocument> FDoc;
  // Goes before the document it listens to.
  std::unique_ptr<TJournalKeeper> FJournal;
  // What was refused while the running load waited, to be told once it is taken in.
  QString FRefusedLoad;
  std::unique_ptr<TViewSync> FSync;
  bool FBrushVisible = false;
  int32_t FBrushX = 0;
  int32_t FBrushY = 0;
  // The cached disc; null until first needed and after every invalidation.
  QImage FBrushBMP;
  // Where the mark was last asked to be drawn (client coordinates of both views).
  QRect FMarkRect;
  std::unique_ptr<TAlignJob> FAlignJob;
  std::unique_ptr<TGainJob> FGainJob;
  std::unique_ptr<TShotJob> FShotJob;
  std::unique_ptr<TUpdateCheck> FManualCheck;
  QAction* FCancelAlign = nullptr; // Esc while aligning
  bool FBusy = false;
  bool FDestroyed = false;
  // A close asked for while a save runs: done once the save has succeeded.
  bool FCloseAfterSave = false;
  bool FActivateHandled = false;
  // The pointer is over the source view (the mark is hidden elsewhere), at this image pixel.
  bool FPointerOver = true;
  std::optional<QPoint> FPointerAt;
};

} // namespace Brightloom
