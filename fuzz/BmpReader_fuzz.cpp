// The plain BMP reader over arbitrary bytes, placed after a few bytes of something else as in a
// device read from the middle: it reads the picture the header describes, refuses damage with its
// error, or leaves the file (and the device's position) to the general reader.
#include "platform/BmpReader.h"
#include "platform/ImageIO.h"
#include <QBuffer>
#include <QtEndian>
#include <cstdint>
#include <cstdlib>

using namespace Brightloom;

namespace {
// The reader takes up to MaxImagePixels; a few megapixels reach every branch and keep each run
// inside the fuzzer's memory limit.
constexpr int64_t MostPixels = 1 << 22;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size >= 26 && std::abs(int64_t(qFromLittleEndian<int32_t>(data + 18)) *
                             qFromLittleEndian<int32_t>(data + 22)) > MostPixels)
    return 0;
  const QByteArray lead("lead");
  QBuffer b;
  b.setData(lead + QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
  b.open(QIODevice::ReadOnly);
  b.seek(lead.size());
  QImage image;
  try {
    image = ReadPlainBmp(b);
  } catch (const EImageIOError&) {
    return 0;
  }
  if (image.isNull()) {
    if (b.pos() != lead.size()) abort();
    return 0;
  }
  const int32_t width = qFromLittleEndian<int32_t>(data + 18);
  const int32_t height = qFromLittleEndian<int32_t>(data + 22);
  if (image.format() != QImage::Format_BGR888 || image.width() != width ||
      image.height() != std::abs(height))
    abort();
  return 0;
}
