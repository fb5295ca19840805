/*
 * Exercises the file helpers against real files in a temporary folder on a POSIX system. Symbolic
 * links play the part of links and junctions, and the tests cover true names, the directory stack,
 * file streams that retry, directory searches, copying and the program's version data. Helpers at
 * the top write files and links, capture debug output by swapping Types::OutputDebugString, and
 * run code as a non-root user in a forked child so that permission checks apply. FileFuncsTest
 * gives each test a fresh QTemporaryDir and restores the current directory afterwards, since
 * several tests change it. The value tests at the end use no disk and check formatting and
 * comparison functions alone.
 */
#include "support/FileFuncs.h"
#include "support/SysFuncs.h"
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace Brightloom;

namespace {

void WriteFile(const QString& name, const QByteArray& data)
{
  QFile f(name);
  // An ASSERT inside a void helper returns only from the helper; the calling test carries on.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
  ASSERT_EQ(f.write(data), data.size());
}

void Link(const QString& target, const QString& link)
{
  // The target is stored as given, so a relative target is resolved against the link's folder, not
  // the current directory.
  ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()),
            0);
}

// Captures the debug output while alive.
struct TDebugCapture
{
  QStringList Lines;
  // Saved is initialised from the current hook before the constructor body replaces it, which is
  // what lets the destructor put it back.
  Types::TOutputDebugStringProc Saved = Types::OutputDebugString;
  TDebugCapture()
  {
    Types::OutputDebugString = [this](const QString& s) { Lines.append(s); };
  }
  ~TDebugCapture() { Types::OutputDebugString = Saved; }
};

// Runs Fn as an ordinary user, in a child process when this one is the superuser (whom
// permissions do not bind), and gives its answer; none when the child never ran Fn to its end
// (no fork, no change of user, a crash), so that a failure there passes for no answer of Fn's.
std::optional<bool> AsOrdinaryUser(const std::function<bool()>& Fn)
{
  // A non-root process is already bound by permissions, so Fn runs in place.
  if (::geteuid() != 0) return Fn();
  // Codes nothing else in the child ends with.
  constexpr int Yes = 42, No = 43;
  const pid_t pid = ::fork();
  // The group is changed before the user because once setuid has dropped root, setgid is refused.
  // An exit code of 2 is neither Yes nor No and so maps to no answer. _exit keeps the forked copy
  // from running exit handlers.
  if (pid == 0) _exit(::setgid(65534) != 0 || ::setuid(65534) != 0 ? 2 : Fn() ? Yes : No);
  int status = 0;
  // A failed fork, a failed wait or a child ended by a signal all give no answer.
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return std::nullopt;
  if (WEXITSTATUS(status) == Yes) return true;
  if (WEXITSTATUS(status) == No) return false;
  return std::nullopt;
}

void Chmod(const QString& name, mode_t mode)
{
  ASSERT_EQ(::chmod(QFile::encodeName(name).constData(), mode), 0) << name.toStdString();
}

// A fresh folder per test; the current directory comes back afterwards.
class FileFuncsTest : public ::testing::Test
{
protected:
  QTemporaryDir Tmp;
  QString Cwd = QDir::currentPath();
  // Members are initialised in declaration order, so Tmp exists before D reads its path; D ends
  // with a slash so that names can be appended directly.
  QString D = Tmp.path() + u'/';
  // Without this, a test that entered a folder inside Tmp would leave the process in a folder that
  // is deleted along with Tmp.
  void TearDown() override { QDir::setCurrent(Cwd); }
};

TEST_F(FileFuncsTest, LinksToATenByteFile)
{
  WriteFile(D + "ten.bin", "0123456789");
  Link(D + "ten.bin", D + "abs");
  // rel points by a relative name and chain points to rel, so chain resolves in two steps to
  // ten.bin.
  Link("ten.bin", D + "rel");
  Link("rel", D + "chain");
  Link(D + "missing", D + "dangling");
  EXPECT_EQ(HugeSizeOfFile(D + "abs", true), 10);
  // Without following, the size is the link's own, which on POSIX is the length of the target text
  // it stores.
  EXPECT_EQ(HugeSizeOfFile(D + "abs", false), (D + "ten.bin").size()); // the link's own size
  EXPECT_EQ(HugeSizeOfFile(D + "chain", true), 10);
  EXPECT_EQ(HugeSizeOfFile(D + "dangling", true), -1);
  EXPECT_EQ(HugeSizeOfFile(D + "nothing", true), -1);
  // SymLinkTarget gives the stored text without resolving it; for a plain file it gives the name
  // back.
  EXPECT_EQ(SymLinkTarget(D + "rel"), QStringLiteral("ten.bin"));
  EXPECT_EQ(SymLinkTarget(D + "ten.bin"), D + "ten.bin");
  EXPECT_TRUE(IsSymbolicLink(D + "chain"));
  EXPECT_FALSE(IsSymbolicLink(D + "ten.bin"));
  EXPECT_EQ(FinalSymLinkTarget(D + "chain"), D + "ten.bin");
  EXPECT_TRUE(FileExists(D + "chain"));
  EXPECT_FALSE(FileExists(D + "dangling"));
  // A link carries faReparsePoint, and a missing name has no attributes at all.
  EXPECT_TRUE(FileAttr(D + "abs") & faReparsePoint);
  EXPECT_FALSE(FileAttr(D + "ten.bin") & faReparsePoint);
  EXPECT_EQ(FileAttr(D + "nothing"), 0u);
  EXPECT_EQ(AsPath(D + "chain").FileSize(), 10);
  EXPECT_EQ(AsPath(D + "chain").Bytes(), QByteArray("0123456789"));
}

