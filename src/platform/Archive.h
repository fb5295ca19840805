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

// What one package may hold at the most.
constexpr int MaxEntries = 10000;
constexpr int64_t MaxUnpackedBytes = int64_t(2) << 30;

// Extracts every entry of the archive open on archiveFd into the folder open on destDir, which
// must be empty. Everything is made relative to that handle and nothing is followed through a
// link, so links in the path above the folder are neither followed nor removed. Checks all
// entries first: one unsafe entry, more than MaxEntries entries or more than MaxUnpackedBytes
// refuse the package and nothing is written. Files get owner rights only (executable when the
// package says so).
bool ExtractAt(int archiveFd, int destDir, QString* error = nullptr);
// The same by names: destDir is made when missing.
bool Extract(const QString& fileName, const QString& destDir, QString* error = nullptr);

} // namespace Brightloom::Archive
