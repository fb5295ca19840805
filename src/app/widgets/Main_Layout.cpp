// The window's layout: the tool bar, the views, the brush controls, the status bar, the menu
// and the bindings to the document.
#include "app/JournalKeeper.h"
#include "app/widgets/Main.h"
#include "app/widgets/Main_Shared.h"
#include "support/widgets/FlowLayout.h"
#include <QAction>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace Brightloom {

using MainParts::Named;

namespace {

// Builds a 48 by 48 auto-raised tool button whose icon is the resource ":/icons/<icon>.svg", so
// "Load" gives ":/icons/Load.svg". The 40 pixel icon leaves 4 pixels on each side, and an empty
// hint leaves the button with no tooltip.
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

// Turns the held mouse buttons into the ssLeft, ssRight and ssMiddle flags of a shift state. Any
// other button is ignored, and with none held the set is empty; the source view's mouse-down joins
// this with the keyboard modifiers.
TShiftState ShiftOfButtons(Qt::MouseButtons bs)
{
  TShiftState s;
  if (bs & Qt::LeftButton) s |= ssLeft;
  if (bs & Qt::RightButton) s |= ssRight;
  if (bs & Qt::MiddleButton) s |= ssMiddle;
  return s;
}

} // namespace

// Builds the central column from top to bottom: the tool panel, the two views (which take all
// spare height), the brush panel, then the status bar labels. BindDocument dereferences Source and
// Target, so it needs this to have run first.
void TMainForm::BuildControls()
{
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  ToolPanel = new QFrame(central);
  ToolPanel->setObjectName(QStringLiteral("ToolPanel"));
  // The 66 pixel height matches the hand-placed middle group below, which is also 66 high.
  ToolPanel->setFixedHeight(66);
  SourceLoadBtn =
      MakeButton(ToolPanel, "SourceLoadBtn", QStringLiteral("Load"), tr("Load Source Image"));
  TargetSaveBtn =
      MakeButton(ToolPanel, "TargetSaveBtn", QStringLiteral("Save"), tr("Save Target Image"));
  TargetLoadBtn = MakeButton(ToolPanel, "TargetLoadBtn", QStringLiteral("Load"), QString());
  SwapBtn = MakeButton(ToolPanel, "SwapBtn", QStringLiteral("Swap"), tr("Swap Images"));
  UndoBtn = MakeButton(ToolPanel, "UndoBtn", QStringLiteral("Undo"), tr("Undo Last Edit"));
  RedoBtn = MakeButton(ToolPanel, "RedoBtn", QStringLiteral("Redo"), tr("Redo Last Undo"));
  // Save and target load start disabled; SetModified and SetCanLoadTarget enable them once the
  // document reports a change or a source.
  TargetSaveBtn->setEnabled(false);
  TargetLoadBtn->setEnabled(false);
  // The history buttons stay hidden until ShowTargetAccepted shows them for an accepted target.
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
  // Three 48 pixel buttons give a width of 144. The height equals the panel's, so the buttons'
  // vertical offsets are measured from the panel top.
  middle->setFixedSize(3 * 48, 66);
  // Reparenting makes the move() positions relative to the middle widget: x of 0, 48 and 96 place
  // the buttons edge to edge.
  for (QToolButton* b : {UndoBtn, SwapBtn, RedoBtn}) b->setParent(middle);
  UndoBtn->move(0, 9);
  SwapBtn->move(48, 9);
  RedoBtn->move(96, 7);
  auto* right = new QHBoxLayout;
  right->setContentsMargins(0, 8, 0, 0);
  // A 16 pixel gap between the target's Load and Save buttons gives 48 + 16 + 48 = 112, the
  // minimum width set for both side columns below.
  right->setSpacing(8 + 8);
  right->addStretch();
  right->addWidget(TargetLoadBtn, 0, Qt::AlignTop);
  right->addWidget(TargetSaveBtn, 0, Qt::AlignTop);
  tools->addLayout(left, 0, 0);
  tools->addWidget(middle, 0, 1);
  tools->addLayout(right, 0, 2);
  // Only the side columns stretch, and they stretch equally, so the fixed-width middle column
  // takes no spare width.
  tools->setColumnStretch(0, 1);
  tools->setColumnStretch(2, 1);
  // Both side columns get the 112 pixels the right one needs, even though the left holds a single
  // button; without this the middle group would shift towards the emptier side.
  tools->setColumnMinimumWidth(0, 2 * 48 + 16);
  tools->setColumnMinimumWidth(2, 2 * 48 + 16);
  layout->addWidget(ToolPanel);

  Panel3 = new QFrame(central);
  Panel3->setObjectName(QStringLiteral("Panel3"));
  Source = new TImageEnView(Panel3);
  Source->setObjectName(QStringLiteral("Source"));
  Target = new TImageEnView(Panel3);
  Target->setObjectName(QStringLiteral("Target"));
  // Drops are accepted on both the view and its viewport. The form filters the viewport's events
  // so that its own eventFilter sees them before the view does.
  for (TImageEnView* v : {Source, Target}) {
    v->setAcceptDrops(true);
    v->viewport()->setAcceptDrops(true);
    v->viewport()->installEventFilter(this);
  }
  // A stretch factor of 1 gives the image views every pixel the fixed-height panels leave.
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
  // The form also filters the tool panel's and the views panel's events, not only those of the two
  // viewports.
  ToolPanel->installEventFilter(this);
  Panel3->installEventFilter(this);

  // Handlers.
  // Every handler ends its own errors, so none reaches the event loop.
  connect(SourceLoadBtn, &QToolButton::clicked, this, [this] { SourceLoadBtnClick(); });
  connect(TargetLoadBtn, &QToolButton::clicked, this, [this] { TargetLoadBtnClick(); });
  // These four connect straight to the slots without a Handled wrapper, because
  // TargetSaveBtnClick, SwapBtnClick, UnDo and ReDo each wrap their own bodies in Handled.
  connect(TargetSaveBtn, &QToolButton::clicked, this, &TMainForm::TargetSaveBtnClick);
  connect(SwapBtn, &QToolButton::clicked, this, &TMainForm::SwapBtnClick);
  connect(UndoBtn, &QToolButton::clicked, this, &TMainForm::UnDo);
  connect(RedoBtn, &QToolButton::clicked, this, &TMainForm::ReDo);
  // The spin edits report changes through OnChange callbacks rather than signals, so each callback
  // wraps its handler in Handled itself.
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
  // The press reaches SourceMouseDown as one shift state holding both the keyboard modifiers and
  // every button held, including the one just pressed.
  Source->OnMouseDown = [this](TImageView*, Qt::MouseButton b, Qt::MouseButtons bs,
                               Qt::KeyboardModifiers m, int x, int y) {
    SourceMouseDown(b, ShiftStateOf(m) | ShiftOfButtons(bs), x, y);
  };
  // A move passes only the held buttons and the position; the modifiers are dropped here.
  Source->OnMouseMove = [this](TImageView*, Qt::MouseButton, Qt::MouseButtons bs,
                               Qt::KeyboardModifiers, int x, int y) { SourceMouseMove(bs, x, y); };
  Source->OnMouseUp = [this](TImageView*, Qt::MouseButton b, Qt::MouseButtons,
                             Qt::KeyboardModifiers, int, int) { SourceMouseUp(b); };
  Source->OnMouseLeave = [this](TImageView*) { SourceMouseLeave(); };
  Target->OnMouseMove = [this](TImageView*, Qt::MouseButton, Qt::MouseButtons,
                               Qt::KeyboardModifiers, int x, int y) { TargetMouseMove(x, y); };
  Target->OnMouseLeave = [this](TImageView*) { SourceMouseLeave(); };

  ZoomStatus = Named(new QLabel(this), "ZoomStatus");
  SizeStatus = Named(new QLabel(this), "SizeStatus");
  PointerStatus = Named(new QLabel(this), "PointerStatus");
  ModifiedStatus = Named(new QLabel(this), "ModifiedStatus");
  ShotStatus = Named(new QLabel(this), "ShotStatus");
  // The order of this list, not the order of creation, sets the labels' left-to-right order, so
  // ShotStatus comes first; each label keeps at least 90 pixels.
  for (QLabel* l : {ShotStatus, ZoomStatus, SizeStatus, PointerStatus, ModifiedStatus}) {
    l->setMinimumWidth(90);
    statusBar()->addPermanentWidget(l);
  }
}

