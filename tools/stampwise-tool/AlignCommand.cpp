// stampwise-tool align / diff: the source aligned to the target, and where the two differ.
#include "ToolCommands.h"
#include "imaging/Align.h"
#include "imaging/DifferenceMap.h"
#include "imaging/ImageEnFuncs.h"
#include <QElapsedTimer>
#include <cstdio>

using namespace Brightloom;

namespace {

const char* const AlignUsage = "align SOURCE TARGET --out ALIGNED [--filter bicubic|lanczos]";
const char* const DiffUsage = "diff SOURCE TARGET --out MAP.png";

struct TArgs
{
  QStringList Files;
  QString Out, Filter;
};

// Two file names and --out (and --filter where allowed); false on anything else.
bool ParseArgs(const QStringList& args, bool filterAllowed, TArgs& parsed)
{
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    // --filter is recognised only when allowed; for diff it falls through to the unknown-option
    // branch. A repeated option keeps its last value.
    if (a == QLatin1String("--out") || (filterAllowed && a == QLatin1String("--filter"))) {
      if (i + 1 >= args.size()) return false;
      (a == QLatin1String("--out") ? parsed.Out : parsed.Filter) = args[++i];
    } else if (a.startsWith(QLatin1String("--"))) {
      return false;
    } else {
      parsed.Files << a;
    }
  }
  // For example, "a.png b.png --out c.png" passes, while one file, three files, or a missing --out
  // fails.
  return parsed.Files.size() == 2 && !parsed.Out.isEmpty();
}

int BadUsage(const char* usage)
{
  std::fprintf(stderr, "usage: stampwise-tool %s\n", usage);
  return 1;
}

int Align(const QStringList& args)
{
  TArgs a;
  if (!ParseArgs(args, true, a)) return BadUsage(AlignUsage);
  // With no --filter the warp is bicubic; any value other than bicubic or lanczos gives status 1.
  TWarpFilter filter = TWarpFilter::Bicubic;
  if (a.Filter == QLatin1String("lanczos"))
    filter = TWarpFilter::Lanczos;
  else if (!a.Filter.isEmpty() && a.Filter != QLatin1String("bicubic")) {
    std::fprintf(stderr, "stampwise-tool: unknown filter \"%s\"\n", qPrintable(a.Filter));
    return 1;
  }
  const QImage source = ReadImageFile(a.Files[0]);
  if (source.isNull()) return 2;
  const QImage target = ReadImageFile(a.Files[1]);
  if (target.isNull()) return 2;
  QElapsedTimer timer;
  timer.start();
  // The timer covers only estimation and warping, not reading or writing. Exit status 3 is kept
  // for pairs that cannot be aligned, apart from 1 for usage and 2 for files.
  const TAlignment found = EstimateAlignment(source, target);
  if (!found.Valid) {
    std::fprintf(stderr, "stampwise-tool: cannot align %s to %s: %s\n", qPrintable(a.Files[0]),
                 qPrintable(a.Files[1]), qPrintable(found.Reason));
    return 3;
  }
  const QImage aligned = WarpToTarget(source, target, found.H, filter);
  const qint64 ms = timer.elapsed();
  if (!WriteImageFile(aligned, a.Out)) return 2;
  // The output gives the H values on one line, each with up to nine significant digits, then the
  // residual and the milliseconds.
  std::printf("H");
  for (const double v : found.H) std::printf(" %.9g", v);
  std::printf("\nRESIDUAL %.3f\nMS %lld\n", found.Residual, static_cast<long long>(ms));
  return 0;
}

int Diff(const QStringList& args)
{
  TArgs a;
  if (!ParseArgs(args, false, a)) return BadUsage(DiffUsage);
  const QImage source = ReadImageFile(a.Files[0]);
  if (source.isNull()) return 2;
  const QImage target = ReadImageFile(a.Files[1]);
  if (target.isNull()) return 2;
  // Status 0 when the map was written, 2 when a read or the write failed.
  return WriteImageFile(DifferenceMap(source, target), a.Out) ? 0 : 2;
}

ToolCommand align("align", AlignUsage, Align);
ToolCommand diff("diff", DiffUsage, Diff);

} // namespace
