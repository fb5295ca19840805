/*
 * Tests the image view widget: the 10x10 fully transparent placeholder it shows when cleared,
 * loading from streams and files with the tracked file name and format, the error raised on a
 * broken or missing file, assigning bitmaps that may carry a remembered file name, and zoom
 * fitting. ReZoom reads the global Nest counter and does nothing while it is nonzero, so a test
 * that raises it must lower it again. The fixture gives each test a shown 400x300 view and a
 * temporary directory.
 */
#include "common/TestImages.h"
#include "imaging/ImageEnFuncs.h"
#include "imaging/ImageEnHelpers.h"
#include "imaging/widgets/ImageEnView.h"
#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Brightloom;

namespace {

// Encodes an image to PNG bytes in memory so it can be loaded from a buffer.
QByteArray Png(const QImage& img)
{
  QByteArray bytes;
  QBuffer b(&bytes);
  b.open(QIODevice::WriteOnly);
  img.save(&b, "PNG");
  return bytes;
}

struct TEnViewFixture : ::testing::Test
{
  TImageEnView view;
  QTemporaryDir dir;
  void SetUp() override
  {
    view.resize(400, 300);
    // The view is shown so its viewport has a real size for rendering and zooming.
    view.show();
  }
};

} // namespace

TEST(ImageEnView, PlaceholderIsTenByTenTransparentWhite)
{
  // The placeholder is exactly 100 bytes, and each pixel is white with alpha 0.
  EXPECT_EQ(ClearPNG().size(), 100);
  const QImage img = QImage::fromData(ClearPNG(), "PNG");
  ASSERT_EQ(img.size(), QSize(10, 10));
  EXPECT_TRUE(img.hasAlphaChannel());
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) EXPECT_EQ(img.pixel(x, y), qRgba(255, 255, 255, 0));
}

// The blank placeholder is transparent: an empty view shows its background, not a white dot.
TEST_F(TEnViewFixture, ClearedViewShowsOnlyItsBackground)
{
  // Renders the viewport and samples its centre, where the small image is drawn.
  const auto centre = [this] {
    QImage shot(view.viewport()->size(), QImage::Format_RGB32);
    view.viewport()->render(&shot);
    return shot.pixel(shot.width() / 2, shot.height() / 2);
  };
  const QRgb background = view.palette().color(QPalette::Dark).rgb();
  TImageEnViewHelper::Clear(view, clNone);
  // Clearing loads the 10-pixel placeholder, yet the centre shows the Dark palette colour because
  // every pixel is transparent.
  EXPECT_EQ(view.IEBitmap().Width(), 10);
  EXPECT_EQ(centre(), background);
  view.AssignImage(Solid(10, 10, qRgb(255, 255, 255)));
  EXPECT_EQ(centre(), qRgb(255, 255, 255));
  TImageEnViewHelper::Clear(view, clNone);
  QBuffer buf;
  buf.setData(Png(Solid(10, 10, qRgb(255, 255, 255))));
  buf.open(QIODevice::ReadOnly);
  TImageEnViewHelper::Load(view, buf, 0);
  EXPECT_EQ(centre(), qRgb(255, 255, 255));
}

