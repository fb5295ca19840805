// Any text is a valid argument to the path rules of both sets: no crash, no endless loop.
#include "support/FileFuncs.h"
#include "support/SysFuncs.h"
#include <cstdlib>

using namespace Brightloom;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  // Inputs over 8192 bytes are skipped; the bytes are read as UTF-16, so an odd final byte is
  // dropped.
  if (size > 8192) return 0;
  const QString text =
      QString::fromUtf16(reinterpret_cast<const char16_t*>(data), qsizetype(size / 2));
  // The first newline splits the text into the path under test and a second argument; with no
  // newline the argument is empty.
  const qsizetype cut = text.indexOf(QChar(u'\n'));
  const QString self = cut < 0 ? text : text.left(cut);
  const QString arg = cut < 0 ? QString() : text.mid(cut + 1);
  // Every check below runs once under Windows rules and once under POSIX rules.
  for (TPathRules r : {TPathRules::Windows, TPathRules::Posix}) {
    const TDirStrHelper d(self, r);
    const TPathStrHelper p(self, r);
    const TNameStrHelper n(self, r);
    try {
      (void)d.Append(arg);
      (void)d.AppendDir(arg);
    } catch (const Exception&) {
    }
    // A root must be its own parent.
    if (d.IsRoot() && d.ParentDir() != self) abort();
    // The trimmed form must be a prefix of the original text.
    if (!d.NoBackslash().isEmpty() && !self.startsWith(d.NoBackslash())) abort();
    (void)d.LastDir();
    (void)d.SubDirOf(arg, true);
    (void)d.Drive();
    if (r == TPathRules::Windows) (void)d.FullPath(arg); // POSIX expansion may read the disk
    // Only absolute POSIX paths without a NUL character are expanded.
    if (r == TPathRules::Posix && self.startsWith(u'/') && !self.contains(QChar(0))) {
      // An expanded path is plain: expanding it again changes nothing.
      const QString full = d.FullPath();
      if (!full.startsWith(u'/') || !full.endsWith(u'/') || full.contains(u"//") ||
          full.contains(u"/./") || full.contains(u"/../"))
        abort();
      if (TDirStrHelper(full, r).FullPath() != full) abort();
    }
    (void)p.PathOnly();
    (void)p.NameOnly();
    (void)p.NewExtension(arg);
    (void)p.IsUNC();
    (void)p.WindowsName();
    // A sanitized name must not contain the path delimiter of the rules in use.
    if (n.Sanitize(false).contains(PathDelim(r))) abort();
    (void)n.NewExtension(arg);
    (void)FileFuncs::XPATH(self, r);
    (void)SysFuncs::XPATH(self, r);
    // Replacing arg with an empty string must never make the path longer.
    if (ReplaceFileStr(self, arg, QString(), r).size() > self.size()) abort();
    (void)NoBackslash(self, r);
  }
  return 0;
}
