// Colour texts from the settings file: any text is read or refused with the conversion error,
// and every colour's text form reads back as the same colour.
#include "support/VCLFuncs.h"
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace Brightloom;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  TColor c = 0;
  const bool ok = TryColorVal(text, c);
  try {
    if (ColorVal(text) != c || !ok) abort();
  } catch (const EConvertError&) {
    if (ok) abort();
  }
  if (size >= 4) {
    TColor v;
    memcpy(&v, data, sizeof v);
    if (ColorVal(ColorStr(v)) != v) abort();
  }
  return 0;
}
