/*
 * Small helpers over the toolkit bitmap: its size, loading it from a stream with the source file
 * name stored in the image's text block under a fixed key, and finding which file-dialog filter
 * entry lists a given file type. Create and Load each use a fresh reader of their own, not the
 * per-thread one.
 */
#include "imaging/ImageEnHelpers.h"
#include "imaging/ImageEnFuncs.h"
#include "platform/ImageIO.h"
#include "support/FileFuncs.h"
#include <QFile>

namespace Brightloom {

namespace {

const QString FileNameKey = QLatin1String(SourceFileNameKey);

} // namespace

TSize TIEBitMapHelper::GetSize(const TIEBitmap& bmp)
{
  return TSize(bmp.Width(), bmp.Height());
}

std::unique_ptr<TIEBitmap> TIEBitMapHelper::Create(QIODevice& stream, int fileType,
                                                   TLoadDepth depth)
{
  auto bmp = std::make_unique<TIEBitmap>();
  Load(*bmp, stream, fileType, depth);
  return bmp;
}

void TIEBitMapHelper::Load(TIEBitmap& bmp, QIODevice& stream, int fileType, TLoadDepth depth)
{
  TImageEnIO io;
  io.AttachBitmap(&bmp);
  io.LoadFromStream(stream, fileType, depth);
  QString name;
  if (auto* file = qobject_cast<QFile*>(&stream)) {
    name = file->fileName();
    // When the QFile reports no name, the path is looked up from its open handle instead.
    if (name.trimmed().isEmpty()) name = GetFinalPathNameByHandle(file->handle());
  }
  if (!name.trimmed().isEmpty()) SetFileName(bmp, name);
}

QString TIEBitMapHelper::GetFileName(const TIEBitmap& bmp)
{
  return bmp.Image().text(FileNameKey);
}

void TIEBitMapHelper::SetFileName(TIEBitmap& bmp, const QString& fileName)
{
  // The name travels in the image's text block. Taking the image out first keeps it unshared,
  // so setting the text copies no pixels.
  QImage img = bmp.Image();
  bmp.ReplaceSilently(QImage());
  img.setText(FileNameKey, fileName);
  bmp.ReplaceSilently(std::move(img));
}

int FilterIDX(const QString& filter, int fmt)
{
  const QStringList parts = filter.split(u'|');
  // Pattern lists sit at odd indexes after each description, and dropping two characters turns
  // "*.jpg" into "jpg". With "PNG|*.png|JPEG|*.jpg" and the JPEG type, i is 3, giving entry 2.
  for (qsizetype i = 1; i < parts.size(); i += 2) { // parts numbered from 1: the even ones
    for (const QString& pattern : parts[i].split(u';'))
      if (ImageFormatOfExt(pattern.mid(2)) == fmt) return int((i + 1) / 2);
  }
  return 0;
}

QString FilterEntry(const QString& qtFilter, int fmt)
{
  const QStringList entries = qtFilter.split(QStringLiteral(";;"));
  QStringList bar;
  for (const QString& e : entries) {
    const qsizetype open = e.lastIndexOf(u'('), close = e.lastIndexOf(u')');
    const QString patterns = open >= 0 && close > open ? e.mid(open + 1, close - open - 1) : e;
    // Each Qt entry becomes its description and its space-separated patterns joined by semicolons,
    // so "Images (*.png *.jpg)" gives "*.png;*.jpg" and the returned index matches the entry's
    // position.
    bar << e << patterns.simplified().replace(u' ', u';');
  }
  const int idx = FilterIDX(bar.join(u'|'), fmt);
  return idx > 0 ? entries[idx - 1] : QString();
}

} // namespace Brightloom
