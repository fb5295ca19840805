// Any text must parse: the parser never fails and its results stay consistent.
#include "update/CommandLine.h"
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  // Inputs longer than 4096 bytes are skipped without being parsed.
  if (size > 4096) return 0;
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  Brightloom::TCommandLineParser p(text);
  // The reported count is one less than the number of entries in Parms, so a text that fills Parms
  // with three entries must report 2.
  if (p.ParamCount() != p.Parms.size() - 1) abort();
  for (const QString& name : p.Params())
    if (p.ParamStr(name).isEmpty() || name.isEmpty()) abort();
  // A listed switch must give the same answer whichever default is passed.
  for (const QString& name : p.Switches())
    if (p.Switch(name, false) != p.Switch(name, true)) abort();
  (void)p.CommandLine();
  // The first byte goes to SingleCharParm as a Latin-1 character, and its result is ignored.
  if (size > 0) p.SingleCharParm(QChar(data[0]));
  return 0;
}
