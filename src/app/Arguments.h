#pragma once
// The image files named on the program's command line.
#include <QStringList>

namespace Brightloom {

// The arguments (without the program itself) that name existing files, in order. An argument
// that names an existing file is a file even when it starts with "/" or "-"; after "--" every
// argument is taken as a file name. Names of files that do not exist and are not switches end
// up in Missing.
QStringList FileArguments(const QStringList& args, QStringList* missing = nullptr);

} // namespace Brightloom
