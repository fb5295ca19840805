#pragma once
// Plain functions used everywhere: small integer helpers, text helpers, the start of a stream,
// text encodings and their detection, object tests and the wrapping debug output.
#include "support/Types.h"
#include <QByteArray>
#include <QIODevice>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <bitset>
#include <cstdint>
#include <string_view>

namespace Brightloom {

// ---- Integers ----

inline int32_t LMIN(int32_t a, int32_t b)
{
  return a < b ? a : b;
}
inline int32_t LMAX(int32_t a, int32_t b)
{
  return a > b ? a : b;
}
inline uint32_t WMIN(uint32_t a, uint32_t b)
{
  return a < b ? a : b;
}
inline uint32_t LWMIN(uint32_t a, uint32_t b)
{
  return a < b ? a : b;
}
// Returns i, then adds 1 to it (checked: raises EIntOverflow at the top of the range).
template <std::integral T> T PostInc(T& i)
{
  const T old = i;
  i = CheckedAdd<T>(i, 1);
  return old;
}

// The `count` bytes at p1 equal the `count` bytes at p2 (true for count 0).
bool EQ(const void* p1, const void* p2, qsizetype count);

// ---- Texts ----

// A set of 8-bit characters.
using TCharSet = std::bitset<256>;
// The set of the given characters (each byte of `members`).
TCharSet MakeCharSet(std::string_view members);
// The set of the characters from `first` to `last`.
TCharSet CharRange(unsigned char first, unsigned char last);

// The code unit at 1-based position i; raises ERangeError outside 1..length.
QChar GetChar(const QString& s, qsizetype i);
// Sets the code unit at 1-based position i; raises ERangeError outside 1..length.
void SetChar(QString& s, qsizetype i, QChar c);
// `s` with only the code units that are in `set` (all code units above 255 are dropped).
QString KeepChars(const QString& s, const TCharSet& set);
// n spaces (none for n < 1).
QString SPC(qsizetype n);
// Upper case by the user's locale.
QString CAPS(const QString& s);
// Eight upper-case hexadecimal digits.
QString LHEX(uint32_t l);
// Locale-aware comparison: negative, 0 or positive.
int StringCompare(const QString& s1, const QString& s2, bool caseSensitive);

// ---- Streams ----

// The first min(size, maxBytes) bytes of the stream, read from position 0; the position is
// restored afterwards, also after an error. Raises EInOutError when the device fails to read.
// A sequential device is peeked at from where it stands.
QByteArray ReadStart(QIODevice* stream, qint64 maxBytes);

// ---- Encodings ----

// The text encodings the program reads and writes. ANSI is the 8-bit Western code page
// (Windows-1252) that the program's text files were written in before they carried a mark.
enum class TEncoding { ANSI, UTF8, UTF16LE, UTF16BE };

namespace TEncodingHelper {
// The byte-order mark written before a text in this encoding (none for ANSI).
QByteArray GetPreamble(TEncoding encoding);
// Encodes; characters that ANSI cannot hold become "?".
QByteArray GetBytes(const QString& text, TEncoding encoding);
// Decodes exactly the given bytes (a mark is not skipped: strip it first); malformed input
// becomes U+FFFD.
QString GetString(const QByteArray& bytes, TEncoding encoding);
} // namespace TEncodingHelper

// Decides the encoding of a text from its first bytes: a byte-order mark, else UTF-8 when the
// bytes hold plausible multi-byte UTF-8 sequences, else `defEncoding`.
TEncoding DetectEncoding(const QByteArray& bytes, qsizetype& preambleLength, TEncoding defEncoding);
TEncoding DetectEncoding(const QByteArray& bytes, TEncoding defEncoding);
// Decides on the first 64 KiB of the stream (its position is kept).
TEncoding DetectEncoding(QIODevice* stream, TEncoding defEncoding);

// ---- Objects ----

// Whether `o` is an instance of C or of a class derived from it; false for no object and for
// references below 65536.
template <class C, class T> bool IsKindOf(const T* o)
{
  if (reinterpret_cast<uintptr_t>(o) < 65536) return false;
  if constexpr (std::is_polymorphic_v<T>)
    return dynamic_cast<const C*>(o) != nullptr;
  else
    return std::is_base_of_v<C, T>;
}
// The same test for Qt objects against a meta-object (a class known only at run time).
bool IsKindOf(const QObject* o, const QMetaObject* c);

// ---- Debug output ----

namespace Funcs {
// Writes `text` to the debug output in pieces of at most `wrapLength` code units, cut at the
// last space (or an earlier line break). Line breaks are written as CR LF. A wrap length below
// 1 writes the text in one piece.
void OutputDebugString(const QString& text, qsizetype wrapLength);
} // namespace Funcs

} // namespace Brightloom
