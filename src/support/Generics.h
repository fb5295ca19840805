#pragma once
// String comparers for hashed containers: equality and hash after a conversion of the text.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace Brightloom {

// Bob Jenkins' lookup3 hash (hashlittle, the little-endian form) of `length` bytes.
uint32_t HashLittle(const void* data, size_t length, uint32_t initval);

// A comparer built from Convert (text to text), an optional Equal (of two converted texts) and
// an optional Hash (of a converted text). Usable as both hasher and key-equality of a
// std::unordered_map / unordered_set.
class TStringComparer
{
public:
  using TConvert = std::function<QString(const QString&)>;
  using TEqual = std::function<bool(const QString&, const QString&)>;
  using THash = std::function<int32_t(const QString&)>;

  explicit TStringComparer(TConvert convert, THash hash = {}, TEqual equal = {});

  // Equal(Convert(l), Convert(r)) when Equal is given, else whether the converted texts match.
  bool Equals(const QString& left, const QString& right) const;
  // Hash(Convert(v)) when Hash is given, else lookup3 of the converted text's UTF-16 bytes
  // with seed 0.
  int32_t GetHashCode(const QString& value) const;

  size_t operator()(const QString& value) const { return uint32_t(GetHashCode(value)); }
  bool operator()(const QString& left, const QString& right) const { return Equals(left, right); }

private:
  TConvert FConvert;
  THash FHash;
  TEqual FEqual;
};

// Compares texts upper-cased with the user's locale.
class TCaseInsensitiveComparer : public TStringComparer
{
public:
  explicit TCaseInsensitiveComparer(THash hash = {}, TEqual equal = {});
  static TCaseInsensitiveComparer Create(THash hash = {}, TEqual equal = {})
  {
    return TCaseInsensitiveComparer(std::move(hash), std::move(equal));
  }
};

} // namespace Brightloom
