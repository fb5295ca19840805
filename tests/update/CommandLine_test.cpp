/*
 * Tests the command-line parser: positional parameters and quoting, switches with values, boolean
 * and bare switches, single-letter switches, rebuilding a command line, and the global parser
 * built from argv. Parms holds the program file first and then the positional parameters. That is
 * why the tests compare Parms.mid(1), and why ParamCount excludes the program. Switch names are
 * matched without regard to case.
 */
#include "update/CommandLine.h"
#include <gtest/gtest.h>

using namespace Brightloom;

namespace {
// A one-character string that ParamStr returns for a switch given with no value, as /ELEVATED
// shows.
const QString Code1 = QString(QChar(1));
}

TEST(CommandLineParser, PositionalParametersAndQuoting)
{
  const struct
  {
    QString text;
    QStringList params;
  } cases[] = {
      {QString(), {}},
      {QStringLiteral("   "), {}},
      {QStringLiteral("\"a b\" c"), {QStringLiteral("a b"), QStringLiteral("c")}},
      {QStringLiteral("\"ab\"cd"), {QStringLiteral("abcd")}},
      {QStringLiteral("\"abc"), {QStringLiteral("abc ")}},
      {QStringLiteral("\""), {}},
      {QStringLiteral("\"\" x"), {QString(), QStringLiteral("x")}},
      {QStringLiteral("a/b c"), {QStringLiteral("ab"), QStringLiteral("c")}},
      {QStringLiteral("=x -y +z"),
       {QStringLiteral("=x"), QStringLiteral("-y"), QStringLiteral("+z")}},
      {QStringLiteral("ab\"c d\"e"), {QStringLiteral("abc de")}},
  };
  // An unclosed quote runs to the end and keeps a trailing space. A lone quote gives nothing, an
  // empty pair of quotes is an empty parameter, and a slash inside a word is dropped.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    TCommandLineParser p(c.text);
    EXPECT_EQ(p.ParamCount(), c.params.size());
    EXPECT_EQ(p.Parms.mid(1), c.params);
    EXPECT_EQ(p.ParamStr(0), RunningProgramFile());
    EXPECT_FALSE(p.ParamStr(0).isEmpty());
    // An index past the last parameter falls back to the given default.
    EXPECT_EQ(p.ParamStr(unsigned(c.params.size() + 1), QStringLiteral("def")),
              QStringLiteral("def"));
  }
}

TEST(CommandLineParser, SwitchForms)
{
  const struct
  {
    QString text, name, value;
    int boolean; // -1 absent, 0 false, 1 true
  } cases[] = {
      {QStringLiteral("/AUTOUPDATE=\"C:\\Program Files\\X.exe\""), QStringLiteral("AUTOUPDATE"),
       QStringLiteral("C:\\Program Files\\X.exe"), -1},
      {QStringLiteral("/autoupdate:\"C:\\Program Files\\X.exe\""), QStringLiteral("AUTOUPDATE"),
       QStringLiteral("C:\\Program Files\\X.exe"), -1},
      {QStringLiteral("/AutoUpdate=C:\\X.exe"), QStringLiteral("autoupdate"),
       QStringLiteral("C:\\X.exe"), -1},
      {QStringLiteral("/A=\"x y\""), QStringLiteral("A"), QStringLiteral("x y"), -1},
      {QStringLiteral("/ELEVATED"), QStringLiteral("Elevated"), Code1, 1},
      {QStringLiteral("/X+"), QStringLiteral("X"), QStringLiteral("+"), 1},
      {QStringLiteral("/X-"), QStringLiteral("x"), QStringLiteral("-"), 0},
      {QStringLiteral("/A="), QStringLiteral("A"), QString(), -1},
      {QStringLiteral("/A:"), QStringLiteral("A"), QString(), -1},
      {QStringLiteral("/A=x/y"), QStringLiteral("A"), QStringLiteral("xy"), -1},
      {QStringLiteral("/A=\"x y"), QStringLiteral("A"), QStringLiteral("x y "), -1},
      {QStringLiteral("/ä=1"), QStringLiteral("ä"), QStringLiteral("1"), -1},
  };
  // Names match in any case, and = and : both separate a value. A trailing + or - makes a boolean
  // switch, and an empty value reads as absent.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    TCommandLineParser p(c.text);
    // Switches never count as positional parameters.
    EXPECT_EQ(p.ParamCount(), 0);
    EXPECT_EQ(p.ParamStr(c.name, QStringLiteral("absent")),
              c.value.isEmpty() ? QStringLiteral("absent") : c.value);
    // A switch with a value is not listed among Switches. For boolean switches the default passed
    // is the opposite of the expected result, so a pass proves the switch was read.
    if (c.boolean < 0)
      EXPECT_TRUE(p.Switches().isEmpty());
    else
      EXPECT_EQ(p.Switch(c.name, c.boolean == 0), c.boolean == 1);
  }
}

TEST(CommandLineParser, BareSwitchAndThreeTextForm)
{
  TCommandLineParser p(QStringLiteral("/ELEVATED /AUTOUPDATE=x file"));
  EXPECT_TRUE(p.Switch(QStringLiteral("ELEVATED")));
  EXPECT_EQ(p.ParamStr(QStringLiteral("ELEVATED")), Code1);
  // With three texts, ParamStr gives the third for a bare switch, the value for a switch that has
  // one, and the second when the switch is absent.
  EXPECT_EQ(p.ParamStr(QStringLiteral("ELEVATED"), QStringLiteral("d"), QStringLiteral("e")),
            QStringLiteral("e"));
  EXPECT_EQ(p.ParamStr(QStringLiteral("AUTOUPDATE"), QStringLiteral("d"), QStringLiteral("e")),
            QStringLiteral("x"));
  EXPECT_EQ(p.ParamStr(QStringLiteral("MISSING"), QStringLiteral("d"), QStringLiteral("e")),
            QStringLiteral("d"));
  EXPECT_EQ(p.Parm(1), QStringLiteral("file"));
  EXPECT_EQ(p.Parm(QStringLiteral("autoupdate")), QStringLiteral("x"));
  // Params lists every switch name in order; Switches lists only those without a value.
  EXPECT_EQ(p.Params(), (QStringList{QStringLiteral("ELEVATED"), QStringLiteral("AUTOUPDATE")}));
  EXPECT_EQ(p.Switches(), QStringList{QStringLiteral("ELEVATED")});
}

