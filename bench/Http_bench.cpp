// How long the HTTP client takes to give up on a server that accepts the connection and then
// stays silent, beside a plain wait of the limit it was given: the stall limit (as the update's
// requests set it) and the limit on the whole request. The ratio is what matters; libcurl checks
// the speed about once a second, so the stall limit may take a second or two more.
#include "platform/Http.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace Brightloom;

namespace {

// A listening socket that never accepts: the kernel completes the connection, nobody answers.
struct TSilentServer
{
  int Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  QString Url;
  TSilentServer()
  {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(Fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(Fd, 16);
    ::getsockname(Fd, reinterpret_cast<sockaddr*>(&a), &len);
    Url = QStringLiteral("http://127.0.0.1:%1/x").arg(ntohs(a.sin_port));
  }
  ~TSilentServer() { ::close(Fd); }
};

void GiveUp(benchmark::State& state, const Http::TOptions& o)
{
  TSilentServer server;
  for (auto _ : state) {
    QByteArray got;
    const Http::TResult r = Http::Get(server.Url, got, o);
    if (r.OK) state.SkipWithError("a silent server answered");
  }
}

} // namespace

static void BM_Http_SilentServer_StallLimit_2s(benchmark::State& state)
{
  Http::TOptions o;
  o.StallTimeoutSec = 2;
  o.LowSpeedBytesPerSec = 512;
  GiveUp(state, o);
}
BENCHMARK(BM_Http_SilentServer_StallLimit_2s)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

static void BM_Http_SilentServer_TotalLimit_2s(benchmark::State& state)
{
  Http::TOptions o;
  o.TotalTimeoutSec = 2;
  o.StallTimeoutSec = 0;
  GiveUp(state, o);
}
BENCHMARK(BM_Http_SilentServer_TotalLimit_2s)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

// The companion: the limit itself.
static void BM_Http_Wait_2s(benchmark::State& state)
{
  for (auto _ : state) std::this_thread::sleep_for(std::chrono::seconds(2));
}
BENCHMARK(BM_Http_Wait_2s)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
