#pragma once
// ZIP packages over libarchive: listing, and extraction that refuses the whole package when
// any entry could write outside the destination (absolute, "..", links, special files).
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

namespace Brightloom::Archive {

struct TEntry
{
  QString Name;
  int64_t Size = 0;
  bool IsDir = false;
  bool IsFile = false;
  bool IsLink = false; // symbolic or hard link
};

struct TListing
{
  bool OK = false;
  QString Error;
  std::vector<TEntry> Entries;
};

// Why an entry may not be extracted, or empty when it is harmless.
QString UnsafeReason(const TEntry& entry);

TListing List(const QString& fileName);
TListing ListMemory(const QByteArray& data);

// Extracts every entry below destDir, replacing files of the same name. Checks all entries
// first: one unsafe entry refuses the package and nothing is written.
bool Extract(const QString& fileName, const QString& destDir, QString* error = nullptr);

} // namespace Brightloom::Archive
