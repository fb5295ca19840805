// Whole-file work on a photo-sized file (6000 x 4000, 6 bytes a pixel, as BM_Memcpy_144MB):
// comparing two equal files reads both, copying reads and writes one. Both files stay in the
// page cache, so the figures are read against the memcpy of the same bytes.
#include "support/FileFuncs.h"
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace Brightloom;

namespace {
constexpr int64_t PhotoBytes = int64_t(6000) * 4000 * 6;

struct TTwoFiles
{
  QTemporaryDir Dir;
  QString A = Dir.path() + QStringLiteral("/a.bin");
  QString B = Dir.path() + QStringLiteral("/b.bin");
  TTwoFiles()
  {
    const QByteArray data(PhotoBytes, '\x5a');
    for (const QString& n : {A, B}) {
      QFile f(n);
      if (f.open(QIODevice::WriteOnly)) f.write(data);
    }
  }
};
} // namespace

static void BM_IdenticalFiles_144MB(benchmark::State& state)
{
  TTwoFiles files;
  for (auto _ : state) benchmark::DoNotOptimize(IdenticalFiles(files.A, files.B));
  state.SetBytesProcessed(int64_t(state.iterations()) * PhotoBytes);
}
BENCHMARK(BM_IdenticalFiles_144MB)->Unit(benchmark::kMillisecond);

static void BM_CopyFile_144MB(benchmark::State& state)
{
  TTwoFiles files;
  for (auto _ : state) benchmark::DoNotOptimize(CopyFile(files.A, files.B, false));
  state.SetBytesProcessed(int64_t(state.iterations()) * PhotoBytes);
}
BENCHMARK(BM_CopyFile_144MB)->Unit(benchmark::kMillisecond);

static void BM_TrueName_Cached(benchmark::State& state)
{
  TTwoFiles files;
  for (auto _ : state) benchmark::DoNotOptimize(TrueName(files.A));
}
BENCHMARK(BM_TrueName_Cached);
