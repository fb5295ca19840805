#pragma once
// What the program asks of image files and images: sizes from headers (cached per file),
// file types by content or extension, the grey-scale similarity of two images, and the
// per-thread image workers.
#include "platform/Bitmap.h"
#include "platform/ImageIO.h"
#include "platform/ImageProc.h"
#include "support/Helpers.h"
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <cstdint>
#include <map>

namespace Brightloom {

// A dictionary from a file-name text to a value; every key is first mapped to its comparison
// key, so lookups follow the file system's rules for names.
template <typename T> class TFileDataCache
{
public:
  virtual ~TFileDataCache() = default;

  virtual void RemoveEntry(const QString& key) { FItems.erase(KeyStr(key)); }
  virtual QString KeyStr(const QString& key) const;
  virtual T GetValue(const QString& key) const { return FItems.at(KeyStr(key)); }
  virtual void SetValue(const QString& key, const T& value) { FItems[KeyStr(key)] = value; }

  bool TryGetValue(const QString& key, T& value) const
  {
    const auto it = FItems.find(KeyStr(key));
    if (it == FItems.end()) return false;
    value = it->second;
    return true;
  }
  void AddOrSetValue(const QString& key, const T& value) { SetValue(key, value); }
  bool Add(const QString& key, const T& value) { return FItems.emplace(KeyStr(key), value).second; }
  bool ContainsKey(const QString& key) const { return FItems.count(KeyStr(key)) != 0; }
  bool Contains(const QString& key) const { return ContainsKey(key); }
  bool Remove(const QString& key)
  {
    if (!ContainsKey(key)) return false;
    RemoveEntry(key);
    return true;
  }
  bool Delete(const QString& key) { return Remove(key); }
  // Moves the value of OldName to NewName; false when both name the same path.
  bool Rename(const QString& oldName, const QString& newName);

  int Count() const { return int(FItems.size()); }
  // Stored keys and values in the dictionary's order.
  const std::map<QString, T>& Items() const { return FItems; }
  void RemoveStored(const QString& storedKey) { FItems.erase(storedKey); }

private:
  std::map<QString, T> FItems;
};

// The comparison key of a file name under the native rules.
QString FileKeyStr(const QString& fileName);
bool SameFilePath(const QString& a, const QString& b);

template <typename T> QString TFileDataCache<T>::KeyStr(const QString& key) const
{
  return FileKeyStr(key);
}

template <typename T> bool TFileDataCache<T>::Rename(const QString& oldName, const QString& newName)
{
  if (SameFilePath(oldName, newName)) return false;
  T value;
  if (!TryGetValue(oldName, value)) return false;
  RemoveEntry(oldName);
  SetValue(newName, value);
  return true;
}

// The process-wide size cache: none until the first ImageSize call that creates it.
TFileDataCache<TSize>* ImageSizeCache();
// The lock that ImageSize holds from start to end.
TObjectLock& ImageSizeLock();

TSize ImageSize(const QString& fileName, int64_t fileSize = -1);
TSize ImageSize(const QString& fileName, bool readCache, bool writeCache, int64_t fileSize);
// The cache key: comparison key of the true name, ">", the file size in bytes.
QString FileInfo(const QString& fileName, int64_t fileSize);

// The size from a header; (0, 0) when it cannot be read. The stream position is kept.
TSize Resolution(QIODevice* stream);
TSize Resolution(const QByteArray& bytes);
TSize ResolutionOfFile(const QString& fileName);

// File type by content; 0 for no stream or no recognised type.
int ImageFormat(QIODevice* stream);
int ImageFormatOfFile(const QString& fileName);
// File type by extension (without the dot, any letter case); 0 when not one of the table's.
int ImageFormatOfExt(const QString& extension);

bool IsWebP(QIODevice* stream);
bool CheckWebP(QIODevice* stream);
bool CheckRIFF(QIODevice* stream, qint64 offset, const QString& data);
bool ReadWebP(QIODevice* stream, QByteArray& data, qint64 offset, qint64 length);

// Comparison.
extern bool ResampleDown;
TResampleFilter Filter(TResampleFilter f, const TSize& a, const TSize& b);
double CompareImage(const TIEBitmap* bmp1, const TIEBitmap* bmp2, TResampleFilter resampleFilter);

// The calling thread's processor and reader; ReAlloc replaces them with new ones.
TImageEnProc& PROC(bool reAlloc = false);
TImageEnIO& IO(bool reAlloc = false);

} // namespace Brightloom
