// stampwise-tool stroke: replays one brush stroke from the command line.
#include "ToolCommands.h"
#include "app/Document.h"
#include "app/JournalKeeper.h"
#include "imaging/Align.h"
#include "imaging/CloneBrush.h"
#include "imaging/GainField.h"
#include "platform/Bitmap.h"
#include "platform/ImageIO.h"
#include "support/Types.h"
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace Brightloom;

namespace {

const char* const StrokeUsage =
    "stroke --source A --target B --out C [--zoom Z] [--size S] [--feather F] [--align] "
    "[--match-brightness] [--journal FILE] X,Y [X,Y ...]";

int BadUsage(const QString& why)
{
  std::fprintf(stderr, "stampwise-tool stroke: %s\nusage: stampwise-tool %s\n", qPrintable(why),
               StrokeUsage);
  return 1;
}

int Failed(const QString& why)
{
  std::fprintf(stderr, "stampwise-tool stroke: %s\n", qPrintable(why));
  return 2;
}

// The one place images are read, so that the reader can change without touching the stroke.
QImage ReadImage(const QString& fileName)
{
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly))
    throw EImageIOError(QStringLiteral("cannot open \"%1\": %2").arg(fileName, file.errorString()));
  return LoadFromStream(file, ioUnknown, nullptr, ldKeep); // depth, alpha and profile kept
}

bool ParseNumber(const QString& text, double& value)
{
  bool ok = false;
  value = text.toDouble(&ok);
  return ok && std::isfinite(value);
}

bool ParsePoint(const QString& text, QPoint& p)
{
  const QStringList xy = text.split(QLatin1Char(','));
  bool okX = false, okY = false;
  if (xy.size() == 2) p = QPoint(xy[0].toInt(&okX), xy[1].toInt(&okY));
  return okX && okY;
}

// Exit status 3 with the reason: the photos cannot be aligned or matched.
int Refused(const QString& why)
{
  std::fprintf(stderr, "stampwise-tool stroke: %s\n", qPrintable(why));
  return 3;
}

// What the window paints from with Align Source to Target and Match Brightness: the source
// aligned to the target, then matched to its light, at the target's depth. 0 or the exit status.
int PrepareSource(TIEBitmap& src, const TIEBitmap& dst, bool align, bool match)
{
  if (align) {
    const TAlignment a = EstimateAlignment(src.Image(), dst.Image());
    if (!a.Valid) return Refused(QStringLiteral("cannot align the source: %1").arg(a.Reason));
    src.Assign(WarpToTarget(src.Image(), dst.Image(), a.H, TWarpFilter::Bicubic));
  }
  if (match) {
    const TGainEstimate e = EstimateGainField(src.Image(), dst.Image());
    if (!e.Valid) return Refused(QStringLiteral("cannot match the brightness: %1").arg(e.Reason));
    src.Assign(ApplyGainField(src.Image(), e.Field, WorkingFormatOf(dst.Image()), dst.Image()));
  }
  return 0;
}

// With --journal: the dabs painted as one stroke through the document the window uses, with
// its journal kept in File as the window keeps it (File's folder must be private), the save
// journalled too; the journal is left for "replay". 0 or the exit status.
int JournalledStroke(const QString& source, const QString& target, const QString& out, int outType,
                     const QString& journal, const TDab& brush, const std::vector<QPoint>& points)
{
  const QFileInfo info(journal);
  TDocument doc;
  QString failure;
  TJournalKeeper keeper(doc, info.absolutePath(), {info.fileName(), nullptr});
  QObject::connect(&keeper, &TJournalKeeper::Failed, [&failure](const QString& reason) {
    if (failure.isEmpty()) failure = reason;
  });
  try {
    doc.LoadSource(source);
    const TTargetLoad load = doc.LoadTarget(target);
    if (load.Kind == TTargetLoad::tlWrongSize)
      return Failed(QStringLiteral("nothing painted: the source (%1x%2) and the target (%3x%4) "
                                   "differ in size")
                        .arg(load.SourceSize.cx)
                        .arg(load.SourceSize.cy)
                        .arg(load.FileSize.cx)
                        .arg(load.FileSize.cy));
    // The command paints what it is given: no question about a dissimilar target.
    if (load.Kind == TTargetLoad::tlNeedsConfirmation) doc.ConfirmTarget(true);
    // A journal that cannot be kept stops the command before anything is painted or saved.
    if (!failure.isEmpty())
      return Failed(QStringLiteral("the journal cannot be kept: %1").arg(failure));
    doc.BeginStroke();
    for (const QPoint& p : points) {
      try {
        doc.Dab({brush.Size, brush.Feather, brush.Zoom, p.x(), p.y()});
      } catch (const Exception& e) {
        return BadUsage(QStringLiteral("dab at %1,%2: %3").arg(p.x()).arg(p.y()).arg(e.Message()));
      }
    }
    doc.EndStroke();
    doc.SaveTarget(out, outType);
  } catch (const Exception& e) {
    return Failed(e.Message());
  }
  keeper.Leave();
  QCoreApplication::processEvents(); // what the writer told
  if (!failure.isEmpty())
    return Failed(QStringLiteral("the journal was not written: %1").arg(failure));
  return 0;
}

