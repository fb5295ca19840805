/*
 * Checks the placement logic without real windows. ScreenConfigSection names an ini section after
 * the desktop's extent, and WindowPosStr turns a window rectangle into stored text. LoadWindowPos
 * turns stored text, a TFormState and a TScreenInfo into a TPlacement that says whether to apply
 * bounds, where, in what state and at what density. The helpers build fixed monitor layouts and a
 * form that is its own known main window, so each case varies only the text, the screens or one
 * form field.
 */
#include "settings/FormPos.h"
#include <gtest/gtest.h>

using namespace Brightloom;

namespace {
// One 1920 x 1080 monitor whose work area loses 40 pixels at the bottom; ppi sets its density.
TScreenInfo OneMonitor(int ppi = 96)
{
  TScreenInfo s;
  s.Monitors << TMonitorInfo{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040), ppi};
  return s;
}

// Primary on the left, a second one to its right, lower and smaller.
TScreenInfo TwoMonitors(int secondPpi = 96)
{
  // The second monitor's top-left (1920, 100) is where "2:" offsets are measured from, so
  // "2:80,50" means (2000, 150).
  TScreenInfo s = OneMonitor();
  s.Monitors << TMonitorInfo{QRect(1920, 100, 1280, 1024), QRect(1920, 100, 1280, 984), secondPpi};
  return s;
}

// Name matches MainFormName with MainFormKnown set; tests below rename it or clear MainFormKnown
// to get a form that is not the main window.
TFormState MainForm()
{
  TFormState f;
  f.Name = "MainForm";
  f.Bounds = QRect(10, 10, 640, 480);
  f.MainFormKnown = true;
  f.MainFormName = "MainForm";
  f.MainFormBounds = f.Bounds;
  return f;
}
} // namespace

TEST(FormPos, SectionAndPlacementTexts)
{
  // The section uses the bounding box of all monitors: two monitors span x 0..3200 and y 0..1124
  // (the second one's 100 + 1024), giving 3200x1124.
  EXPECT_EQ(ScreenConfigSection(OneMonitor()), u"CONFIG.1920x1080");
  EXPECT_EQ(ScreenConfigSection(TwoMonitors()), u"CONFIG.3200x1124");
  const struct
  {
    TScreenInfo screen;
    QRect r;
    int monitor;
    const char* want;
  } cases[] = {
      {OneMonitor(), QRect(120, 80, 1024, 700), -1, "120,80,1024,700"},
      {OneMonitor(), QRect(-8, -8, 1936, 1056), 1, "-8,-8,1936,1056"}, // one monitor: never "n:"
      {TwoMonitors(), QRect(2000, 150, 800, 600), -1, "2:80,50,800,600"},
      {TwoMonitors(), QRect(100, 50, 800, 600), -1, "1:100,50,800,600"},
      {TwoMonitors(), QRect(1500, 20, 400, 200), 1, "2:-420,-80,400,200"},
      {TwoMonitors(), QRect(1700, 1090, 400, 200), -1, "1700,1090,400,200"}, // centre on none
  };
  // Monitor -1 picks the monitor containing the rectangle's centre; 0 or more picks by zero-based
  // index, written as index + 1. Offsets are taken from that monitor's top-left, so (1500, 20) on
  // index 1 becomes -420,-80. With one monitor, or with a centre on no monitor such as (1900,
  // 1190), the absolute rectangle is written without a prefix.
  for (const auto& c : cases)
    EXPECT_EQ(WindowPosStr(c.screen, c.r, c.monitor), QString::fromLatin1(c.want)) << c.want;
}

