/*
 * Tests the image helper functions: image sizes cached per file, a cache keyed by file name,
 * format detection by content signature, by extension and by dialog filter, reading resolution and
 * RIFF tags from devices, grey comparison of two bitmaps with resampling, per-thread worker
 * objects, and bitmaps that remember the file they came from. The helpers in the anonymous
 * namespace build a textured gradient, write and read whole files, and run ImageFormat on a byte
 * array through a read-only buffer. Two globals are shared across calls: the cache behind
 * ImageSizeCache and the ResampleDown switch, which CompareImage clears after one use. The cache
 * tests use files in a fresh temporary directory, so their keys do not meet other tests' entries.
 */
#include "common/TestImages.h"
#include "imaging/ImageEnBase.h"
#include "imaging/ImageEnFuncs.h"
#include "imaging/ImageEnHelpers.h"
#include "imaging/ImagesFuncs.h"
#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

using namespace Brightloom;

namespace {

// Red rises left to right and green top to bottom with blue fixed at 90, so enlarging or reducing
// the image changes its pixels. Neither channel reaches 255: at w = 40 the last column is 39 * 255
// / 40 = 248.
QImage Gradient(int w, int h)
{
  QImage img(w, h, QImage::Format_BGR888);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, 90));
  return img;
}

// A failed ASSERT here returns only from this helper, not from the calling test.
void WriteFile(const QString& fn, const QByteArray& bytes)
{
  QFile f(fn);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

// Gives an empty array when the file cannot be opened, so callers see empty content rather than an
// error.
QByteArray ReadAll(const QString& fn)
{
  QFile f(fn);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ImageFormat takes a device, so the bytes are wrapped in a buffer opened for reading.
int FormatOf(const QByteArray& bytes)
{
  QBuffer b;
  b.setData(bytes);
  b.open(QIODevice::ReadOnly);
  return ImageFormat(&b);
}

} // namespace

TEST(ImageEnFuncs, ImageSizeIsCachedPerFileAndSize)
{
  QTemporaryDir dir;
  const QString fn = dir.filePath(QStringLiteral("a.png"));
  SaveToFile(Solid(800, 600, qRgb(1, 2, 3)), fn, ioPNG);
  EXPECT_EQ(ImageSize(fn), TSize(800, 600));
  ASSERT_NE(ImageSizeCache(), nullptr);
  EXPECT_TRUE(ImageSizeCache()->ContainsKey(FileInfo(fn, -1)));

  // Same byte size, other content: answered from the cache without reading the image.
  const QByteArray png = ReadAll(fn);
  // The new content has the PNG's exact byte size but is not an image, so a correct answer shows
  // the key depends on name and byte size, not on content.
  WriteFile(fn, QByteArray(png.size(), 'x'));
  EXPECT_EQ(ImageSize(fn), TSize(800, 600));
  // Another byte size: measured again.
  SaveToFile(Gradient(40, 30), fn, ioPNG);
  EXPECT_EQ(ImageSize(fn), TSize(40, 30));
  // Reading bypassed, writing on: the file's old entry goes, the file is measured.
  const QString fb = dir.filePath(QStringLiteral("b.png"));
  WriteFile(fb, png);
  EXPECT_EQ(ImageSize(fb), TSize(800, 600));
  // Taken before the rewrite, while the key still carries the 800x600 PNG's byte size.
  const QString oldKey = FileInfo(fb, -1);
  SaveToFile(Gradient(20, 10), fb, ioPNG);
  // The 20x10 PNG has another byte size, so its key differs from oldKey; the checks below show the
  // old entry removed and the new one added.
  EXPECT_EQ(ImageSize(fb, false, true, -1), TSize(20, 10));
  EXPECT_FALSE(ImageSizeCache()->ContainsKey(oldKey));
  EXPECT_TRUE(ImageSizeCache()->ContainsKey(FileInfo(fb, -1)));

  // Unreadable and missing files give the empty size, which is never cached.
  const QString bad = dir.filePath(QStringLiteral("bad.png"));
  WriteFile(bad, "not an image");
  EXPECT_TRUE(ImageSize(bad).IsEmpty());
  EXPECT_FALSE(ImageSizeCache()->ContainsKey(FileInfo(bad, -1)));
  EXPECT_TRUE(ImageSize(dir.filePath(QStringLiteral("missing.png"))).IsEmpty());
  // An explicit size is used in the key as given.
  EXPECT_TRUE(FileInfo(fn, 42).endsWith(QStringLiteral(">42")));
}

TEST(ImageEnFuncs, FileDataCacheOperations)
{
  TFileDataCache<int> c;
  EXPECT_TRUE(c.Add(QStringLiteral("/img/a.png"), 1));
  // A duplicate Add returns false and keeps the first value, 1; only AddOrSetValue overwrites.
  EXPECT_FALSE(c.Add(QStringLiteral("/img/a.png"), 2));
  int v = 0;
  EXPECT_TRUE(c.TryGetValue(QStringLiteral("/img/a.png"), v));
  EXPECT_EQ(v, 1);
  c.AddOrSetValue(QStringLiteral("/img/a.png"), 3);
  EXPECT_EQ(c.GetValue(QStringLiteral("/img/a.png")), 3);
  // Native rules: names differing in case are different files.
  EXPECT_FALSE(c.Contains(QStringLiteral("/IMG/A.PNG")));
  // Renaming onto the same name returns false and the entry stays where it was.
  EXPECT_FALSE(c.Rename(QStringLiteral("/img/a.png"), QStringLiteral("/img/a.png")));
  EXPECT_TRUE(c.Contains(QStringLiteral("/img/a.png")));
  EXPECT_TRUE(c.Rename(QStringLiteral("/img/a.png"), QStringLiteral("/img/b.png")));
  EXPECT_FALSE(c.ContainsKey(QStringLiteral("/img/a.png")));
  EXPECT_EQ(c.GetValue(QStringLiteral("/img/b.png")), 3);
  // The old name was moved away above, so renaming it again finds nothing.
  EXPECT_FALSE(c.Rename(QStringLiteral("/img/a.png"), QStringLiteral("/img/c.png")));
  EXPECT_TRUE(c.Delete(QStringLiteral("/img/b.png")));
  // Delete removed the entry, so Remove on the same key returns false and the count is 0.
  EXPECT_FALSE(c.Remove(QStringLiteral("/img/b.png")));
  EXPECT_EQ(c.Count(), 0);
}

namespace {
// Saves a 3x3 image in the named Qt format, giving real file signatures for the detection cases.
QByteArray Encoded(const char* format)
{
  QByteArray bytes;
  QBuffer b(&bytes);
  b.open(QIODevice::WriteOnly);
  Solid(3, 3, 0).save(&b, format);
  return bytes;
}
} // namespace

TEST(ImageEnFuncs, ImageFormatByContent)
{
  QByteArray farSvg(3 * 1024 * 1024, ' ');
  // The five bytes start two bytes before the 1 MiB mark, so "<s" lies in the first MiB and "vg "
  // in the next.
  farSvg.replace((1 << 20) - 2, 5, "<svg "); // across the boundary of two reads
  const QByteArray png = Encoded("PNG");
  // A JPEG whose comment segment holds an SVG fragment.
  const QByteArray comment("<svg width='1'/>");
  QByteArray jpeg = Encoded("JPEG");
  // Inserts after the two-byte JPEG start marker a comment segment: marker FF FE, then a
  // big-endian length of 0 and 16 + 2 = 18, which counts the two length bytes. The JPEG signature
  // must win over the SVG tag inside.
  jpeg.insert(2, QByteArray("\xFF\xFE\0", 3) + char(comment.size() + 2) + comment);
  // Each signed case has "<svg " after its signature, so the signature must decide before any
  // search for the tag. "RIFF" alone is too short to be taken for WebP, and 0 means no format was
  // recognised.
  const struct
  {
    QByteArray bytes;
    int code;
  } cases[] = {
      {"hello <svg width='1'> world", ioSVG},
      {png + "<svg ", ioPNG},
      {jpeg, ioJPEG},
      {Encoded("BMP") + "<svg ", ioBMP},
      {QByteArray("GIF89a\x01\0\x01\0\0\0\0<svg ", 18), ioGIF},
      {QByteArray("RIFF\x01\x02\x03\x04WEBPVP8 <svg ", 21), ioWEBP},
      {QByteArray("MM\0*<svg ", 9), ioTIFF}, // the signature decides
      {"<?xml version=\"1.0\"?>\n<svg ", ioSVG},
      {farSvg, ioSVG},
      {QByteArray("RIFF\x01\x02\x03\x04WEBPVP8 ", 16), ioWEBP},
      {png, ioPNG},
      {"GIF89a\x01\0\x01\0\0\0\0", ioGIF},
      {"RIFF", 0},
      {"plain text", 0},
      {"", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatOf(c.bytes), c.code) << c.bytes.left(20).toStdString();
  // A null device gives 0 rather than a failure.
  EXPECT_EQ(ImageFormat(nullptr), 0);

  QTemporaryDir dir;
  const QString fn = dir.filePath(QStringLiteral("pic.dat"));
  SaveToFile(Solid(5, 5, 0), fn, ioJPEG);
  // The file is named .dat, so ioJPEG can only come from its content.
  EXPECT_EQ(ImageFormatOfFile(fn), ioJPEG);
  EXPECT_EQ(ImageFormatOfFile(dir.filePath(QStringLiteral("none"))), 0);
  // A directory cannot be read as an image and also gives 0.
  EXPECT_EQ(ImageFormatOfFile(dir.path()), 0);
}

TEST(ImageEnFuncs, ImageFormatByExtensionAndFilterIndex)
{
  const struct
  {
    const char* ext;
    int code;
  } cases[] = {{"jpeg", 3}, {"Tiff", 1}, {"png", 8},   {"ico", 0}, {"BMP", 5}, {"gif", 2},
               {"JPG", 3},  {"tif", 1},  {"WebP", 34}, {"svg", 0}, {"", 0},    {".png", 0}};
  // The cases show the lookup ignores case, accepts both spellings of JPEG and TIFF, and gives 0
  // for a leading dot and for ico and svg.
  for (const auto& c : cases)
    EXPECT_EQ(ImageFormatOfExt(QString::fromLatin1(c.ext)), c.code) << c.ext;

  const QString filter = QStringLiteral("Bitmap|*.bmp|JPEG|*.jpg;*.jpeg|PNG|*.png");
  // Filters come in description|patterns pairs; the result is the 1-based pair matching the
  // format, so JPEG, the second pair, gives 2, PNG gives 3, and a format not listed gives 0.
  EXPECT_EQ(FilterIDX(filter, ioJPEG), 2);
  EXPECT_EQ(FilterIDX(filter, ioPNG), 3);
  EXPECT_EQ(FilterIDX(filter, ioGIF), 0);
  // Format 0 matches the "*.*" pattern of the second pair.
  EXPECT_EQ(FilterIDX(QStringLiteral("Images|*.png|All|*.*"), 0), 2);
  EXPECT_EQ(FilterIDX(QString(), ioPNG), 0);

  struct
  {
    QString Filter;
    int FilterIndex = 7;
  } dialog{filter};
  // SetImgFormat uses only the Filter and FilterIndex members, so a local struct works; the index
  // 7 becomes 3, the PNG pair.
  TSaveImageEnDlgHelper::SetImgFormat(dialog, ioPNG);
  EXPECT_EQ(dialog.FilterIndex, 3);
  const QString qt = QStringLiteral("Bitmap (*.bmp);;JPEG (*.jpg *.jpeg);;All files (*)");
  // In Qt's ";;" form the whole matching entry comes back, and an empty string when no entry fits.
  EXPECT_EQ(FilterEntry(qt, ioJPEG), QStringLiteral("JPEG (*.jpg *.jpeg)"));
  EXPECT_EQ(FilterEntry(qt, ioPNG), QString());
}

TEST(ImageEnFuncs, ResolutionAndRiffChecks)
{
  QByteArray png;
  {
    QBuffer b(&png);
    b.open(QIODevice::WriteOnly);
    Solid(7, 9, 0).save(&b, "PNG");
  }
  EXPECT_EQ(Resolution(png), TSize(7, 9));
  // Ten bytes hold the PNG signature but not the size fields, so the size is empty.
  EXPECT_TRUE(Resolution(png.left(10)).IsEmpty());
  EXPECT_TRUE(Resolution(QByteArray()).IsEmpty());
  EXPECT_TRUE(Resolution(static_cast<QIODevice*>(nullptr)).IsEmpty());

  QBuffer b;
  b.setData(png);
  b.open(QIODevice::ReadOnly);
  b.seek(5);
  EXPECT_EQ(Resolution(&b), TSize(7, 9));
  // The buffer stood at 5, yet the size is read from the start and the position put back to 5.
  EXPECT_EQ(b.pos(), 5);

  QBuffer riff;
  // Eleven bytes: the tag, four size bytes and "WEB", one byte short of the WebP signature.
  riff.setData(QByteArray("RIFF\0\0\0\0WEB", 11)); // too short for the signature
  riff.open(QIODevice::ReadOnly);
  EXPECT_FALSE(CheckWebP(&riff));
  EXPECT_TRUE(CheckRIFF(&riff, 0, QStringLiteral("RIFF")));
  // CheckRIFF compares the tag at the given offset, so offset 1 misses it.
  EXPECT_FALSE(CheckRIFF(&riff, 1, QStringLiteral("RIFF")));
  QByteArray data;
  // From offset 8 only three bytes remain, so asking for four fails and asking for three returns
  // "WEB".
  EXPECT_FALSE(ReadWebP(&riff, data, 8, 4));
  EXPECT_TRUE(ReadWebP(&riff, data, 8, 3));
  EXPECT_EQ(data, QByteArray("WEB"));
  riff.seek(3);
  EXPECT_FALSE(IsWebP(&riff));
  // A failed check leaves the position where the caller left it.
  EXPECT_EQ(riff.pos(), 3);
}

TEST(ImageEnFuncs, CompareImage)
{
  const TIEBitmap white(Solid(10, 10, qRgb(255, 255, 255))), black(Solid(10, 10, 0));
  const TIEBitmap red(Solid(10, 10, qRgb(255, 0, 0))), empty;
  EXPECT_DOUBLE_EQ(CompareImage(&white, &white, rfBicubic), 1.0);
  EXPECT_DOUBLE_EQ(CompareImage(&white, &black, rfBicubic), 0.0);
  // The test expects the grey difference of pure red from black to be 53 of 255, so the similarity
  // is about 0.792.
  EXPECT_DOUBLE_EQ(CompareImage(&red, &black, rfBicubic), 1.0 - 53.0 / 255.0);
  // A null or empty bitmap gives similarity 0.
  EXPECT_EQ(CompareImage(&white, nullptr, rfBicubic), 0.0);
  EXPECT_EQ(CompareImage(&empty, &white, rfBicubic), 0.0);

  // 100x100 against 50x50: the smaller is enlarged bicubically, whichever side it is on.
  const TIEBitmap big(Gradient(100, 100)), small(Gradient(50, 50));
  const TIEBitmap enlarged(Resample(small.Image(), 100, 100, rfBicubic));
  // The expected value is built as CompareImage must build it: the 50x50 gradient enlarged to
  // 100x100 bicubically.
  const double expected = GreySimilarity(big.Image(), enlarged.Image());
  EXPECT_LT(expected, 1.0);
  EXPECT_GT(expected, 0.97);
  EXPECT_DOUBLE_EQ(CompareImage(&big, &small, rfBicubic), expected);
  EXPECT_DOUBLE_EQ(CompareImage(&small, &big, rfBicubic), expected);
  // Without resampling only the common top-left 50x50 is compared.
  EXPECT_DOUBLE_EQ(CompareImage(&big, &small, rfNone),
                   GreySimilarity(big.Image().copy(0, 0, 50, 50), small.Image()));

  // The downward switch acts for one call and is reset afterwards.
  ResampleDown = true;
  const TIEBitmap reduced(Resample(big.Image(), 50, 50, rfBilinear));
  EXPECT_DOUBLE_EQ(CompareImage(&big, &small, rfBicubic),
                   GreySimilarity(reduced.Image(), small.Image()));
  EXPECT_FALSE(ResampleDown);
  // Filter swaps bicubic for bilinear only when reducing; upscaling and rfNone keep the filter
  // asked for.
  EXPECT_EQ(Filter(rfBicubic, TSize(100, 100), TSize(50, 50)), rfBilinear);
  EXPECT_EQ(Filter(rfBicubic, TSize(50, 50), TSize(100, 100)), rfBicubic);
  EXPECT_EQ(Filter(rfNone, TSize(100, 100), TSize(50, 50)), rfNone);
}

TEST(ImageEnFuncs, WorkersArePerThread)
{
  TImageEnProc* mine = &PROC();
  // PROC and IO give the same object on each call within a thread and another object on another
  // thread.
  EXPECT_EQ(&PROC(), mine);
  TImageEnIO* io = &IO();
  EXPECT_EQ(&IO(), io);
  TImageEnProc* other = nullptr;
  std::thread([&] { other = &PROC(); }).join();
  EXPECT_NE(other, mine);
  TIEBitmap bmp(Solid(2, 2, 0));
  TImageEnIOHelper::SetBMP(IO(), &bmp);
  // With true, the returned worker has no bitmap attached, though one was attached to this
  // thread's worker just before.
  TImageEnIO& fresh = IO(true);
  EXPECT_EQ(fresh.AttachedBitmap(), nullptr);
  // SetBMP returns the worker it was given, so calls can be chained.
  EXPECT_EQ(&TImageEnIOHelper::SetBMP(fresh, nullptr), &fresh);
}

TEST(ImageEnFuncs, BitmapLoadRemembersTheFileOnly)
{
  QTemporaryDir dir;
  const QString fn = dir.filePath(QStringLiteral("p.png"));
  SaveToFile(Gradient(6, 4), fn, ioPNG);
  QFile f(fn);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // Created from a QFile, the bitmap remembers that file's name.
  const auto bmp = TIEBitMapHelper::Create(f, ioUnknown);
  EXPECT_EQ(TIEBitMapHelper::GetSize(*bmp), TSize(6, 4));
  EXPECT_EQ(TIEBitMapHelper::GetFileName(*bmp), fn);
  // The remembered name never ends up inside a saved file.
  const QString out = dir.filePath(QStringLiteral("q.png"));
  SaveToFile(bmp->Image(), out, ioPNG);
  // The remembered name stays in memory only; the saved PNG's bytes do not contain the path.
  EXPECT_FALSE(ReadAll(out).contains(fn.toUtf8()));

  QBuffer b;
  b.setData(ReadAll(fn));
  b.open(QIODevice::ReadOnly);
  // A buffer has no file name, so none is remembered.
  EXPECT_EQ(TIEBitMapHelper::GetFileName(*TIEBitMapHelper::Create(b, ioPNG)), QString());
  // Asking for JPEG on PNG bytes throws rather than loading them.
  EXPECT_THROW(TIEBitMapHelper::Create(b, ioJPEG), EImageIOError);

  EXPECT_EQ(Rect(1, 2, 3, 4), (TRect{1, 2, 3, 4}));
  EXPECT_EQ(TBitMapHelper2::MaxX(nullptr), -1);
  EXPECT_EQ(TBitMapHelper2::MaxY(nullptr), -1);
  const QImage img(5, 3, QImage::Format_RGB32);
  // MaxX and MaxY are the last column and row, width - 1 and height - 1, and -1 for a null image.
  EXPECT_EQ(TBitMapHelper2::MaxX(&img), 4);
  EXPECT_EQ(TBitMapHelper2::MaxY(&img), 2);
}