TEST_F(FileFuncsTest, LinkCycleEndsAtTheStart)
{
  // a and b point at each other and c points at itself, so following them never reaches a file.
  Link(D + "b", D + "a");
  Link(D + "a", D + "b");
  Link("c", D + "c");
  // Resolving a cycle gives back the name it started from.
  EXPECT_EQ(FinalSymLinkTarget(D + "a"), D + "a");
  EXPECT_EQ(FinalSymLinkTarget(D + "c"), D + "c");
  // The followed size of a falls back to a's own size, the length of its target text, D + "b".
  EXPECT_EQ(HugeSizeOfFile(D + "a", true), (D + "b").size());
  EXPECT_FALSE(FileExists(D + "a"));
  EXPECT_EQ(TrueName(D + "a"), D + "a");
  // Folder links that lead nowhere stay in the true name as they are.
  Link(D + "gone", D + "dangling");
  // A cyclic or dangling link used as a folder stays in the path unresolved; TruePath adds a
  // trailing slash.
  EXPECT_EQ(TruePath(D + "a/x"), D + "a/x/");
  EXPECT_EQ(TrueName(D + "dangling/f.txt"), D + "dangling/f.txt");
}

TEST_F(FileFuncsTest, TrueNamesFollowFolderLinks)
{
  ASSERT_TRUE(QDir().mkpath(D + "real/sub"));
  ASSERT_TRUE(QDir().mkpath(D + "other"));
  Link(D + "real", D + "abs");
  Link("real/sub", D + "rel");
  Link(D + "abs", D + "twice"); // a link to a link
  Link(D + "other", D + "real/sub/inner");
  // A link to a folder, named with a trailing slash, counts as a junction point; a real folder
  // does not.
  EXPECT_TRUE(IsJunctionPoint(D + "abs/"));
  EXPECT_FALSE(IsJunctionPoint(D + "real/"));
  EXPECT_EQ(JunctionTarget(D + "abs/"), D + "real/");
  // Relative targets resolve against the link's folder and end with a slash; a real folder gives
  // itself, and a missing name gives an empty string.
  EXPECT_EQ(JunctionTarget(D + "rel"), D + "real/sub/");
  EXPECT_EQ(JunctionTarget(D + "real"), D + "real/");
  EXPECT_EQ(JunctionTarget(D + "missing"), QString());
  EXPECT_EQ(TruePath(D + "abs/sub"), D + "real/sub/");
  // twice leads to abs and then to real, and real/sub/inner leads to other, so every link along
  // the path is resolved, not only the first.
  EXPECT_EQ(TruePath(D + "twice/sub/inner/x"), D + "other/x/");
  // Colons and spaces in the final name pass through unchanged.
  EXPECT_EQ(TrueName(D + "rel/a: b.txt"), D + "real/sub/a: b.txt");
  EXPECT_EQ(TrueName(D + "abs/_x_.txt"), D + "real/_x_.txt");
  EXPECT_TRUE(DirExists(D + "abs"));
  EXPECT_FALSE(DirExists(D + "abs/x"));
  // abs is a folder, so it has no file-name part and NameOnly is empty.
  EXPECT_EQ(NameOnly(D + "abs"), QString());
  EXPECT_EQ(NameOnly(D + "abs/x.txt"), QStringLiteral("x.txt"));
  ASSERT_TRUE(QDir::setCurrent(D + "abs"));
  // A relative name resolves against the current directory, and a current directory entered
  // through a link resolves to the real folder.
  EXPECT_EQ(TrueName(QStringLiteral("x.txt")), D + "real/x.txt");
  ASSERT_TRUE(QDir::setCurrent(D + "other"));
  EXPECT_EQ(TrueName(QStringLiteral("x.txt")), D + "other/x.txt");
  EXPECT_EQ(TrueName(D + "abs/_x_.txt"), D + "real/_x_.txt");
  // No drive substitution exists here, so the path is empty and the answer false.
  EXPECT_EQ(SubstPath(u'C'), QString());
  EXPECT_FALSE(SubstDrive(u'C'));
}

