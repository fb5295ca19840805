#pragma once
// Writing the working formats as TIFF through libtiff, so that a file keeps the compression it
// was opened with (the general writer knows only none and LZW), and finding that compression.
#include <QIODevice>
#include <QImage>
#include <QString>

namespace Brightloom {

// How a TIFF's pixels are packed: libtiff's compression code and its predictor (1: none).
struct TTiffCompression
{
  int Compression = 5; // LZW: every reader takes it, and it is quick
  int Predictor = 2;   // horizontal differences, which shrink photos
};

// The compression of the first image of an existing TIFF file, when it is one this writer can
// produce (none, LZW, Deflate, PackBits); empty otherwise, or for a file that is missing or not
// a TIFF.
bool TiffCompressionOf(const QString& fileName, TTiffCompression& found);

// The formats WriteTiff takes: the four working formats.
bool TiffWritesFormat(QImage::Format format);

// Encodes the image as one TIFF onto the device: RGB or RGB with unassociated alpha at 8 or 16
// bits, with its resolution and ICC profile, in strips of about 4 MB. Raises EImageIOError.
void WriteTiff(const QImage& image, QIODevice& out, const TTiffCompression& compression);

} // namespace Brightloom
