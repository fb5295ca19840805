/*
 * Hashes, signs and verifies release data with libsodium, starting the library once on first use.
 * Every public function returns empty or false when that start fails. The three hash functions
 * feed data to BLAKE2b with a HashBytes output and no key, whole, from a file in chunks, or row by
 * row. ReleaseMessage builds the exact bytes that Sign signs and Verify checks, so both sides must
 * build them with the same fields.
 */
#include "Signature.h"

#include <QFile>
#include <mutex>
#include <sodium.h>

namespace Brightloom::Signature {

namespace {

bool Ready()
{
  static std::once_flag once;
  static bool ok = false;
  // sodium_init returns 1 when the library was already started, so only a negative result counts
  // as failure; call_once makes concurrent first calls run it once.
  std::call_once(once, [] { ok = sodium_init() >= 0; });
  return ok;
}

const unsigned char* U(const QByteArray& b)
{
  return reinterpret_cast<const unsigned char*>(b.constData());
}

unsigned char* U(QByteArray& b)
{
  return reinterpret_cast<unsigned char*>(b.data());
}

} // namespace

QByteArray HashFile(const QString& fileName)
{
  QFile f(fileName);
  if (!Ready() || !f.open(QIODevice::ReadOnly)) return QByteArray();
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, HashBytes);
  // Read in 256 KiB chunks so a large file never sits whole in memory.
  QByteArray buf(256 * 1024, Qt::Uninitialized);
  for (;;) {
    const qint64 n = f.read(buf.data(), buf.size());
    // A read error gives an empty result rather than the hash of the part read so far.
    if (n < 0) return QByteArray();
    if (n == 0) break;
    crypto_generichash_update(&state, U(buf), size_t(n));
  }
  QByteArray out(HashBytes, Qt::Uninitialized);
  crypto_generichash_final(&state, U(out), HashBytes);
  return out;
}

QByteArray HashData(const QByteArray& data)
{
  QByteArray out(HashBytes, Qt::Uninitialized);
  if (!Ready()) return QByteArray();
  crypto_generichash(U(out), HashBytes, U(data), size_t(data.size()), nullptr, 0);
  return out;
}

QByteArray HashRows(const unsigned char* first, size_t rowBytes, size_t stride, size_t rows)
{
  if (!Ready()) return QByteArray();
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, HashBytes);
  // Only RowBytes of each row enter the hash, so any padding up to Stride does not change it.
  for (size_t y = 0; y < rows; ++y) crypto_generichash_update(&state, first + y * stride, rowBytes);
  QByteArray out(HashBytes, Qt::Uninitialized);
  crypto_generichash_final(&state, U(out), HashBytes);
  return out;
}

QByteArray ReleaseMessage(const QString& guid, const QString& version, uint64_t size,
                          const QByteArray& hash, const QString& released, int64_t expires)
{
  // One field per line; texts carry their length, so no field can run into the next.
  auto line = [](const QString& t) {
    const QByteArray u = t.toUtf8();
    // Length, colon, UTF-8 bytes and newline: version "1.2" becomes "3:1.2\n", so a newline inside
    // a text cannot pass as a field boundary.
    return QByteArray::number(u.size()) + ':' + u + '\n';
  };
  QByteArray m("Stampwise release 2\n");
  m += line(guid);
  m += line(version);
  // Numbers are written in decimal without a length; their digits cannot contain the newline that
  // ends them.
  m += QByteArray::number(quint64(size)) + '\n';
  m += hash.toHex() + '\n';
  m += line(released);
  m += QByteArray::number(qint64(expires)) + '\n';
  return m;
}

bool Verify(const QByteArray& message, const QByteArray& signature, const QByteArray& publicKey)
{
  // The sizes are checked first because libsodium reads a fixed number of bytes from these
  // pointers.
  if (!Ready() || signature.size() != SignatureBytes || publicKey.size() != PublicKeyBytes)
    return false;
  return crypto_sign_verify_detached(U(signature), U(message), size_t(message.size()),
                                     U(publicKey)) == 0;
}

QByteArray Sign(const QByteArray& message, const QByteArray& secretKey)
{
  if (!Ready() || secretKey.size() != SecretKeyBytes) return QByteArray();
  QByteArray sig(SignatureBytes, Qt::Uninitialized);
  // The signature length output is passed as null; the length is always SignatureBytes.
  crypto_sign_detached(U(sig), nullptr, U(message), size_t(message.size()), U(secretKey));
  return sig;
}

bool NewKeyPair(QByteArray& publicKey, QByteArray& secretKey)
{
  if (!Ready()) return false;
  publicKey.resize(PublicKeyBytes);
  secretKey.resize(SecretKeyBytes);
  // The output arrays are resized to the key sizes first, as libsodium writes fixed lengths into
  // them.
  return crypto_sign_keypair(U(publicKey), U(secretKey)) == 0;
}

bool KeyPairFromSeed(const QByteArray& seed, QByteArray& publicKey, QByteArray& secretKey)
{
  if (!Ready() || seed.size() != SeedBytes) return false;
  publicKey.resize(PublicKeyBytes);
  secretKey.resize(SecretKeyBytes);
  return crypto_sign_seed_keypair(U(publicKey), U(secretKey), U(seed)) == 0;
}

} // namespace Brightloom::Signature
