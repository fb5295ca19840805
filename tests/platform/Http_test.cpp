#include "platform/Http.h"

#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace Brightloom;

namespace {

// A one-connection-at-a-time loopback server that answers every request with a fixed reply,
// optionally stopping after a number of bytes and holding the connection open.
class TCannedServer
{
public:
  TCannedServer(QByteArray reply, qsizetype sendBytes = -1, int holdMs = 0)
      : FReply(std::move(reply)), FSend(sendBytes < 0 ? FReply.size() : sendBytes), FHoldMs(holdMs)
  {
    FSocket = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(FSocket, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(FSocket, 4);
    socklen_t len = sizeof a;
    getsockname(FSocket, reinterpret_cast<sockaddr*>(&a), &len);
    FPort = ntohs(a.sin_port);
    FThread = std::thread([this] { Serve(); });
  }
  ~TCannedServer()
  {
    FStop = true;
    FThread.join();
    close(FSocket);
  }
  QString Url() const { return QStringLiteral("http://127.0.0.1:%1/x").arg(FPort); }

private:
  void Serve()
  {
    while (!FStop) {
      pollfd p{FSocket, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const int c = accept(FSocket, nullptr, nullptr);
      if (c < 0) continue;
      char buf[4096];
      (void)!read(c, buf, sizeof buf);
      (void)!write(c, FReply.constData(), size_t(FSend));
      for (int waited = 0; waited < FHoldMs && !FStop; waited += 50) usleep(50 * 1000);
      close(c);
    }
  }
  QByteArray FReply;
  qsizetype FSend;
  int FHoldMs;
  int FSocket = -1;
  int FPort = 0;
  std::atomic<bool> FStop{false};
  std::thread FThread;
};

QByteArray Reply(const QByteArray& status, const QByteArray& body)
{
  return "HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

} // namespace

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
  const TCase cases[] = {
      {"200 OK", -1, true, ""},
      {"200 OK", 100000, true, ""},
      {"200 OK", 99999, false, "ESizeError"},
      {"404 Not Found", -1, false, "EHttpError"},
      {"500 Internal Server Error", -1, false, "EHttpError"},
  };
  for (const TCase& c : cases) {
    TCannedServer server(Reply(c.status, body));
    QByteArray got;
    Http::TOptions o;
    o.MaxBytes = c.maxBytes;
    const Http::TResult r = Http::Get(server.Url(), got, o);
    EXPECT_EQ(r.OK, c.ok) << c.status.constData() << " " << c.maxBytes;
    EXPECT_EQ(r.ErrorKind, QString::fromLatin1(c.kind));
    if (c.ok) {
      EXPECT_EQ(got, body);
    }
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
  r = Http::Get(QStringLiteral("file:///etc/passwd"), got, {});
  EXPECT_FALSE(r.OK);
  EXPECT_TRUE(got.isEmpty());
}

TEST(Http, StalledAndSilentServersAreBounded)
{
  // Part of a body, then silence: the stall limit ends it (libcurl averages the speed over a
  // few seconds, so the bound is loose).
  TCannedServer stalled(Reply("200 OK", QByteArray(1000, 'y')), 600, 20000);
  QByteArray got;
  Http::TOptions o;
  o.StallTimeoutSec = 1;
  auto start = std::chrono::steady_clock::now();
  Http::TResult r = Http::Get(stalled.Url(), got, o);
  EXPECT_FALSE(r.OK);
  EXPECT_LT(got.size(), 1000);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(12));

  // Accepts and never answers: the total limit ends it.
  TCannedServer silent(QByteArray(), 0, 10000);
  Http::TOptions t;
  t.TotalTimeoutSec = 1;
  t.StallTimeoutSec = 0;
  start = std::chrono::steady_clock::now();
  r = Http::Get(silent.Url(), got, t);
  EXPECT_FALSE(r.OK);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(Http, ProgressCanCancel)
{
  TCannedServer server(Reply("200 OK", QByteArray(2000000, 'z')));
  QByteArray got;
  Http::TOptions o;
  o.Progress = [](int64_t done, int64_t) { return done == 0; };
  const Http::TResult r = Http::Get(server.Url(), got, o);
  EXPECT_FALSE(r.OK);
  EXPECT_EQ(r.ErrorKind, QStringLiteral("EAbort"));
  EXPECT_LT(got.size(), 2000000);
}
