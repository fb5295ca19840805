#include "platform/JpegDecoder.h"
#include "platform/ImageIO.h"
#include <QScopeGuard>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <map>
#include <turbojpeg.h>

namespace Brightloom {

namespace {

const unsigned char* Bytes(const QByteArray& data)
{
  return reinterpret_cast<const unsigned char*>(data.constData());
}

// A decompressor for one call; TurboJPEG handles are cheap next to a decode.
struct TDecompressor
{
  tjhandle Handle = tjInitDecompress();
  ~TDecompressor()
  {
    if (Handle) tjDestroy(Handle);
  }
  TDecompressor() = default;
  TDecompressor(const TDecompressor&) = delete;
  TDecompressor& operator=(const TDecompressor&) = delete;
  QString Error() const { return QString::fromLocal8Bit(tjGetErrorStr2(Handle)); }
};

struct THeader
{
  int Width = 0, Height = 0, Subsamp = 0, ColorSpace = 0;
};

bool ReadHeader(TDecompressor& d, const QByteArray& jpeg, THeader& h)
{
  if (!d.Handle) return false;
  // A header cut short can still "succeed" with no size.
  return tjDecompressHeader3(d.Handle, Bytes(jpeg), static_cast<unsigned long>(jpeg.size()),
                             &h.Width, &h.Height, &h.Subsamp, &h.ColorSpace) == 0 &&
         h.Width > 0 && h.Height > 0;
}

bool Decodable(const THeader& h)
{
  return h.ColorSpace != TJCS_CMYK && h.ColorSpace != TJCS_YCCK;
}

bool QuarterTurn(int orientation)
{
  return orientation >= 5 && orientation <= 8;
}

void MirrorRows(QImage& image)
{
  const int bpp = image.depth() / 8, w = image.width();
  for (int y = 0; y < image.height(); ++y) {
    uint8_t* row = image.scanLine(y);
    for (int l = 0, r = w - 1; l < r; ++l, --r)
      std::swap_ranges(row + size_t(l) * bpp, row + size_t(l + 1) * bpp, row + size_t(r) * bpp);
  }
}

void FlipRows(QImage& image)
{
  const size_t used = size_t(image.width()) * size_t(image.depth() / 8);
  for (int t = 0, b = image.height() - 1; t < b; ++t, --b)
    std::swap_ranges(image.scanLine(t), image.scanLine(t) + used, image.scanLine(b));
}

// Quarter turns and the two diagonal mirrors: every stored pixel (X, Y) lands at
// (MapX, MapY) of a W x H image turned on its side. Square blocks keep both images in cache.
QImage Transposed(const QImage& src, int orientation)
{
  const int w = src.width(), h = src.height(), bpp = src.depth() / 8;
  QImage dst(h, w, src.format());
  if (dst.isNull()) throw EImageIOError(QStringLiteral("Out of memory while loading the image"));
  const bool flipX = orientation == 6 || orientation == 7; // stored rows run right to left
  const bool flipY = orientation == 7 || orientation == 8; // stored columns run bottom to top
  constexpr int B = 64;
  for (int y0 = 0; y0 < h; y0 += B)
    for (int x0 = 0; x0 < w; x0 += B)
      for (int y = y0; y < std::min(h, y0 + B); ++y) {
        const uint8_t* s = src.constScanLine(y);
        const int dx = flipX ? h - 1 - y : y;
        for (int x = x0; x < std::min(w, x0 + B); ++x) {
          const int dy = flipY ? w - 1 - x : x;
          std::memcpy(dst.scanLine(dy) + size_t(dx) * bpp, s + size_t(x) * bpp, size_t(bpp));
        }
      }
  return dst;
}

} // namespace

void ApplyOrientation(QImage& image, int orientation)
{
  switch (orientation) {
  case 2:
    MirrorRows(image);
    break;
  case 3:
    MirrorRows(image);
    FlipRows(image);
    break;
  case 4:
    FlipRows(image);
    break;
  case 5:
  case 6:
  case 7:
  case 8:
    image = Transposed(image, orientation);
    break;
  default:
    break;
  }
}

QSize JpegStoredSize(const QByteArray& jpeg)
{
  TDecompressor d;
  THeader h;
  if (!ReadHeader(d, jpeg, h) || !Decodable(h)) return QSize();
  return QSize(h.Width, h.Height);
}

QImage DecodeJpeg(const QByteArray& jpeg, int orientation, int denominator)
{
  TDecompressor d;
  THeader h;
  if (!ReadHeader(d, jpeg, h))
    throw EImageIOError(QStringLiteral("Cannot read the JPEG image: %1")
                            .arg(h.Width > 0 ? d.Error() : QStringLiteral("no image size")));
  if (!Decodable(h))
    throw EImageIOError(QStringLiteral("Cannot read the JPEG image: CMYK is not decoded here"));
  int count = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&count);
  const tjscalingfactor* factor = nullptr;
  for (int i = 0; i < count; ++i)
    if (factors[i].num == 1 && factors[i].denom == denominator) factor = &factors[i];
  if (!factor || (denominator != 1 && denominator != 2 && denominator != 4 && denominator != 8))
    throw EImageIOError(QStringLiteral("The JPEG decoder cannot reduce by %1").arg(denominator));
  const int w = TJSCALED(h.Width, (*factor)), ht = TJSCALED(h.Height, (*factor));
  const int64_t buffer = int64_t(w) * ht * 3;
  CheckDecodable(QSize(h.Width, h.Height), QuarterTurn(orientation) ? 2 * buffer : buffer);
  QImage image(w, ht, QImage::Format_BGR888);
  if (image.isNull()) throw EImageIOError(QStringLiteral("Out of memory while loading the image"));
  if (tjDecompress2(d.Handle, Bytes(jpeg), static_cast<unsigned long>(jpeg.size()), image.bits(), w,
                    int(image.bytesPerLine()), ht, TJPF_BGR, 0) != 0) {
    // Warnings leave a usable picture, except the one for a file that ends too early: the
    // missing part would be filled with grey.
    const QString error = d.Error();
    if (tjGetErrorCode(d.Handle) == TJERR_FATAL)
      throw EImageIOError(QStringLiteral("Cannot read the JPEG image: %1").arg(error));
    if (error.contains(QLatin1String("Premature end")))
      throw EImageIOError(QStringLiteral("Cannot read the JPEG image: the file is truncated"));
  }
  ApplyOrientation(image, orientation);
  return image;
}

