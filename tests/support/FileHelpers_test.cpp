/*
 * Checks the path-string helpers against worked examples under both the Windows and the POSIX rule
 * set. RunOp turns an operation name into one call on a directory, path, name or extension helper
 * built over the same text. It renders booleans as "true"/"false" and a raised Exception as
 * "error: " plus its message, so every expectation in the Cases table is a plain string compare.
 * The first test replays the whole table. The others check where the long-path prefix starts, that
 * the native rules are POSIX, that odd or huge texts reach a known operation without a crash or
 * hang, and that resolving relative paths leaves the current directory alone.
 */
#include "support/FileFuncs.h"
#include "support/FileHelpers.h"
#include "support/SysFuncs.h"
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Brightloom;

namespace {
// Short aliases keep each table row on one line; the failure message in the first test also tells
// the two sets apart by comparing the row's rules against W.
constexpr auto W = TPathRules::Windows;
constexpr auto P = TPathRules::Posix;

// Renders a boolean result as text, so predicates share the string-valued Expected column with the
// operations that return text.
QString B(bool b)
{
  return b ? QStringLiteral("true") : QStringLiteral("false");
}

// One operation of the path rules by name, its result as text ("error: ..." when it raises).
QString RunOp(TPathRules r, const QString& op, const QString& self, const QString& arg)
{
  // Only Exception and its subclasses are caught and rendered; any other exception leaves RunOp
  // and fails the calling test.
  try {
    // Every helper is built on each call whatever the op, so the dispatch below can use whichever
    // one the name picks; a name that matches no branch falls through to the "unknown op" text.
    const TDirStrHelper d(self, r);
    const TPathStrHelper p(self, r);
    const TNameStrHelper n(self, r);
    if (op == u"NoBackslash") return d.NoBackslash();
    if (op == u"Backslash") return d.Backslash();
    if (op == u"LastDir") return d.LastDir();
    if (op == u"ParentDir") return d.ParentDir();
    if (op == u"IsRoot") return B(d.IsRoot());
    if (op == u"IsAbsolute") return B(d.IsAbsolute());
    if (op == u"IsEmpty") return B(d.IsEmpty());
    if (op == u"Drive") return d.Drive();
    if (op == u"Append") return d.Append(arg);
    if (op == u"AppendDir") return d.AppendDir(arg);
    if (op == u"FullPath") return d.FullPath(arg);
    if (op == u"SubDirOf") return B(d.SubDirOf(arg, false));
    if (op == u"SubDirOfSame") return B(d.SubDirOf(arg, true));
    if (op == u"DirSameAs") return B(d.SameAs(arg));
    if (op == u"Sanitize") return n.Sanitize(false);
    if (op == u"SanitizeWild") return n.Sanitize(true);
    if (op == u"Extension") return n.Extension();
    if (op == u"HasExtension") return B(n.HasExtension());
    if (op == u"NoExtension") return n.NoExtension();
    if (op == u"NewExtension") return n.NewExtension(arg);
    if (op == u"PathOnly") return p.PathOnly();
    if (op == u"NameOnly") return p.NameOnly();
    if (op == u"PathNewExtension") return p.NewExtension(arg);
    if (op == u"FullName") return p.FullName(arg);
    if (op == u"IsUNC") return B(p.IsUNC());
    if (op == u"WindowsName") return p.WindowsName();
    if (op == u"SameAs") return B(p.SameAs(arg));
    if (op == u"StartsWith") return B(p.StartsWith(arg));
    if (op == u"ExtSameAs") return B(TExtStrHelper(self, r).SameAs(arg));
    // The argument carries a list separated by '|'. Empty parts are skipped, so an empty argument
    // gives an empty list, which the table expects to match nothing.
    if (op == u"ExtSameAsList")
      return B(TExtStrHelper(self, r).SameAs(arg.split(u'|', Qt::SkipEmptyParts)));
    if (op == u"ExtStartsWith") return B(TExtStrHelper(self, r).StartsWith(arg));
    if (op == u"AddExtension") return n.AddExtension(arg);
    if (op == u"FreeBackslash") return Backslash(self, r);
    if (op == u"FreeNoBackslash") return NoBackslash(self, r);
    if (op == u"XPATH") return FileFuncs::XPATH(self, r);
    if (op == u"SysXPATH") return SysFuncs::XPATH(self, r);
    // Every match of arg is replaced with "#". The match ignores case under Windows rules, where
    // Dir and dir both match DIR, and is case-sensitive under POSIX rules; an empty pattern leaves
    // the text as is.
    if (op == u"Replace") return ReplaceFileStr(self, arg, QStringLiteral("#"), r);
    // StrangeTextsAreHandled asserts this text never comes back, so a misspelt name in its op list
    // is caught there.
    return QStringLiteral("unknown op ") + op;
  } catch (const Exception& e) {
    // The message is kept verbatim, so rows can expect exact texts such as "error: Invalid
    // characters in path".
    return QStringLiteral("error: ") + e.Message();
  }
}

// One table row holds the rule set, the op name understood by RunOp, the text the helpers are
// built on, the second argument (empty for ops that take none) and the exact text RunOp must
// return. The strings are char16_t literals so the array can be a constant aggregate; they become
// QString only when the row runs.
struct TCase
{
  TPathRules Rules;
  const char16_t* Op;
  const char16_t* Self;
  const char16_t* Arg;
  const char16_t* Expected;
};

// Rows are independent and may be added in any order. The Windows rows show, among others, that a
// drive root is its own parent and last directory, and that an absolute second argument to Append
// replaces the base. They also show that FullPath climbs no higher than the root: ..\..\..\y
// against D:\base gives D:\y\.
const TCase Cases[] = {
    // Windows rules: the worked examples.
    {W, u"NoBackslash", uR"(C:\a\b\)", u"", uR"(C:\a\b)"},
    {W, u"LastDir", uR"(C:\a\b\)", u"", u"b"},
    {W, u"ParentDir", uR"(C:\a\b\)", u"", uR"(C:\a\)"},
    {W, u"ParentDir", uR"(C:\a\b)", u"", uR"(C:\a\)"},
    {W, u"NoBackslash", uR"(c:\)", u"", uR"(c:\)"},
    {W, u"LastDir", uR"(C:\)", u"", uR"(C:\)"},
    {W, u"ParentDir", uR"(c:\)", u"", uR"(c:\)"},
    {W, u"IsRoot", uR"(c:\)", u"", u"true"},
    {W, u"Backslash", u"C:", u"", uR"(C:\)"},
    {W, u"IsRoot", u"C:", u"", u"false"},
    {W, u"IsAbsolute", u"C:", u"", u"false"},
    {W, u"LastDir", u"C:", u"", u""},
    {W, u"ParentDir", u"C:a", u"", u"C:"},
    {W, u"LastDir", u"C:a", u"", u"a"},
    {W, u"ParentDir", u"a", u"", u"a"},
    {W, u"Backslash", u"a", u"", uR"(a\)"},
    {W, u"NoBackslash", uR"(\)", u"", u""},
    {W, u"ParentDir", uR"(\)", u"", uR"(\)"},
    {W, u"NoBackslash", uR"(C:\a\\)", u"", uR"(C:\a\)"},
    {W, u"Backslash", u"   ", u"", u"   "},
    {W, u"IsEmpty", u"   ", u"", u"true"},
    {W, u"ParentDir", uR"(\\srv\share\x)", u"", uR"(\\srv\share\)"},
    {W, u"Drive", uR"(\\srv\share\x)", u"", u"@"},
    {W, u"Drive", uR"(c:\x)", u"", u"C"},
    {W, u"Append", uR"(C:\a)", u"b", uR"(C:\a\b)"},
    {W, u"Append", uR"(C:\a)", uR"(\b)", uR"(C:\a\b)"},
    {W, u"Append", uR"(C:\a)", u"/b/c", uR"(C:\a\b\c)"},
    {W, u"Append", uR"(C:\a)", uR"(D:\x)", uR"(D:\x)"},
    {W, u"Append", u"C:", u"x", u"C:x"},
    {W, u"Append", uR"(C:\a)", uR"(\)", uR"(C:\a)"},
    {W, u"Append", u"  ", u"x", u"x"},
    {W, u"Append", uR"(C:\a)", u"x<y", u"error: Invalid characters in path"},
    {W, u"Append", uR"(\\?\C:\a)", u"x*?", uR"(\\?\C:\a\x*?)"},
    {W, u"Append", uR"(C:\a|b)", u"x", u"error: Invalid characters in path"},
    {W, u"AppendDir", uR"(C:\a)", u"Report: 2024", uR"(C:\a\Report - 2024\)"},
    {W, u"Sanitize", u"Report: 2024", u"", u"Report - 2024"},
    {W, u"Sanitize", u"a*b?c", u"", u"a_b_c"},
    {W, u"SanitizeWild", u"a*b?c", u"", u"a*b?c"},
    {W, u"Sanitize", u"<x>", u"", u"x"},
    {W, u"Sanitize", u"__x__", u"", u"x"},
    {W, u"Sanitize", u"a:b", u"", u"a:b"},
    {W, u"Sanitize", u"  x  ", u"", u"  x  "},
    {W, u"Sanitize", u"a\"b\x7f\xff\u0100", u"", u"a\"b__\u0100"},
    {W, u"PathOnly", uR"(C:\dir\file.txt:Zone.Identifier)", u"", uR"(C:\dir\)"},
    {W, u"NameOnly", uR"(C:\dir\file.txt:Zone.Identifier)", u"", u"file.txt:Zone.Identifier"},
    {W, u"PathOnly", u"C:file.txt", u"", uR"(C:\)"},
    {W, u"PathOnly", u"file.txt", u"", u""},
    {W, u"Extension", u"a.b.c", u"", u"c"},
    {W, u"NoExtension", u"a.b.c", u"", u"a.b"},
    {W, u"NewExtension", u"a.b.c", u"bak", u"a.b.bak"},
    {W, u"Extension", u".cfg", u"", u"cfg"},
    {W, u"NoExtension", u".cfg", u"", u""},
    {W, u"Extension", u"file.", u"", u""},
    {W, u"HasExtension", u"file.", u"", u"false"},
    {W, u"NoExtension", u"file.", u"", u"file"},
    {W, u"NewExtension", u"file.txt", u".bak", u"file.bak"},
    {W, u"NewExtension", u"file.txt", u"bak", u"file.bak"},
    {W, u"NewExtension", u"file.txt", u"", u"file"},
    {W, u"PathNewExtension", uR"(C:\d\f.txt)", u"zip", uR"(C:\d\f.zip)"},
    {W, u"SubDirOf", uR"(C:\a\b)", uR"(C:\A)", u"true"},
    {W, u"SubDirOf", uR"(C:\a)", uR"(C:\a\)", u"false"},
    {W, u"SubDirOfSame", uR"(C:\a)", uR"(C:\a\)", u"true"},
    {W, u"SubDirOfSame", uR"(C:\ab)", uR"(C:\a)", u"false"},
    {W, u"DirSameAs", uR"(C:\A)", uR"(c:\a\)", u"true"},
    {W, u"FullName", uR"(\\?\c:\x)", u"", uR"(\\?\c:\x)"},
    {W, u"FullName", uR"(C:\a\..\b\.\f.txt)", u"", uR"(C:\b\f.txt)"},
    {W, u"FullPath", u"x", uR"(D:\base)", uR"(D:\base\x\)"},
    {W, u"FullPath", uR"(..\..\..\y)", uR"(D:\base)", uR"(D:\y\)"},
    {W, u"FullPath", uR"(\x)", uR"(\\srv\share\d)", uR"(\\srv\share\x\)"},
    {W, u"FullPath", u"", uR"(D:\base)", uR"(D:\base\)"},
    {W, u"IsUNC", uR"(\\srv\share)", u"", u"true"},
    {W, u"IsUNC", uR"(\\?\UNC\srv\x)", u"", u"true"},
    {W, u"IsUNC", uR"(\\?\C:\x)", u"", u"false"},
    {W, u"IsUNC", uR"(\\<x)", u"", u"false"},
    {W, u"IsUNC", uR"(\\srv\a|b)", u"", u"false"},
    {W, u"IsUNC", uR"(\\)", u"", u"false"},
    {W, u"SameAs", uR"(C:\A\File.TXT)", uR"(c:\a\file.txt)", u"true"},
    {W, u"SameAs", uR"(C:\a/b)", uR"(C:\a\b)", u"false"},
    {W, u"StartsWith", uR"(C:\Dir\x)", uR"(c:\dir)", u"true"},
    {W, u"ExtSameAs", u".JPG", u".jpg", u"true"},
    {W, u"ExtSameAsList", u".Png", u".jpg|.png", u"true"},
    {W, u"ExtSameAsList", u".gif", u".jpg|.png", u"false"},
    {W, u"ExtSameAsList", u".png", u"", u"false"},
    {W, u"ExtStartsWith", u".JPEG", u".jp", u"true"},
    {W, u"ExtStartsWith", u".jp", u".jpeg", u"false"},
    {W, u"AddExtension", u"f", u"png", u"f.png"},
    {W, u"AddExtension", u"f.tar", u".gz", u"f.tar.gz"},
    {W, u"AddExtension", u"f", u"", u"f"},
    {W, u"AddExtension", u"f.", u"png", u"f..png"},
    {W, u"FullName", uR"(x\f.txt)", uR"(D:\base)", uR"(D:\base\x\f.txt)"},
    {W, u"FullName", uR"(..\f.txt)", uR"(D:\base\sub\)", uR"(D:\base\f.txt)"},
    {W, u"FullName", uR"(f.txt)", uR"(D:\base)", uR"(D:\base\f.txt)"},
    {W, u"FullName", uR"(C:\a\f.txt)", uR"(D:\base)", uR"(C:\a\f.txt)"},
    {W, u"FreeBackslash", u"   ", u"", u""},
    {W, u"FreeNoBackslash", uR"(C:\)", u"", uR"(C:\)"},
    {W, u"FreeNoBackslash", u"C:", u"", uR"(C:\)"},
    {W, u"XPATH", uR"(C:\Dev\P\Win32\Debug\)", u"", uR"(C:\Dev\P\)"},
    {W, u"XPATH", uR"(C:\Dev\Debug\Win32\Debug\)", u"", uR"(C:\Dev\)"},
    {W, u"XPATH", uR"(C:\Win32\)", u"", uR"(C:\)"},
    {W, u"XPATH", uR"(C:\Apps\)", u"", uR"(C:\Apps\)"},
    {W, u"XPATH", uR"(Debug\)", u"", uR"(Debug\)"},
    {W, u"SysXPATH", uR"(C:\Dev\P\win32\Release\)", u"", uR"(C:\Dev\P\)"},
    {W, u"SysXPATH", uR"(C:\Win32x\)", u"", uR"(C:\Win32x\)"},
    {W, u"Replace", uR"(C:\Dir\dir\x)", u"DIR", uR"(C:\#\#\x)"},
    {W, u"Replace", u"abc", u"", u"abc"},
    // POSIX rules: the counterparts that differ.
    {P, u"NoBackslash", u"/a/b/", u"", u"/a/b"},
    {P, u"LastDir", u"/a/b/", u"", u"b"},
    {P, u"ParentDir", u"/a/b/", u"", u"/a/"},
    {P, u"ParentDir", u"/a", u"", u"/"},
    {P, u"NoBackslash", u"/", u"", u"/"},
    {P, u"LastDir", u"/", u"", u"/"},
    {P, u"ParentDir", u"/", u"", u"/"},
    {P, u"IsRoot", u"/", u"", u"true"},
    {P, u"IsAbsolute", u"/x", u"", u"true"},
    {P, u"IsAbsolute", u"C:\\x", u"", u"false"},
    {P, u"ParentDir", u"a", u"", u"a"},
    {P, u"Backslash", u"a", u"", u"a/"},
    {P, u"Backslash", u"C:", u"", u"C:/"},
    {P, u"LastDir", u"C:a", u"", u"C:a"},
    {P, u"Drive", u"/x", u"", u"/"},
    {P, u"Append", u"/a", u"b", u"/a/b"},
    {P, u"Append", u"/a/", u"/b", u"/a/b"},
    {P, u"Append", u"/a", u"D:\\x", u"/a/D:\\x"},
    {P, u"Append", u"/a", u"x<y|\"z\"", u"/a/x<y|\"z\""},
    {P, u"Append", u"/a", u"<NUL>", u"error: Invalid characters in path"},
    {P, u"AppendDir", u"/a", u"__pycache__", u"/a/__pycache__/"},
    {P, u"Sanitize", u"Report: 2024", u"", u"Report: 2024"},
    {P, u"Sanitize", u"a/b*?<>", u"", u"a_b*?<>"},
    {P, u"Sanitize", u"__x__", u"", u"__x__"},
    {P, u"Sanitize", u"/x/", u"", u"_x_"},
    {P, u"PathOnly", u"/d/f.txt:zone", u"", u"/d/"},
    {P, u"NameOnly", u"/d/f.txt:zone", u"", u"f.txt:zone"},
    {P, u"PathOnly", u"file.txt", u"", u""},
    {P, u"NameOnly", u"C:\\d\\f.txt", u"", u"C:\\d\\f.txt"},
    {P, u"SubDirOf", u"/a/b", u"/A", u"false"},
    {P, u"SubDirOf", u"/a/b", u"/a", u"true"},
    {P, u"SubDirOfSame", u"/ab", u"/a", u"false"},
    {P, u"SameAs", u"/a/File.txt", u"/a/file.txt", u"false"},
    {P, u"ExtSameAs", u".JPG", u".jpg", u"false"},
    {P, u"ExtSameAsList", u".PNG", u".jpg|.png", u"false"},
    {P, u"ExtSameAsList", u".png", u".jpg|.png", u"true"},
    {P, u"ExtStartsWith", u".JPEG", u".jp", u"false"},
    {P, u"IsUNC", u"//srv/x", u"", u"false"},
    {P, u"FullName", u"/a/../b/./f.txt", u"", u"/b/f.txt"},
    {P, u"FullName", uR"(\\?\c:\x)", u"/base", uR"(/base/\\?\c:\x)"},
    {P, u"FullPath", u"x", u"/base", u"/base/x/"},
    {P, u"FullPath", u"../../../y", u"/base", u"/y/"},
    {P, u"FullPath", u"/a//b", u"", u"/a/b/"},
    {P, u"FullPath", u"//a/b/", u"", u"/a/b/"},
    {P, u"FullPath", u"/..a/.b/.../c..", u"", u"/..a/.b/.../c../"},
    {P, u"FullPath", u"/a/b/..", u"", u"/a/"},
    {P, u"FullPath", u"/a/./b", u"/base", u"/a/b/"},
    {P, u"FreeNoBackslash", u"/", u"", u"/"},
    {P, u"FreeNoBackslash", u"/a/", u"", u"/a"},
    {P, u"XPATH", u"/dev/p/Win32/Debug/", u"", u"/dev/p/"},
    {P, u"XPATH", u"/Win32/", u"", u"/"},
    {P, u"XPATH", u"/dev/p/debug/", u"", u"/dev/p/debug/"},
    {P, u"SysXPATH", u"/dev/p/win32/Release/", u"", u"/dev/p/"},
    {P, u"Replace", u"/Dir/dir/x", u"dir", u"/Dir/#/x"},
};

// EXPECT_EQ is used rather than an assertion, so one run reports every failing row, each labelled
// with its rule set, op and both inputs.
TEST(PathRulesTest, WorkedExamplesOfBothRuleSets)
{
  for (const TCase& c : Cases) {
    const QString self = QString::fromUtf16(c.Self);
    QString arg = QString::fromUtf16(c.Arg);
    // QString::fromUtf16 of a bare pointer stops at the first NUL, so this marker is the only way
    // to put a NUL character into an argument.
    arg.replace(QStringLiteral("<NUL>"), QString(QChar(0)));
    EXPECT_EQ(RunOp(c.Rules, QString::fromUtf16(c.Op), self, arg), QString::fromUtf16(c.Expected))
        << (c.Rules == W ? "Windows " : "POSIX ") << QString::fromUtf16(c.Op).toStdString()
        << " of " << self.toStdString() << " with " << arg.toStdString();
  }
}

TEST(PathRulesTest, LongPathFormFrom260CodeUnits)
{
  const QString p259 = QStringLiteral("C:\\") + QString(256, u'x');
  const QString p260 = p259 + u'y';
  const QString unc = QStringLiteral("\\\\srv\\") + QString(260, u'x');
  EXPECT_EQ(TPathStrHelper(p259, W).WindowsName(), p259);
  EXPECT_EQ(TPathStrHelper(p260, W).WindowsName(), QStringLiteral("\\\\?\\") + p260);
  EXPECT_EQ(TPathStrHelper(unc, W).WindowsName(), QStringLiteral("\\\\?\\") + unc);
  EXPECT_EQ(TPathStrHelper(QStringLiteral("\\\\?\\") + p260, W).WindowsName(),
            QStringLiteral("\\\\?\\") + p260);
  EXPECT_EQ(TPathStrHelper(QStringLiteral("/") + p260, P).WindowsName(),
            QStringLiteral("/") + p260);
}

// AsDir and FileNameCompareStr take no rule set here, so they follow the native one. Under POSIX
// the separator is '/', and the comparison form keeps the case of the text.
TEST(PathRulesTest, TheNativeSetIsPosix)
{
  EXPECT_EQ(NativePathRules, P);
  EXPECT_EQ(AsDir(QStringLiteral("/a")).Append(QStringLiteral("b")), QStringLiteral("/a/b"));
  EXPECT_EQ(FileNameCompareStr(QStringLiteral("/A/b")), QStringLiteral("/A/b"));
}

// Any text is a valid argument: no crash, no endless loop.
TEST(PathRulesTest, StrangeTextsAreHandled)
{
  // The set mixes the empty text, lone separators and colons, bare long-path and device prefixes,
  // and relative climbs. It also holds a surrogate pair followed by a lone high surrogate,
  // embedded NULs, and texts of 100000 units.
  QStringList texts = {QString(),
                       QStringLiteral("\\"),
                       QStringLiteral(":"),
                       QStringLiteral("::::"),
                       QStringLiteral("\\\\?\\"),
                       QStringLiteral("\\\\.\\UNC\\"),
                       QStringLiteral("//"),
                       QStringLiteral("Debug"),
                       QStringLiteral("..\\..\\.."),
                       QStringLiteral("../../.."),
                       QString(QChar(0xD800)) + QChar(0xDC00) + QChar(0xD800),
                       QStringLiteral("a\0b:\0c"),
                       QString(100000, u'\\'),
                       QString(100000, u'/') + QStringLiteral("Debug/Win32/"),
                       QString(50000, u':') + QString(50000, u'.')};
  // An "error: ..." result counts as a pass, since only an unknown op name fails, so this test
  // guards against crashes and hangs rather than checking values.
  const char16_t* ops[] = {u"NoBackslash", u"Backslash", u"LastDir",      u"ParentDir",
                           u"Drive",       u"Append",    u"AppendDir",    u"FullPath",
                           u"SubDirOf",    u"Sanitize",  u"NewExtension", u"PathOnly",
                           u"NameOnly",    u"FullName",  u"IsUNC",        u"WindowsName",
                           u"XPATH",       u"SysXPATH",  u"Replace",      u"FreeNoBackslash"};
  // 2 rule sets × 20 ops × 15 texts × 3 second arguments gives 1800 calls. The second argument is
  // the empty text, the longest text or a plain x.
  for (TPathRules r : {W, P})
    for (const char16_t* op : ops)
      for (const QString& a : texts)
        for (const QString& b : {texts.first(), texts.last(), QStringLiteral("x")})
          EXPECT_FALSE(RunOp(r, QString::fromUtf16(op), a, b).startsWith(u"unknown"));
}

TEST(PathRulesTest, FullPathLeavesTheCurrentDirectoryAlone)
{
  const QString before = QDir::currentPath();
  // The base passed to FullPath does not exist, so the expected /nowhere/at/all/y/ shows that
  // x/../y is resolved on the text alone.
  EXPECT_EQ(AsDir(QStringLiteral("x/../y")).FullPath(QStringLiteral("/nowhere/at/all")),
            QStringLiteral("/nowhere/at/all/y/"));
  // Without a base the current directory is used, and Backslash supplies the separator between it
  // and sub/.
  EXPECT_EQ(AsDir(QStringLiteral("sub")).FullPath(), Backslash(before) + QStringLiteral("sub/"));
  // Comparing afterwards shows FullPath reads the current directory but never changes it.
  EXPECT_EQ(QDir::currentPath(), before);
}

} // namespace
