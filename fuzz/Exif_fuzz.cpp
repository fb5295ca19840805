#include "platform/Exif.h"
#include <QBuffer>
#include <cstdint>
#include <cstdlib>

using namespace Brightloom;

// Camera metadata from arbitrary bytes, as a JPEG and as a bare payload: no crash, nothing
// read outside the data, an edited payload keeps its size and goes back into a JPEG whole.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  QBuffer b;
  b.setData(bytes);
  b.open(QIODevice::ReadOnly);
  const QByteArray found = ReadExifSegment(b);
  if (b.pos() != 0) std::abort();
  for (const QByteArray& payload : {found, QByteArray("Exif\0\0", 6) + bytes}) {
    const QByteArray edited = ExifForEditedImage(payload);
    if (edited.isEmpty()) continue;
    if (edited.size() != payload.size()) std::abort();
    const QByteArray jpeg = WithExifSegment(QByteArray("\xFF\xD8\xFF\xD9", 4), edited);
    QBuffer j;
    j.setData(jpeg);
    j.open(QIODevice::ReadOnly);
    if (ReadExifSegment(j) != edited) std::abort();
  }
  return 0;
}
