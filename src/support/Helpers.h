#pragma once
// Operations on plain values: clamping and range tests, a tolerant number parser, the size
// type, object locks, byte arrays and streams.
//
// Streams: the whole program uses QIODevice as its stream abstraction (QBuffer for memory
// streams, QFile/QSaveFile for files). Stream helpers take a QIODevice*; a null pointer is
// "no stream". The device must already be open.
#include "support/Funcs.h"
#include "support/Types.h"
#include <QBuffer>
#include <QByteArray>
#include <QIODevice>
#include <QSize>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace Brightloom {

// ---- Numbers ----

// Clamps Self to [Min, Max], testing Min first: with Min > Max every value below Min gives
// Min and every other value gives Max.
template <typename T> constexpr T ClampMinFirst(T self, T min, T max)
{
  if (self < min) return min;
  if (self > max) return max;
  return self;
}
inline int32_t Range(int32_t self, int32_t min, int32_t max)
{
  return ClampMinFirst(self, min, max);
}
inline int64_t Range(int64_t self, int64_t min, int64_t max)
{
  return ClampMinFirst(self, min, max);
}
inline long double Range(long double self, long double min, long double max)
{
  return ClampMinFirst(self, min, max);
}

// Min <= Self <= Max, both ends included.
inline bool Between(int32_t self, int32_t min, int32_t max)
{
  return min <= self && self <= max;
}
inline bool Between(uint32_t self, uint32_t min, uint32_t max)
{
  return min <= self && self <= max;
}

// Parses a decimal number in which both "." and "," are taken as the decimal point; there are no
// thousands separators, so "1,000.5" fails. Leading and trailing white space is allowed.
// Returns false (and leaves `value` alone) when the text is not a number.
bool TryParse(const QString& s, long double& value);
bool TryParse(const QString& s, double& value);

// ---- Size ----

// Width and height as signed 32-bit integers; empty when either is below 1.
struct TSize
{
  int32_t cx = 0;
  int32_t cy = 0;

  constexpr TSize() = default;
  constexpr TSize(int32_t w, int32_t h) : cx(w), cy(h) {}
  explicit TSize(const QSize& s) : cx(s.width()), cy(s.height()) {}
  QSize ToQSize() const { return QSize(cx, cy); }

  void Initialize(int32_t w, int32_t h)
  {
    cx = w;
    cy = h;
  }
  void Clear() { Initialize(0, 0); }
  static constexpr TSize Zero() { return TSize(); }
  bool IsEmpty() const { return cx < 1 || cy < 1; }
  bool EqualTo(int32_t w, int32_t h) const { return cx == w && cy == h; }
  bool EqualTo(const TSize& sz) const { return EqualTo(sz.cx, sz.cy); }
  bool WiderThan(int32_t w, int32_t /*h*/) const { return cx > w; }
  bool WiderThan(const TSize& sz) const { return cx > sz.cx; }
  bool TallerThan(int32_t /*w*/, int32_t h) const { return cy > h; }
  bool TallerThan(const TSize& sz) const { return cy > sz.cy; }
  // width x height; raises EIntOverflow beyond the 32-bit range, ERangeError when negative.
  int32_t Area() const;
  // Equal sizes are not larger; with one dimension equal the other decides, else the area.
  bool LargerThan(const TSize& sz) const;
  // "640x480"
  QString ToString() const;

  friend bool operator==(const TSize& a, const TSize& b) { return a.EqualTo(b); }
  friend bool operator>(const TSize& a, const TSize& b) { return a.LargerThan(b); }
};

// ---- Object lock ----

// Wait used by TObjectLock::Lock: infinite.
inline constexpr uint32_t LockWait = 4294967295u;

// Error raised when a lock is left by a thread that does not hold it.
class ESyncObjectException : public Exception
{
public:
  using Exception::Exception;
};

// A recursive lock (monitor) for guarding process-wide caches. The same thread may enter it
// again; every entry needs one Unlock. Also usable with std::lock_guard / std::unique_lock.
class TObjectLock
{
public:
  TObjectLock() = default;
  TObjectLock(const TObjectLock&) = delete;
  TObjectLock& operator=(const TObjectLock&) = delete;

  // Enters the lock, waiting as long as it takes.
  void Lock() { TryLock(LockWait); }
  // Enters the lock, waiting at most `timeoutMs` milliseconds (LockWait: forever); tells
  // whether it was entered.
  bool TryLock(uint32_t timeoutMs);
  // Leaves the lock; raises ESyncObjectException when the calling thread does not hold it.
  void Unlock();
  // Whether the calling thread holds the lock.
  bool OwnedByCurrentThread() const;

