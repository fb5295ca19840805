#include "app/StatusTexts.h"
#include "support/Helpers.h"
#include <cmath>

namespace Brightloom {

QString ZoomText(double zoom)
{
  const double tenths = RoundEvenF(zoom * 10);
  return QString::number(tenths / 10, 'f', std::fmod(tenths, 10) == 0 ? 0 : 1) + QLatin1Char('%');
}

QString ImageSizeText(int width, int height)
{
  const TSize sz(width, height);
  return sz.IsEmpty() ? QString() : sz.ToString();
}

QString PointerText(int x, int y, int width, int height)
{
  if (x < 0 || y < 0 || x >= width || y >= height) return QString();
  return QStringLiteral("%1, %2").arg(x).arg(y);
}

QString ModifiedText(bool modified)
{
  return modified ? QStringLiteral("Modified") : QString();
}

QString KeyboardReference()
{
  return QStringLiteral("Ctrl+O\tOpen the source photo\n"
                        "Ctrl+T\tOpen the target photo\n"
                        "Ctrl+S\tSave the target\n"
                        "Ctrl+Z\tUndo\n"
                        "Ctrl+Y, Ctrl+Shift+Z\tRedo\n"
                        "Ctrl++, Ctrl+-\tZoom in, out\n"
                        "Ctrl+0\tFit the photo in the view\n"
                        "Ctrl+1\tActual pixels (100%)\n"
                        "Wheel, pinch\tZoom around the pointer\n"
                        "Middle drag, Space+drag\tMove the photo\n"
                        "[ and ]\tSmaller, larger brush\n"
                        "Shift+[ and Shift+]\tLess, more feather\n"
                        "F1\tThis list\n"
                        "Ctrl+Q\tQuit");
}

} // namespace Brightloom
