#pragma once
// JPEG decoding with libjpeg(-turbo) straight into the editor's 24-bit buffer (Format_BGR888),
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
// allocated. Raises EImageDamaged when picture data is missing or corrupt (the file ends early,
// or is cut and closed with an end marker, or scans of a progressive file are missing), and
// EImageIOError for anything else it cannot read. PictureEnd, when given, gets the offset just
// past the end marker: what follows is no part of the picture (a motion photo's video).
QImage DecodeJpeg(const QByteArray& jpeg, int orientation, int denominator = 1,
                  qsizetype* pictureEnd = nullptr);

// Why the decoder here refuses this JPEG when it is of a kind it was not built for, for example
// "12-bit JPEG files are not supported" (also lossless, hierarchical, arithmetic-coded); empty
// when it takes the data or the data is not of such a kind.
QString JpegUnsupportedReason(const QByteArray& jpeg);

// The data starts as a JPEG and ends among the segments before the picture data.
bool JpegEndsInHeader(const QByteArray& jpeg);

// The ICC colour profile carried in the JPEG's APP2 segments, its pieces joined in order;
// empty when there is none or the pieces are incomplete.
QByteArray JpegIccProfile(const QByteArray& jpeg);

// Turns a 24-bit image upright for an EXIF orientation. Mirrors and the half turn happen in
// place; the quarter turns need a second buffer of the same size.
void ApplyOrientation(QImage& image, int orientation);

} // namespace Brightloom
