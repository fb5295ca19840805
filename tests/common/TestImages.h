#pragma once
// Small images that tests build instead of keeping files.
#include "platform/ImageIO.h"
#include <QColor>
#include <QFile>
#include <QImage>
#include <QRect>
#include <cstdint>
#include <cstdlib>
#include <random>

// A W x H image of one colour in the program's 24-bit pixel format.
inline QImage Solid(int w, int h, QRgb c)
{
  QImage img(w, h, QImage::Format_BGR888);
  img.fill(QColor(c));
  return img;
}

// The same in Format, converted from a named image: Qt 6.4 converts a temporary in place and
// can leave its size stale over memory already given back.
inline QImage Solid(int w, int h, QRgb c, QImage::Format format)
{
  const QImage img = Solid(w, h, c);
  return img.convertToFormat(format);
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

// The image as a GIF (Qt writes none): a 256-colour palette and codes of 9 bits, with the code
// table cleared often enough that it never grows.
inline QByteArray GifOf(const QImage& image)
{
  const QImage img = image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
  QByteArray out("GIF89a");
  const auto le16 = [&](int v) { out += char(v & 0xFF), out += char(v >> 8); };
  le16(img.width());
  le16(img.height());
  out += char(0xF7), out += char(0), out += char(0);
  QList<QRgb> palette = img.colorTable();
  palette.resize(256);
  for (const QRgb c : palette) out += char(qRed(c)), out += char(qGreen(c)), out += char(qBlue(c));
  out += char(0x2C);
  le16(0), le16(0), le16(img.width()), le16(img.height());
  out += char(0), out += char(8);
  QByteArray codes;
  uint32_t acc = 0;
  int bits = 0, sinceClear = 0;
  const auto put = [&](int code) {
    acc |= uint32_t(code) << bits;
    for (bits += 9; bits >= 8; bits -= 8, acc >>= 8) codes += char(acc & 0xFF);
  };
  put(256);
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      if (++sinceClear == 250) put(256), sinceClear = 1;
      put(img.constScanLine(y)[x]);
    }
  put(257);
  if (bits > 0) codes += char(acc & 0xFF);
  for (qsizetype at = 0; at < codes.size(); at += 255) {
    const QByteArray block = codes.mid(at, 255);
    out += char(block.size()), out += block;
  }
  out += char(0), out += char(0x3B);
  return out;
}

#ifdef STAMPWISE_DEMO_DIR
// The demo photo at half size (800 x 533), 24-bit: a real scene, with the features an alignment
// needs.
inline const QImage& DemoScene()
{
  static const QImage scene = [] {
    QFile f(QStringLiteral(STAMPWISE_DEMO_DIR "/source.jpg"));
    const QImage full = Brightloom::LoadFromBytes(
        f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray(), Brightloom::ioJPEG);
    return full.scaled(full.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_BGR888);
  }();
  return scene;
}
#endif
// The mean absolute difference per channel (red, green, blue; 0 to 255) of two images over Area.
inline double MeanDifference(const QImage& a, const QImage& b, const QRect& area)
{
  double sum = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
             std::abs(qBlue(p) - qBlue(q));
    }
  return sum / (3.0 * area.width() * area.height());
}
