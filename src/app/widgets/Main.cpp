// The window's construction and what its parts share; each concern is in a Main_*.cpp of
// its own.
#include "app/widgets/Main.h"
#include "app/JournalFiles.h"
#include "app/JournalKeeper.h"
#include "app/widgets/ViewSync.h"
#include "support/Debugging.h"
#include "support/widgets/Application.h"
#include <utility>

// The icons live in this static library; their resources must be registered by hand.
static void InitIconResources()
{
  Q_INIT_RESOURCE(Icons);
}

namespace Brightloom {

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

void TMainForm::Handled(const std::function<void()>& work)
{
  CallGuarded([&] {
    work();
    return true;
  });
}

// ---------------------------------------------------------------------------------------------
// View synchronisation

void TMainForm::SyncView(TImageEnView* source, TImageEnView* target)
{
  FSync->SyncView(source, target);
}

} // namespace Brightloom
