#pragma once
// Operations on plain values: clamping and range tests, a tolerant number parser, the size
// type, object locks, byte arrays and streams.
//
// Streams: the whole program uses QIODevice as its stream abstraction (QBuffer for memory
// streams, QFile/QSaveFile for files). Stream helpers take a QIODevice*; a null pointer is
// "no stream". The device must already be open.
#include "support/Types.h"
#include <QSize>
#include <QString>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace Brightloom {

// ---- Numbers ----

// Clamps Self to [Min, Max]: raised to Min first, then lowered to Max, so with Min > Max the
// result is always Max.
template <typename T> constexpr T ClampMinFirst(T self, T min, T max)
{
  if (self < min) self = min;
  if (self > max) self = max;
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

} // namespace Brightloom
