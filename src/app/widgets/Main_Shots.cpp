// The burst's shots: adding, picking and removing them, their alignment and the clean plate.
#include "app/StatusTexts.h"
#include "app/widgets/Main.h"
#include "app/widgets/Main_Shared.h"
#include "settings/IniFiles.h"
#include "support/FileFuncs.h"
#include "support/FileHelpers.h"
#include "support/VCLFuncs.h"
#include "support/widgets/Dialogs.h"
#include "support/widgets/Prompts.h"
#include <QAction>
#include <QEventLoop>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QScopeGuard>
#include <QStatusBar>
#include <QToolButton>
#include <future>
#include <thread>

namespace Brightloom {

using MainParts::Config;
using MainParts::Named;
using MainParts::OpenFilter;

// Creates the shot actions and the shot job, then wires the document's signals. FDoc, FileMenu,
// eDITmENU and SaveOutputFileItem must already exist. The closing ShowShots sets every enabled and
// checked state before the first signal arrives.
void TMainForm::BindShots()
{
  AddShotsItem = Named(new QAction(tr("Add Shots..."), this), "AddShotsItem");
  RemoveShotItem = Named(new QAction(tr("Remove Shot"), this), "RemoveShotItem");
  // The two items go just above the save item in the file menu.
  FileMenu->insertActions(SaveOutputFileItem, {AddShotsItem, RemoveShotItem});
  PlateItem = Named(eDITmENU->addAction(tr("Paint from Clean Plate")), "PlateItem");
  PlateItem->setCheckable(true);
  connect(AddShotsItem, &QAction::triggered, this, &TMainForm::AddShotsItemClick);
  connect(RemoveShotItem, &QAction::triggered, this, &TMainForm::RemoveShotItemClick);
  connect(PlateItem, &QAction::triggered, this, [this] {
    // Toggles the plate: with the plate chosen it goes back to TShots::SourceShot, otherwise it
    // asks for the plate. ChooseShot reports when the plate cannot be chosen.
    ChooseShot(FDoc->ChosenShot() == TShots::Plate ? TShots::SourceShot : TShots::Plate);
  });
  // Digits go to a focused number box first: only keys the box does not take pick a shot.
  for (int n = 0; n <= 9; ++n) {
    // Qt::Key_0 to Qt::Key_9 are consecutive codes, so n = 3 gives the key 3 and ChooseShot(3).
    auto* key = new QAction(this);
    key->setShortcut(QKeySequence(Qt::Key_0 + n));
    connect(key, &QAction::triggered, this, [this, n] { ChooseShot(n); });
    addAction(key);
  }
  for (QAction* a : {AddShotsItem, RemoveShotItem, PlateItem}) addAction(a);
  FShotJob = std::make_unique<TShotJob>();
  // Every result goes through ShotWorkFinished inside Handled, like the other handlers here.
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
      // With no shots left, a running job is cancelled. With shots, the job goes on and its result
      // still reaches ShotWorkFinished.
      if (!FDoc->Shots().Count()) FShotJob->Cancel();
      ShowShots();
    });
  });
  connect(FDoc.get(), &TDocument::PaintSourceChanged, this, [this] { ShowShots(); });
  ShowShots();
}

// The folder of the first chosen file is stored before AddShots runs, so a shot that is refused
// later does not lose it.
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
  // The lambda holds file and target by reference; they stay valid because this function does not
  // return before the join.
  std::packaged_task<TShotRead()> task([&] { return TDocument::ReadShot(file, target); });
  std::future<TShotRead> read = task.get_future();
  QEventLoop wait;
  std::thread reader([&] {
    task();
    // Posted rather than called, so a quit sent before exec starts stays queued and still ends the
    // loop.
    QMetaObject::invokeMethod(&wait, &QEventLoop::quit, Qt::QueuedConnection);
  });
  wait.exec(QEventLoop::ExcludeUserInputEvents);
  reader.join();
  // The packaged task keeps an exception thrown by ReadShot, and get throws it again on this
  // thread.
  return read.get();
}

} // namespace

