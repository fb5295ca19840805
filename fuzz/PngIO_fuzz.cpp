// The PNG reader over arbitrary bytes, in both depths: it reads a picture or raises its error,
// never crashes. A picture read in its working format writes out and reads back the same, which
// catches rows the fast path leaves half written.
#include "platform/ImageIO.h"
#include "platform/PngIO.h"
#include <QBuffer>
#include <QtEndian>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace Brightloom;

namespace {
// The reader takes photos of up to MaxImagePixels; a few megapixels reach every branch and keep
// each run inside the fuzzer's memory limit.
constexpr int64_t MostPixels = 1 << 22;

bool SameRows(const QImage& a, const QImage& b)
{
  if (a.size() != b.size() || a.format() != b.format()) return false;
  const size_t used = size_t(a.width()) * size_t(a.depth() / 8);
  for (int y = 0; y < a.height(); ++y)
    if (std::memcmp(a.constScanLine(y), b.constScanLine(y), used) != 0) return false;
  return true;
}

QImage Read(const QByteArray& bytes, TLoadDepth depth)
{
  QBuffer b;
  b.setData(bytes);
  b.open(QIODevice::ReadOnly);
  return ReadPng(b, depth);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  // The header chunk comes first; its size is what the reader allocates for.
  if (size >= 24 && std::memcmp(data + 12, "IHDR", 4) == 0 &&
      int64_t(qFromBigEndian<uint32_t>(data + 16)) * qFromBigEndian<uint32_t>(data + 20) >
          MostPixels)
    return 0;
  if (!LooksLikePng(bytes.left(8))) return 0;
  for (const TLoadDepth depth : {ldRGB24, ldKeep}) {
    QImage image;
    try {
      image = Read(bytes, depth);
    } catch (const EImageIOError&) {
      continue;
    }
    if (image.isNull() || WorkingFormatOf(image) != image.format()) abort();
    if (depth == ldRGB24 && image.format() != QImage::Format_BGR888) abort();
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    WritePng(image, out, 1);
    if (!SameRows(Read(out.data(), ldKeep), image)) abort();
  }
  return 0;
}
