#pragma once
// The signed release data: what the update server states about one release (product, version,
// package size and hash, release date and an expiry), signed with the release key. Nothing is
// offered, ignored, downloaded or installed on the strength of a statement that does not verify.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>

namespace Brightloom {

struct TSignedRelease
{
  QString Guid;    // 38-character braced upper-case form
  QString Version; // as the reply gives it; empty when it names none
  uint64_t Size = 0;
  QByteArray Hash;
  QString Released;    // the reply's "LastUpdate", exactly as written there
  int64_t Expires = 0; // seconds since 1970-01-01 00:00 UTC
  QByteArray Signature;

  // The bytes the signature covers.
  QByteArray Message() const;
  // Empty when the statement is whole, signed with Key and not expired at NowUtc (seconds since
  // 1970); otherwise the reason, as the log shows it.
  QString Refusal(const QByteArray& Key, int64_t NowUtc) const;

  // The statement from the members of a query reply as the reply's one reading gave them (a
  // JSON object), for product Guid.
  static TSignedRelease FromReply(const nlohmann::ordered_json& Root, const QString& Guid);
  // The statement kept beside a downloaded package for the elevated installer, and back.
  QByteArray ToJson() const;
  static bool FromJson(const QByteArray& Text, TSignedRelease& R);
};

// Seconds since 1970-01-01 00:00 UTC, now.
int64_t UtcNow();

} // namespace Brightloom
