/*
 * Tests the folder table and the environment-expansion functions. The fixture swaps the folder
 * query for a lookup into a hash, so each test decides which folders resolve and counts how often
 * the query runs. GetFolderPath caches non-empty answers per row. EncodeDir replaces a leading
 * whole folder with its %NAME% token, and DecodeDir turns tokens and $(NAME) references back into
 * paths. ExpandEnvironmentVariable expands both forms from a TLookup and leaves unknown names and
 * self-references in place.
 */
#include "settings/EnvironmentFuncs.h"
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Brightloom;

namespace {
// A controlled folder table: only the rows the test names resolve.
class FolderTableTest : public ::testing::Test
{
protected:
  // Answers for the query, keyed by the folder id passed in; any id not set here resolves to an
  // empty string.
  QHash<int, QString> folders;
  // Counts query calls, so a test can tell a cached path from a fresh lookup.
  int queries = 0;
  void SetUp() override
  {
    // Clearing before the query is installed keeps paths cached by an earlier test from hiding
    // this test's table.
    EnvironmentFuncs::ClearFolderCache();
    EnvironmentFuncs::FolderQuery = [this](int csidl) {
      ++queries;
      return folders.value(csidl);
    };
  }
  void TearDown() override
  {
    // The hook captures this fixture, so it is reset before the fixture goes away, and the cache
    // is cleared so its paths do not leak into the next test.
    EnvironmentFuncs::FolderQuery = nullptr;
    EnvironmentFuncs::ClearFolderCache();
  }
};

// Builds a TLookup from literal name and value pairs for the expansion tests.
TLookup MakeLookup(std::initializer_list<std::pair<const char*, const char*>> entries)
{
  TLookup l;
  for (auto [k, v] : entries) l.AddOrSetValue(k, v);
  return l;
}
} // namespace

TEST(FolderTable, IndexFindsTheFirstRow)
{
  // Pairs of folder id and expected first row; ids with no row, here 0, 99 and -1, give 0.
  const std::pair<int, int> cases[] = {{37, 1},  {36, 2}, {26, 5}, {39, 12}, {5, 13},
                                       {43, 15}, {0, 0},  {99, 0}, {-1, 0}};
  for (auto [csidl, row] : cases) EXPECT_EQ(FolderPathIndex(csidl), row) << csidl;
  EXPECT_EQ(QString::fromUtf16(FolderPathRows[15].Name), u"PICTURES");
}

TEST_F(FolderTableTest, PathsAreCachedPerRowButEmptyAnswersAskAgain)
{
  folders[39] = "/home/ann/Pictures";
  EXPECT_EQ(EnvironmentFuncs::GetFolderPath(39), u"/home/ann/Pictures/");
  EXPECT_EQ(EnvironmentFuncs::GetFolderPath(39), u"/home/ann/Pictures/");
  // The second call is answered from the cache, so the query ran once.
  EXPECT_EQ(queries, 1);
  EXPECT_EQ(EnvironmentFuncs::GetFolderPath(26), u"");
  EXPECT_EQ(EnvironmentFuncs::GetFolderPath(26), u"");
  // An empty answer is not cached: each of the two calls for 26 queries again, taking the count
  // from 1 to 3.
  EXPECT_EQ(queries, 3);
}

TEST_F(FolderTableTest, EncodeDirReplacesTheFirstMatchingWholeFolder)
{
  folders[39] = "/home/ann/Pictures/";
  folders[5] = "/home/ann/Documents";
  folders[38] = "/opt/";
  folders[43] = "/opt/common";
  // Only a whole folder matches, so Pictures2 and lower-case pictures stay as given; every result
  // ends with a separator.
  const std::pair<const char*, const char*> cases[] = {
      {"/home/ann/Pictures/Trips", "%MYPICTURES%/Trips/"},
      {"/home/ann/Pictures", "%MYPICTURES%/"},
      {"/home/ann/Documents/a/b/", "%PERSONAL%/a/b/"},
      {"/opt/common/x", "%PROGRAM_FILES%/common/x/"}, // row 14 before row 15
      {"/home/ann/Pictures2/x", "/home/ann/Pictures2/x/"},
      {"/home/ann/pictures/x", "/home/ann/pictures/x/"},
      {"/srv/data", "/srv/data/"},
  };
  for (auto [dir, want] : cases) EXPECT_EQ(EncodeDir(dir), QString::fromLatin1(want)) << dir;
}

