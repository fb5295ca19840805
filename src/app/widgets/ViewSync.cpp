#include "app/widgets/ViewSync.h"
#include "imaging/widgets/ImageEnView.h"
#include "support/Types.h"
#include "support/widgets/Application.h"
#include <QScopeGuard>

namespace Brightloom {

TViewSync::TViewSync(TImageEnView* source, TImageEnView* target) : FSource(source), FTarget(target)
{
  FSource->OnViewChange = [this](TImageView* v, int change) { SourceViewChange(v, change); };
  FTarget->OnViewChange = [this](TImageView* v, int change) { TargetViewChange(v, change); };
}

TViewSync::~TViewSync()
{
  FSource->OnViewChange = nullptr;
  FTarget->OnViewChange = nullptr;
}

void TViewSync::SyncView(TImageEnView* source, TImageEnView* target)
{
  FChangedView = source;
  if (target->Zoom() == source->Zoom() && target->ViewX() == source->ViewX() &&
      target->ViewY() == source->ViewY())
    return;
  auto handler = std::move(target->OnViewChange);
  target->OnViewChange = nullptr;
  const auto reattach = qScopeGuard([&] { target->OnViewChange = std::move(handler); });
  StdOutputDebugStr(
      QString::asprintf("%s.Zoom:=%2.f", qPrintable(target->objectName()), source->Zoom()));
  target->SetZoom(source->Zoom());
  target->SetViewX(source->ViewX());
  target->SetViewY(source->ViewY());
  // Only the view moved, not the image: a repaint keeps the reduced copies a whole refresh
  // would make again for a large photo on every zoom step.
  target->Invalidate();
}

// ChangeCount only guards against a change that arrives while a synchronisation is running:
// it is back to 0 when the handler returns, so the next change of either view is followed and
// the two views never trail each other.
void TViewSync::SourceViewChange(TImageView*, int)
{
  FollowView("SourceViewChange", FSource, FTarget);
}

void TViewSync::TargetViewChange(TImageView*, int)
{
  FollowView("TargetViewChange", FTarget, FSource);
}

void TViewSync::FollowView(const char* handler, TImageEnView* from, TImageEnView* to)
{
  if (FChangeCount > 0) return;
  // A quick reduced picture shown while a photo loads has another size: the other view keeps
  // its own zoom and place rather than jumping to the preview's.
  if (from->Shown().Size() != to->Shown().Size()) return;
  ++FChangeCount;
  const auto done = qScopeGuard([this] { --FChangeCount; });
  // Called from the views' own event handlers: nothing may leave.
  CallGuarded([&] {
    StdOutputDebugStr(QString::fromLatin1(handler) + QStringLiteral(": Enter"));
    SyncView(from, to);
    StdOutputDebugStr(QString::fromLatin1(handler) + QStringLiteral(": Exit"));
    return true;
  });
}

} // namespace Brightloom
