/*
 * Tests that a release statement signed with one key verifies only against that exact statement,
 * signature and public key. Changing any single field, using the other key, flipping one signature
 * bit or cutting a key or signature short makes verification fail. A second test checks that
 * hashing a file on disk gives the same digest as hashing the same bytes in memory.
 */
#include "platform/Signature.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Brightloom;

TEST(Signature, OnlyTheSignedStatementVerifies)
{
  QByteArray pk, sk, pk2, sk2;
  // The fixed seed of 32 bytes, all set to 1, gives the same pair on every run; pk2 and sk2 serve
  // only as the wrong public key below.
  ASSERT_TRUE(Signature::KeyPairFromSeed(QByteArray(32, 1), pk, sk));
  ASSERT_TRUE(Signature::NewKeyPair(pk2, sk2));
  const QString guid = QStringLiteral("{12345678-ABCD-ABCD-ABCD-123456789ABC}");
  const QByteArray hash = Signature::HashData("package");
  const QString day = QStringLiteral("2030-01-02T10:00:00Z");
  auto message = [&](const QString& g, const QString& v, uint64_t size, const QByteArray& h,
                     const QString& released, int64_t expires) {
    return Signature::ReleaseMessage(g, v, size, h, released, expires);
  };
  // Each entry of other differs from this statement in exactly one argument, so a passing Verify
  // on any of them would mean that field is not covered by the signature.
  const QByteArray m = message(guid, QStringLiteral("1.07"), 7, hash, day, 1900000000);
  const QByteArray sig = Signature::Sign(m, sk);
  ASSERT_EQ(sig.size(), Signature::SignatureBytes);

  EXPECT_TRUE(Signature::Verify(m, sig, pk));
  // The changes, in order: the last digit of the guid, the version, the size from 7 to 8, the hash
  // of data differing in one letter, the release day, and the expiry by one second.
  const QByteArray other[] = {
      message(QStringLiteral("{12345678-ABCD-ABCD-ABCD-123456789ABD}"), "1.07", 7, hash, day,
              1900000000),
      message(guid, QStringLiteral("1.08"), 7, hash, day, 1900000000),
      message(guid, QStringLiteral("1.07"), 8, hash, day, 1900000000),
      message(guid, QStringLiteral("1.07"), 7, Signature::HashData("packagf"), day, 1900000000),
      message(guid, QStringLiteral("1.07"), 7, hash, QStringLiteral("2030-01-03T10:00:00Z"),
              1900000000),
      message(guid, QStringLiteral("1.07"), 7, hash, day, 1900000001),
  };
  for (const QByteArray& o : other) EXPECT_FALSE(Signature::Verify(o, sig, pk)) << o.constData();
  EXPECT_FALSE(Signature::Verify(m, sig, pk2));
  QByteArray flipped = sig;
  // Flips the lowest bit of byte 10; one bit must be enough to fail.
  flipped[10] = char(flipped[10] ^ 1);
  EXPECT_FALSE(Signature::Verify(m, flipped, pk));
  // A signature or public key one byte short is rejected, and a secret key cut to 32 bytes makes
  // Sign return an empty result instead of a signature.
  EXPECT_FALSE(Signature::Verify(m, sig.left(63), pk));
  EXPECT_FALSE(Signature::Verify(m, sig, pk.left(31)));
  EXPECT_TRUE(Signature::Sign(m, sk.left(32)).isEmpty());
}

TEST(Signature, FileHashMatchesDataHash)
{
  QTemporaryDir dir;
  const QString name = dir.filePath(QStringLiteral("f.bin"));
  QByteArray data(700000, '\0');
  // The bytes follow i * 7 truncated to a char, so i = 37 gives 259, stored as 3.
  for (qsizetype i = 0; i < data.size(); ++i) data[i] = char(i * 7);
  QFile f(name);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(data);
  f.close();
  EXPECT_EQ(Signature::HashFile(name), Signature::HashData(data));
  EXPECT_EQ(Signature::HashFile(name).size(), Signature::HashBytes);
  // Appending a single byte must change the digest.
  EXPECT_NE(Signature::HashData(data), Signature::HashData(data + 'x'));
  // A missing file gives an empty hash rather than an exception.
  EXPECT_TRUE(Signature::HashFile(dir.filePath(QStringLiteral("missing"))).isEmpty());
}
