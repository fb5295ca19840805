/*
 * Linear searches and appends over QStringList, plus a suffix test on texts.
 */
#include "StringHelper.h"
#include "Funcs.h"
#include "Types.h"

namespace Brightloom {

namespace TStrArrHelper {
qsizetype IndexOf(const QStringList& a, const QString& s, bool caseSensitive, qsizetype startIndex)
{
  // A start past the end is not an error: the loop does not run and -1 comes back.
  if (startIndex < 0) throw ERangeError();
  for (qsizetype i = startIndex; i < a.size(); ++i)
    if (StringCompare(a.at(i), s, caseSensitive) == 0) return i;
  return -1;
}

qsizetype Add(QStringList& a, const QString& s)
{
  // Matching is exact here, so "abc" and "ABC" are kept as two elements.
  const qsizetype i = IndexOf(a, s, true, 0);
  return i >= 0 ? i : Append(a, s);
}

qsizetype Append(QStringList& a, const QString& s)
{
  a.append(s);
  return a.size() - 1;
}

namespace {
bool SameIgnoringAsciiCase(const QString& x, const QString& y)
{
  if (x.size() != y.size()) return false;
  // Only a..z are folded, by subtracting 32 to reach A..Z; every other code unit must match
  // exactly.
  auto fold = [](char16_t c) -> char16_t { return (c >= u'a' && c <= u'z') ? c - 32 : c; };
  for (qsizetype i = 0; i < x.size(); ++i)
    if (fold(x.at(i).unicode()) != fold(y.at(i).unicode())) return false;
  return true;
}
} // namespace

bool Contains(const QStringList& a, const QString& s, bool caseSensitive)
{
  for (const QString& e : a)
    if (caseSensitive ? e == s : SameIgnoringAsciiCase(e, s)) return true;
  return false;
}
} // namespace TStrArrHelper

namespace TStrHelper {
bool EndsWith(const QString& s, const QString& searchFor, bool ignoreCase)
{
  // An empty suffix always matches.
  if (searchFor.isEmpty()) return true;
  return s.endsWith(searchFor, ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive);
}
} // namespace TStrHelper

} // namespace Brightloom
