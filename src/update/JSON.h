#pragma once
// JSON documents over an ordered value tree, with lenient accessors that answer false instead
// of raising for absent members or other value kinds.
#include "support/DateUtils.h"
#include "support/Funcs.h"
#include "support/Types.h"
#include <QIODevice>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

namespace Corvane {

using Brightloom::TDateTime;
using Brightloom::TEncoding;

// A document could not be read.
class EJSONParseException : public Brightloom::Exception
{
public:
  using Exception::Exception;
};

// Misuse of a document or element.
class EJSONException : public Brightloom::Exception
{
public:
  using Exception::Exception;
};

// Encoding of a stream without a byte order mark; the start-up code sets UTF-8.
extern TEncoding DefaultEncoding;
void InitJSON();

// Replies larger than this are refused as unreadable.
constexpr qint64 MaxJSONSize = 1024 * 1024;

class TJSON;

class TJSONElement
{
public:
  TJSONElement(const QString& Name, nlohmann::ordered_json* Value, TJSON* Root);
  TJSONElement(const TJSONElement&) = delete;
  TJSONElement& operator=(const TJSONElement&) = delete;
  virtual ~TJSONElement();

  QString FName;
  nlohmann::ordered_json* JV;
  TJSON* Root;

  // The direct member `Name` (exact case); the same element object on every lookup.
  bool TryGetElement(const QString& Name, TJSONElement*& Element);
  bool TryGetString(const QString& Name, QString& Value);
  // A string holding an unsigned 32-bit decimal, or a whole number written without
  // fraction or exponent, in 0 .. 4294967295.
  bool TryGetWord(const QString& Name, uint32_t& Value);
  // A date-time text (TryGetTimeStamp) or seconds since 1970-01-01 00:00 UTC, as local time.
  bool TryGetDateTime(const QString& Name, TDateTime& Value);

  bool IsString() const;
  bool IsNumber() const;
  bool IsNull() const;
  QString AsString() const;
  double AsNumber() const;

protected:
  void CheckReadable();

private:
  std::unique_ptr<std::map<QString, std::unique_ptr<TJSONElement>>> SubElements;
  std::unique_ptr<nlohmann::ordered_json> FOwnValue;
};

class TJSON : public TJSONElement
{
public:
  // An empty document without a value.
  TJSON();
  // Reads the whole stream from its start; raises EJSONParseException when it is not a JSON
  // object or array. Without an encoding the byte order mark, else DefaultEncoding, decides.
  explicit TJSON(QIODevice* Stream, std::optional<TEncoding> Encoding = std::nullopt);

  bool ReadOnly = false;
  bool WriteOnly = false;

private:
  nlohmann::ordered_json FTree;
};

// Date-time texts: whole seconds since 1970 (UTC), "HH:MM", "YYYYMMDD", "HH:MM:SS",
// "DD-MM-YYYY HH:MM", "DD-MM-YYYY HH:MM:SS", else ISO 8601. The result is local time.
bool TryGetTimeStamp(const QString& S, TDateTime& Value);

} // namespace Corvane
