#pragma once
// The toolkit's form settings that window placement and centring look at.

namespace Brightloom {

// Where a form places itself when first shown.
enum class TPosition {
  poDesigned,
  poDefault,
  poDefaultPosOnly,
  poDefaultSizeOnly,
  poScreenCenter,
  poDesktopCenter,
  poMainFormCenter,
  poOwnerFormCenter
};

// Which monitor a form prefers.
enum class TDefaultMonitor { dmDesktop, dmPrimary, dmMainForm, dmActiveForm };

enum class TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };

enum class TWindowState { wsNormal, wsMinimized, wsMaximized };

} // namespace Brightloom
