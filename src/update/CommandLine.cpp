/*
 * Splits a command line into positional parameters and switches. InitCommandLine joins argv into
 * RawCommandLine with JoinCommandLine's quoting and builds the global parser. The parser's default
 * constructor strips the program token and hands the rest to Parse. Parse walks the text once
 * through a five-state machine, filling Parms (slot 0 is always the running program file) and two
 * case-insensitive switch maps that the lookups then read. SingleCharParm runs Parse again on the
 * saved CmdLine after registering a letter.
 */
#include "CommandLine.h"
#include <QFile>

namespace Brightloom {

std::unique_ptr<TCommandLineParser> CommandLine;

namespace {

// Set by InitCommandLine and read by the default constructor, so it must be filled before that
// constructor runs.
QString RawCommandLine;

enum class TState { WhiteSpace, QuotedParameter, QuotedValue, SwitchName, Parameter };

QChar UpperAZ(QChar C)
{
  // Only ASCII a to z are raised, by subtracting 32 from the code point.
  return (C >= QLatin1Char('a') && C <= QLatin1Char('z')) ? QChar(C.unicode() - 32) : C;
}

QString Key(const QString& Name)
{
  return Name.toUpper();
}

} // namespace

QString BareSwitchValue()
{
  // Stored as the value of a switch written bare, so the three-argument ParamStr can tell "/X"
  // from "/X=value".
  return QString(QChar(1));
}

QString RunningProgramFile()
{
  // Resolves the Linux /proc link to the executable; the result is empty when it is not a link.
  const QString target = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
  return target;
}

QString JoinCommandLine(const QStringList& Args)
{
  QStringList parts;
  for (const QString& a : Args) {
    if (!a.contains(QLatin1Char(' ')) && !a.contains(QLatin1Char('"'))) {
      parts << a;
      continue;
    }
    // A switch keeps its name outside the quotes, or the parser would read it as a parameter.
    qsizetype sep = -1;
    if (a.startsWith(QLatin1Char('/'))) {
      // Looks for the first '=' or ':' after the slash; a blank, '/', sign or quote before it
      // means there is no name to keep outside the quotes. Example: "/DIR=a b" gives sep 4 and the
      // text /DIR="a b", while "/=a b" gives sep 0 and is quoted whole.
      for (qsizetype i = 1; i < a.size() && sep < 0; ++i) {
        const QChar c = a[i];
        if (c == QLatin1Char('=') || c == QLatin1Char(':'))
          sep = i > 1 ? i : 0;
        else if (QStringLiteral(" /+-\"").contains(c))
          break;
      }
    }
    parts << (sep > 0 ? a.left(sep + 1) + QLatin1Char('"') + a.mid(sep + 1) + QLatin1Char('"')
                      : QLatin1Char('"') + a + QLatin1Char('"'));
  }
  return parts.join(QLatin1Char(' '));
}

void InitCommandLine(int argc, char** argv)
{
  QStringList args;
  for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  // argv[0] is included here; StripProgramToken takes it off again.
  RawCommandLine = JoinCommandLine(args);
  CommandLine = std::make_unique<TCommandLineParser>();
}

template <typename T> const T* TCommandLineParser::TSwitchMap<T>::Find(const QString& Name) const
{
  const auto it = Index.constFind(Key(Name));
  return it == Index.constEnd() ? nullptr : &Items[*it].second;
}

template <typename T>
void TCommandLineParser::TSwitchMap<T>::Set(const QString& Name, const T& Value)
{
  const QString k = Key(Name);
  const auto it = Index.constFind(k);
  // A repeated name, in any case, overwrites the value but keeps the first spelling and its place
  // in Items.
  if (it != Index.constEnd()) {
    Items[*it].second = Value;
    return;
  }
  Index.insert(k, Items.size());
  Items.emplace_back(Name, Value);
}

TCommandLineParser::TCommandLineParser(const QString& Text)
{
  Parse(Text);
}

TCommandLineParser::TCommandLineParser()
{
  Parse(StripProgramToken(RawCommandLine));
}

QString TCommandLineParser::StripProgramToken(const QString& Raw)
{
  if (Raw.startsWith(QLatin1Char('"'))) {
    // A quoted program token ends at the next quote; with no closing quote the text comes back
    // unchanged. An unquoted "prog" alone yields an empty remainder.
    const qsizetype close = Raw.indexOf(QLatin1Char('"'), 1);
    return close < 0 ? Raw : Raw.mid(close + 1);
  }
  const qsizetype space = Raw.indexOf(QLatin1Char(' '));
  return space < 0 ? QString() : Raw.mid(space + 1);
}

void TCommandLineParser::SetBooleanSwitch(const QString& Name, bool Value)
{
  if (Name.isEmpty()) return;
  if (!BooleanSwitches) BooleanSwitches = std::make_unique<TSwitchMap<bool>>();
  BooleanSwitches->Set(Name, Value);
}

void TCommandLineParser::SetValueSwitch(const QString& Name, const QString& Value)
{
  // An empty value is never stored, so "/N=" leaves no value switch.
  if (Name.isEmpty() || Value.isEmpty()) return;
  if (!ValueSwitches) ValueSwitches = std::make_unique<TSwitchMap<QString>>();
  ValueSwitches->Set(Name, Value);
}

void TCommandLineParser::Parse(const QString& Text)
{
  CmdLine = Text.trimmed();
  // The added blank lets the loop flush the last token through its space case, so the unquoted
  // states need no end-of-text step.
  const QString S = CmdLine + QLatin1Char(' ');
  // Parms starts over on every parse; the switch maps do not.
  Parms = QStringList{RunningProgramFile()};
  TState state = TState::WhiteSpace;
  QString name, value;

  const auto toWhiteSpace = [&](bool clearValue) {
    name.clear();
    if (clearValue) value.clear();
    state = TState::WhiteSpace;
  };
  const auto booleanSwitch = [&](bool flag) {
    SetBooleanSwitch(name, flag);
    toWhiteSpace(false);
  };
  const auto valueSwitch = [&](const QString& v) {
    SetValueSwitch(name, v);
    toWhiteSpace(true);
  };
  // forced keeps an empty positional value, so the text "" yields one empty parameter.
  const auto addItem = [&](bool forced) {
    if (!name.isEmpty())
      SetValueSwitch(name, value);
    else if (!value.isEmpty() || forced)
      Parms << value;
    toWhiteSpace(true);
  };
  const auto startParameter = [&](QChar C) {
    value = C;
    name.clear();
    state = TState::Parameter;
  };

  for (const QChar C : S) {
    const bool isSpace = C == QLatin1Char(' ');
    const bool isSlash = C == QLatin1Char('/');
    const bool isAssign = C == QLatin1Char('=') || C == QLatin1Char(':');
    const bool isSign = C == QLatin1Char('+') || C == QLatin1Char('-');
    const bool isQuote = C == QLatin1Char('"');
    switch (state) {
    case TState::WhiteSpace:
      if (isSpace) break;
      if (isSlash) {
        name.clear();
        value.clear();
        state = TState::SwitchName;
      } else if (isQuote) {
        name.clear();
        value.clear();
        state = TState::QuotedParameter;
      } else {
        startParameter(C);
      }
      break;
    case TState::QuotedParameter:
    case TState::QuotedValue:
      // The closing quote returns to Parameter, so text right after it joins the same value: "a
      // b"c reads as the one parameter "a bc".
      if (isQuote)
        state = TState::Parameter;
      else
        value += C;
      break;
    case TState::SwitchName:
      // A bare "/X" sets both the Boolean X and the value X, the latter to BareSwitchValue.
      if (isSpace) {
        SetBooleanSwitch(name, true);
        valueSwitch(BareSwitchValue());
      } else if (isSlash) {
        // The slash ends the name as a Boolean switch only and is itself consumed, so what follows
        // starts a new token from the whitespace state.
        booleanSwitch(true);
      } else if (isAssign || isQuote) {
        state = TState::Parameter;
      } else if (isSign) {
        // "/X+" and "/X-" also store "+" or "-" as the value of X.
        SetBooleanSwitch(name, C == QLatin1Char('+'));
        valueSwitch(QString(C));
      } else {
        name += UpperAZ(C);
        // Once a registered letter is read, the rest of the token is its value: with 'D'
        // registered, "/dTemp" gives D = "Temp".
        if (name.size() == 1 && SingleCharParms.contains(name[0])) state = TState::Parameter;
      }
      break;
    case TState::Parameter:
      if (isSpace)
        addItem(true);
      else if (isQuote)
        state = TState::QuotedValue;
      else if (!isSlash)
        value += C;
      break;
    }
  }
  // An unclosed quote has swallowed the added blank; a lone trailing quote leaves only that blank
  // and adds nothing.
  if (state == TState::QuotedParameter) {
    if (value != QLatin1String(" ")) Parms << value;
  } else if (state == TState::QuotedValue) {
    addItem(false);
  }
}

QString TCommandLineParser::ParamStr(unsigned Index, const QString& Default) const
{
  // Index 0 is the program file, so ParamStr(1) is the first real parameter.
  return Index < unsigned(Parms.size()) ? Parms[Index] : Default;
}

QString TCommandLineParser::ParamStr(const QString& Name, const QString& Default) const
{
  const QString* v = ValueSwitches ? ValueSwitches->Find(Name) : nullptr;
  return v ? *v : Default;
}

QString TCommandLineParser::ParamStr(const QString& Name, const QString& Default,
                                     const QString& Empty) const
{
  const QString* v = ValueSwitches ? ValueSwitches->Find(Name) : nullptr;
  if (!v) return Default;
  // Returns Empty for a switch written bare, and Default only when the name is absent.
  return *v == BareSwitchValue() ? Empty : *v;
}

int TCommandLineParser::ParamCount() const
{
  // Leaves out the program file in slot 0.
  return int(Parms.size()) - 1;
}

bool TCommandLineParser::Switch(const QString& Name, bool Default) const
{
  const bool* v = BooleanSwitches ? BooleanSwitches->Find(Name) : nullptr;
  return v ? *v : Default;
}

const QStringList& TCommandLineParser::Params()
{
  // Params and Switches both refill this one list, so a reference returned by one is overwritten
  // by a call to the other.
  SwitchNames.clear();
  if (ValueSwitches)
    for (const auto& item : ValueSwitches->Items) SwitchNames << item.first;
  return SwitchNames;
}

const QStringList& TCommandLineParser::Switches()
{
  SwitchNames.clear();
  if (BooleanSwitches)
    for (const auto& item : BooleanSwitches->Items) SwitchNames << item.first;
  return SwitchNames;
}

QString TCommandLineParser::CommandLine() const
{
  QStringList quoted;
  for (qsizetype i = 1; i < Parms.size(); ++i) {
    // A copy, since replace changes the string in place.
    QString p = Parms[i];
    quoted << QLatin1Char('"') + p.replace(QLatin1Char('"'), QLatin1String("\"\"")) +
                  QLatin1Char('"');
  }
  return quoted.join(QLatin1Char(' '));
}

void TCommandLineParser::SingleCharParm(QChar C)
{
  const QChar u = UpperAZ(C);
  if (!SingleCharParms.contains(u)) SingleCharParms += u;
  // Switches stored by the earlier parse stay in the maps alongside the new results.
  Parse(CmdLine);
}

QString ParamStr(const TCommandLineParser* P, unsigned Index, const QString& Default)
{
  return P ? P->ParamStr(Index, Default) : Default;
}

QString ParamStr(const TCommandLineParser* P, const QString& Name, const QString& Default)
{
  return P ? P->ParamStr(Name, Default) : Default;
}

int ParamCount(const TCommandLineParser* P)
{
  return P ? P->ParamCount() : 0;
}

bool Switch(const TCommandLineParser* P, const QString& Name, bool Default)
{
  return P ? P->Switch(Name, Default) : false;
}

QString ParamStr(const QString& SwitchName, const QString& Default)
{
  return ParamStr(CommandLine.get(), SwitchName, Default);
}

} // namespace Brightloom
