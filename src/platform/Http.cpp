/*
 * Runs one blocking GET per call. A fresh easy handle is set up with the limits from TOptions, and
 * a TTransfer on the stack is handed to both callbacks. The callbacks count the body, enforce the
 * cap, pass each piece to the sink and ask Progress whether to go on. A callback that stops the
 * transfer sets a flag, and Get reads those flags before curl's own code so that the result names
 * the real cause. The QByteArray and QIODevice overloads only wrap their target as a sink.
 */
#include "Http.h"

#include <algorithm>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace Brightloom::Http {

namespace {

void GlobalInit()
{
  // curl_global_init must run once before any handle is made; call_once makes concurrent first
  // calls wait for it.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State shared by the two callbacks of one request; Sink and Options point at Get's arguments,
// which outlive curl_easy_perform.
struct TTransfer
{
  const TSink* Sink;
  const TOptions* Options;
  int64_t Bytes = 0;
  bool TooLarge = false;
  bool SinkFailed = false;
  bool Cancelled = false;
};

size_t WriteCallback(char* data, size_t size, size_t count, void* user)
{
  auto* t = static_cast<TTransfer*>(user);
  const size_t n = size * count;
  // The cap is checked before the piece reaches the sink, so the sink never gets more than
  // MaxBytes in all: with MaxBytes 100, 60 stored and a 50-byte piece, 110 > 100 stops it.
  // Returning 0 makes curl abort with a write error.
  if (t->Options->MaxBytes >= 0 && t->Bytes + int64_t(n) > t->Options->MaxBytes) {
    t->TooLarge = true;
    return 0;
  }
  if (!(*t->Sink)(data, n)) {
    t->SinkFailed = true;
    return 0;
  }
  t->Bytes += int64_t(n);
  return n;
}

int ProgressCallback(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t)
{
  auto* t = static_cast<TTransfer*>(user);
  if (!t->Options->Progress) return 0;
  // dltotal is 0 while the length is unknown, so it is passed on as -1; a nonzero return makes
  // curl abort.
  if (t->Options->Progress(int64_t(dlnow), dltotal > 0 ? int64_t(dltotal) : -1)) return 0;
  t->Cancelled = true;
  return 1;
}

} // namespace

TResult Get(const QString& url, const TSink& sink, const TOptions& options)
{
  GlobalInit();
  TResult r;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) {
    r.ErrorKind = QStringLiteral("ECurlError");
    r.Error = QStringLiteral("Unable to create an HTTP client");
    return r;
  }
  TTransfer t{&sink, &options};
  char errorBuffer[CURL_ERROR_SIZE] = {};
  const QByteArray u = url.toUtf8();
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, u.constData());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, options.ConnectTimeoutSec);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, options.TotalTimeoutSec);
  if (options.StallTimeoutSec > 0) {
    // A low-speed limit of 0 turns curl's stall check off, so at least 1 byte per second keeps it
    // on.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, std::max(1L, options.LowSpeedBytesPerSec));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, options.StallTimeoutSec);
  }
  if (options.MaxBytes >= 0)
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(options.MaxBytes));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &WriteCallback);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &ProgressCallback);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  // Without this curl never calls the progress function.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

  const CURLcode code = curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.Status);
  r.Bytes = t.Bytes;
  // The flags come first: each of them ends the transfer with a generic curl code that would hide
  // the cause.
  if (t.TooLarge || code == CURLE_FILESIZE_EXCEEDED) {
    r.ErrorKind = QStringLiteral("ESizeError");
    r.Error = QStringLiteral("The reply is larger than %1 bytes").arg(options.MaxBytes);
  } else if (t.Cancelled) {
    r.ErrorKind = QStringLiteral("EAbort");
    r.Error = QStringLiteral("Cancelled by the user");
  } else if (t.SinkFailed) {
    r.ErrorKind = QStringLiteral("EInOutError");
    r.Error = QStringLiteral("Unable to store the reply");
  } else if (code != CURLE_OK) {
    r.ErrorKind = QStringLiteral("ECurlError");
    r.Error = QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(code));
  } else if (r.Status >= 400) {
    r.ErrorKind = QStringLiteral("EHttpError");
    r.Error = QStringLiteral("HTTP status %1").arg(r.Status);
  } else {
    r.OK = true;
  }
  return r;
}

TResult Get(const QString& url, QByteArray& body, const TOptions& options)
{
  return Get(
      url,
      [&body](const char* data, size_t size) {
        body.append(data, qsizetype(size));
        return true;
      },
      options);
}

TResult Get(const QString& url, QIODevice& device, const TOptions& options)
{
  return Get(
      url,
      [&device](const char* data, size_t size) {
        return device.write(data, qint64(size)) == qint64(size);
      },
      options);
}

} // namespace Brightloom::Http