TEST_F(FileFuncsTest, PushdAndPopdWithAFolderThatIsGone)
{
  ASSERT_TRUE(QDir().mkpath(D + "x"));
  ASSERT_TRUE(QDir().mkpath(D + "y"));
  TDebugCapture debug;
  // A folder that cannot be entered: a message, and the current directory stays.
  PUSHD(D + "missing/");
  EXPECT_EQ(QDir::currentPath(), Cwd);
  EXPECT_EQ(debug.Lines, QStringList{QStringLiteral("Unable to CHDIR(\"%1missing\")").arg(D)});
  // POPD after a failed PUSHD still pairs with it and leaves the directory where it was.
  POPD();
  EXPECT_EQ(QDir::currentPath(), Cwd);
  // The folder to go back to is removed meanwhile.
  ASSERT_TRUE(QDir::setCurrent(D + "x"));
  PUSHD(D + "y");
  EXPECT_EQ(QDir::currentPath(), D + "y");
  // The folder to return to is removed while y is current.
  ASSERT_TRUE(QDir(D + "x").removeRecursively());
  debug.Lines.clear();
  POPD();
  // POPD cannot go back, so the process stays in y and the missing folder is reported twice.
  EXPECT_EQ(QDir::currentPath(), D + "y");
  const QString gone = QStringLiteral("Directory no longer exists: \"%1x\"").arg(D);
  EXPECT_EQ(debug.Lines, (QStringList{gone, gone}));
  // Both pushes have been popped, so one more POPD finds the stack empty and throws.
  EXPECT_THROW(POPD(), EDirStackError);
}

TEST_F(FileFuncsTest, OpenFileStreamOfAMissingFile)
{
  // With false, a missing file or folder gives nullptr; with true, EFOpenError carries the file
  // name and the system text for ENOENT.
  EXPECT_EQ(OpenFileStreamRO(D + "missing.txt", false), nullptr);
  EXPECT_EQ(OpenFileStreamRO(D + "no/such/folder.txt", false), nullptr);
  try {
    OpenFileStreamRO(D + "missing.txt", true);
    FAIL() << "no error";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(
        e.Message(),
        QStringLiteral("Cannot open file \"%1missing.txt\". %2").arg(D, ErrorMessage(ENOENT)));
  }
  EXPECT_EQ(AsPath(D + "missing.txt").Bytes(), QByteArray());
  EXPECT_EQ(AsPath(D + "no/folder/x").Bytes(), QByteArray());
  // A folder is no file to open.
  EXPECT_THROW(OpenFileStreamRO(Tmp.path(), false), EFOpenError);
  // A named pipe without a writer opens at once and reads as empty.
  ASSERT_EQ(::mkfifo(QFile::encodeName(D + "pipe").constData(), 0600), 0);
  EXPECT_EQ(AsPath(D + "pipe").Bytes(), QByteArray());
}

// Each attempt opens and closes the file, so the attempts are counted by watching the file,
// not by a clock.
TEST_F(FileFuncsTest, OpenFileStreamRetriesWhileAnotherHolderHasTheFile)
{
  WriteFile(D + "held.txt", "data");
  const QByteArray name = QFile::encodeName(D + "held.txt");
  // A second descriptor takes an exclusive flock, so the file counts as held by another holder.
  const int other = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  // The watch is non-blocking, so the read loop below can drain events without hanging.
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  const auto unwatch = qScopeGuard([watch] { ::close(watch); });
  // Closes between the opens keep the kernel from merging them into one event.
  ASSERT_GE(::inotify_add_watch(watch, name.constData(), IN_OPEN | IN_CLOSE_NOWRITE), 0);
  // Reads events until one of Mask has come (or WaitMs passed without one) and whatever else is
  // there; the number of those of Mask.
  const auto seen = [watch](uint32_t mask, int waitMs) {
    int n = 0;
    alignas(inotify_event) char buf[4096];
    // poll waits up to waitMs until an event of mask has been counted, then uses 0 to drain only
    // what is already queued.
    for (pollfd p{watch, POLLIN, 0}; ::poll(&p, 1, n ? 0 : waitMs) > 0;) {
      const ssize_t got = ::read(watch, buf, sizeof buf);
      for (ssize_t at = 0; at < got;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        n += (e->mask & mask) != 0;
        // Each record is a header followed by e->len name bytes, so the next record starts right
        // after both.
        at += ssize_t(sizeof(inotify_event) + e->len);
      }
    }
    return n;
  };
  // Held throughout: five attempts, then the error.
  EXPECT_THROW(OpenFileStreamRO(D + "held.txt", false), EFOpenError);
  // Five opens were seen, meaning five attempts were made before the error.
  EXPECT_EQ(seen(IN_OPEN, 0), 5);
  // Let go once the first attempt has failed (and closed the file): a later one gets it.
  std::thread holder([&] {
    seen(IN_CLOSE_NOWRITE, 20000);
    ::close(other);
  });
  TOwnedHandleStreamPtr s;
  try {
    s = OpenFileStreamRO(D + "held.txt", false);
  } catch (const EFOpenError&) {
  }
  // The thread is joined before any ASSERT, because leaving the test with a joinable std::thread
  // calls std::terminate.
  holder.join();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->readAll(), QByteArray("data"));
  // Readers share; a writer waits for them.
  auto s2 = OpenFileStreamRO(D + "held.txt");
  EXPECT_NE(s2, nullptr);
  // The handle's path resolves back to the file's full name.
  EXPECT_EQ(GetFinalPathNameByHandle(s2->Handle()), D + "held.txt");
}

