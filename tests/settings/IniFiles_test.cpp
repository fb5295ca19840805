/*
 * Tests TSettingsIniFile against real files in a temporary folder. Values go to disk at once and a
 * fresh instance reads them back, as another process would. The integer, colour, bool and
 * directory readers accept certain spellings and fall back to defaults otherwise, and a file that
 * does not parse is kept aside. The store's location and the shared DefaultINI follow the program
 * name and XDG_CONFIG_HOME. The ReadDirectory cases hook EnvironmentFuncs::FolderQuery so that
 * folder tokens expand into a temporary tree.
 */
#include "settings/EnvironmentFuncs.h"
#include "settings/IniFiles.h"
#include "settings/Persistence.h"
#include "support/FileFuncs.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Brightloom;

namespace {
class IniFilesTest : public ::testing::Test
{
protected:
  // tmp must be declared before file and ini, since members are built in declaration order and
  // file is made from tmp's path.
  QTemporaryDir tmp;
  // The Brightloom subfolder does not exist yet, so the first write has to create it.
  QString file = tmp.filePath(QStringLiteral("Brightloom/Stampwise.conf"));
  TSettingsIniFile ini{file};

  QByteArray FileText()
  {
    QFile f(file);
    // Empty when the file is missing or cannot be opened.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  void WriteFile(const QByteArray& bytes)
  {
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    // ASSERT here ends only this helper, not the calling test.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
};
} // namespace

TEST_F(IniFilesTest, MissingValuesGiveDefaultsAndWritesReachTheFileAtOnce)
{
  EXPECT_EQ(ini.ReadString("CONFIG", "LoadDir", "def"), u"def");
  EXPECT_EQ(ini.ReadInteger("CONFIG", "BrushSize", 42), 42);
  // Reading missing values leaves no file behind.
  EXPECT_FALSE(QFile::exists(file));

  ini.WriteString("CONFIG", "Name", "a, b");
  ini.WriteInteger("CONFIG", "BrushSize", -7);
  WriteRegistry(&ini, "CONFIG.1920x1080", "MainFormPos", "2:100,50,1280,900,MAX");
  ASSERT_TRUE(QFile::exists(file));

  // A second instance on the same path sees every write, so each one was on disk when its call
  // returned.
  TSettingsIniFile other(file); // what another process would see now
  EXPECT_EQ(other.ReadString("CONFIG", "Name", ""), u"a, b");
  EXPECT_EQ(other.ReadInteger("CONFIG", "BrushSize", 0), -7);
  EXPECT_EQ(ReadRegistry(&other, "CONFIG.1920x1080", "MainFormPos", ""), u"2:100,50,1280,900,MAX");
  EXPECT_EQ(other.ReadString("CONFIG.1920x1080", "Missing", "x"), u"x");
}

TEST_F(IniFilesTest, ReadIntegerTakesIntegerTextOnly)
{
  // Hex is written as $1F or 0x10. Words, fractions, a value beyond int range and a comma list all
  // give the default, while ReadString still returns the raw text.
  WriteFile("[S]\na=12\nb=$1F\nc=0x10\nd=twelve\ne=1.5\nf=99999999999\ng=1,2\n");
  TSettingsIniFile store(file);
  const std::pair<const char*, int> cases[] = {{"a", 12}, {"b", 31}, {"c", 16}, {"d", -1},
                                               {"e", -1}, {"f", -1}, {"g", -1}};
  for (auto [item, want] : cases) EXPECT_EQ(store.ReadInteger("S", item, -1), want) << item;
  EXPECT_EQ(store.ReadString("S", "g", ""), u"1,2");
}

TEST_F(IniFilesTest, ColoursAreStoredWithoutTheirPrefixAndReadBack)
{
  const std::pair<TColor, const char*> cases[] = {{255, "Red"},
                                                  {0x808080, "Gray"},
                                                  {0x00FFFF, "Yellow"},
                                                  {0x123456, "$00123456"},
                                                  {0x00804020, "$00804020"},
                                                  {clNone, "None"},
                                                  {int32_t(0xFF00000F), "BtnFace"}};
  // Named colours are stored without cl; others are stored as $ plus eight hex digits in the
  // value's byte order. 255 is red, so 0x00FFFF is red plus green, Yellow.
  for (auto [color, text] : cases) {
    ini.WriteColor("CONFIG", "Color", color);
    EXPECT_EQ(ini.ReadString("CONFIG", "Color", ""), QString::fromLatin1(text));
    EXPECT_EQ(ini.ReadColor("CONFIG", "Color", 1), color);
  }
}

TEST_F(IniFilesTest, ReadColorAddsClUnlessTheTextHasAPrefix)
{
  // $ and 0x read the value's byte order while # reads red first, so "$000000FF", "#ff0000" and
  // "#F00" are all 255.
  for (const char* text : {"red", "Red", "clRed", "0x0000FF", "$000000FF", "#ff0000", "#F00"}) {
    ini.WriteString("CONFIG", "Color", text);
    EXPECT_EQ(ini.ReadColor("CONFIG", "Color", 7), 255) << text;
  }
  // Empty text and a missing value give the default rather than raising.
  ini.WriteString("CONFIG", "Color", "");
  EXPECT_EQ(ini.ReadColor("CONFIG", "Color", 7), 7);
  EXPECT_EQ(ini.ReadColor("CONFIG", "Nothing", 7), 7);
  // Plain decimals, unknown names, 0X and CLRED raise EConvertError. The name itself matches in
  // lower or mixed case, but these prefixes are recognised only as spelt above.
  for (const char* text : {"255", "Crimsonish", "0X0000FF", "CLRED"}) {
    ini.WriteString("CONFIG", "Color", text);
    EXPECT_THROW(ini.ReadColor("CONFIG", "Color", 7), EConvertError) << text;
  }
}

TEST_F(IniFilesTest, ReadBoolTakesNumbersAndTrueFalse)
{
  const std::pair<const char*, int> cases[] = {
      {"true", 1},  {"TRUE", 1}, {"True", 1}, {"1", 1},    {"-1", 1}, {"0.5", 1},   {"False", 0},
      {"false", 0}, {"0", 0},    {"0.0", 0},  {"yes", -1}, {"", -1},  {"Truex", -1}};
  // Each text is tried with both defaults, which tells a parsed value apart from the default. Any
  // nonzero number, even 0.5 or -1, is true; "yes", "" and "Truex" give the default.
  for (auto [text, want] : cases)
    for (bool def : {false, true}) {
      ini.WriteString("CONFIG", "Flag", text);
      EXPECT_EQ(ini.ReadBool("CONFIG", "Flag", def), want < 0 ? def : want == 1) << text;
    }
  EXPECT_TRUE(ini.ReadBool("CONFIG", "Missing", true));
  // Bools are written as True and False, spelt exactly so.
  ini.WriteBool("CONFIG", "Flag", true);
  EXPECT_EQ(ini.ReadString("CONFIG", "Flag", ""), u"True");
  ini.WriteBool("CONFIG", "Flag", false);
  EXPECT_EQ(ini.ReadString("CONFIG", "Flag", ""), u"False");
}

TEST_F(IniFilesTest, AFileThatDoesNotParseGivesDefaultsAndIsKeptAside)
{
  const QByteArray garbage("\x01\x02\xff\xfe garbage\n[[[\n===\n[CONFIG]\nA=1\n[broken\n", 40);
  WriteFile(garbage);
  TSettingsIniFile store(file);
  EXPECT_EQ(store.ReadString("CONFIG", "Missing", "d"), u"d");
  EXPECT_EQ(store.ReadInteger("Other", "X", 5), 5);
  // After a write, the unparsable bytes sit unchanged in a .bad file beside the store, and a fresh
  // instance reads the new value.
  store.WriteString("CONFIG", "B", "2");
  QFile bad(file + ".bad");
  ASSERT_TRUE(bad.open(QIODevice::ReadOnly));
  EXPECT_EQ(bad.readAll(), garbage);
  TSettingsIniFile again(file);
  EXPECT_EQ(again.ReadString("CONFIG", "B", ""), u"2");
}

TEST_F(IniFilesTest, AWriteThatCannotReachTheFileRaises)
{
  // A plain file named notadir stands where the store's folder should be, so that folder cannot be
  // made.
  QFile blocker(tmp.filePath("notadir"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  TSettingsIniFile store(tmp.filePath("notadir/Stampwise.conf"));
  EXPECT_EQ(store.ReadString("CONFIG", "A", "d"), u"d");
  // Reads still give defaults; only the write reports the failure, as EInOutError.
  EXPECT_THROW(store.WriteString("CONFIG", "A", "1"), EInOutError);
}

TEST(StoreLocation, BranchAndFileFollowTheProgramName)
{
  // The branch is a registry-style path. Here Brightloom and Stampwise become the folder and the
  // .conf file under XDG_CONFIG_HOME.
  EXPECT_EQ(BranchName("Stampwise"), u"\\Software\\Brightloom\\Stampwise");
  qputenv("XDG_CONFIG_HOME", "/tmp/cfg-home");
  EXPECT_EQ(StoreFileName(BranchName("Stampwise")), u"/tmp/cfg-home/Brightloom/Stampwise.conf");
  // Unset again so later tests see the normal config home.
  qunsetenv("XDG_CONFIG_HOME");
}

TEST(StoreLocation, DefaultINIIsMadeOnceOnTheProgramsBranch)
{
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
  // Clearing SettingsINI first makes DefaultINI build a store under this temporary home rather
  // than hand back one from an earlier test.
  SettingsINI = nullptr;
  TCustomIniFile* ini = DefaultINI();
  EXPECT_EQ(DefaultINI(), ini);
  ini->WriteString("CONFIG", "X", "1");
  const QStringList files =
      QDir(home.filePath("Brightloom")).entryList(QStringList("*.conf"), QDir::Files);
  EXPECT_EQ(files.size(), 1);
  // The test deletes the shared store and clears the pointer, so no later test gets one pointing
  // into the removed home.
  delete SettingsINI;
  SettingsINI = nullptr;
  qunsetenv("XDG_CONFIG_HOME");
}

namespace {
class ReadDirectoryTest : public IniFilesTest
{
protected:
  // A second temporary tree holds the folders the stored paths point into; the inherited ini stays
  // in tmp.
  QTemporaryDir root;
  QString Dir(const QString& rel) { return root.path() + u'/' + rel; }
  void SetUp() override
  {
    QDir().mkpath(Dir("Photos/2019"));
    // The cache is cleared before the hook is set, so no folder answered earlier is reused. It is
    // cleared again in TearDown so these answers do not leak into other tests.
    EnvironmentFuncs::ClearFolderCache();
    // Only id 39 answers, with the Photos folder and its trailing slash; every other id gives
    // empty text.
    EnvironmentFuncs::FolderQuery = [this](int csidl) {
      return csidl == 39 ? Dir("Photos/") : QString();
    };
  }
  void TearDown() override
  {
    EnvironmentFuncs::FolderQuery = nullptr;
    EnvironmentFuncs::ClearFolderCache();
  }
};
} // namespace

TEST_F(ReadDirectoryTest, WalksUpToTheNearestExistingFolder)
{
  const QString def = Dir("Photos/");
  const struct
  {
    QString stored, want;
  } cases[] = {
      {Dir("Photos/2019/Trip/Day1/"), Dir("Photos/2019/")},
      {Dir("Photos/2019/"), Dir("Photos/2019/")},
      {"%MYPICTURES%/2019/Trip", Dir("Photos/2019/")},
      {"%PICTURES%/2019", Dir("Photos/2019/")},
      {"Photos", def}, // no parent: the default
      // volumes that are not mounted: like a missing drive, the default
      {"/media/nobody-here/USB Stick/Photos/", def},
      {"/run/media/nobody-here/USB/x", def},
      {"/mnt/no-such-volume/x/", def},
      {"/no-such-top-folder/x/", def},
      {"%NO_SUCH_THING%/x/", def}, // unexpanded reference ending at a relative name
      {"  ", def},
  };
  // A missing folder walks up to its nearest existing parent and comes back with a trailing slash;
  // %MYPICTURES% and %PICTURES% both expand to the hooked folder. These give the default instead
  // of a folder above them: a relative name, blank text, an unknown reference, a top folder that
  // does not exist, or a path on an absent volume under /media, /run/media or /mnt.
  for (const auto& c : cases) {
    ini.WriteString("CONFIG", "LoadDir", c.stored);
    EXPECT_EQ(ini.ReadDirectory("CONFIG", "LoadDir", def), c.want) << c.stored.toStdString();
  }
  EXPECT_EQ(ini.ReadDirectory("CONFIG", "Missing", ""), u"");
  // The default is resolved too: %MYPICTURES%/gone/ walks up to Photos/.
  EXPECT_EQ(ini.ReadDirectory("CONFIG", "Missing", "%MYPICTURES%/gone/"), def);
}

TEST_F(ReadDirectoryTest, AFolderThatDisappearsGivesItsNearestParent)
{
  ASSERT_TRUE(QDir().mkpath(Dir("Photos/2019/Trip")));
  ini.WriteDirectory("CONFIG", "LoadDir", Dir("Photos/2019/Trip"));
  // Written without a slash, the folder reads back with one.
  EXPECT_EQ(ini.ReadDirectory("CONFIG", "LoadDir", "/"), Dir("Photos/2019/Trip/"));
  ASSERT_TRUE(QDir(Dir("Photos/2019/Trip")).removeRecursively());
  EXPECT_EQ(ini.ReadDirectory("CONFIG", "LoadDir", "/"), Dir("Photos/2019/"));
  // A default that is gone with its volume falls back to the program's folder.
  EXPECT_EQ(ini.ReadDirectory("CONFIG", "Missing", "/media/nobody-here/USB/"), FileFuncs::XPATH());
}

TEST_F(ReadDirectoryTest, WriteDirectoryStoresTheFolderToken)
{
  // A path inside the hooked folder is stored as the token plus the rest, so reading it expands to
  // wherever the query then points.
  ini.WriteDirectory("CONFIG", "LoadDir", Dir("Photos/2019"));
  EXPECT_EQ(ini.ReadString("CONFIG", "LoadDir", ""), u"%MYPICTURES%/2019/");
  EXPECT_EQ(ini.ReadDirectory("CONFIG", "LoadDir", ""), Dir("Photos/2019/"));
}
