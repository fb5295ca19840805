// The image pair: loading, saving, the recent pairs, drops, the command line's files and the
// edits restored after a crash.
#include "app/Journal.h"
#include "app/JournalFiles.h"
#include "app/JournalKeeper.h"
#include "app/JournalReplay.h"
#include "app/SaveName.h"
#include "app/StatusTexts.h"
#include "app/widgets/Main.h"
#include "app/widgets/Main_Shared.h"
#include "imaging/ImageEnFuncs.h"
#include "platform/ImageIO.h"
#include "settings/IniFiles.h"
#include "settings/RecentPairs.h"
#include "support/FileFuncs.h"
#include "support/FileHelpers.h"
#include "support/VCLFuncs.h"
#include "support/widgets/Application.h"
#include "support/widgets/Dialogs.h"
#include "support/widgets/Prompts.h"
#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QScopeGuard>
#include <QStatusBar>
#include <QToolButton>
#include <QUrl>
#include <exception>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace Brightloom {

using MainParts::Config;
using MainParts::OpenFilter;

// The image types the open and save dialogs offer, in the user's language.
QString MainParts::OpenFilter()
{
  return QCoreApplication::translate(
      "Brightloom::TMainForm",
      "All images (*.jpg *.jpeg *.png *.bmp *.gif *.tif *.tiff *.webp *.heic *.heif *.avif);;"
      "JPEG (*.jpg *.jpeg);;PNG (*.png);;Bitmap (*.bmp);;GIF (*.gif);;TIFF (*.tif *.tiff);;"
      "WebP (*.webp);;HEIF (*.heic *.heif);;AVIF (*.avif)");
}

namespace {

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

} // namespace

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
        // Not a journal at all: kept aside, never deleted unasked.
        SetJournalAside(orphan.Path);
        continue;
      }
      // Damaged before its first record was whole: nothing to restore, nothing to name.
      if (journal.Damaged && journal.Records.empty()) {
        SetJournalAside(orphan.Path);
        continue;
      }
      const QString name = AsPath(journal.TargetFileName()).NameOnly();
      // Damage is set aside first of all, so that nothing cuts or deletes it unasked; the
      // first strokes come back from there, and the pair then keeps a journal of its own.
      const auto damaged = [&](int strokes, int allStrokes, const QString& path) {
        const QString aside = SetJournalAside(path);
        orphan.Lock.reset();
        if (!ConfirmDefYes(tr("The journal of %1 is damaged after stroke %2 of %3. Restore the "
                              "first %2?")
                               .arg(name)
                               .arg(strokes)
                               .arg(allStrokes)))
          return false;
        try {
          RestoreOffThread(name, [&] { FJournal->Restore(aside); });
        } catch (const Exception& e) {
          // Kept aside: the edits can come back once the files are as they were.
          ErrorMsg(e.Message(), TMsgDlgBtn::mbOK);
          return false;
        }
        return true;
      };
      bool done = false;
      if (journal.Damaged) {
        done = damaged(journal.Strokes(), journal.Strokes() + std::max(journal.LaterStrokes, 0),
                       orphan.Path);
      } else if (!journal.Modified()) {
        // Closed before its first record was whole, or with nothing unsaved: nothing to offer.
        RemoveJournal(orphan.Path);
        continue;
      } else if (!ConfirmDefYes(
                     tr("Stampwise was not closed properly. Restore the unsaved edits of %1?")
                         .arg(name))) {
        RemoveJournal(orphan.Path);
        continue;
      } else {
        QString aside;
        try {
          if (journal.Version == 1) {
            // An earlier version's journal is never written on: set aside, it stays there
            // until the user deletes it, and the pair keeps a journal of its own.
            aside = SetJournalAside(orphan.Path);
            orphan.Lock.reset();
            RestoreOffThread(name, [&] { FJournal->Restore(aside); });
          } else {
            RestoreOffThread(name, [&] { FJournal->Restore(orphan.Path, std::move(orphan.Lock)); });
          }
          done = true;
        } catch (const EJournalDamaged& e) {
          // A stroke no window could have made: damage found once the image's size is known.
          done = damaged(e.Strokes(), e.AllStrokes(), orphan.Path);
        } catch (const Exception& e) {
          // Kept, so that the edits come back once the files are put back as they were.
          ErrorMsg(e.Message(), TMsgDlgBtn::mbOK);
          if (ConfirmDefNo(tr("Delete the unsaved edits of %1? They can be restored only while "
                              "the files are as they were.")
                               .arg(name))) {
            if (aside.isEmpty())
              RemoveJournal(orphan.Path);
            else
              DeleteJournalAside(aside);
          }
          continue;
        }
      }
      if (!done) continue;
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

void TMainForm::RestoreOffThread(const QString& name, const std::function<void()>& restore)
{
  // The window repaints and says what it does, and takes no input until the pair is there.
  // The document tells nothing meanwhile: its signals would reach the window while the worker
  // still changes it. Once done, it tells the window the pair whole.
  statusBar()->showMessage(tr("Restoring the edits of %1...").arg(name));
  QApplication::setOverrideCursor(Qt::WaitCursor);
  std::vector<std::pair<QWidget*, bool>> controls;
  for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (w != statusBar()) {
      controls.emplace_back(w, w->isEnabled());
      w->setEnabled(false);
    }
  FDoc->blockSignals(true);
  const auto back = qScopeGuard([&] {
    FDoc->blockSignals(false);
    FDoc->Retell();
    for (const auto& [w, enabled] : controls) w->setEnabled(enabled);
    QApplication::restoreOverrideCursor();
    statusBar()->clearMessage();
  });
  QEventLoop wait;
  std::exception_ptr failed;
  std::thread worker([&] {
    try {
      restore();
    } catch (...) {
      failed = std::current_exception();
    }
    QMetaObject::invokeMethod(&wait, &QEventLoop::quit, Qt::QueuedConnection);
  });
  wait.exec(QEventLoop::ExcludeUserInputEvents);
  worker.join();
  if (failed) std::rethrow_exception(failed);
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

} // namespace Brightloom