TEST_F(FileFuncsTest, CreateAndAppendStreams)
{
  {
    auto s = CreateFileStream(D + "log.txt");
    s->write("one\n");
  }
  {
    // false appends to the existing contents, while true truncates them first.
    auto s = OpenOrCreateFileStream(D + "log.txt", false);
    s->write("two\n");
  }
  EXPECT_EQ(AsPath(D + "log.txt").Bytes(), QByteArray("one\ntwo\n"));
  {
    auto s = OpenOrCreateFileStream(D + "log.txt", true);
    s->write("3");
  }
  EXPECT_EQ(AsPath(D + "log.txt").Bytes(), QByteArray("3"));
  // An existing file is emptied, and the returned stream is dropped at once.
  CreateFileStream(D + "log.txt");
  EXPECT_EQ(AsPath(D + "log.txt").FileSize(), 0);
  // CreateNew refuses a file that already exists.
  EXPECT_THROW(OpenFileStreamRW(D + "log.txt", true, TCreationDisposition::CreateNew), EFOpenError);
}

TEST_F(FileFuncsTest, FindFirstFiltersByMaskAndAttributes)
{
  WriteFile(D + "a.txt", "1");
  WriteFile(D + "b.txt", "22");
  WriteFile(D + ".hidden.txt", "333");
  WriteFile(D + "c.jpg", "");
  ASSERT_TRUE(QDir().mkpath(D + "sub.txt"));
  auto list = [&](const QString& mask, uint32_t attr) {
    QStringList names;
    TSearchRec sr;
    // FindFirst and FindNext return 0 while a match is found; FindClose runs once the loop ends.
    for (int r = FindFirst(D + mask, attr, sr); r == 0; r = FindNext(sr))
      names << sr.Name + u':' + QString::number(sr.Size);
    FindClose(sr);
    return names;
  };
  // With attribute 0, dot-files and folders are left out; faHidden and faDirectory add them, in
  // name order, with a folder's size shown as 0.
  EXPECT_EQ(list("*.txt", 0), (QStringList{"a.txt:1", "b.txt:2"}));
  EXPECT_EQ(list("*.txt", faHidden | faDirectory),
            (QStringList{".hidden.txt:3", "a.txt:1", "b.txt:2", "sub.txt:0"}));
  // "?" stands for exactly one character, so "sub.txt" is out and ".hidden.txt" stays hidden.
  EXPECT_EQ(list("?.*", 0), (QStringList{"a.txt:1", "b.txt:2", "c.jpg:0"}));
  TSearchRec sr;
  // No match in an existing folder gives ERROR_FILE_NOT_FOUND, a missing folder gives
  // ERROR_PATH_NOT_FOUND, and DosError repeats the last code.
  EXPECT_EQ(FindFirst(D + "*.png", faAnyFile, sr), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(DosError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FindFirst(D + "nowhere/*", faAnyFile, sr), ERROR_PATH_NOT_FOUND);
  ASSERT_EQ(FindFirst(D + "a.txt", faAnyFile, sr), 0);
  EXPECT_EQ(FindNext(sr), ERROR_NO_MORE_FILES);
  EXPECT_EQ(DosError(), ERROR_NO_MORE_FILES);
}

TEST_F(FileFuncsTest, PathOperationsOnTheDisk)
{
  WriteFile(D + "f.txt", "abc");
  ASSERT_TRUE(QDir().mkpath(D + "dir"));
  // Timestamps are in local time, so the UTC offset is added before converting; 5.0 / 86400 is
  // five seconds as a fraction of a day.
  const TDateTime now = UnixToDateTime(
      QDateTime::currentSecsSinceEpoch() + QDateTime::currentDateTime().offsetFromUtc(), 0);
  EXPECT_NEAR(AsPath(D + "f.txt").GetTimeStamp(), now, 5.0 / 86400);
  EXPECT_LT(AsPath(D + "f.txt").Age(), std::chrono::seconds(5));
  EXPECT_EQ(AsPath(D + "missing").GetTimeStamp(), 0);
  EXPECT_EQ(AsPath(D + "missing").FileSize(), -1);
  EXPECT_EQ(AsPath(D + "f.txt").GetDirectory(), D);
  // For a folder, GetDirectory gives the folder itself with a slash; for a file, it gives the
  // parent.
  EXPECT_EQ(AsPath(D + "dir").GetDirectory(), D + "dir/");
  EXPECT_TRUE(AsPath(D + "dir/x").SubDirOf(D, false));
  EXPECT_TRUE(AsDir(D + "new/deep/er").Create());
  EXPECT_TRUE(DirExists(D + "new/deep/er"));
  // A path through a regular file cannot be created, and an empty path throws EInOutError.
  EXPECT_FALSE(AsDir(D + "f.txt/x").Create());
  EXPECT_THROW(AsDir(QString()).Create(), EInOutError);
  // Rename: into a folder, to a bare name in its own folder, never over another file.
  TPathStrHelper f(D + "f.txt");
  // Renaming to an existing folder moves the file into it and updates Self.
  EXPECT_TRUE(f.Rename(D + "dir"));
  EXPECT_EQ(f.Self, D + "dir/f.txt");
  EXPECT_TRUE(f.Rename(QStringLiteral("_g_.txt")));
  EXPECT_EQ(f.Self, D + "dir/_g_.txt");
  EXPECT_TRUE(f.Rename(QStringLiteral("g.txt")));
  EXPECT_EQ(f.Self, D + "dir/g.txt");
  WriteFile(D + "dir/h.txt", "keep");
  // An existing target is left alone: the result is false, Self is unchanged and h.txt keeps its
  // contents.
  EXPECT_FALSE(f.Rename(D + "dir/h.txt"));
  EXPECT_EQ(f.Self, D + "dir/g.txt");
  EXPECT_EQ(AsPath(D + "dir/h.txt").Bytes(), QByteArray("keep"));
  // Delete: a missing file counts as deleted.
  EXPECT_TRUE(AsPath(D + "missing").Delete());
  EXPECT_TRUE(AsPath(D + "dir/g.txt").Delete());
  EXPECT_FALSE(FileExists(D + "dir/g.txt"));
}

TEST_F(FileFuncsTest, IdenticalFilesComparesEveryByte)
{
  // Several compare chunks long, differing in the very last byte.
  QByteArray data((9 << 20) + 10, 'x');
  WriteFile(D + "a.bin", data);
  WriteFile(D + "b.bin", data);
  data.back() = 'y';
  WriteFile(D + "c.bin", data);
  EXPECT_TRUE(IdenticalFiles(D + "a.bin", D + "b.bin"));
  EXPECT_FALSE(IdenticalFiles(D + "a.bin", D + "c.bin"));
  WriteFile(D + "e1", "");
  WriteFile(D + "e2", "");
  EXPECT_TRUE(IdenticalFiles(D + "e1", D + "e2"));
  EXPECT_FALSE(IdenticalFiles(D + "missing", D + "e1"));
  EXPECT_FALSE(IdenticalFiles(D + "e1", D + "missing"));
  EXPECT_TRUE(IdenticalFiles(D + "missing", D + "missing")); // the same name: no disk access
  WriteFile(D + "short", "abc");
  // Files of different sizes differ, even when one of them is empty.
  EXPECT_FALSE(IdenticalFiles(D + "short", D + "e1"));
}

// Files of 2^31 bytes and more are compared like any others (sparse files keep this cheap).
TEST_F(FileFuncsTest, IdenticalFilesBeyondTwoGigabytes)
{
  // 2^31 + 7 is 2,147,483,655 bytes, past the largest signed 32-bit value, 2,147,483,647.
  const qint64 size = (qint64(1) << 31) + 7;
  for (const char* name : {"big1", "big2"}) {
    QFile f(D + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(size));
  }
  QFile f(D + "big2");
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  // Only the very last byte of big2 differs from big1.
  ASSERT_TRUE(f.seek(size - 1));
  ASSERT_EQ(f.write("!"), 1);
  f.close();
  EXPECT_FALSE(IdenticalFiles(D + "big1", D + "big2"));
}

TEST_F(FileFuncsTest, CopyFileKeepsModeAndTime)
{
  WriteFile(D + "src.sh", "#!/bin/sh\n");
  ASSERT_EQ(::chmod(QFile::encodeName(D + "src.sh").constData(), 0750), 0);
  // Access and modification times are both set to 1,000,000,000 seconds after the epoch.
  const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(D + "src.sh").constData(), old, 0), 0);
  ASSERT_TRUE(QDir().mkpath(D + "to"));
  // Copying into a folder keeps the name and carries over the mode bits 0750 and the modification
  // time.
  EXPECT_TRUE(CopyFile(D + "src.sh", D + "to", false));
  struct stat st;
  ASSERT_EQ(::stat(QFile::encodeName(D + "to/src.sh").constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  EXPECT_TRUE(
      SameDateTime(AsPath(D + "to/src.sh").GetTimeStamp(), AsPath(D + "src.sh").GetTimeStamp()));
  // FailIfExist keeps the existing file and says why in four lines.
  WriteFile(D + "other", "other");
  TDebugCapture debug;
  EXPECT_FALSE(CopyFile(D + "other", D + "to/src.sh", true));
  EXPECT_EQ(AsPath(D + "to/src.sh").Bytes(), QByteArray("#!/bin/sh\n"));
  ASSERT_EQ(debug.Lines.size(), 4);
  EXPECT_EQ(debug.Lines[0], QStringLiteral("Failed to copy:"));
  EXPECT_EQ(debug.Lines[1], QStringLiteral("  ") + D + "other");
  EXPECT_EQ(debug.Lines[2], QStringLiteral("  ") + D + "to/src.sh");
  // The code is printed as eight upper-case hex digits, followed by the system message.
  EXPECT_EQ(debug.Lines[3], QStringLiteral("Error 0x%1: %2")
                                .arg(QString::asprintf("%08X", EEXIST), ErrorMessage(EEXIST)));
  EXPECT_TRUE(CopyFile(D + "other", D + "to/src.sh", false));
  EXPECT_EQ(AsPath(D + "to/src.sh").Bytes(), QByteArray("other"));
  EXPECT_FALSE(CopyFile(D + "missing", D + "x", false));
  EXPECT_EQ(QDir(D + "to").entryList(QDir::Files | QDir::Hidden),
            QStringList{QStringLiteral("src.sh")}); // no half-written copies left
}

TEST_F(FileFuncsTest, CopyFileWithNamesNearTheLimit)
{
  WriteFile(D + "src", "data");
  const QString longName = D + QString(250, u'n') + ".txt"; // 254 bytes, the limit is 255
  EXPECT_TRUE(CopyFile(D + "src", longName, true));
  EXPECT_EQ(AsPath(longName).Bytes(), QByteArray("data"));
  // Copying again over the long name, without FailIfExist, also succeeds.
  EXPECT_TRUE(CopyFile(D + "src", longName, false));
}

TEST_F(FileFuncsTest, CopyFileWritesInPlaceWhereTheFolderRefusesNewNames)
{
  WriteFile(D + "src", "new contents");
  ASSERT_TRUE(QDir().mkpath(D + "locked"));
  WriteFile(D + "locked/dst", "old");
  // The folder belongs to someone else (or is read-only); the file may be written.
  if (::geteuid() == 0)
    ASSERT_EQ(::chown(QFile::encodeName(D + "locked/dst").constData(), 65534, 65534), 0);
  // As root, dst is given to user and group 65534, the ids the child switches to, so the child may
  // write it.
  Chmod(D, 0755);
  Chmod(D + "src", 0644);
  Chmod(D + "locked/dst", 0644);
  // As root, the folder stays owned by root with mode 0755, so the child cannot add names to it;
  // otherwise 0555 takes write access away from everyone.
  Chmod(D + "locked", ::geteuid() == 0 ? 0755 : 0555);
  const QString src = D + "src", dst = D + "locked/dst", other = D + "locked/other";
  // The copy succeeds only by writing into dst in place, and no other name is left behind in the
  // folder.
  EXPECT_EQ(AsOrdinaryUser([&] { return CopyFile(src, dst, false); }), std::optional(true));
  EXPECT_EQ(AsPath(dst).Bytes(), QByteArray("new contents"));
  EXPECT_EQ(QDir(D + "locked").entryList(QDir::Files | QDir::Hidden), QStringList{"dst"});
  // No new name can be made there, and an existing file is never replaced on request.
  EXPECT_EQ(AsOrdinaryUser([&] {
              TDebugCapture debug; // the refusal is reported as such
              // Lacking write access to the folder, the copy fails, and the fourth debug line ends
              // with the text for EACCES.
              return !CopyFile(src, other, false) && debug.Lines.size() == 4 &&
                     debug.Lines[3].endsWith(ErrorMessage(EACCES));
            }),
            std::optional(true));
  // With FailIfExist set, the existing dst is refused.
  EXPECT_EQ(AsOrdinaryUser([&] { return CopyFile(src, dst, true); }), std::optional(false));
  // Write access is restored so that the temporary folder can be removed.
  Chmod(D + "locked", 0755);
}

TEST(FileFuncsProgram, NamesOfTheProgram)
{
  // ProgName has no folder part, and EXECPATH ends with a slash, so the two join to the program's
  // file.
  EXPECT_EQ(ProgName(), QStringLiteral("support_FileFuncs_test"));
  EXPECT_TRUE(EXECPATH().endsWith(u'/'));
  EXPECT_TRUE(FileExists(EXECPATH() + ProgName()));
  EXPECT_EQ(FileFuncs::XPATH(), EXECPATH());
  EXPECT_EQ(SysFuncs::XPATH(), EXECPATH());
}

TEST(FileFuncsProgram, VersionBlockOfTheProgramItself)
{
  const TFileInfo info = GetFileInfo(ProgramFileName());
  EXPECT_EQ(info.CompanyName, QStringLiteral("Brightloom"));
  EXPECT_EQ(info.ProductName, QStringLiteral("Stampwise"));
  EXPECT_EQ(info.InternalName, QStringLiteral("support_FileFuncs_test"));
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$"))
                  .match(info.FileVersion)
                  .hasMatch())
      << info.FileVersion.toStdString();
  EXPECT_TRUE(info.FileVersion.startsWith(info.ProductVersion.left(2)));
  EXPECT_TRUE(info.SpecialBuild.isEmpty());
}

