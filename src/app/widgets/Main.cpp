#include "app/widgets/Main.h"
#include "app/BrushMark.h"
#include "app/Caption.h"
#include "app/DifferenceMarks.h"
#include "app/Journal.h"
#include "app/JournalFiles.h"
#include "app/JournalKeeper.h"
#include "app/SaveName.h"
#include "app/StatusTexts.h"
#include "app/widgets/Common.h"
#include "app/widgets/ViewSync.h"
#include "imaging/CloneBrush.h"
#include "imaging/ImageEnFuncs.h"
#include "platform/ImageIO.h"
#include "settings/IniFiles.h"
#include "settings/RecentPairs.h"
#include "support/DateUtils.h"
#include "support/Debugging.h"
#include "support/FileFuncs.h"
#include "support/FileHelpers.h"
#include "support/Types.h"
#include "support/VCLFuncs.h"
#include "support/widgets/Application.h"
#include "support/widgets/Dialogs.h"
#include "support/widgets/FlowLayout.h"
#include "support/widgets/Prompts.h"
#include "update/AutoUpdate.h"
#include "update/CommandLine.h"
#include "update/UpdateCheck.h"
#include "update/widgets/UpdateDialogs.h"
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDate>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QRegion>
#include <QScopeGuard>
#include <QStatusBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>
#include <future>
#include <thread>
#include <utility>

// The icons live in this static library; their resources must be registered by hand.
static void InitIconResources()
{
  Q_INIT_RESOURCE(Icons);
}

namespace Brightloom {

namespace {

const QString Config = QStringLiteral("CONFIG");

// The image types the open and save dialogs offer, in the user's language.
QString OpenFilter()
{
  return QCoreApplication::translate(
      "Brightloom::TMainForm",
      "All images (*.jpg *.jpeg *.png *.bmp *.gif *.tif *.tiff *.webp *.heic *.heif *.avif);;"
      "JPEG (*.jpg *.jpeg);;PNG (*.png);;Bitmap (*.bmp);;GIF (*.gif);;TIFF (*.tif *.tiff);;"
      "WebP (*.webp);;HEIF (*.heic *.heif);;AVIF (*.avif)");
}

QString SaveFilter()
{
  return QCoreApplication::translate(
      "Brightloom::TMainForm",
      "JPEG (*.jpg *.jpeg);;PNG (*.png);;Bitmap (*.bmp);;TIFF (*.tif *.tiff);;WebP (*.webp);;"
      "HEIF (*.heic *.heif);;AVIF (*.avif);;All files (*)");
}

// The save dialog's entry for a file type, so that it opens on the type being edited.
QString SaveFilterEntry(int fileType)
{
  const QString ext = QString::fromLatin1(FormatOfFileType(fileType));
  if (ext.isEmpty()) return QString();
  for (const QString& entry : SaveFilter().split(QStringLiteral(";;")))
    if (entry.contains(QStringLiteral("*.") +
                       (ext == QLatin1String("jpeg") ? QStringLiteral("jpg") : ext)))
      return entry;
  return QString();
}

int ImageFormatOfName(const QString& name)
{
  return ImageFormatOfExt(QFileInfo(name).suffix());
}

int CurrentYear()
{
  int y = 0, m = 0, d = 0;
  TryDecodeDate(TODAY(), y, m, d);
  return y;
}

} // namespace

const QString TMainForm::CaptionTemplate =
    QStringLiteral("Stampwise vX.YY (C)2026,YYYY Brightloom");

TMainForm::TMainForm(TCustomIniFile* ini, QWidget* parent, TDocument::TWriter writer)
    : TForm(parent), FIni(ini)
{
  InitIconResources();
  BuildControls();
  BuildMenu();
  FDoc = std::make_unique<TDocument>(std::move(writer));
  // Every edit is journalled, so that a crash loses at most the stroke being painted.
  FJournal = std::make_unique<TJournalKeeper>(*FDoc, JournalFolder());
  FSync = std::make_unique<TViewSync>(Source, Target);
  // The zoom in the status bar follows every view change.
  for (TImageEnView* v : {Source, Target})
    v->OnViewChange = [this, follow = std::move(v->OnViewChange)](TImageView* sender, int change) {
      follow(sender, change);
      ShowStatus();
    };
  BindDocument();
  BindAlignment();
  BindShots();
  if (!MainForm()) SetMainForm(this);
  FormCreate();
}

TMainForm::~TMainForm()
{
  // Normally done when the close was accepted; a destructor must not raise.
  try {
    FormDestroy();
  } catch (const std::exception& e) {
    Debugging::OutputDebugString(QStringLiteral("Settings not stored: ") +
                                 QString::fromUtf8(e.what()));
  }
  if (MainForm() == this) SetMainForm(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Layout

namespace {

QToolButton* MakeButton(QWidget* parent, const char* objectName, const QString& icon,
                        const QString& hint)
{
  auto* b = new QToolButton(parent);
  b->setObjectName(QString::fromLatin1(objectName));
  b->setIcon(QIcon(QStringLiteral(":/icons/") + icon + QStringLiteral(".svg")));
  b->setIconSize(QSize(40, 40));
  b->setFixedSize(48, 48);
  b->setAutoRaise(true);
  if (!hint.isEmpty()) b->setToolTip(hint);
  return b;
}

TShiftState ShiftOfButtons(Qt::MouseButtons bs)
{
  TShiftState s;
  if (bs & Qt::LeftButton) s |= ssLeft;
  if (bs & Qt::RightButton) s |= ssRight;
  if (bs & Qt::MiddleButton) s |= ssMiddle;
  return s;
}

} // namespace

void TMainForm::BuildControls()
{
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  ToolPanel = new QFrame(central);
  ToolPanel->setObjectName(QStringLiteral("ToolPanel"));
  ToolPanel->setFixedHeight(66);
  SourceLoadBtn =
      MakeButton(ToolPanel, "SourceLoadBtn", QStringLiteral("Load"), tr("Load Source Image"));
  TargetSaveBtn =
      MakeButton(ToolPanel, "TargetSaveBtn", QStringLiteral("Save"), tr("Save Target Image"));
  TargetLoadBtn = MakeButton(ToolPanel, "TargetLoadBtn", QStringLiteral("Load"), QString());
  SwapBtn = MakeButton(ToolPanel, "SwapBtn", QStringLiteral("Swap"), tr("Swap Images"));
  UndoBtn = MakeButton(ToolPanel, "UndoBtn", QStringLiteral("Undo"), tr("Undo Last Edit"));
  RedoBtn = MakeButton(ToolPanel, "RedoBtn", QStringLiteral("Redo"), tr("Redo Last Undo"));
  TargetSaveBtn->setEnabled(false);
  TargetLoadBtn->setEnabled(false);
  for (QToolButton* b : {SwapBtn, UndoBtn, RedoBtn}) b->setVisible(false);
  UndoBtn->setEnabled(false);
  RedoBtn->setEnabled(false);
  // Source on the left, the history in the middle, target on the right, at any width: the two
  // side columns share one width, so the middle group stays centred.
  auto* tools = new QGridLayout(ToolPanel);
  tools->setContentsMargins(8, 0, 8, 0);
  tools->setSpacing(0);
  auto* left = new QVBoxLayout;
  left->setContentsMargins(0, 8, 0, 0);
  left->addWidget(SourceLoadBtn, 0, Qt::AlignLeft);
  left->addStretch();
  // The three middle buttons do not align with margins, so they stand edge to edge.
  auto* middle = new QWidget(ToolPanel);
  middle->setFixedSize(3 * 48, 66);
  for (QToolButton* b : {UndoBtn, SwapBtn, RedoBtn}) b->setParent(middle);
  UndoBtn->move(0, 9);
  SwapBtn->move(48, 9);
  RedoBtn->move(96, 7);
  auto* right = new QHBoxLayout;
  right->setContentsMargins(0, 8, 0, 0);
  right->setSpacing(8 + 8);
  right->addStretch();
  right->addWidget(TargetLoadBtn, 0, Qt::AlignTop);
  right->addWidget(TargetSaveBtn, 0, Qt::AlignTop);
  tools->addLayout(left, 0, 0);
  tools->addWidget(middle, 0, 1);
  tools->addLayout(right, 0, 2);
  tools->setColumnStretch(0, 1);
  tools->setColumnStretch(2, 1);
  tools->setColumnMinimumWidth(0, 2 * 48 + 16);
  tools->setColumnMinimumWidth(2, 2 * 48 + 16);
  layout->addWidget(ToolPanel);

  Panel3 = new QFrame(central);
  Panel3->setObjectName(QStringLiteral("Panel3"));
  Source = new TImageEnView(Panel3);
  Source->setObjectName(QStringLiteral("Source"));
  Target = new TImageEnView(Panel3);
  Target->setObjectName(QStringLiteral("Target"));
  for (TImageEnView* v : {Source, Target}) {
    v->setAcceptDrops(true);
    v->viewport()->setAcceptDrops(true);
    v->viewport()->installEventFilter(this);
  }
  layout->addWidget(Panel3, 1);

  Panel1 = new QFrame(central);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  // The brush controls wrap onto a second row when the window is narrow (or the labels long);
  // a label never leaves its field.
  auto* brush = new TFlowLayout(Panel1, 8);
  brush->setContentsMargins(16, 8, 16, 8);
  brush->AddKeptWithNext(new QLabel(tr("Brish Size:"), Panel1));
  BrushSize = new TJvSpinEdit(Panel1);
  BrushSize->setObjectName(QStringLiteral("BrushSize"));
  BrushSize->setFixedSize(49, 23);
  BrushSize->setAlignment(Qt::AlignRight);
  TJvSpinEditHelper::SetRange(*BrushSize, 5, 30, 5);
  brush->addWidget(BrushSize);
  brush->AddKeptWithNext(new QLabel(tr("Feather:"), Panel1));
  BrushFeather = new TJvSpinEdit(Panel1);
  BrushFeather->setObjectName(QStringLiteral("BrushFeather"));
  BrushFeather->setFixedSize(49, 23);
  TJvSpinEditHelper::SetRange(*BrushFeather, 5, 30, 5);
  brush->addWidget(BrushFeather);
  brush->AddKeptWithNext(new QLabel(tr("Brush Colour:"), Panel1));
  BrushColor = new TColorComboBox(Panel1);
  BrushColor->setObjectName(QStringLiteral("BrushColor"));
  BrushColor->setFixedSize(151, 22);
  brush->addWidget(BrushColor);
  brush->AddKeptWithNext(new QLabel(tr("Brush Transparency:"), Panel1));
  BrushTransparency = new TJvSpinEdit(Panel1);
  BrushTransparency->setObjectName(QStringLiteral("BrushTransparency"));
  BrushTransparency->setFixedSize(55, 23);
  TJvSpinEditHelper::SetRange(*BrushTransparency, 0, 100, 50);
  brush->addWidget(BrushTransparency);
  DualBrushes = new QCheckBox(tr("Dual Brushes?"), Panel1);
  DualBrushes->setObjectName(QStringLiteral("DualBrushes"));
  DualBrushes->setChecked(true);
  brush->addWidget(DualBrushes);
  layout->addWidget(Panel1);
  setCentralWidget(central);
  ToolPanel->installEventFilter(this);
  Panel3->installEventFilter(this);

  // Handlers.
  // Every handler ends its own errors, so none reaches the event loop.
  connect(SourceLoadBtn, &QToolButton::clicked, this, [this] { SourceLoadBtnClick(); });
  connect(TargetLoadBtn, &QToolButton::clicked, this, [this] { TargetLoadBtnClick(); });
  connect(TargetSaveBtn, &QToolButton::clicked, this, &TMainForm::TargetSaveBtnClick);
  connect(SwapBtn, &QToolButton::clicked, this, &TMainForm::SwapBtnClick);
  connect(UndoBtn, &QToolButton::clicked, this, &TMainForm::UnDo);
  connect(RedoBtn, &QToolButton::clicked, this, &TMainForm::ReDo);
  BrushSize->OnChange = [this](QObject*) { Handled([this] { BrushSizeChange(); }); };
  BrushFeather->OnChange = [this](QObject*) { Handled([this] { BrushFeatherChange(); }); };
  connect(BrushColor, &TColorComboBox::Change, this,
          [this] { Handled([this] { BrushColorChange(); }); });
  BrushTransparency->OnChange = [this](QObject*) {
    Handled([this] { BrushTransparencyChange(); });
  };
  connect(DualBrushes, &QCheckBox::clicked, this,
          [this] { Handled([this] { DualBrushesClick(); }); });
  Source->OnDrawCanvas = [this](TImageView* v, QPainter& c) { SourceDrawCanvas(v, c); };
  Target->OnDrawCanvas = [this](TImageView* v, QPainter& c) { TargetDrawCanvas(v, c); };
  Source->OnMouseDown = [this](TImageView*, Qt::MouseButton b, Qt::MouseButtons bs,
                               Qt::KeyboardModifiers m, int x, int y) {
    SourceMouseDown(b, ShiftStateOf(m) | ShiftOfButtons(bs), x, y);
  };
  Source->OnMouseMove = [this](TImageView*, Qt::MouseButton, Qt::MouseButtons bs,
                               Qt::KeyboardModifiers, int x, int y) { SourceMouseMove(bs, x, y); };
  Source->OnMouseUp = [this](TImageView*, Qt::MouseButton b, Qt::MouseButtons,
                             Qt::KeyboardModifiers, int, int) { SourceMouseUp(b); };
  Source->OnMouseLeave = [this](TImageView*) { SourceMouseLeave(); };
  Target->OnMouseMove = [this](TImageView*, Qt::MouseButton, Qt::MouseButtons,
                               Qt::KeyboardModifiers, int x, int y) { TargetMouseMove(x, y); };
  Target->OnMouseLeave = [this](TImageView*) { SourceMouseLeave(); };

  ZoomStatus = new QLabel(this);
  SizeStatus = new QLabel(this);
  PointerStatus = new QLabel(this);
  ModifiedStatus = new QLabel(this);
  ShotStatus = new QLabel(this);
  for (QLabel* l : {ShotStatus, ZoomStatus, SizeStatus, PointerStatus, ModifiedStatus}) {
    l->setMinimumWidth(90);
    statusBar()->addPermanentWidget(l);
  }
}

void TMainForm::BuildMenu()
{
  FileMenu = menuBar()->addMenu(tr("&File"));
  OpenSourceFileItem = FileMenu->addAction(tr("&Open Source File"));
  OpenSourceFileItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  OpenTargetFileItem = FileMenu->addAction(tr("Open &Target File"));
  OpenTargetFileItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
  OpenTargetFileItem->setEnabled(false);
  RecentMenu = FileMenu->addMenu(tr("Open &Recent"));
  connect(RecentMenu, &QMenu::aboutToShow, this,
          [this] { Handled([this] { ShowRecentPairs(); }); });
  SaveOutputFileItem = FileMenu->addAction(tr("&Save Output File"));
  SaveOutputFileItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  SaveOutputFileItem->setEnabled(false);
  FileMenu->addSeparator();
  ExitItem = FileMenu->addAction(tr("E&xit"));
  ExitItem->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::CTRL | Qt::Key_Q)});

