#include "platform/Exif.h"
#include "platform/ImageIO.h"
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

using namespace Brightloom;

namespace {

// A small image with distinct pixels so that lossless round trips can be compared exactly.
QImage Pattern(int w, int h)
{
  QImage img(w, h, QImage::Format_BGR888);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb(x * 37 % 256, y * 53 % 256, (x + y) * 11));
  return img;
}

QByteArray Encode(const QImage& img, int fileType)
{
  QTemporaryDir dir;
  const QString fn = dir.filePath(QStringLiteral("x"));
  SaveToFile(img, fn, fileType);
  QFile f(fn);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  return f.readAll();
}

TIOParams Params(const QByteArray& bytes, bool* ok = nullptr)
{
  QBuffer b;
  b.setData(bytes);
  b.open(QIODevice::ReadOnly);
  TIOParams p;
  const bool r = ParamsFromStream(b, p);
  if (ok) *ok = r;
  return p;
}

QByteArray PngChunk(const QByteArray& type, const QByteArray& data)
{
  const QByteArray body = type + data;
  uint32_t crc = 0xFFFFFFFF;
  for (char ch : body) {
    crc ^= uint8_t(ch);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  QByteArray len(4, '\0'), sum(4, '\0');
  qToBigEndian<uint32_t>(uint32_t(data.size()), len.data());
  qToBigEndian<uint32_t>(~crc, sum.data());
  return len + body + sum;
}

// A PNG that claims the given size, with no pixel data behind the claim.
QByteArray PngHeader(uint32_t w, uint32_t h)
{
  QByteArray v(8, '\0');
  qToBigEndian<uint32_t>(w, v.data());
  qToBigEndian<uint32_t>(h, v.data() + 4);
  return QByteArray("\x89PNG\r\n\x1a\n", 8) +
         PngChunk("IHDR", v + QByteArray("\x08\x02\0\0\0", 5)) + PngChunk("IDAT", {}) +
         PngChunk("IEND", {});
}

// Inserts an EXIF block with the given orientation right after the JPEG's start marker.
QByteArray WithExifOrientation(const QByteArray& jpeg, uint16_t orientation)
{
  QByteArray tiff("II*\0\x08\0\0\0", 8);
  tiff += QByteArray("\x01\0", 2);                   // one entry
  tiff += QByteArray("\x12\x01\x03\0\x01\0\0\0", 8); // tag 0x0112, SHORT, count 1
  QByteArray v(4, '\0');
  qToLittleEndian<uint16_t>(orientation, v.data());
  tiff += v;
  tiff += QByteArray(4, '\0'); // no next IFD
  const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
  QByteArray seg("\xFF\xE1", 2);
  QByteArray len(2, '\0');
  qToBigEndian<uint16_t>(uint16_t(payload.size() + 2), len.data());
  seg += len + payload;
  return jpeg.left(2) + seg + jpeg.mid(2);
}

} // namespace

TEST(ImageIO, FileTypeCodesAndFormatNames)
{
  const struct
  {
    const char* format;
    int code;
  } cases[] = {{"tiff", 1}, {"TIF", 1},  {"gif", 2},   {"jpeg", 3},    {"jpg", 3}, {"bmp", 5},
               {"png", 8},  {"svg", 31}, {"webp", 34}, {"ico", ioICO}, {"xyz", 0}, {"", 0}};
  for (const auto& c : cases) EXPECT_EQ(FileTypeOfFormat(c.format), c.code) << c.format;
  EXPECT_EQ(FormatOfFileType(ioJPEG), QByteArray("jpeg"));
  EXPECT_EQ(FormatOfFileType(0), QByteArray());
  EXPECT_EQ(FormatOfFileType(999), QByteArray());
}