// Builds the menus and their shortcuts, then connects each item to the same handlers the tool
// buttons use.
void TMainForm::BuildMenu()
{
  FileMenu = Named(menuBar()->addMenu(tr("&File")), "FileMenu");
  OpenSourceFileItem = Named(FileMenu->addAction(tr("&Open Source File")), "OpenSourceFileItem");
  OpenSourceFileItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  OpenTargetFileItem = Named(FileMenu->addAction(tr("Open &Target File")), "OpenTargetFileItem");
  OpenTargetFileItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
  OpenTargetFileItem->setEnabled(false);
  RecentMenu = Named(FileMenu->addMenu(tr("Open &Recent")), "RecentMenu");
  connect(RecentMenu, &QMenu::aboutToShow, this,
          [this] { Handled([this] { ShowRecentPairs(); }); });
  SaveOutputFileItem = Named(FileMenu->addAction(tr("&Save Output File")), "SaveOutputFileItem");
  SaveOutputFileItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  SaveOutputFileItem->setEnabled(false);
  FileMenu->addSeparator();
  ExitItem = Named(FileMenu->addAction(tr("E&xit")), "ExitItem");
  // Both Ctrl+W and Ctrl+Q close the window through QWidget::close.
  ExitItem->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::CTRL | Qt::Key_Q)});

  eDITmENU = Named(menuBar()->addMenu(tr("&Edit")), "eDITmENU");
  UndoItem = Named(eDITmENU->addAction(tr("Undo")), "UndoItem");
  UndoItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
  UndoItem->setEnabled(false);
  RedoItem = Named(eDITmENU->addAction(tr("Redo")), "RedoItem");
  // Redo answers both Ctrl+Y and Ctrl+Shift+Z, the same pair that HandleKey maps to ReDo.
  RedoItem->setShortcuts(
      {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
  RedoItem->setEnabled(false);
  // The whole Edit menu starts disabled; SetCanUndo and SetCanRedo call ShowEditMenu after each
  // change to the items' states.
  eDITmENU->menuAction()->setEnabled(false);

  // The zoom keys act on the source view; the target follows as for any view change.
  ViewMenu = Named(menuBar()->addMenu(tr("&View")), "ViewMenu");
  ZoomInItem = Named(ViewMenu->addAction(tr("Zoom &In")), "ZoomInItem");
  ZoomInItem->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Plus),
                            QKeySequence(Qt::CTRL | Qt::Key_Equal)}); // + without Shift
  ZoomOutItem = Named(ViewMenu->addAction(tr("Zoom &Out")), "ZoomOutItem");
  ZoomOutItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus));
  FitItem = Named(ViewMenu->addAction(tr("&Fit in Window")), "FitItem");
  FitItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
  ActualPixelsItem = Named(ViewMenu->addAction(tr("&Actual Pixels")), "ActualPixelsItem");
  ActualPixelsItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_1));
  connect(ZoomInItem, &QAction::triggered, this, [this] { Source->ZoomStep(1); });
  connect(ZoomOutItem, &QAction::triggered, this, [this] { Source->ZoomStep(-1); });
  connect(FitItem, &QAction::triggered, this, [this] { Source->Fit(); });
  // Actual pixels is a zoom of 100, one image pixel to one screen pixel.
  connect(ActualPixelsItem, &QAction::triggered, this, [this] { Source->SetZoom(100); });
  ViewMenu->addSeparator();
  PreviewSourceItem =
      Named(ViewMenu->addAction(tr("Preview Source in Brush")), "PreviewSourceItem");
  PreviewSourceItem->setCheckable(true);
  PreviewSourceItem->setChecked(true);
  // Toggling repaints the mark at once, so the brush shows or drops the source preview without
  // waiting for the pointer to move.
  connect(PreviewSourceItem, &QAction::toggled, this, [this](bool on) {
    // Without the preview the pointer over the target shows no mark, as before.
    if (!on && Target->viewport()->underMouse()) FPointerOver = false;
    RepaintMark();
  });

  // "Auto-Update?" gets its click handler only on the first activation (FormActivate).
  OptionsMenu = Named(menuBar()->addMenu(tr("&Options")), "OptionsMenu");
  AutoUpdateItem = Named(OptionsMenu->addAction(tr("Auto-Update?")), "AutoUpdateItem");
  AutoUpdateItem->setCheckable(true);
  CheckUpdateItem = Named(OptionsMenu->addAction(tr("Check for Update")), "CheckUpdateItem");

  HelpMenu = Named(menuBar()->addMenu(tr("&Help")), "HelpMenu");
  KeysItem = Named(HelpMenu->addAction(tr("&Keyboard")), "KeysItem");
  KeysItem->setShortcut(QKeySequence(Qt::Key_F1));
  AboutItem = Named(HelpMenu->addAction(tr("&About")), "AboutItem");

  // The items listed here are exactly those given shortcuts above; the preview, update and about
  // items have none.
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

