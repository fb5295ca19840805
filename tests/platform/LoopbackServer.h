#pragma once
// A loopback HTTP server for tests: answers every request with a fixed reply, optionally
// stopping after a number of bytes and holding the connection open.
#include <QByteArray>
#include <QString>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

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
  QString Url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(FPort); }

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

// A whole reply with the given status line and body.
inline QByteArray HttpReply(const QByteArray& status, const QByteArray& body)
{
  return "HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}
