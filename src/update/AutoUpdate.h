#pragma once
// The program's version numbers: a version text read as a decimal fraction, and written back
// with two decimals and "." whatever the user's locale.
#include <QString>

namespace Brightloom {

using TVersion = long double;

// Only the first "." of a dotted version counts: "1.12.3.4" reads as 1.1234. 0 when unreadable.
TVersion VersionVal(const QString& V);
// Two decimals and "." as the decimal point: 1.5 gives "1.50".
QString VersionStr(TVersion V);

} // namespace Brightloom
