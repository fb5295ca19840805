#pragma once
// Pixel loops get a second build for AVX2 machines, chosen when the program loads. No FMA:
// results stay bit-identical to the baseline build.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define PIXEL_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define PIXEL_LOOP
#endif
