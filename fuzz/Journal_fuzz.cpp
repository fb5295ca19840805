// The stroke journal's reader and its snapshots: any bytes must read without a fault, and
// whatever reads as records must write back to bytes that read the same.
#include "JournalRoundTrip.h"
#include "app/Journal.h"
#include "support/Types.h"
#include <cstdint>
#include <cstdlib>

using namespace Brightloom;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const QByteArray bytes =
      QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
  try {
    CheckJournalRoundTrip(bytes, ReadJournal(bytes));
  } catch (const EInOutError&) {
  }
  try {
    const QImage image = DecodeSnapshot(bytes);
    if (DecodeSnapshot(EncodeSnapshot(image)) != image) abort();
  } catch (const EInOutError&) {
  }
  return 0;
}
