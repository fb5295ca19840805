#include "common/TestImages.h"
#include "platform/Exif.h"
#include "platform/HeifIO.h"
#include "platform/ImageIO.h"
#include <QBuffer>
#include <QColorSpace>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtEndian>
#include <cmath>
#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <memory>
#include <utility>

using namespace Brightloom;

namespace {

// Four blocks of plain colour, so that a lossy codec keeps each block's colour closely and a
// turn or a mirror shows in which corner each one ends up.
constexpr QRgb TopLeft = qRgb(220, 30, 30), TopRight = qRgb(30, 200, 40),
               BottomLeft = qRgb(40, 40, 210), BottomRight = qRgb(230, 220, 40);

QImage Quadrants(int w, int h, QImage::Format format, int alpha = 255)
{
  QImage img(w, h, format);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const QRgb c =
          y < h / 2 ? (x < w / 2 ? TopLeft : TopRight) : (x < w / 2 ? BottomLeft : BottomRight);
      img.setPixelColor(x, y, QColor(qRed(c), qGreen(c), qBlue(c), x < w / 2 ? alpha : 255));
    }
  return img;
}

bool Near(const QColor& a, QRgb b, int tolerance = 12)
{
  return std::abs(a.red() - qRed(b)) <= tolerance && std::abs(a.green() - qGreen(b)) <= tolerance &&
         std::abs(a.blue() - qBlue(b)) <= tolerance;
}

struct THeifMaking
{
  heif_compression_format Codec = heif_compression_HEVC;
  int Bits = 8;
  bool Alpha = false;
  heif_orientation Orientation = heif_orientation_normal;
  QByteArray Icc;
  bool P3 = false;  // an nclx description of Display P3 instead of a profile
  int Pictures = 1; // more make a burst: top-level images, the first one the primary
};

