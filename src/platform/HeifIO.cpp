#include "platform/HeifIO.h"
#include <QColorSpace>
#include <QCoreApplication>
#include <QPointF>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <libheif/heif.h>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace Brightloom {

namespace {

struct TContextFree
{
  void operator()(heif_context* c) const { heif_context_free(c); }
};
struct THandleFree
{
  void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct TImageFree
{
  void operator()(heif_image* i) const { heif_image_release(i); }
};
struct TEncoderFree
{
  void operator()(heif_encoder* e) const { heif_encoder_release(e); }
};
using TContext = std::unique_ptr<heif_context, TContextFree>;
using THandle = std::unique_ptr<heif_image_handle, THandleFree>;
using THeifImage = std::unique_ptr<heif_image, TImageFree>;

QString TypeText(int fileType)
{
  return fileType == ioAVIF ? QStringLiteral("AVIF") : QStringLiteral("HEIC");
}

// Data cut short shows as a read past the end; anything else is no damage we can name.
[[noreturn]] void Fail(const heif_error& e, const QString& what)
{
  if (e.subcode == heif_suberror_End_of_data)
    throw EImageDamaged(QCoreApplication::translate("HeifIO", "the picture data ends early"));
  throw EImageIOError(QCoreApplication::translate("HeifIO", "Cannot read the %1 image: %2")
                          .arg(what, QString::fromUtf8(e.message)));
}

void Check(const heif_error& e, const QString& what)
{
  if (e.code != heif_error_Ok) Fail(e, what);
}

TContext NewContext()
{
  TContext ctx(heif_context_alloc());
  if (!ctx)
    throw EImageIOError(
        QCoreApplication::translate("HeifIO", "Out of memory while loading the image"));
  // libheif's own guard, so that a forged size is refused before it allocates.
  heif_context_set_maximum_image_size_limit(ctx.get(), MaxImageSide);
  return ctx;
}

THandle PrimaryOf(heif_context* ctx, const QString& what)
{
  heif_image_handle* h = nullptr;
  Check(heif_context_get_primary_image_handle(ctx, &h), what);
  return THandle(h);
}

// Reads the boxes from a device on demand, so that the probe skips the coded picture.
struct TDeviceReader
{
  QIODevice* Device;
  qint64 Start, Size;

