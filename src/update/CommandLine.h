#pragma once
// Command-line parser: positional parameters, named value switches ("/NAME=value",
// "/NAME:value"), Boolean switches ("/NAME", "/NAME+", "/NAME-"), with its own quoting rules.
#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace Brightloom {

// Value of a switch given without a value.
QString BareSwitchValue();

class TCommandLineParser
{
public:
  // Parses `Text` at once.
  explicit TCommandLineParser(const QString& Text);
  // Parses the process's raw command line, with the program token removed.
  TCommandLineParser();

  QString CmdLine;
  QString SingleCharParms;
  QStringList Parms;

  QString ParamStr(unsigned Index, const QString& Default = QString()) const;
  QString ParamStr(const QString& Name, const QString& Default = QString()) const;
  QString ParamStr(const QString& Name, const QString& Default, const QString& Empty) const;
  int ParamCount() const;
  bool Switch(const QString& Name, bool Default = false) const;
  // Names of the value switches, and of the Boolean switches.
  const QStringList& Params();
  const QStringList& Switches();
  // The positional parameters, each in double quotes, joined by spaces.
  QString CommandLine() const;
  // Registers a one-letter switch whose value follows directly ("/dC:\Temp"), and parses again.
  void SingleCharParm(QChar C);
  // Fills the parser from `Text`; the switch maps keep what an earlier parse put there.
  void Parse(const QString& Text);

  QString Parm(unsigned Index) const { return ParamStr(Index); }
  QString Parm(const QString& Name) const { return ParamStr(Name); }

  // Removes the program token from a raw command line.
  static QString StripProgramToken(const QString& RawCommandLine);

private:
  // Case-insensitive name -> value map that keeps the first spelling of each name.
  template <typename T> struct TSwitchMap
  {
    std::vector<std::pair<QString, T>> Items;
    QHash<QString, size_t> Index;
    const T* Find(const QString& Name) const;
    void Set(const QString& Name, const T& Value);
  };
  std::unique_ptr<TSwitchMap<QString>> ValueSwitches;
  std::unique_ptr<TSwitchMap<bool>> BooleanSwitches;
  QStringList SwitchNames;

  void SetBooleanSwitch(const QString& Name, bool Value);
  void SetValueSwitch(const QString& Name, const QString& Value);
};

// The process parser, built by InitCommandLine at start-up; null before that.
extern std::unique_ptr<TCommandLineParser> CommandLine;

// Builds the process parser from the raw command line of argv.
void InitCommandLine(int argc, char** argv);
// The raw command line: the arguments joined with spaces, an argument holding a space or a
// double quote put in double quotes; for a "/NAME=value" switch only its value is quoted.
QString JoinCommandLine(const QStringList& Args);
// Full path of the running program file.
QString RunningProgramFile();

// The forms that accept a missing parser.
QString ParamStr(const TCommandLineParser* P, unsigned Index, const QString& Default = QString());
QString ParamStr(const TCommandLineParser* P, const QString& Name,
                 const QString& Default = QString());
int ParamCount(const TCommandLineParser* P);
bool Switch(const TCommandLineParser* P, const QString& Name, bool Default = false);
// The value of a switch of the process parser.
QString ParamStr(const QString& SwitchName, const QString& Default = QString());

} // namespace Brightloom
