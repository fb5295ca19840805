#include "Helpers.h"
#include <QLocale>
#include <chrono>

namespace Brightloom {

// ---- Numbers ----

bool TryParse(const QString& s, double& value)
{
  QString t = s;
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
  value = v;
  return true;
}

// ---- Size ----

int32_t TSize::Area() const
{
  const int64_t a = int64_t(cx) * int64_t(cy);
  if (a > INT32_MAX || a < INT32_MIN) throw EIntOverflow();
  if (a < 0) throw ERangeError();
  return int32_t(a);
}

bool TSize::LargerThan(const TSize& sz) const
{
  if (EqualTo(sz)) return false;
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
  if (FOwner.load(std::memory_order_acquire) == me) {
    FCount = CheckedAdd<uint32_t>(FCount, 1);
    return true;
  }
  if (timeoutMs == LockWait)
    FMutex.lock();
  else if (!FMutex.try_lock_for(std::chrono::milliseconds(timeoutMs)))
    return false;
  FOwner.store(me, std::memory_order_release);
  FCount = 1;
  return true;
}

void TObjectLock::Unlock()
{
  if (!OwnedByCurrentThread()) throw ESyncObjectException(QStringLiteral("Object lock not owned"));
  if (--FCount == 0) {
    FOwner.store(std::thread::id(), std::memory_order_release);
    FMutex.unlock();
  }
}

bool TObjectLock::OwnedByCurrentThread() const
{
  return FOwner.load(std::memory_order_acquire) == std::this_thread::get_id();
}

} // namespace Brightloom
