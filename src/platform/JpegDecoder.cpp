#include "platform/JpegDecoder.h"
#include "platform/ImageBuffers.h"
#include "platform/ImageErrors.h"
#include <QCoreApplication>
#include <QLocale>
#include <QScopeGuard>
#include <QtEndian>
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jerror.h>
#include <jpeglib.h>
#include <map>
#include <sys/mman.h>
#include <turbojpeg.h>
#include <vector>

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

// Quarter turns and the two diagonal mirrors: stored pixel (X, Y) of a W x H image lands at
// (Y, X) of the turned one, counted from the right when the stored rows run right to left and
// from the bottom when the stored columns run bottom to top. Rows come in bands; square blocks
// keep both images in cache.
struct TTurn
{
  int W, H, Bpp;
  bool FlipX, FlipY;
  TTurn(int w, int h, int bpp, int orientation)
      : W(w), H(h), Bpp(bpp), FlipX(orientation == 6 || orientation == 7),
        FlipY(orientation == 7 || orientation == 8)
  {
  }
  // Stored rows Y0 .. Y0 + N - 1, reached through Rows[0 .. N - 1].
  void Band(const uint8_t* const* rows, int y0, int n, QImage& dst) const
  {
    switch (Bpp) {
    case 3:
      return Band<3>(rows, y0, n, dst);
    case 4:
      return Band<4>(rows, y0, n, dst);
    case 8:
      return Band<8>(rows, y0, n, dst);
    default:
      throw EImageIOError(
          QCoreApplication::translate("JpegDecoder", "Cannot turn an image of %1 bytes a pixel")
              .arg(Bpp));
    }
  }

private:
  // A fixed pixel size lets each copy become a plain move instead of a call.
  template <int P> void Band(const uint8_t* const* rows, int y0, int n, QImage& dst) const
  {
    constexpr int B = 64;
    uint8_t* const bits = dst.bits();
    const size_t stride = size_t(dst.bytesPerLine());
    for (int x0 = 0; x0 < W; x0 += B) {
      const int x1 = std::min(W, x0 + B);
      for (int i = 0; i < n; ++i) {
        const int y = y0 + i, dx = FlipX ? H - 1 - y : y;
        uint8_t* const column = bits + size_t(dx) * P;
        const uint8_t* s = rows[i] + size_t(x0) * P;
        for (int x = x0; x < x1; ++x, s += P)
          std::memcpy(column + size_t(FlipY ? W - 1 - x : x) * stride, s, P);
      }
    }
  }
};

// A buffer for a decoded photo. Large ones are asked for in huge pages where the system gives
// them on request: the decoder writes each byte once, and 2 MB pages save most of the page
// faults that a fresh buffer of tens of megabytes otherwise costs.
QImage NewBuffer(int w, int h, QImage::Format format)
{
  const int bpp = QImage::toPixelFormat(format).bitsPerPixel() / 8;
  const size_t stride = (size_t(w) * size_t(bpp) + 3) / 4 * 4; // rows padded as Qt pads them
  const size_t bytes = stride * size_t(h);
  constexpr size_t Huge = size_t(2) << 20;
  if (bytes >= 4 * Huge) {
    const size_t rounded = (bytes + Huge - 1) / Huge * Huge;
    if (void* p = std::aligned_alloc(Huge, rounded)) {
      madvise(p, rounded, MADV_HUGEPAGE);
      QImage image(static_cast<uchar*>(p), w, h, qsizetype(stride), format, std::free, p);
      if (!image.isNull()) return image;
      std::free(p);
    }
  }
  QImage image(w, h, format);
  if (image.isNull())
    throw EImageIOError(
        QCoreApplication::translate("JpegDecoder", "Out of memory while loading the image"));
  return image;
}

QImage NewTurned(int storedW, int storedH, QImage::Format format)
{
  return NewBuffer(storedH, storedW, format);
}

