/*
 * Builds, checks and stores a signed release statement. FromReply reads it from a parsed server
 * reply, Refusal verifies it against a key and the time, and ToJson and FromJson carry it to the
 * elevated installer and back. Message rebuilds the signed bytes from the same fields each time.
 */
#include "SignedRelease.h"

#include "platform/Signature.h"

#include <QDateTime>
#include <nlohmann/json.hpp>

namespace Brightloom {

namespace {

using json = nlohmann::ordered_json;

QString Text(const json& v)
{
  if (v.is_string()) return QString::fromStdString(v.get<std::string>());
  // Numbers come back as their JSON text, so 42 in the reply reads as "42"; anything else, null
  // included, is empty.
  if (v.is_number()) return QString::fromStdString(v.dump());
  return QString();
}

// A whole number of bytes that fits the unsigned 32-bit size the reply allows; 0 otherwise.
uint64_t SizeOf(const json& v)
{
  bool ok = false;
  qulonglong n = 0;
  if (v.is_number_unsigned())
    n = v.get<uint64_t>(), ok = true;
  else if (v.is_string())
    n = QString::fromStdString(v.get<std::string>()).trimmed().toULongLong(&ok);
  // Negative or fractional JSON numbers, values above 4294967295 and text that is no decimal give
  // 0: "4294967296" gives 0, " 1024 " gives 1024.
  return ok && n <= 0xFFFFFFFFull ? n : 0;
}

} // namespace

int64_t UtcNow()
{
  return QDateTime::currentSecsSinceEpoch();
}

QByteArray TSignedRelease::Message() const
{
  return Signature::ReleaseMessage(Guid, Version, Size, Hash, Released, Expires);
}

QString TSignedRelease::Refusal(const QByteArray& Key, int64_t NowUtc) const
{
  // Checked first, so an incomplete statement never reaches the signature check; zero Size, a hash
  // of the wrong length or no release text counts as incomplete.
  if (Size == 0 || Hash.size() != Signature::HashBytes || Released.isEmpty())
    return QStringLiteral("Release statement incomplete");
  if (!Signature::Verify(Message(), Signature, Key))
    return QStringLiteral("Release signature invalid");
  // Expires equal to NowUtc already counts as expired; a reply without an integer Expires keeps 0
  // and is refused for any NowUtc of 0 or more.
  if (Expires <= NowUtc)
    return QStringLiteral("Release statement expired on %1")
        .arg(QDateTime::fromSecsSinceEpoch(Expires, Qt::UTC).toString(Qt::ISODate));
  return QString();
}

TSignedRelease TSignedRelease::FromReply(const json& root, const QString& Guid)
{
  TSignedRelease r;
  r.Guid = Guid;
  // A reply that is not an object yields only Guid, and its zero Size makes Refusal call it
  // incomplete.
  if (!root.is_object()) return r;
  auto member = [&root](const char* name) {
    const auto it = root.find(name);
    return it == root.end() ? json() : *it;
  };
  const json info = member("FileInfo");
  if (info.is_object() && info.contains("ProductVersion") && info["ProductVersion"].is_string())
    r.Version = Text(info["ProductVersion"]);
  r.Size = SizeOf(member("DownloadSize"));
  r.Hash = QByteArray::fromHex(Text(member("Hash")).toLatin1());
  r.Released = Text(member("LastUpdate"));
  if (member("Expires").is_number_integer()) r.Expires = member("Expires").get<int64_t>();
  r.Signature = QByteArray::fromBase64(Text(member("Signature")).toLatin1());
  return r;
}

QByteArray TSignedRelease::ToJson() const
{
  const json j = {{"GUID", Guid.toStdString()},
                  {"Version", Version.toStdString()},
                  {"Size", Size},
                  {"Hash", Hash.toHex().toStdString()},
                  {"Released", Released.toStdString()},
                  {"Expires", Expires},
                  {"Signature", Signature.toBase64().toStdString()}};
  return QByteArray::fromStdString(j.dump());
}

bool TSignedRelease::FromJson(const QByteArray& Text, TSignedRelease& R)
{
  // Parsed without exceptions: bad text becomes a discarded value, which is not an object.
  const json j = json::parse(Text.constData(), Text.constData() + Text.size(), nullptr, false);
  if (!j.is_object()) return false;
  // Every member must be present with the type ToJson wrote; a missing or mistyped one ends the
  // read with false, leaving R partly filled.
  try {
    R.Guid = QString::fromStdString(j.at("GUID").get<std::string>());
    R.Version = QString::fromStdString(j.at("Version").get<std::string>());
    R.Size = j.at("Size").get<uint64_t>();
    R.Hash = QByteArray::fromHex(QByteArray::fromStdString(j.at("Hash").get<std::string>()));
    R.Released = QString::fromStdString(j.at("Released").get<std::string>());
    R.Expires = j.at("Expires").get<int64_t>();
    R.Signature =
        QByteArray::fromBase64(QByteArray::fromStdString(j.at("Signature").get<std::string>()));
  } catch (const json::exception&) {
    return false;
  }
  return true;
}

} // namespace Brightloom