  eDITmENU = menuBar()->addMenu(tr("&Edit"));
  UndoItem = eDITmENU->addAction(tr("Undo"));
  UndoItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
  UndoItem->setEnabled(false);
  RedoItem = eDITmENU->addAction(tr("Redo"));
  RedoItem->setShortcuts(
      {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
  RedoItem->setEnabled(false);
  eDITmENU->menuAction()->setEnabled(false);

  // The zoom keys act on the source view; the target follows as for any view change.
  ViewMenu = menuBar()->addMenu(tr("&View"));
  ZoomInItem = ViewMenu->addAction(tr("Zoom &In"));
  ZoomInItem->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Plus),
                            QKeySequence(Qt::CTRL | Qt::Key_Equal)}); // + without Shift
  ZoomOutItem = ViewMenu->addAction(tr("Zoom &Out"));
  ZoomOutItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus));
  FitItem = ViewMenu->addAction(tr("&Fit in Window"));
  FitItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
  ActualPixelsItem = ViewMenu->addAction(tr("&Actual Pixels"));
  ActualPixelsItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_1));
  connect(ZoomInItem, &QAction::triggered, this, [this] { Source->ZoomStep(1); });
  connect(ZoomOutItem, &QAction::triggered, this, [this] { Source->ZoomStep(-1); });
  connect(FitItem, &QAction::triggered, this, [this] { Source->Fit(); });
  connect(ActualPixelsItem, &QAction::triggered, this, [this] { Source->SetZoom(100); });
  ViewMenu->addSeparator();
  PreviewSourceItem = ViewMenu->addAction(tr("Preview Source in Brush"));
  PreviewSourceItem->setCheckable(true);
  PreviewSourceItem->setChecked(true);
  connect(PreviewSourceItem, &QAction::toggled, this, [this](bool on) {
    // Without the preview the pointer over the target shows no mark, as before.
    if (!on && Target->viewport()->underMouse()) FPointerOver = false;
    RepaintMark();
  });

  // "Auto-Update?" gets its click handler only on the first activation (FormActivate).
  OptionsMenu = menuBar()->addMenu(tr("&Options"));
  AutoUpdateItem = OptionsMenu->addAction(tr("Auto-Update?"));
  AutoUpdateItem->setCheckable(true);
  CheckUpdateItem = OptionsMenu->addAction(tr("Check for Update"));

  HelpMenu = menuBar()->addMenu(tr("&Help"));
  KeysItem = HelpMenu->addAction(tr("&Keyboard"));
  KeysItem->setShortcut(QKeySequence(Qt::Key_F1));
  AboutItem = HelpMenu->addAction(tr("&About"));

  for (QAction* a : {OpenSourceFileItem, OpenTargetFileItem, SaveOutputFileItem, ExitItem, UndoItem,
                     RedoItem, ZoomInItem, ZoomOutItem, FitItem, ActualPixelsItem, KeysItem})
    addAction(a); // shortcuts work while the menu bar is hidden too
  connect(OpenSourceFileItem, &QAction::triggered, this, [this] { SourceLoadBtnClick(); });
  connect(OpenTargetFileItem, &QAction::triggered, this, [this] { TargetLoadBtnClick(); });
  connect(SaveOutputFileItem, &QAction::triggered, this, &TMainForm::TargetSaveBtnClick);
  connect(ExitItem, &QAction::triggered, this, &QWidget::close);
  connect(UndoItem, &QAction::triggered, this, &TMainForm::UnDo);
  connect(RedoItem, &QAction::triggered, this, &TMainForm::ReDo);
  connect(AboutItem, &QAction::triggered, this, [this] { Handled([this] { AboutItemClick(); }); });
  connect(KeysItem, &QAction::triggered, this, [this] { Handled([this] { KeysItemClick(); }); });
  connect(CheckUpdateItem, &QAction::triggered, this,
          [this] { Handled([this] { CheckUpdateItemClick(); }); });
}

