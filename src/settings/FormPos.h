#pragma once
// Window placement memory: the placement text of a window ("120,80,1024,700",
// "2:100,50,1280,900,MAX") and how a stored text is applied, written against a plain
// description of the screens and the form so that any monitor layout can be computed.
#include "support/FormTypes.h"
#include <QList>
#include <QRect>
#include <QString>

namespace Brightloom {

struct TMonitorInfo
{
  QRect Bounds;
  QRect WorkArea;
  int PixelsPerInch = 96;
};

struct TScreenInfo
{
  QList<TMonitorInfo> Monitors; // in the screen's order; the placement text counts from 1
  int Primary = 0;

  // The bounding box of all monitors.
  QRect Desktop() const;
  const TMonitorInfo* PrimaryMonitor() const;
  // The monitor containing the point, or none.
  int MonitorAt(const QPoint& P) const;
  // The monitor nearest to the point (containing it if any), or -1 without monitors.
  int NearestMonitor(const QPoint& P) const;
};

// The screens as they are now.
TScreenInfo CurrentScreens();

int ScreenWidth(const TScreenInfo& Screen);
int ScreenHeight(const TScreenInfo& Screen);
// "1920x1080": the whole desktop.
QString ScreenSizeStr(const TScreenInfo& Screen);
// "CONFIG." + ScreenSizeStr: one section per desktop size.
QString ScreenConfigSection(const TScreenInfo& Screen);
QString CoordStr(int V);

// The placement text of a rectangle: relative to its monitor with "n:" in front when there
// are two or more monitors and one holds the centre (or `Monitor` >= 0 names it).
QString WindowPosStr(const TScreenInfo& Screen, const QRect& R, int Monitor = -1);

// What the placement logic needs to know of a form.
struct TFormState
{
  QString Name;
  TPosition Position = TPosition::poDesigned;
  TDefaultMonitor DefaultMonitor = TDefaultMonitor::dmActiveForm;
  TFormBorderStyle BorderStyle = TFormBorderStyle::bsSizeable;
  QRect Bounds;
  int MinWidth = 0, MaxWidth = 0, MinHeight = 0, MaxHeight = 0; // 0: no limit
  int PixelsPerInch = 96;
  // With nothing stored, a share above 0 opens the window at that share of its monitor's
  // available area, centred there, instead of at its designed size.
  double DefaultAreaShare = 0;
  bool MainFormKnown = false; // the application's main window exists
  QString MainFormName;
  QRect MainFormBounds;
};

// What to do to the form.
struct TPlacement
{
  bool Named = false; // nothing at all happens to a form without a name
  TPosition Position = TPosition::poDesigned;
  TDefaultMonitor DefaultMonitor = TDefaultMonitor::dmDesktop;
  bool Apply = false; // false: the text was cut short, the bounds stay
  QRect Rect;
  TWindowState State = TWindowState::wsNormal;
  int ScaleToPPI = 0; // scale the form to these pixels per inch first (0: no)
};

// The placement for a stored text (empty: nothing stored). Whatever the text says, the window
// is never made larger than the available area of the monitor it lands on.
TPlacement LoadWindowPos(const TScreenInfo& Screen, const TFormState& Form, const QString& Text);

} // namespace Brightloom
