#pragma once
// The update log: one file shared by every process of an update, written only when the
// environment variable "Logging" is "TRUE", and mirrored to the debugger output.
#include "support/DateUtils.h"

#include <QString>

namespace Brightloom {

// StandardError: the elevated installer's lines go to its standard error, never into a file
// of the user's.
enum class TLogging { Unknown, Off, On, StandardError };
// Settled by the first LOG call and not read again; tests may reset it.
extern TLogging Logging;

// Full path of the log file: BaseDir + "AutoUpdate.LOG".
QString LogFile();
void LOG(const QString& MSG);

// Appends one time-stamped entry (UTF-8, byte order mark for a new file, CR LF lines,
// continuation lines indented under the time stamp). Raises EInOutError when the file
// cannot be opened.
bool AddLOG(const QString& FileName, TDateTime DT, const QString& MSG);

// Whether a debugger is attached to the process (TracerPid in /proc/self/status).
bool DebuggerPresent();

} // namespace Brightloom