void TMainForm::BindDocument()
{
  TDocument* d = FDoc.get();
  connect(d, &TDocument::ModifiedChanged, this, &TMainForm::SetModified);
  connect(d, &TDocument::CanUndoChanged, this, &TMainForm::SetCanUndo);
  connect(d, &TDocument::CanRedoChanged, this, &TMainForm::SetCanRedo);
  // Editing goes on; the user only learns that a crash would now lose it.
  connect(FJournal.get(), &TJournalKeeper::Failed, this, [this](const QString& reason) {
    statusBar()->showMessage(tr("Edits are not being kept safe: %1").arg(reason));
  });
  // Only the changed part is redrawn: a whole refresh rebuilds the reduced copy of a large
  // photo on every mouse move.
  // The preview under the mark shows the target as it is now.
  connect(d, &TDocument::TargetChanged, this, [this](const QRect& r) {
    Target->UpdateRect(r);
    if (PreviewsSource()) Target->viewport()->update(FMarkRect);
  });
  connect(d, &TDocument::NewImage, this, [this](TDocument::TSide side) {
    if (side == TDocument::sdSource) {
      Source->ShowBitmap(FDoc->Shown(side), !FDoc->HasSource() && !FDoc->ShowsPreview(side));
      SetCanLoadTarget(FDoc->HasSource());
    } else {
      Target->ShowBitmap(FDoc->Shown(side), !FDoc->HasTarget() && !FDoc->ShowsPreview(side) &&
                                                !FDoc->AwaitingConfirmation());
    }
    ShowStatus();
  });
  Source->ShowBitmap(FDoc->Source(), true);
  Target->ShowBitmap(FDoc->Target(), true);
}

void TMainForm::Handled(const std::function<void()>& work)
{
  CallGuarded([&] {
    work();
    return true;
  });
}

// ---------------------------------------------------------------------------------------------
// Brush mark

int32_t TMainForm::Radius() const
{
  return Brightloom::Radius(BrushSize->Value());
}

int32_t TMainForm::Feather() const
{
  return Brightloom::Feather(BrushFeather->Value());
}

bool TMainForm::BuildBrushCache()
{
  QImage disc =
      BuildBrushImage(BrushSize->Value(), BrushTransparency->Value(), BrushColor->Color());
  if (disc.isNull()) return false;
  FBrushBMP = std::move(disc);
  return true;
}

void TMainForm::InvalidateBrushCache()
{
  FBrushBMP = QImage();
  RepaintMark();
}

TDab TMainForm::DabAt(int32_t bx, int32_t by) const
{
  return {BrushSize->Value(), BrushFeather->Value(), Source->Zoom(), bx, by};
}

bool TMainForm::PreviewsSource() const
{
  return PreviewSourceItem->isChecked() && DualBrushCondition();
}

QRect TMainForm::MarkRect() const
{
  if (!FBrushVisible || !FPointerOver) return QRect();
  // The outline is drawn a pixel outside the radius; one more for its rounding. Client
  // points and the control's range keep this far from overflow, so it cannot raise in a
  // mouse handler.
  const int r = int(std::ceil(BrushSize->Value())) + 2;
  return QRect(QPoint(FBrushX, FBrushY), QSize(1, 1)).adjusted(-r, -r, r, r);
}

void TMainForm::RepaintMark()
{
  const QRect now = MarkRect();
  for (TImageEnView* v : {Source, Target}) {
    v->viewport()->update(FMarkRect);
    v->viewport()->update(now);
  }
  FMarkRect = now;
}

void TMainForm::DrawPreview(QPainter& canvas, int32_t r)
{
  const TDabPreview preview =
      FDoc->PreviewDab(DabAt(Source->XScr2Bmp(FBrushX), Source->YScr2Bmp(FBrushY)));
  if (preview.IsEmpty()) return;
  canvas.save();
  const auto restore = qScopeGuard([&] { canvas.restore(); });
  canvas.setClipRegion(
      QRegion(QRect(CheckedSub(FBrushX, r), CheckedSub(FBrushY, r), CheckedAdd(CheckedMul(2, r), 1),
                    CheckedAdd(CheckedMul(2, r), 1)),
              QRegion::Ellipse),
      Qt::IntersectClip);
  Target->DrawPatch(canvas, preview.Image, preview.Rect.topLeft());
}

void TMainForm::DrawBrushCached(QPainter& canvas, int32_t cx, int32_t cy)
{
  if (FBrushBMP.isNull() && !BuildBrushCache()) return;
  const int32_t r = FBrushBMP.width() / 2;
  canvas.setCompositionMode(QPainter::CompositionMode_SourceOver);
  canvas.drawImage(QPoint(CheckedSub(cx, r), CheckedSub(cy, r)), FBrushBMP);
}

void TMainForm::DrawBrush(TImageEnView* v, QPainter& canvas)
{
  const TIEBitmap& image = v->Shown();
  // Nothing over a blank placeholder: there is no image to aim at.
  const bool real = v == Source ? FDoc->HasSource() : FDoc->HasTarget();
  if (!FBrushVisible || !FPointerOver || !real || image.IsEmpty()) return;
  const TEdgeRect imgR = TEdgeRect::Normalized(
      v->XBmp2Scr(0), v->YBmp2Scr(0), v->XBmp2Scr(image.Width()), v->YBmp2Scr(image.Height()));
  const int32_t r = Radius();
  const TEdgeRect brushR = BrushRect(FBrushX, FBrushY, r);
  if (imgR.Intersect(brushR).IsEmpty()) return;
  canvas.save();
  const auto restore = qScopeGuard([&] { canvas.restore(); });
  canvas.setClipRect(QRect(QPoint(imgR.Left, imgR.Top), QPoint(imgR.Right - 1, imgR.Bottom - 1)),
                     Qt::IntersectClip);
  // The target's mark shows what a dab here would leave instead of the tinted disc, and with
  // it how much is painted: only the outline is drawn over it.
  const bool preview = v == Target && PreviewSourceItem->isChecked();
  if (preview)
    DrawPreview(canvas, r);
  else
    DrawBrushCached(canvas, FBrushX, FBrushY);
  canvas.setPen(QPen(BrushColor->Color(), 0));
  canvas.setBrush(Qt::NoBrush);
  canvas.drawEllipse(QPoint(FBrushX, FBrushY), r, r);
  // Zoomed out, a dab paints less than the mark covers: show how much.
  const int32_t painted =
      PaintedOutlineRadius(BrushSize->Value(), BrushFeather->Value(), v->Zoom());
  if (painted > 0 && !preview) {
    canvas.setPen(QPen(BrushColor->Color(), 0, Qt::DashLine));
    canvas.drawEllipse(QPoint(FBrushX, FBrushY), painted, painted);
  }
}

bool TMainForm::DualBrushCondition() const
{
  return DualBrushes && !DualBrushes->isHidden() && DualBrushes->isEnabled() &&
         DualBrushes->isChecked();
}

namespace {
// Paint hooks run inside the views' paint cycle, where a message box would only bring the
// next paint: a mark that cannot be drawn is left out and reported to the debug channel.
template <typename F> void Painted(F&& draw)
{
  try {
    draw();
  } catch (const std::exception& e) {
    StdOutputDebugStr(QStringLiteral("Brush mark not drawn: ") + QString::fromUtf8(e.what()));
  }
}
} // namespace

void TMainForm::SourceDrawCanvas(TImageView*, QPainter& canvas)
{
  Painted([&] { DrawBrush(Source, canvas); });
}

void TMainForm::TargetDrawCanvas(TImageView*, QPainter& canvas)
{
  Painted([&] { DrawDifferences(canvas); });
  if (DualBrushCondition()) Painted([&] { DrawBrush(Target, canvas); });
}

