#pragma once
// The image files named on the program's command line.
#include <QStringList>

namespace Brightloom {

// The arguments (without the program itself) that name files, in order, whether the files
// exist or not; the ones that do not exist are also listed in Missing. An argument that names
// an existing file is a file even when it starts with "/" or "-"; other arguments starting with
// "-", or with "/" and a name without "/" ("/DEBUG", "/AUTOUPDATE=..."), are switches. After
// "--" every argument is a file name.
QStringList FileArguments(const QStringList& args, QStringList* missing = nullptr);

} // namespace Brightloom
