/*
 * Turns window rectangles into placement text and back, computed only from a TScreenInfo snapshot
 * and a TFormState. WindowPosStr writes "left,top,width,height", with a 1-based monitor number in
 * front and coordinates relative to that monitor when there are several monitors. LoadWindowPos
 * parses such text through PlacementOf. PlacementOf takes the rectangle from the stored text, a
 * default area share or a centring mode, then clamps, scales and caps it. An integer overflow
 * anywhere on that path ends in a placement that is not applied.
 */
#include "FormPos.h"
#include "support/Types.h"
#include "support/VCLFuncs.h"
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <climits>

namespace Brightloom {

QRect TScreenInfo::Desktop() const
{
  QRect r;
  // QRect::united skips a null rectangle, so the first monitor's bounds start the box; with no
  // monitors the result is a null rectangle.
  for (const TMonitorInfo& m : Monitors) r = r.united(m.Bounds);
  return r;
}

const TMonitorInfo* TScreenInfo::PrimaryMonitor() const
{
  if (Monitors.isEmpty()) return nullptr;
  return &Monitors[Primary >= 0 && Primary < Monitors.size() ? Primary : 0];
}

int TScreenInfo::MonitorAt(const QPoint& P) const
{
  for (int i = 0; i < Monitors.size(); ++i)
    if (Monitors[i].Bounds.contains(P)) return i;
  return -1;
}

int TScreenInfo::NearestMonitor(const QPoint& P) const
{
  int best = -1;
  int64_t bestDist = INT64_MAX;
  for (int i = 0; i < Monitors.size(); ++i) {
    const QRect& b = Monitors[i].Bounds;
    // Per-axis distance from the point to the rectangle, zero inside that span; 64-bit values keep
    // the squares from overflowing on far points.
    const int64_t dx = P.x() < b.left()    ? int64_t(b.left()) - P.x()
                       : P.x() > b.right() ? int64_t(P.x()) - b.right()
                                           : 0;
    const int64_t dy = P.y() < b.top()      ? int64_t(b.top()) - P.y()
                       : P.y() > b.bottom() ? int64_t(P.y()) - b.bottom()
                                            : 0;
    const int64_t d = dx * dx + dy * dy;
    // On a tie the lower index wins.
    if (d < bestDist) best = i, bestDist = d;
  }
  return best;
}

TScreenInfo CurrentScreens()
{
  TScreenInfo s;
  const QList<QScreen*> screens = QGuiApplication::screens();
  for (QScreen* q : screens)
    s.Monitors << TMonitorInfo{q->geometry(), q->availableGeometry(),
                               qRound(q->logicalDotsPerInch())};
  s.Primary = static_cast<int>(screens.indexOf(QGuiApplication::primaryScreen()));
  if (s.Primary < 0) s.Primary = 0;
  return s;
}

int ScreenWidth(const TScreenInfo& Screen)
{
  return Screen.Desktop().width();
}

int ScreenHeight(const TScreenInfo& Screen)
{
  return Screen.Desktop().height();
}

QString ScreenSizeStr(const TScreenInfo& Screen)
{
  return CoordStr(ScreenWidth(Screen)) + u'x' + CoordStr(ScreenHeight(Screen));
}

QString ScreenConfigSection(const TScreenInfo& Screen)
{
  return QStringLiteral("CONFIG.") + ScreenSizeStr(Screen);
}

QString CoordStr(int V)
{
  return QString::number(V);
}

QString WindowPosStr(const TScreenInfo& Screen, const QRect& R, int Monitor)
{
  // With fewer than two monitors the text is absolute. Otherwise an out-of-range Monitor becomes
  // the one holding the rectangle's centre, which is still -1 when the centre is off every
  // monitor.
  if (Screen.Monitors.size() < 2)
    Monitor = -1;
  else if (Monitor < 0 || Monitor >= Screen.Monitors.size())
    Monitor = Screen.MonitorAt(QPoint(R.left() + R.width() / 2, R.top() + R.height() / 2));
  const QString size = u',' + CoordStr(R.width()) + u',' + CoordStr(R.height());
  if (Monitor < 0) return CoordStr(R.left()) + u',' + CoordStr(R.top()) + size;
  const QRect& m = Screen.Monitors[Monitor].Bounds;
  // Example: a second monitor at (1920,0) and R=(2020,50,1280,900) give centre (2660,500), Monitor
  // 1 and "2:100,50,1280,900".
  return CoordStr(Monitor + 1) + u':' + CoordStr(R.left() - m.left()) + u',' +
         CoordStr(R.top() - m.top()) + size;
}

namespace {
int ReadInt(QStringView s)
{
  bool ok = false;
  const int v = s.trimmed().toInt(&ok);
  return ok ? v : 0;
}

QPoint CentreIn(const QRect& area, int w, int h)
{
  // A window larger than the area gets a negative offset and overhangs both sides; area left 0,
  // width 1920, w 1000 gives 460.
  return QPoint(CheckedAdd(area.left(), CheckedSub(area.width(), w) / 2),
                CheckedAdd(area.top(), CheckedSub(area.height(), h) / 2));
}

TPlacement PlacementOf(const TScreenInfo& Screen, const TFormState& Form, const QString& Text)
{
  TPlacement p;
  if (Form.Name.isEmpty()) return p;
  p.Named = true;
  const TPosition mode = Form.Position;
  const bool centring = mode == TPosition::poScreenCenter || mode == TPosition::poDesktopCenter ||
                        mode == TPosition::poMainFormCenter;
  p.Position = TPosition::poDesigned;
  p.DefaultMonitor = TDefaultMonitor::dmDesktop;

  int L = Form.Bounds.left(), T = Form.Bounds.top();
  int W = Form.Bounds.width(), H = Form.Bounds.height();
  int monitor = -1;
  bool scale = true;
  const TMonitorInfo* primary = Screen.PrimaryMonitor();

  if (!Text.isEmpty()) {
    QString text = Text;
    const qsizetype colon = text.indexOf(u':');
    if (colon >= 0) {
      // For "2:100,50,1280,900,MAX" this gives n=2; a number outside 1..monitor count leaves the
      // coordinates absolute.
      const int n = ReadInt(QStringView(text).left(colon));
      text.remove(0, colon + 1);
      if (n >= 1 && n <= Screen.Monitors.size()) monitor = n - 1;
    }
    // The added comma lets the fourth number be cut like the others and leaves "MAX," or "MIN,"
    // (or nothing) for the state checks.
    text += u',';
    int numbers[4];
    for (int& n : numbers) {
      const qsizetype comma = text.indexOf(u',');
      // Fewer than four numbers ("100,50") return with Apply false.
      if (comma < 0) return p; // cut short: nothing more changes
      n = ReadInt(QStringView(text).left(comma));
      text.remove(0, comma + 1);
    }
    L = numbers[0];
    T = numbers[1];
    const TFormBorderStyle b = Form.BorderStyle;
    // Only these border styles let the stored width and height replace the form's own.
    if (b == TFormBorderStyle::bsNone || b == TFormBorderStyle::bsSizeable ||
        b == TFormBorderStyle::bsSizeToolWin) {
      W = numbers[2];
      H = numbers[3];
    }
    scale = false;
    if (text == u"MAX,") p.State = TWindowState::wsMaximized;
    // The main window itself never comes back minimised.
    else if (text == u"MIN," && Form.MainFormKnown && Form.MainFormName != Form.Name)
      p.State = TWindowState::wsMinimized;
  } else if (Form.DefaultAreaShare > 0 && primary) {
    // A first start fills most of the screen, whatever its size and scale; the area is in
    // the screen's own units already, so it is not scaled again.
    const QRect work = primary->WorkArea;
    W = qRound(work.width() * std::min(Form.DefaultAreaShare, 1.0));
    H = qRound(work.height() * std::min(Form.DefaultAreaShare, 1.0));
    const QPoint c = CentreIn(work, W, H);
    L = c.x();
    T = c.y();
    scale = false;
  } else if (centring && primary) {
    monitor = -1;
    QPoint c;
    // The screen-centre rectangle is the primary monitor's size placed at the origin, not at the
    // monitor's own position.
    const QRect screen(QPoint(0, 0), primary->Bounds.size());
    const QRect work = primary->WorkArea;
    if (mode == TPosition::poScreenCenter) {
      c = CentreIn(screen, W, H);
    } else if (mode == TPosition::poDesktopCenter) {
      c = CentreIn(work, W, H);
    } else if (Form.MainFormKnown && work.contains(Form.MainFormBounds.topLeft())) {
      c = CentreIn(Form.MainFormBounds, W, H);
    } else {
      // Main-window centring falls back to the work area on one monitor, else to the origin-based
      // rectangle.
      c = CentreIn(Screen.Monitors.size() == 1 ? work : screen, W, H);
    }
    L = c.x();
    T = c.y();
  }

  // A limit of 0 means none; the minimum is applied before the maximum, so a maximum below the
  // minimum wins.
  if (Form.MinWidth > 0 && W < Form.MinWidth) W = Form.MinWidth;
  if (Form.MaxWidth > 0 && W > Form.MaxWidth) W = Form.MaxWidth;
  if (Form.MinHeight > 0 && H < Form.MinHeight) H = Form.MinHeight;
  if (Form.MaxHeight > 0 && H > Form.MaxHeight) H = Form.MaxHeight;

  if (monitor >= 0) {
    L = CheckedAdd(L, Screen.Monitors[monitor].Bounds.left());
    T = CheckedAdd(T, Screen.Monitors[monitor].Bounds.top());
  }
  // The rectangle's far edges must exist too (QRect keeps the last pixel inside).
  CheckedSub(CheckedAdd(L, W), 1);
  CheckedSub(CheckedAdd(T, H), 1);

  const TMonitorInfo* target = monitor >= 0 ? &Screen.Monitors[monitor] : primary;
  // When the landing monitor (the primary when none is named) has a different pixels-per-inch, the
  // form is asked to rescale first.
  if (target && target->PixelsPerInch != Form.PixelsPerInch) p.ScaleToPPI = target->PixelsPerInch;

  if (scale) {
    // Only designed or centred placements with nothing stored get here: 800 designed at 144 PPI
    // becomes MulDiv(800, 144, 96) = 1200.
    const int nearest = Screen.NearestMonitor(QPoint(CheckedAdd(L, W / 2), CheckedAdd(T, H / 2)));
    if (nearest >= 0) {
      W = MulDiv(W, Screen.Monitors[nearest].PixelsPerInch, 96);
      H = MulDiv(H, Screen.Monitors[nearest].PixelsPerInch, 96);
    }
  }
  // A placement stored on a larger or less scaled screen, or a designed size scaled up, must
  // still leave every control on the screen.
  const int on = monitor >= 0
                     ? monitor
                     : Screen.NearestMonitor(QPoint(CheckedAdd(L, W / 2), CheckedAdd(T, H / 2)));
  if (on >= 0) {
    const QRect& work = Screen.Monitors[on].WorkArea;
    // A zero work-area side imposes no cap; only the size shrinks, the position stays.
    if (work.width() > 0) W = std::min(W, work.width());
    if (work.height() > 0) H = std::min(H, work.height());
  }
  p.Apply = true;
  p.Rect = QRect(L, T, W, H);
  return p;
}
} // namespace

TPlacement LoadWindowPos(const TScreenInfo& Screen, const TFormState& Form, const QString& Text)
{
  // A placement whose numbers overflow is as unusable as one cut short: the bounds stay.
  try {
    return PlacementOf(Screen, Form, Text);
  } catch (const EIntOverflow&) {
    TPlacement p;
    p.Named = true;
    p.Position = TPosition::poDesigned;
    p.DefaultMonitor = TDefaultMonitor::dmDesktop;
    return p;
  }
}

} // namespace Brightloom