void TMainForm::TransferBrushAt24(int32_t bx, int32_t by)
{
  FDoc->Dab(DabAt(bx, by));
}

void TMainForm::SourceMouseDown(Qt::MouseButton button, TShiftState, int32_t x, int32_t y)
{
  if (button != Qt::LeftButton) return;
  Handled([&] {
    SaveUndo();
    FBrushX = x;
    FBrushY = y;
    FBrushVisible = true;
    TransferBrushAt24(Source->XScr2Bmp(x), Source->YScr2Bmp(y));
    RepaintMark();
  });
}

void TMainForm::PointTo(int32_t x, int32_t y)
{
  FBrushX = x;
  FBrushY = y;
  FPointerOver = true;
  FPointerAt = QPoint(Source->XScr2Bmp(x), Source->YScr2Bmp(y));
  ShowStatus();
  if (FBrushVisible) RepaintMark();
}

void TMainForm::SourceMouseMove(Qt::MouseButtons buttons, int32_t x, int32_t y)
{
  PointTo(x, y);
  // The pointer is reported only now and then: the stroke lays its dabs along the way.
  if (FBrushVisible && Painting() && (buttons & Qt::LeftButton))
    Handled([&] { FDoc->StrokeTo(DabAt(FPointerAt->x(), FPointerAt->y())); });
}

void TMainForm::TargetMouseMove(int32_t x, int32_t y)
{
  // The views share zoom and scroll: the same client point is the same image pixel, and the
  // preview follows the pointer over the target as well. The target view paints nothing.
  if (PreviewSourceItem->isChecked()) PointTo(x, y);
}

void TMainForm::SourceMouseLeave()
{
  FPointerOver = false;
  RepaintMark();
  ShowStatus();
}

void TMainForm::SourceMouseUp(Qt::MouseButton button)
{
  if (button == Qt::LeftButton) FDoc->EndStroke();
}

void TMainForm::BrushSizeChange()
{
  TJvSpinEditHelper::SetRange(*BrushFeather, 0, BrushSize->Value() / 2, BrushFeather->Value());
  InvalidateBrushCache();
}

void TMainForm::BrushFeatherChange()
{
  InvalidateBrushCache();
}

void TMainForm::BrushColorChange()
{
  InvalidateBrushCache();
}

void TMainForm::BrushTransparencyChange()
{
  InvalidateBrushCache();
}

void TMainForm::DualBrushesClick()
{
  RepaintMark();
}

// ---------------------------------------------------------------------------------------------
// Edit history

void TMainForm::SetCanUndo(bool value)
{
  UndoItem->setEnabled(value);
  ShowEditMenu();
  UndoBtn->setEnabled(value);
}

void TMainForm::SetCanRedo(bool value)
{
  RedoItem->setEnabled(value);
  ShowEditMenu();
  RedoBtn->setEnabled(value);
}

bool TMainForm::GetModified() const
{
  return FDoc->Modified();
}

void TMainForm::SetModified(bool value)
{
  TargetSaveBtn->setEnabled(value);
  SaveOutputFileItem->setEnabled(value);
  ShowStatus();
}

void TMainForm::SaveUndo()
{
  FDoc->BeginStroke();
}

void TMainForm::UnDo()
{
  Handled([this] { FDoc->Undo(); });
}

void TMainForm::ReDo()
{
  Handled([this] { FDoc->Redo(); });
}

void TMainForm::HandleKey(int& key, TShiftState& shift)
{
  // [ and ] step the brush size, with Shift the feather (Shift+[ arrives as { on most
  // layouts), by the controls' own steps and within their ranges.
  const bool smaller = key == Qt::Key_BracketLeft || key == Qt::Key_BraceLeft;
  const bool larger = key == Qt::Key_BracketRight || key == Qt::Key_BraceRight;
  if ((smaller || larger) && (shift == TShiftState() || shift == TShiftState(ssShift))) {
    TJvSpinEdit* edit = shift == TShiftState(ssShift) ? BrushFeather : BrushSize;
    edit->stepBy(larger ? 1 : -1);
    // Stepping selects the text as for the box's own arrows; here the box was not touched.
    if (auto* line = edit->findChild<QLineEdit*>()) line->deselect();
    key = 0;
    return;
  }
  if (shift == TShiftState(ssCtrl | ssShift) && key == Qt::Key_Z) {
    ReDo();
    key = 0;
    return;
  }
  if (shift == TShiftState(ssCtrl)) {
    if (key == Qt::Key_Y) {
      ReDo();
      key = 0;
    } else if (key == Qt::Key_Z) {
      UnDo();
      key = 0;
    }
  }
  if (key != 0) TForm::HandleKey(key, shift);
}

bool TMainForm::SavedIfEdited()
{
  // Nothing lets the pair go while a save of it is still being written (a drop or the update
  // arriving meanwhile); the save's own road goes on once it is done.
  if (FDoc->Saving()) return false;
  return FDoc->SavedIfEdited(
      [] {
        return ConfirmDefYes(tr("Save modified file?"), true, TMsgDlgBtn::mbCancel)
                   ? TSaveAnswer::Yes
                   : TSaveAnswer::No;
      },
      [this] { return Save(); });
}

// ---------------------------------------------------------------------------------------------
// View synchronisation

void TMainForm::SyncView(TImageEnView* source, TImageEnView* target)
{
  FSync->SyncView(source, target);
}

// ---------------------------------------------------------------------------------------------
// Image pair

void TMainForm::SetCanLoadTarget(bool value)
{
  TargetLoadBtn->setEnabled(value);
  OpenTargetFileItem->setEnabled(value);
}

bool TMainForm::LoadFile(TImageEnView* iev, const QString& fileName)
{
  QString n = fileName;
  if (n.isEmpty()) {
    const QString dir = FIni->ReadDirectory(Config, QStringLiteral("LoadDir"), FileFuncs::XPATH());
    n = AskOpenFileName(this, QString(), dir, OpenFilter());
    if (n.isEmpty()) return false;
  }
  if (iev == Source) {
    FIni->WriteDirectory(Config, QStringLiteral("LoadDir"), AsPath(n).PathOnly());
    LoadInBackground(TDocument::sdSource, n);
    FinishLoad();
    return true;
  }
  LoadInBackground(TDocument::sdTarget, n);
  const TTargetLoad found = FinishLoad();
  if (found.Kind == TTargetLoad::tlWrongSize)
    Abort(tr("Target file (%1) must match source size (%2)")
              .arg(found.FileSize.ToString(), found.SourceSize.ToString()));
  FIni->WriteDirectory(Config, QStringLiteral("LoadDir"), AsPath(n).PathOnly());
  if (found.Kind == TTargetLoad::tlNeedsConfirmation) {
    // Whatever happens to the question, the waiting image is taken or let go.
    bool accepted = false;
    const auto answer = qScopeGuard([&] { FDoc->ConfirmTarget(accepted); });
    accepted = ConfirmDefNo(
        tr("Images appear only %1% identical. Are you sure it was the right target image?")
            .arg(QLocale().toString(found.Similarity * 100, 'f', 2)));
  }
  return true;
}

void TMainForm::LoadInBackground(TDocument::TSide side, const QString& fileName)
{
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
  FDoc->BeginLoad(side, fileName);
  if (FDoc->LoadDone()) return;
  // The window repaints meanwhile; clicks and keys wait until the image is there, so a stroke
  // begun now paints on the full image.
  QEventLoop wait;
  connect(FDoc.get(), &TDocument::LoadFinished, &wait, &QEventLoop::quit);
  wait.exec(QEventLoop::ExcludeUserInputEvents);
}

bool TMainForm::RefusedWhileLoading(const QString& fileName)
{
  if (!FDoc->Loading()) return false;
  // A drop can arrive while a load waits for its image; it must not replace that load unseen.
  FRefusedLoad = tr("Still loading %1: %2 was not opened.")
                     .arg(AsPath(FDoc->LoadingFileName()).NameOnly(),
                          fileName.isEmpty() ? tr("nothing else") : AsPath(fileName).NameOnly());
  statusBar()->showMessage(FRefusedLoad, 8000);
  return true;
}

TTargetLoad TMainForm::FinishLoad()
{
  // The new image clears the status line; a refusal made meanwhile is told again after it.
  const auto tell = qScopeGuard([this] {
    if (!FRefusedLoad.isEmpty()) statusBar()->showMessage(FRefusedLoad, 8000);
    FRefusedLoad.clear();
  });
  return FDoc->EndLoad();
}

bool TMainForm::LoadSource(const QString& fileName)
{
  if (RefusedWhileLoading(fileName)) return false;
  if (!SavedIfEdited()) return false;
  return LoadFile(Source, fileName);
}

bool TMainForm::LoadTarget(const QString& fileName)
{
  if (RefusedWhileLoading(fileName)) return false;
  if (!FDoc->HasSource()) throw EInOutError(tr("Load a source image first."));
  if (!SavedIfEdited()) return false;
  if (!LoadFile(Target, fileName)) return false;
  ShowTargetAccepted(FDoc->HasTarget());
  RememberPair();
  return true;
}

