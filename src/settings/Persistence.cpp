/*
 * Forwards string reads and writes to the given store or, when Store is null, to the process-wide
 * store that DefaultINI creates on first use.
 */
#include "Persistence.h"

namespace Brightloom {

QString ReadRegistry(TCustomIniFile* Store, const QString& Section, const QString& Item,
                     const QString& Default)
{
  return (Store ? Store : DefaultINI())->ReadString(Section, Item, Default);
}

void WriteRegistry(TCustomIniFile* Store, const QString& Section, const QString& Item,
                   const QString& Value)
{
  (Store ? Store : DefaultINI())->WriteString(Section, Item, Value);
}

} // namespace Brightloom
