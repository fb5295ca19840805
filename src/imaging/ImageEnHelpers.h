#pragma once
// Bitmap helpers (size, loading with the file name remembered) and save-dialog filter lookup.
#include "platform/Bitmap.h"
#include "support/Helpers.h"
#include <QIODevice>
#include <QString>
#include <memory>

namespace Brightloom {

namespace TIEBitMapHelper {
TSize GetSize(const TIEBitmap& bmp);
// A new bitmap loaded with Load.
std::unique_ptr<TIEBitmap> Create(QIODevice& stream, int fileType);
// Decodes the stream into the bitmap (type 0: detect), then remembers the file it came from
// when the stream is a file.
void Load(TIEBitmap& bmp, QIODevice& stream, int fileType);
QString GetFileName(const TIEBitmap& bmp);
void SetFileName(TIEBitmap& bmp, const QString& fileName);
} // namespace TIEBitMapHelper

// The 1-based number of the first entry of a dialog filter ("Text|*.a;*.b|...") that lists an
// extension of type Fmt; 0 when none does.
int FilterIDX(const QString& filter, int fmt);

} // namespace Brightloom