TEST_F(TEnViewFixture, LoadStreamsAndFiles)
{
  QBuffer buf;
  buf.setData(Png(Solid(40, 30, qRgb(1, 2, 3))));
  buf.open(QIODevice::ReadOnly);
  // Left at its end, the stream is still read from the start.
  buf.seek(buf.size()); // at its end: read from the start
  view.FileName = QStringLiteral("old.png");
  TImageEnViewHelper::Load(view, buf, 0);
  EXPECT_EQ(view.IEBitmap().Width(), 40);
  EXPECT_EQ(view.FImgFormat, ioPNG);
  // A stream has no name, so the name set before is cleared.
  EXPECT_EQ(view.FileName, QString());
  EXPECT_TRUE(view.AutoFit()); // the after-load notification re-zoomed

  const QString fn = dir.filePath(QStringLiteral("shot.jpeg"));
  SaveToFile(Solid(64, 48, qRgb(200, 10, 10)), fn, ioJPEG);
  TImageEnViewHelper::Load(view, fn, 0);
  EXPECT_EQ(view.FileName, fn);
  EXPECT_EQ(view.FImgFormat, ioJPEG);
  EXPECT_EQ(view.IEBitmap().Height(), 48);

  // A blank name clears the view to the placeholder instead of loading.
  TImageEnViewHelper::Load(view, QStringLiteral("  "), 0);
  EXPECT_EQ(view.IEBitmap().Width(), 10);
  EXPECT_EQ(view.FileName, QString());

  const QString bad = dir.filePath(QStringLiteral("bad.png"));
  QFile f(bad);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // The PNG signature makes the file look like a PNG, but decoding fails.
  f.write("\x89PNG but nothing else");
  f.close();
  try {
    TImageEnViewHelper::Load(view, bad, 0);
    ADD_FAILURE() << "a broken file loaded";
  } catch (const EInOutError& e) {
    // Only the start is checked: the quoted path followed by ". ".
    EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Cannot load \"%1\". ").arg(bad)))
        << e.Message().toStdString();
  }
  EXPECT_THROW(TImageEnViewHelper::Load(view, dir.filePath(QStringLiteral("none.png")), 0),
               EInOutError);
  // Neither failure replaced the placeholder loaded earlier.
  EXPECT_EQ(view.IEBitmap().Width(), 10); // the shown image is kept
}

TEST_F(TEnViewFixture, ImageFormatAndAssign)
{
  view.FileName = QStringLiteral("/x/picture.TIF");
  view.FImgFormat = 0;
  // With no stored format, the format comes from the file name's extension, case ignored; a stored
  // format takes precedence.
  EXPECT_EQ(view.ImageFormat(), ioTIFF);
  view.FImgFormat = ioPNG;
  EXPECT_EQ(view.ImageFormat(), ioPNG);

  const QString fn = dir.filePath(QStringLiteral("a.png"));
  SaveToFile(Solid(8, 8, qRgb(9, 9, 9)), fn, ioPNG);
  QFile f(fn);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const auto remembered = TIEBitMapHelper::Create(f, 0);
  // With no name given, the name and format come from the bitmap's remembered file.
  view.Assign(*remembered, QString());
  EXPECT_EQ(view.FileName, fn);
  EXPECT_EQ(view.FImgFormat, ioPNG);
  EXPECT_EQ(view.IEBitmap().Image(), remembered->Image());

  const TIEBitmap plain(Solid(5, 5, 0));
  view.Assign(plain, QString());
  EXPECT_EQ(view.FileName, QString());
  EXPECT_EQ(view.FImgFormat, 0);
  // A name of a file that does not exist is not kept.
  view.Assign(plain, dir.filePath(QStringLiteral("not-there.png")));
  EXPECT_EQ(view.FileName, QString());
  view.Assign(plain, fn);
  EXPECT_EQ(view.FileName, fn);
  EXPECT_EQ(view.IEBitmap().Width(), 5);
}

TEST_F(TEnViewFixture, FitModesAndNesting)
{
  view.SetScrollBars(false);
  view.AssignImage(Solid(2000, 1000, 0));
  view.ZoomToFit();
  // 2000x1000 is wider in ratio than the viewport, so fitting is set by width; cropping fills the
  // viewport and is set by height.
  EXPECT_NEAR(view.Zoom(), 100.0 * view.viewport()->width() / 2000, 1e-9);
  EXPECT_FALSE(view.ScrollBars());
  view.ZoomToCrop();
  EXPECT_NEAR(view.Zoom(), 100.0 * view.viewport()->height() / 1000, 1e-9);

  view.SetAutoFit(false);
  view.FFitMode = ifmDefault;
  // Nest counts running ReZoom calls; lowering it again lets the next ReZoom act and leaves it at
  // 0 for other tests.
  ++Nest; // another ReZoom is running: this one does nothing
  view.ReZoom();
  EXPECT_FALSE(view.AutoFit());
  --Nest;
  view.ReZoom();
  EXPECT_TRUE(view.AutoFit());
  EXPECT_EQ(Nest.load(), 0);

  view.SetFitMode(ifmNone);
  view.SetZoom(300);
  view.Update();
  // With fit mode ifmNone, Update keeps the zoom set by hand.
  EXPECT_DOUBLE_EQ(view.Zoom(), 300.0);
}
