#pragma once
// Bitmap helpers (size, loading with the file name remembered) and save-dialog filter lookup.
#include "platform/Bitmap.h"
#include "platform/ImageIO.h"
#include "support/Helpers.h"
#include <QIODevice>
#include <QString>
#include <memory>

namespace Brightloom {

namespace TIEBitMapHelper {
TSize GetSize(const TIEBitmap& bmp);
// A new bitmap loaded with Load.
std::unique_ptr<TIEBitmap> Create(QIODevice& stream, int fileType, TLoadDepth depth = ldRGB24);
// Decodes the stream into the bitmap (type 0: detect), as 24-bit or keeping the file's depth
// and alpha, then remembers the file it came from when the stream is a file.
void Load(TIEBitmap& bmp, QIODevice& stream, int fileType, TLoadDepth depth = ldRGB24);
QString GetFileName(const TIEBitmap& bmp);
void SetFileName(TIEBitmap& bmp, const QString& fileName);
} // namespace TIEBitMapHelper

// The 1-based number of the first entry of a dialog filter ("Text|*.a;*.b|...") that lists an
// extension of type Fmt; 0 when none does.
int FilterIDX(const QString& filter, int fmt);

// The same for a filter in the toolkit's form ("PNG (*.png);;JPEG (*.jpg *.jpeg)"): the entry
// to preselect for type Fmt, empty when none lists it.
QString FilterEntry(const QString& qtFilter, int fmt);

namespace TSaveImageEnDlgHelper {
// A save dialog with a "|"-separated Filter and a 1-based FilterIndex selects the entry of Fmt.
template <typename TDialog> void SetImgFormat(TDialog& dialog, int fmt)
{
  dialog.FilterIndex = FilterIDX(dialog.Filter, fmt);
}
} // namespace TSaveImageEnDlgHelper

} // namespace Brightloom
