// stampwise-tool clean: the clean plate of a burst, each shot aligned to the target first.
#include "ToolCommands.h"
#include "imaging/CleanPlate.h"
#include <QElapsedTimer>
#include <cstdio>
#include <utility>

using namespace Brightloom;

namespace {

const char* const CleanUsage = "clean TARGET SHOT... --out PLATE";

// A median of the target and a single shot removes nothing: the plate needs two aligned shots.
constexpr int MinAligned = 2;

int Clean(const QStringList& args)
{
  QStringList files;
  QString out;
  bool bad = false;
  for (qsizetype i = 0; i < args.size() && !bad; ++i) {
    if (args[i] == QLatin1String("--out") && i + 1 < args.size() && out.isEmpty())
      out = args[++i];
    else if (args[i].startsWith(QLatin1String("--")))
      bad = true;
    else
      files << args[i];
  }
  if (bad || files.size() < 2 || out.isEmpty()) {
    std::fprintf(stderr, "usage: stampwise-tool %s\n", CleanUsage);
    return 1;
  }
  QImage target = ReadImageFile(files[0]);
  if (target.isNull()) return 2;
  std::vector<QImage> shots;
  for (qsizetype i = 1; i < files.size(); ++i) {
    shots.push_back(ReadImageFile(files[i]));
    if (shots.back().isNull()) return 2;
  }

  QElapsedTimer timer;
  timer.start();
  const std::vector<TAlignment> found = AlignShots(target, shots);
  std::vector<TPlateShot> plateShots;
  int aligned = 0;
  for (size_t i = 0; i < shots.size(); ++i) {
    const TAlignment& a = found[i];
    std::printf("%s\t%s\t%.3f\n", qPrintable(files[qsizetype(i) + 1]),
                a.Valid ? "aligned" : "unaligned", a.Residual);
    if (!a.Valid)
      std::fprintf(stderr, "stampwise-tool: cannot align %s: %s\n",
                   qPrintable(files[qsizetype(i) + 1]), qPrintable(a.Reason));
    aligned += a.Valid;
    plateShots.push_back({std::move(shots[i]), a.Valid ? std::optional(a.H) : std::nullopt});
  }
  std::fflush(stdout);
  if (aligned < MinAligned) {
    std::fprintf(stderr, "stampwise-tool: %d of the shots could be aligned; a plate needs %d\n",
                 aligned, MinAligned);
    return 3;
  }
  // The target is handed over: the plate takes its pixels' place.
  const QImage plate = CleanPlate(std::move(target), plateShots);
  const qint64 ms = timer.elapsed();
  plateShots.clear();
  if (!WriteImageFile(plate, out)) return 2;
  std::printf("MS %lld\n", static_cast<long long>(ms));
  return 0;
}

ToolCommand clean("clean", CleanUsage, Clean);

} // namespace
