// Reading and writing the image files the commands are given.
#include "ToolCommands.h"
#include "imaging/ImageEnFuncs.h"
#include <QFile>
#include <QFileInfo>
#include <cstdio>

using namespace Brightloom;

// Reads an image file; a message and a null image when it cannot.
QImage ReadImageFile(const QString& fileName)
{
  QFile f(fileName);
  if (!f.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "stampwise-tool: cannot open %s: %s\n", qPrintable(fileName),
                 qPrintable(f.errorString()));
    return QImage();
  }
  try {
    return LoadFromStream(f);
  } catch (const EImageIOError& e) {
    std::fprintf(stderr, "stampwise-tool: %s: %s\n", qPrintable(fileName), qPrintable(e.Message()));
    return QImage();
  }
}

// Saves in the type the extension names; false with a message when it cannot.
bool WriteImageFile(const QImage& image, const QString& fileName)
{
  const int type = ImageFormatOfExt(QFileInfo(fileName).suffix());
  if (type == ioUnknown) {
    std::fprintf(stderr, "stampwise-tool: no image type for %s\n", qPrintable(fileName));
    return false;
  }
  try {
    SaveToFile(image, fileName, type);
    return true;
  } catch (const EImageIOError& e) {
    std::fprintf(stderr, "stampwise-tool: %s: %s\n", qPrintable(fileName), qPrintable(e.Message()));
    return false;
  }
}
