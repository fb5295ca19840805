#pragma once
// A photo-like picture for the benchmarks: smooth shapes with sensor noise, the same every run,
// so that encoders meet what a camera gives them.
#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

// W x H pixels of 3 bytes (Format_RGB888 or Format_BGR888; the noise is the same either way).
inline QImage PhotoLike(int w, int h, QImage::Format format = QImage::Format_RGB888)
{
  QImage img(w, h, format);
  std::mt19937 rng(3);
  std::normal_distribution<double> noise(0, 6);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = img.scanLine(y);
    for (int x = 0; x < w; ++x) {
      const double base[] = {128 + 90 * std::sin(x / 310.0) * std::cos(y / 170.0),
                             120 + 80 * std::cos((x + y) / 420.0), 110 + 70 * std::sin(y / 95.0)};
      for (int c = 0; c < 3; ++c)
        row[3 * x + c] = uint8_t(std::clamp(base[c] + noise(rng), 0.0, 255.0));
    }
  }
  return img;
}