TEST(FormPos, StoredTextsAreAppliedOnOneAndTwoMonitors)
{
  const struct
  {
    TScreenInfo screen;
    const char* text;
    QRect want;
    TWindowState state;
  } cases[] = {
      {OneMonitor(), "120,80,1024,700", QRect(120, 80, 1024, 700), TWindowState::wsNormal},
      {OneMonitor(), "120,80,1024,700,MAX", QRect(120, 80, 1024, 700), TWindowState::wsMaximized},
      {TwoMonitors(), "2:80,50,800,600", QRect(2000, 150, 800, 600), TWindowState::wsNormal},
      {OneMonitor(), "2:80,50,800,600", QRect(80, 50, 800, 600), TWindowState::wsNormal},
      {TwoMonitors(), "3:80,50,800,600", QRect(80, 50, 800, 600), TWindowState::wsNormal},
      {TwoMonitors(), "-1:80,50,800,600", QRect(80, 50, 800, 600), TWindowState::wsNormal},
      {TwoMonitors(), "x:80,50,800,600", QRect(80, 50, 800, 600), TWindowState::wsNormal},
      {OneMonitor(), "a,b,800,600,max", QRect(0, 0, 800, 600), TWindowState::wsNormal},
      {OneMonitor(), " 5, 6,800,600,MAX,", QRect(5, 6, 800, 600), TWindowState::wsNormal},
      // the main window never comes back minimised
      {OneMonitor(), "1,2,800,600,MIN", QRect(1, 2, 800, 600), TWindowState::wsNormal},
  };
  // A prefix naming a monitor that is absent or unreadable ("3:", "-1:", "x:", or "2:" with one
  // monitor) falls back to absolute numbers. Unreadable coordinates read as 0. Neither the
  // lowercase flag nor MAX followed by a trailing comma gives a maximised state.
  for (const auto& c : cases) {
    const TPlacement p = LoadWindowPos(c.screen, MainForm(), c.text);
    ASSERT_TRUE(p.Apply) << c.text;
    EXPECT_EQ(p.Rect, c.want) << c.text;
    EXPECT_EQ(p.State, c.state) << c.text;
    // Whatever the form asked for, an applied stored text comes back as poDesigned on dmDesktop.
    // ScaleToPPI stays 0 because every monitor here is at the form's 96.
    EXPECT_EQ(p.Position, TPosition::poDesigned);
    EXPECT_EQ(p.DefaultMonitor, TDefaultMonitor::dmDesktop);
    EXPECT_EQ(p.ScaleToPPI, 0);
  }
}

TEST(FormPos, SaveThenLoadComesBackToTheSameSpot)
{
  // Each rectangle written by WindowPosStr, with ",MAX" appended, loads back unchanged on either
  // layout. This includes (2100, 300), which lies off the single monitor and so is stored
  // absolute.
  for (const TScreenInfo& s : {OneMonitor(), TwoMonitors()})
    for (QRect r :
         {QRect(120, 80, 1024, 700), QRect(2100, 300, 640, 480), QRect(-5, -5, 300, 200)}) {
      const TPlacement p = LoadWindowPos(s, MainForm(), WindowPosStr(s, r) + ",MAX");
      EXPECT_EQ(p.Rect, r);
      EXPECT_EQ(p.State, TWindowState::wsMaximized);
    }
}

TEST(FormPos, OtherWindowsComeBackMinimisedAndUnusableTextsChangeNoBounds)
{
  TFormState dialog = MainForm();
  dialog.Name = "Tools";
  // Renamed while MainFormKnown holds, the form is not the main window, so MIN is honoured. Once
  // the main form is unknown, MIN gives wsNormal, as for the main window.
  EXPECT_EQ(LoadWindowPos(OneMonitor(), dialog, "1,2,300,200,MIN").State,
            TWindowState::wsMinimized);
  dialog.MainFormKnown = false;
  EXPECT_EQ(LoadWindowPos(OneMonitor(), dialog, "1,2,300,200,MIN").State, TWindowState::wsNormal);

  dialog.Position = TPosition::poScreenCenter;
  // Fewer than four numbers, or none at all, give Apply false. Named stays true, and the
  // poScreenCenter request is still replaced by poDesigned on dmDesktop.
  for (const char* text : {"10,20,300", "3:", "junk", ","}) {
    const TPlacement p = LoadWindowPos(OneMonitor(), dialog, text);
    EXPECT_TRUE(p.Named);
    EXPECT_FALSE(p.Apply) << text;
    EXPECT_EQ(p.Position, TPosition::poDesigned);
    EXPECT_EQ(p.DefaultMonitor, TDefaultMonitor::dmDesktop);
  }
  // Numbers that overflow on the way are ignored like a text cut short.
  for (const char* text :
       {"2:2147483647,0,800,600", "2:0,2147483600,800,600", "2147483647,0,800,600",
        "0,2147483000,800,1000", "-2147483648,0,-1,600"}) {
    // Each text overflows int once an offset or size is added: 2147483647 + the second monitor's x
    // 1920, 2147483600 + its y 100, x + width, y + height, and -2147483648 + -1.
    const TPlacement p = LoadWindowPos(TwoMonitors(), dialog, text);
    EXPECT_TRUE(p.Named);
    EXPECT_FALSE(p.Apply) << text;
    EXPECT_EQ(p.State, TWindowState::wsNormal);
    EXPECT_EQ(p.Position, TPosition::poDesigned);
  }
  dialog.Name.clear();
  // An empty Name gives Named false.
  EXPECT_FALSE(LoadWindowPos(OneMonitor(), dialog, "1,2,300,200").Named);
}

