// stampwise-release: the key pair that signs releases, and the folder that any static HTTP
// server can serve as the update server (Query.asp with the signed reply, Download.asp with
// the package).
#include "platform/Signature.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <cstdio>

using namespace Brightloom;

namespace {

// Messages go to stderr, so the only thing keygen writes to stdout is the public key.
void Print(const QString& text)
{
  std::fputs(qPrintable(text + u'\n'), stderr);
}

// Exit status 1 is for bad arguments; 2 is for unreadable or unwritable files and keys.
int Usage()
{
  Print(QStringLiteral(
      "usage:\n"
      "  stampwise-release keygen SECRET-KEY-FILE\n"
      "      makes a key pair; the secret key goes into the file (readable by you alone),\n"
      "      the public key is printed: build the program with -DSTAMPWISE_UPDATE_PUBLIC_KEY=<it>\n"
      "  stampwise-release publish SECRET-KEY-FILE GUID VERSION PACKAGE OUT-FOLDER [RELEASE-TIME\n"
      "                            [VALID-DAYS]]\n"
      "      writes OUT-FOLDER/Query.asp and OUT-FOLDER/Download.asp; PACKAGE is a ZIP archive or\n"
      "      the program file; RELEASE-TIME is ISO 8601 (default: the package's time); the signed\n"
      "      reply expires VALID-DAYS days from now (default 30): publish again before then"));
  return 1;
}

// The file is created and truncated first, then narrowed to `perms` before any data goes in; a
// short write returns false.
bool WriteFile(const QString& name, const QByteArray& data, QFileDevice::Permissions perms)
{
  QFile f(name);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  f.setPermissions(perms);
  return f.write(data) == data.size();
}

int KeyGen(const QString& secretFile)
{
  QByteArray pk, sk;
  if (!Signature::NewKeyPair(pk, sk)) return 2;
  // The new pair is made first, but an existing secret file is never replaced: the pair is dropped
  // and the status is 2.
  if (QFile::exists(secretFile)) {
    Print(QStringLiteral("%1 exists: not overwritten").arg(secretFile));
    return 2;
  }
  // The secret key is stored as hex text with a newline, readable and writable by the owner alone.
  if (!WriteFile(secretFile, sk.toHex() + '\n', QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
    Print(QStringLiteral("Unable to write %1").arg(secretFile));
    return 2;
  }
  std::printf("%s\n", pk.toHex().constData());
  return 0;
}

// `a` holds the arguments after "publish": key file, GUID, version, package, out folder, and
// optionally the release time and the valid days.
int Publish(const QStringList& a)
{
  QFile keyFile(a[0]);
  if (!keyFile.open(QIODevice::ReadOnly)) {
    Print(QStringLiteral("Unable to read %1").arg(a[0]));
    return 2;
  }
  // trimmed() removes the newline that KeyGen writes after the hex.
  const QByteArray sk = QByteArray::fromHex(keyFile.readAll().trimmed());
  const QUuid guid(a[1]);
  if (guid.isNull()) {
    Print(QStringLiteral("Not a GUID: %1").arg(a[1]));
    return 1;
  }
  // The GUID goes into the signed message in braced, upper-case form.
  const QString guidText = guid.toString(QUuid::WithBraces).toUpper();
  const QString version = a[2];
  const QString package = a[3];
  const QDir out(a[4]);
  const QByteArray hash = Signature::HashFile(package);
  const QFileInfo info(package);
  // The size must fit in 32 bits: 1 to 4294967295 bytes.
  if (hash.isEmpty() || info.size() <= 0 || info.size() > 0xFFFFFFFFll) {
    Print(QStringLiteral("Unable to read %1, or it is empty or too large").arg(package));
    return 2;
  }
  QDateTime released = info.lastModified();
  if (a.size() > 5) released = QDateTime::fromString(a[5], Qt::ISODate);
  if (!released.isValid()) {
    Print(QStringLiteral("Not an ISO 8601 time: %1").arg(a[5]));
    return 1;
  }
  bool daysOk = true;
  // With no seventh argument the reply is valid for 30 days.
  const int days = a.size() > 6 ? a[6].toInt(&daysOk) : 30;
  if (!daysOk) {
    Print(QStringLiteral("Not a number of days: %1").arg(a[6]));
    return 1;
  }
  const QString lastUpdate = released.toUTC().toString(Qt::ISODate);
  // For example, 30 days adds 30 × 86400 = 2592000 seconds to the current time; the qint64 cast
  // keeps a large day count from overflowing int.
  const qint64 expires = QDateTime::currentSecsSinceEpoch() + qint64(days) * 86400;
  // The signature covers the GUID, version, size, hash, release time and expiry; the reply below
  // carries those same values.
  const QByteArray signature =
      Signature::Sign(Signature::ReleaseMessage(guidText, version, uint64_t(info.size()), hash,
                                                lastUpdate, expires),
                      sk);
  // An empty signature is taken to mean that the key file held no usable secret key.
  if (signature.isEmpty()) {
    Print(QStringLiteral("%1 holds no secret key").arg(a[0]));
    return 2;
  }
  QJsonObject reply{
      {QStringLiteral("LastUpdate"), lastUpdate},
      {QStringLiteral("FileInfo"), QJsonObject{{QStringLiteral("ProductVersion"), version}}},
      {QStringLiteral("DownloadSize"), double(info.size())},
      {QStringLiteral("Hash"), QString::fromLatin1(hash.toHex())},
      {QStringLiteral("Expires"), double(expires)},
      {QStringLiteral("Signature"), QString::fromLatin1(signature.toBase64())},
  };
  // mkpath also succeeds when the folder already exists.
  if (!QDir().mkpath(out.path())) return 2;
  const auto readable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::ReadOther;
  const QString download = out.filePath(QStringLiteral("Download.asp"));
  // QFile::copy does not overwrite an existing file, so an earlier package is removed first.
  QFile::remove(download);
  if (!QFile::copy(package, download) || !QFile::setPermissions(download, readable) ||
      !WriteFile(out.filePath(QStringLiteral("Query.asp")), QJsonDocument(reply).toJson(),
                 readable)) {
    Print(QStringLiteral("Unable to write into %1").arg(out.path()));
    return 2;
  }
  return 0;
}

} // namespace

int main(int argc, char** argv)
{
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  // "publish" plus five required and up to two optional arguments makes 6 to 8.
  if (args.size() == 2 && args[0] == QStringLiteral("keygen")) return KeyGen(args[1]);
  if (args.size() >= 6 && args.size() <= 8 && args[0] == QStringLiteral("publish"))
    return Publish(args.mid(1));
  return Usage();
}
