/*
 * Formats the status bar fields and the keyboard reference as plain functions of their arguments,
 * so they run without any widget. Translated texts go through the "StatusTexts" context.
 */
#include "app/StatusTexts.h"
#include "support/Helpers.h"
#include <QCoreApplication>
#include <cmath>

namespace Brightloom {

QString ZoomText(double zoom)
{
  // Rounding to tenths first decides the decimals. A zoom of 16.66 gives 166.6, which rounds to
  // 167, which shows as "16.7%". A zoom of 25 gives 250, and fmod 0 means no decimal, so it shows
  // as "25%".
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
  // The pointer is shown only inside the image. Width and height are exclusive bounds, so x ==
  // width counts as outside.
  if (x < 0 || y < 0 || x >= width || y >= height) return QString();
  return QStringLiteral("%1, %2").arg(x).arg(y);
}

QString ModifiedText(bool modified)
{
  return modified ? QCoreApplication::translate("StatusTexts", "Modified") : QString();
}

QString ShotText(int chosen, int count, bool refused, bool plateReady)
{
  // A count below 2 means only the source exists, so there is nothing to choose between.
  if (count < 2) return QString();
  // Choice 0 is the clean plate, which shows "being made" until plateReady is true.
  if (chosen == 0)
    return plateReady ? QCoreApplication::translate("StatusTexts", "Clean plate")
                      : QCoreApplication::translate("StatusTexts", "Clean plate (being made)");
  const QString shot =
      QCoreApplication::translate("StatusTexts", "Shot %1 of %2").arg(chosen).arg(count);
  return refused ? QCoreApplication::translate("StatusTexts", "%1 (not aligned)").arg(shot) : shot;
}

QString KeyboardReference()
{
  static const char* const Keys[][2] = {
      {"Ctrl+O", QT_TRANSLATE_NOOP("StatusTexts", "Open the source photo")},
      {"Ctrl+T", QT_TRANSLATE_NOOP("StatusTexts", "Open the target photo")},
      {"Ctrl+S", QT_TRANSLATE_NOOP("StatusTexts", "Save the target")},
      {"Ctrl+Z", QT_TRANSLATE_NOOP("StatusTexts", "Undo")},
      {"Ctrl+Y, Ctrl+Shift+Z", QT_TRANSLATE_NOOP("StatusTexts", "Redo")},
      {"Ctrl++, Ctrl+-", QT_TRANSLATE_NOOP("StatusTexts", "Zoom in, out")},
      {"Ctrl+0", QT_TRANSLATE_NOOP("StatusTexts", "Fit the photo in the view")},
      {"Ctrl+1", QT_TRANSLATE_NOOP("StatusTexts", "Actual pixels (100%)")},
      {QT_TRANSLATE_NOOP("StatusTexts", "Wheel, pinch"),
       QT_TRANSLATE_NOOP("StatusTexts", "Zoom around the pointer")},
      {QT_TRANSLATE_NOOP("StatusTexts", "Middle drag, Space+drag"),
       QT_TRANSLATE_NOOP("StatusTexts", "Move the photo")},
      {QT_TRANSLATE_NOOP("StatusTexts", "[ and ]"),
       QT_TRANSLATE_NOOP("StatusTexts", "Smaller, larger brush")},
      {QT_TRANSLATE_NOOP("StatusTexts", "Shift+[ and Shift+]"),
       QT_TRANSLATE_NOOP("StatusTexts", "Less, more feather")},
      {QT_TRANSLATE_NOOP("StatusTexts", "1 to 9"),
       QT_TRANSLATE_NOOP("StatusTexts", "Paint from shot 1 to 9")},
      {"0", QT_TRANSLATE_NOOP("StatusTexts", "Paint from the clean plate")},
      {"F1", QT_TRANSLATE_NOOP("StatusTexts", "This list")},
      {"Ctrl+Q", QT_TRANSLATE_NOOP("StatusTexts", "Quit")},
  };
  // A table lines the descriptions up in any font.
  QString html = QStringLiteral("<table cellspacing=\"2\">");
  // QT_TRANSLATE_NOOP only marks the strings for extraction, so both columns are translated here
  // at run time. Key names without a catalogue entry come back unchanged. Both columns are
  // HTML-escaped so that texts like "[ and ]" cannot break the markup.
  for (const auto& k : Keys)
    html += QStringLiteral("<tr><td><b>%1</b></td><td>&nbsp;&nbsp;%2</td></tr>")
                .arg(QCoreApplication::translate("StatusTexts", k[0]).toHtmlEscaped(),
                     QCoreApplication::translate("StatusTexts", k[1]).toHtmlEscaped());
  return html + QStringLiteral("</table>");
}

} // namespace Brightloom
