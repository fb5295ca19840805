/*
 * Reads JSON documents into a tree of elements and converts their values into strings, whole
 * numbers and times. TJSON reads a stream once, within MaxJSONSize, decodes it, refuses repeated
 * member names and keeps the parsed tree. Each TJSONElement points at one value of that tree. On
 * first request it creates child elements for named members and caches them by name. Times go
 * through TryGetTimeStamp, which tries Unix seconds, then a few fixed layouts, then ISO 8601.
 */
#include "JSON.h"
#include "ISO8601.h"
#include <QMetaObject>
#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_set>
#include <vector>

namespace Corvane {

using namespace Brightloom;
using json = nlohmann::ordered_json;

// The fallback handed to DetectEncoding when a stream is read without an explicit encoding;
// InitJSON puts it back to UTF-8.
TEncoding DefaultEncoding = TEncoding::UTF8;

void InitJSON()
{
  DefaultEncoding = TEncoding::UTF8;
}

namespace {

bool AllDigits(const QString& S)
{
  if (S.isEmpty()) return false;
  for (const QChar c : S)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  return true;
}

// An unsigned decimal field; at most 9 digits so it cannot overflow.
bool ReadField(const QString& S, qsizetype From, qsizetype Len, int& Value)
{
  // From is 1-based, as are the positions given to At and in ReadFixedForm.
  const QString f = S.mid(From - 1, Len);
  if (!AllDigits(f) || f.size() > 9) return false;
  Value = f.toInt();
  return true;
}

bool TryStrToInt64(const QString& S, int64_t& Value)
{
  // digitsFrom is 1 after a sign, so a lone "+" or "-" has no digits and is refused; toLongLong
  // also fails beyond 64 bits.
  const qsizetype digitsFrom = (S.startsWith(QLatin1Char('-')) || S.startsWith(QLatin1Char('+')));
  if (!AllDigits(S.mid(digitsFrom))) return false;
  bool ok = false;
  Value = S.toLongLong(&ok);
  return ok;
}

bool At(const QString& S, qsizetype Pos, char C)
{
  return S[Pos - 1] == QLatin1Char(C);
}

bool Encoded(int Y, int M, int D, int H, int N, int Sec, bool HasDate, TDateTime& Value)
{
  TDate date = 0;
  TTime time = 0;
  // Without a date, the result is a bare time of day whose date part is 0.
  if (HasDate && !TryEncodeDate(Y, M, D, date)) return false;
  if (!TryEncodeTime(H, N, Sec, 0, time)) return false;
  Value = ComposeDateTime(date, time);
  return true;
}

bool ReadFixedForm(const QString& S, TDateTime& Value, bool& Matched)
{
  int y = 0, m = 0, d = 0, h = 0, n = 0, s = 0;
  // Matched stays true once the text has a known shape, even if its fields then fail, so the
  // caller does not retry such a text as ISO 8601.
  Matched = true;
  switch (S.size()) {
  case 5:
    if (At(S, 3, ':'))
      return ReadField(S, 1, 2, h) && ReadField(S, 4, 2, n) &&
             Encoded(0, 0, 0, h, n, 0, false, Value);
    break;
  case 8:
    if (AllDigits(S))
      return ReadField(S, 1, 4, y) && ReadField(S, 5, 2, m) && ReadField(S, 7, 2, d) &&
             Encoded(y, m, d, 0, 0, 0, true, Value);
    if (At(S, 3, ':') && At(S, 6, ':'))
      return ReadField(S, 1, 2, h) && ReadField(S, 4, 2, n) && ReadField(S, 7, 2, s) &&
             Encoded(0, 0, 0, h, n, s, false, Value);
    break;
  case 16:
  case 19:
    // Day comes first: "01-05-2024 12:30" gives day 1, month 5, year 2024 and 12:30:00; the
    // 19-character form adds ":SS".
    if (At(S, 3, '-') && At(S, 6, '-') && At(S, 11, ' ') && At(S, 14, ':') &&
        (S.size() == 16 || At(S, 17, ':')))
      return ReadField(S, 1, 2, d) && ReadField(S, 4, 2, m) && ReadField(S, 7, 4, y) &&
             ReadField(S, 12, 2, h) && ReadField(S, 15, 2, n) &&
             (S.size() == 16 || ReadField(S, 18, 2, s)) && Encoded(y, m, d, h, n, s, true, Value);
    break;
  }
  Matched = false;
  return false;
}

} // namespace

bool TryGetTimeStamp(const QString& S, TDateTime& Value)
{
  // Eight digits are a date (YYYYMMDD), not seconds in 1970.
  int64_t seconds = 0;
  // Any other signed integer counts as Unix seconds, so "1714564800" goes to TryUnixToLocal, and
  // so does "2024".
  if (!(S.size() == 8 && AllDigits(S)) && TryStrToInt64(S, seconds))
    return TryUnixToLocal(seconds, Value);
  // Short texts that are not integers match none of the remaining forms.
  if (S.size() <= 4) return false;
  bool matched = false;
  TDateTime v = 0;
  const bool ok = ReadFixedForm(S, v, matched);
  // A text in a fixed shape is decided there; only unmatched texts reach the ISO reader, which
  // reads zoneless times as local.
  if (matched) {
    if (ok) Value = v;
    return ok;
  }
  if (!TryISO8601ToDate(S, v, false)) return false;
  Value = v;
  return true;
}

// ---- Element ----

TJSONElement::TJSONElement(const QString& Name, json* Value, TJSON* Root)
    : FName(Name), JV(Value), Root(Root)
{
}

TJSONElement::~TJSONElement() = default;

void TJSONElement::CheckReadable()
{
  // A write-only document refuses every read.
  if (Root && Root->WriteOnly)
    throw EJSONException(QStringLiteral("JSON instance is not readable!"));
  // An element without a value, such as a fresh TJSON, gets an empty object of its own, so lookups
  // find nothing instead of failing.
  if (!JV) {
    FOwnValue = std::make_unique<json>(json::object());
    JV = FOwnValue.get();
  }
}

bool TJSONElement::TryGetElement(const QString& Name, TJSONElement*& Element)
{
  Element = nullptr;
  CheckReadable();
  if (JV->is_array())
    throw EJSONException(
        QStringLiteral("Cannot extract simple element \"%1\" from array \"%2\"").arg(Name, FName));
  // Elements made earlier are reused, so repeated lookups return the same pointer; the cache owns
  // them for as long as this element lives.
  if (SubElements) {
    const auto it = SubElements->find(Name);
    if (it != SubElements->end()) {
      Element = it->second.get();
      return true;
    }
  }
  // Strings, numbers and null have no members.
  if (!JV->is_object()) return false;
  const std::string key = Name.toStdString();
  // The key is found by a linear scan of the ordered members; the new element points at the value
  // inside the tree instead of holding a copy.
  for (auto it = JV->begin(); it != JV->end(); ++it) {
    if (it.key() != key) continue;
    if (!SubElements)
      SubElements = std::make_unique<std::map<QString, std::unique_ptr<TJSONElement>>>();
    auto& slot = (*SubElements)[Name];
    slot = std::make_unique<TJSONElement>(Name, &it.value(), Root);
    Element = slot.get();
    return true;
  }
  return false;
}

bool TJSONElement::TryGetString(const QString& Name, QString& Value)
{
  // Value is cleared first, so a missing or non-string member leaves it empty.
  Value.clear();
  TJSONElement* e = nullptr;
  if (!TryGetElement(Name, e) || !e->IsString()) return false;
  Value = e->AsString();
  return true;
}

bool TJSONElement::TryGetWord(const QString& Name, uint32_t& Value)
{
  Value = 0;
  TJSONElement* e = nullptr;
  if (!TryGetElement(Name, e)) return false;
  const json& v = *e->JV;
  if (v.is_string()) {
    const QString s = e->AsString();
    // Only plain digits are accepted, with no sign, blank or "0x", and the value must fit in 32
    // bits, so "4294967296" fails.
    if (!AllDigits(s)) return false;
    bool ok = false;
    const qulonglong n = s.toULongLong(&ok);
    if (!ok || n > 0xFFFFFFFFull) return false;
    Value = uint32_t(n);
    return true;
  }
  // Whole numbers only, as written: 1.5, 123.0 and 1e3 are floating-point values.
  if (v.is_number_unsigned()) {
    const uint64_t n = v.get<uint64_t>();
    if (n > 0xFFFFFFFFull) return false;
    Value = uint32_t(n);
    return true;
  }
  if (v.is_number_integer()) {
    const int64_t n = v.get<int64_t>();
    // A negative integer is refused, not wrapped.
    if (n < 0 || n > 0xFFFFFFFFll) return false;
    Value = uint32_t(n);
    return true;
  }
  return false;
}

bool TJSONElement::TryGetDateTime(const QString& Name, TDateTime& Value)
{
  // Value is 0 whenever the result is false.
  Value = 0;
  TJSONElement* e = nullptr;
  if (!TryGetElement(Name, e)) return false;
  TDateTime v = 0;
  if (e->IsString()) {
    if (!TryGetTimeStamp(e->AsString(), v)) return false;
  } else if (e->IsNumber()) {
    // Fractions are rounded in the current rounding mode, to nearest by default: 1714564800.6
    // becomes 1714564801.
    const double seconds = std::nearbyint(e->AsNumber());
    // Outside the 64-bit range (or NaN) there is no such time.
    if (!(seconds >= -9.2e18 && seconds <= 9.2e18)) return false;
    // A conversion that fails or gives a value not above 0 is refused.
    if (!TryUnixToLocal(int64_t(seconds), v) || !(v > 0)) return false;
  } else {
    return false;
  }
  Value = v;
  return true;
}

bool TJSONElement::IsString() const
{
  return JV && JV->is_string();
}

bool TJSONElement::IsNumber() const
{
  return JV && JV->is_number();
}

bool TJSONElement::IsNull() const
{
  return JV && JV->is_null();
}

QString TJSONElement::AsString() const
{
  if (!IsString())
    throw EJSONException(QStringLiteral("JSON value \"%1\" is not a string").arg(FName));
  // The tree holds strings as UTF-8 bytes.
  const auto& s = JV->get_ref<const std::string&>();
  return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

double TJSONElement::AsNumber() const
{
  if (!IsNumber())
    throw EJSONException(QStringLiteral("JSON value \"%1\" is not a number").arg(FName));
  // Signed, unsigned and floating-point values all come back as double.
  return JV->get<double>();
}

// ---- Document ----

TJSON::TJSON() : TJSONElement(QString(), nullptr, this)
{
}

// Every failure throws, and a document read this way is read-only.
TJSON::TJSON(QIODevice* Stream, std::optional<TEncoding> Encoding)
    : TJSONElement(QString(), nullptr, this)
{
  // The stream's Qt class name serves only to label error messages.
  const QString className =
      Stream ? QString::fromLatin1(Stream->metaObject()->className()) : QString();
  const auto invalid = [&] {
    return EJSONParseException(QStringLiteral("Invalid JSON in ") + className);
  };
  if (!Stream || !Stream->isReadable()) throw invalid();
  // For a sequential stream, size() can be smaller than what follows, so the read below checks the
  // limit again.
  if (Stream->size() > MaxJSONSize) throw invalid();

  const TEncoding encoding = Encoding ? *Encoding : DetectEncoding(Stream, DefaultEncoding);
  // A random-access stream is read from its first byte, wherever it was positioned.
  if (!Stream->isSequential() && !Stream->seek(0)) throw invalid();
  // What the stream holds, up to one byte past the limit: reading the whole allowance at once
  // would reserve a megabyte for every small reply.
  const qint64 limit = MaxJSONSize + 1;
  const qint64 want =
      Stream->isSequential() ? limit : std::clamp<qint64>(Stream->size() - Stream->pos(), 0, limit);
  const QByteArray bytes = Stream->read(want);
  // Getting more than MaxJSONSize bytes means the stream was over the limit.
  if (bytes.size() > MaxJSONSize) throw invalid();
  const QByteArray preamble = TEncodingHelper::GetPreamble(encoding);
  // A byte-order mark of the chosen encoding is dropped before decoding.
  const QByteArray body =
      !preamble.isEmpty() && bytes.startsWith(preamble) ? bytes.mid(preamble.size()) : bytes;
  QString text = TEncodingHelper::GetString(body, encoding);

  qsizetype start = 0;
  while (start < text.size() && text[start] <= QLatin1Char(' ')) ++start;
  text.remove(0, start);
  // A top-level array becomes the member named "" of an object: "[1,2]" turns into {"":[1,2]},
  // which is then reached through TryGetElement("").
  if (text.startsWith(QLatin1Char('[')))
    text = QStringLiteral("{\"\":") + text + QLatin1Char('}');
  else if (!text.startsWith(QLatin1Char('{')))
    throw invalid();
  const QByteArray utf8 = text.toUtf8();
  // A member named twice is refused: readers that keep the first and readers that keep the last
  // would otherwise see different documents.
  std::vector<std::unordered_set<std::string>> seen;
  std::optional<std::string> repeated;
  const json::parser_callback_t noRepeats = [&seen, &repeated](int depth, json::parse_event_t event,
                                                               json& parsed) {
    if (event == json::parse_event_t::object_start) {
      // The parser reports an object's keys one level deeper than its start, so each new object
      // empties the set at depth + 1 and nested objects use sets of their own. In
      // {"a":{"a":1},"a":2} the inner "a" is no repeat, but the last one is.
      if (seen.size() < size_t(depth) + 2) seen.resize(size_t(depth) + 2);
      seen[size_t(depth) + 1].clear();
    } else if (event == json::parse_event_t::key && size_t(depth) < seen.size() &&
               !seen[size_t(depth)].insert(parsed.get<std::string>()).second && !repeated) {
      // Only the first repeated name is kept for the message.
      repeated = parsed.get<std::string>();
    }
    // Returning true keeps every value in the tree.
    return true;
  };
  // With exceptions off, a syntax error yields a discarded value, which the object check below
  // refuses.
  FTree = json::parse(utf8.constBegin(), utf8.constEnd(), noRepeats, false);
  if (repeated)
    throw EJSONParseException(QStringLiteral("Duplicate member \"%1\" in %2")
                                  .arg(QString::fromStdString(*repeated), className));
  if (!FTree.is_object()) throw invalid();
  // The root element now reads the document's own tree.
  JV = &FTree;
  ReadOnly = true;
}

} // namespace Corvane
