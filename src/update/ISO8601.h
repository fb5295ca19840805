#pragma once
// ISO 8601 date-time texts: extended ("2024-05-01T12:00:00.250+02:00") and basic
// ("20240501T120000Z") forms, fractional seconds, "Z" and offsets.
#include "support/DateUtils.h"
#include <QString>

namespace Brightloom {

// Our own options: the result in UTC; a text without a zone designator taken as UTC.
enum TISO8601Option : unsigned { ioReturnUTC = 1, ioNoTZIsUTC = 2 };

// With ReturnUTC false a text without a zone is local time and the result is local time;
// a text with "Z" or an offset is converted to local time.
bool TryISO8601ToDate(const QString& Text, TDateTime& Value, bool ReturnUTC = false);
bool TryISO8601ToDateWith(const QString& Text, TDateTime& Value, unsigned Options);

} // namespace Brightloom
