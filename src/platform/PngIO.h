#pragma once
// PNG files through libpng at full speed: decoding straight into the working formats of ImageIO
// (one pixel buffer, no converted copy; RGB and RGBA rows are inflated on one thread and
// unfiltered into place on a second), and encoding with the image cut into bands of rows that
// all cores filter and deflate at once, joined into one zlib stream.
#include "platform/ImageBuffers.h"
#include "platform/ImageErrors.h"
#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <cstdint>

namespace Brightloom {

// Data starting with the PNG signature.
bool LooksLikePng(const QByteArray& head);

// Decodes the PNG at the device's position, as 24-bit BGR (ldRGB24) or in its working format
// (ldKeep): 8-bit RGB, 8-bit with alpha, 16-bit with or without alpha. Grey and palette images
// become RGB; a transparency key (tRNS) becomes an alpha channel at any depth, the keyed
// colour fully transparent and every other pixel opaque. The colour space (iCCP, sRGB or
// gAMA/cHRM), the texts, the resolution and the offset come along. Raises EImageIOError for
// damaged, truncated or oversized data.
QImage ReadPng(QIODevice& stream, TLoadDepth depth);

// The formats WritePng takes: the four working formats, RGB888 and grey at 8 or 16 bits.
bool PngWritesFormat(QImage::Format format);

// One row of an image in one of those formats as files store it: R, G, B (and A) samples, or
// grey, 16-bit ones big-endian (PNG) or in the machine's order (TIFF through libtiff).
void PackRgbRow(const QImage& image, int y, uint8_t* out, bool bigEndian = true);

// Encodes the image as PNG onto the device: RGB or RGBA (grey for grey images), 8 or 16 bits
// per channel as the format holds, with its colour space as an ICC profile (iCCP), its texts,
// resolution and offset. Bands of rows are compressed on Threads threads (0: one per core).
// Raises EImageIOError when the format is not taken or the device refuses the data.
void WritePng(const QImage& image, QIODevice& out, int threads = 0);

} // namespace Brightloom
