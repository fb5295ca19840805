#pragma once
// JPEG files written by libjpeg itself, for the kinds the program's own writer never makes (four
// channels, restart markers, several scans).
#include <QByteArray>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <jpeglib.h>

namespace Brightloom {

// W x H pixels of Components channels in the colour space In, row Y given by Row; Setup sets
// what differs from libjpeg's defaults before compression starts.
inline QByteArray LibJpeg(int w, int h, int components, J_COLOR_SPACE in,
                          const std::function<void(jpeg_compress_struct&)>& setup,
                          const std::function<const uint8_t*(int y)>& row)
{
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = components;
  c.in_color_space = in;
  jpeg_set_defaults(&c);
  setup(c);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    auto* r = const_cast<JSAMPROW>(row(int(c.next_scanline)));
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  const QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(size));
  jpeg_destroy_compress(&c);
  std::free(out);
  return bytes;
}

} // namespace Brightloom
