/*
 * Tests Http::Get against a loopback canned server: each test serves a fixed reply, calls Get with
 * a set of options, and checks the result's OK flag and ErrorKind together with the bytes that
 * reached the output array. The cases cover status codes, a byte cap, a refused connection, a
 * non-HTTP scheme, stall and total timeouts, and a progress callback that cancels the transfer.
 */
#include "platform/Http.h"

#include "platform/LoopbackServer.h"

#include <gtest/gtest.h>

using namespace Brightloom;

TEST(Http, BodyArrivesAndErrorsAreReported)
{
  struct TCase
  {
    QByteArray status;
    qsizetype maxBytes;
    bool ok;
    const char* kind;
  };
  const QByteArray body(100000, 'x');
  // The body is 100000 bytes, so a cap equal to it passes and a cap one byte smaller fails with
  // ESizeError; with -1 the whole body is expected, and error statuses fail with EHttpError
  // whatever the body.
  const TCase cases[] = {
      {"200 OK", -1, true, ""},
      {"200 OK", 100000, true, ""},
      {"200 OK", 99999, false, "ESizeError"},
      {"404 Not Found", -1, false, "EHttpError"},
      {"500 Internal Server Error", -1, false, "EHttpError"},
  };
  for (const TCase& c : cases) {
    TCannedServer server(HttpReply(c.status, body));
    QByteArray got;
    Http::TOptions o;
    o.MaxBytes = c.maxBytes;
    const Http::TResult r = Http::Get(server.Url() + u'x', got, o);
    EXPECT_EQ(r.OK, c.ok) << c.status.constData() << " " << c.maxBytes;
    EXPECT_EQ(r.ErrorKind, QString::fromLatin1(c.kind));
    if (c.ok) {
      EXPECT_EQ(got, body);
    }
    // Even on a failed or capped transfer the output never holds more bytes than the cap allows.
    if (c.maxBytes >= 0) {
      EXPECT_LE(got.size(), c.maxBytes);
    }
  }
}

TEST(Http, RefusedConnectionAndOtherSchemesFail)
{
  QByteArray got;
  // Port 1 on loopback is closed on a test machine.
  Http::TResult r = Http::Get(QStringLiteral("http://127.0.0.1:1/"), got, {});
  EXPECT_FALSE(r.OK);
  EXPECT_EQ(r.ErrorKind, QStringLiteral("ECurlError"));
  // The same output array is reused here, so the emptiness check shows that a non-HTTP scheme
  // writes nothing into it.
  r = Http::Get(QStringLiteral("file:///etc/passwd"), got, {});
  EXPECT_FALSE(r.OK);
  EXPECT_TRUE(got.isEmpty());
}

TEST(Http, StalledAndSilentServersAreBounded)
{
  // Part of a body, then silence: the stall limit ends it, and says so. (How long it takes is
  // measured in bench/Http_bench.cpp.)
  TCannedServer stalled(HttpReply("200 OK", QByteArray(1000, 'y')), 600, 20000);
  QByteArray got;
  Http::TOptions o;
  o.StallTimeoutSec = 1;
  Http::TResult r = Http::Get(stalled.Url() + u'x', got, o);
  EXPECT_FALSE(r.OK);
  EXPECT_EQ(r.ErrorKind, QStringLiteral("ECurlError"));
  EXPECT_TRUE(r.Error.contains(QStringLiteral("too slow"))) << r.Error.toStdString();
  EXPECT_LT(got.size(), 1000);

  // Accepts and never answers: the total limit ends it.
  TCannedServer silent(QByteArray(), 0, 10000);
  Http::TOptions t;
  t.TotalTimeoutSec = 1;
  t.StallTimeoutSec = 0;
  r = Http::Get(silent.Url() + u'x', got, t);
  EXPECT_FALSE(r.OK);
  EXPECT_EQ(r.ErrorKind, QStringLiteral("ECurlError"));
  EXPECT_TRUE(r.Error.contains(QStringLiteral("timed out"))) << r.Error.toStdString();
}

TEST(Http, ProgressCanCancel)
{
  TCannedServer server(HttpReply("200 OK", QByteArray(2000000, 'z')));
  QByteArray got;
  Http::TOptions o;
  // The callback returns true only while nothing has arrived, and false once any bytes have been
  // received; the test expects this to end the transfer with EAbort before all 2000000 bytes are
  // written.
  o.Progress = [](int64_t done, int64_t) { return done == 0; };
  const Http::TResult r = Http::Get(server.Url() + u'x', got, o);
  EXPECT_FALSE(r.OK);
  EXPECT_EQ(r.ErrorKind, QStringLiteral("EAbort"));
  EXPECT_LT(got.size(), 2000000);
}