  static int64_t Position(void* u)
  {
    auto* r = static_cast<TDeviceReader*>(u);
    return r->Device->pos() - r->Start;
  }
  static int Read(void* data, size_t size, void* u)
  {
    auto* r = static_cast<TDeviceReader*>(u);
    return r->Device->read(static_cast<char*>(data), qint64(size)) == qint64(size) ? 0 : -1;
  }
  static int Seek(int64_t position, void* u)
  {
    auto* r = static_cast<TDeviceReader*>(u);
    return r->Device->seek(r->Start + position) ? 0 : -1;
  }
  static heif_reader_grow_status Grow(int64_t target, void* u)
  {
    return target <= static_cast<TDeviceReader*>(u)->Size ? heif_reader_grow_status_size_reached
                                                          : heif_reader_grow_status_size_beyond_eof;
  }
};

// The nclx description as a colour space, where Qt has one for it. Phones write sRGB or
// Display P3 with the sRGB curve; the video curves of BT.709 and BT.2020 differ from it only in
// the darkest tones, and the HDR curves (PQ, HLG) have no Qt counterpart, so they get none.
QColorSpace ColorSpaceOfNclx(const heif_color_profile_nclx& n)
{
  QColorSpace::TransferFunction tf;
  float gamma = 0;
  switch (int(n.transfer_characteristics)) {
  case 1:
  case 6:
  case 13:
  case 14:
  case 15:
    tf = QColorSpace::TransferFunction::SRgb;
    break;
  case 8:
    tf = QColorSpace::TransferFunction::Linear;
    break;
  case 4:
    tf = QColorSpace::TransferFunction::Gamma;
    gamma = 2.2f;
    break;
  case 5:
    tf = QColorSpace::TransferFunction::Gamma;
    gamma = 2.8f;
    break;
  default:
    return {};
  }
  const int primaries = int(n.color_primaries);
  if (primaries == 2 || primaries == 0) return {}; // unspecified
  if (primaries == 1 && tf == QColorSpace::TransferFunction::SRgb) return QColorSpace::SRgb;
  if (primaries == 12 && tf == QColorSpace::TransferFunction::SRgb) return QColorSpace::DisplayP3;
  QColorSpace cs(QPointF(n.color_primary_white_x, n.color_primary_white_y),
                 QPointF(n.color_primary_red_x, n.color_primary_red_y),
                 QPointF(n.color_primary_green_x, n.color_primary_green_y),
                 QPointF(n.color_primary_blue_x, n.color_primary_blue_y), tf, gamma);
  return cs.isValid() ? cs : QColorSpace();
}

QColorSpace ColorSpaceOf(const heif_image_handle* h, const heif_image* img)
{
  const heif_color_profile_type type = heif_image_handle_get_color_profile_type(h);
  if (type == heif_color_profile_type_rICC || type == heif_color_profile_type_prof) {
    QByteArray icc(qsizetype(heif_image_handle_get_raw_color_profile_size(h)), '\0');
    if (!icc.isEmpty() &&
        heif_image_handle_get_raw_color_profile(h, icc.data()).code == heif_error_Ok) {
      const QColorSpace cs = QColorSpace::fromIccProfile(icc);
      if (cs.isValid()) return cs;
    }
  }
  // The description may sit in a box or only in the coded picture.
  heif_color_profile_nclx* nclx = nullptr;
  if (heif_image_handle_get_nclx_color_profile(h, &nclx).code != heif_error_Ok && img)
    heif_image_get_nclx_color_profile(img, &nclx);
  if (!nclx) return {};
  const QColorSpace cs = ColorSpaceOfNclx(*nclx);
  heif_nclx_color_profile_free(nclx);
  return cs;
}

// The first Exif block as a JPEG "Exif" payload: the block starts with the offset of its TIFF
// header.
QByteArray ExifOf(const heif_image_handle* h)
{
  heif_item_id id = 0;
  if (heif_image_handle_get_list_of_metadata_block_IDs(h, "Exif", &id, 1) < 1) return {};
  const size_t size = heif_image_handle_get_metadata_size(h, id);
  if (size < 4 || size > 64 * 1024 * 1024) return {};
  QByteArray block(qsizetype(size), '\0');
  if (heif_image_handle_get_metadata(h, id, block.data()).code != heif_error_Ok) return {};
  const auto* p = reinterpret_cast<const uint8_t*>(block.constData());
  const uint32_t offset = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  if (offset > size - 4) return {};
  return QByteArray("Exif\0\0", 6) + block.mid(qsizetype(4 + offset));
}

// Scales samples of Bits bits to 16 bits: the largest value stays the largest.
inline uint16_t To16(uint16_t v, int bits)
{
  return bits >= 16 ? v : uint16_t((uint32_t(v) << (16 - bits)) | (uint32_t(v) >> (2 * bits - 16)));
}

// The decoded image handed to a QImage without a copy; libheif frees it with the QImage.
QImage Wrapped(THeifImage img, uchar* bits, int w, int h, int stride, QImage::Format format)
{
  heif_image* raw = img.release();
  QImage out(
      bits, w, h, stride, format, [](void* p) { heif_image_release(static_cast<heif_image*>(p)); },
      raw);
  if (out.isNull()) {
    heif_image_release(raw);
    throw EImageIOError(
        QCoreApplication::translate("HeifIO", "Out of memory while loading the image"));
  }
  return out;
}

QImage Decoded(const heif_image_handle* h, TLoadDepth depth, const QString& what, bool checkLimits)
{
  const int w = heif_image_handle_get_width(h), ht = heif_image_handle_get_height(h);
  const bool alpha = depth == ldKeep && heif_image_handle_has_alpha_channel(h);
  const bool deep = depth == ldKeep && heif_image_handle_get_luma_bits_per_pixel(h) > 8;
  const heif_chroma chroma =
      deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
           : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
  // The decoder's own planes, its interleaved result, and a widened copy for deep RGB.
  const int64_t bpp = deep ? (alpha ? 8 : 6 + 8) : (alpha ? 4 : 3);
  if (checkLimits) CheckDecodable(QSize(w, ht), (bpp + 3) * int64_t(w) * ht);
  std::unique_ptr<heif_decoding_options, void (*)(heif_decoding_options*)> options(
      heif_decoding_options_alloc(), heif_decoding_options_free);
  if (!options)
    throw EImageIOError(
        QCoreApplication::translate("HeifIO", "Out of memory while loading the image"));
  options->convert_hdr_to_8bit = deep ? 0 : 1;
  heif_image* raw = nullptr;
  Check(heif_decode_image(h, &raw, heif_colorspace_RGB, chroma, options.get()), what);
  THeifImage img(raw);
  int stride = 0;
  uint8_t* p = heif_image_get_plane(img.get(), heif_channel_interleaved, &stride);
  const int iw = heif_image_get_width(img.get(), heif_channel_interleaved);
  const int ih = heif_image_get_height(img.get(), heif_channel_interleaved);
  if (!p || iw < 1 || ih < 1)
    throw EImageIOError(
        QCoreApplication::translate("HeifIO", "Cannot read the %1 image: no picture").arg(what));
  // A grid may decode to another size than its header says, which the size checks above and
  // every caller that probed the header rely on.
  if (iw != w || ih != ht)
    throw EImageIOError(QCoreApplication::translate("HeifIO", "Cannot read the %1 image: %2")
                            .arg(what, QStringLiteral("the picture is %1x%2 pixels, its header "
                                                      "says %3x%4")
                                           .arg(iw)
                                           .arg(ih)
                                           .arg(w)
                                           .arg(ht)));
  const bool premultiplied = alpha && heif_image_handle_is_premultiplied_alpha(h);
  const QColorSpace cs = ColorSpaceOf(h, img.get());
  QImage out;
  if (!deep) {
    // RGB(A) bytes become BGR(A): the working formats' byte order.
    const int n = alpha ? 4 : 3;
    for (int y = 0; y < ih; ++y) {
      uint8_t* row = p + size_t(y) * size_t(stride);
      for (int x = 0; x < iw; ++x) std::swap(row[size_t(x) * n], row[size_t(x) * n + 2]);
    }
    out = Wrapped(
        std::move(img), p, iw, ih, stride,
        alpha ? (premultiplied ? QImage::Format_ARGB32_Premultiplied : QImage::Format_ARGB32)
              : QImage::Format_BGR888);
  } else {
    const int bits = heif_image_get_bits_per_pixel_range(img.get(), heif_channel_interleaved);
    if (bits < 8 || bits > 16)
      throw EImageIOError(
          QCoreApplication::translate("HeifIO", "Cannot read the %1 image: %2 bits per channel")
              .arg(what)
              .arg(bits));
    if (alpha) {
      for (int y = 0; y < ih; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(p + size_t(y) * size_t(stride));
        for (size_t i = 0; i < size_t(iw) * 4; ++i) row[i] = To16(row[i], bits);
      }
      out = Wrapped(std::move(img), p, iw, ih, stride,
                    premultiplied ? QImage::Format_RGBA64_Premultiplied : QImage::Format_RGBA64);
    } else {
      out = QImage(iw, ih, QImage::Format_RGBX64);
      if (out.isNull())
        throw EImageIOError(
            QCoreApplication::translate("HeifIO", "Out of memory while loading the image"));
      for (int y = 0; y < ih; ++y) {
        const auto* s = reinterpret_cast<const uint16_t*>(p + size_t(y) * size_t(stride));
        auto* d = reinterpret_cast<uint16_t*>(out.scanLine(y));
        for (int x = 0; x < iw; ++x, s += 3, d += 4) {
          d[0] = To16(s[0], bits);
          d[1] = To16(s[1], bits);
          d[2] = To16(s[2], bits);
          d[3] = 0xFFFF;
        }
      }
    }
  }
  if (cs.isValid()) out.setColorSpace(cs);
  return out;
}

TContext ContextOf(const QByteArray& data, const QString& what)
{
  TContext ctx = NewContext();
  Check(heif_context_read_from_memory_without_copy(ctx.get(), data.constData(), size_t(data.size()),
                                                   nullptr),
        what);
  return ctx;
}

heif_compression_format CompressionOf(int fileType)
{
  return fileType == ioAVIF ? heif_compression_AV1 : heif_compression_HEVC;
}

struct TEncodeParams
{
  int Bits = 8;
  bool Alpha = false;
};

// Pixels of Image as libheif's interleaved RGB(A), 8 or Bits (10, 12) bits per channel.
THeifImage ImageForEncoder(const QImage& image, const TEncodeParams& p)
{
  const int w = image.width(), h = image.height();
  const bool deep = p.Bits > 8;
  const heif_chroma chroma =
      deep ? (p.Alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
           : (p.Alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
  heif_image* raw = nullptr;
  const heif_error e = heif_image_create(w, h, heif_colorspace_RGB, chroma, &raw);
  if (e.code != heif_error_Ok)
    throw EImageIOError(
        QCoreApplication::translate("HeifIO", "Cannot encode the image: %1").arg(e.message));
  THeifImage img(raw);
  if (heif_image_add_plane(img.get(), heif_channel_interleaved, w, h, p.Bits).code != heif_error_Ok)
    throw EImageIOError(
        QCoreApplication::translate("HeifIO", "Out of memory while saving the image"));
  int stride = 0;
  uint8_t* dst = heif_image_get_plane(img.get(), heif_channel_interleaved, &stride);
  const int n = p.Alpha ? 4 : 3;
  if (!deep) {
    const QImage src =
        image.convertToFormat(p.Alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
      std::memcpy(dst + size_t(y) * size_t(stride), src.constScanLine(y), size_t(w) * size_t(n));
    return img;
  }
  const QImage src = image.convertToFormat(p.Alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64);
  const uint32_t top = (1u << p.Bits) - 1;
  for (int y = 0; y < h; ++y) {
    const auto* s = reinterpret_cast<const uint16_t*>(src.constScanLine(y));
    auto* d = reinterpret_cast<uint16_t*>(dst + size_t(y) * size_t(stride));
    for (int x = 0; x < w; ++x, s += 4, d += n)
      for (int c = 0; c < n; ++c) d[c] = uint16_t((uint32_t(s[c]) * top + 32767) / 65535);
  }
  return img;
}

heif_error AppendTo(heif_context*, const void* data, size_t size, void* out)
{
  static_cast<QByteArray*>(out)->append(static_cast<const char*>(data), qsizetype(size));
  return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// The quality that keeps a round trip within what one JPEG pass at quality 95 changes.
constexpr int EncodeQuality = 92;
constexpr int ThumbnailSide = 320;

QByteArray Encode(const QImage& image, int fileType, const QByteArray& exif, TEncodeParams p)
{
  const QString what = TypeText(fileType);
  auto fail = [&](const heif_error& e) {
    throw EImageIOError(QCoreApplication::translate("HeifIO", "Cannot write the %1 image: %2")
                            .arg(what, QString::fromUtf8(e.message)));
  };
  TContext ctx = NewContext();
  heif_encoder* rawEncoder = nullptr;
  heif_error e =
      heif_context_get_encoder_for_format(ctx.get(), CompressionOf(fileType), &rawEncoder);
  if (e.code != heif_error_Ok) fail(e);
  const std::unique_ptr<heif_encoder, TEncoderFree> encoder(rawEncoder);
  if ((e = heif_encoder_set_lossy_quality(encoder.get(), EncodeQuality)).code != heif_error_Ok)
    fail(e);
  // The H.265 encoder's default ("slow") takes most of a minute for a 24 MP photo; "medium"
  // keeps the same quality in a somewhat larger file in a fraction of the time.
  if (fileType == ioHEIF) heif_encoder_set_parameter_string(encoder.get(), "preset", "medium");
  THeifImage img = ImageForEncoder(image, p);
  if (image.colorSpace().isValid()) {
    const QByteArray icc = image.colorSpace().iccProfile();
    if (!icc.isEmpty())
      heif_image_set_raw_color_profile(img.get(), "prof", icc.constData(), size_t(icc.size()));
  }
  std::unique_ptr<heif_encoding_options, void (*)(heif_encoding_options*)> options(
      heif_encoding_options_alloc(), heif_encoding_options_free);
  if (!options)
    throw EImageIOError(
        QCoreApplication::translate("HeifIO", "Out of memory while saving the image"));
  options->save_alpha_channel = p.Alpha ? 1 : 0;
  heif_image_handle* rawHandle = nullptr;
  if ((e = heif_context_encode_image(ctx.get(), img.get(), encoder.get(), options.get(),
                                     &rawHandle))
          .code != heif_error_Ok)
    fail(e);
  const THandle handle(rawHandle);
  // A small picture for file browsers and for this program's quick preview.
  heif_image_handle* thumb = nullptr;
  if (heif_context_encode_thumbnail(ctx.get(), img.get(), handle.get(), encoder.get(),
                                    options.get(), ThumbnailSide, &thumb)
              .code == heif_error_Ok &&
      thumb)
    heif_image_handle_release(thumb);
  if (!exif.isEmpty() && (e = heif_context_add_exif_metadata(ctx.get(), handle.get(),
                                                             exif.constData(), int(exif.size())))
                                 .code != heif_error_Ok)
    fail(e);
  QByteArray out;
  heif_writer writer{1, AppendTo};
  if ((e = heif_context_write(ctx.get(), &writer, &out)).code != heif_error_Ok) fail(e);
  return out;
}

// Calls F with the type and the content's range of each box that lies wholly within [Begin, End);
// stops at the first size that does not fit.
template <class F> void ForEachBox(QByteArrayView d, qsizetype begin, qsizetype end, F&& f)
{
  for (qsizetype at = begin; end - at >= 8;) {
    quint64 size = qFromBigEndian<quint32>(d.data() + at);
    qsizetype header = 8;
    if (size == 1) { // a 64-bit size follows the type
      if (end - at < 16) return;
      size = qFromBigEndian<quint64>(d.data() + at + 8);
      header = 16;
    } else if (size == 0) { // up to the end
      size = quint64(end - at);
    }
    if (size < quint64(header) || size > quint64(end - at)) return;
    f(d.sliced(at + 4, 4), at + header, at + qsizetype(size));
    at += qsizetype(size);
  }
}

} // namespace

int HeifFileTypeOf(const QByteArray& head)
{
  if (head.size() < 12 || head.mid(4, 4) != "ftyp") return ioUnknown;
  const auto* p = reinterpret_cast<const uint8_t*>(head.constData());
  const int n = int(std::min<qsizetype>(head.size(), 4096));
  auto compatible = [&](const char* brand) { return heif_has_compatible_brand(p, n, brand) == 1; };
  // What libheif reads: a file naming one of these among its compatible brands, whatever its
  // major brand (phones write "mif1" with "heic" beside it; a plain video names none of them).
  if (!compatible("heic") && !compatible("heix") && !compatible("mif1") && !compatible("avif"))
    return ioUnknown;
  const heif_brand2 major = heif_read_main_brand(p, n);
  if (major == heif_fourcc_to_brand("avif") || major == heif_fourcc_to_brand("avis")) return ioAVIF;
  // A major brand of the H.265 family says so; a generic one ("mif1", "msf1") leaves it to the
  // coding brands listed. With none of them, the file is plain HEIF.
  const bool hevcMajor = QByteArrayView(head).sliced(8, 3) == QByteArrayView("hei") ||
                         QByteArrayView(head).sliced(8, 3) == QByteArrayView("hev");
  if (!hevcMajor && compatible("avif") && !compatible("heic") && !compatible("heix")) return ioAVIF;
  return ioHEIF;
}

QSize HeifShownSize(QIODevice& stream)
{
  if (stream.isSequential()) return {};
  const qint64 start = stream.pos();
  struct TRestore
  {
    QIODevice& D;
    qint64 P;
    ~TRestore() { D.seek(P); }
  } restore{stream, start};
  try {
    TDeviceReader source{&stream, start, stream.size() - start};
    heif_reader reader{1, TDeviceReader::Position, TDeviceReader::Read, TDeviceReader::Seek,
                       TDeviceReader::Grow};
    TContext ctx = NewContext();
    if (heif_context_read_from_reader(ctx.get(), &reader, &source, nullptr).code != heif_error_Ok)
      return {};
    heif_image_handle* h = nullptr;
    if (heif_context_get_primary_image_handle(ctx.get(), &h).code != heif_error_Ok) return {};
    const THandle handle(h);
    const QSize s(heif_image_handle_get_width(h), heif_image_handle_get_height(h));
    return s.width() > 0 && s.height() > 0 ? s : QSize();
  } catch (const EImageIOError&) {
    return {};
  }
}

QImage DecodeHeif(const QByteArray& data, TLoadDepth depth, QByteArray* exif, int* otherPictures)
{
  const QString what = TypeText(HeifFileTypeOf(data.left(4096)));
  const TContext ctx = ContextOf(data, what);
  const THandle handle = PrimaryOf(ctx.get(), what);
  QImage img = Decoded(handle.get(), depth, what, true);
  if (exif) *exif = ExifOf(handle.get());
  if (otherPictures)
    *otherPictures = std::max(0, heif_context_get_number_of_top_level_images(ctx.get()) - 1) +
                     HeifSequencePictures(data);
  return img;
}

int HeifSequencePictures(const QByteArray& data)
{
  const QByteArrayView d(data);
  // moov > trak > mdia (hdlr: "pict" or "vide") > minf > stbl > stsz or stz2.
  int most = 0;
  ForEachBox(d, 0, d.size(), [&](QByteArrayView type, qsizetype b, qsizetype e) {
    if (type != "moov") return;
    ForEachBox(d, b, e, [&](QByteArrayView type, qsizetype b, qsizetype e) {
      if (type != "trak") return;
      ForEachBox(d, b, e, [&](QByteArrayView type, qsizetype b, qsizetype e) {
        if (type != "mdia") return;
        bool pictures = false;
        int count = 0;
        ForEachBox(d, b, e, [&](QByteArrayView type, qsizetype b, qsizetype e) {
          if (type == "hdlr" && e - b >= 12)
            pictures = d.sliced(b + 8, 4) == "pict" || d.sliced(b + 8, 4) == "vide";
          if (type != "minf") return;
          ForEachBox(d, b, e, [&](QByteArrayView type, qsizetype b, qsizetype e) {
            if (type != "stbl") return;
            ForEachBox(d, b, e, [&](QByteArrayView type, qsizetype b, qsizetype e) {
              // Both keep the count after the version, flags and four bytes of sizes.
              if ((type == "stsz" || type == "stz2") && e - b >= 12)
                count = int(std::min<quint32>(qFromBigEndian<quint32>(d.data() + b + 8),
                                              quint32(std::numeric_limits<int>::max())));
            });
          });
        });
        if (pictures) most = std::max(most, count);
      });
    });
  });
  return most;
}

QImage HeifThumbnail(const QByteArray& data)
{
  const QString what = TypeText(HeifFileTypeOf(data.left(4096)));
  const TContext ctx = ContextOf(data, what);
  const THandle handle = PrimaryOf(ctx.get(), what);
  heif_item_id id = 0;
  if (heif_image_handle_get_list_of_thumbnail_IDs(handle.get(), &id, 1) < 1) return {};
  heif_image_handle* t = nullptr;
  if (heif_image_handle_get_thumbnail(handle.get(), id, &t).code != heif_error_Ok) return {};
  const THandle thumb(t);
  const int w = heif_image_handle_get_width(t), h = heif_image_handle_get_height(t);
  // A thumbnail is small by definition; a large one is no quicker than the picture.
  if (w < 1 || h < 1 || int64_t(w) * h > 4'000'000) return {};
  return Decoded(t, ldRGB24, what, false);
}

bool HeifKeepsDepth(int fileType)
{
  // The AV1 encoder of this system stops the process on deep 4:2:0 pictures (a failed
  // assertion inside it), so AVIF is written at 8 bits and not even probed.
  if (fileType == ioAVIF) return false;
  static std::once_flag once;
  static bool keeps = false;
  std::call_once(once, [&] {
    QImage probe(16, 16, QImage::Format_RGBX64);
    probe.fill(Qt::gray);
    try {
      const QByteArray encoded = Encode(probe, ioHEIF, {}, TEncodeParams{10, false});
      const TContext ctx = ContextOf(encoded, TypeText(ioHEIF));
      const THandle handle = PrimaryOf(ctx.get(), TypeText(ioHEIF));
      keeps = heif_image_handle_get_luma_bits_per_pixel(handle.get()) > 8;
    } catch (const EImageIOError&) {
      keeps = false;
    }
  });
  return keeps;
}

QByteArray EncodeHeif(const QImage& image, int fileType, const QByteArray& exif)
{
  if (image.isNull())
    throw EImageIOError(QCoreApplication::translate("HeifIO", "There is no image to save"));
  TEncodeParams p;
  p.Alpha = image.hasAlphaChannel();
  p.Bits = IsDeepFormat(image.format()) && HeifKeepsDepth(fileType) ? 10 : 8;
  return Encode(image, fileType, exif, p);
}

} // namespace Brightloom
