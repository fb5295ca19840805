/*
 * Tests the Exif helpers. ReadExifSegment finds the Exif payload of an APP1 segment among a JPEG's
 * first segments and leaves the stream where it started. ExifForEditedImage returns a copy of the
 * same size with orientation 1 and no link to the next IFD, or an empty array for malformed input.
 * WithExifSegment puts the payload in a new segment after JFIF. Payload, Segment and Jpeg build
 * the inputs, and OrientationAndLink reads the edited fields back.
 */
#include "platform/Exif.h"
#include <QBuffer>
#include <QImage>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace Brightloom;

namespace {

// An Exif payload in either byte order: IFD0 with an orientation entry and one other entry,
// linked to a second IFD (the thumbnail's).
QByteArray Payload(bool little, uint16_t orientation)
{
  // The TIFF header: the byte-order mark, then 42 in that order; the first IFD's offset follows
  // it.
  QByteArray t(little ? QByteArray("II*\0", 4) : QByteArray("MM\0*", 4));
  auto u16 = [&](uint16_t v) {
    uchar b[2];
    little ? qToLittleEndian(v, b) : qToBigEndian(v, b);
    t.append(reinterpret_cast<const char*>(b), 2);
  };
  auto u32 = [&](uint32_t v) {
    uchar b[4];
    little ? qToLittleEndian(v, b) : qToBigEndian(v, b);
    t.append(reinterpret_cast<const char*>(b), 4);
  };
  // The first IFD starts at offset 8, right after the header, and holds two entries.
  u32(8);
  u16(2);
  // Each entry is 12 bytes: tag, type, count, then value. "Cam" with its terminating zero is 4
  // bytes, so it fits in the value field.
  u16(0x010F), u16(2), u32(4), t.append("Cam", 4); // Make "Cam"
  // A SHORT sits in the first half of the 4-byte field, padded with zero.
  u16(0x0112), u16(3), u32(1), u16(orientation), u16(0);
  // 8 header bytes + 2 for the count + 24 for two entries + 4 for this link = 38.
  u32(8 + 2 + 24 + 4); // next IFD right after this one
  u16(0), u32(0);      // an empty thumbnail IFD
  // Offsets in the payload count from after these 6 bytes.
  return QByteArray("Exif\0\0", 6) + t;
}

QByteArray Segment(uchar marker, const QByteArray& payload)
{
  QByteArray s;
  s.append(char(0xFF)).append(char(marker));
  uchar len[2];
  // The length counts its own 2 bytes and the payload, but not the marker.
  qToBigEndian<uint16_t>(uint16_t(payload.size() + 2), len);
  s.append(reinterpret_cast<const char*>(len), 2);
  return s + payload;
}

QByteArray Jpeg()
{
  QImage img(8, 8, QImage::Format_RGB888);
  img.fill(Qt::darkCyan);
  QByteArray bytes;
  QBuffer b(&bytes);
  b.open(QIODevice::WriteOnly);
  img.save(&b, "JPEG");
  return bytes;
}

QByteArray Read(const QByteArray& data, qint64 at = 0)
{
  QBuffer b;
  b.setData(data);
  b.open(QIODevice::ReadOnly);
  b.seek(at);
  const QByteArray r = ReadExifSegment(b);
  // Every read must leave the position where it started.
  EXPECT_EQ(b.pos(), at);
  return r;
}

// The orientation value and the next-IFD link of IFD0 of an edited payload.
std::pair<int, uint32_t> OrientationAndLink(const QByteArray& payload, bool little)
{
  const auto* p = reinterpret_cast<const uchar*>(payload.constData()) + 6;
  auto u16 = [&](int at) {
    return little ? qFromLittleEndian<uint16_t>(p + at) : qFromBigEndian<uint16_t>(p + at);
  };
  auto u32 = [&](int at) {
    return little ? qFromLittleEndian<uint32_t>(p + at) : qFromBigEndian<uint32_t>(p + at);
  };
  // The second entry starts at 8 + 2 + 12 = 22, so its value is at 30. The link follows both
  // entries, at 34.
  return {u16(8 + 2 + 12 + 8), u32(8 + 2 + 24)};
}

} // namespace

