#pragma once
#include <QStringList>
#include <functional>
#include <map>

// Each command file registers itself with a ToolCommand object at namespace scope.
// Exit status: 0 done, 1 bad usage, 2 unreadable input or unwritable output, 3 photos that
// cannot be aligned (or whose brightness cannot be matched).
struct ToolCommand
{
  using Fn = std::function<int(const QStringList& args)>;
  ToolCommand(const char* name, const char* usage, Fn fn);
  static std::map<QString, std::pair<QString, Fn>>& Table();
};
