#pragma once
// Small images that tests build instead of keeping files.
#include <QColor>
#include <QImage>

// A W x H image of one colour in the program's 24-bit pixel format.
inline QImage Solid(int w, int h, QRgb c)
{
  QImage img(w, h, QImage::Format_BGR888);
  img.fill(QColor(c));
  return img;
}
