/*
 * Gives decoders the checks to run before they allocate: the size limits, the free-memory figure
 * from /proc/meminfo, a large-page hint for big buffers and the test for deep pixel formats.
 * CheckDecodable relies on AvailableMemory, which reads the file and leaves the parsing to
 * MemAvailableOf.
 */
#include "platform/ImageBuffers.h"
#include "platform/ImageErrors.h"
#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <sys/mman.h>

namespace Brightloom {

void CheckDecodable(const QSize& s, int64_t bytesNeeded)
{
  // An invalid size passes unchecked.
  if (!s.isValid()) return;
  // The pixel count is taken in 64 bits, since 65535 x 65535 overflows int.
  if (s.width() > MaxImageSide || s.height() > MaxImageSide ||
      int64_t(s.width()) * s.height() > MaxImagePixels)
    throw EImageIOError(
        QCoreApplication::translate(
            "ImageIO", "The image is too large (%1x%2 pixels); at most %3 megapixels can be loaded")
            .arg(s.width())
            .arg(s.height())
            .arg(MaxImagePixels / 1'000'000));
  // Zero or less means the caller gave no byte count; only the size limits apply.
  if (bytesNeeded <= 0) return;
  const int64_t free = AvailableMemory();
  constexpr int64_t MB = 1024 * 1024;
  // An unknown figure (-1) skips the check. The MB needed is rounded up, so a single byte over
  // shows as 1 MB.
  if (free >= 0 && bytesNeeded > free)
    throw EImageIOError(QCoreApplication::translate(
                            "ImageIO", "Not enough free memory to load the image (%1x%2 pixels "
                                       "need %3 MB, %4 MB are free)")
                            .arg(s.width())
                            .arg(s.height())
                            .arg((bytesNeeded + MB - 1) / MB)
                            .arg(free / MB));
}

int64_t MemAvailableOf(const QByteArray& meminfo)
{
  for (const QByteArray& line : meminfo.split('\n')) {
    if (!line.startsWith("MemAvailable:")) continue;
    // 13 is the length of the label. "MemAvailable:   8000000 kB" yields 8000000, which becomes
    // 8192000000 bytes.
    const QList<QByteArray> parts = line.mid(13).simplified().split(' ');
    bool ok = false;
    const qlonglong kb = parts.value(0).toLongLong(&ok);
    // Any unit other than kB is refused rather than guessed.
    if (!ok || kb < 0 || (parts.size() > 1 && parts[1] != "kB")) return -1;
    // Saturates instead of overflowing.
    return kb > INT64_MAX / 1024 ? INT64_MAX : int64_t(kb) * 1024;
  }
  return -1;
}

int64_t AvailableMemory()
{
  QFile f(QStringLiteral("/proc/meminfo"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  return MemAvailableOf(f.readAll()); // a proc file reports no size: read to the end
}

void AskForLargePages(uint8_t* data, size_t size)
{
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t large = 2u << 20;
  // The start rounds up and the end rounds down, so only whole aligned 2 MB spans inside the
  // buffer are advised. For example, data at 0x1000 with 5 MB ends at 0x501000, which gives the
  // single span 0x200000 to 0x400000.
  const uintptr_t first = (reinterpret_cast<uintptr_t>(data) + large - 1) & ~(large - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(large - 1);
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
  Q_UNUSED(data);
  Q_UNUSED(size);
#endif
}

// 16-bit grey, the 64-bit RGB formats, the 30-bit formats and the float formats; every 8-bit
// format falls to false.
bool IsDeepFormat(QImage::Format format)
{
  switch (format) {
  case QImage::Format_Grayscale16:
  case QImage::Format_RGBX64:
  case QImage::Format_RGBA64:
  case QImage::Format_RGBA64_Premultiplied:
  case QImage::Format_BGR30:
  case QImage::Format_A2BGR30_Premultiplied:
  case QImage::Format_RGB30:
  case QImage::Format_A2RGB30_Premultiplied:
  case QImage::Format_RGBX16FPx4:
  case QImage::Format_RGBA16FPx4:
  case QImage::Format_RGBA16FPx4_Premultiplied:
  case QImage::Format_RGBX32FPx4:
  case QImage::Format_RGBA32FPx4:
  case QImage::Format_RGBA32FPx4_Premultiplied:
    return true;
  default:
    return false;
  }
}

} // namespace Brightloom