TEST_F(FolderTableTest, DecodeDirResolvesTokensReferencesAndExistingFolders)
{
  QTemporaryDir tmp;
  QDir().mkpath(tmp.filePath("Tools"));
  folders[26] = tmp.path();
  folders[5] = "/home/ann/Documents/";
  qputenv("SW_TEST_ROOT", tmp.path().toLocal8Bit());
  // Token names match in any case, a missing separator after a token is supplied, and existing
  // folders come back with ".." resolved and a trailing separator, while paths that do not exist
  // keep the decoded text.
  const std::pair<QString, QString> cases[] = {
      {"%appdata%Tools", tmp.path() + "/Tools/"},
      {"%APPDATA%/Tools/", tmp.path() + "/Tools/"},
      {"%PERSONAL%", "/home/ann/Documents"},
      {"%PERSONAL%/x", "/home/ann/Documents/x"},
      {"%COOKIES%/x", "/x"}, // a folder with no counterpart decodes to nothing
      {"$(SW_TEST_ROOT)/Tools", tmp.path() + "/Tools/"},
      {"%SW_TEST_ROOT%/Tools/../Tools", tmp.path() + "/Tools/"},
      {"%NO_SUCH_NAME%/x", "%NO_SUCH_NAME%/x"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(DecodeDir(text), want) << text.toStdString();
  qunsetenv("SW_TEST_ROOT");
}

TEST_F(FolderTableTest, EncodeThenDecodeGivesTheFolderBack)
{
  QTemporaryDir tmp;
  folders[39] = tmp.path();
  // A space and percent signs in a subfolder must survive the round trip without being read as
  // tokens.
  for (const char* sub : {"a", "a/b c", "2019%x%"}) {
    const QString dir = tmp.path() + "/" + sub;
    QDir().mkpath(dir);
    EXPECT_EQ(DecodeDir(EncodeDir(dir)), dir + "/") << sub;
  }
  // This folder shares the text prefix of the table's folder but is not inside it, so it stays
  // unencoded and still comes back.
  QDir().mkpath(tmp.path() + "2");
  EXPECT_EQ(DecodeDir(EncodeDir(tmp.path() + "2")), tmp.path() + "2/");
}

TEST(ExpandEnvironmentVariable, ExpandsBothFormsAndLeavesUnknownNames)
{
  const TLookup l = MakeLookup({{"WINDOWS", "/win/"},
                                {"Home", "/home/ann"},
                                {"A", "$(B)x"},
                                {"B", "%HOME%"},
                                {"EMPTY", ""}});
  // Names match in any case, and expansion repeats on the result: $(A) gives $(B)x, then %HOME%x,
  // then /home/annx.
  const std::pair<const char*, const char*> cases[] = {
      {"$(WINDOWS)/System32", "/win/System32"}, // the doubled separator goes
      {"X%WINDOWS%/y", "X/win//y"},             // ... but not in the % form
      {"%NO_SUCH_NAME%", "%NO_SUCH_NAME%"},
      {"$(no such)", "$(no such)"},
      {"$(home)/%home%", "/home/ann//home/ann"},
      {"$(A)", "/home/annx"},
      {"a%EMPTY%b$(EMPTY)c", "abc"},
      {"%%", "%%"},
      {"$(", "$("},
      {"$(WINDOWS", "$(WINDOWS"},
      {"%A", "%A"},
      {"100% of %HOME%", "100% of /home/ann"}, // "% of %" is unknown, the scan moves on
      {"$(HOME)$(HOME)", "/home/ann/home/ann"},
  };
  for (auto [text, want] : cases)
    EXPECT_EQ(ExpandEnvironmentVariable(l, text), QString::fromLatin1(want)) << text;
}

TEST(ExpandEnvironmentVariable, SelfReferencesStayUnexpandedAndEnd)
{
  const TLookup l = MakeLookup({{"SELF", "x$(SELF)"},
                                {"P", "%Q%"},
                                {"Q", "<%P%>"},
                                {"R", "$(S)"},
                                {"S", "$(T)"},
                                {"T", "$(S)"}});
  // A name met again inside its own expansion is left as text and expansion stops; R leads to S, T
  // and S again, so $(S) remains.
  EXPECT_EQ(ExpandEnvironmentVariable(l, "$(SELF)"), u"x$(SELF)");
  EXPECT_EQ(ExpandEnvironmentVariable(l, "%P%"), u"<%P%>");
  EXPECT_EQ(ExpandEnvironmentVariable(l, "%Q%"), u"<%Q%>");
  EXPECT_EQ(ExpandEnvironmentVariable(l, "$(R)"), u"$(S)");
  EXPECT_EQ(ExpandEnvironmentVariable(l, "$(SELF)$(SELF)"), u"x$(SELF)x$(SELF)");
}

TEST_F(FolderTableTest, GetEnvironmentHasFoldersAndTheEnvironmentExpanded)
{
  folders[39] = "/home/ann/Pictures";
  qputenv("SW_TEST_PICS", "$(MYPICTURES)Trips");
  qputenv("PERSONAL", "/override");
  qputenv("SW_TEST_LOOP", "a%SW_TEST_LOOP%");
  // A process variable overrides a folder of the same name, values are expanded against the
  // others, and a self-reference expands once, giving aa%SW_TEST_LOOP%.
  const TLookup env = GetEnvironment();
  QString v;
  ASSERT_TRUE(env.TryGetValue("mypictures", v));
  EXPECT_EQ(v, u"/home/ann/Pictures/");
  ASSERT_TRUE(env.TryGetValue("SW_TEST_PICS", v));
  EXPECT_EQ(v, u"/home/ann/Pictures/Trips");
  ASSERT_TRUE(env.TryGetValue("PERSONAL", v));
  EXPECT_EQ(v, u"/override");
  ASSERT_TRUE(env.TryGetValue("SW_TEST_LOOP", v));
  EXPECT_EQ(v, u"aa%SW_TEST_LOOP%");
  ASSERT_TRUE(env.TryGetValue("SYSTEM", v));
  EXPECT_EQ(v, u"");
  EXPECT_EQ(ExpandEnvironmentVariable("$(SW_TEST_PICS)/2019"), u"/home/ann/Pictures/Trips/2019");
  for (const char* n : {"SW_TEST_PICS", "PERSONAL", "SW_TEST_LOOP"}) qunsetenv(n);
}
