#pragma once
// Keeps the source and target views showing the same zoom and scroll position, so that the
// brush mark and the pixels it copies sit at the same place in both.
#include <cstdint>

namespace Brightloom {

class TImageView;
class TImageEnView;

class TViewSync
{
public:
  // Follows the view changes of both views from now on; the views must outlive the object.
  TViewSync(TImageEnView* source, TImageEnView* target);
  ~TViewSync();
  TViewSync(const TViewSync&) = delete;
  TViewSync& operator=(const TViewSync&) = delete;

  // Makes Target show what Source shows, without Target reporting the change back.
  void SyncView(TImageEnView* source, TImageEnView* target);
  // The views' change handlers. An error ends the handler and is shown; the views go on.
  void SourceViewChange(TImageView* sender, int change);
  void TargetViewChange(TImageView* sender, int change);

  // Above 0 only while a handler is synchronising.
  uint32_t ChangeCount() const { return FChangeCount; }
  // The view the last synchronisation copied from, none before the first.
  TImageEnView* ChangedView() const { return FChangedView; }

private:
  void FollowView(const char* handler, TImageEnView* from, TImageEnView* to);

  TImageEnView* FSource;
  TImageEnView* FTarget;
  uint32_t FChangeCount = 0;
  TImageEnView* FChangedView = nullptr;
};

} // namespace Brightloom