void TMainForm::RememberPair()
{
  if (!FDoc->HasSource() || !FDoc->HasTarget() || FDoc->TargetFileName().isEmpty()) return;
  const auto absolute = [](const QString& f) { return QFileInfo(f).absoluteFilePath(); };
  const QList<TRecentPair> before = ReadRecentPairs(FIni);
  const QList<TRecentPair> after =
      WithRecentPair(before, {absolute(FDoc->SourceFileName()), absolute(FDoc->TargetFileName())});
  // Every write goes to the disk at once: a save of the pair already first writes nothing.
  if (after != before) WriteRecentPairs(FIni, after);
}

QList<TRecentPair> TMainForm::RecentPairs()
{
  QList<TRecentPair> dropped;
  const QList<TRecentPair> pairs = WithoutMissing(
      ReadRecentPairs(FIni), [](const QString& f) { return QFileInfo(f).isFile(); }, &dropped);
  if (dropped.isEmpty()) return pairs;
  WriteRecentPairs(FIni, pairs);
  statusBar()->showMessage(
      dropped.size() == 1
          ? tr("%1 no longer exists: removed from the recent pairs.")
                .arg(QFileInfo(QFileInfo(dropped[0].Source).isFile() ? dropped[0].Target
                                                                     : dropped[0].Source)
                         .fileName())
          : tr("%1 pairs whose files no longer exist were removed from the recent pairs.")
                .arg(dropped.size()));
  return pairs;
}

void TMainForm::ShowRecentPairs()
{
  RecentMenu->clear();
  const QList<TRecentPair> pairs = RecentPairs();
  for (qsizetype i = 0; i < pairs.size(); ++i) {
    const TRecentPair pair = pairs[i];
    QString caption =
        QStringLiteral("%1 \u2192 %2")
            .arg(QFileInfo(pair.Source).fileName(), QFileInfo(pair.Target).fileName());
    caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
    if (i < 9) caption = QStringLiteral("&%1 ").arg(i + 1) + caption;
    QAction* a = RecentMenu->addAction(caption);
    a->setToolTip(pair.Source + QLatin1Char('\n') + pair.Target);
    connect(a, &QAction::triggered, this, [this, pair] { OpenRecentPair(pair); });
  }
  if (pairs.isEmpty()) RecentMenu->addAction(tr("(none)"))->setEnabled(false);
}

void TMainForm::OpenRecentPair(const TRecentPair& pair)
{
  Handled([&] {
    // The files may have gone since the menu was shown.
    if (!RecentPairs().contains(pair)) return;
    if (LoadSource(pair.Source)) LoadTarget(pair.Target);
  });
}

void TMainForm::ShowTargetAccepted(bool accepted)
{
  for (QToolButton* b : {SwapBtn, UndoBtn, RedoBtn}) b->setVisible(accepted);
  FBrushVisible = accepted;
  if (!accepted) return;
  SyncView(Source, Target);
  // The mark waits at the middle of the source view until the pointer comes, wherever the
  // pointer went to load the target.
  FBrushX = Source->width() / 2;
  FBrushY = Source->height() / 2;
  FPointerOver = true;
  RepaintMark();
}

void TMainForm::SourceLoadBtnClick(const QString& fileName)
{
  Handled([&] { LoadSource(fileName); });
}

void TMainForm::TargetLoadBtnClick(const QString& fileName)
{
  Handled([&] { LoadTarget(fileName); });
}

bool TMainForm::Save()
{
  // The placeholder is never offered for saving.
  if (!FDoc->HasTarget()) return false;
  QString n = FDoc->TargetFileName();
  QString selected = SaveFilterEntry(ImageFormatOfName(AsPath(n).NameOnly()));
  n = AskSaveFileName(this, QString(),
                      n.isEmpty() ? QString() : AsPath(n).PathOnly() + AsPath(n).NameOnly(),
                      SaveFilter(), QString(), &selected);
  if (n.isEmpty()) return false;
  const QString typed = n;
  n = WithFilterExtension(n, selected);
  // The dialog asked about replacing the name as typed, not the one with its extension.
  if (n != typed && QFileInfo::exists(n) &&
      !ConfirmDefNo(tr("%1 already exists.\nReplace it?").arg(AsPath(n).NameOnly())))
    return false;
  int ft = ImageFormatOfName(AsPath(n).NameOnly());
  if (ft == ioUnknown) {
    const int r = Prompt(tr("Unknown extension"),
                         tr("Cannot determine file format from file extension. Please pick one"),
                         {QStringLiteral("PNG"), QStringLiteral("JPG"), tr("Abort")}, 3);
    if (r == 1)
      ft = ioPNG;
    else if (r == 2)
      ft = ioJPEG;
    else
      return false; // nothing was written
  }
  // Told before anything is written, so that Cancel keeps the edits and stops a close too.
  const QString losses = SaveLossesText(FDoc->TargetSaveLosses(ft), ft);
  if (!losses.isEmpty() &&
      MsgDlg(losses, TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel},
             TMsgDlgBtn::mbCancel, 0) != mrOk)
    return false;
  FCloseAfterSave = false;
  try {
    SaveInBackground(n, ft);
    FDoc->EndSave();
  } catch (const Exception& e) {
    // Shown here, so that every road that saves (a question before closing or loading, the
    // update's offer) stops with the edits intact.
    FCloseAfterSave = false;
    ShowException(e.Message());
    return false;
  }
  RememberPair();
  // A close asked for during the save goes ahead now that the file is safe.
  if (std::exchange(FCloseAfterSave, false))
    Queue(this, [this] {
      close();
      return true;
    });
  return true;
}

void TMainForm::SaveInBackground(const QString& fileName, int fileType)
{
  QApplication::setOverrideCursor(Qt::BusyCursor);
  statusBar()->showMessage(tr("Saving %1...").arg(AsPath(fileName).NameOnly()));
  const auto restore = qScopeGuard([this] {
    QApplication::restoreOverrideCursor();
    statusBar()->clearMessage();
  });
  FDoc->BeginSave(fileName, fileType);
  if (FDoc->SaveDone()) return;
  // The window repaints meanwhile; clicks and keys wait until the file is written, so nothing
  // changes the target under the writer and every road that saves sees the outcome.
  QEventLoop wait;
  connect(FDoc.get(), &TDocument::SaveFinished, &wait, &QEventLoop::quit);
  wait.exec(QEventLoop::ExcludeUserInputEvents);
}

void TMainForm::TargetSaveBtnClick()
{
  Handled([this] { Save(); });
}

void TMainForm::SwapBtnClick()
{
  // The edited target would become the source, which nothing offers to save.
  Handled([this] {
    if (SavedIfEdited()) FDoc->Swap();
  });
}

void TMainForm::AboutItemClick()
{
  Information(windowTitle() + QStringLiteral("\n\n") +
              tr("Clone brush retouching: paint pixels from a source photo onto a target photo "
                 "of the same scene."));
}

void TMainForm::KeysItemClick()
{
  Information(KeyboardReference());
}

void TMainForm::ShowStatus()
{
  const TIEBitmap& img = FDoc->Source();
  // The placeholder of a view without a photo has nothing to tell.
  const bool shown = FDoc->HasSource();
  ZoomStatus->setText(shown ? ZoomText(Source->Zoom()) : QString());
  SizeStatus->setText(shown ? ImageSizeText(img.Width(), img.Height()) : QString());
  PointerStatus->setText(
      shown && FPointerOver && FPointerAt
          ? PointerText(FPointerAt->x(), FPointerAt->y(), img.Width(), img.Height())
          : QString());
  ModifiedStatus->setText(ModifiedText(GetModified()));
}

void TMainForm::OpenFiles(const QStringList& files)
{
  Handled([&] {
    if (files.isEmpty()) return;
    if (LoadSource(files.at(0)) && files.size() > 1 && LoadTarget(files.at(1)) &&
        files.size() > 2 && FDoc->CanPaint())
      AddShots(files.mid(2));
  });
}

bool TMainForm::RestoreEdits()
{
  bool restored = false;
  Handled([&] {
    for (TOrphanJournal& orphan : FindOrphanJournals(JournalFolder())) {
      TJournal journal;
      try {
        journal = ReadJournalFile(orphan.Path);
      } catch (const Exception&) {
        RemoveJournal(orphan.Path); // not a journal at all
        continue;
      }
      // Closed before its first record was whole, or with nothing unsaved: nothing to offer.
      if (!journal.Modified()) {
        RemoveJournal(orphan.Path);
        continue;
      }
      const QString name = AsPath(journal.TargetFileName()).NameOnly();
      if (!ConfirmDefYes(tr("Stampwise was not closed properly. Restore the unsaved edits of %1?")
                             .arg(name))) {
        RemoveJournal(orphan.Path);
        continue;
      }
      try {
        const TWaitCursor busy(crHourGlass);
        FJournal->Restore(orphan.Path, std::move(orphan.Lock));
      } catch (const Exception& e) {
        // Kept, so that the edits come back once the files are put back as they were.
        ErrorMsg(e.Message(), TMsgDlgBtn::mbOK);
        if (ConfirmDefNo(tr("Delete the unsaved edits of %1? They can be restored only while the "
                            "files are as they were.")
                             .arg(name)))
          RemoveJournal(orphan.Path);
        continue;
      }
      ShowTargetAccepted(FDoc->HasTarget());
      // The match is as the edits had it; a pair restored without a field yet gets one.
      MatchBrightnessItem->setChecked(FDoc->MatchingBrightness());
      if (FDoc->MatchingBrightness() && !FDoc->BrightnessMatch()) StartMatching();
      restored = true;
      return;
    }
  });
  return restored;
}