  void lock() { Lock(); }
  bool try_lock() { return TryLock(0); }
  void unlock() { Unlock(); }

private:
  std::timed_mutex FMutex;
  std::atomic<std::thread::id> FOwner{};
  uint32_t FCount = 0; // only touched by the owner
};

// ---- Objects ----

namespace TObjectHelper {
template <class C, class T> bool IsKindOf(const T* self)
{
  return Brightloom::IsKindOf<C>(self);
}
template <class C, class T> bool IsClass(const T* self)
{
  return Brightloom::IsKindOf<C>(self);
}
// Calls `event` with `sender` when the event is assigned.
template <class S, class E> void Notify(S* sender, const E& event)
{
  if (event) event(sender);
}
} // namespace TObjectHelper

// ---- Byte arrays ----

// Byte arrays are QByteArray; indexes are 0-based and High is the length - 1.
namespace TBytesHelper {
// A copy of `size` bytes at `memory`; empty when memory is null. Raises ERangeError for a
// negative size.
QByteArray Create(const void* memory, qsizetype size);
// The whole content of the stream: a memory stream's buffer, or all bytes read from
// position 0 with the position restored afterwards. Empty for no stream.
QByteArray Create(QIODevice* stream);
inline void Clear(QByteArray& b)
{
  b.clear();
}
inline void SetLength(QByteArray& b, qsizetype n)
{
  b.resize(n);
}
inline qsizetype Count(const QByteArray& b)
{
  return b.size();
}
inline qsizetype GetLength(const QByteArray& b)
{
  return b.size();
}
inline qsizetype HIGH(const QByteArray& b)
{
  return b.size() - 1;
}
inline bool IsEmpty(const QByteArray& b)
{
  return b.isEmpty();
}
inline bool ValidIndex(const QByteArray& b, qsizetype i)
{
  return 0 <= i && i <= HIGH(b);
}
// Same length and same bytes (two empty arrays are equal).
inline bool EQ(const QByteArray& a, const QByteArray& b)
{
  return a == b;
}
// True when size is 0; false when the array is shorter than size or d is null; else whether
// the first size bytes equal the bytes at d.
bool StartsWith(const QByteArray& b, const void* d, qsizetype size);
inline bool StartsWith(const QByteArray& b, const QByteArray& pattern)
{
  return StartsWith(b, pattern.constData(), pattern.size());
}
// -1 when either array is empty; else the lowest index where `pattern` occurs, -1 when none.
qsizetype IndexOf(const QByteArray& b, const QByteArray& pattern);
// IndexOf of the text encoded with `encoding`.
qsizetype IndexOf(const QByteArray& b, const QString& s, TEncoding encoding = TEncoding::UTF8);
inline bool Contains(const QByteArray& b, const QString& s, TEncoding encoding = TEncoding::UTF8)
{
  return ValidIndex(b, IndexOf(b, s, encoding));
}
} // namespace TBytesHelper

// ---- Streams ----

// Streams are QIODevice (see the top of this header); null is "no stream".
namespace TStreamHelper {
// A new memory stream holding a copy of `data`, open for reading and writing, at position 0.
std::unique_ptr<QBuffer> Create(const QByteArray& data);
// The whole content (TBytesHelper::Create); empty for no stream.
QByteArray AsBytes(QIODevice* stream);
// Position 0; returns the stream.
QIODevice* Reset(QIODevice* stream);
// Truncates to size 0 (memory buffers and files); returns the stream, null for null.
// Raises EInOutError for a device that cannot be truncated.
QIODevice* Clear(QIODevice* stream);
// True for no stream or a stream of size 0.
bool IsEmpty(QIODevice* stream);
// Reads up to b.size() bytes into b from the current position; returns the count read.
// Raises EInOutError when the device reports a read error.
qsizetype Read(QIODevice* stream, QByteArray& b);
// Reads up to min(size, b.size()) bytes into b.
qsizetype Read(QIODevice* stream, QByteArray& b, qsizetype size);
// Reads up to `size` bytes to p; 0 at once when size is 0.
qsizetype Read(QIODevice* stream, void* p, qsizetype size);
// Writes all bytes of b at the current position; returns the count written.
// Raises EInOutError when the device reports a write error.
qsizetype Write(QIODevice* stream, const QByteArray& b);
} // namespace TStreamHelper

} // namespace Brightloom
