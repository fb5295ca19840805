// Any bytes: the loader either reads a document or raises its parse error, never crashes.
#include "update/JSON.h"
#include <QBuffer>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Brightloom::TDateTime stamp = 0;
  // Only texts of up to 256 bytes are tried as a time stamp, and the value left in stamp is not
  // checked.
  if (size <= 256)
    Corvane::TryGetTimeStamp(
        QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)), stamp);
  QBuffer buffer;
  buffer.setData(reinterpret_cast<const char*>(data), qsizetype(size));
  buffer.open(QIODevice::ReadOnly);
  try {
    // Constructing the document parses the whole buffer; a parse error ends the run through the
    // outer catch.
    Corvane::TJSON doc(&buffer);
    QString s;
    uint32_t w = 0;
    Brightloom::TDateTime dt = 0;
    // Each name, the empty one included, is tried with every getter in turn.
    for (const char* name : {"", "LastUpdate", "Version", "DownloadSize", "a"}) {
      const QString n = QString::fromLatin1(name);
      Corvane::TJSONElement* e = nullptr;
      // An EJSONException thrown here skips only the remaining getters for this name.
      try {
        doc.TryGetString(n, s);
        doc.TryGetWord(n, w);
        doc.TryGetDateTime(n, dt);
        // The element's own lookup runs only when the value found under the name is a JSON object.
        if (doc.TryGetElement(n, e) && e->JV->is_object()) e->TryGetDateTime(n, dt);
      } catch (const Corvane::EJSONException&) {
      }
    }
  } catch (const Corvane::EJSONParseException&) {
  }
  return 0;
}
