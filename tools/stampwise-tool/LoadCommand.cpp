// stampwise-tool load: decodes files through the program's own loader and times it, so that the
// loader can be measured side by side with other decoders on the same files.
#include "ToolCommands.h"
#include "platform/ImageIO.h"
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <limits>

using namespace Brightloom;

namespace {

const char* const LoadUsage = "load FILE... [--repeat N]";

// One decode of the whole file, from opening it to the finished image.
QImage Decode(const QString& fileName)
{
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly))
    throw EImageIOError(QStringLiteral("cannot open \"%1\": %2").arg(fileName, file.errorString()));
  return LoadFromStream(file, ioUnknown, nullptr, ldKeep);
}

// One line a file: FILE, WxH, bits per channel kept, the best time of N decodes in ms.
int Load(const QStringList& args)
{
  QStringList files;
  int repeat = 5;
  for (qsizetype i = 0; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--repeat")) {
      bool ok = false;
      repeat = i + 1 < args.size() ? args[++i].toInt(&ok) : 0;
      if (!ok || repeat < 1) {
        std::fprintf(stderr, "stampwise-tool load: --repeat needs a whole number above 0\n");
        return 1;
      }
    } else {
      files << args[i];
    }
  }
  if (files.isEmpty()) {
    std::fprintf(stderr, "usage: stampwise-tool %s\n", LoadUsage);
    return 1;
  }
  int status = 0;
  for (const QString& fn : files) {
    try {
      double best = std::numeric_limits<double>::infinity();
      QImage img;
      for (int i = 0; i < repeat; ++i) {
        img = QImage(); // the previous picture is not kept while the next one decodes
        QElapsedTimer timer;
        timer.start();
        img = Decode(fn);
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
      }
      std::printf("%s\t%dx%d\t%d\t%.2f\n", qPrintable(fn), img.width(), img.height(),
                  IsDeepFormat(img.format()) ? 16 : 8, best);
      std::fflush(stdout);
    } catch (const EImageIOError& e) {
      std::fprintf(stderr, "stampwise-tool load: %s: %s\n", qPrintable(fn),
                   qPrintable(e.Message()));
      status = 2;
    }
  }
  return status;
}

const ToolCommand cmd("load", LoadUsage, Load);

} // namespace