TEST(CommandLineParser, SlashEndsASwitchName)
{
  // The second slash ends switch A, which stays bare, and B becomes a positional parameter.
  TCommandLineParser p(QStringLiteral("/A/B"));
  EXPECT_TRUE(p.Switch(QStringLiteral("A")));
  EXPECT_EQ(p.ParamStr(QStringLiteral("A"), QStringLiteral("none")), QStringLiteral("none"));
  EXPECT_EQ(p.Parms.mid(1), QStringList{QStringLiteral("B")});
}

TEST(CommandLineParser, SingleCharParmParsesAgainAndKeepsEarlierEntries)
{
  // Parsed at first as switch DC with the text after the colon as its value.
  TCommandLineParser p(QStringLiteral("/dC:\\Temp x"));
  EXPECT_EQ(p.ParamStr(QStringLiteral("DC")), QStringLiteral("\\Temp"));
  // Marking d as a one-letter switch, in either case, records one upper-case D. D then takes the
  // rest of the token, while the earlier DC entry stays.
  p.SingleCharParm(QLatin1Char('d'));
  p.SingleCharParm(QLatin1Char('D'));
  EXPECT_EQ(p.SingleCharParms, QStringLiteral("D"));
  EXPECT_EQ(p.ParamStr(QStringLiteral("D")), QStringLiteral("C:\\Temp"));
  EXPECT_EQ(p.ParamStr(QStringLiteral("DC")), QStringLiteral("\\Temp"));
  EXPECT_EQ(p.ParamCount(), 1);
}

TEST(CommandLineParser, CommandLineQuotesEachParameter)
{
  TCommandLineParser p(QStringLiteral("  a \"b c\" /S=1 \"\"  "));
  // CmdLine is the text trimmed. CommandLine() quotes each positional parameter, an empty one
  // included, and leaves out switches.
  EXPECT_EQ(p.CmdLine, QStringLiteral("a \"b c\" /S=1 \"\""));
  EXPECT_EQ(p.CommandLine(), QStringLiteral("\"a\" \"b c\" \"\""));
}

TEST(CommandLineParser, MissingParserGivesDefaults)
{
  const TCommandLineParser* none = nullptr;
  // The free functions accept a null parser and return the defaults given.
  EXPECT_EQ(ParamStr(none, 0u, QStringLiteral("d")), QStringLiteral("d"));
  EXPECT_EQ(ParamStr(none, QStringLiteral("X"), QStringLiteral("d")), QStringLiteral("d"));
  EXPECT_EQ(ParamCount(none), 0);
  EXPECT_FALSE(Switch(none, QStringLiteral("X"), true));
}

TEST(CommandLineParser, ProcessParserFromArguments)
{
  const struct
  {
    QString raw, rest;
  } strip[] = {
      {QStringLiteral("\"/opt/my app/prog\" /A=1"), QStringLiteral(" /A=1")},
      {QStringLiteral("\"/opt/prog"), QStringLiteral("\"/opt/prog")},
      {QStringLiteral("prog /A=1 x"), QStringLiteral("/A=1 x")},
      {QStringLiteral("prog"), QString()},
  };
  // A quoted program is dropped up to its closing quote, keeping the space after it. An unquoted
  // one is dropped with the space after it. An unclosed quote leaves the text unchanged.
  for (const auto& c : strip)
    EXPECT_EQ(TCommandLineParser::StripProgramToken(c.raw), c.rest) << c.raw.toStdString();

  // Arguments with spaces are quoted. For a named switch, only the value after = or : is quoted.
  // One without a name, or with a space before =, is quoted whole. Inner quotes are not escaped.
  EXPECT_EQ(JoinCommandLine({QStringLiteral("/p/x"), QStringLiteral("a b"), QStringLiteral("q\"r"),
                             QStringLiteral("/S=1"), QStringLiteral("/T:a b"),
                             QStringLiteral("/=a b"), QStringLiteral("/U a=b")}),
            QStringLiteral("/p/x \"a b\" \"q\"r\" /S=1 /T:\"a b\" \"/=a b\" \"/U a=b\""));

  char a0[] = "/opt/my app/stampwise", a1[] = "/AUTOUPDATE=/tmp/new prog", a2[] = "photo.png";
  char* argv[] = {a0, a1, a2};
  // Argv[0] is replaced by the running program's file, and the switch value containing a space
  // survives the join and parse.
  InitCommandLine(3, argv);
  ASSERT_TRUE(CommandLine);
  EXPECT_EQ(ParamStr(QStringLiteral("AUTOUPDATE")), QStringLiteral("/tmp/new prog"));
  EXPECT_EQ(CommandLine->Parms.mid(1), QStringList{QStringLiteral("photo.png")});
  EXPECT_EQ(CommandLine->ParamStr(0), RunningProgramFile());
  // After the reset, the global ParamStr falls back to its default.
  CommandLine.reset();
  EXPECT_EQ(ParamStr(QStringLiteral("AUTOUPDATE"), QStringLiteral("d")), QStringLiteral("d"));
}
