// stampwise-tool replay: rebuilds the target from a stroke journal without a display, through
// the document the window uses, and writes it to a file.
#include "ToolCommands.h"
#include "app/Document.h"
#include "app/JournalReplay.h"
#include "platform/ImageIO.h"
#include "support/Types.h"
#include <QFileInfo>
#include <cstdio>

using namespace Brightloom;

namespace {

const char* const ReplayUsage = "replay JOURNAL --out FILE";

int BadUsage(const QString& why)
{
  std::fprintf(stderr, "stampwise-tool replay: %s\nusage: stampwise-tool %s\n", qPrintable(why),
               ReplayUsage);
  return 1;
}

int Replay(const QStringList& args)
{
  QString journal, out;
  for (qsizetype i = 0; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--out")) {
      if (i + 1 >= args.size()) return BadUsage(QStringLiteral("--out needs a value"));
      out = args[++i];
    } else if (args[i].startsWith(QLatin1String("--")))
      return BadUsage(QStringLiteral("unknown option %1").arg(args[i]));
    else if (journal.isEmpty())
      journal = args[i];
    else
      return BadUsage(QStringLiteral("one journal at a time"));
  }
  if (journal.isEmpty() || out.isEmpty())
    return BadUsage(QStringLiteral("a journal and --out are required"));
  const int outType = FileTypeOfFormat(QFileInfo(out).suffix().toLatin1());
  if (outType == ioUnknown) {
    std::fprintf(stderr,
                 "stampwise-tool replay: cannot tell the image type of \"%s\" from its "
                 "extension\n",
                 qPrintable(out));
    return 2;
  }
  // Saves recorded in the journal are only noted, never written again.
  TDocument doc([](const QImage&, const QString&, int) {});
  // Nothing but the exact target is a success: damage and a picture that differs from the
  // recorded hashes are failures of their own.
  try {
    RestoreJournal(doc, journal);
  } catch (const EJournalDamaged& e) {
    std::fprintf(stderr, "stampwise-tool replay: %s\n", qPrintable(e.Message()));
    return 3;
  } catch (const EJournalRefused& e) {
    std::fprintf(stderr, "stampwise-tool replay: %s\n", qPrintable(e.Message()));
    return 4;
  } catch (const Exception& e) {
    std::fprintf(stderr, "stampwise-tool replay: %s\n", qPrintable(e.Message()));
    return 2;
  }
  try {
    SaveToFile(doc.Target().Image(), out, outType);
  } catch (const EImageIOError& e) {
    std::fprintf(stderr, "stampwise-tool replay: %s\n", qPrintable(e.Message()));
    return 2;
  }
  std::printf("%s: %d undo, %d redo, %s\n", qPrintable(doc.TargetFileName()), doc.UndoCount(),
              doc.RedoCount(), doc.Modified() ? "modified" : "not modified");
  return 0;
}

const ToolCommand cmd("replay", ReplayUsage, Replay);

} // namespace
