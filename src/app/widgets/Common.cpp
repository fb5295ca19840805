/*
 * Binds the shared window helpers to the process-wide settings store returned by DefaultINI, used
 * unless a caller passes a store of its own.
 */
#include "app/widgets/Common.h"
#include "settings/IniFiles.h"
#include "settings/widgets/FormPlacement.h"

namespace Brightloom {

const QUuid ProgramGUID(QStringLiteral("{6F1C2A7E-3B84-4D52-9E0A-51C7D8B4A3F2}"));

TCustomIniFile* INI()
{
  return DefaultINI();
}

void CommonFormCreate(TForm* form, TCustomIniFile* store)
{
  LoadWindowPos(form, store ? store : INI());
}

void CommonFormDestroy(TForm* form, TCustomIniFile* store)
{
  SaveWindowPos(form, store ? store : INI());
}

} // namespace Brightloom
