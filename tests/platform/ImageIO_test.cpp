#include "common/LibJpeg.h"
#include "common/Orientation.h"
#include "common/TestImages.h"
#include "platform/Exif.h"
#include "platform/ImageIO.h"
#include "platform/JpegDecoder.h"
#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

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

namespace {

// A four-channel JPEG as the programs that write them store it: Adobe's inverted convention,
// where 255 means no ink. Blocks of Side x Side pixels side by side, kept as CMYK or as YCCK.
QByteArray CmykJpeg(const std::vector<std::array<uint8_t, 4>>& blocks, int side, bool ycck)
{
  const int w = side * int(blocks.size());
  std::vector<uint8_t> row(size_t(w) * 4);
  for (size_t x = 0; x < size_t(w); ++x)
    std::copy_n(blocks[x / size_t(side)].begin(), 4, row.begin() + ptrdiff_t(4 * x));
  return LibJpeg(
      w, side, 4, JCS_CMYK,
      [&](jpeg_compress_struct& c) {
        jpeg_set_colorspace(&c, ycck ? JCS_YCCK : JCS_CMYK); // with the Adobe marker
        jpeg_set_quality(&c, 100, TRUE);
      },
      [&](int) { return row.data(); });
}

} // namespace

// The decoder refuses four-channel JPEGs; the general reader takes them, turned upright, with
// the colours the inks make.
TEST(ImageIO, CmykJpegsAreReadWithTheirColours)
{
  // Inverted inks (255 - ink) and the colour they make, worked out by hand: each channel is
  // what its ink and the black leave, (255 - ink) * (255 - black) / 255.
  const struct
  {
    std::array<uint8_t, 4> stored;
    QRgb colour;
  } inks[] = {
      {{255, 255, 255, 255}, qRgb(255, 255, 255)}, // no ink
      {{255, 0, 0, 255}, qRgb(255, 0, 0)},         // magenta and yellow
      {{0, 0, 255, 255}, qRgb(0, 0, 255)},         // cyan and magenta
      {{255, 255, 255, 127}, qRgb(127, 127, 127)}, // half black
      {{255, 127, 255, 127}, qRgb(127, 63, 127)},  // half magenta over half black
  };
  constexpr int Side = 16;
  std::vector<std::array<uint8_t, 4>> blocks;
  for (const auto& i : inks) blocks.push_back(i.stored);
  for (const bool ycck : {false, true}) {
    const QByteArray plain = CmykJpeg(blocks, Side, ycck);
    EXPECT_FALSE(JpegStoredSize(plain).isValid());
    QBuffer b;
    b.setData(WithExifOrientation(plain, 6));
    b.open(QIODevice::ReadOnly);
    EXPECT_TRUE(LoadPreviewFromStream(b).isNull()) << "no preview, and no error";
    const QImage img = LoadFromStream(b);
    ASSERT_EQ(img.size(), QSize(Side, Side * int(std::size(inks)))) << ycck;
    ASSERT_EQ(img.format(), QImage::Format_BGR888);
    for (size_t n = 0; n < std::size(inks); ++n) {
      const QPoint at =
          UprightPoint(6, int(n) * Side + Side / 2, Side / 2, Side * int(std::size(inks)), Side);
      const QColor got = img.pixelColor(at), want(inks[n].colour);
      EXPECT_LE(std::abs(got.red() - want.red()) + std::abs(got.green() - want.green()) +
                    std::abs(got.blue() - want.blue()),
                6)
          << (ycck ? "YCCK " : "CMYK ") << n << ": " << got.name().toStdString() << " for "
          << want.name().toStdString();
    }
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

namespace {
QImage Load(const QByteArray& bytes, TLoadDepth depth)
{
  QBuffer b;
  b.setData(bytes);
  b.open(QIODevice::ReadOnly);
  return LoadFromStream(b, ioUnknown, nullptr, depth);
}

// Every pixel with its own colour and alpha, in the units of any format.
QImage Ramp(QImage::Format format, int w, int h)
{
  QImage img(w, h, format);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.setPixelColor(x, y,
                        QColor::fromRgba64(uint16_t(x * 2741 + y), uint16_t(y * 3313 + x * 7),
                                           uint16_t((x + y) * 1009), uint16_t(65535 - x * y * 97)));
  return img;
}

QByteArray IccProfile()
{
  QFile f(QStringLiteral("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc"));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  return f.readAll();
}

// A PNG of W x H one-bit pixels, all black: its data compresses to almost nothing.
QByteArray PngBomb(uint32_t w, uint32_t h)
{
  QByteArray v(8, '\0');
  qToBigEndian<uint32_t>(w, v.data());
  qToBigEndian<uint32_t>(h, v.data() + 4);
  const QByteArray raw(qsizetype(h) * (1 + (w + 7) / 8), '\0');
  const QByteArray zlib = qCompress(raw, 9).mid(4); // without Qt's length prefix
  return QByteArray("\x89PNG\r\n\x1a\n", 8) +
         PngChunk("IHDR", v + QByteArray("\x01\x00\0\0\0", 5)) + PngChunk("IDAT", zlib) +
         PngChunk("IEND", {});
}
} // namespace

// Depth and alpha survive a load when asked for, in one of the four working formats, and a
// save in a type that holds them; the classic load still gives 24 bits.
TEST(ImageIO, DepthAndAlphaAreKeptThroughLoadAndSave)
{
  const struct
  {
    QImage::Format made;
    int type;
    QImage::Format loaded;
  } cases[] = {
      {QImage::Format_RGB888, ioPNG, QImage::Format_BGR888},
      {QImage::Format_ARGB32, ioPNG, QImage::Format_ARGB32},
      {QImage::Format_RGBX64, ioPNG, QImage::Format_RGBX64},
      {QImage::Format_RGBA64, ioPNG, QImage::Format_RGBA64},
      {QImage::Format_Grayscale16, ioPNG, QImage::Format_RGBX64},
      {QImage::Format_RGB888, ioTIFF, QImage::Format_BGR888},
      {QImage::Format_ARGB32, ioTIFF, QImage::Format_ARGB32},
      {QImage::Format_RGBX64, ioTIFF, QImage::Format_RGBX64},
      {QImage::Format_RGBA64, ioTIFF, QImage::Format_RGBA64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.made << " as " << c.type);
    const QImage made = Ramp(c.made, 21, 13);
    const QImage loaded = Load(Encode(made, c.type), ldKeep);
    ASSERT_EQ(loaded.format(), c.loaded);
    EXPECT_EQ(loaded, made.convertToFormat(c.loaded));
    EXPECT_EQ(Load(Encode(loaded, c.type), ldKeep),
              loaded); // and once more from the working format
    EXPECT_EQ(Load(Encode(made, c.type), ldRGB24).format(), QImage::Format_BGR888);
  }
}

TEST(ImageIO, TheColourProfileIsKeptInEveryTypeThatHoldsOne)
{
  const QByteArray icc = IccProfile();
  QImage img = Ramp(QImage::Format_RGBA64, 16, 9);
  img.setColorSpace(QColorSpace::fromIccProfile(icc));
  for (const int type : {ioJPEG, ioPNG, ioTIFF, ioWEBP}) {
    const QByteArray bytes = Encode(img, type);
    for (const TLoadDepth depth : {ldKeep, ldRGB24})
      EXPECT_EQ(Load(bytes, depth).colorSpace().iccProfile(), icc) << type << " " << depth;
  }
  QBuffer b;
  const QByteArray jpeg = Encode(img, ioJPEG);
  b.setData(jpeg);
  b.open(QIODevice::ReadOnly);
  EXPECT_EQ(LoadPreviewFromStream(b, 4).colorSpace().iccProfile(), icc);
}

TEST(ImageIO, SaveLossesNameWhatTheTypeCannotHold)
{
  QImage profiled = Pattern(4, 4);
  profiled.setColorSpace(QColorSpace::SRgb);
  const struct
  {
    QImage image;
    int type;
    int losses;
  } cases[] = {
      {Pattern(4, 4), ioJPEG, slNone},
      {Pattern(4, 4), ioBMP, slNone},
      {Ramp(QImage::Format_ARGB32, 4, 4), ioJPEG, slAlpha},
      {Ramp(QImage::Format_ARGB32, 4, 4), ioWEBP, slNone},
      {Ramp(QImage::Format_ARGB32, 4, 4), ioPNG, slNone},
      {Ramp(QImage::Format_RGBX64, 4, 4), ioJPEG, slDepth},
      {Ramp(QImage::Format_RGBX64, 4, 4), ioTIFF, slNone},
      {Ramp(QImage::Format_RGBA64, 4, 4), ioWEBP, slDepth},
      {Ramp(QImage::Format_RGBA64, 4, 4), ioJPEG, slAlpha | slDepth},
      {Ramp(QImage::Format_RGBA64, 4, 4), ioBMP, slAlpha | slDepth},
      {Ramp(QImage::Format_RGBA64, 4, 4), ioPNG, slNone},
      {profiled, ioBMP, slProfile},
      {profiled, ioJPEG, slNone},
      {QImage(), ioJPEG, slNone},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SaveLosses(c.image, c.type), c.losses) << c.image.format() << " as " << c.type;
}

// Images too big to decode, by their claim or by the memory free, are refused with a message
// that says why, before the pixels are allocated; so are files cut short.
TEST(ImageIO, OversizedBombsAndCutFilesGiveClearErrors)
{
  const auto message = [](const std::function<void()>& load) {
    try {
      load();
    } catch (const EImageIOError& e) {
      return e.Message();
    }
    return QStringLiteral("no error");
  };
  const QByteArray jpeg = Encode(Pattern(64, 48), ioJPEG), png = Encode(Pattern(64, 48), ioPNG);
  // An icon container whose reader learns the size only by decoding the picture inside.
  const QByteArray bomb = PngBomb(30000, 12000);
  QByteArray icns("icns\0\0\0\0ic10\0\0\0\0", 16);
  icns += bomb;
  qToBigEndian<uint32_t>(uint32_t(icns.size()), icns.data() + 4);
  qToBigEndian<uint32_t>(uint32_t(bomb.size() + 8), icns.data() + 12);
  const struct
  {
    const char* name;
    QByteArray bytes;
    const char* says;
  } cases[] = {
      {"huge header", PngHeader(100000, 100000), "The image is too large (100000x100000 pixels)"},
      {"png bomb", bomb, "The image is too large (30000x12000 pixels)"},
      {"bomb of unknown size", icns, "The image is too large (30000x12000 pixels)"},
      {"cut jpeg", jpeg.left(jpeg.size() * 2 / 3), "damaged: the picture data ends early"},
      {"cut turned jpeg", WithExifOrientation(jpeg, 6).left(jpeg.size() * 2 / 3),
       "damaged: the picture data ends early"},
      {"cut png", png.left(png.size() * 2 / 3), "Cannot read the PNG image"},
  };
  for (const auto& c : cases)
    for (const TLoadDepth depth : {ldRGB24, ldKeep}) {
      const QString m = message([&] { Load(c.bytes, depth); });
      EXPECT_TRUE(m.contains(QLatin1String(c.says))) << c.name << ": " << m.toStdString();
    }
  if (AvailableMemory() >= 0) {
    const QString m = message([] { CheckDecodable(QSize(20000, 15000), int64_t(1) << 60); });
    EXPECT_TRUE(
        m.startsWith(QLatin1String("Not enough free memory to load the image (20000x15000")))
        << m.toStdString();
  }
}

// The first picture is the decoder's own reduction of the same photo, upright; other types
// have none.
TEST(ImageIO, PreviewIsTheReducedPhoto)
{
  const QByteArray plain = Encode(Pattern(80, 32), ioJPEG);
  const QByteArray jpeg = WithExifOrientation(plain, 6);
  QBuffer b;
  b.setData(jpeg);
  b.open(QIODevice::ReadOnly);
  b.seek(0);
  const QImage preview = LoadPreviewFromStream(b, 8);
  EXPECT_EQ(b.pos(), 0);
  EXPECT_EQ(preview.size(), QSize(4, 10));
  EXPECT_EQ(preview.format(), QImage::Format_BGR888);
  EXPECT_EQ(preview, Upright(DecodeJpeg(plain, 1, 8), 6));
  EXPECT_EQ(LoadFromStream(b).size(), QSize(32, 80));
  QBuffer p;
  p.setData(Encode(Pattern(80, 32), ioPNG));
  p.open(QIODevice::ReadOnly);
  EXPECT_TRUE(LoadPreviewFromStream(p).isNull());
}

namespace {
QByteArray JpegWithExif(const QImage& img, int orientation)
{
  return WithExifOrientation(Encode(img, ioJPEG), orientation);
}
} // namespace

// Files as phones, cameras and damaged cards leave them: each loads with its pixels, or is
// refused as damaged or unsupported, saying why. Data after a JPEG's picture is recorded, so
// that a save can say it is not kept.
TEST(ImageIO, CameraFilesLoadWholeOrAreRefusedWithTheirReason)
{
  const QImage photo = Smooth(QImage::Format_BGR888, 96, 160, 3);
  const QByteArray jpeg = Encode(photo, ioJPEG);
  const QByteArray turned = JpegWithExif(photo, 6);
  const QByteArray gif = GifOf(Pattern(40, 64));
  QByteArray video("\0\0\0\x18"
                   "ftypmp42\0\0\0\0mp42isom",
                   24);
  for (int i = 0; i < 90000; ++i) video += char((i * 13 + 5) % 251); // holds no FF D9
  QByteArray junk;
  for (int i = 0; i < 5000; ++i) junk += char(i % 200 + 1);
  QByteArray twelveBit = jpeg;
  twelveBit[twelveBit.indexOf(QByteArrayView("\xFF\xC0", 2)) + 4] = 12;
  const QByteArray eoi("\xFF\xD9", 2);
  const struct
  {
    const char* name;
    QByteArray bytes;
    QSize size;       // loads with this size ...
    int after;        // ... and this record of what follows the picture
    const char* says; // or is refused saying this
  } cases[] = {
      {"motion photo", jpeg + video, {96, 160}, slAfterPicture | slMotion, nullptr},
      {"motion photo, turned", turned + video, {160, 96}, slAfterPicture | slMotion, nullptr},
      {"junk after the picture", jpeg + junk, {96, 160}, slAfterPicture, nullptr},
      {"padding after the picture", jpeg + QByteArray(4096, '\0'), {96, 160}, slNone, nullptr},
      {"cut jpeg, closed",
       jpeg.left(jpeg.size() / 2) + eoi,
       {},
       0,
       "The image is damaged: the picture data ends early (rows "},
      {"cut turned jpeg, closed",
       turned.left(turned.size() * 3 / 4) + eoi,
       {},
       0,
       "The image is damaged: the picture data ends early (columns "},
      {"cut jpeg followed by a video",
       jpeg.left(jpeg.size() / 2) + eoi + video,
       {},
       0,
       "The image is damaged: the picture data ends early"},
      {"whole gif", gif, {40, 64}, slNone, nullptr},
      {"cut gif",
       gif.left(gif.size() * 2 / 3),
       {},
       0,
       "The image is damaged: the picture data ends early"},
      {"cut gif, closed",
       gif.left(gif.size() * 2 / 3) + ";",
       {},
       0,
       "The image is damaged: the picture data ends early"},
      {"12-bit jpeg", twelveBit, {}, 0, "12-bit JPEG files are not supported"},
      {"jpeg cut before its picture data",
       jpeg.left(jpeg.indexOf(QByteArrayView("\xFF\xDA", 2)) - 20),
       {},
       0,
       "The image is damaged: the file ends before the picture data"},
  };
  for (const auto& c : cases)
    for (const TLoadDepth depth : {ldRGB24, ldKeep}) {
      SCOPED_TRACE(c.name);
      try {
        const QImage img = Load(c.bytes, depth);
        EXPECT_FALSE(c.says) << "loaded";
        EXPECT_EQ(img.size(), c.size);
        EXPECT_EQ(AfterPictureLosses(img), c.after);
      } catch (const EImageIOError& e) {
        EXPECT_TRUE(c.says && e.Message().startsWith(QLatin1String(c.says)))
            << e.Message().toStdString();
      }
    }
  // The whole GIF's pixels are the pattern's, through its palette.
  const QImage g = Load(gif, ldKeep).convertToFormat(QImage::Format_RGB32);
  const QImage want = Pattern(40, 64)
                          .convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither)
                          .convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(g, want);
  // The record stays in memory: no file gets it.
  const QImage motion = Load(jpeg + video, ldKeep);
  QTemporaryDir dir;
  const QString fn = dir.filePath(QStringLiteral("m.png"));
  SaveToFile(motion, fn, ioPNG);
  EXPECT_EQ(AfterPictureLosses(Reload(fn)), slNone);
}
