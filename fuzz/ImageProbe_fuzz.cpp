#include "imaging/ImageEnFuncs.h"
#include "platform/ImageIO.h"
#include <QBuffer>
#include <QGuiApplication>
#include <cstdint>
#include <cstdlib>

using namespace Brightloom;

// The header probe and the type detection over arbitrary bytes: neither may crash, and a size
// is either empty or positive.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static QGuiApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    return new QGuiApplication(argc, argv);
  }();
  (void)app;
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  const TSize s = Resolution(bytes);
  if (!s.IsEmpty() && (s.cx < 1 || s.cy < 1)) std::abort();
  QBuffer b;
  b.setData(bytes);
  b.open(QIODevice::ReadOnly);
  ImageFormat(&b);
  TIOParams p;
  b.seek(0);
  ParamsFromStream(b, p);
  if (b.pos() != 0) std::abort();
  return 0;
}