QImage Transposed(const QImage& src, int orientation)
{
  const TTurn turn(src.width(), src.height(), src.depth() / 8, orientation);
  QImage dst = NewTurned(src.width(), src.height(), src.format());
  constexpr int B = 64;
  const uint8_t* rows[B];
  for (int y0 = 0; y0 < src.height(); y0 += B) {
    const int n = std::min(B, src.height() - y0);
    for (int i = 0; i < n; ++i) rows[i] = src.constScanLine(y0 + i);
    turn.Band(rows, y0, n, dst);
  }
  return dst;
}

// libjpeg reports errors by a jump back to the decoding function, never through C++ frames.
// Warnings that mean lost picture data are noted with the output row they were met at.
struct TJpegError
{
  jpeg_error_mgr Manager;
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX];
  bool Watching;
  int DamageCode;
  JDIMENSION DamageRow;
  bool SawEnd;
};

extern "C" void JumpOnError(j_common_ptr cinfo)
{
  auto* e = reinterpret_cast<TJpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->Message);
  std::longjmp(e->Jump, 1);
}

extern "C" void NoteWarning(j_common_ptr cinfo, int level)
{
  if (level != -1) return; // trace output
  auto* e = reinterpret_cast<TJpegError*>(cinfo->err);
  ++cinfo->err->num_warnings;
  const int code = cinfo->err->msg_code;
  // The end of the data alone is no loss: the decoder reads ahead, and meets it in the last
  // rows of a file that merely lacks its end marker. Data that is really missing shows when the
  // decoder needs bits and finds a marker (the real one or the one put in at the end) instead.
  // Extraneous bytes before a marker and the like leave every pixel in place.
  if (code == JWRN_JPEG_EOF) e->SawEnd = true;
  const bool damage =
      code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE || code == JWRN_MUST_RESYNC;
  if (e->Watching && damage && e->DamageCode == 0) {
    e->DamageCode = code;
    e->DamageRow = reinterpret_cast<j_decompress_ptr>(cinfo)->output_scanline;
  }
}

// What one decode found besides the pixels.
struct TDecodeResult
{
  bool Ok = false;
  QString Error;
  int DamageCode = 0;
  // A fatal error came after the data had ended.
  bool EndedEarly = false;
  // The first output row that may lack data; -1 when the whole picture is affected (files in
  // several scans are read completely before the first row comes out).
  int DamageRow = -1;
  // Scans of a progressive file never received: the picture is blurred or blank.
  bool ScansMissing = false;
  qsizetype PictureEnd = 0;
};

// Decodes into Dst a band of rows at a time: straight into its rows when upright, or turned
// into it by Turn (TurboJPEG decodes only whole images, so no second full-size image exists).
// The same library and settings as tjDecompress2 (accurate DCT, smooth upsampling) give the
// same pixels. Only plain C objects live in this frame, so the jump skips no destructor.
void DecodeRows(const QByteArray& jpeg, int denominator, const TTurn* turn, QImage& dst,
                std::vector<uint8_t>& band, TDecodeResult& result)
{
  jpeg_decompress_struct cinfo;
  TJpegError jerr;
  cinfo.err = jpeg_std_error(&jerr.Manager);
  jerr.Manager.error_exit = JumpOnError;
  jerr.Manager.emit_message = NoteWarning;
  jerr.Watching = true;
  jerr.DamageCode = 0;
  jerr.DamageRow = 0;
  jerr.SawEnd = false;
  if (setjmp(jerr.Jump)) {
    jpeg_destroy_decompress(&cinfo);
    result.Error = QString::fromLocal8Bit(jerr.Message);
    // Markers cut in half read as nonsense: the end of the data is the cause.
    result.EndedEarly = jerr.SawEnd;
    return;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, Bytes(jpeg), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&cinfo, TRUE);
  const bool severalScans = jpeg_has_multiple_scans(&cinfo);
  cinfo.out_color_space = JCS_EXT_BGR;
  cinfo.scale_num = 1;
  cinfo.scale_denom = unsigned(denominator);
  jpeg_start_decompress(&cinfo);
  const int w = turn ? turn->W : dst.width(), h = turn ? turn->H : dst.height();
  if (int(cinfo.output_width) != w || int(cinfo.output_height) != h) {
    jpeg_destroy_decompress(&cinfo);
    result.Error =
        QCoreApplication::translate("JpegDecoder", "the reduced size differs between decoders");
    return;
  }
  constexpr int B = 64;
  const size_t rowBytes = size_t(cinfo.output_width) * 3;
  JSAMPROW rows[B];
  while (cinfo.output_scanline < cinfo.output_height) {
    const int y0 = int(cinfo.output_scanline);
    const int n = int(std::min<JDIMENSION>(B, cinfo.output_height - cinfo.output_scanline));
    for (int i = 0; i < n; ++i)
      rows[i] = turn ? band.data() + size_t(i) * rowBytes : dst.scanLine(y0 + i);
    for (int got = 0; got < n;)
      got += int(jpeg_read_scanlines(&cinfo, rows + got, JDIMENSION(n - got)));
    if (turn) turn->Band(rows, y0, n, dst);
  }
  // Every coefficient of a complete progressive file ends fully refined.
  if (cinfo.progressive_mode && cinfo.coef_bits)
    for (int c = 0; c < cinfo.num_components && !result.ScansMissing; ++c)
      for (int k = 0; k < DCTSIZE2; ++k)
        if (cinfo.coef_bits[c][k] != 0) result.ScansMissing = true;
  // A file that ends right after its last scan lacks only the end marker: nothing is lost.
  jerr.Watching = false;
  jpeg_finish_decompress(&cinfo);
  result.PictureEnd = jpeg.size() - qsizetype(cinfo.src->bytes_in_buffer);
  result.DamageCode = jerr.DamageCode;
  if (jerr.DamageCode != 0 && !severalScans) result.DamageRow = int(jerr.DamageRow);
  jpeg_destroy_decompress(&cinfo);
  result.Ok = true;
}

