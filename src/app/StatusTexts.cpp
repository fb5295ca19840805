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
  static const char* const Keys[][2] = {
      {"Ctrl+O", "Open the source photo"},
      {"Ctrl+T", "Open the target photo"},
      {"Ctrl+S", "Save the target"},
      {"Ctrl+Z", "Undo"},
      {"Ctrl+Y, Ctrl+Shift+Z", "Redo"},
      {"Ctrl++, Ctrl+-", "Zoom in, out"},
      {"Ctrl+0", "Fit the photo in the view"},
      {"Ctrl+1", "Actual pixels (100%)"},
      {"Wheel, pinch", "Zoom around the pointer"},
      {"Middle drag, Space+drag", "Move the photo"},
      {"[ and ]", "Smaller, larger brush"},
      {"Shift+[ and Shift+]", "Less, more feather"},
      {"F1", "This list"},
      {"Ctrl+Q", "Quit"},
  };
  // A table lines the descriptions up in any font.
  QString html = QStringLiteral("<table cellspacing=\"2\">");
  for (const auto& k : Keys)
    html +=
        QStringLiteral("<tr><td><b>%1</b></td><td>&nbsp;&nbsp;%2</td></tr>")
            .arg(QString::fromUtf8(k[0]).toHtmlEscaped(), QString::fromUtf8(k[1]).toHtmlEscaped());
  return html + QStringLiteral("</table>");
}

} // namespace Brightloom
