/*
 * Compares two image files with CompareImage and prints the score with six decimals, using the
 * resampling filter chosen with --filter (bicubic by default). Each file is loaded into a
 * TIEBitmap; a load failure prints a message and gives status 2, and bad usage gives 1.
 */
#include "ToolCommands.h"
#include "imaging/ImageEnFuncs.h"
#include "imaging/ImageEnHelpers.h"
#include <QFile>
#include <cstdio>
#include <memory>

using namespace Brightloom;

namespace {

// Returns null after printing why, whether the file cannot be opened or cannot be decoded.
std::unique_ptr<TIEBitmap> LoadImageFile(const QString& fileName)
{
  QFile f(fileName);
  if (!f.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "stampwise-tool: cannot open %s: %s\n", qPrintable(fileName),
                 qPrintable(f.errorString()));
    return nullptr;
  }
  try {
    return TIEBitMapHelper::Create(f, ioUnknown);
  } catch (const EImageIOError& e) {
    std::fprintf(stderr, "stampwise-tool: %s: %s\n", qPrintable(fileName), qPrintable(e.Message()));
    return nullptr;
  }
}

int Compare(const QStringList& args)
{
  QStringList files;
  TResampleFilter filter = rfBicubic;
  for (qsizetype i = 0; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--filter")) {
      // --filter as the last argument reads an empty value and fails as an unknown filter; a later
      // --filter replaces an earlier one.
      const QString f = i + 1 < args.size() ? args[++i] : QString();
      if (f == QLatin1String("bicubic"))
        filter = rfBicubic;
      else if (f == QLatin1String("bilinear"))
        filter = rfBilinear;
      else if (f == QLatin1String("none"))
        filter = rfNone;
      else {
        std::fprintf(stderr, "stampwise-tool: unknown filter \"%s\"\n", qPrintable(f));
        return 1;
      }
    } else {
      files << args[i];
    }
  }
  // Every argument other than --filter and its value counts as a file, including ones starting
  // with "--".
  if (files.size() != 2) {
    std::fprintf(stderr, "usage: stampwise-tool compare A B [--filter bicubic|bilinear|none]\n");
    return 1;
  }
  const auto a = LoadImageFile(files[0]);
  if (!a) return 2;
  const auto b = LoadImageFile(files[1]);
  if (!b) return 2;
  std::printf("%.6f\n", CompareImage(a.get(), b.get(), filter));
  return 0;
}

ToolCommand cmd("compare", "compare A B [--filter bicubic|bilinear|none]", Compare);

} // namespace