int Stroke(const QStringList& args)
{
  QString source, target, out, journal;
  double zoom = 100, size = 15, feather = 3;
  bool align = false, match = false;
  std::vector<QPoint> points;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    if (a == QLatin1String("--align")) {
      align = true;
    } else if (a == QLatin1String("--match-brightness")) {
      match = true;
    } else if (a.startsWith(QLatin1String("--"))) {
      if (i + 1 >= args.size()) return BadUsage(QStringLiteral("%1 needs a value").arg(a));
      const QString& v = args[++i];
      double* number = a == QLatin1String("--zoom")      ? &zoom
                       : a == QLatin1String("--size")    ? &size
                       : a == QLatin1String("--feather") ? &feather
                                                         : nullptr;
      if (number) {
        if (!ParseNumber(v, *number))
          return BadUsage(QStringLiteral("%1 is not a number: \"%2\"").arg(a, v));
      } else if (a == QLatin1String("--source"))
        source = v;
      else if (a == QLatin1String("--target"))
        target = v;
      else if (a == QLatin1String("--out"))
        out = v;
      else if (a == QLatin1String("--journal"))
        journal = v;
      else
        return BadUsage(QStringLiteral("unknown option %1").arg(a));
    } else {
      QPoint p;
      if (!ParsePoint(a, p)) return BadUsage(QStringLiteral("not an X,Y position: \"%1\"").arg(a));
      points.push_back(p);
    }
  }
  if (source.isEmpty() || target.isEmpty() || out.isEmpty())
    return BadUsage(QStringLiteral("--source, --target and --out are required"));
  if (points.empty()) return BadUsage(QStringLiteral("no brush positions given"));
  if (zoom <= 0) return BadUsage(QStringLiteral("--zoom must be above 0"));

  const int outType = FileTypeOfFormat(QFileInfo(out).suffix().toLatin1());
  if (outType == ioUnknown)
    return Failed(
        QStringLiteral("cannot tell the image type of \"%1\" from its extension").arg(out));

  if (!journal.isEmpty()) {
    // The window journals an alignment as its own work: a command's prepared source is not it.
    if (align || match)
      return BadUsage(QStringLiteral("--journal cannot go with --align or --match-brightness"));
    return JournalledStroke(source, target, out, outType, journal, {size, feather, zoom, 0, 0},
                            points);
  }

  TIEBitmap src, dst;
  try {
    src.Assign(ReadImage(source));
    dst.Assign(ReadImage(target));
  } catch (const EImageIOError& e) {
    return Failed(e.Message());
  }
  // The brush paints only between images of one size: writing the target unchanged would
  // look like a finished stroke.
  if (src.Width() != dst.Width() || src.Height() != dst.Height())
    return Failed(QStringLiteral("nothing painted: the source (%1x%2) and the target (%3x%4) "
                                 "differ in size")
                      .arg(src.Width())
                      .arg(src.Height())
                      .arg(dst.Width())
                      .arg(dst.Height()));
  if (const int refused = PrepareSource(src, dst, align, match)) return refused;
  for (const QPoint& p : points) {
    try {
      TransferBrush(src, dst, size, feather, zoom, p.x(), p.y());
    } catch (const Exception& e) {
      return BadUsage(QStringLiteral("dab at %1,%2: %3").arg(p.x()).arg(p.y()).arg(e.Message()));
    }
  }

  try {
    SaveToFile(dst.Image(), out, outType);
  } catch (const EImageIOError& e) {
    return Failed(e.Message());
  }
  return 0;
}

const ToolCommand cmd("stroke", StrokeUsage, Stroke);

} // namespace
