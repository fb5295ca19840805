/*
 * Prints one tab-separated line for each named file: its name, its size read from the header, and
 * the type code found from its content. The status is 2 if any file was missing or unreadable.
 */
#include "ToolCommands.h"
#include "imaging/ImageEnFuncs.h"
#include <QFileInfo>
#include <cstdio>

using namespace Brightloom;

namespace {

// One line a file: the name, the size from its header, the type by content.
int Probe(const QStringList& files)
{
  if (files.isEmpty()) {
    std::fprintf(stderr, "usage: stampwise-tool probe FILE...\n");
    return 1;
  }
  int status = 0;
  for (const QString& fn : files) {
    if (!QFileInfo(fn).isFile()) {
      std::fprintf(stderr, "stampwise-tool: %s: no such file\n", qPrintable(fn));
      status = 2;
      continue;
    }
    const TSize size = ImageSize(fn);
    const int code = ImageFormatOfFile(fn);
    // An unreadable image still gets its line, with the empty size, and the remaining files are
    // still probed.
    if (size.IsEmpty()) {
      std::fprintf(stderr, "stampwise-tool: %s: not a readable image\n", qPrintable(fn));
      status = 2;
    }
    std::printf("%s\t%dx%d\t%d\n", qPrintable(fn), size.cx, size.cy, code);
  }
  return status;
}

ToolCommand cmd("probe", "probe FILE...", Probe);

} // namespace
