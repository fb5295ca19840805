/*
 * Tests TUpdateCheck, which runs the update query away from the calling thread. Start returns at
 * once, Running stays true while the query waits, and a second Start is refused meanwhile. The
 * result comes back through the Answered signal on the starting thread; failures and a missing key
 * give an empty answer. Answer waits for the signal in a nested event loop that gives up after 30
 * s.
 */
#include "update/UpdateCheck.h"

#include "platform/LoopbackServer.h"
#include "settings/IniFiles.h"
#include "update/AutoUpdate.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace Brightloom;

namespace {

const QUuid Guid(QStringLiteral("{5B0C1E77-3F4A-4C1B-9D2E-6A7B8C9D0E1F}"));

class UpdateCheck : public ::testing::Test
{
protected:
  void SetUp() override
  {
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(FDir.filePath(QStringLiteral("config"))));
    FSavedKey = UpdatePublicKey();
    // A non-empty key lets the query go out; NoKeyMeansNoQuery clears it again.
    UpdatePublicKey() = QByteArray(32, 'k');
  }
  void TearDown() override { UpdatePublicKey() = FSavedKey; }
  void Serve(const QString& url)
  {
    TSettingsIniFile(SettingsFileName())
        .WriteString(QStringLiteral("AutoUpdate"), QStringLiteral("BaseURL"), url);
  }
  // Waits for the answer while handling events, as the window's loop does.
  std::optional<QByteArray> Answer(TUpdateCheck& check, std::function<void()> meanwhile = nullptr)
  {
    // Stays empty if the timeout ends the loop first, so "no answer" can be told apart from an
    // empty answer.
    std::optional<QByteArray> got;
    QEventLoop loop;
    QObject::connect(&check, &TUpdateCheck::Answered, &loop, [&](const QByteArray& r) {
      got = r;
      // Records the thread that runs the slot, so tests can check it is the starting thread.
      FAnsweredOn = QThread::currentThread();
      loop.quit();
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    // Runs `meanwhile` from inside the loop, which proves events are handled while the query is
    // still waiting.
    if (meanwhile) QTimer::singleShot(0, meanwhile);
    loop.exec();
    return got;
  }

  QTemporaryDir FDir;
  QByteArray FSavedKey;
  QThread* FAnsweredOn = nullptr;
};

} // namespace

TEST_F(UpdateCheck, TheReplyArrivesOnTheStartingThread)
{
  TCannedServer server(HttpReply("200 OK", R"({"LastUpdate":0})"));
  Serve(server.Url());
  TUpdateCheck check(Guid);
  ASSERT_TRUE(check.Start());
  EXPECT_EQ(Answer(check), QByteArray(R"({"LastUpdate":0})"));
  EXPECT_EQ(FAnsweredOn, QThread::currentThread());
  EXPECT_FALSE(check.Running());
}

TEST_F(UpdateCheck, ASilentServerDoesNotHoldTheCallingThread)
{
  // Accepts (the kernel does) and never answers.
  const int silent = socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 lets the kernel pick a free port; getsockname then reads it back for the URL.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // The kernel completes connections into the backlog even though none is ever accepted, so the
  // client connects and then waits.
  listen(silent, 4);
  socklen_t len = sizeof a;
  getsockname(silent, reinterpret_cast<sockaddr*>(&a), &len);
  Serve(QStringLiteral("http://127.0.0.1:%1/").arg(ntohs(a.sin_port)));

  TUpdateCheck check(Guid);
  ASSERT_TRUE(check.Start());
  // Back at once, with the query still waiting for the server; a second start is refused.
  EXPECT_TRUE(check.Running());
  EXPECT_FALSE(check.Start());
  // Events are handled meanwhile; closing the server ends the query with no reply.
  bool handled = false;
  // Closing the socket ends the query, and Answered brings an empty array rather than timing out.
  EXPECT_EQ(Answer(check,
                   [&] {
                     handled = check.Running();
                     close(silent);
                   }),
            QByteArray());
  EXPECT_TRUE(handled);
}

TEST_F(UpdateCheck, NoKeyMeansNoQuery)
{
  TCannedServer server(HttpReply("200 OK", R"({"LastUpdate":0})"));
  Serve(server.Url());
  UpdatePublicKey().clear();
  TUpdateCheck check(Guid);
  // Start still succeeds without a key, but the answer is empty.
  ASSERT_TRUE(check.Start());
  EXPECT_EQ(Answer(check), QByteArray());
}
