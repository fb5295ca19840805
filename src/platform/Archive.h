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

// What one package may hold at the most.
constexpr int MaxEntries = 10000;
constexpr int64_t MaxUnpackedBytes = int64_t(2) << 30;
// No package of ours nests its files deeper.
constexpr int MaxDepth = 64;

// The caps a listing or an extraction enforces. Bytes counts the names with the data, so that a
// package of empty files with long names is held to it too.
struct TLimits
{
  int Entries = MaxEntries;
  int64_t Bytes = MaxUnpackedBytes;
};

// Why an entry may not be extracted, or empty when it is harmless.
QString UnsafeReason(const TEntry& entry);
// Why a name (as the file system gets it) could not be made or nests too deep: PATH_MAX bytes
// or more, a part over NAME_MAX bytes, more than MaxDepth parts. Empty when it is fine.
QString NameLimitReason(const QByteArray& name);

// A listing stops at the first entry over a cap, or with a name over the limits: not OK, with
// the reason.
TListing List(const QString& fileName, const TLimits& limits = {});
TListing ListMemory(const QByteArray& data, const TLimits& limits = {});

// Extracts every entry of the archive open on archiveFd into the folder open on destDir, which
// must be empty. Everything is made relative to that handle and nothing is followed through a
// link, so links in the path above the folder are neither followed nor removed. Checks all
// entries first: one unsafe entry, or a package over the limits, refuses the package and nothing
// is written. Files get owner rights only (executable when the package says so).
bool ExtractAt(int archiveFd, int destDir, QString* error = nullptr, const TLimits& limits = {});
// The same by names: destDir is made when missing.
bool Extract(const QString& fileName, const QString& destDir, QString* error = nullptr,
             const TLimits& limits = {});

} // namespace Brightloom::Archive
