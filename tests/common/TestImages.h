#pragma once
// Small images that tests build instead of keeping files.
#include <QColor>
#include <QImage>
#include <cstdint>
#include <random>

// A W x H image of one colour in the program's 24-bit pixel format.
inline QImage Solid(int w, int h, QRgb c)
{
  QImage img(w, h, QImage::Format_BGR888);
  img.fill(QColor(c));
  return img;
}

// A W x H image of random bytes, the same for the same seed: every pixel differs from its
// neighbours, so a copied patch shows.
inline QImage Noise(int w, int h, uint32_t seed)
{
  QImage img(w, h, QImage::Format_BGR888);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < 3 * w; ++x) img.scanLine(y)[x] = uint8_t(rng());
  return img;
}