// The lost part in the photo as shown: stored rows from Row on, counted after the turn.
QString MissingPart(int row, int height, int orientation)
{
  if (row < 0 || row >= height) return {};
  // Stored rows run bottom to top (3, 4) or become columns (5 to 8), some from the right.
  const bool fromEnd = orientation == 3 || orientation == 4 || orientation == 6 || orientation == 7;
  const int first = fromEnd ? 1 : row + 1, last = fromEnd ? height - row : height;
  const bool columns = QuarterTurn(orientation);
  const QLocale locale;
  if (first == last)
    return (columns ? QCoreApplication::translate("JpegDecoder", " (column %1 is missing)")
                    : QCoreApplication::translate("JpegDecoder", " (row %1 is missing)"))
        .arg(locale.toString(first));
  return (columns ? QCoreApplication::translate("JpegDecoder", " (columns %1 to %2 are missing)")
                  : QCoreApplication::translate("JpegDecoder", " (rows %1 to %2 are missing)"))
      .arg(locale.toString(first), locale.toString(last));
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

QImage DecodeJpeg(const QByteArray& jpeg, int orientation, int denominator, qsizetype* pictureEnd)
{
  TDecompressor d;
  THeader h;
  if (!ReadHeader(d, jpeg, h))
    throw EImageIOError(QCoreApplication::translate("JpegDecoder", "Cannot read the JPEG image: %1")
                            .arg(h.Width > 0 ? d.Error() : QStringLiteral("no image size")));
  if (!Decodable(h))
    throw EImageIOError(QCoreApplication::translate(
        "JpegDecoder", "Cannot read the JPEG image: CMYK is not decoded here"));
  int count = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&count);
  const tjscalingfactor* factor = nullptr;
  for (int i = 0; i < count; ++i)
    if (factors[i].num == 1 && factors[i].denom == denominator) factor = &factors[i];
  if (!factor || (denominator != 1 && denominator != 2 && denominator != 4 && denominator != 8))
    throw EImageIOError(
        QCoreApplication::translate("JpegDecoder", "The JPEG decoder cannot reduce by %1")
            .arg(denominator));
  const int w = TJSCALED(h.Width, (*factor)), ht = TJSCALED(h.Height, (*factor));
  const int64_t buffer = int64_t(w) * ht * 3;
  CheckDecodable(QSize(h.Width, h.Height), buffer);
  const bool turned = QuarterTurn(orientation);
  QImage image =
      turned ? NewTurned(w, ht, QImage::Format_BGR888) : NewBuffer(w, ht, QImage::Format_BGR888);
  const TTurn turn(w, ht, 3, orientation);
  std::vector<uint8_t> band(turned ? size_t(w) * 3 * 64 : 0);
  TDecodeResult r;
  DecodeRows(jpeg, denominator, turned ? &turn : nullptr, image, band, r);
  if (!r.Ok && r.EndedEarly)
    throw EImageDamaged(QCoreApplication::translate("JpegDecoder", "the picture data ends early"));
  if (!r.Ok)
    throw EImageIOError(
        QCoreApplication::translate("JpegDecoder", "Cannot read the JPEG image: %1").arg(r.Error));
  // A picture that lost data must not pass as whole: the lost part would show as grey.
  if (r.DamageCode == JWRN_HIT_MARKER)
    throw EImageDamaged(QCoreApplication::translate("JpegDecoder", "the picture data ends early") +
                        MissingPart(r.DamageRow, ht, orientation));
  if (r.DamageCode != 0)
    throw EImageDamaged(QCoreApplication::translate("JpegDecoder", "the picture data is corrupt") +
                        MissingPart(r.DamageRow, ht, orientation));
  if (r.ScansMissing)
    throw EImageDamaged(QCoreApplication::translate("JpegDecoder", "the picture data ends early"));
  if (!turned) ApplyOrientation(image, orientation);
  if (pictureEnd) *pictureEnd = r.PictureEnd;
  return image;
}