TEST(ImageIO, RoundTripEveryWritableType)
{
  const QImage src = Pattern(23, 17);
  const struct
  {
    int type;
    bool lossless;
  } cases[] = {{ioPNG, true}, {ioBMP, true}, {ioTIFF, true}, {ioJPEG, false}, {ioWEBP, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const QByteArray bytes = Encode(src, c.type);
    bool ok = false;
    const TIOParams p = Params(bytes, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(p.FileType, c.type);
    EXPECT_EQ(p.Width, 23);
    EXPECT_EQ(p.Height, 17);
    const QImage detected = LoadFromBytes(bytes);
    const QImage given = LoadFromBytes(bytes, c.type);
    EXPECT_EQ(detected.format(), QImage::Format_BGR888);
    EXPECT_EQ(detected.size(), QSize(23, 17));
    EXPECT_EQ(detected, given);
    if (c.lossless) {
      EXPECT_EQ(detected, src);
    }
  }
}

// A lossy save keeps a photo much closer to what was on screen than the writers' default does.
TEST(ImageIO, LossyFormatsAreSavedAtHighQuality)
{
  // Smooth shading with some texture, like a photo.
  QImage src(160, 120, QImage::Format_BGR888);
  for (int y = 0; y < src.height(); ++y)
    for (int x = 0; x < src.width(); ++x) {
      const int t = int(20 * std::sin(x * 0.7) * std::cos(y * 0.5));
      src.setPixel(x, y,
                   qRgb(std::clamp(x + 40 + t, 0, 255), std::clamp(y * 2 + t, 0, 255),
                        std::clamp(200 - x + t, 0, 255)));
    }
  const auto error = [&src](const QImage& img) {
    double sum = 0;
    for (int y = 0; y < src.height(); ++y)
      for (int x = 0; x < src.width(); ++x) {
        const QRgb a = src.pixel(x, y), b = img.pixel(x, y);
        sum += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
               std::abs(qBlue(a) - qBlue(b));
      }
    return sum / (3.0 * src.width() * src.height());
  };
  for (const int type : {ioJPEG, ioWEBP}) {
    QByteArray fallback;
    QBuffer b(&fallback);
    b.open(QIODevice::WriteOnly);
    QImageWriter plain(&b, FormatOfFileType(type));
    ASSERT_TRUE(plain.write(src.convertToFormat(QImage::Format_RGB888)));
    const double ours = error(LoadFromBytes(Encode(src, type)));
    const double byDefault = error(LoadFromBytes(fallback));
    EXPECT_LT(ours, byDefault * 0.7) << type << ": " << ours << " vs " << byDefault;
  }
}

TEST(ImageIO, ParamsKeepTheStreamPosition)
{
  const QByteArray bytes = QByteArray("junk") + Encode(Pattern(5, 4), ioPNG);
  QBuffer b;
  b.setData(bytes);
  b.open(QIODevice::ReadOnly);
  b.seek(4);
  TIOParams p;
  EXPECT_TRUE(ParamsFromStream(b, p));
  EXPECT_EQ(p.Width, 5);
  EXPECT_EQ(b.pos(), 4);
}

TEST(ImageIO, TruncatedAndCorruptDataGiveNoSizeOrALoadError)
{
  const QImage src = Pattern(64, 48);
  for (int type : {ioPNG, ioBMP, ioTIFF, ioJPEG, ioWEBP, ioGIF}) {
    SCOPED_TRACE(type);
    const QByteArray bytes = type == ioGIF ? QByteArray("GIF89a") : Encode(src, type);
    const QByteArray half = bytes.left(bytes.size() / 2);
    for (const QByteArray& bad : {bytes.left(5), QByteArray(200, '\x5A'), QByteArray(), half}) {
      if (bad != half) {
        const TIOParams p = Params(bad);
        EXPECT_TRUE(p.Width == 0 || p.Height == 0 || p.FileType == 0);
      }
      EXPECT_THROW(LoadFromBytes(bad), EImageIOError);
      if (type != ioGIF) {
        EXPECT_THROW(LoadFromBytes(bad, type), EImageIOError);
      }
    }
  }
}

TEST(ImageIO, FullyTransparentImagesAreReported)
{
  const auto pngOf = [](const QImage& img) {
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return bytes;
  };
  QImage clear(300, 200, QImage::Format_ARGB32);
  clear.fill(qRgba(255, 255, 255, 0));
  QImage oneDot = clear;
  oneDot.setPixel(299, 199, qRgba(0, 0, 0, 1));
  const struct
  {
    const char* Name;
    QByteArray Bytes;
    bool Invisible;
  } cases[] = {
      {"transparent", pngOf(clear), true},
      {"16-bit transparent", pngOf(clear.convertToFormat(QImage::Format_RGBA64)), true},
      {"last pixel shows", pngOf(oneDot), false},
      {"no alpha", Encode(Pattern(30, 20), ioPNG), false},
      {"jpeg", Encode(Pattern(30, 20), ioJPEG), false},
  };
  for (const auto& c : cases) {
    QBuffer b;
    b.setData(c.Bytes);
    b.open(QIODevice::ReadOnly);
    bool invisible = !c.Invisible;
    const QImage img = LoadFromStream(b, ioUnknown, &invisible);
    EXPECT_EQ(invisible, c.Invisible) << c.Name;
    EXPECT_EQ(img.format(), QImage::Format_BGR888) << c.Name;
  }
}

TEST(ImageIO, ExifOrientationIsApplied)
{
  const QImage src = Pattern(40, 16);
  const QByteArray jpeg = WithExifOrientation(Encode(src, ioJPEG), 6); // rotate 90 clockwise
  const TIOParams p = Params(jpeg);
  EXPECT_EQ(p.FileType, ioJPEG);
  EXPECT_EQ(p.Width, 16);
  EXPECT_EQ(p.Height, 40);
  const QImage img = LoadFromBytes(jpeg);
  EXPECT_EQ(img.size(), QSize(16, 40));
  // Each orientation turns the pixels as the general reader's automatic transform does.
  const QByteArray plain = Encode(Pattern(24, 8), ioJPEG);
  for (uint16_t o = 1; o <= 8; ++o) {
    const QByteArray turned = WithExifOrientation(plain, o);
    QBuffer b;
    b.setData(turned);
    b.open(QIODevice::ReadOnly);
    QImageReader reader(&b, "jpeg");
    reader.setAutoTransform(true);
    EXPECT_EQ(LoadFromBytes(turned), reader.read().convertToFormat(QImage::Format_BGR888)) << o;
  }
}

// A camera photo keeps its metadata through a save as JPEG, marked upright because the pixels
// already are; other types never get it.
TEST(ImageIO, CameraMetadataComesAlongIntoJpegOnly)
{
  const QByteArray jpeg = WithExifOrientation(Encode(Pattern(40, 16), ioJPEG), 6);
  const QImage img = LoadFromBytes(jpeg);
  ASSERT_EQ(img.size(), QSize(16, 40));
  ASSERT_FALSE(img.text(QLatin1String(ExifKey)).isEmpty());
  const QByteArray saved = Encode(img, ioJPEG);
  QBuffer b;
  b.setData(saved);
  b.open(QIODevice::ReadOnly);
  const QByteArray exif = ReadExifSegment(b);
  ASSERT_FALSE(exif.isEmpty());
  EXPECT_EQ(qFromLittleEndian<uint16_t>(exif.constData() + 6 + 8 + 2 + 8), 1); // upright
  const QImage again = LoadFromBytes(saved);
  EXPECT_EQ(again.size(), QSize(16, 40)); // not turned a second time
  for (const int type : {ioPNG, ioTIFF, ioBMP}) {
    const QByteArray other = Encode(img, type);
    EXPECT_FALSE(other.contains("Exif")) << type;
    EXPECT_FALSE(other.contains("Brightloom")) << type;
  }
}

TEST(ImageIO, OversizedClaimIsRefusedWithAClearError)
{
  const QByteArray huge = PngHeader(20000, 20000); // 400 megapixels
  const TIOParams p = Params(huge);
  EXPECT_EQ(p.FileType, ioPNG);
  EXPECT_EQ(p.Width, 20000);
  try {
    LoadFromBytes(huge);
    FAIL() << "no error";
  } catch (const EImageIOError& e) {
    EXPECT_TRUE(e.Message().startsWith(QStringLiteral("The image is too large (20000x20000")))
        << e.Message().toStdString();
  }
}

TEST(ImageIO, FailedSaveLeavesTheOldFileIntact)
{
  QTemporaryDir dir;
  const QString fn = dir.filePath(QStringLiteral("keep.jpg"));
  SaveToFile(Pattern(8, 8), fn, ioJPEG);
  QFile f(fn);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray before = f.readAll();
  f.close();
  // Wider than any JPEG can be: the writer fails after the file was opened.
  EXPECT_THROW(SaveToFile(QImage(70000, 1, QImage::Format_BGR888), fn, ioJPEG), EImageIOError);
  EXPECT_THROW(SaveToFile(Pattern(8, 8), fn, ioGIF), EImageIOError); // no GIF writer
  EXPECT_THROW(SaveToFile(Pattern(8, 8), fn, 0), EImageIOError);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), before);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("keep.jpg")});
  EXPECT_THROW(SaveToFile(Pattern(8, 8), dir.filePath(QStringLiteral("no/such/dir.png")), ioPNG),
               EImageIOError);
}
