#pragma once
// JPEG decoding with libjpeg-turbo straight into the editor's 24-bit buffer (Format_BGR888),
// full size or reduced by the decoder itself, turned upright for the EXIF orientation.
#include <QByteArray>
#include <QImage>
#include <QSize>

namespace Brightloom {

// Width and height as stored (before any orientation); invalid when the data is no JPEG the
// decoder can put into 24-bit BGR (CMYK JPEGs are left to the general reader).
QSize JpegStoredSize(const QByteArray& jpeg);

// Decodes JPEG data at 1/Denominator of each side (1, 2, 4 or 8), turned upright for the EXIF
// orientation (1..8; other values mean as stored), holding one full-size buffer at any time.
// The size is checked against the image limit and the free memory before any pixel is
// allocated. Raises EImageIOError.
QImage DecodeJpeg(const QByteArray& jpeg, int orientation, int denominator = 1);

// The ICC colour profile carried in the JPEG's APP2 segments, its pieces joined in order;
// empty when there is none or the pieces are incomplete.
QByteArray JpegIccProfile(const QByteArray& jpeg);

// Turns a 24-bit image upright for an EXIF orientation. Mirrors and the half turn happen in
// place; the quarter turns need a second buffer of the same size.
void ApplyOrientation(QImage& image, int orientation);

} // namespace Brightloom
