// Any bytes as a program file: reading the version block stays inside the bytes and ends.
#include "support/FileFuncs.h"
#include <cstdlib>

using namespace Brightloom;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const QByteArray bytes =
      QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
  auto read = [&bytes](uint64_t offset, uint64_t length) {
    if (offset > uint64_t(bytes.size())) abort(); // every read is checked against the size first
    return bytes.mid(qsizetype(offset),
                     qsizetype(std::min<uint64_t>(length, uint64_t(bytes.size()))));
  };
  TFileInfo info;
  if (ReadVersionBlock(read, uint64_t(size), info))
    (void)NormaliseProductVersion(info.ProductVersion);
  return 0;
}