TEST(FileFuncsProgram, VersionBlockMissingOrDamaged)
{
  QTemporaryDir tmp;
  const QString text = tmp.path() + "/plain.txt";
  WriteFile(text, "not a program");
  // A text file and a missing file both throw EOSError.
  EXPECT_THROW(GetFileInfo(text), EOSError);
  EXPECT_THROW(GetFileInfo(tmp.path() + "/missing"), EOSError);
  // Damaged copies of the program: cut short or with a field overwritten, never a crash.
  QFile self(ProgramFileName());
  ASSERT_TRUE(self.open(QIODevice::ReadOnly));
  const QByteArray image = self.readAll();
  auto parse = [](const QByteArray& bytes) {
    TFileInfo info;
    // The reader returns empty past the end and a shorter block near the end, as a cut-short file
    // would.
    auto read = [&bytes](uint64_t off, uint64_t len) {
      return off > uint64_t(bytes.size()) ? QByteArray()
                                          : bytes.mid(qsizetype(off), qsizetype(len));
    };
    return ReadVersionBlock(read, uint64_t(bytes.size()), info);
  };
  EXPECT_TRUE(parse(image));
  // None of these cut lengths leaves a readable version block.
  for (qsizetype cut : {0, 4, 52, 63, 64, 1000}) EXPECT_FALSE(parse(image.left(cut))) << cut;
  // Bytes 0x20 to 0x3F are overwritten one at a time with each of three values; the result is
  // ignored, because only the absence of a crash is checked.
  for (qsizetype at = 0x20; at < 0x40; ++at)
    for (char v : {'\0', '\x7f', '\xff'}) {
      QByteArray damaged = image;
      damaged[at] = v;
      parse(damaged);
    }
}

