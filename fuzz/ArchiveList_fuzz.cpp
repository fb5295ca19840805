#include "platform/Archive.h"

#include <cstddef>
#include <cstdint>

// Lists arbitrary bytes as a ZIP package and checks every entry name.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const QByteArray bytes =
      QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
  const Brightloom::Archive::TListing listing = Brightloom::Archive::ListMemory(bytes);
  for (const Brightloom::Archive::TEntry& e : listing.Entries)
    (void)Brightloom::Archive::UnsafeReason(e);
  return 0;
}