void TMainForm::AddShots(const QStringList& files)
{
  for (const QString& file : files) {
    TTargetLoad found;
    {
      // The cursor covers only the reading and TakeShot; its scope ends before any message or
      // question appears.
      const TWaitCursor busy(crHourGlass);
      found = FDoc->TakeShot(ReadShotAside(file, FDoc->Target().Image()));
    }
    if (found.Kind == TTargetLoad::tlWrongSize)
      Abort(tr("Shot file (%1) must match target size (%2)")
                .arg(found.FileSize.ToString(), found.SourceSize.ToString()));
    if (found.Kind == TTargetLoad::tlNeedsConfirmation) {
      bool accepted = false;
      // The guard answers ConfirmShot on every exit. If ConfirmDefNo throws, accepted is still
      // false. For Similarity 0.8734 the question reads "87.34% identical".
      const auto answer = qScopeGuard([&] { FDoc->ConfirmShot(accepted); });
      accepted = ConfirmDefNo(
          tr("Images appear only %1% identical. Are you sure %2 is a shot of this scene?")
              .arg(QLocale().toString(found.Similarity * 100, 'f', 2), AsPath(file).NameOnly()));
    }
  }
}

void TMainForm::RemoveShotItemClick()
{
  // Enabled only while a shot numbered 2 or above is chosen.
  Handled([this] { FDoc->RemoveShot(FDoc->ChosenShot()); });
}

void TMainForm::ChooseShot(int number)
{
  Handled([&] {
    // With fewer than two shots, digit keys and the plate item do nothing and show no message.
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
  // Only one job runs at a time; ShotWorkFinished calls this again, and work still waiting starts
  // then.
  if (FShotJob->Running() || !FDoc->CanPaint()) return;
  const TShots& shots = FDoc->Shots();
  std::vector<TShotJob::TShotInput> todo;
  // The source joins the plate in its own place, also before the user aligns it for the brush.
  if (shots.Count() && !FDoc->HasAlignedSource() && !shots.SourceTried())
    todo.push_back({TShots::SourceId, FDoc->Source().Image()});
  // Shots are numbered 2 to Count()+1; with three shots these are 2, 3 and 4. A refused shot is
  // not queued again.
  for (int n = 2; n <= shots.Count() + 1; ++n)
    if (!shots.At(n).H && shots.At(n).Refusal.isEmpty())
      todo.push_back({shots.At(n).Id, shots.At(n).Image});
  // Alignment comes first; the plate is computed only once no shot waits to be aligned.
  if (!todo.empty()) {
    const uint64_t work = FDoc->BeginShotWork();
    FShotJob->StartAlign(std::move(todo), FDoc->Target().Image(), FDoc->Pair(), work);
  } else if (shots.PlatePossible() && !shots.HasPlate()) {
    // Generation and work number travel with the job and come back in the result for
    // SetShotAlignment and SetCleanPlate.
    const uint64_t generation = shots.Generation();
    const uint64_t work = FDoc->BeginShotWork();
    FShotJob->StartPlate(FDoc->Target().Image(), FDoc->PlateInputs(), FDoc->Pair(), work,
                         generation);
  }
}

void TMainForm::ShotWorkFinished(const TShotJob::TResult& r)
{
  // Shown without a timeout, so it stays until another message replaces it.
  if (!r.Error.isEmpty()) statusBar()->showMessage(tr("Shots: %1").arg(r.Error));
  for (const TShotJob::TAligned& a : r.Shots) {
    const int number = FDoc->Shots().NumberOf(a.Id);
    if (a.Alignment.Valid) {
      // The brightness note appears only when the alignment was accepted, no gain resulted,
      // matching is on and a reason was given.
      if (FDoc->SetShotAlignment(a.Id, r.Pair, r.Work, a.Alignment.H, TWarpFilter::Bicubic,
                                 a.Aligned, a.Gain) &&
          !a.Gain && FDoc->MatchingBrightness() && !a.GainRefusal.isEmpty())
        statusBar()->showMessage(
            tr("Shot %1: brightness not matched: %2").arg(number).arg(a.GainRefusal));
    } else if (FDoc->SetShotRefused(a.Id, r.Pair, a.Alignment.Reason) && number)
      statusBar()->showMessage(tr("Shot %1 not aligned: %2").arg(number).arg(a.Alignment.Reason));
  }
  // Only a plate job that produced an image sets the plate.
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
  // The plate item needs at least one shot besides the plate being possible.
  PlateItem->setEnabled(shots.PlatePossible() && count > 0);
  PlateItem->setChecked(chosen == TShots::Plate);
}

} // namespace Brightloom