TEST(Exif, FoundAmongTheFirstSegments)
{
  const QByteArray jpeg = Jpeg();
  const QByteArray exif = Payload(true, 6);
  const QByteArray app0 = Segment(0xE0, QByteArray("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
  const QByteArray xmp = Segment(0xE1, QByteArray("http://ns.adobe.com/xap/1.0/\0<x/>", 33));
  // Found after a JFIF APP0 and an XMP APP1, so an APP1 with another identifier is skipped.
  EXPECT_EQ(Read(jpeg.left(2) + app0 + xmp + Segment(0xE1, exif) + jpeg.mid(2)), exif);
  // The search starts at the stream's position, here after 3 bytes of padding.
  EXPECT_EQ(Read(QByteArray("pad") + jpeg.left(2) + Segment(0xE1, exif) + jpeg.mid(2), 3), exif);
  EXPECT_EQ(Read(jpeg), QByteArray());
  EXPECT_EQ(Read(QByteArray("\x89PNG\r\n\x1a\n", 8) + exif), QByteArray());
  // Cut inside the segment: nothing, and no read past the end.
  const QByteArray whole = jpeg.left(2) + Segment(0xE1, exif);
  EXPECT_EQ(Read(whole.left(whole.size() - 5)), QByteArray());
}

TEST(Exif, EditedPayloadIsUprightWithoutThumbnail)
{
  for (const bool little : {true, false}) {
    SCOPED_TRACE(little);
    const QByteArray original = Payload(little, 6);
    const QByteArray edited = ExifForEditedImage(original);
    ASSERT_EQ(edited.size(), original.size());
    EXPECT_EQ(OrientationAndLink(original, little), std::make_pair(6, uint32_t(8 + 2 + 24 + 4)));
    EXPECT_EQ(OrientationAndLink(edited, little), std::make_pair(1, uint32_t(0)));
    // The Make value at 6 + 8 + 2 + 8 = 24 is unchanged.
    EXPECT_EQ(edited.mid(6 + 8 + 2 + 8, 4), QByteArray("Cam", 4)); // the rest is kept
  }
  const QByteArray good = Payload(true, 3);
  QByteArray farIfd = good;
  // The first IFD's offset is moved far past the end; the next copy claims 60000 entries.
  qToLittleEndian<uint32_t>(5000, reinterpret_cast<uchar*>(farIfd.data()) + 6 + 4);
  QByteArray manyEntries = good;
  qToLittleEndian<uint16_t>(60000, reinterpret_cast<uchar*>(manyEntries.data()) + 6 + 8);
  for (const QByteArray& bad :
       {QByteArray(), QByteArray("Exif\0\0", 6), QByteArray("Exif\0\0XX*\0\x08\0\0\0", 14),
        good.mid(1), good.left(6 + 8 + 2 + 12), farIfd, manyEntries,
        good + QByteArray(70000, '\0')})
    EXPECT_EQ(ExifForEditedImage(bad), QByteArray()) << bad.size();
}

TEST(Exif, InsertedAfterTheJfifSegment)
{
  const QByteArray jpeg = Jpeg();
  const QByteArray exif = Payload(false, 1);
  const QByteArray with = WithExifSegment(jpeg, exif);
  // The new segment adds the payload plus 4 bytes for its marker and length.
  ASSERT_EQ(with.size(), jpeg.size() + exif.size() + 4);
  EXPECT_EQ(Read(with), exif);
  // Checked only when the writer put APP0 right after the start marker.
  if (uchar(jpeg[3]) == 0xE0) { // the writer put JFIF first: it stays first
    EXPECT_EQ(with.left(4), jpeg.left(4));
  }
  EXPECT_FALSE(QImage::fromData(with, "JPEG").isNull());
  EXPECT_EQ(WithExifSegment(jpeg, QByteArray()), jpeg);
  // An empty payload, a payload too long for a segment's 16-bit length, and data that is not a
  // JPEG all come back unchanged.
  EXPECT_EQ(WithExifSegment(jpeg, QByteArray(70000, 'x')), jpeg);
  EXPECT_EQ(WithExifSegment(QByteArray("not a jpeg"), exif), QByteArray("not a jpeg"));
}
