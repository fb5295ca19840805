// The window itself: its creation and placement, closing, drops, the update check and help.
#include "app/Caption.h"
#include "app/JournalKeeper.h"
#include "app/StatusTexts.h"
#include "app/widgets/Common.h"
#include "app/widgets/Main.h"
#include "app/widgets/Main_Shared.h"
#include "settings/IniFiles.h"
#include "support/DateUtils.h"
#include "support/Debugging.h"
#include "support/widgets/Application.h"
#include "support/widgets/Prompts.h"
#include "update/AutoUpdate.h"
#include "update/UpdateCheck.h"
#include "update/widgets/UpdateDialogs.h"
#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenuBar>
#include <QMimeData>
#include <QStatusBar>
#include <QUrl>

namespace Brightloom {

using MainParts::Config;

namespace {

int CurrentYear()
{
  int y = 0, m = 0, d = 0;
  TryDecodeDate(TODAY(), y, m, d);
  return y;
}

} // namespace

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
      if (!SavedIfEdited()) return false;
    } catch (const EAbort&) {
      return false; // Cancel: the update removes what it downloaded
    }
    // The hand-over ends the process at once: what the journal holds queued (the save's
    // record, or the removal of edits let go) is on the disk first.
    FJournal->Flush();
    return true;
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

} // namespace Brightloom