heif_error Append(heif_context*, const void* data, size_t size, void* out)
{
  static_cast<QByteArray*>(out)->append(static_cast<const char*>(data), qsizetype(size));
  return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// A HEIF file written with libheif itself, independent of the program's own writer: the
// quadrants, stored so that the orientation turns them upright.
QByteArray HeifFile(const THeifMaking& made, int w = 64, int h = 48)
{
  // Stored turned back, so that the file's own turn shows the quadrants upright.
  QImage upright = Quadrants(w, h, QImage::Format_RGBA64, made.Alpha ? 0 : 255);
  QTransform back;
  if (made.Orientation == heif_orientation_rotate_90_cw) back.rotate(-90);
  if (made.Orientation == heif_orientation_rotate_180) back.rotate(180);
  const QImage stored = upright.transformed(back);
  const bool deep = made.Bits > 8;
  const heif_chroma chroma =
      deep ? (made.Alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
           : (made.Alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
  heif_image* img = nullptr;
  EXPECT_EQ(
      heif_image_create(stored.width(), stored.height(), heif_colorspace_RGB, chroma, &img).code,
      heif_error_Ok);
  heif_image_add_plane(img, heif_channel_interleaved, stored.width(), stored.height(), made.Bits);
  int stride = 0;
  uint8_t* p = heif_image_get_plane(img, heif_channel_interleaved, &stride);
  const int n = made.Alpha ? 4 : 3;
  for (int y = 0; y < stored.height(); ++y)
    for (int x = 0; x < stored.width(); ++x) {
      const QRgba64 c = stored.pixelColor(x, y).rgba64();
      const uint16_t v[4] = {c.red(), c.green(), c.blue(), c.alpha()};
      for (int k = 0; k < n; ++k) {
        if (deep)
          reinterpret_cast<uint16_t*>(p + size_t(y) * stride)[x * n + k] =
              uint16_t(v[k] >> (16 - made.Bits));
        else
          p[size_t(y) * stride + size_t(x) * n + k] = uint8_t(v[k] >> 8);
      }
    }
  if (!made.Icc.isEmpty())
    heif_image_set_raw_color_profile(img, "prof", made.Icc.constData(), size_t(made.Icc.size()));
  if (made.P3) {
    heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
    nclx->color_primaries = heif_color_primaries_SMPTE_EG_432_1;
    nclx->transfer_characteristics = heif_transfer_characteristic_IEC_61966_2_1;
    nclx->matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_601_6;
    nclx->full_range_flag = 1;
    heif_image_set_nclx_color_profile(img, nclx);
    heif_nclx_color_profile_free(nclx);
  }
  heif_context* ctx = heif_context_alloc();
  heif_encoder* enc = nullptr;
  EXPECT_EQ(heif_context_get_encoder_for_format(ctx, made.Codec, &enc).code, heif_error_Ok);
  heif_encoder_set_lossy_quality(enc, 90);
  heif_encoding_options* options = heif_encoding_options_alloc();
  options->image_orientation = made.Orientation;
  // In a box of its own, as phones write it, not only inside the coded picture.
  options->macOS_compatibility_workaround_no_nclx_profile = 0;
  heif_image_handle* handle = nullptr;
  EXPECT_EQ(heif_context_encode_image(ctx, img, enc, options, &handle).code, heif_error_Ok);
  for (int more = 1; more < made.Pictures; ++more) {
    heif_image_handle* next = nullptr;
    EXPECT_EQ(heif_context_encode_image(ctx, img, enc, options, &next).code, heif_error_Ok);
    heif_image_handle_release(next);
  }
  QByteArray out;
  heif_writer writer{1, Append};
  EXPECT_EQ(heif_context_write(ctx, &writer, &out).code, heif_error_Ok);
  heif_image_handle_release(handle);
  heif_encoding_options_free(options);
  heif_encoder_release(enc);
  heif_context_free(ctx);
  heif_image_release(img);
  return out;
}

QImage Load(const QByteArray& bytes, TLoadDepth depth = ldKeep)
{
  QBuffer b;
  b.setData(bytes);
  b.open(QIODevice::ReadOnly);
  return LoadFromStream(b, ioUnknown, nullptr, depth);
}

TIOParams Params(const QByteArray& bytes)
{
  QBuffer b;
  b.setData(bytes);
  b.open(QIODevice::ReadOnly);
  TIOParams p;
  EXPECT_TRUE(ParamsFromStream(b, p));
  EXPECT_EQ(b.pos(), 0);
  return p;
}

// Mean absolute difference per channel of two 8-bit pictures of one size.
double MeanError(const QImage& a, const QImage& b)
{
  const QImage x = a.convertToFormat(QImage::Format_RGB888),
               y = b.convertToFormat(QImage::Format_RGB888);
  double sum = 0;
  for (int r = 0; r < x.height(); ++r)
    for (int i = 0; i < x.width() * 3; ++i)
      sum += std::abs(int(x.constScanLine(r)[i]) - int(y.constScanLine(r)[i]));
  return sum / (double(x.width()) * x.height() * 3);
}

} // namespace

// Each kind of file a phone or camera writes: the header gives the size as shown and the type,
// the picture comes upright in its working format, with alpha, depth and colour space.
TEST(HeifIO, FilesLoadUprightWithAlphaDepthAndProfile)
{
  const QByteArray icc = TestIccProfile();
  ASSERT_FALSE(icc.isEmpty());
  enum TProfile { None, Icc, P3 };
  constexpr auto HEVC = heif_compression_HEVC, AV1 = heif_compression_AV1;
  constexpr auto Upright = heif_orientation_normal;
  const struct
  {
    const char* name;
    heif_compression_format codec;
    int bits;
    bool alpha;
    heif_orientation orientation;
    TProfile profile;
    int type;
    QImage::Format format;
  } cases[] = {
      {"8-bit", HEVC, 8, false, Upright, None, ioHEIF, QImage::Format_BGR888},
      {"10-bit", HEVC, 10, false, Upright, None, ioHEIF, QImage::Format_RGBX64},
      {"with alpha", HEVC, 8, true, Upright, None, ioHEIF, QImage::Format_ARGB32},
      {"10-bit with alpha", HEVC, 10, true, Upright, None, ioHEIF, QImage::Format_RGBA64},
      {"turned", HEVC, 8, false, heif_orientation_rotate_90_cw, None, ioHEIF,
       QImage::Format_BGR888},
      {"upside down", HEVC, 8, false, heif_orientation_rotate_180, None, ioHEIF,
       QImage::Format_BGR888},
      {"with a profile", HEVC, 8, false, Upright, Icc, ioHEIF, QImage::Format_BGR888},
      {"Display P3 by nclx", HEVC, 8, false, Upright, P3, ioHEIF, QImage::Format_BGR888},
      {"avif", AV1, 8, false, Upright, None, ioAVIF, QImage::Format_BGR888},
      {"avif with alpha", AV1, 8, true, Upright, None, ioAVIF, QImage::Format_ARGB32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    THeifMaking made;
    made.Codec = c.codec;
    made.Bits = c.bits;
    made.Alpha = c.alpha;
    made.Orientation = c.orientation;
    made.Icc = c.profile == Icc ? icc : QByteArray();
    made.P3 = c.profile == P3;
    const QColorSpace space = c.profile == Icc  ? QColorSpace::fromIccProfile(icc)
                              : c.profile == P3 ? QColorSpace(QColorSpace::DisplayP3)
                                                : QColorSpace();
    const QByteArray file = HeifFile(made);
    const TIOParams p = Params(file);
    EXPECT_EQ(p.FileType, c.type);
    EXPECT_EQ(QSize(p.Width, p.Height), QSize(64, 48));
    const QImage img = Load(file);
    ASSERT_EQ(img.size(), QSize(64, 48));
    EXPECT_EQ(img.format(), c.format);
    EXPECT_EQ(img.colorSpace(), space);
    // Sampled inside each block, away from the edges where the codec blurs them.
    EXPECT_TRUE(Near(img.pixelColor(8, 8), TopLeft)) << qPrintable(img.pixelColor(8, 8).name());
    EXPECT_TRUE(Near(img.pixelColor(56, 8), TopRight));
    EXPECT_TRUE(Near(img.pixelColor(8, 40), BottomLeft));
    EXPECT_TRUE(Near(img.pixelColor(56, 40), BottomRight));
    EXPECT_EQ(img.pixelColor(8, 8).alpha(), c.alpha ? 0 : 255);
    EXPECT_EQ(img.pixelColor(56, 40).alpha(), 255);
    // The 24-bit load drops alpha and depth.
    EXPECT_EQ(Load(file, ldRGB24).format(), QImage::Format_BGR888);
  }
}

// A file cut short is refused as damaged or unreadable, never shown half grey; a video that
// shares the box layout is no photo.
TEST(HeifIO, CutFilesAndVideosAreRefused)
{
  const QByteArray file = HeifFile({}, 128, 96);
  for (const qsizetype keep : {file.size() * 9 / 10, file.size() / 2, qsizetype(40)}) {
    SCOPED_TRACE(keep);
    EXPECT_THROW(Load(file.left(keep)), EImageIOError);
  }
  try {
    Load(file.left(file.size() * 9 / 10));
  } catch (const EImageDamaged& e) {
    EXPECT_EQ(e.Detail(), QStringLiteral("the picture data ends early"));
  } catch (const EImageIOError& e) {
    ADD_FAILURE() << "not told as damage: " << e.Message().toStdString();
  }
  const QByteArray mp4("\0\0\0\x18"
                       "ftypmp42\0\0\0\0mp42isom",
                       24);
  EXPECT_EQ(HeifFileTypeOf(mp4), ioUnknown);
  EXPECT_EQ(HeifFileTypeOf(file), ioHEIF);
}

// A grid whose pieces make another size than the header's is refused: the size checks before the
// decoding and the header probe went by the header.
TEST(HeifIO, GridsOfAnotherSizeThanTheHeaderAreRefused)
{
  const QByteArray file = HeifFile({}, 16, 12);
  // The grid's description: version, flags, rows and columns less one, then 16-bit width and
  // height.
  const qsizetype grid = file.indexOf("idat") + 4;
  ASSERT_GT(grid, 4);
  ASSERT_EQ(file.mid(grid + 4, 4), QByteArray("\0\x10\0\x0c", 4));
  EXPECT_EQ(Load(file).size(), QSize(16, 12));
  for (const QByteArray& size : {QByteArray("\0\x10\x0c\0", 4), QByteArray("\0\x08\0\x0c", 4)}) {
    QByteArray other = file;
    other.replace(grid + 4, 4, size);
    QBuffer probe(&other);
    probe.open(QIODevice::ReadOnly);
    EXPECT_EQ(HeifShownSize(probe), QSize(16, 12));
    EXPECT_THROW(Load(other), EImageIOError) << size.toHex().toStdString();
  }
}

// The program's own writer: a round trip changes a photo no more than one JPEG pass at quality
// 95 does, and keeps alpha, depth where the encoder can, the profile, the camera metadata and
// a thumbnail for the quick preview.
TEST(HeifIO, SavedFilesKeepWhatTheTypeHolds)
{
  QTemporaryDir dir;
  const QImage photo = Smooth(QImage::Format_BGR888, 480, 360, 5);
  const QString jpg = dir.filePath(QStringLiteral("a.jpg")),
                heic = dir.filePath(QStringLiteral("a.heic"));
  SaveToFile(photo, jpg, ioJPEG);
  SaveToFile(photo, heic, ioHEIF);
  const QImage viaJpeg = Reload(jpg), viaHeic = Reload(heic);
  ASSERT_EQ(viaHeic.size(), photo.size());
  EXPECT_EQ(viaHeic.format(), QImage::Format_BGR888);
  EXPECT_LE(MeanError(photo, viaHeic), MeanError(photo, viaJpeg))
      << MeanError(photo, viaHeic) << " against " << MeanError(photo, viaJpeg);

  // Alpha, profile, Exif.
  QImage rich = Smooth(QImage::Format_ARGB32, 64, 48, 9);
  rich.setColorSpace(QColorSpace::fromIccProfile(TestIccProfile()));
  const QByteArray exif = ExifForEditedImage(
      QByteArray("Exif\0\0MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0", 32));
  ASSERT_FALSE(exif.isEmpty());
  rich.setText(QLatin1String(ExifKey), QString::fromLatin1(exif.toBase64()));
  const QString richName = dir.filePath(QStringLiteral("rich.heif"));
  SaveToFile(rich, richName, ioHEIF);
  const QImage back = Reload(richName);
  EXPECT_EQ(back.format(), QImage::Format_ARGB32);
  EXPECT_EQ(back.colorSpace(), rich.colorSpace());
  EXPECT_EQ(back.text(QLatin1String(ExifKey)), rich.text(QLatin1String(ExifKey)));
  EXPECT_LE(std::abs(back.pixelColor(20, 20).alpha() - rich.pixelColor(20, 20).alpha()), 4);
  EXPECT_EQ(SaveLosses(rich, ioHEIF), slNone);

  // Depth: kept, or the loss is told before saving.
  const QImage deep = Smooth(QImage::Format_RGBX64, 64, 48, 2);
  const QString deepName = dir.filePath(QStringLiteral("deep.heic"));
  SaveToFile(deep, deepName, ioHEIF);
  const bool keeps = HeifKeepsDepth(ioHEIF);
  EXPECT_EQ(Reload(deepName).format(), keeps ? QImage::Format_RGBX64 : QImage::Format_BGR888);
  EXPECT_EQ(SaveLosses(deep, ioHEIF), keeps ? slNone : slDepth);

  // The thumbnail is the quick preview.
  QFile f(heic);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QImage preview = LoadPreviewFromStream(f);
  EXPECT_EQ(f.pos(), 0);
  EXPECT_EQ(preview.format(), QImage::Format_BGR888);
  EXPECT_LE(std::max(preview.width(), preview.height()), 320);
  EXPECT_EQ(preview.width() * 3, preview.height() * 4);
}

namespace {
// The file with its ftyp box rewritten in place to Major and the compatible brands Compatible,
// the remaining slots filled with a brand libheif ignores, so that no offset moves.
QByteArray WithBrands(QByteArray file, const char* major,
                      std::initializer_list<const char*> compatible)
{
  const int box = qFromBigEndian<quint32>(file.constData());
  const int room = (box - 16) / 4;
  EXPECT_EQ(file.mid(4, 4), "ftyp");
  EXPECT_LE(int(compatible.size()), room);
  file.replace(8, 4, major, 4);
  int at = 16;
  for (const char* brand : compatible) file.replace(std::exchange(at, at + 4), 4, brand, 4);
  for (; at < box; at += 4) file.replace(at, 4, "iso8", 4);
  return file;
}
} // namespace

// A file is HEIF by the brands libheif reads ("heic", "heix", "mif1" or "avif" among the
// compatible ones), not by its major brand; AVIF and HEIC are told apart by the brands too.
TEST(HeifIO, BrandsDecideWhatOpens)
{
  THeifMaking av1;
  av1.Codec = heif_compression_AV1;
  const QByteArray hevcFile = HeifFile({}), av1File = HeifFile(av1);
  const struct
  {
    const char* major;
    std::initializer_list<const char*> compatible;
    int type; // ioUnknown: refused
  } cases[] = {
      {"heic", {"mif1", "heic"}, ioHEIF},
      {"heix", {"mif1", "heix"}, ioHEIF},
      {"heic", {"heic"}, ioHEIF},
      {"mif1", {"mif1", "heic"}, ioHEIF},
      {"mif1", {"heix"}, ioHEIF},
      {"msf1", {"mif1", "heic"}, ioHEIF},
      {"msf1", {"msf1", "heic", "hevc"}, ioHEIF},
      {"mif1", {"mif1", "avif"}, ioAVIF},
      {"msf1", {"avif"}, ioAVIF},
      {"avif", {"mif1", "avif"}, ioAVIF},
      {"avif", {"mif1"}, ioAVIF},
      {"heic", {"mif1", "avif"}, ioHEIF},
      // A generic brand alone names no coding: libheif reads it, as plain HEIF.
      {"mif1", {"mif1"}, ioHEIF},
      {"mp42", {"mif1", "heic"}, ioHEIF},
      // Without any brand libheif reads, the major brand alone decides nothing.
      {"heic", {}, ioUnknown},
      {"heic", {"msf1", "hevc"}, ioUnknown},
      {"mif1", {"miaf", "mif2"}, ioUnknown},
      {"avif", {"avis"}, ioUnknown},
      {"mp42", {"isom", "mp42"}, ioUnknown},
  };
  for (const auto& c : cases)
    for (const QByteArray* made : {&hevcFile, &av1File}) {
      QString list;
      for (const char* b : c.compatible) list += QLatin1String(b) + QLatin1Char(' ');
      SCOPED_TRACE(QStringLiteral("%1 / %2/ %3")
                       .arg(QLatin1String(c.major), list,
                            made == &hevcFile ? QStringLiteral("H.265") : QStringLiteral("AV1"))
                       .toStdString());
      const QByteArray file = WithBrands(*made, c.major, c.compatible);
      EXPECT_EQ(HeifFileTypeOf(file), c.type);
      if (c.type == ioUnknown) {
        try {
          Load(file);
          ADD_FAILURE() << "opened";
        } catch (const EImageIOError& e) {
          EXPECT_EQ(e.Message(), QStringLiteral("Unknown or unsupported image file format"));
        }
        continue;
      }
      EXPECT_EQ(Params(file).FileType, c.type);
      const QImage img = Load(file);
      EXPECT_EQ(img.size(), QSize(64, 48));
      EXPECT_TRUE(Near(img.pixelColor(8, 8), TopLeft));
    }
}

namespace {
QByteArray Box(const char* type, const QByteArray& content)
{
  QByteArray size(4, '\0');
  qToBigEndian<quint32>(quint32(content.size() + 8), size.data());
  return size + type + content;
}

// A track of Pictures samples under the handler Handler, as an image sequence is stored beside
// the still images.
QByteArray Track(const char* handler, quint32 pictures)
{
  QByteArray hdlr(24, '\0'), stsz(12, '\0');
  hdlr.replace(8, 4, handler, 4);
  qToBigEndian<quint32>(1000, stsz.data() + 4); // every sample of one size: no table follows
  qToBigEndian<quint32>(pictures, stsz.data() + 8);
  return Box("trak", Box("mdia", Box("hdlr", hdlr) + Box("minf", Box("stbl", Box("stsz", stsz)))));
}
// The first box inside Outer claims more bytes than there are.
QByteArray Forged(QByteArray outer)
{
  qToBigEndian<quint32>(0xFFFFFF00u, outer.data() + 8);
  return outer;
}
} // namespace

// A burst (several top-level images) or an image sequence holds more pictures than the one
// loaded: the load records how many, so that a save, which keeps one, is asked about first.
TEST(HeifIO, OtherPicturesAreCountedForTheSaveToTell)
{
  for (const int pictures : {1, 2, 4}) {
    SCOPED_TRACE(pictures);
    THeifMaking burst;
    burst.Pictures = pictures;
    const QImage img = Load(HeifFile(burst));
    EXPECT_EQ(AfterPictureLosses(img), WithOtherPictures(slNone, pictures - 1));
    EXPECT_EQ(OtherPicturesOf(AfterPictureLosses(img)), pictures - 1);
  }
  const QByteArray still = HeifFile({});
  const struct
  {
    const char* name;
    QByteArray moov;
    int pictures;
  } sequences[] = {
      {"image sequence", Box("moov", Track("pict", 5)), 5},
      {"the longest track", Box("moov", Track("pict", 3) + Track("vide", 7)), 7},
      {"an alpha track is no picture", Box("moov", Track("auxv", 9) + Track("pict", 2)), 2},
      {"no moov", Box("free", Track("pict", 5)), 0},
      {"a track larger than its box", Forged(Box("moov", Track("pict", 5))), 0},
  };
  for (const auto& c : sequences) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HeifSequencePictures(still + c.moov), c.pictures);
    EXPECT_EQ(OtherPicturesOf(AfterPictureLosses(Load(still + c.moov))), c.pictures);
  }
  // Saved, the file holds the one picture.
  QTemporaryDir dir;
  const QString name = dir.filePath(QStringLiteral("one.heic"));
  THeifMaking burst;
  burst.Pictures = 3;
  SaveToFile(Load(HeifFile(burst)), name, ioHEIF);
  EXPECT_EQ(AfterPictureLosses(Reload(name)), slNone);
}
