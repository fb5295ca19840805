#include "app/Shots.h"
#include <functional>
#include <gtest/gtest.h>

using namespace Brightloom;

namespace {

QImage Shot(int grey)
{
  QImage image(4, 4, QImage::Format_RGB888);
  image.fill(QColor(grey, grey, grey));
  return image;
}

} // namespace

TEST(Shots, NumbersShiftOnRemovalButIdsAndTheChoiceFollowTheShot)
{
  TShots shots;
  EXPECT_EQ(shots.Chosen(), TShots::SourceShot);
  EXPECT_FALSE(shots.Choose(TShots::Plate)); // one shot makes no plate
  EXPECT_FALSE(shots.Choose(2));
  const uint64_t a = shots.Add(Shot(10), QStringLiteral("a.png"), 1);
  const uint64_t b = shots.Add(Shot(20), QStringLiteral("b.png"), 1);
  const uint64_t c = shots.Add(Shot(30), QStringLiteral("c.png"), 1);
  EXPECT_EQ(shots.NumberOf(a), 2);
  EXPECT_EQ(shots.NumberOf(c), 4);
  EXPECT_FALSE(shots.Choose(5));
  ASSERT_TRUE(shots.Choose(4));

  EXPECT_FALSE(shots.Remove(1)); // the source is not one of these
  ASSERT_TRUE(shots.Remove(2));
  EXPECT_EQ(shots.NumberOf(a), 0);
  EXPECT_EQ(shots.NumberOf(b), 2);
  EXPECT_EQ(shots.Chosen(), 3); // still shot c
  EXPECT_EQ(shots.At(3).FileName, QStringLiteral("c.png"));
  ASSERT_TRUE(shots.Remove(3));
  EXPECT_EQ(shots.Chosen(), TShots::SourceShot); // the shot painted from went
  EXPECT_FALSE(shots.SetAligned(c, IdentityHomography, TWarpFilter::Bicubic, Shot(30)));

  ASSERT_TRUE(shots.Choose(TShots::Plate));
  ASSERT_TRUE(shots.Remove(2));
  EXPECT_EQ(shots.Chosen(), TShots::SourceShot);       // no plate with the source alone
  EXPECT_EQ(shots.Add(Shot(40), QString(), 0), c + 1); // an id is never used twice
}

TEST(Shots, APlateIsTakenOnlyForTheInputsItWasMadeFrom)
{
  TShots shots;
  const uint64_t a = shots.Add(Shot(10), QString(), 0);
  uint64_t generation = shots.Generation();
  ASSERT_TRUE(shots.SetPlate(Shot(1), generation));
  EXPECT_TRUE(shots.HasPlate());

  // Each change of what the plate is made from drops it and refuses a plate made before.
  const std::vector<std::pair<const char*, std::function<void()>>> changes{
      {"aligned", [&] { shots.SetAligned(a, IdentityHomography, TWarpFilter::Bicubic, Shot(10)); }},
      {"light matched", [&] { shots.SetGain(a, TGainField{}); }},
      {"added", [&] { shots.Add(Shot(20), QString(), 0); }},
      {"removed", [&] { shots.Remove(3); }},
      {"new frame", [&] { shots.DropAlignments(); }},
      {"source aligned", [&] { shots.InputsChanged(); }},
      {"source fitted for the plate",
       [&] { shots.SetAligned(TShots::SourceId, IdentityHomography, TWarpFilter::Bicubic, {}); }},
      {"source's light",
       [&] {
         shots.SetAligned(TShots::SourceId, IdentityHomography, TWarpFilter::Bicubic, {},
                          TGainField{});
       }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(shots.SetPlate(Shot(1), shots.Generation()));
    generation = shots.Generation();
    change();
    EXPECT_FALSE(shots.HasPlate());
    EXPECT_FALSE(shots.SetPlate(Shot(1), generation));
  }
  EXPECT_FALSE(shots.At(2).H.has_value());
  EXPECT_FALSE(shots.SetGain(a, TGainField{})); // no light to match on an unaligned shot

  // A refusal leaves the inputs as they were: an unaligned shot takes no part either way.
  ASSERT_TRUE(shots.SetPlate(Shot(1), shots.Generation()));
  EXPECT_TRUE(shots.SetRefused(a, QStringLiteral("too few features")));
  EXPECT_TRUE(shots.HasPlate());
  EXPECT_EQ(shots.At(2).Refusal, QStringLiteral("too few features"));

  // The source's fit is tried once a frame: a new frame or a new burst tries it again.
  EXPECT_TRUE(shots.SourceTried());
  EXPECT_TRUE(shots.SourceH().has_value());
  EXPECT_EQ(shots.NumberOf(TShots::SourceId), TShots::SourceShot);
  shots.DropAlignments();
  EXPECT_FALSE(shots.SourceTried() || shots.SourceH() || shots.SourceGain());
  EXPECT_TRUE(shots.SetRefused(TShots::SourceId, QStringLiteral("no")));
  EXPECT_TRUE(shots.SourceTried());
  shots.Clear();
  EXPECT_FALSE(shots.SourceTried());
}
