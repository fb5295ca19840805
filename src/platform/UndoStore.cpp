#include "UndoStore.h"
#include <algorithm>
#include <cstring>

namespace Brightloom {

namespace {
constexpr int T = TUndoStore::TileSize;

int32_t TilesAcross(const QImage& image)
{
  return (image.width() + T - 1) / T;
}

QRect TileRect(const QImage& image, int32_t key)
{
  const int32_t across = TilesAcross(image);
  const int x = (key % across) * T, y = (key / across) * T;
  return QRect(x, y, std::min(T, image.width() - x), std::min(T, image.height() - y));
}

int BytesPerPixel(const QImage& image)
{
  return image.depth() % 8 == 0 ? image.depth() / 8 : 0;
}

// Copies the pixels of a tile out of the image, row after row.
std::vector<uint8_t> CopyTile(const QImage& image, const QRect& r)
{
  const size_t bpp = size_t(BytesPerPixel(image)), rowBytes = bpp * size_t(r.width());
  std::vector<uint8_t> bytes(rowBytes * size_t(r.height()));
  for (int y = 0; y < r.height(); ++y)
    std::memcpy(bytes.data() + size_t(y) * rowBytes,
                image.constScanLine(r.y() + y) + bpp * size_t(r.x()), rowBytes);
  return bytes;
}

// Exchanges a saved tile with the pixels now in the image, so that the buffer afterwards holds
// what the image held.
void SwapTile(QImage& image, const QRect& r, std::vector<uint8_t>& bytes)
{
  const size_t bpp = size_t(BytesPerPixel(image)), rowBytes = bpp * size_t(r.width());
  for (int y = 0; y < r.height(); ++y) {
    uint8_t* row = image.scanLine(r.y() + y) + bpp * size_t(r.x());
    std::swap_ranges(row, row + rowBytes, bytes.data() + size_t(y) * rowBytes);
  }
}
// The area of the tiles Keys, made in one go in row order: uniting thousands of tiles one at a
// time costs time in the square of their number.
QRegion TilesRegion(const QImage& image, std::vector<int32_t> keys)
{
  std::sort(keys.begin(), keys.end());
  std::vector<QRect> rects;
  for (const int32_t key : keys) {
    const QRect r = TileRect(image, key);
    if (!rects.empty() && rects.back().top() == r.top() && rects.back().right() + 1 == r.left())
      rects.back().setRight(r.right());
    else
      rects.push_back(r);
  }
  QRegion region;
  region.setRects(rects.data(), int(rects.size()));
  return region;
}
} // namespace

TUndoStore::TUndoStore(TIEBitmap& target) : FTarget(target)
{
  FTarget.SetObserver(this);
}

TUndoStore::~TUndoStore()
{
  if (FTarget.Observer() == this) FTarget.SetObserver(nullptr);
}

void TUndoStore::SaveUndo()
{
  while (!FUndo.empty() && int(FUndo.size()) >= std::max(FUndoLimit, 1)) FUndo.pop_front();
  FUndo.emplace_back().Hollow = !FKeepTiles;
}

int TUndoStore::HollowCount() const
{
  int n = 0;
  for (const std::deque<TSnapshot>* side : {&FUndo, &FRedo})
    n +=
        int(std::count_if(side->begin(), side->end(), [](const TSnapshot& s) { return s.Hollow; }));
  return n;
}

QRegion TUndoStore::Undo()
{
  return FUndo.empty() ? QRegion() : Restore(FUndo, FRedo);
}

QRegion TUndoStore::Redo()
{
  return FRedo.empty() ? QRegion() : Restore(FRedo, FUndo);
}

QRegion TUndoStore::Restore(std::deque<TSnapshot>& from, std::deque<TSnapshot>& to)
{
  if (from.back().Hollow) throw EHollowSnapshot();
  QRegion changed;
  TSnapshot snap = std::move(from.back());
  from.pop_back();
  TSnapshot current;
  if (snap.HasBase) {
    // The other side keeps the current image whole; the snapshot's own image comes back.
    QImage image = std::move(snap.Base);
    for (auto& [key, bytes] : snap.Tiles) SwapTile(image, TileRect(image, key), bytes);
    current.HasBase = true;
    current.Base = FTarget.Image();
    changed = image.rect();
    FTarget.ReplaceSilently(std::move(image));
  } else {
    // Same size and format as the current image: exchange the differing tiles in place.
    QImage image = FTarget.Image();
    FTarget.ReplaceSilently(QImage()); // so that writing into `image` does not unshare it
    std::vector<int32_t> keys;
    keys.reserve(snap.Tiles.size());
    for (auto& [key, bytes] : snap.Tiles) {
      SwapTile(image, TileRect(image, key), bytes);
      keys.push_back(key);
    }
    changed = TilesRegion(image, std::move(keys));
    current.Tiles = std::move(snap.Tiles);
    FTarget.ReplaceSilently(std::move(image));
  }
  to.push_back(std::move(current));
  return changed;
}

void TUndoStore::SaveTiles(TSnapshot& snap, const QRect& rect)
{
  if (snap.HasBase || snap.Hollow) return; // it does not depend on the current image
  const QImage& image = FTarget.Image();
  if (BytesPerPixel(image) == 0) {
    // Pixels smaller than a byte: keep the image whole rather than cut bits into tiles.
    snap.HasBase = true;
    snap.Base = image;
    return;
  }
  const int32_t across = TilesAcross(image);
  for (int ty = rect.top() / T; ty <= rect.bottom() / T; ++ty)
    for (int tx = rect.left() / T; tx <= rect.right() / T; ++tx) {
      const int32_t key = ty * across + tx;
      if (snap.Tiles.find(key) == snap.Tiles.end())
        snap.Tiles.emplace(key, CopyTile(image, TileRect(image, key)));
    }
}

void TUndoStore::BitmapBeforeWrite(TIEBitmap&, const QRect& rect)
{
  // The newest snapshot on each side is stated against the current image.
  if (!FUndo.empty()) SaveTiles(FUndo.back(), rect);
  if (!FRedo.empty()) SaveTiles(FRedo.back(), rect);
}

void TUndoStore::BitmapBeforeReplace(TIEBitmap&)
{
  for (std::deque<TSnapshot>* side : {&FUndo, &FRedo})
    if (!side->empty() && !side->back().HasBase && !side->back().Hollow) {
      side->back().HasBase = true;
      side->back().Base = FTarget.Image();
    }
}

size_t TUndoStore::HeldBytes() const
{
  // Per saved tile: its buffer plus the hash node that finds it.
  constexpr size_t nodeBytes = sizeof(void*) + sizeof(int32_t) + sizeof(std::vector<uint8_t>) + 8;
  size_t total = 0;
  for (const std::deque<TSnapshot>* side : {&FUndo, &FRedo})
    for (const TSnapshot& snap : *side) {
      total += sizeof(TSnapshot);
      if (snap.HasBase) total += size_t(snap.Base.sizeInBytes());
      for (const auto& [key, bytes] : snap.Tiles) total += bytes.capacity() + nodeBytes;
    }
  return total;
}

} // namespace Brightloom
