/*
 * Tests ReadTiffUnassociatedRgba, which returns an RGBA8888 image only for 8-bit, four-sample,
 * contiguous, striped TIFFs with unassociated alpha. For any other kind it returns a null image,
 * leaving the file to the general reader, and for damaged or oversized files it throws
 * EImageIOError. Test files are written with libtiff by Tiff from a TTiffKind. SetTag then damages
 * them in place by patching the first directory. FaintRgba supplies pixels whose alpha falls to 1,
 * so any premultiplying on the way would show as changed colours.
 */
#include "common/Orientation.h"
#include "common/TestImages.h"
#include "platform/ImageIO.h"
#include "platform/TiffReader.h"
#include <QColorSpace>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <tiffio.h>
#include <vector>

using namespace Brightloom;

namespace {

// How a test TIFF is laid out; the default is the kind the reader takes.
struct TTiffKind
{
  uint16_t Samples = 4, Bits = 8, Photometric = PHOTOMETRIC_RGB, Planar = PLANARCONFIG_CONTIG;
  // Written only when Samples is 4, as the single extra sample.
  uint16_t Extra = EXTRASAMPLE_UNASSALPHA; // with 4 samples
  uint16_t Orientation = ORIENTATION_TOPLEFT;
  bool Tiled = false, BigEndian = false;
  QByteArray Icc;
};

// A TIFF of Kind in one strip (or 16 x 16 tiles). The pixels are Image's (Format_RGBA8888)
// for the kind the reader takes, zeros for any other.
QByteArray Tiff(const QImage& image, const TTiffKind& kind = {})
{
  QTemporaryDir dir;
  const QByteArray name = QFile::encodeName(dir.filePath(QStringLiteral("t.tif")));
  // In libtiff's mode string, b selects big-endian and l little-endian byte order; SetTag relies
  // on the default kind being little-endian.
  TIFF* t = TIFFOpen(name.constData(), kind.BigEndian ? "wb" : "wl");
  EXPECT_NE(t, nullptr);
  if (!t) return {};
  const uint32_t w = uint32_t(image.width()), h = uint32_t(image.height());
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, kind.Samples);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, kind.Bits);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, kind.Photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, kind.Planar);
  TIFFSetField(t, TIFFTAG_ORIENTATION, kind.Orientation);
  if (kind.Samples == 4) {
    const uint16_t extra[] = {kind.Extra};
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  if (!kind.Icc.isEmpty())
    TIFFSetField(t, TIFFTAG_ICCPROFILE, uint32_t(kind.Icc.size()), kind.Icc.constData());
  if (kind.Tiled) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
    // Tiles are written as zeros; the reader must turn them away before any pixel matters.
    std::vector<uint8_t> tile(size_t(TIFFTileSize(t)));
    for (uint32_t i = 0; i < TIFFNumberOfTiles(t); ++i)
      TIFFWriteEncodedTile(t, i, tile.data(), tmsize_t(tile.size()));
  } else {
    // All rows go into one strip, so a single STRIPOFFSETS value places the whole pixel data,
    // which is what SetTag moves.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
    std::vector<uint8_t> row(size_t(TIFFScanlineSize(t)));
    // Only the accepted layout copies pixels. There a scanline is width × 4 bytes, the same as an
    // RGBA8888 row (width 20 gives 80), so the memcpy copies exactly one image row. Other kinds
    // keep the zero-filled buffer sized by TIFFScanlineSize.
    const bool taken = kind.Samples == 4 && kind.Bits == 8 && kind.Planar == PLANARCONFIG_CONTIG;
    // With separate planes, every row is written once for each sample index s.
    const uint16_t planes = kind.Planar == PLANARCONFIG_SEPARATE ? kind.Samples : 1;
    for (uint16_t s = 0; s < planes; ++s)
      for (uint32_t y = 0; y < h; ++y) {
        if (taken) std::memcpy(row.data(), image.constScanLine(int(y)), row.size());
        TIFFWriteScanline(t, row.data(), y, s);
      }
  }
  // Closing flushes the file so it can be read back before the temporary folder is removed on
  // return.
  TIFFClose(t);
  QFile f(QFile::decodeName(name));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  return f.readAll();
}

// Sets a tag of the first directory of a little-endian TIFF to one LONG value.
void SetTag(QByteArray& tiff, uint16_t tag, uint32_t value)
{
  auto* p = reinterpret_cast<uchar*>(tiff.data());
  // The first directory's offset sits at byte 4. Each 12-byte entry, after a 2-byte count, holds
  // tag, type, count and value, so entry 3 starts at ifd + 2 + 36.
  const uint32_t ifd = qFromLittleEndian<uint32_t>(p + 4);
  const uint16_t count = qFromLittleEndian<uint16_t>(p + ifd);
  for (uint16_t i = 0; i < count; ++i) {
    uchar* e = p + ifd + 2 + 12 * i;
    if (qFromLittleEndian<uint16_t>(e) != tag) continue;
    // Rewriting the type to LONG with count 1 keeps the value inside the entry's own 4 bytes,
    // whatever type the tag had before.
    qToLittleEndian<uint16_t>(TIFF_LONG, e + 2);
    qToLittleEndian<uint32_t>(1, e + 4);
    qToLittleEndian<uint32_t>(value, e + 8);
    return;
  }
  ADD_FAILURE() << "no tag " << tag;
}

