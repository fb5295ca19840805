// The stroke journal's reader and its snapshots: any bytes must read without a fault, and
// whatever reads as records must write back to bytes that read the same.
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
    const TJournal j = ReadJournal(bytes);
    // Whole, torn or damaged: one of them, and damage names the records before it.
    if (j.ValidBytes > bytes.size() || (j.Torn && j.Damaged) ||
        (!j.Torn && !j.Damaged && j.ValidBytes != bytes.size()) ||
        (j.Damaged && size_t(j.DamagedAfter) != j.Records.size()))
      abort();
    QByteArray again = JournalHeader();
    for (const TJournalRecord& r : j.Records) again += EncodeRecord(r);
    const TJournal back = ReadJournal(again);
    if (back.Torn || back.Damaged || back.Records != j.Records) abort();
    (void)j.TargetFileName();
    (void)j.Snapshots();
  } catch (const EInOutError&) {
  }
  try {
    const QImage image = DecodeSnapshot(bytes);
    if (DecodeSnapshot(EncodeSnapshot(image)) != image) abort();
  } catch (const EInOutError&) {
  }
  return 0;
}