void TMainForm::DropFiles(TImageEnView* view, const QList<QUrl>& urls)
{
  Handled([&] {
    QStringList files;
    for (const QUrl& u : urls)
      if (u.isLocalFile()) files << u.toLocalFile();
    if (files.isEmpty() || files.size() != urls.size() ||
        (files.size() > 2 && (view != Source || !FDoc->CanPaint())))
      throw EInOutError(QStringLiteral(
          "Only image files can be dropped here: one on either view, or two together (the "
          "source, then the target), or more on the source to add them as shots."));
    if (files.size() > 2 && view == Source && FDoc->CanPaint()) {
      AddShots(files);
    } else if (files.size() == 2) {
      if (LoadSource(files.at(0))) LoadTarget(files.at(1));
    } else if (view == Source)
      LoadSource(files.at(0));
    else
      LoadTarget(files.at(0));
  });
}

// ---------------------------------------------------------------------------------------------
// Alignment and differences

void TMainForm::BindAlignment()
{
  eDITmENU->addSeparator();
  AlignItem = eDITmENU->addAction(tr("Align Source to Target"));
  AlignItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
  AlignItem->setCheckable(true);
  DifferencesItem = eDITmENU->addAction(tr("Show Differences"));
  DifferencesItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
  DifferencesItem->setCheckable(true);
  // Esc stops an alignment; the action takes the key only while one runs.
  FCancelAlign = new QAction(this);
  FCancelAlign->setShortcut(QKeySequence(Qt::Key_Escape));
  FCancelAlign->setEnabled(false);
  MatchBrightnessItem = eDITmENU->addAction(tr("Match Brightness"));
  MatchBrightnessItem->setCheckable(true);
  MatchBrightnessItem->setChecked(true);
  for (QAction* a : {AlignItem, DifferencesItem, MatchBrightnessItem, FCancelAlign}) addAction(a);
  FAlignJob = std::make_unique<TAlignJob>();
  FGainJob = std::make_unique<TGainJob>();
  FDoc->MatchBrightness(true);
  connect(MatchBrightnessItem, &QAction::triggered, this, &TMainForm::MatchBrightnessItemClick);
  connect(FGainJob.get(), &TGainJob::Finished, this,
          [this](const TGainJob::TResult& r) { Handled([&] { MatchFinished(r); }); });
  connect(AlignItem, &QAction::triggered, this, &TMainForm::AlignItemClick);
  connect(DifferencesItem, &QAction::triggered, this, &TMainForm::DifferencesItemClick);
  connect(FCancelAlign, &QAction::triggered, this, &TMainForm::CancelAlign);
  connect(FAlignJob.get(), &TAlignJob::Finished, this,
          [this](const TAlignJob::TResult& r) { Handled([&] { AlignFinished(r); }); });
  statusBar(); // there from the start, so that the first message does not move the views
  TDocument* d = FDoc.get();
  connect(d, &TDocument::PaintSourceChanged, this, [this] {
    Handled([this] {
      // The view stays where it was: the aligned source shares the target's frame.
      const double zoom = Source->Zoom();
      const int x = Source->ViewX(), y = Source->ViewY();
      Source->ShowBitmap(FDoc->PaintSource(), !FDoc->HasSource());
      Source->SetZoom(zoom);
      Source->SetViewXY(x, y);
      ShowAlignment();
      // The preview paints from the other image now.
      RepaintMark();
    });
  });
  connect(d, &TDocument::DifferencesChanged, this,
          [this](const QRect& r) { Target->UpdateRect(r); });
  connect(d, &TDocument::NewImage, this, [this](TDocument::TSide side) {
    Handled([&] {
      ShowAlignment();
      // What the status line said of the old pair no longer holds.
      if (side == TDocument::sdTarget) statusBar()->clearMessage();
      // How far apart a new pair is, told in the status line when it is worth aligning.
      if (side == TDocument::sdTarget && FDoc->CanPaint()) {
        // Replaces an alignment of the old pair, whose result then never comes.
        SetBusy(false);
        FAlignJob->Start(TAlignJob::akEstimate, FDoc->Source().Image(), FDoc->Target().Image(),
                         FDoc->Pair());
        StartMatching();
      } else if (!FDoc->CanPaint()) {
        FAlignJob->Cancel();
        FGainJob->Cancel();
      }
    });
  });
  ShowAlignment();
}

void TMainForm::ShowAlignment()
{
  AlignItem->setEnabled(FDoc->CanPaint());
  AlignItem->setChecked(FDoc->UsesAlignedSource());
  DifferencesItem->setEnabled(FDoc->CanPaint());
  MatchBrightnessItem->setEnabled(FDoc->CanPaint());
  ShowEditMenu();
}

void TMainForm::ShowEditMenu()
{
  eDITmENU->menuAction()->setEnabled(AlignItem->isEnabled() || UndoItem->isEnabled() ||
                                     RedoItem->isEnabled());
}

bool TMainForm::Aligning() const
{
  return FAlignJob->Running() && FAlignJob->Kind() == TAlignJob::akAlign;
}

void TMainForm::SetBusy(bool busy)
{
  if (busy == FBusy) return;
  FBusy = busy;
  FCancelAlign->setEnabled(busy);
  if (busy)
    QApplication::setOverrideCursor(Qt::BusyCursor);
  else
    QApplication::restoreOverrideCursor();
}

void TMainForm::AlignItemClick()
{
  Handled([this] {
    // The tick follows the document: it shows only once the aligned source is there.
    const auto shown = qScopeGuard([this] { ShowAlignment(); });
    if (Aligning()) {
      CancelAlign();
    } else if (FDoc->UsesAlignedSource()) {
      FDoc->UseAlignedSource(false);
      statusBar()->showMessage(tr("Painting from the source as loaded."));
    } else if (FDoc->HasAlignedSource()) {
      // Made for this pair already: back at once.
      FDoc->UseAlignedSource(true);
      statusBar()->showMessage(tr("Painting from the aligned source."));
    } else if (FDoc->CanPaint()) {
      FDoc->BeginAlignment();
      FAlignJob->Start(TAlignJob::akAlign, FDoc->Source().Image(), FDoc->Target().Image(),
                       FDoc->Pair());
      SetBusy(true);
      statusBar()->showMessage(tr("Aligning the source to the target... (Esc stops)"));
    }
  });
}

void TMainForm::CancelAlign()
{
  if (Aligning()) FAlignJob->Cancel();
}

void TMainForm::AlignFinished(const TAlignJob::TResult& r)
{
  if (r.Kind == TAlignJob::akEstimate) {
    // Only a reliable estimate of the pair still shown is worth a word.
    const TAlignment& a = r.Alignment;
    if (r.Pair != FDoc->Pair() || !a.Valid || FDoc->HasAlignedSource()) return;
    const double shift = CornerShift(a.H, FDoc->Target().Size());
    if (shift > 1.0)
      statusBar()->showMessage(
          tr("The photos are %1 px apart: Edit > Align Source to Target (Ctrl+L) lines them up.")
              .arg(QLocale().toString(shift, 'f', 1)));
    return;
  }
  SetBusy(false);
  statusBar()->clearMessage();
  if (r.Pair != FDoc->Pair()) return; // the images were replaced meanwhile
  if (r.Alignment.Cancelled) {
    statusBar()->showMessage(tr("Alignment stopped; nothing changed."));
    return;
  }
  if (!r.Error.isEmpty()) throw EInOutError(tr("The source could not be aligned. %1").arg(r.Error));
  if (!r.Alignment.Valid) {
    Information(tr("The source cannot be aligned to the target; nothing was changed.\n\n%1")
                    .arg(r.Alignment.Reason));
    return;
  }
  // The light is measured again where the photos now lie over each other.
  if (FDoc->SetAlignedSource(r.Aligned, r.Pair, r.Alignment.H, TWarpFilter::Bicubic))
    StartMatching();
  statusBar()->showMessage(
      tr("Source aligned to the target (it was %1 px off).")
          .arg(QLocale().toString(CornerShift(r.Alignment.H, FDoc->Target().Size()), 'f', 1)));
}

void TMainForm::DifferencesItemClick()
{
  Handled([this] {
    const auto shown =
        qScopeGuard([this] { DifferencesItem->setChecked(FDoc->TrackingDifferences()); });
    FDoc->TrackDifferences(DifferencesItem->isChecked());
  });
}

