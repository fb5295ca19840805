// Any bytes: encoding detection in its three forms must agree and never crash; the number
// parser and the decoders take the same bytes as text.
#include "support/Funcs.h"
#include "support/Helpers.h"
#include <QBuffer>
#include <cstdlib>

using namespace Brightloom;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  for (const TEncoding def : {TEncoding::ANSI, TEncoding::UTF16BE}) {
    qsizetype preamble = -1;
    const TEncoding a = DetectEncoding(bytes, preamble, def);
    if (DetectEncoding(bytes, def) != a) std::abort();
    if (preamble != TEncodingHelper::GetPreamble(a).size() && preamble != 0) std::abort();
    QBuffer stream;
    stream.setData(bytes);
    stream.open(QIODevice::ReadOnly);
    stream.seek(stream.size() / 2);
    if (DetectEncoding(&stream, def) != DetectEncoding(bytes.left(65536), def)) std::abort();
    if (stream.pos() != stream.size() / 2) std::abort();
    const QString text = TEncodingHelper::GetString(bytes.mid(preamble), a);
    long double v = 0;
    (void)TryParse(text, v);
  }
  return 0;
}
