#include "app/widgets/ViewSync.h"
#include "common/TestImages.h"
#include "imaging/widgets/ImageEnView.h"
#include "support/Types.h"
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

using namespace Brightloom;

namespace {

// Two views side by side showing one image size, kept in step; debug lines recorded.
class ViewSyncTest : public ::testing::Test
{
protected:
  QWidget Window;
  TImageEnView* S = new TImageEnView(&Window);
  TImageEnView* T = new TImageEnView(&Window);
  std::unique_ptr<TViewSync> Sync;
  QStringList Lines;
  std::function<void(const QString&)> Saved = Types::OutputDebugString;

  void SetUp() override
  {
    S->setObjectName(QStringLiteral("Source"));
    T->setObjectName(QStringLiteral("Target"));
    S->setGeometry(0, 0, 300, 200);
    T->setGeometry(300, 0, 300, 200);
    Window.resize(600, 200);
    S->AssignImage(Solid(600, 400, qRgb(10, 20, 30)));
    T->AssignImage(Solid(600, 400, qRgb(30, 20, 10)));
    Sync = std::make_unique<TViewSync>(S, T);
    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    Types::OutputDebugString = [this](const QString& s) { Lines << s; };
  }
  void TearDown() override { Types::OutputDebugString = Saved; }
};

} // namespace

TEST_F(ViewSyncTest, ViewsFollowEachOtherWithoutTrailing)
{
  struct Step
  {
    TImageEnView* V;
    double Zoom;
    int X, Y;
  } steps[] = {{S, 200, 0, 0},   {S, 200, 0, 40}, {S, 200, 0, 80},
               {T, 200, 30, 80}, {T, 50, 30, 80}, {S, 50, 10, 10}};
  for (const Step& st : steps) {
    st.V->SetZoom(st.Zoom);
    st.V->SetViewX(st.X);
    st.V->SetViewY(st.Y);
    // The view keeps its scroll position inside the image; the other view shows the same.
    EXPECT_EQ(S->Zoom(), st.Zoom);
    EXPECT_EQ(T->Zoom(), st.Zoom);
    EXPECT_EQ(T->ViewX(), S->ViewX());
    EXPECT_EQ(T->ViewY(), S->ViewY());
    EXPECT_EQ(Sync->ChangeCount(), 0u);
  }
  // Two scroll steps in a row on one view: the other follows both.
  S->SetZoom(200);
  S->SetViewY(10);
  S->SetViewY(20);
  EXPECT_EQ(S->ViewY(), 20);
  EXPECT_EQ(T->ViewY(), 20);
  EXPECT_TRUE(Lines.contains(QStringLiteral("Target.Zoom:=200")));
  EXPECT_TRUE(Lines.contains(QStringLiteral("Source.Zoom:=50")));
  EXPECT_TRUE(Lines.contains(QStringLiteral("TargetViewChange: Enter")));
  // Views that already agree: the handler runs, no zoom line.
  Lines.clear();
  Sync->SourceViewChange(S, 0);
  EXPECT_EQ(Lines, QStringList({QStringLiteral("SourceViewChange: Enter"),
                                QStringLiteral("SourceViewChange: Exit")}));
}

TEST_F(ViewSyncTest, DirectCallCopiesOneWayAndLeavesTheCounterAlone)
{
  S->SetZoom(300);
  T->SetZoom(25);
  Sync->SyncView(T, S);
  EXPECT_EQ(S->Zoom(), 25);
  EXPECT_EQ(Sync->ChangedView(), T);
  EXPECT_EQ(Sync->ChangeCount(), 0u);
  EXPECT_TRUE(Lines.contains(QStringLiteral("Source.Zoom:=25")));
}
