#pragma once
// Plain string access to a given settings store (the default store when none is given).
#include "settings/IniFiles.h"

namespace Brightloom {

QString ReadRegistry(TCustomIniFile* Store, const QString& Section, const QString& Item,
                     const QString& Default);
void WriteRegistry(TCustomIniFile* Store, const QString& Section, const QString& Item,
                   const QString& Value);

} // namespace Brightloom
