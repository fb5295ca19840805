/*
 * Finds, adjusts and writes back the JPEG Exif APP1 payload. ReadExifSegment walks the markers of
 * a seekable device. OpenIfd0 checks the TIFF header and first directory, which ExifForEditedImage
 * and ExifOrientation then walk in 12-byte entries. Those entries are read and written through
 * TTiff in the byte order the header names. WithExifSegment puts a payload back after SOI and any
 * APP0 segment.
 */
#include "platform/Exif.h"
#include <QIODevice>
#include <QScopeGuard>
#include <QtEndian>

namespace Brightloom {

namespace {

// The explicit length keeps the two NUL bytes, which a plain C string would cut off.
const QByteArray ExifId("Exif\0\0", 6);
constexpr int MaxSegment = 65535 - 2; // the length field counts itself

// Reads and writes TIFF integers in the byte order the structure names.
struct TTiff
{
  QByteArray& Data;
  bool Little;
  // Written as at <= size - n so that at + n cannot overflow. The readers and writers below do no
  // checks of their own, so their callers check Fits first.
  bool Fits(qsizetype at, qsizetype n) const { return at >= 0 && n >= 0 && at <= Data.size() - n; }
  uint16_t U16(qsizetype at) const
  {
    const auto* p = reinterpret_cast<const uchar*>(Data.constData()) + at;
    return Little ? qFromLittleEndian<uint16_t>(p) : qFromBigEndian<uint16_t>(p);
  }
  uint32_t U32(qsizetype at) const
  {
    const auto* p = reinterpret_cast<const uchar*>(Data.constData()) + at;
    return Little ? qFromLittleEndian<uint32_t>(p) : qFromBigEndian<uint32_t>(p);
  }
  void SetU16(qsizetype at, uint16_t v)
  {
    auto* p = reinterpret_cast<uchar*>(Data.data()) + at;
    Little ? qToLittleEndian(v, p) : qToBigEndian(v, p);
  }
  void SetU32(qsizetype at, uint32_t v)
  {
    auto* p = reinterpret_cast<uchar*>(Data.data()) + at;
    Little ? qToLittleEndian(v, p) : qToBigEndian(v, p);
  }
};

} // namespace

QByteArray ReadExifSegment(QIODevice& stream)
{
  if (stream.isSequential()) return {};
  const qint64 start = stream.pos();
  // The guard puts the device back at its start on every return, whether or not a segment was
  // found.
  const auto restore = qScopeGuard([&] { stream.seek(start); });
  uchar soi[2];
  if (stream.read(reinterpret_cast<char*>(soi), 2) != 2 || soi[0] != 0xFF || soi[1] != 0xD8)
    return {};
  // Metadata segments come before the image data; a few dozen at most.
  for (int n = 0; n < 64; ++n) {
    uchar head[4];
    if (stream.read(reinterpret_cast<char*>(head), 4) != 4 || head[0] != 0xFF) return {};
    const uchar marker = head[1];
    if (marker == 0xDA || marker == 0xD9) return {}; // image data or end: no metadata follows
    // The big-endian length counts its own two bytes, so a value below 2 is malformed and the body
    // is length - 2 bytes.
    const int length = qFromBigEndian<uint16_t>(head + 2);
    if (length < 2) return {};
    // Only an APP1 segment starting with the Exif id is returned. Any other APP1 segment is read
    // and passed over.
    if (marker == 0xE1) {
      const QByteArray payload = stream.read(length - 2);
      if (payload.size() != length - 2) return {};
      if (payload.startsWith(ExifId)) return payload;
    } else if (!stream.seek(stream.pos() + length - 2)) {
      return {};
    }
  }
  return {};
}

namespace {

// The TIFF structure of a payload and the place of its first directory; false when malformed.
bool OpenIfd0(const QByteArray& payload, QByteArray& tiff, bool& little, qsizetype& ifd0,
              int& count)
{
  if (!payload.startsWith(ExifId) || payload.size() > MaxSegment) return false;
  // The TIFF structure is copied out on its own so that offsets count from its header, as TIFF
  // offsets do.
  tiff = payload.mid(ExifId.size());
  if (tiff.size() < 8) return false;
  if (tiff.startsWith(QByteArray("II*\0", 4)))
    little = true;
  else if (tiff.startsWith(QByteArray("MM\0*", 4)))
    little = false;
  else
    return false;
  TTiff t{tiff, little};
  // After the first directory's offset come a 2-byte entry count, 12 bytes per entry and a 4-byte
  // next-directory offset, all of which must fit. For example, 5 entries at offset 8 need bytes up
  // to 8 + 2 + 60 + 4 = 74.
  ifd0 = t.U32(4);
  if (!t.Fits(ifd0, 2)) return false;
  count = t.U16(ifd0);
  return t.Fits(ifd0 + 2 + qsizetype(count) * 12, 4);
}

// Orientation: SHORT, count 1, the value in the entry itself.
bool IsOrientation(const TTiff& t, qsizetype entry)
{
  return t.U16(entry) == 0x0112 && t.U16(entry + 2) == 3 && t.U32(entry + 4) == 1;
}

} // namespace

QByteArray ExifForEditedImage(const QByteArray& payload)
{
  QByteArray tiff;
  bool little = false;
  qsizetype ifd0 = 0;
  int count = 0;
  if (!OpenIfd0(payload, tiff, little, ifd0, count)) return {};
  TTiff t{tiff, little};
  for (int i = 0; i < count; ++i) {
    const qsizetype entry = ifd0 + 2 + qsizetype(i) * 12;
    // The value field starts at entry + 8. A SHORT fills its first two bytes, which are set to 1.
    if (IsOrientation(t, entry)) t.SetU16(entry + 8, 1);
  }
  // Zeroing IFD0's next-directory offset unlinks IFD1, where Exif keeps the thumbnail. Its bytes
  // stay in the data, but nothing points to them any more.
  t.SetU32(ifd0 + 2 + qsizetype(count) * 12, 0);
  // Only the copy was changed; the caller's payload is untouched.
  return ExifId + tiff;
}

int ExifOrientation(const QByteArray& payload)
{
  QByteArray tiff;
  bool little = false;
  qsizetype ifd0 = 0;
  int count = 0;
  if (!OpenIfd0(payload, tiff, little, ifd0, count)) return 1;
  const TTiff t{tiff, little};
  for (int i = 0; i < count; ++i) {
    const qsizetype entry = ifd0 + 2 + qsizetype(i) * 12;
    if (IsOrientation(t, entry)) {
      const int v = t.U16(entry + 8);
      // A recorded value outside 1..8 is treated as no orientation.
      return v >= 1 && v <= 8 ? v : 1;
    }
  }
  return 1;
}

QByteArray WithExifSegment(const QByteArray& jpeg, const QByteArray& payload)
{
  // The segment length is 16 bits and counts itself, so a payload longer than MaxSegment cannot be
  // written.
  if (payload.isEmpty() || payload.size() > MaxSegment || jpeg.size() < 4 ||
      uchar(jpeg[0]) != 0xFF || uchar(jpeg[1]) != 0xD8)
    return jpeg;
  qsizetype at = 2;
  // An APP0 (JFIF) segment has to stay first, so the new segment goes after it when its stated
  // length fits the data. Otherwise it goes right after SOI.
  if (jpeg.size() >= 6 && uchar(jpeg[2]) == 0xFF && uchar(jpeg[3]) == 0xE0) {
    const int length =
        qFromBigEndian<uint16_t>(reinterpret_cast<const uchar*>(jpeg.constData()) + 4);
    if (at + 2 + length <= jpeg.size()) at += 2 + length;
  }
  QByteArray segment("\xFF\xE1", 2);
  uchar len[2];
  // The length counts its own two bytes: a 100-byte payload gives 102.
  qToBigEndian<uint16_t>(uint16_t(payload.size() + 2), len);
  segment.append(reinterpret_cast<const char*>(len), 2);
  segment += payload;
  return jpeg.left(at) + segment + jpeg.mid(at);
}

} // namespace Brightloom
