#pragma once
// Small images that tests build instead of keeping files.
#include "platform/ImageIO.h"
#include <QColor>
#include <QFile>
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

// A picture whose every pixel differs, smooth enough for JPEG to keep it closely.
inline QImage Smooth(QImage::Format format, int w, int h, int seed)
{
  QImage img(w, h, format);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.setPixelColor(x, y,
                        QColor::fromRgba64(uint16_t(x * 1031 + y * 17 + seed * 4099),
                                           uint16_t(y * 1553 + x * 3 + seed * 811),
                                           uint16_t((x + y) * 613 + seed),
                                           uint16_t(65535 - (x * y * 23 + seed * 97) % 60000)));
  return img;
}

// The pixels of a file as a load keeping depth and alpha gives them.
inline QImage Reload(const QString& fileName)
{
  QFile f(fileName);
  if (!f.open(QIODevice::ReadOnly)) return QImage();
  return Brightloom::LoadFromStream(f, Brightloom::ioUnknown, nullptr, Brightloom::ldKeep);
}

// A real colour profile (from the icc-profiles-free package) for images to carry.
inline QByteArray TestIccProfile()
{
  QFile f(QStringLiteral("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc"));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
