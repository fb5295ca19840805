#include "platform/ImageIO.h"
#include "platform/BmpReader.h"
#include "platform/Exif.h"
#include "platform/HeifIO.h"
#include "platform/ImageProc.h"
#include "platform/JpegDecoder.h"
#include "platform/PngIO.h"
#include "platform/TiffReader.h"
#include "platform/TiffWriter.h"
#include <QBuffer>
#include <QColorSpace>
#include <QCoreApplication>
#include <QFile>
#include <QImageIOHandler>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QtEndian>
#include <algorithm>
#include <limits>
#include <mutex>

namespace Brightloom {

namespace {

struct TFormatName
{
  int Code;
  const char* Name;
};

// The first name of each code is the one handed to the writer.
constexpr TFormatName FormatNames[] = {
    {ioTIFF, "tiff"}, {ioTIFF, "tif"},  {ioGIF, "gif"},   {ioJPEG, "jpeg"}, {ioJPEG, "jpg"},
    {ioBMP, "bmp"},   {ioPNG, "png"},   {ioSVG, "svg"},   {ioSVG, "svgz"},  {ioWEBP, "webp"},
    {ioICO, "ico"},   {ioTGA, "tga"},   {ioPBM, "pbm"},   {ioPGM, "pgm"},   {ioPPM, "ppm"},
    {ioXBM, "xbm"},   {ioXPM, "xpm"},   {ioWBMP, "wbmp"}, {ioICNS, "icns"}, {ioCUR, "cur"},
    {ioHEIF, "heic"}, {ioHEIF, "heif"}, {ioAVIF, "avif"},
};

QString TypeName(int fileType)
{
  const QByteArray f = FormatOfFileType(fileType);
  return f.isEmpty() ? QStringLiteral("type %1").arg(fileType) : QString::fromLatin1(f.toUpper());
}

// The displayed size: a 90-degree EXIF orientation swaps width and height.
QSize OrientedSize(QImageReader& reader)
{
  QSize s = reader.size();
  if (s.isValid() && (reader.transformation() & QImageIOHandler::TransformationRotate90))
    s.transpose();
  return s;
}

void CheckClaimedSize(const QSize& s)
{
  CheckDecodable(s, 0);
}

// 4 when the reader does not say what it will produce.
int BytesPerPixelOf(QImage::Format format)
{
  if (format <= QImage::Format_Invalid || format >= QImage::NImageFormats) return 4;
  const int depth = QImage::toPixelFormat(format).bitsPerPixel();
  return depth > 0 ? (depth + 7) / 8 : 4;
}

// Restores a device's position on leaving, whatever happens.
class TKeepPos
{
public:
  explicit TKeepPos(QIODevice& d) : FDevice(d), FPos(d.isSequential() ? -1 : d.pos()) {}
  ~TKeepPos()
  {
    if (FPos >= 0) FDevice.seek(FPos);
  }

private:
  QIODevice& FDevice;
  qint64 FPos;
};

// The first picture of a GIF ends before its data does: the reader would show the missing rows
// black. Walks the blocks up to the end of the first picture's data.
bool GifCutShort(const QByteArray& d)
{
  const auto* p = reinterpret_cast<const uint8_t*>(d.constData());
  const qsizetype n = d.size();
  qsizetype at = 13;
  if (n < at) return true;
  if (p[10] & 0x80) at += 3 * (qsizetype(2) << (p[10] & 7));
  // Sub-blocks, each a length byte and its bytes, up to an empty one; false when cut.
  auto skipBlocks = [&] {
    while (at < n) {
      const int len = p[at++];
      if (len == 0) return true;
      at += len;
    }
    return false;
  };
  while (at < n) {
    const uint8_t b = p[at++];
    if (b == 0x21) { // extension: a label, then sub-blocks
      if (++at > n || !skipBlocks()) return true;
    } else if (b == 0x2C) { // the picture: descriptor, colour table, code size, data
      if (at + 9 > n) return true;
      const uint8_t flags = p[at + 8];
      at += 9;
      if (flags & 0x80) at += 3 * (qsizetype(2) << (flags & 7));
      if (++at > n) return true;
      return !skipBlocks();
    } else {
      return false; // the trailer or something the reader judges itself
    }
  }
  return true;
}

// Some decoders fill the missing part of a cut-off file and report success. A photo that
// silently lost rows must not pass as loaded, so these types are checked here.
bool LooksTruncated(QIODevice& stream, qint64 start, int fileType)
{
  if (stream.isSequential()) return false;
  const qint64 avail = stream.size() - start;
  TKeepPos keep(stream);
  if (fileType == ioGIF) {
    if (!stream.seek(start)) return false;
    return GifCutShort(stream.read(avail));
  }
  if (fileType == ioBMP) {
    if (!stream.seek(start)) return false;
    const QByteArray h = stream.read(34);
    if (h.size() < 34) return false;
    auto le32 = [&](int at) { return qFromLittleEndian<int32_t>(h.constData() + at); };
    const uint32_t compression = uint32_t(le32(30));
    if (le32(14) < 40 || (compression != 0 && compression != 3)) return false;
    const int64_t bpp = qFromLittleEndian<uint16_t>(h.constData() + 28);
    const int64_t stride = (int64_t(le32(18)) * bpp + 31) / 32 * 4;
    const int64_t need = int64_t(uint32_t(le32(10))) + stride * std::abs(int64_t(le32(22)));
    return stride > 0 && avail < need;
  }
  return false;
}

// What a JPEG holds after its picture, for AfterPictureKey: nothing for none or mere padding.
const char* AfterPictureOf(const QByteArray& data, qsizetype end)
{
  if (end <= 0 || end >= data.size()) return nullptr;
  const QByteArrayView after = QByteArrayView(data).sliced(end);
  if (std::all_of(after.begin(), after.end(), [](char c) { return c == 0 || c == '\xFF'; }))
    return nullptr;
  // A video box right after the picture, or the photo's own metadata naming its motion part.
  const QByteArrayView head = QByteArrayView(data).first(std::min<qsizetype>(end, 256 * 1024));
  if (after.first(std::min<qsizetype>(after.size(), 64)).contains(QByteArrayView("ftyp")) ||
      head.contains(QByteArrayView("MotionPhoto")) || head.contains(QByteArrayView("MicroVideo")))
    return AfterPictureMotion;
  return AfterPictureData;
}

} // namespace

void EnsureImageAllocationLimit()
{
  static std::once_flag once;
  std::call_once(once, [] {
    // Decoders work in up to 8 bytes a pixel (16 bits per channel) before any conversion.
    const int mb = int(MaxImagePixels * 8 / (1024 * 1024)) + 64;
    if (QImageReader::allocationLimit() < mb) QImageReader::setAllocationLimit(mb);
  });
}

namespace {
QImage::Format WorkingFormat(QImage::Format format, bool alpha)
{
  if (IsDeepFormat(format)) return alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64;
  return alpha ? QImage::Format_ARGB32 : QImage::Format_BGR888;
}
} // namespace

QImage::Format WorkingFormatOf(const QImage& image)
{
  return WorkingFormat(image.format(), image.hasAlphaChannel());
}

QByteArray FormatOfFileType(int fileType)
{
  for (const auto& f : FormatNames)
    if (f.Code == fileType) return QByteArray(f.Name);
  return {};
}

int FileTypeOfFormat(const QByteArray& format)
{
  const QByteArray lower = format.toLower();
  for (const auto& f : FormatNames)
    if (lower == f.Name) return f.Code;
  return ioUnknown;
}

bool ParamsFromStream(QIODevice& stream, TIOParams& params)
{
  EnsureImageAllocationLimit();
  params = TIOParams();
  TKeepPos keep(stream);
  QImageReader reader(&stream);
  reader.setDecideFormatFromContent(true);
  if (const int heif = HeifFileTypeOf(stream.peek(4096))) {
    params.FileType = heif;
    const QSize s = HeifShownSize(stream);
    params.Width = s.isValid() ? s.width() : 0;
    params.Height = s.isValid() ? s.height() : 0;
    return true;
  }
  params.FileType = FileTypeOfFormat(reader.format());
  if (params.FileType == ioUnknown) return false;
  const QSize s = OrientedSize(reader);
  if (s.isValid()) {
    params.Width = s.width();
    params.Height = s.height();
  }
  return true;
}

namespace {
// Stops at the first pixel that shows: for a photo that is the first one.
bool FullyTransparent(const QImage& img)
{
  if (!img.hasAlphaChannel()) return false;
  const bool direct =
      img.format() == QImage::Format_ARGB32 || img.format() == QImage::Format_ARGB32_Premultiplied;
  QImage converted; // one row at a time, so a large image is not copied whole
  for (int y = 0; y < img.height(); ++y) {
    if (!direct) converted = PartInFormat(img, QRect(0, y, img.width(), 1), QImage::Format_ARGB32);
    const auto* row =
        reinterpret_cast<const QRgb*>(direct ? img.constScanLine(y) : converted.constScanLine(0));
    for (int x = 0; x < img.width(); ++x)
      if (qAlpha(row[x]) != 0) return false;
  }
  return true;
}
} // namespace

namespace {

bool LooksLikeJpeg(QIODevice& stream)
{
  return stream.peek(3) == QByteArrayView("\xFF\xD8\xFF", 3);
}

QImage Converted(QImage img, QImage::Format format)
{
  if (img.format() == format) return img;
  img = img.convertToFormat(format);
  if (img.isNull())
    throw EImageIOError(
        QCoreApplication::translate("ImageIO", "Out of memory while loading the image"));
  return img;
}

// The JPEG path: libjpeg-turbo decodes straight into the 24-bit buffer. A null image when the
// data is a JPEG it does not take (CMYK); the general reader then tries.
QImage LoadJpeg(QIODevice& stream, qint64 start, const QByteArray& exifPayload)
{
  const QByteArray data = stream.readAll();
  if (!JpegStoredSize(data).isValid()) {
    const QString unsupported = JpegUnsupportedReason(data);
    if (!unsupported.isEmpty()) throw EImageIOError(unsupported);
    if (JpegEndsInHeader(data))
      throw EImageDamaged(
          QCoreApplication::translate("ImageIO", "the file ends before the picture data"));
    if (!stream.isSequential()) stream.seek(start);
    return {};
  }
  qsizetype end = 0;
  QImage img = DecodeJpeg(data, ExifOrientation(exifPayload), 1, &end);
  const QByteArray icc = JpegIccProfile(data);
  if (!icc.isEmpty()) img.setColorSpace(QColorSpace::fromIccProfile(icc));
  if (const char* after = AfterPictureOf(data, end))
    img.setText(QLatin1String(AfterPictureKey), QLatin1String(after));
  return img;
}

} // namespace

QImage LoadFromStream(QIODevice& stream, int fileType, bool* invisible, TLoadDepth depth)
{
  EnsureImageAllocationLimit();
  const qint64 start = stream.isSequential() ? 0 : stream.pos();
  const QByteArray exifPayload = ReadExifSegment(stream);
  QByteArray exif = ExifForEditedImage(exifPayload);
  QImage img;
  const int heif = fileType == ioUnknown || fileType == ioHEIF || fileType == ioAVIF
                       ? HeifFileTypeOf(stream.peek(4096))
                       : ioUnknown;
  if (heif != ioUnknown) {
    // The file's own turn is applied by libheif; its Exif orientation only repeats it.
    QByteArray heifExif;
    int others = 0;
    img = DecodeHeif(stream.readAll(), depth, &heifExif, &others);
    exif = ExifForEditedImage(heifExif);
    if (others > 0) img.setText(QLatin1String(OtherPicturesKey), QString::number(others));
  } else if (fileType == ioHEIF || fileType == ioAVIF) {
    throw EImageIOError(
        QCoreApplication::translate("ImageIO", "Cannot read the %1 image: it is no HEIF file")
            .arg(TypeName(fileType)));
  } else if (!stream.isSequential() &&
             (fileType == ioJPEG || (fileType == ioUnknown && LooksLikeJpeg(stream))))
    img = LoadJpeg(stream, start, exifPayload);
  else if (!stream.isSequential() && (fileType == ioPNG || fileType == ioUnknown) &&
           LooksLikePng(stream.peek(8)))
    // Whether it is fully transparent needs the alpha a 24-bit load drops.
    img = ReadPng(stream, invisible ? ldKeep : depth);
  else if (depth == ldKeep && !stream.isSequential() &&
           (fileType == ioTIFF || fileType == ioUnknown) && LooksLikeTiff(stream.peek(4))) {
    img = ReadTiffUnassociatedRgba(stream.readAll());
    stream.seek(start);
  } else if (fileType == ioBMP || fileType == ioUnknown)
    img = ReadPlainBmp(stream);
  if (img.isNull()) {
    QImageReader reader(&stream);
    if (fileType != ioUnknown) {
      const QByteArray f = FormatOfFileType(fileType);
      if (f.isEmpty())
        throw EImageIOError(
            QCoreApplication::translate("ImageIO", "Unknown image file type %1").arg(fileType));
      reader.setFormat(f);
    } else {
      reader.setDecideFormatFromContent(true);
      if (reader.format().isEmpty())
        throw EImageIOError(
            QCoreApplication::translate("ImageIO", "Unknown or unsupported image file format"));
    }
    const QSize claimed = OrientedSize(reader);
    // The decoder's own buffer, plus the converted copy while both exist.
    const QImage::Format decoded = reader.imageFormat();
    const bool known = decoded > QImage::Format_Invalid && decoded < QImage::NImageFormats;
    const QImage::Format wanted =
        depth == ldRGB24
            ? QImage::Format_BGR888
            : WorkingFormat(decoded, !known || QImage::toPixelFormat(decoded).alphaUsage() ==
                                                   QPixelFormat::UsesAlpha);
    int64_t need = BytesPerPixelOf(decoded);
    if (wanted != decoded) need += BytesPerPixelOf(wanted);
    CheckDecodable(claimed, claimed.isValid() ? need * claimed.width() * claimed.height() : 0);
    reader.setAutoTransform(true);
    const QByteArray format = reader.format();
    const QString typeName = format.isEmpty() ? QStringLiteral("image")
                                              : QString::fromLatin1(format.toUpper() + " image");
    if (!reader.read(&img) || img.isNull())
      throw EImageIOError(QCoreApplication::translate("ImageIO", "Cannot read the %1: %2")
                              .arg(typeName, reader.errorString()));
    // A reader that could not tell the size in advance is held to the same limit afterwards.
    CheckClaimedSize(img.size());
    if (LooksTruncated(stream, start, FileTypeOfFormat(format)))
      throw EImageDamaged(QCoreApplication::translate("ImageIO", "the picture data ends early"));
  }
  if (invisible) *invisible = FullyTransparent(img);
  const QImage::Format working = depth == ldKeep ? WorkingFormatOf(img) : QImage::Format_BGR888;
  img = Converted(std::move(img), working);
  if (!exif.isEmpty()) img.setText(QLatin1String(ExifKey), QString::fromLatin1(exif.toBase64()));
  return img;
}

QImage LoadPreviewFromStream(QIODevice& stream, int denominator)
{
  EnsureImageAllocationLimit();
  if (stream.isSequential()) return {};
  TKeepPos keep(stream);
  if (HeifFileTypeOf(stream.peek(4096)) != ioUnknown) return HeifThumbnail(stream.readAll());
  if (!LooksLikeJpeg(stream)) return {};
  const int orientation = ExifOrientation(ReadExifSegment(stream));
  const QByteArray data = stream.readAll();
  if (!JpegStoredSize(data).isValid()) return {};
  QImage img = DecodeJpeg(data, orientation, denominator);
  const QByteArray icc = JpegIccProfile(data);
  if (!icc.isEmpty()) img.setColorSpace(QColorSpace::fromIccProfile(icc));
  return img;
}

QImage LoadFromStreamPNG(QIODevice& stream)
{
  return LoadFromStream(stream, ioPNG);
}

QImage LoadFromBytes(const QByteArray& bytes, int fileType)
{
  QBuffer buf;
  buf.setData(bytes);
  buf.open(QIODevice::ReadOnly);
  return LoadFromStream(buf, fileType);
}

namespace {
// Writes encoded bytes in place of FileName at once: the old file stays until they are all there.
void WriteWhole(const QString& fileName, const QByteArray& data)
{
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly))
    throw EImageIOError(QCoreApplication::translate("ImageIO", "Cannot create file \"%1\": %2")
                            .arg(fileName, file.errorString()));
  if (file.write(data) != data.size() || !file.commit()) {
    const QString error = file.errorString();
    file.cancelWriting();
    throw EImageIOError(QCoreApplication::translate("ImageIO", "Cannot write file \"%1\": %2")
                            .arg(fileName, error));
  }
}
} // namespace

