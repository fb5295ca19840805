/*
 * Tests for the pure rules that guard staging during an update. SafeRelativePath decides which
 * journal paths may be used below the installation. Prefix, LockName and Reserved set aside the
 * staging names a package may not use. LeftoverRefusal gets a list of entries (path, mode, owner)
 * and the running user, and returns an empty string only when the leftovers look like this
 * installation's own.
 */
#include "update/StagingRules.h"

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace Brightloom;

TEST(StagingRules, JournalPathsStayBelowTheInstallation)
{
  // Only non-empty relative paths pass where no part is empty, "." or ".."; dots inside a name are
  // allowed, and an embedded NUL is refused.
  const std::pair<QByteArray, bool> cases[] = {
      {"a", true},
      {"a/b/c.txt", true},
      {".hidden", true},
      {"a..b/..c", true},
      {"", false},
      {"/etc/passwd", false},
      {"//a", false},
      {"a//b", false},
      {"a/", false},
      {".", false},
      {"..", false},
      {"./a", false},
      {"a/./b", false},
      {"../a", false},
      {"a/..", false},
      {"a/../../b", false},
      {QByteArray("a\0/../b", 7), false},
  };
  for (const auto& [path, safe] : cases)
    EXPECT_EQ(Staging::SafeRelativePath(path), safe) << path.toStdString();
}

TEST(StagingRules, PackagesMayNotUseTheStagingNames)
{
  EXPECT_EQ(Staging::Prefix("prog"), QByteArray(".prog-update-"));
  EXPECT_TRUE(Staging::LockName("prog").startsWith(Staging::Prefix("prog")));
  // A name is reserved only if it starts with the full prefix, dash included: ".prog-update" and
  // "x.prog-update-1" are not reserved.
  const std::pair<QByteArray, bool> cases[] = {
      {".prog-update-", true},     {".prog-update-1a2b", true},
      {".prog-update-lock", true}, {"prog", false},
      {".prog-updater", false},    {".prog-update", false},
      {"x.prog-update-1", false},  {".other-update-1", false},
      {"..prog-update-1", false},
  };
  for (const auto& [name, reserved] : cases)
    EXPECT_EQ(Staging::Reserved(name, "prog"), reserved) << name.toStdString();
}

TEST(StagingRules, OnlyAnInstallsOwnLeftoversAreTrusted)
{
  const uid_t root = 0, user = 1000;
  // The entry with an empty path is the staging folder itself; root owns it and is also the
  // running user passed in.
  const std::vector<Staging::TEntry> own = {
      {"", S_IFDIR | 0700, root},
      {"journal", S_IFREG | 0600, root},
      {"package", S_IFREG | 0600, root},
      {"backup", S_IFDIR | 0700, root},
      {"backup/12", S_IFREG | 0640, user}, // a kept file keeps its owner
      {"files", S_IFDIR | 0700, root},
      {"files/sub", S_IFDIR | 0755, root},
      {"files/sub/x.txt", S_IFREG | 0644, user},
  };
  // The trusted layout gives an empty string, meaning no refusal.
  EXPECT_EQ(Staging::LeftoverRefusal(own, root), QString());
  const struct
  {
    const char* name;
    std::function<void(std::vector<Staging::TEntry>&)> change;
    // The running user given to LeftoverRefusal; 0 matches the owner of the trusted layout, and
    // one case passes 4321.
    uid_t owner = 0;
  } cases[] = {
      {"the folder is another user's", [&](auto& v) { v[0].Owner = user; }},
      {"the folder is not the running user's", [](auto&) {}, 4321},
      {"the folder is open to its group", [](auto& v) { v[0].Mode = S_IFDIR | 0750; }},
      {"the folder is sticky", [](auto& v) { v[0].Mode = S_IFDIR | 01700; }},
      {"the folder is a link", [](auto& v) { v[0].Mode = S_IFLNK | 0777; }},
      {"no folder", [](auto& v) { v.erase(v.begin()); }},
      {"the journal is another user's", [&](auto& v) { v[1].Owner = user; }},
      {"the journal is a link", [](auto& v) { v[1].Mode = S_IFLNK | 0777; }},
      {"a link among the files",
       [](auto& v) {
         // A link or FIFO is refused anywhere, even deep below "files".
         v.push_back({"files/sub/l", S_IFLNK | 0777, 0});
       }},
      {"a FIFO among the files",
       [](auto& v) {
         v.push_back({"files/f", S_IFIFO | 0600, 0});
       }},
      {"a foreign entry",
       [](auto& v) {
         v.push_back({"evil", S_IFREG | 0600, 0});
       }},
      {"a foreign folder",
       [](auto& v) {
         v.push_back({"other", S_IFDIR | 0700, 0});
       }},
      {"a kept file without a number",
       [](auto& v) {
         // Kept files under "backup" must be plain files with number names.
         v.push_back({"backup/x1", S_IFREG | 0600, 0});
       }},
      {"a folder among the kept files",
       [](auto& v) {
         v.push_back({"backup/3", S_IFDIR | 0700, 0});
       }},
      {"the files are a file", [](auto& v) { v[5].Mode = S_IFREG | 0600; }},
  };
  for (const auto& c : cases) {
    // Each case changes a fresh copy of the trusted list, so every refusal comes from that one
    // change alone.
    std::vector<Staging::TEntry> entries = own;
    c.change(entries);
    EXPECT_NE(Staging::LeftoverRefusal(entries, c.owner), QString()) << c.name;
  }
}
