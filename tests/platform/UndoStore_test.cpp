#include "platform/UndoStore.h"
#include <gtest/gtest.h>
#include <random>
#include <vector>

using namespace Brightloom;

namespace {
// Writes pseudo-random bytes into Rect the way a brush does: announce, then write rows.
void Paint(TIEBitmap& bmp, QRect rect, uint32_t seed)
{
  rect = rect.intersected(QRect(0, 0, bmp.Width(), bmp.Height()));
  if (rect.isEmpty()) return;
  bmp.BeforeWrite(rect);
  std::mt19937 rng(seed);
  const int bpp = bmp.BytesPerPixel();
  // Formats with less than a byte per pixel: write the bytes that hold the rectangle.
  const int from = bpp ? rect.left() * bpp : rect.left() / 8,
            to = bpp ? (rect.right() + 1) * bpp : rect.right() / 8 + 1;
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    uint8_t* row = bmp.Scanline(y);
    for (int x = from; x < to; ++x) row[x] = uint8_t(rng());
  }
}

QImage Deep(const QImage& image)
{
  return image.copy();
}

// A store that keeps whole images, written straight from the table of effects.
struct ModelStore
{
  std::vector<QImage> undo, redo;
  int limit = 1;
  // After a snapshot the newest Limit ones are left, and never none.
  void SaveUndo(const QImage& current)
  {
    undo.push_back(Deep(current));
    const size_t keep = size_t(std::max(limit, 1));
    if (undo.size() > keep) undo.erase(undo.begin(), undo.end() - std::ptrdiff_t(keep));
  }
  void Step(std::vector<QImage>& from, std::vector<QImage>& to, TIEBitmap& bmp)
  {
    if (from.empty()) return;
    to.push_back(Deep(bmp.Image()));
    bmp.ReplaceSilently(from.back());
    from.pop_back();
  }
};
} // namespace

TEST(UndoStore, FiftyOneStrokesLeaveFiftyAndUndoRestoresEachExactly)
{
  TIEBitmap bmp(300, 200);
  TUndoStore store(bmp);
  store.SetUndoLimit(50);
  std::vector<QImage> before; // the image before each stroke
  for (int i = 0; i < 51; ++i) {
    before.push_back(Deep(bmp.Image()));
    store.SaveUndo();
    Paint(bmp, QRect(i * 5, i * 3, 40, 30), uint32_t(i));
  }
  const QImage last = Deep(bmp.Image());
  EXPECT_EQ(store.UndoCount(), 50);
  EXPECT_EQ(store.RedoCount(), 0);
  for (int i = 50; i >= 1; --i) {
    ASSERT_TRUE(store.CanUndo());
    store.Undo();
    ASSERT_EQ(bmp.Image(), before[size_t(i)]) << "undo to before stroke " << i;
  }
  EXPECT_FALSE(store.CanUndo());
  store.Undo(); // nothing left: no change
  EXPECT_EQ(bmp.Image(), before[1]);
  EXPECT_EQ(store.RedoCount(), 50);
  for (int i = 0; i < 50; ++i) store.Redo();
  EXPECT_EQ(bmp.Image(), last);
  EXPECT_FALSE(store.CanRedo());
  EXPECT_EQ(store.UndoCount(), 50);
}

TEST(UndoStore, SaveUndoLeavesRedoAloneAndRedoStillRestoresAfterNewWrites)
{
  TIEBitmap bmp(130, 70);
  TUndoStore store(bmp);
  store.SetUndoLimit(50);
  store.SaveUndo();
  Paint(bmp, QRect(0, 0, 40, 30), 1);
  const QImage painted = Deep(bmp.Image());
  store.Undo();
  const QImage original = Deep(bmp.Image());
  // A new stroke without clearing redo: the redo snapshot must survive the new writes.
  store.SaveUndo();
  EXPECT_EQ(store.RedoCount(), 1);
  Paint(bmp, QRect(60, 20, 50, 40), 2);
  const QImage second = Deep(bmp.Image());
  store.Redo();
  EXPECT_EQ(bmp.Image(), painted);
  store.Undo();
  EXPECT_EQ(bmp.Image(), second);
  store.Undo();
  EXPECT_EQ(bmp.Image(), original);
  // What the window does on a new stroke: the undone strokes are gone for good.
  store.SaveUndo();
  store.ClearAllRedo();
  EXPECT_FALSE(store.CanRedo());
  store.Redo();
  EXPECT_EQ(bmp.Image(), original);
}

