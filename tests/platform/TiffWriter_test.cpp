/*
 * Tests saving TIFFs. A TIFF written by libtiff and saved over with SaveToFile keeps its
 * compression, with the old Deflate code written as Adobe Deflate, while a new file gets LZW. Each
 * working image format written by WriteTiff reloads with the same format, pixels and ICC profile
 * under no compression, LZW and Deflate. WriteWithLibtiff produces the starting files, and
 * CompressionTag reads the tag back through libtiff.
 */
#include "common/TestImages.h"
#include "platform/ImageIO.h"
#include "platform/TiffWriter.h"
#include <QColorSpace>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <tiffio.h>

using namespace Brightloom;

namespace {

// A TIFF written by libtiff directly, 8-bit RGB in the given compression.
bool WriteWithLibtiff(const QString& fileName, const QImage& rgb, uint16_t compression)
{
  TIFF* t = TIFFOpen(QFile::encodeName(fileName).constData(), "w");
  if (!t) return false;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(rgb.width()));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(rgb.height()));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  // Eight rows per strip, so the 45-row test image spans six strips, the last holding 5 rows.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(8));
  bool ok = true;
  for (int y = 0; y < rgb.height() && ok; ++y)
    ok = TIFFWriteScanline(t, const_cast<uchar*>(rgb.constScanLine(y)), uint32_t(y), 0) == 1;
  TIFFClose(t);
  return ok;
}

// The compression tag of a file, read by libtiff.
int CompressionTag(const QString& fileName)
{
  TIFF* t = TIFFOpen(QFile::encodeName(fileName).constData(), "r");
  if (!t) return -1;
  uint16_t c = 0;
  // A file without the tag reads as libtiff's default instead of leaving 0 unset.
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &c);
  TIFFClose(t);
  return c;
}

} // namespace

// Saved over, a TIFF keeps the compression it was opened with; a new one is compressed.
TEST(TiffWriter, SavingOverAFileKeepsItsCompression)
{
  QTemporaryDir dir;
  const QImage rgb = Smooth(QImage::Format_RGB888, 61, 45, 3);
  const struct
  {
    const char* Name;
    uint16_t Compression;
  } cases[] = {{"none", COMPRESSION_NONE},
               {"LZW", COMPRESSION_LZW},
               {"Deflate", COMPRESSION_ADOBE_DEFLATE},
               {"old Deflate code", COMPRESSION_DEFLATE},
               {"PackBits", COMPRESSION_PACKBITS}};
  for (const auto& c : cases) {
    const QString fn = dir.filePath(QString::fromLatin1(c.Name) + QStringLiteral(".tif"));
    ASSERT_TRUE(WriteWithLibtiff(fn, rgb, c.Compression)) << c.Name;
    const QImage loaded = Reload(fn);
    // 8-bit RGB loads as BGR888, the format then saved back over the same file.
    ASSERT_EQ(loaded.format(), QImage::Format_BGR888) << c.Name;
    SaveToFile(loaded, fn, ioTIFF);
    // The older Deflate code is expected back as Adobe Deflate; every other compression returns
    // unchanged.
    EXPECT_EQ(CompressionTag(fn),
              c.Compression == COMPRESSION_DEFLATE ? COMPRESSION_ADOBE_DEFLATE : c.Compression)
        << c.Name;
    EXPECT_EQ(Reload(fn), loaded) << c.Name;
  }
  const QString fresh = dir.filePath(QStringLiteral("new.tif"));
  // A name with no earlier file has no compression to keep, so LZW is used and the file is smaller
  // than the uncompressed source.
  SaveToFile(Reload(dir.filePath(QStringLiteral("none.tif"))), fresh, ioTIFF);
  EXPECT_EQ(CompressionTag(fresh), COMPRESSION_LZW);
  EXPECT_LT(QFile(fresh).size(), QFile(dir.filePath(QStringLiteral("none.tif"))).size());
}

// Every working format comes back as it was, with its profile, whatever the compression.
TEST(TiffWriter, WorkingFormatsComeBackExactly)
{
  QTemporaryDir dir;
  // The profile comes from a fixed system path; the test stops if it is absent.
  QFile icc(QStringLiteral("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc"));
  ASSERT_TRUE(icc.open(QIODevice::ReadOnly));
  const QColorSpace profile = QColorSpace::fromIccProfile(icc.readAll());
  const QString fn = dir.filePath(QStringLiteral("x.tif"));
  for (const QImage::Format format :
       {QImage::Format_BGR888, QImage::Format_ARGB32, QImage::Format_RGBX64, QImage::Format_RGBA64})
    for (const int compression : {COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE}) {
      QImage img = Smooth(format, 53, 31, 2);
      img.setColorSpace(profile);
      QFile out(fn);
      ASSERT_TRUE(out.open(QIODevice::WriteOnly));
      WriteTiff(img, out, {compression, compression == COMPRESSION_NONE ? 1 : 2});
      out.close();
      const QImage back = Reload(fn);
      // Four formats times three compressions give twelve files at the same name, each overwriting
      // the last, and each must keep format, pixels, colour space and compression tag.
      EXPECT_EQ(back.format(), format) << format << " " << compression;
      EXPECT_EQ(back, img) << format << " " << compression;
      EXPECT_EQ(back.colorSpace(), profile) << format << " " << compression;
      EXPECT_EQ(CompressionTag(fn), compression);
    }
}