TEST(FormPos, SizeLimitsAndFixedBorders)
{
  TFormState f = MainForm();
  f.MinWidth = 700;
  f.MinHeight = 500;
  f.MaxWidth = 1000;
  // The 700 x 500 minimum lifts 300 x 200. MaxWidth caps 3000 at 1000, and with no MaxHeight the
  // 2000 height is cut to the work area's 1040.
  EXPECT_EQ(LoadWindowPos(OneMonitor(), f, "1,2,300,200").Rect, QRect(1, 2, 700, 500));
  // No taller than the monitor's available area either.
  EXPECT_EQ(LoadWindowPos(OneMonitor(), f, "1,2,3000,2000").Rect, QRect(1, 2, 1000, 1040));
  TFormState fixed = MainForm();
  // Fixed borders keep the designed 640 x 480 and take only the stored position; bsSizeToolWin
  // takes the stored size as well.
  for (TFormBorderStyle b :
       {TFormBorderStyle::bsSingle, TFormBorderStyle::bsDialog, TFormBorderStyle::bsToolWindow}) {
    fixed.BorderStyle = b;
    EXPECT_EQ(LoadWindowPos(OneMonitor(), fixed, "1,2,300,200").Rect, QRect(1, 2, 640, 480));
  }
  fixed.BorderStyle = TFormBorderStyle::bsSizeToolWin;
  EXPECT_EQ(LoadWindowPos(OneMonitor(), fixed, "1,2,300,200").Rect, QRect(1, 2, 300, 200));
}

TEST(FormPos, NothingStoredPlacesAtTheDesignedSpotScaledByTheNearestMonitor)
{
  TFormState f = MainForm();
  f.Bounds = QRect(2000, 200, 400, 300);
  // Nearest to the centre is the second monitor at 144 pixels per inch.
  TPlacement p = LoadWindowPos(TwoMonitors(144), f, "");
  EXPECT_EQ(p.Rect, QRect(2000, 200, 600, 450));
  EXPECT_EQ(p.ScaleToPPI, 0); // the target is the primary monitor, at the form's 96
  f.Bounds = QRect(10, 10, 401, 300);
  p = LoadWindowPos(OneMonitor(120), f, "");
  EXPECT_EQ(p.Rect, QRect(10, 10, 501, 375)); // 401 * 1.25 = 501.25
  EXPECT_EQ(p.ScaleToPPI, 120);
}

TEST(FormPos, ChangedPixelsPerInchScalesTheFormButNotTheStoredRectangle)
{
  TFormState f = MainForm();
  // ScaleToPPI is the target monitor's density when it differs from the form's and 0 when they
  // match. It is 144 for "2:", 0 once the form itself is at 144, and 96 when the absolute text
  // lands on the primary.
  const TPlacement p = LoadWindowPos(TwoMonitors(144), f, "2:80,50,800,600");
  EXPECT_EQ(p.Rect, QRect(2000, 150, 800, 600));
  EXPECT_EQ(p.ScaleToPPI, 144);
  f.PixelsPerInch = 144;
  EXPECT_EQ(LoadWindowPos(TwoMonitors(144), f, "2:80,50,800,600").ScaleToPPI, 0);
  EXPECT_EQ(LoadWindowPos(TwoMonitors(144), f, "80,50,800,600").ScaleToPPI, 96);
}