TEST(UndoStore, ReplacedImagesComeBackWithTheirSizeAndFormat)
{
  QImage pal(7, 5, QImage::Format_Indexed8);
  pal.setColorTable({qRgb(9, 8, 7), qRgb(200, 100, 0)});
  pal.fill(1);
  TIEBitmap bmp(pal);
  TUndoStore store(bmp);
  store.SetUndoLimit(10);
  store.SaveUndo();
  bmp.SetPixelFormat(ie24RGB); // what the first dab on such an image does
  Paint(bmp, QRect(1, 1, 3, 3), 3);
  const QImage converted = Deep(bmp.Image());
  store.SaveUndo();
  bmp.Allocate(500, 90);
  Paint(bmp, QRect(100, 10, 80, 70), 4);
  const QImage bigger = Deep(bmp.Image());
  store.Undo();
  EXPECT_EQ(bmp.Image(), converted);
  store.Undo();
  EXPECT_EQ(bmp.PixelFormat(), ie8p);
  EXPECT_EQ(bmp.Image(), pal);
  store.Redo();
  store.Redo();
  EXPECT_EQ(bmp.Image(), bigger);
}

TEST(UndoStore, AStrokeCostsTheTilesItTouched)
{
  TIEBitmap bmp(2000, 1500);
  TUndoStore store(bmp);
  store.SetUndoLimit(50);
  const size_t tileBytes = size_t(TUndoStore::TileSize) * TUndoStore::TileSize * 3;
  store.SaveUndo();
  Paint(bmp, QRect(10, 10, 20, 20), 5); // one tile
  Paint(bmp, QRect(12, 12, 20, 20), 6); // the same tile again: nothing new to keep
  EXPECT_GE(store.HeldBytes(), tileBytes);
  EXPECT_LT(store.HeldBytes(), tileBytes + 1024);
  Paint(bmp, QRect(100, 100, 40, 40), 7); // crosses into four tiles
  EXPECT_GE(store.HeldBytes(), 5 * tileBytes);
  EXPECT_LT(store.HeldBytes(), 5 * tileBytes + 2048);
  store.ClearAllUndo();
  EXPECT_EQ(store.HeldBytes(), 0u);
}

// Steps pushed with the tiles off keep nothing and still count at the limit; the ones kept
// after them restore exactly, and a hollow one refuses to be restored, changing nothing.
TEST(UndoStore, HollowSnapshotsKeepNothingAndCannotBeRestored)
{
  TIEBitmap bmp(300, 200);
  TUndoStore store(bmp);
  store.SetUndoLimit(3);
  store.KeepTiles(false);
  for (int i = 0; i < 2; ++i) {
    store.SaveUndo();
    Paint(bmp, QRect(10 * i, 10, 90, 90), uint32_t(i));
  }
  const size_t hollowBytes = store.HeldBytes();
  EXPECT_LT(hollowBytes, size_t(TUndoStore::TileSize) * TUndoStore::TileSize); // not one tile
  EXPECT_EQ(store.HollowCount(), 2);
  store.KeepTiles(true);
  const QImage beforeKept = Deep(bmp.Image());
  store.SaveUndo();
  Paint(bmp, QRect(50, 50, 30, 30), 9);
  EXPECT_GT(store.HeldBytes(), hollowBytes);
  const QImage after = Deep(bmp.Image());
  store.Undo();
  EXPECT_EQ(bmp.Image(), beforeKept);
  store.Redo();
  EXPECT_EQ(bmp.Image(), after);
  // The limit drops the oldest hollow one first.
  store.SaveUndo();
  Paint(bmp, QRect(0, 0, 5, 5), 10);
  EXPECT_EQ(store.UndoCount(), 3);
  EXPECT_EQ(store.HollowCount(), 1);
  store.Undo();
  store.Undo();
  const QImage atHollow = Deep(bmp.Image());
  EXPECT_THROW(store.Undo(), EHollowSnapshot);
  EXPECT_EQ(bmp.Image(), atHollow);
  EXPECT_EQ(store.UndoCount(), 1);
  EXPECT_EQ(store.RedoCount(), 2);
}

