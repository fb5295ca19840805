/*
 * Implements the value helpers: a number parser that accepts either decimal point, size comparison
 * with an overflow-checked area, and a recursive lock made of a timed mutex, an owner id and an
 * entry count. It also provides byte array construction and search, and QIODevice wrappers that
 * turn device failures into EInOutError. Whole-stream reads reuse ReadStart with no byte limit,
 * and a memory buffer returns its data directly.
 */
#include "Helpers.h"
#include <QFileDevice>
#include <QLocale>
#include <chrono>
#include <cstring>

namespace Brightloom {

// ---- Numbers ----

bool TryParse(const QString& s, double& value)
{
  QString t = s;
  // Every comma becomes a point before parsing with the C locale, so "3,5" gives 3.5 while
  // "1,000.5" becomes "1.000.5" and fails.
  t.replace(QLatin1Char(','), QLatin1Char('.'));
  bool ok = false;
  const QLocale c = QLocale::c();
  const double v = c.toDouble(t.trimmed(), &ok);
  if (!ok) return false;
  value = v;
  return true;
}

bool TryParse(const QString& s, long double& value)
{
  double v = 0;
  if (!TryParse(s, v)) return false;
  // The text is parsed as double, so the long double gets only double precision.
  value = v;
  return true;
}

// ---- Size ----

int32_t TSize::Area() const
{
  // Multiplying in 64 bits cannot overflow for any two 32-bit values; the checks below then
  // decide.
  const int64_t a = int64_t(cx) * int64_t(cy);
  if (a > INT32_MAX || a < INT32_MIN) throw EIntOverflow();
  // One negative side is enough: 3 by -2 raises ERangeError.
  if (a < 0) throw ERangeError();
  return int32_t(a);
}

bool TSize::LargerThan(const TSize& sz) const
{
  if (EqualTo(sz)) return false;
  // Example: 4x3 against 4x5 compares only heights and is not larger; 5x2 against 2x4 compares the
  // areas 10 and 8 and is larger.
  if (cx == sz.cx) return TallerThan(sz);
  if (cy == sz.cy) return WiderThan(sz);
  return Area() > sz.Area();
}

QString TSize::ToString() const
{
  return QString::number(cx) + QLatin1Char('x') + QString::number(cy);
}

// ---- Object lock ----

bool TObjectLock::TryLock(uint32_t timeoutMs)
{
  const std::thread::id me = std::this_thread::get_id();
  // When the owner enters again, only the count grows and the mutex is not touched, because a
  // timed_mutex cannot be locked twice by the same thread.
  if (FOwner.load(std::memory_order_acquire) == me) {
    FCount = CheckedAdd<uint32_t>(FCount, 1);
    return true;
  }
  // LockWait blocks without limit; any other value, including 0 from try_lock, waits at most that
  // many milliseconds.
  if (timeoutMs == LockWait)
    FMutex.lock();
  else if (!FMutex.try_lock_for(std::chrono::milliseconds(timeoutMs)))
    return false;
  // The owner id is stored only after the mutex is held, so OwnedByCurrentThread turns true only
  // for the holding thread.
  FOwner.store(me, std::memory_order_release);
  FCount = 1;
  return true;
}

void TObjectLock::Unlock()
{
  if (!OwnedByCurrentThread()) throw ESyncObjectException(QStringLiteral("Object lock not owned"));
  // The owner id is cleared before the mutex is released, so the next thread to acquire it starts
  // with no owner recorded.
  if (--FCount == 0) {
    FOwner.store(std::thread::id(), std::memory_order_release);
    FMutex.unlock();
  }
}

bool TObjectLock::OwnedByCurrentThread() const
{
  return FOwner.load(std::memory_order_acquire) == std::this_thread::get_id();
}

// ---- Byte arrays ----

namespace TBytesHelper {
QByteArray Create(const void* memory, qsizetype size)
{
  if (size < 0) throw ERangeError();
  if (!memory) return {};
  return QByteArray(static_cast<const char*>(memory), size);
}

QByteArray Create(QIODevice* stream)
{
  if (!stream) return {};
  // A memory buffer returns its whole array whatever its position; any other device is read from
  // position 0.
  if (auto* buffer = qobject_cast<QBuffer*>(stream)) return buffer->data();
  return ReadStart(stream, std::numeric_limits<qint64>::max());
}

bool StartsWith(const QByteArray& b, const void* d, qsizetype size)
{
  // An empty prefix matches anything, even a null pointer.
  if (size == 0) return true;
  if (size < 0 || b.size() < size || !d) return false;
  return std::memcmp(b.constData(), d, size_t(size)) == 0;
}

qsizetype IndexOf(const QByteArray& b, const QByteArray& pattern)
{
  if (b.isEmpty() || pattern.isEmpty()) return -1;
  return b.indexOf(pattern);
}

qsizetype IndexOf(const QByteArray& b, const QString& s, TEncoding encoding)
{
  return IndexOf(b, TEncodingHelper::GetBytes(s, encoding));
}
} // namespace TBytesHelper

// ---- Streams ----

namespace TStreamHelper {
namespace {
[[noreturn]] void RaiseIo(QIODevice* stream, const char* what)
{
  const QString reason = stream->errorString();
  throw EInOutError(QString::fromLatin1(what) +
                    (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
}
} // namespace

std::unique_ptr<QBuffer> Create(const QByteArray& data)
{
  auto buffer = std::make_unique<QBuffer>();
  buffer->setData(data);
  // Opened for reading and writing, so the caller can read the copy or write over it from position
  // 0.
  buffer->open(QIODevice::ReadWrite);
  return buffer;
}

QByteArray AsBytes(QIODevice* stream)
{
  return TBytesHelper::Create(stream);
}

QIODevice* Reset(QIODevice* stream)
{
  if (stream) stream->seek(0);
  return stream;
}

QIODevice* Clear(QIODevice* stream)
{
  if (!stream) return nullptr;
  if (auto* buffer = qobject_cast<QBuffer*>(stream)) {
    // A buffer's array is emptied and its position set to 0; a file is resized to 0 instead, and
    // any other device raises.
    buffer->buffer().clear();
    buffer->seek(0);
  } else if (auto* file = qobject_cast<QFileDevice*>(stream)) {
    if (!file->resize(0)) RaiseIo(stream, "Cannot truncate stream");
    file->seek(0);
  } else {
    throw EInOutError(QStringLiteral("Cannot truncate stream"));
  }
  return stream;
}

bool IsEmpty(QIODevice* stream)
{
  return !stream || stream->size() == 0;
}

qsizetype Read(QIODevice* stream, void* p, qsizetype size)
{
  if (size <= 0 || !stream) return 0;
  const qint64 n = stream->read(static_cast<char*>(p), size);
  // Only a negative count is an error; 0 is a valid result at the end of the data.
  if (n < 0) RaiseIo(stream, "Stream read error");
  return n;
}

qsizetype Read(QIODevice* stream, QByteArray& b, qsizetype size)
{
  // Clamping to b.size() keeps the read inside the array's storage.
  return Read(stream, b.data(), std::min(size, b.size()));
}

qsizetype Read(QIODevice* stream, QByteArray& b)
{
  return Read(stream, b, b.size());
}

qsizetype Write(QIODevice* stream, const QByteArray& b)
{
  if (!stream || b.isEmpty()) return 0;
  const qint64 n = stream->write(b);
  if (n < 0) RaiseIo(stream, "Stream write error");
  return n;
}
} // namespace TStreamHelper

} // namespace Brightloom
