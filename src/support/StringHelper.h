#pragma once
// Operations on string arrays (QStringList) and texts.
#include <QString>
#include <QStringList>

namespace Brightloom {

// Indexes are 0-based; High is the length - 1.
namespace TStrArrHelper {
// The first index from startIndex on whose element compares equal to s (StringCompare);
// -1 when there is none, also when startIndex > High. Raises ERangeError for a negative
// startIndex.
qsizetype IndexOf(const QStringList& a, const QString& s, bool caseSensitive = true,
                  qsizetype startIndex = 0);
// The index of an element equal to s with letter case; when there is none, s is appended and
// its new index returned.
qsizetype Add(QStringList& a, const QString& s);
// Adds s at the end; returns its index.
qsizetype Append(QStringList& a, const QString& s);
// Some element equals s: exactly when caseSensitive, else ignoring the case of ASCII letters.
bool Contains(const QStringList& a, const QString& s, bool caseSensitive);
inline qsizetype Count(const QStringList& a)
{
  return a.size();
}
inline qsizetype GetLENGTH(const QStringList& a)
{
  return a.size();
}
inline qsizetype GetHIGH(const QStringList& a)
{
  return a.size() - 1;
}
inline bool ValidIndex(const QStringList& a, qsizetype i)
{
  return 0 <= i && i <= GetHIGH(a);
}
inline QString Join(const QStringList& a, const QString& sep)
{
  return a.join(sep);
}
} // namespace TStrArrHelper

namespace TStrHelper {
// True when searchFor is empty; else whether s ends with it, with or without letter case.
bool EndsWith(const QString& s, const QString& searchFor, bool ignoreCase);
inline bool IsEmpty(const QString& s)
{
  return s.isEmpty();
}
} // namespace TStrHelper

} // namespace Brightloom