TEST(FileFuncsValues, ProductVersionNormalisation)
{
  const std::pair<const char*, const char*> cases[] = {
      {"1.0.0.0", "1.0.0.0"}, {"2.3", "2.03"}, {"1.2.0", "1.20"},  {"1.25.0", "1.25"},
      {"1.5", "1.05"},        {"7", "7"},      {"1.2.3", "1.2.3"}, {"", ""}};
  // Per the table, 2.3 becomes 2.03 and 1.2.0 becomes 1.20, while four parts, one part, a nonzero
  // third part and an empty text stay as given.
  for (const auto& [in, out] : cases) EXPECT_EQ(NormaliseProductVersion(in), QString(out)) << in;
}

TEST(FileFuncsValues, SizeStr)
{
  // The C locale makes the decimal separator a point; it is set back at the end.
  QLocale::setDefault(QLocale::c());
  EXPECT_EQ(SizeStr(0), QStringLiteral("0 bytes"));
  EXPECT_EQ(SizeStr(1023), QStringLiteral("1023 bytes"));
  EXPECT_EQ(SizeStr(1024), QStringLiteral("1.00 Kb"));
  EXPECT_EQ(SizeStr(1536), QStringLiteral("1.50 Kb"));
  // The extra arguments set the decimals and the base: 1000 gives "MB", while the default base
  // gives "Kb".
  EXPECT_EQ(SizeStr(5000000, 1, 1000), QStringLiteral("5.0 MB"));
  EXPECT_EQ(SizeStr(-1), QStringLiteral("-1 bytes"));
  // INT64_MAX is just under 2^63, which is 8 × 2^60, so it rounds to 8 with no decimals.
  EXPECT_EQ(SizeStr(INT64_MAX, 0), QStringLiteral("8 Eb"));
  EXPECT_EQ(SizeStr(1023LL << 20, 1), QStringLiteral("1023.0 Mb"));
  EXPECT_THROW(SizeStr(1, 2, 1001), EArgumentException);
  QLocale::setDefault(QLocale(QLocale::German));
  EXPECT_EQ(SizeStr(1536), QStringLiteral("1,50 Kb"));
  QLocale::setDefault(QLocale::c());
}

