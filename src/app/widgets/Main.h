#pragma once
// The program's one window: the source and target views side by side, the tool bar, the menu
// and the brush controls, with the painting, edit history, view synchronisation and file work.
#include "app/widgets/ColorComboBox.h"
#include "imaging/widgets/ImageEnView.h"
#include "imaging/widgets/JVCLHelpers.h"
#include "support/Helpers.h"
#include "support/Keyboard.h"
#include "support/Timer.h"
#include "support/widgets/VCLHelpers.h"
#include <QImage>
#include <QPoint>
#include <memory>

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QMenu;
class QToolButton;

namespace Brightloom {

class TUndoStore;
class TCustomIniFile;

class TMainForm : public TForm
{
  Q_OBJECT
public:
  // Builds the window and runs FormCreate; the settings are read from and written to Ini.
  explicit TMainForm(TCustomIniFile* ini, QWidget* parent = nullptr);
  ~TMainForm() override;

  // ---- Controls ----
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
  TTimer* Timer = nullptr;

  QMenu* FileMenu = nullptr;
  QMenu* eDITmENU = nullptr;
  QMenu* ViewMenu = nullptr;
  QMenu* OptionsMenu = nullptr;
  QMenu* HelpMenu = nullptr;
  QAction* OpenSourceFileItem = nullptr;
  QAction* OpenTargetFileItem = nullptr;
  QAction* SaveOutputFileItem = nullptr;
  QAction* ExitItem = nullptr;
  QAction* UndoItem = nullptr;
  QAction* RedoItem = nullptr;
  QAction* AutoUpdateItem = nullptr;
  QAction* CheckUpdateItem = nullptr;
  QAction* AboutItem = nullptr;
  QAction* ZoomInItem = nullptr;
  QAction* ZoomOutItem = nullptr;
  QAction* FitItem = nullptr;
  QAction* ActualPixelsItem = nullptr;
  QAction* KeysItem = nullptr;

  // Status bar: zoom, image size, pointer position over the image, modified state.
  QLabel* ZoomStatus = nullptr;
  QLabel* SizeStatus = nullptr;
  QLabel* PointerStatus = nullptr;
  QLabel* ModifiedStatus = nullptr;

  // ---- Brush mark ----
  bool BrushVisible = false;
  bool Painting = false;
  int32_t BrushX = 0;
  int32_t BrushY = 0;
  // The cached disc; null until first needed and after every invalidation.
  QImage BrushBMP;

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
  void BrushSizeChange();
  void BrushFeatherChange();
  void BrushColorChange();
  void BrushTransparencyChange();
  void DualBrushesClick();
  // One dab of the clone brush at image position (bx, by), and the repaint of what it changed.
  void TransferBrushAt24(int32_t bx, int32_t by);
  // The dabs of the stroke from its last dab on to image position At, one repaint for all.
  void StrokeTo(QPoint at);
  void SourceMouseLeave();

  // ---- Edit history ----
  TUndoStore& Undo() { return *FUndo; }
  void SetCanUndo(bool value);
  void SetCanRedo(bool value);
  void SaveUndo(bool modified);
  void UnDo();
  void ReDo();
  bool GetModified() const;
  void SetModified(bool value);
  // Ctrl+Z, Ctrl+Y and Ctrl+Shift+Z; [ and ] for the brush size, with Shift for the feather.
  // Key becomes 0 when handled.
  void HandleKey(int& key, TShiftState& shift) override;
  bool SavedIfEdited();

  // ---- View synchronisation ----
  uint32_t ChangeCount = 0;
  TImageEnView* ChangedView = nullptr;
  void SyncView(TImageEnView* source, TImageEnView* target);
  void SourceViewChange(TImageView* sender, int change);
  void TargetViewChange(TImageView* sender, int change);
  void TimerTimer();

  // ---- Image pair ----
  void SetCanLoadTarget(bool value);
  // Picks a file (or takes FileName when given, as for a drop or the command line) and loads it
  // into IEV; with a non-empty ReqSize the file must have exactly that size.
  bool LoadFile(TImageEnView* iev, const TSize& reqSize, const QString& fileName = QString());
  bool Save();
  void SourceLoadBtnClick(const QString& fileName = QString());
  void TargetLoadBtnClick(const QString& fileName = QString());
  void TargetSaveBtnClick();
  void SwapBtnClick();
  void AboutItemClick();
  void KeysItemClick();
  void ShowStatus();

  // ---- Update check ----
  // The automatic check: asks the update server, offers a newer release.
  bool CheckUpdate();
  // Runs on the first activation only: restores "Auto-Update?" and queues the automatic check.
  void FormActivate();
  void CheckUpdateItemClick();
  void AutoUpdateItemClick();

  // ---- Window ----
  void FormCreate();
  void FormResize();
  void FormDestroy();
  // Opens the files named on the command line: the first as the source, the second as the
  // target, through the same checks as the buttons.
  void OpenFiles(const QStringList& files);

  // The caption's template.
  static const QString CaptionTemplate;

protected:
  void changeEvent(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

private:
  void BuildControls();
  void BuildMenu();
  bool DualBrushCondition() const;
  void ClearHistory();
  void FollowView(const QString& handler, TImageEnView* from, TImageEnView* to);

  TCustomIniFile* FIni;
  std::unique_ptr<TUndoStore> FUndo;
  bool FDestroyed = false;
  bool FActivateHandled = false;
  // Where the stroke's last dab went, in image pixels.
  QPoint FStrokeAt;
  // The pointer is over the source view (the mark is hidden elsewhere), at this image pixel.
  bool FPointerOver = true;
  QPoint FPointerAt;
};

} // namespace Brightloom
