// The journal's record decoder behind its checks: the input is a row of payloads, each framed
// with its header and checks as the writer frames it, so that mutations reach the decoder
// instead of stopping at a failed checksum. Whatever reads must write back to the same records.
#include "JournalRoundTrip.h"
#include "app/Journal.h"
#include "support/Types.h"
#include <cstdint>
#include <cstdlib>

using namespace Brightloom;

// Input: chunks of [kind (1 byte), payload length (2 bytes, little-endian), payload].
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  QByteArray bytes = JournalHeader();
  size_t at = 0;
  while (size - at >= 3) {
    const uint8_t kind = data[at];
    const size_t n = std::min<size_t>(data[at + 1] | size_t(data[at + 2]) << 8, size - at - 3);
    bytes +=
        FrameRecord(kind, QByteArray(reinterpret_cast<const char*>(data + at + 3), qsizetype(n)));
    at += 3 + n;
  }
  try {
    const TJournal j = ReadJournal(bytes);
    // Every payload is framed whole: nothing can be torn.
    if (j.Torn) abort();
    CheckJournalRoundTrip(bytes, j);
  } catch (const EInOutError&) {
    abort(); // the header is the writer's own: always a journal
  }
  return 0;
}
