#pragma once
// Camera metadata (the JPEG "Exif" APP1 segment) carried from a loaded photo to its saved copy.
#include <QByteArray>

class QIODevice;

namespace Brightloom {

// The payload of the first APP1 "Exif" segment of the JPEG data at the device's current
// position ("Exif\0\0" and the TIFF structure after it); empty when there is none or the data
// is no JPEG. The position is restored.
QByteArray ReadExifSegment(QIODevice& stream);

// The payload made fit for pixels that were already turned upright and then edited: the
// orientation becomes 1 (as stored) and the thumbnail, which shows the unedited photo, is
// unlinked. Empty when the payload is malformed.
QByteArray ExifForEditedImage(const QByteArray& payload);

// The orientation (1..8) the payload records for the stored pixels; 1 when it records none or
// is malformed.
int ExifOrientation(const QByteArray& payload);

// JPEG data with the payload as its APP1 segment, right after the start marker and a JFIF
// segment if there is one. An empty payload or a payload too long for a segment leaves the
// data as it is.
QByteArray WithExifSegment(const QByteArray& jpeg, const QByteArray& payload);

} // namespace Brightloom
