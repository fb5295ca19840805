#pragma once
// The program's command line: the image files it names, and the requests answered without a
// window (--help, --version).
#include <QStringList>

namespace Brightloom {

// The arguments (without the program itself) that name files, in order, whether the files
// exist or not; the ones that do not exist are also listed in Missing. An argument that names
// an existing file is a file even when it starts with "/" or "-"; other arguments starting with
// "-", or with "/" and a name without "/" ("/DEBUG", "/AUTOUPDATE=..."), are switches. After
// "--" every argument is a file name. Names are made absolute against the current folder.
QStringList FileArguments(const QStringList& args, QStringList* missing = nullptr);

// The files in the order the window opens them: source, target, then the shots. With "--shots"
// (a switch like the others) the files are the shots, source first and target last
// ("--shots A B C TARGET": source A, target TARGET, shots B and C); without it the first two
// are source and target, and any more are left out.
QStringList OpeningOrder(const QStringList& args, const QStringList& files);

// What the command line asks for before anything else happens.
enum class TCommandRequest { Run, Help, Version };

// --help (or -h) and --version (or -v) are answered on standard output; the first of them wins.
// Like any switch, they are file names when such a file exists, and after "--".
TCommandRequest CommandRequest(const QStringList& args);

// The text --help prints, and the line --version prints.
QString UsageText(const QString& program);
QString VersionText(const QString& version);

} // namespace Brightloom