TEST(FileFuncsValues, SameDateTime)
{
  // Builds a day number plus the fraction of that day for h:m:s.
  auto at = [](int day, int h, int m, int s) {
    return double(day) + (h * 3600 + m * 60 + s) / 86400.0;
  };
  const int d = 45000; // a day in 2023; day 45291 is 31 December 2023
  struct
  {
    double A, B;
    bool Same;
  } cases[] = {
      {at(d, 12, 0, 0), at(d, 12, 0, 2), true},        {at(d, 12, 0, 0), at(d, 12, 0, 3), false},
      {at(d, 12, 0, 0), at(d, 12, 1, 0), true},        {at(d, 12, 0, 0), at(d, 12, 0, 57), false},
      {at(d, 12, 0, 0), at(d, 12, 1, 2), true},        {at(d, 12, 0, 0), at(d, 12, 1, 3), false},
      {at(45291, 23, 0, 0), at(45292, 0, 0, 0), true}, {at(d, 1, 0, 0), at(d, 0, 0, 0), true},
      {at(d, 1, 0, 0), at(d, 23, 0, 0), false},        {at(d, 1, 0, 1), at(d, 0, 0, 0), false},
  };
  // Per the table, times up to 2 seconds apart match, and so do times one minute apart within 2
  // seconds. Times exactly one hour apart match, across midnight too, but one hour and one second
  // apart do not.
  for (const auto& c : cases) EXPECT_EQ(SameDateTime(c.A, c.B), c.Same) << c.A << " " << c.B;
  // Times an hour either side of midnight come out as midnight itself (23:00 on day d gives day d
  // + 1), and other times lose their fraction of a second.
  EXPECT_EQ(AdjustedTime(at(d, 23, 0, 0)), double(d + 1));
  EXPECT_EQ(AdjustedTime(at(d, 1, 0, 0)), double(d));
  EXPECT_EQ(AdjustedTime(at(d, 13, 5, 7) + 0.4 / 86400), at(d, 13, 5, 7));
}