namespace {
// The kinds of JPEG the decoder here was not built for, named by their frame marker.
QString UnsupportedKindOf(uint8_t marker, int precision)
{
  if (marker == 0xC3 || marker == 0xC7 || marker == 0xCB || marker == 0xCF)
    return QCoreApplication::translate("JpegDecoder", "Lossless JPEG files are not supported");
  if (precision != 8)
    return QCoreApplication::translate("JpegDecoder", "%1-bit JPEG files are not supported")
        .arg(precision);
  if (marker == 0xC5 || marker == 0xC6 || marker == 0xCD || marker == 0xCE)
    return QCoreApplication::translate("JpegDecoder", "Hierarchical JPEG files are not supported");
  if (marker >= 0xC9 && marker <= 0xCF)
    return QCoreApplication::translate("JpegDecoder",
                                       "Arithmetic-coded JPEG files are not supported");
  return {};
}
} // namespace

bool JpegEndsInHeader(const QByteArray& jpeg)
{
  const auto* p = Bytes(jpeg);
  const qsizetype n = jpeg.size();
  if (n < 3 || p[0] != 0xFF || p[1] != 0xD8 || p[2] != 0xFF) return false;
  qsizetype at = 2;
  while (at < n) {
    if (p[at] != 0xFF) return false;
    if (at + 1 < n && p[at + 1] == 0xFF) {
      ++at;
      continue;
    }
    if (at + 4 > n) return true;
    const uint8_t marker = p[at + 1];
    if (marker == 0xDA || marker == 0xD9) return false;
    const int length = qFromBigEndian<uint16_t>(p + at + 2);
    if (length < 2) return false;
    if (at + 2 + length > n) return true;
    at += 2 + length;
  }
  return true;
}

QString JpegUnsupportedReason(const QByteArray& jpeg)
{
  const auto* p = Bytes(jpeg);
  const qsizetype n = jpeg.size();
  if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return {};
  qsizetype at = 2;
  while (at + 4 <= n) {
    if (p[at] != 0xFF) return {};
    if (p[at + 1] == 0xFF) {
      ++at;
      continue;
    }
    const uint8_t marker = p[at + 1];
    if (marker == 0xDA || marker == 0xD9) return {};
    const int length = qFromBigEndian<uint16_t>(p + at + 2);
    if (length < 2) return {};
    // Start of frame: every SOFn but DHT (C4), JPG (C8) and DAC (CC).
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      if (at + 5 > n) return {};
      const QString kind = UnsupportedKindOf(marker, p[at + 4]);
      // The decoder takes what it was built for; only what it refuses gets this reason.
      return kind.isEmpty() || JpegStoredSize(jpeg).isValid() ? QString() : kind;
    }
    at += 2 + length;
  }
  return {};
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
