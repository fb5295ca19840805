#include "app/ShotJob.h"
#include "common/TestImages.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineF>
#include <cmath>
#include <gtest/gtest.h>
#include <optional>

using namespace Brightloom;

namespace {

// The results a job delivers, waited for with the event loop running.
struct TCollected
{
  std::vector<TShotJob::TResult> Results;
  explicit TCollected(TShotJob& job)
  {
    QObject::connect(&job, &TShotJob::Finished,
                     [this](const TShotJob::TResult& r) { Results.push_back(r); });
  }
  void WaitFor(TShotJob& job)
  {
    QElapsedTimer t;
    t.start();
    while (job.Running() && t.elapsed() < 120000) QCoreApplication::processEvents();
    // A result queued by a job stopped meanwhile would come now, if ever.
    QCoreApplication::processEvents();
  }
};

} // namespace

TEST(ShotJob, AlignsEachShotOrSaysWhyNotAndMakesThePlate)
{
  const QImage& scene = DemoScene();
  const THomography moved = {1, 0, 3, 0, 1, -2, 0, 0, 1};
  // Taken in 8% less light: the job finds the gain that matches it.
  TGainField darker;
  for (auto& channel : darker.C) channel[0] = std::log(0.92);
  const QImage shot =
      ApplyGainField(WarpToTarget(scene, scene, moved), darker, QImage::Format_BGR888);
  TShotJob job;
  TCollected got(job);
  job.StartAlign({{7, shot}, {8, Noise(scene.width(), scene.height(), 5)}}, scene, 11, 3);
  got.WaitFor(job);
  ASSERT_EQ(got.Results.size(), 1u);
  const TShotJob::TResult& r = got.Results[0];
  EXPECT_EQ(r.Pair, 11u);
  EXPECT_EQ(r.Work, 3u);
  EXPECT_TRUE(r.Error.isEmpty());
  ASSERT_EQ(r.Shots.size(), 2u);
  EXPECT_EQ(r.Shots[0].Id, 7u);
  ASSERT_TRUE(r.Shots[0].Alignment.Valid) << r.Shots[0].Alignment.Reason.toStdString();
  // The transform found undoes the shift the shot was made with: each corner goes back to
  // where it was, within a quarter of a pixel.
  const double w = scene.width() - 1, h = scene.height() - 1;
  for (const QPointF corner : {QPointF(0, 0), QPointF(w, 0), QPointF(w, h), QPointF(0, h)}) {
    const QPointF back = MapPoint(r.Shots[0].Alignment.H, MapPoint(moved, corner));
    EXPECT_LE(QLineF(back, corner).length(), 0.25) << back.x() << "," << back.y();
  }
  // The copy is the one a replay makes from the same numbers.
  EXPECT_EQ(r.Shots[0].Aligned, WarpToTarget(shot, scene, r.Shots[0].Alignment.H));
  ASSERT_TRUE(r.Shots[0].Gain);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(r.Shots[0].Gain->Gain(c, 0, 0), 1 / 0.92, 0.01) << c;
  EXPECT_FALSE(r.Shots[1].Alignment.Valid);
  EXPECT_FALSE(r.Shots[1].Gain);
  EXPECT_TRUE(r.Shots[0].GainRefusal.isEmpty());
  EXPECT_FALSE(r.Shots[1].Alignment.Reason.isEmpty());
  EXPECT_TRUE(r.Shots[1].Aligned.isNull());

  // A second start drops the first's result; the plate is CleanPlate's.
  const std::vector<TPlateShot> inputs{{shot, r.Shots[0].Alignment.H}};
  got.Results.clear();
  job.StartPlate(scene, inputs, 11, 4, 40);
  job.StartPlate(scene, inputs, 11, 5, 50);
  got.WaitFor(job);
  ASSERT_EQ(got.Results.size(), 1u);
  EXPECT_TRUE(got.Results[0].IsPlate);
  EXPECT_EQ(got.Results[0].Work, 5u);
  EXPECT_EQ(got.Results[0].Generation, 50u);
  EXPECT_EQ(got.Results[0].Plate, CleanPlate(scene, inputs));
}
