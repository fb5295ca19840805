/*
 * Runs one registered command: ToolCommand objects add a name, usage line and function to a shared
 * table, and main looks up the first argument, passes the rest to that function and returns its
 * status.
 */
#include "ToolCommands.h"
#include <QGuiApplication>
#include <cstdio>
#include <exception>

ToolCommand::ToolCommand(const char* name, const char* usage, Fn fn)
{
  Table()[QString::fromLatin1(name)] = {QString::fromLatin1(usage), std::move(fn)};
}

std::map<QString, std::pair<QString, ToolCommand::Fn>>& ToolCommand::Table()
{
  // Built on first call, so registration from other files works whatever their initialization
  // order.
  static std::map<QString, std::pair<QString, Fn>> table;
  return table;
}

static int Usage()
{
  std::fprintf(stderr, "usage: stampwise-tool COMMAND ...\n");
  for (const auto& [name, entry] : ToolCommand::Table())
    std::fprintf(stderr, "  %s\n", qPrintable(entry.first));
  return 1;
}

int main(int argc, char** argv)
{
  // Defaults to offscreen so the tool runs without a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QStringList args = app.arguments();
  if (args.size() < 2) return Usage();
  auto it = ToolCommand::Table().find(args[1]);
  if (it == ToolCommand::Table().end()) return Usage();
  try {
    return it->second.second(args.mid(2));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "stampwise-tool: %s\n", e.what());
    return 2;
  }
}
