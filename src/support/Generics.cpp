/*
 * Hashes and compares text for unordered containers. TStringComparer applies an optional
 * conversion to every text, then uses either the caller's hash and equality or a built-in byte
 * hash and plain equality. The byte hash feeds the data 12 bytes at a time through Mix and the
 * final tail through Final. TCaseInsensitiveComparer only fixes the conversion to locale upper
 * case.
 */
#include "Generics.h"
#include "Funcs.h"

namespace Brightloom {

namespace {
constexpr uint32_t Rot(uint32_t x, int k)
{
  // k must lie in 1..31, and every call passes a constant in that range.
  return (x << k) | (x >> (32 - k));
}

void Mix(uint32_t& a, uint32_t& b, uint32_t& c)
{
  a -= c;
  a ^= Rot(c, 4);
  c += b;
  b -= a;
  b ^= Rot(a, 6);
  a += c;
  c -= b;
  c ^= Rot(b, 8);
  b += a;
  a -= c;
  a ^= Rot(c, 16);
  c += b;
  b -= a;
  b ^= Rot(a, 19);
  a += c;
  c -= b;
  c ^= Rot(b, 4);
  b += a;
}

void Final(uint32_t& a, uint32_t& b, uint32_t& c)
{
  c ^= b;
  c -= Rot(b, 14);
  a ^= c;
  a -= Rot(c, 11);
  b ^= a;
  b -= Rot(a, 25);
  c ^= b;
  c -= Rot(b, 16);
  a ^= c;
  a -= Rot(c, 4);
  b ^= a;
  b -= Rot(a, 14);
  c ^= b;
  c -= Rot(b, 24);
}

// Little-endian 32-bit word of up to four bytes.
uint32_t Word(const uint8_t* k, size_t n)
{
  uint32_t w = 0;
  for (size_t i = 0; i < n; ++i) w |= uint32_t(k[i]) << (8 * i);
  return w;
}
} // namespace

uint32_t HashLittle(const void* data, size_t length, uint32_t initval)
{
  const auto* k = static_cast<const uint8_t*>(data);
  uint32_t a, b, c;
  // Length and seed are both folded into the starting state, so inputs that differ only in length
  // start from different states.
  a = b = c = 0xdeadbeef + uint32_t(length) + initval;
  // Testing for more than 12 leaves the last 1..12 bytes for the tail, so Final runs on every
  // non-empty input.
  while (length > 12) {
    a += Word(k, 4);
    b += Word(k + 4, 4);
    c += Word(k + 8, 4);
    Mix(a, b, c);
    length -= 12;
    k += 12;
  }
  // Only an empty input reaches this point.
  if (length == 0) return c; // nothing left to add, no final mixing
  // Word reads only the bytes that remain, so the tail is zero-padded without reading past the
  // end: 7 bytes fill a from 4 bytes and b from 3.
  a += Word(k, std::min<size_t>(length, 4));
  if (length > 4) b += Word(k + 4, std::min<size_t>(length - 4, 4));
  if (length > 8) c += Word(k + 8, length - 8);
  Final(a, b, c);
  return c;
}

TStringComparer::TStringComparer(TConvert convert, THash hash, TEqual equal)
    : FConvert(std::move(convert)), FHash(std::move(hash)), FEqual(std::move(equal))
{
}

bool TStringComparer::Equals(const QString& left, const QString& right) const
{
  // Both sides go through the same conversion as GetHashCode, so keys that compare equal also hash
  // equal.
  const QString l = FConvert ? FConvert(left) : left;
  const QString r = FConvert ? FConvert(right) : right;
  return FEqual ? FEqual(l, r) : l == r;
}

int32_t TStringComparer::GetHashCode(const QString& value) const
{
  const QString v = FConvert ? FConvert(value) : value;
  if (FHash) return FHash(v);
  // QString holds UTF-16 in host order; the hash is defined on little-endian bytes.
  static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN);
  // Hashes size*2 bytes, the raw UTF-16 of the converted text.
  return int32_t(HashLittle(v.utf16(), size_t(v.size()) * 2, 0));
}

TCaseInsensitiveComparer::TCaseInsensitiveComparer(THash hash, TEqual equal)
    : TStringComparer([](const QString& s) { return CAPS(s); }, std::move(hash), std::move(equal))
{
}

} // namespace Brightloom