void TMainForm::MatchBrightnessItemClick()
{
  Handled([this] {
    const bool on = MatchBrightnessItem->isChecked();
    FIni->WriteBool(Config, QStringLiteral("MatchBrightness"), on);
    FDoc->MatchBrightness(on);
    if (on && !FDoc->BrightnessMatch()) StartMatching();
  });
}

void TMainForm::StartMatching()
{
  if (!FDoc->MatchingBrightness() || !FDoc->CanPaint()) return;
  FGainJob->Start(FDoc->UnmatchedSource().Image(), FDoc->Target().Image(), FDoc->Pair());
}

void TMainForm::MatchFinished(const TGainJob::TResult& r)
{
  if (r.Pair != FDoc->Pair()) return; // the images were replaced meanwhile
  // Painting goes on from the source as it is: a word in the status line is enough.
  if (!r.Error.isEmpty())
    statusBar()->showMessage(tr("Brightness not matched: %1").arg(r.Error));
  else if (!r.Estimate.Valid)
    statusBar()->showMessage(tr("Brightness not matched: %1").arg(r.Estimate.Reason));
  else
    FDoc->SetBrightnessMatch(r.Estimate.Field, r.Pair, r.Matched, r.MatchedFrom, r.KeptFrom);
}

void TMainForm::DrawDifferences(QPainter& canvas)
{
  const QImage& mask = FDoc->Differences();
  if (mask.isNull()) return;
  const QRect onScreen(
      QPoint(Target->XBmp2Scr(0), Target->YBmp2Scr(0)),
      QPoint(Target->XBmp2Scr(mask.width()) - 1, Target->YBmp2Scr(mask.height()) - 1));
  const QRect exposed =
      canvas.hasClipping() ? canvas.clipBoundingRect().toAlignedRect() : Target->viewport()->rect();
  const QImage marks = DifferenceMarks(mask, onScreen, exposed, BrushColor->Color());
  if (marks.isNull()) return;
  canvas.setCompositionMode(QPainter::CompositionMode_SourceOver);
  canvas.drawImage((exposed & onScreen).topLeft(), marks);
}

// ---------------------------------------------------------------------------------------------
// Window

bool TMainForm::CheckUpdate()
{
  // The query runs off this thread; the offer comes when the answer is there.
  auto* check = new TUpdateCheck(ProgramGUID, this);
  connect(check, &TUpdateCheck::Answered, this, [check](const QByteArray& reply) {
    check->deleteLater();
    CallGuarded([&reply] { return OfferUpdate(ProgramGUID, reply, false, false); });
  });
  return check->Start();
}

void TMainForm::FormActivate()
{
  if (FActivateHandled) return;
  FActivateHandled = true;
  const bool au = FIni->ReadBool(Config, QStringLiteral("AutoUpdate"), true);
  AutoUpdateItem->setChecked(au);
  // Connected only now, so restoring the check mark above writes nothing.
  connect(AutoUpdateItem, &QAction::triggered, this, &TMainForm::AutoUpdateItemClick);
  if (au)
    Queue(this, [this] {
      CheckUpdate();
      return true;
    });
}

void TMainForm::CheckUpdateItemClick()
{
  if (FManualCheck && FManualCheck->Running()) return;
  const auto& attached = DebuggingPlatform().DebuggerAttached;
  const bool force = attached && attached();
  // The query may take up to its time limits: the window keeps answering meanwhile.
  FManualCheck = std::make_unique<TUpdateCheck>(ProgramGUID);
  connect(FManualCheck.get(), &TUpdateCheck::Answered, this,
          [this, force](const QByteArray& reply) {
            Handled([&] {
              const auto shown = qScopeGuard([this] {
                CheckUpdateItem->setEnabled(true);
                statusBar()->clearMessage();
              });
              // Asked for by the user: a server that did not answer is not "no update".
              if (reply.isEmpty() && UpdatesPossible())
                Information(tr("The update server did not answer; nothing was checked. Please try "
                               "again later."));
              else if (!OfferUpdate(ProgramGUID, reply, force, false))
                Information(tr("No update available"));
            });
          });
  FManualCheck->Start();
  CheckUpdateItem->setEnabled(false);
  statusBar()->showMessage(tr("Checking for an update..."));
}

void TMainForm::AutoUpdateItemClick()
{
  Handled([this] {
    FIni->WriteBool(Config, QStringLiteral("AutoUpdate"), AutoUpdateItem->isChecked());
  });
}