TEST_F(FileFuncsTest, QuotedFileName)
{
  WriteFile(D + "a b.exe", "");
  struct
  {
    QString N;
    bool Quote;
    QString Out;
  } cases[] = {
      {"C:\\My Files\\a.exe", true, "\"C:\\My Files\\a.exe\""},
      {"C:\\Tools\\a.exe", true, "C:\\Tools\\a.exe"},
      {"C:\\My Files\\a.exe", false, "C:\\My Files\\a.exe"},
      {"/opt/x(1)/a", true, "\"/opt/x(1)/a\""},
      {D + "a b.exe", true, "\"" + D + "a b.exe\""},
      {"/opt/\u00e9/a", true, "/opt/\u00e9/a"},
  };
  // Per the table, a name is quoted only when Quote is set and the name holds a space or
  // parentheses; an accented letter alone causes no quoting.
  for (const auto& c : cases)
    EXPECT_EQ(QuotedFileName(c.N, true, c.Quote, true), c.Out) << c.N.toStdString();
  // ShortFileName leaves the name unchanged here.
  EXPECT_EQ(ShortFileName(D + "a b.exe"), D + "a b.exe");
}

TEST(FileFuncsValues, RandomFileName)
{
  const QRegularExpression withExt(QStringLiteral("^[A-Z]{8}\\.\\$\\$\\$$"));
  const QRegularExpression bare(QStringLiteral("^[A-Z]{8}$"));
  // The name is eight upper-case letters, followed by a dot and the extension when one is given;
  // length 0 gives an empty string.
  EXPECT_TRUE(withExt.match(RandomFileName(8, QStringLiteral("$$$"))).hasMatch());
  EXPECT_TRUE(bare.match(RandomFileName(8, QString())).hasMatch());
  EXPECT_EQ(RandomFileName(0, QString()), QString());
  // Two 20-letter names are expected to differ.
  EXPECT_NE(RandomFileName(20, QString()), RandomFileName(20, QString()));
}

} // namespace