// Connects the document's signals to the window, then shows the document's current images. The
// connections come first, so later changes reach the views.
void TMainForm::BindDocument()
{
  TDocument* d = FDoc.get();
  // The save, undo and redo controls follow the document's own flags instead of being set by each
  // edit.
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
    // The mark rectangle is repainted as well, since the preview drawn inside it shows the
    // target's pixels.
    Target->UpdateRect(r);
    if (PreviewsSource()) Target->viewport()->update(FMarkRect);
  });
  // The flag given to ShowBitmap is true only when that side has no image of its own and shows no
  // preview; for the target, it also needs no loaded image to be awaiting confirmation.
  connect(d, &TDocument::NewImage, this, [this](TDocument::TSide side) {
    if (side == TDocument::sdSource) {
      Source->ShowBitmap(FDoc->Shown(side), !FDoc->HasSource() && !FDoc->ShowsPreview(side));
      // The target can be loaded only while a source exists, so this enables or disables both the
      // button and the menu item.
      SetCanLoadTarget(FDoc->HasSource());
    } else {
      Target->ShowBitmap(FDoc->Shown(side), !FDoc->HasTarget() && !FDoc->ShowsPreview(side) &&
                                                !FDoc->AwaitingConfirmation());
    }
    // The zoom, size and modified labels are refreshed for the new image.
    ShowStatus();
  });
  // The first images are shown with the flag set, before any NewImage signal has arrived.
  Source->ShowBitmap(FDoc->Source(), true);
  Target->ShowBitmap(FDoc->Target(), true);
}

} // namespace Brightloom