void SaveToFile(const QImage& image, const QString& fileName, int fileType)
{
  if (fileType == ioHEIF || fileType == ioAVIF) {
    if (image.isNull())
      throw EImageIOError(QCoreApplication::translate("ImageIO", "There is no image to save"));
    WriteWhole(fileName,
               EncodeHeif(image, fileType,
                          QByteArray::fromBase64(image.text(QLatin1String(ExifKey)).toLatin1())));
    return;
  }
  const QByteArray f = FormatOfFileType(fileType);
  if (f.isEmpty() || !QImageWriter::supportedImageFormats().contains(f))
    throw EImageIOError(
        QCoreApplication::translate("ImageIO", "Cannot write %1 files").arg(TypeName(fileType)));
  if (image.isNull())
    throw EImageIOError(QCoreApplication::translate("ImageIO", "There is no image to save"));
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly))
    throw EImageIOError(QCoreApplication::translate("ImageIO", "Cannot create file \"%1\": %2")
                            .arg(fileName, file.errorString()));
  // The PNG and TIFF writers take the working formats as they are.
  const bool png = fileType == ioPNG && PngWritesFormat(image.format());
  const bool tiff = fileType == ioTIFF && TiffWritesFormat(image.format());
  // A TIFF saved over keeps the compression it has; a new one gets the default.
  TTiffCompression compression;
  if (tiff) TiffCompressionOf(fileName, compression);
  // Not every other writer takes BGR byte order; RGB is understood by all of them.
  const QImage rgb = !png && !tiff && image.format() == QImage::Format_BGR888
                         ? image.convertToFormat(QImage::Format_RGB888)
                         : image;
  // A view of the same pixels without the in-memory file name, which writers would store.
  QImage out(rgb.constBits(), rgb.width(), rgb.height(), rgb.bytesPerLine(), rgb.format());
  out.setColorTable(rgb.colorTable());
  out.setDotsPerMeterX(rgb.dotsPerMeterX());
  out.setDotsPerMeterY(rgb.dotsPerMeterY());
  out.setColorSpace(rgb.colorSpace());
  for (const QString& key : rgb.textKeys())
    if (key != QLatin1String(SourceFileNameKey) && key != QLatin1String(ExifKey) &&
        key != QLatin1String(AfterPictureKey) && key != QLatin1String(OtherPicturesKey))
      out.setText(key, rgb.text(key));
  const QByteArray exif = fileType == ioJPEG
                              ? QByteArray::fromBase64(rgb.text(QLatin1String(ExifKey)).toLatin1())
                              : QByteArray();
  // The camera metadata goes in after encoding, as the JPEG writer cannot take it.
  QBuffer encoded;
  QIODevice* target = &file;
  if (!exif.isEmpty()) {
    encoded.open(QIODevice::WriteOnly);
    target = &encoded;
  }
  if (png || tiff) {
    try {
      if (png)
        WritePng(out, file);
      else
        WriteTiff(out, file, compression);
    } catch (const EImageIOError& e) {
      file.cancelWriting();
      throw EImageIOError(QCoreApplication::translate("ImageIO", "Cannot write file \"%1\": %2")
                              .arg(fileName, e.Message()));
    }
    if (!file.commit())
      throw EImageIOError(QCoreApplication::translate("ImageIO", "Cannot write file \"%1\": %2")
                              .arg(fileName, file.errorString()));
    return;
  }
  QImageWriter writer(target, f);
  // The writers' default (75) visibly softens a retouched photo; keep it close to the original.
  if (fileType == ioJPEG || fileType == ioWEBP) writer.setQuality(95);
  if (!writer.write(out)) {
    file.cancelWriting();
    throw EImageIOError(QCoreApplication::translate("ImageIO", "Cannot write file \"%1\": %2")
                            .arg(fileName, writer.errorString()));
  }
  if (!exif.isEmpty()) {
    const QByteArray data = WithExifSegment(encoded.data(), exif);
    if (file.write(data) != data.size()) {
      const QString error = file.errorString();
      file.cancelWriting();
      throw EImageIOError(QCoreApplication::translate("ImageIO", "Cannot write file \"%1\": %2")
                              .arg(fileName, error));
    }
  }
  if (!file.commit())
    throw EImageIOError(QCoreApplication::translate("ImageIO", "Cannot write file \"%1\": %2")
                            .arg(fileName, file.errorString()));
}

