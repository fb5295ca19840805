#pragma once
#include <QImage>
#include <QStringList>
#include <functional>
#include <map>

// Each command file registers itself with a ToolCommand object at namespace scope.
// Exit status: 0 done, 1 bad usage, 2 unreadable input or unwritable output, 3 photos that
// cannot be aligned (or whose brightness cannot be matched), 4 a journal whose files are missing
// or changed.
struct ToolCommand
{
  using Fn = std::function<int(const QStringList& args)>;
  ToolCommand(const char* name, const char* usage, Fn fn);
  static std::map<QString, std::pair<QString, Fn>>& Table();
};

// Reads an image file as 24-bit; a message and a null image when it cannot.
QImage ReadImageFile(const QString& fileName);
// Saves in the type the extension names; false with a message when it cannot.
bool WriteImageFile(const QImage& image, const QString& fileName);
