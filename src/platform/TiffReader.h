#pragma once
// The one kind of TIFF the general reader cannot give back as stored: 8-bit RGB with an
// unassociated alpha channel. It hands such files over premultiplied, which loses colour
// wherever alpha is low, so a saved and reloaded picture would change.
#include <QByteArray>
#include <QImage>

namespace Brightloom {

// Data starting with a TIFF byte-order mark.
bool LooksLikeTiff(const QByteArray& head);

// The first image of the TIFF data as Format_RGBA8888, not premultiplied, turned upright for
// its orientation tag and with its ICC profile as colour space. A null image when the data is
// not a contiguous, striped 8-bit RGBA TIFF with unassociated alpha (the general reader is
// then the right one). Raises EImageIOError for such a file that is damaged or too large.
QImage ReadTiffUnassociatedRgba(const QByteArray& tiff);

} // namespace Brightloom