QByteArray JpegIccProfile(const QByteArray& jpeg)
{
  static const QByteArray id("ICC_PROFILE\0", 12);
  const auto* p = Bytes(jpeg);
  const qsizetype n = jpeg.size();
  if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return {};
  std::map<int, QByteArray> pieces;
  int total = 0;
  qsizetype at = 2;
  while (at + 4 <= n) {
    if (p[at] != 0xFF) return {};
    if (p[at + 1] == 0xFF) { // fill byte before a marker
      ++at;
      continue;
    }
    const uint8_t marker = p[at + 1];
    if (marker == 0xDA || marker == 0xD9) break; // the profile comes before the image data
    const int length = qFromBigEndian<uint16_t>(p + at + 2);
    if (length < 2 || at + 2 + length > n) return {};
    if (marker == 0xE2 && length >= 2 + 14 && std::memcmp(p + at + 4, id.constData(), 12) == 0) {
      const int seq = p[at + 16], cnt = p[at + 17];
      if (seq < 1 || cnt < 1 || seq > cnt || (total && cnt != total)) return {};
      total = cnt;
      pieces[seq] = jpeg.mid(at + 18, length - 16);
    }
    at += 2 + length;
  }
  if (total == 0 || int(pieces.size()) != total) return {};
  QByteArray profile;
  for (const auto& [seq, piece] : pieces) profile += piece;
  return profile;
}

} // namespace Brightloom
