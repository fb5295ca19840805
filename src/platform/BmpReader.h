#pragma once
// The plain BMP files most programs write (an uncompressed 24-bit picture after the classic
// 40-byte header) read straight into the working format: their rows are already the BGR rows
// of QImage::Format_BGR888, so each is read into its place and nothing is converted. Every other
// BMP is left to the general reader.
#include <QByteArray>
#include <QIODevice>
#include <QImage>

namespace Brightloom {

// Reads the BMP at the device's position when it is such a plain one, as Format_BGR888 with its
// resolution. Returns a null image, with the position kept, for any other file or BMP. Raises
// EImageDamaged when the picture data ends early and EImageIOError for an image beyond the
// loaders' limits or the memory free.
QImage ReadPlainBmp(QIODevice& stream);

} // namespace Brightloom