// Colours over alphas from opaque down to almost nothing: premultiplying would change most.
QImage FaintRgba(int w, int h)
{
  QImage img(w, h, QImage::Format_RGBA8888);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uchar* p = img.scanLine(y) + 4 * x;
      p[0] = uchar(40 + 9 * x);
      p[1] = uchar(200 - 7 * y);
      p[2] = uchar(13 * (x + y));
      // Alpha is clamped at 1: at x = 6, y = 4, 255 − 23 × 18 is −159, stored as 1.
      p[3] = uchar(std::max(1, 255 - 23 * (x + 3 * y)));
    }
  return img;
}

} // namespace

TEST(TiffReader, UnassociatedAlphaComesBackAsStoredAndUpright)
{
  const QImage stored = FaintRgba(7, 5);
  // Covers every orientation from 1 to 8; the result must match Upright, so the reader itself
  // turns the pixels.
  for (uint16_t o = 1; o <= 8; ++o) {
    TTiffKind kind;
    kind.Orientation = o;
    const QImage img = ReadTiffUnassociatedRgba(Tiff(stored, kind));
    ASSERT_EQ(img.format(), QImage::Format_RGBA8888) << o;
    EXPECT_EQ(img, Upright(stored, o)) << "orientation " << o;
  }
  TTiffKind other;
  other.BigEndian = true;
  other.Icc = TestIccProfile();
  ASSERT_FALSE(other.Icc.isEmpty());
  // An embedded profile must come back as the image's colour space.
  QImage profiled = stored;
  profiled.setColorSpace(QColorSpace::fromIccProfile(other.Icc));
  EXPECT_EQ(ReadTiffUnassociatedRgba(Tiff(stored, other)), profiled) << "big-endian, profile";
  // The whole load keeps the colours where alpha is low.
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("faint.tif"));
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(Tiff(stored));
  f.close();
  // The full load through Reload must keep these low-alpha colours when converted to ARGB32, which
  // is not premultiplied.
  EXPECT_EQ(Reload(file), stored.convertToFormat(QImage::Format_ARGB32));
}

// Any other kind is left to the general reader.
TEST(TiffReader, OtherKindsAreLeftToTheGeneralReader)
{
  const QImage img = FaintRgba(20, 18);
  // Starts from the accepted kind and applies one change, so each case differs from it in one way
  // only.
  const auto kind = [](auto change) {
    TTiffKind k;
    change(k);
    return k;
  };
  const struct
  {
    const char* what;
    TTiffKind kind;
  } cases[] = {
      {"associated alpha", kind([](TTiffKind& k) { k.Extra = EXTRASAMPLE_ASSOCALPHA; })},
      {"no alpha", kind([](TTiffKind& k) { k.Samples = 3; })},
      {"16 bits", kind([](TTiffKind& k) { k.Bits = 16; })},
      {"planes", kind([](TTiffKind& k) { k.Planar = PLANARCONFIG_SEPARATE; })},
      {"tiles", kind([](TTiffKind& k) { k.Tiled = true; })},
      {"grey and alpha", kind([](TTiffKind& k) {
         k.Samples = 2;
         k.Photometric = PHOTOMETRIC_MINISBLACK;
       })},
  };
  for (const auto& c : cases) {
    const QByteArray tiff = Tiff(img, c.kind);
    // Each file must still be recognised as TIFF, so a null result means it was handed on, not
    // refused as foreign data.
    ASSERT_TRUE(LooksLikeTiff(tiff)) << c.what;
    EXPECT_TRUE(ReadTiffUnassociatedRgba(tiff).isNull()) << c.what;
  }
  // A bare header and a non-TIFF signature both give a null image rather than an exception.
  EXPECT_TRUE(ReadTiffUnassociatedRgba(QByteArray("II*\0 but nothing else", 21)).isNull());
  EXPECT_TRUE(ReadTiffUnassociatedRgba(QByteArray("\x89PNG\r\n\x1a\n", 8)).isNull());
  EXPECT_FALSE(LooksLikeTiff(QByteArray("II\0*", 4)));
  EXPECT_TRUE(LooksLikeTiff(QByteArray("MM\0*", 4)));
}

TEST(TiffReader, DamagedOrOversizedFilesGiveClearErrors)
{
  const QByteArray good = Tiff(FaintRgba(20, 18));
  QByteArray cut = good, wide = good;
  // The strip of 20 × 18 × 4 = 1440 bytes now starts 100 bytes before the end and so runs past it.
  SetTag(cut, TIFFTAG_STRIPOFFSETS, uint32_t(good.size() - 100)); // the strip runs off the end
  SetTag(wide, TIFFTAG_IMAGEWIDTH, MaxImageSide + 1);
  const struct
  {
    const char* what;
    QByteArray tiff;
    const char* says;
  } cases[] = {
      {"cut", cut, "Cannot read the TIFF image: the file is damaged or truncated"},
      {"too wide", wide, "The image is too large"},
  };
  for (const auto& c : cases) {
    try {
      ReadTiffUnassociatedRgba(c.tiff);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const EImageIOError& e) {
      // Only the start of the message is compared; any other exception type fails the test as an
      // error.
      EXPECT_TRUE(e.Message().startsWith(QLatin1String(c.says)))
          << c.what << ": " << e.Message().toStdString();
    }
  }
}