TEST(FormPos, CentringModesWhenNothingIsStored)
{
  // Each expected corner halves the free space and drops the half pixel. Main-form centring gives
  // 100 + (800 - 401) / 2 = 299 and 100 + (600 - 301) / 2 = 249.
  TFormState f = MainForm();
  f.Bounds = QRect(0, 0, 401, 301);
  f.MainFormBounds = QRect(100, 100, 800, 600);
  const std::pair<TPosition, QPoint> cases[] = {
      {TPosition::poScreenCenter, QPoint(759, 389)},  // (1920-401)/2, (1080-301)/2
      {TPosition::poDesktopCenter, QPoint(759, 369)}, // work area 1040 high
      {TPosition::poMainFormCenter, QPoint(299, 249)},
      {TPosition::poDesigned, QPoint(0, 0)},
  };
  for (auto [mode, want] : cases) {
    f.Position = mode;
    EXPECT_EQ(LoadWindowPos(OneMonitor(), f, "").Rect.topLeft(), want);
  }
  // With the main window's centre on no monitor, centring on it falls back to the primary: the
  // work-area centre on one monitor, the full-screen centre (y 389) on two.
  f.Position = TPosition::poMainFormCenter;
  f.MainFormBounds = QRect(3000, 100, 800, 600); // main window off the primary work area
  EXPECT_EQ(LoadWindowPos(OneMonitor(), f, "").Rect.topLeft(), QPoint(759, 369));
  EXPECT_EQ(LoadWindowPos(TwoMonitors(), f, "").Rect.topLeft(), QPoint(759, 389));
}

TEST(FormPos, FirstStartFillsMostOfTheScreenAndNothingIsLargerThanItsScreen)
{
  // A screen of 1600 x 1000 pixels at display scale 2 is 800 x 500 in window units, at 1.5 it
  // is 1067 x 667; Qt reports them that way, with the panel's strip taken off the work area.
  auto screen = [](QRect bounds, QRect work) {
    TScreenInfo s;
    s.Monitors << TMonitorInfo{bounds, work, 96};
    return s;
  };
  TScreenInfo twoScaled = screen(QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040));
  twoScaled.Monitors << TMonitorInfo{QRect(1920, 0, 800, 500), QRect(1920, 30, 800, 470), 96};
  const struct
  {
    TScreenInfo screen;
    double share;
    const char* text;
    QRect want;
  } cases[] = {
      {OneMonitor(), 0.8, "", QRect(192, 104, 1536, 832)},
      {screen(QRect(0, 0, 800, 500), QRect(0, 30, 800, 470)), 0.8, "", QRect(80, 77, 640, 376)},
      {screen(QRect(0, 0, 1067, 667), QRect(0, 0, 1067, 667)), 0.8, "", QRect(106, 66, 854, 534)},
      // The designed size, scaled by the monitor's density, still fits.
      {screen(QRect(0, 0, 800, 500), QRect(0, 30, 800, 470)), 0, "", QRect(10, 10, 800, 470)},
      // The first start uses the primary monitor, whatever else is plugged in.
      {twoScaled, 0.8, "", QRect(192, 104, 1536, 832)},
      // Remembered placements keep their spot but not a size larger than their monitor.
      {OneMonitor(), 0.8, "120,80,1024,700", QRect(120, 80, 1024, 700)},
      {OneMonitor(), 0.8, "120,80,2500,1500,MAX", QRect(120, 80, 1920, 1040)},
      {twoScaled, 0.8, "2:10,20,1772,980", QRect(1930, 20, 800, 470)},
      {twoScaled, 0.8, "2000,100,1772,980", QRect(2000, 100, 800, 470)},
      {twoScaled, 0.8, "2000,100,700,400", QRect(2000, 100, 700, 400)},
  };
  // A share fills that fraction of the primary work area, centred in it: 0.8 of 1920 x 1040 is
  // 1536 x 832 at (192, 104), and 0.8 of 800 x 470 is 640 x 376 at (80, 30 + 47). Share 0 uses the
  // designed 886 x 490 at 96, cut to the 800 x 470 work area. Stored sizes are cut to their
  // monitor's work area. "2:10,20" lands at (1930, 20) because offsets count from the monitor's
  // full bounds, not from its work area 30 pixels lower.
  for (const auto& c : cases) {
    TFormState f = MainForm();
    f.DefaultAreaShare = c.share;
    // The comma joins both assignments into the if's single statement.
    if (c.share == 0) f.PixelsPerInch = 96, f.Bounds = QRect(10, 10, 886, 490);
    const TPlacement p = LoadWindowPos(c.screen, f, QString::fromLatin1(c.text));
    EXPECT_TRUE(p.Apply) << c.text;
    EXPECT_EQ(p.Rect, c.want) << c.text << " share " << c.share;
  }
}
