#pragma once
// Blocking HTTP GET over libcurl: connect, total and stall limits, a cap on the body size,
// the body streamed to a sink, and a progress callback that can cancel.
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <cstdint>
#include <functional>

namespace Brightloom::Http {

struct TOptions
{
  long ConnectTimeoutSec = 5;
  long TotalTimeoutSec = 0;  // 0: no limit on the whole request
  long StallTimeoutSec = 30; // 0: no stall limit
  // The lowest speed: slower than this over StallTimeoutSec seconds stops the transfer, so a
  // server that trickles a byte now and then is given up on as one that sends nothing.
  long LowSpeedBytesPerSec = 1;
  int64_t MaxBytes = -1; // -1: no cap on the body
  // Called while the body arrives; total is -1 when unknown. Returning false cancels.
  std::function<bool(int64_t done, int64_t total)> Progress;
};

struct TResult
{
  bool OK = false;
  long Status = 0;   // the HTTP status, 0 when none arrived
  QString ErrorKind; // "EHttpError", "ECurlError", "ESizeError", "EAbort", "EInOutError"
  QString Error;
  int64_t Bytes = 0; // body bytes handed to the sink
};

// The sink takes each piece of the body; returning false stops the transfer as a write error.
using TSink = std::function<bool(const char* data, size_t size)>;

TResult Get(const QString& url, const TSink& sink, const TOptions& options);
TResult Get(const QString& url, QByteArray& body, const TOptions& options);
TResult Get(const QString& url, QIODevice& device, const TOptions& options);

} // namespace Brightloom::Http
