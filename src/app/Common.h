#pragma once
// What the window units share: the settings store, the product identifier and the placement
// memory of forms.
#include <QUuid>

class QWidget;

namespace Brightloom {

class TCustomIniFile;

// The process-wide settings store.
TCustomIniFile* INI();

// The product's identifier, sent with every update query.
extern const QUuid ProgramGUID;

} // namespace Brightloom
