#pragma once
// What the program's windows share: the settings store, the product identifier and the
// placement memory of forms.
#include <QUuid>

namespace Brightloom {

class TCustomIniFile;
class TForm;

// The process-wide settings store.
TCustomIniFile* INI();

// Restores and stores a form's placement in Store (the process-wide store when none is given).
void CommonFormCreate(TForm* form, TCustomIniFile* store = nullptr);
void CommonFormDestroy(TForm* form, TCustomIniFile* store = nullptr);

// The product's identifier, sent with every update query.
extern const QUuid ProgramGUID;

} // namespace Brightloom
