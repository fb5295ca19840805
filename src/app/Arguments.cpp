#include "app/Arguments.h"
#include <QFileInfo>

namespace Brightloom {

QStringList FileArguments(const QStringList& args, QStringList* missing)
{
  QStringList files;
  bool onlyFiles = false;
  for (const QString& a : args) {
    if (!onlyFiles && a == QLatin1String("--")) {
      onlyFiles = true;
      continue;
    }
    if (QFileInfo(a).isFile()) {
      files << a;
      continue;
    }
    const bool looksLikeSwitch = a.startsWith(QLatin1Char('-')) || a.startsWith(QLatin1Char('/'));
    if ((onlyFiles || !looksLikeSwitch) && missing) *missing << a;
  }
  return files;
}

} // namespace Brightloom