int SaveLosses(const QImage& image, int fileType)
{
  if (image.isNull()) return slNone;
  const bool heif = fileType == ioHEIF || fileType == ioAVIF;
  const bool holdsAlpha = fileType == ioPNG || fileType == ioTIFF || fileType == ioWEBP || heif;
  const bool holdsProfile = holdsAlpha || fileType == ioJPEG;
  int losses = slNone;
  if (image.hasAlphaChannel() && !holdsAlpha) losses |= slAlpha;
  // Only a deep image asks the HEIF encoder what it keeps, which costs a tiny encode once.
  if (IsDeepFormat(image.format()) && fileType != ioPNG && fileType != ioTIFF &&
      !(heif && HeifKeepsDepth(fileType)))
    losses |= slDepth;
  if (image.colorSpace().isValid() && !holdsProfile) losses |= slProfile;
  return losses;
}

int AfterPictureLosses(const QImage& image)
{
  const QString after = image.text(QLatin1String(AfterPictureKey));
  const int losses =
      after.isEmpty()
          ? slNone
          : slAfterPicture | (after == QLatin1String(AfterPictureMotion) ? slMotion : slNone);
  // The count is the program's own text, kept within what the flags can carry.
  const int others = std::clamp(image.text(QLatin1String(OtherPicturesKey)).toInt(), 0,
                                std::numeric_limits<int>::max() >> slPictureCountShift);
  return WithOtherPictures(losses, others);
}

TIEBitmap& TImageEnIO::Target() const
{
  if (!FBitmap)
    throw EImageIOError(
        QCoreApplication::translate("ImageIO", "The image reader has no bitmap attached"));
  return *FBitmap;
}

void TImageEnIO::LoadFromStream(QIODevice& stream, int fileType, TLoadDepth depth)
{
  TIEBitmap& target = Target();
  int used = fileType;
  if (used == ioUnknown) {
    TIOParams p;
    Brightloom::ParamsFromStream(stream, p);
    used = p.FileType;
  }
  bool invisible = false;
  const QImage img = Brightloom::LoadFromStream(stream, used, &invisible, depth);
  target.Assign(img);
  Params.Invisible = invisible;
  Params.Width = img.width();
  Params.Height = img.height();
  Params.FileType = used;
}

void TImageEnIO::SaveToFile(const QString& fileName, int fileType) const
{
  Brightloom::SaveToFile(Target().Image(), fileName, fileType);
}

} // namespace Brightloom
