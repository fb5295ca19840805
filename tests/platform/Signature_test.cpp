#include "platform/Signature.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Brightloom;

TEST(Signature, OnlyTheSignedStatementVerifies)
{
  QByteArray pk, sk, pk2, sk2;
  ASSERT_TRUE(Signature::KeyPairFromSeed(QByteArray(32, 1), pk, sk));
  ASSERT_TRUE(Signature::NewKeyPair(pk2, sk2));
  const QString guid = QStringLiteral("{12345678-ABCD-ABCD-ABCD-123456789ABC}");
  const QByteArray hash = Signature::HashData("package");
  const QByteArray m = Signature::ReleaseMessage(guid, QStringLiteral("1.07"), 7, hash);
  const QByteArray sig = Signature::Sign(m, sk);
  ASSERT_EQ(sig.size(), Signature::SignatureBytes);

  EXPECT_TRUE(Signature::Verify(m, sig, pk));
  const QByteArray other[] = {
      Signature::ReleaseMessage(QStringLiteral("{12345678-ABCD-ABCD-ABCD-123456789ABD}"), "1.07", 7,
                                hash),
      Signature::ReleaseMessage(guid, QStringLiteral("1.08"), 7, hash),
      Signature::ReleaseMessage(guid, QStringLiteral("1.07"), 8, hash),
      Signature::ReleaseMessage(guid, QStringLiteral("1.07"), 7, Signature::HashData("packagf")),
  };
  for (const QByteArray& o : other) EXPECT_FALSE(Signature::Verify(o, sig, pk)) << o.constData();
  EXPECT_FALSE(Signature::Verify(m, sig, pk2));
  QByteArray flipped = sig;
  flipped[10] = char(flipped[10] ^ 1);
  EXPECT_FALSE(Signature::Verify(m, flipped, pk));
  EXPECT_FALSE(Signature::Verify(m, sig.left(63), pk));
  EXPECT_FALSE(Signature::Verify(m, sig, pk.left(31)));
  EXPECT_TRUE(Signature::Sign(m, sk.left(32)).isEmpty());
}

TEST(Signature, FileHashMatchesDataHash)
{
  QTemporaryDir dir;
  const QString name = dir.filePath(QStringLiteral("f.bin"));
  QByteArray data(700000, '\0');
  for (qsizetype i = 0; i < data.size(); ++i) data[i] = char(i * 7);
  QFile f(name);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(data);
  f.close();
  EXPECT_EQ(Signature::HashFile(name), Signature::HashData(data));
  EXPECT_EQ(Signature::HashFile(name).size(), Signature::HashBytes);
  EXPECT_NE(Signature::HashData(data), Signature::HashData(data + 'x'));
  EXPECT_TRUE(Signature::HashFile(dir.filePath(QStringLiteral("missing"))).isEmpty());
}
