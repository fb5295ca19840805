/*
 * Gives a name typed in a save dialog the extension of the filter entry picked, unless it already
 * has one.
 */
#include "app/SaveName.h"
#include <QFileInfo>
#include <QRegularExpression>

namespace Brightloom {

QString WithFilterExtension(const QString& fileName, const QString& filterEntry)
{
  // An empty name stays empty rather than becoming a bare extension.
  if (fileName.isEmpty() || !QFileInfo(fileName).suffix().isEmpty()) return fileName;
  // Only the first "*.ext" in the entry is matched.
  static const QRegularExpression pattern(QStringLiteral("\\*\\.([A-Za-z0-9]+)"));
  const QRegularExpressionMatch m = pattern.match(filterEntry);
  if (!m.hasMatch()) return fileName;
  // "photo." already has its dot.
  const QString dot = fileName.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral(".");
  return fileName + dot + m.captured(1);
}

} // namespace Brightloom
