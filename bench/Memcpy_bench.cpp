/*
 * Copies a buffer the size of a 24 MP image at 6 or 3 bytes per pixel, giving the plain copy speed
 * that image benchmarks are compared against.
 */
#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>

// The physical limit that image benchmarks are read against: copying the same bytes.
static void MemcpyBytes(benchmark::State& state)
{
  const size_t n = size_t(state.range(0)) * 1024 * 1024;
  // Filling both vectors writes every page before timing, so page faults stay out of the loop.
  std::vector<unsigned char> a(n, 1), b(n, 0);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), n);
    benchmark::DoNotOptimize(b.data());
    // Forces the copied bytes to count as read, so the compiler cannot drop the memcpy.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}
static void BM_Memcpy_144MB(benchmark::State& state)
{
  MemcpyBytes(state);
}
static void BM_Memcpy_72MB(benchmark::State& state)
{
  MemcpyBytes(state);
}
// 6000 x 4000 x 6 is 144,000,000 bytes; integer division by 1,048,576 gives 137, so 137 MiB is
// copied.
BENCHMARK(BM_Memcpy_144MB)->Arg(6000 * 4000 * 6 / (1024 * 1024))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy_72MB)->Arg(6000 * 4000 * 3 / (1024 * 1024))->Unit(benchmark::kMillisecond);
