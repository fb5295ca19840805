#pragma once
// What every journal fuzz target asks of the reader: a journal read is whole, torn or damaged
// (damage naming the records before it), and its records write back to bytes that read the same.
#include "app/Journal.h"
#include <cstdlib>

namespace Brightloom {

inline void CheckJournalRoundTrip(const QByteArray& bytes, const TJournal& j)
{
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
  (void)j.Strokes();
}

} // namespace Brightloom