void TMainForm::changeEvent(QEvent* e)
{
  TForm::changeEvent(e);
  if (e->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

void TMainForm::FormCreate()
{
  resize(886, 441 + menuBar()->sizeHint().height() + statusBar()->sizeHint().height());
  // Small enough for a 1280 x 800 screen at display scale 2; the layouts keep every control
  // usable down to it.
  setMinimumSize(640, 400);
  DefaultAreaShare = 0.8;
  CommonFormCreate(this, FIni);

  setWindowTitle(BuildCaption(CaptionTemplate, ProgramVersion(), CurrentYear()));
  setWindowIcon(QIcon(QStringLiteral(":/icons/stampwise.svg")));
  SetHook(this, true);
  InstallUpdateDialogs(this);
  // The update ends this process: unsaved edits are offered for saving first.
  UpdateHooks().BeforeHandOver = [this] {
    try {
      return SavedIfEdited();
    } catch (const EAbort&) {
      return false; // Cancel: the update removes what it downloaded
    }
  };

  TJvSpinEditHelper::SetValue(*BrushSize,
                              FIni->ReadInteger(Config, QStringLiteral("BrushSize"), 15), true);
  TJvSpinEditHelper::SetValue(*BrushFeather,
                              FIni->ReadInteger(Config, QStringLiteral("Feather"), 3), true);
  BrushColor->SetColorValue(FIni->ReadColor(Config, QStringLiteral("BrushColour"), 255));
  TJvSpinEditHelper::SetValue(
      *BrushTransparency, FIni->ReadInteger(Config, QStringLiteral("BrushTransparency"), 50), true);
  TCheckBoxHelper::SetCheck(
      DualBrushes, FIni->ReadBool(Config, QStringLiteral("DualBrushes"), DualBrushes->isChecked()));
  PreviewSourceItem->setChecked(FIni->ReadBool(Config, QStringLiteral("PreviewSourceInBrush"),
                                               PreviewSourceItem->isChecked()));
  MatchBrightnessItem->setChecked(FIni->ReadBool(Config, QStringLiteral("MatchBrightness"), true));
  FDoc->MatchBrightness(MatchBrightnessItem->isChecked());
  FormResize();
}

void TMainForm::FormResize()
{
  const int32_t half = Panel3->width() / 2;
  Source->setGeometry(0, 0, half, Panel3->height());
  Target->setGeometry(half, 0, CheckedSub(Panel3->width(), half), Panel3->height());

  // The tool bar and the brush controls follow their layouts.
}

void TMainForm::FormDestroy()
{
  if (FDestroyed) return;
  FDestroyed = true;
  FAlignJob->Cancel();
  FGainJob->Cancel();
  SetBusy(false);
  UpdateHooks().BeforeHandOver = nullptr;
  FIni->WriteInteger(Config, QStringLiteral("BrushSize"), Radius());
  FIni->WriteInteger(Config, QStringLiteral("Feather"), Feather());
  FIni->WriteColor(Config, QStringLiteral("BrushColour"), BrushColor->ColorValue());
  FIni->WriteInteger(Config, QStringLiteral("BrushTransparency"),
                     RoundEven32(BrushTransparency->Value()));
  FIni->WriteBool(Config, QStringLiteral("DualBrushes"), DualBrushes->isChecked());
  FIni->WriteBool(Config, QStringLiteral("PreviewSourceInBrush"), PreviewSourceItem->isChecked());
  CommonFormDestroy(this, FIni);
}

void TMainForm::closeEvent(QCloseEvent* e)
{
  // A load waiting for its image is still on the stack: the window outlives it.
  if (FDoc->Loading()) {
    e->ignore();
    return;
  }
  // The save waiting for its writer is on the stack too; the window closes once it succeeded.
  if (FDoc->Saving()) {
    FCloseAfterSave = true;
    e->ignore();
    return;
  }
  bool canClose = false;
  Handled([&] { canClose = SavedIfEdited(); });
  if (!canClose) {
    e->ignore();
    return;
  }
  e->accept();
  TForm::closeEvent(e);
  try {
    FormDestroy();
  } catch (const Exception& ex) {
    // The window still closes: the photo is saved, only the settings could not be stored.
    ErrorMsg(ex.Message());
  }
}

void TMainForm::resizeEvent(QResizeEvent* e)
{
  TForm::resizeEvent(e);
  Handled([this] { FormResize(); });
}

bool TMainForm::eventFilter(QObject* watched, QEvent* e)
{
  if ((watched == Panel3 || watched == ToolPanel) && e->type() == QEvent::Resize) {
    Handled([this] { FormResize(); });
    return false;
  }
  if (watched == Source->viewport() || watched == Target->viewport()) {
    // Everything is taken, so that what cannot be opened gets its message at the drop.
    if (e->type() == QEvent::DragEnter) {
      static_cast<QDragEnterEvent*>(e)->acceptProposedAction();
      return true;
    }
    if (e->type() == QEvent::Drop) {
      auto* de = static_cast<QDropEvent*>(e);
      de->acceptProposedAction();
      // Loaded after the drop has ended: the questions and messages of a load must not run
      // inside the drag and drop of the desktop.
      TImageEnView* view = watched == Source->viewport() ? Source : Target;
      const QList<QUrl> urls = de->mimeData()->urls();
      Queue(this, [this, view, urls] {
        DropFiles(view, urls);
        return true;
      });
      return true;
    }
  }
  return TForm::eventFilter(watched, e);
}

} // namespace Brightloom

namespace Brightloom {

// ---------------------------------------------------------------------------------------------
// Shots

void TMainForm::BindShots()
{
  AddShotsItem = new QAction(tr("Add Shots..."), this);
  RemoveShotItem = new QAction(tr("Remove Shot"), this);
  FileMenu->insertActions(SaveOutputFileItem, {AddShotsItem, RemoveShotItem});
  PlateItem = eDITmENU->addAction(tr("Paint from Clean Plate"));
  PlateItem->setCheckable(true);
  connect(AddShotsItem, &QAction::triggered, this, &TMainForm::AddShotsItemClick);
  connect(RemoveShotItem, &QAction::triggered, this, &TMainForm::RemoveShotItemClick);
  connect(PlateItem, &QAction::triggered, this, [this] {
    ChooseShot(FDoc->ChosenShot() == TShots::Plate ? TShots::SourceShot : TShots::Plate);
  });
  // Digits go to a focused number box first: only keys the box does not take pick a shot.
  for (int n = 0; n <= 9; ++n) {
    auto* key = new QAction(this);
    key->setShortcut(QKeySequence(Qt::Key_0 + n));
    connect(key, &QAction::triggered, this, [this, n] { ChooseShot(n); });
    addAction(key);
  }
  for (QAction* a : {AddShotsItem, RemoveShotItem, PlateItem}) addAction(a);
  FShotJob = std::make_unique<TShotJob>();
  connect(FShotJob.get(), &TShotJob::Finished, this,
          [this](const TShotJob::TResult& r) { Handled([&] { ShotWorkFinished(r); }); });
  // Queued: the work starts from the document once the change is whole (a swap tells of its
  // shots before it exchanges the images).
  connect(
      FDoc.get(), &TDocument::ShotsChanged, this,
      [this] {
        Handled([this] {
          StartShotWork();
          ShowShots();
        });
      },
      Qt::QueuedConnection);
  // A swap or a new target: the shots are aligned again to the new frame.
  connect(FDoc.get(), &TDocument::NewImage, this, [this](TDocument::TSide) {
    Handled([this] {
      if (!FDoc->Shots().Count()) FShotJob->Cancel();
      ShowShots();
    });
  });
  connect(FDoc.get(), &TDocument::PaintSourceChanged, this, [this] { ShowShots(); });
  ShowShots();
}

void TMainForm::AddShotsItemClick()
{
  Handled([this] {
    const QString dir = FIni->ReadDirectory(Config, QStringLiteral("LoadDir"), FileFuncs::XPATH());
    const QStringList files = AskOpenFileNames(this, tr("Add Shots"), dir, OpenFilter());
    if (files.isEmpty()) return;
    FIni->WriteDirectory(Config, QStringLiteral("LoadDir"), AsPath(files.first()).PathOnly());
    AddShots(files);
  });
}

namespace {

// A shot read on a thread of its own while the window keeps repainting; input waits meanwhile,
// so that nothing changes the pair under it. Its errors come out here.
TShotRead ReadShotAside(const QString& file, const QImage& target)
{
  std::packaged_task<TShotRead()> task([&] { return TDocument::ReadShot(file, target); });
  std::future<TShotRead> read = task.get_future();
  QEventLoop wait;
  std::thread reader([&] {
    task();
    QMetaObject::invokeMethod(&wait, &QEventLoop::quit, Qt::QueuedConnection);
  });
  wait.exec(QEventLoop::ExcludeUserInputEvents);
  reader.join();
  return read.get();
}

} // namespace

void TMainForm::AddShots(const QStringList& files)
{
  for (const QString& file : files) {
    TTargetLoad found;
    {
      const TWaitCursor busy(crHourGlass);
      found = FDoc->TakeShot(ReadShotAside(file, FDoc->Target().Image()));
    }
    if (found.Kind == TTargetLoad::tlWrongSize)
      Abort(tr("Shot file (%1) must match target size (%2)")
                .arg(found.FileSize.ToString(), found.SourceSize.ToString()));
    if (found.Kind == TTargetLoad::tlNeedsConfirmation) {
      bool accepted = false;
      const auto answer = qScopeGuard([&] { FDoc->ConfirmShot(accepted); });
      accepted = ConfirmDefNo(
          tr("Images appear only %1% identical. Are you sure %2 is a shot of this scene?")
              .arg(QLocale().toString(found.Similarity * 100, 'f', 2), AsPath(file).NameOnly()));
    }
  }
}

void TMainForm::RemoveShotItemClick()
{
  Handled([this] { FDoc->RemoveShot(FDoc->ChosenShot()); });
}

void TMainForm::ChooseShot(int number)
{
  Handled([&] {
    if (FDoc->ShotCount() < 2) return;
    if (!FDoc->ChooseShot(number))
      statusBar()->showMessage(number == TShots::Plate ? tr("The clean plate needs two shots.")
                                                       : tr("There is no shot %1.").arg(number),
                               5000);
    ShowShots();
  });
}

void TMainForm::StartShotWork()
{
  if (FShotJob->Running() || !FDoc->CanPaint()) return;
  const TShots& shots = FDoc->Shots();
  std::vector<TShotJob::TShotInput> todo;
  // The source joins the plate in its own place, also before the user aligns it for the brush.
  if (shots.Count() && !FDoc->HasAlignedSource() && !shots.SourceTried())
    todo.push_back({TShots::SourceId, FDoc->Source().Image()});
  for (int n = 2; n <= shots.Count() + 1; ++n)
    if (!shots.At(n).H && shots.At(n).Refusal.isEmpty())
      todo.push_back({shots.At(n).Id, shots.At(n).Image});
  if (!todo.empty()) {
    const uint64_t work = FDoc->BeginShotWork();
    FShotJob->StartAlign(std::move(todo), FDoc->Target().Image(), FDoc->Pair(), work);
  } else if (shots.PlatePossible() && !shots.HasPlate()) {
    const uint64_t generation = shots.Generation();
    const uint64_t work = FDoc->BeginShotWork();
    FShotJob->StartPlate(FDoc->Target().Image(), FDoc->PlateInputs(), FDoc->Pair(), work,
                         generation);
  }
}

void TMainForm::ShotWorkFinished(const TShotJob::TResult& r)
{
  if (!r.Error.isEmpty()) statusBar()->showMessage(tr("Shots: %1").arg(r.Error));
  for (const TShotJob::TAligned& a : r.Shots) {
    const int number = FDoc->Shots().NumberOf(a.Id);
    if (a.Alignment.Valid) {
      if (FDoc->SetShotAlignment(a.Id, r.Pair, r.Work, a.Alignment.H, TWarpFilter::Bicubic,
                                 a.Aligned, a.Gain) &&
          !a.Gain && FDoc->MatchingBrightness() && !a.GainRefusal.isEmpty())
        statusBar()->showMessage(
            tr("Shot %1: brightness not matched: %2").arg(number).arg(a.GainRefusal));
    } else if (FDoc->SetShotRefused(a.Id, r.Pair, a.Alignment.Reason) && number)
      statusBar()->showMessage(tr("Shot %1 not aligned: %2").arg(number).arg(a.Alignment.Reason));
  }
  if (r.IsPlate && !r.Plate.isNull()) FDoc->SetCleanPlate(r.Plate, r.Generation, r.Work);
  // A failed job is not tried again until the shots change.
  if (r.Error.isEmpty()) StartShotWork();
  ShowShots();
}

void TMainForm::ShowShots()
{
  const int chosen = FDoc->ChosenShot(), count = FDoc->ShotCount();
  const TShots& shots = FDoc->Shots();
  ShotStatus->setText(
      ShotText(chosen, count,
               chosen >= 2 && chosen <= shots.Count() + 1 && !shots.At(chosen).Refusal.isEmpty(),
               shots.HasPlate()));
  AddShotsItem->setEnabled(FDoc->CanPaint());
  RemoveShotItem->setEnabled(chosen >= 2);
  SwapBtn->setEnabled(FDoc->CanSwap());
  PlateItem->setEnabled(shots.PlatePossible() && count > 0);
  PlateItem->setChecked(chosen == TShots::Plate);
}

} // namespace Brightloom
