#pragma once
// Release signatures over libsodium: Ed25519 detached signatures and BLAKE2b-256 file hashes.
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace Brightloom::Signature {

constexpr int PublicKeyBytes = 32;
constexpr int SecretKeyBytes = 64;
constexpr int SeedBytes = 32;
constexpr int SignatureBytes = 64;
constexpr int HashBytes = 32;

// BLAKE2b-256 of a file; empty when the file cannot be read.
QByteArray HashFile(const QString& fileName);
QByteArray HashData(const QByteArray& data);
// BLAKE2b-256 of Rows rows of RowBytes bytes each, Stride bytes apart, as if they were one run:
// an image's pixels without the padding its rows may carry. Empty when the library cannot start.
QByteArray HashRows(const unsigned char* first, size_t rowBytes, size_t stride, size_t rows);

// The signed statement about one release: which product, which version, the exact package
// (size and hash), the release date as the reply writes it, and when the statement expires
// (seconds since 1970-01-01 UTC), so that an old reply cannot be replayed for ever.
QByteArray ReleaseMessage(const QString& guid, const QString& version, uint64_t size,
                          const QByteArray& hash, const QString& released, int64_t expires);

bool Verify(const QByteArray& message, const QByteArray& signature, const QByteArray& publicKey);
// Empty when the secret key is malformed.
QByteArray Sign(const QByteArray& message, const QByteArray& secretKey);

// A new random key pair, or one derived from a seed (for reproducible test keys).
bool NewKeyPair(QByteArray& publicKey, QByteArray& secretKey);
bool KeyPairFromSeed(const QByteArray& seed, QByteArray& publicKey, QByteArray& secretKey);

} // namespace Brightloom::Signature