TEST(UndoStore, MatchesWholeSnapshotsThroughRandomSequences)
{
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
    TIEBitmap bmp(150 + pick(60), 100 + pick(40));
    TIEBitmap model(Deep(bmp.Image()));
    TUndoStore store(bmp);
    ModelStore ref;
    store.SetUndoLimit(ref.limit = 1 + pick(6));
    for (int step = 0; step < 300; ++step) {
      const int op = pick(100);
      if (op < 35) { // a stroke: snapshot, then a few dabs
        store.SaveUndo();
        ref.SaveUndo(model.Image());
        for (int d = pick(5); d >= 0; --d) {
          const QRect r(pick(bmp.Width() + 20) - 20, pick(bmp.Height() + 20) - 20, 1 + pick(90),
                        1 + pick(70));
          const uint32_t s = rng();
          Paint(bmp, r, s);
          Paint(model, r, s);
        }
      } else if (op < 45) { // dabs without a snapshot
        const QRect r(pick(bmp.Width()), pick(bmp.Height()), 1 + pick(30), 1 + pick(30));
        const uint32_t s = rng();
        Paint(bmp, r, s);
        Paint(model, r, s);
      } else if (op < 85) {
        // The area a step reports holds every pixel it changed.
        const QImage before = bmp.Image();
        const bool undo = op < 65;
        const QRegion changed = undo ? store.Undo() : store.Redo();
        if (undo)
          ref.Step(ref.undo, ref.redo, model);
        else
          ref.Step(ref.redo, ref.undo, model);
        const QImage& after = bmp.Image();
        if (after.size() != before.size() || after.format() != before.format()) {
          ASSERT_EQ(changed, QRegion(after.rect())) << "seed " << seed << " step " << step;
        } else {
          for (int y = 0; y < after.height(); ++y)
            for (int x = 0; x < after.width(); ++x)
              if (after.pixel(x, y) != before.pixel(x, y))
                ASSERT_TRUE(changed.contains(QPoint(x, y)))
                    << x << "," << y << " seed " << seed << " step " << step;
        }
      } else if (op < 89) {
        store.ClearAllUndo();
        ref.undo.clear();
      } else if (op < 93) {
        store.ClearAllRedo();
        ref.redo.clear();
      } else if (op < 95) { // another pixel format, as a conversion in place
        const TIEPixelFormat formats[] = {ie24RGB, ie32RGB, ie8g, ie1g};
        const TIEPixelFormat f = formats[pick(4)];
        bmp.SetPixelFormat(f);
        model.SetPixelFormat(f);
      } else if (op < 97) { // a new image of another size
        const int w = 50 + pick(200), h = 40 + pick(100);
        bmp.Allocate(w, h);
        model.Allocate(w, h);
      } else { // a new limit, applied by the next snapshot
        store.SetUndoLimit(ref.limit = pick(5));
      }
      ASSERT_EQ(store.UndoCount(), int(ref.undo.size())) << "seed " << seed << " step " << step;
      ASSERT_EQ(store.RedoCount(), int(ref.redo.size())) << "seed " << seed << " step " << step;
      ASSERT_EQ(bmp.Image(), model.Image()) << "seed " << seed << " step " << step << " op " << op;
    }
  }
}
