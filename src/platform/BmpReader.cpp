/*
 * Reads the plain 24-bit BMP layout straight into a Format_BGR888 QImage, one row at a time. The
 * headers are first checked through peek, which does not move the device, so a file the reader
 * declines is still there for the general reader. Once the headers are accepted, a short file or a
 * failed allocation raises instead of returning null.
 */
#include "platform/BmpReader.h"
#include "platform/ImageBuffers.h"
#include "platform/ImageErrors.h"
#include <QCoreApplication>
#include <QtEndian>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace Brightloom {

namespace {
constexpr int FileHeaderBytes = 14, InfoHeaderBytes = 40;
} // namespace

QImage ReadPlainBmp(QIODevice& stream)
{
  if (stream.isSequential()) return {};
  const QByteArray h = stream.peek(FileHeaderBytes + InfoHeaderBytes);
  if (h.size() < FileHeaderBytes + InfoHeaderBytes || !h.startsWith("BM")) return {};
  const auto u16 = [&](int at) { return qFromLittleEndian<uint16_t>(h.constData() + at); };
  const auto i32 = [&](int at) { return qFromLittleEndian<int32_t>(h.constData() + at); };
  // The pixel offset is read unsigned and widened, so offsets above 2 GiB stay positive.
  const int64_t offset = int64_t(uint32_t(i32(10)));
  const int32_t width = i32(18), height = i32(22);
  // Only the one layout whose rows are the working format's; later headers can carry colour
  // spaces and masks, which the general reader judges.
  if (i32(14) != InfoHeaderBytes || u16(26) != 1 || u16(28) != 24 || i32(30) != 0 || width <= 0 ||
      height == 0 || height == INT32_MIN || offset < FileHeaderBytes + InfoHeaderBytes)
    return {};
  // INT32_MIN was refused above because its absolute value does not fit an int.
  const int rows = std::abs(height);
  const QSize size(width, rows);
  // The decoded size, at three bytes per pixel, is checked against the limits before anything is
  // allocated.
  CheckDecodable(size, int64_t(3) * width * rows);
  // File rows are padded to 4 bytes: a width of 5 gives 15 bytes, which rounds up to 16.
  const int64_t stride = (int64_t(width) * 3 + 3) / 4 * 4;
  const qint64 start = stream.pos();
  // The offset counts from where the BMP starts on the device, not from the device's start.
  if (stream.size() - start < offset + stride * rows)
    throw EImageDamaged(QCoreApplication::translate("ImageIO", "the picture data ends early"));
  QImage image(size, QImage::Format_BGR888);
  // Each file row is read straight into its scanline, which only works when QImage's row stride
  // equals the file's.
  if (image.isNull() || image.bytesPerLine() != stride)
    throw EImageIOError(
        QCoreApplication::translate("ImageIO", "Out of memory while loading the image"));
  AskForLargePages(image.bits(), size_t(image.sizeInBytes()));
  if (!stream.seek(start + offset)) return {};
  // The file keeps the bottom row first unless its height is negative.
  const int rowBytes = width * 3;
  for (int i = 0; i < rows; ++i) {
    char* line = reinterpret_cast<char*>(image.scanLine(height > 0 ? rows - 1 - i : i));
    if (stream.read(line, stride) != stride)
      throw EImageDamaged(QCoreApplication::translate("ImageIO", "the picture data ends early"));
    // The padding bytes copied from the file are zeroed, so the image keeps none of them.
    std::memset(line + rowBytes, 0, size_t(stride - rowBytes));
  }
  // The resolution fields are pixels per metre, the unit QImage stores.
  image.setDotsPerMeterX(i32(38));
  image.setDotsPerMeterY(i32(42));
  return image;
}

} // namespace Brightloom
