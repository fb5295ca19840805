#include "imaging/ImageEnFuncs.h"
#include "imaging/ImageEnBase.h"
#include "imaging/ImageEnHelpers.h"
#include "platform/HeifIO.h"
#include "support/FileFuncs.h"
#include "support/FileHelpers.h"
#include <QBuffer>
#include <QFile>
#include <QMutex>
#include <QThread>
#include <algorithm>
#include <memory>
#include <unordered_map>

namespace Brightloom {

namespace {

// The per-thread worker tables: created on first use, locked on every lookup.
template <typename T> class TThreadTable
{
public:
  T& Get(bool reAlloc)
  {
    const Qt::HANDLE tid = QThread::currentThreadId();
    QMutexLocker lock(&FLock);
    if (reAlloc)
      FItems.erase(tid);
    else if (auto it = FItems.find(tid); it != FItems.end())
      return *it->second;
    auto& slot = FItems[tid];
    slot = std::make_unique<T>();
    return *slot;
  }

private:
  QMutex FLock;
  std::unordered_map<Qt::HANDLE, std::unique_ptr<T>> FItems;
};

TFileDataCache<TSize>* GSizeCache = nullptr;

} // namespace

QString FileKeyStr(const QString& fileName)
{
  return FileNameCompareStr(fileName);
}

bool SameFilePath(const QString& a, const QString& b)
{
  return TPathStrHelper(a).SameAs(b);
}

TFileDataCache<TSize>* ImageSizeCache()
{
  return GSizeCache;
}

TObjectLock& ImageSizeLock()
{
  static TObjectLock lock;
  return lock;
}

namespace {
// The cache key of a name that is already a true name.
QString KeyOfTrueName(const QString& n, int64_t fileSize)
{
  if (fileSize < 0) fileSize = HugeSizeOfFile(n);
  return FileKeyStr(n) + u'>' + QString::number(fileSize);
}
} // namespace

QString FileInfo(const QString& fileName, int64_t fileSize)
{
  return KeyOfTrueName(TrueName(fileName), fileSize);
}

TSize ImageSize(const QString& fileName, int64_t fileSize)
{
  return ImageSize(fileName, true, true, fileSize);
}

TSize ImageSize(const QString& fileName, bool readCache, bool writeCache, int64_t fileSize)
{
  std::lock_guard<TObjectLock> guard(ImageSizeLock());
  const QString n = TrueName(fileName);
  if (GSizeCache && writeCache && !readCache) {
    // Drop the first entry of this file, whatever its size was.
    const QString prefix = FileKeyStr(n) + u'>';
    for (const auto& [key, value] : GSizeCache->Items())
      if (key.startsWith(prefix)) {
        GSizeCache->RemoveStored(key);
        break;
      }
  }
  QString inf;
  if (readCache || writeCache) inf = KeyOfTrueName(n, fileSize);
  if (readCache) {
    TSize cached;
    if (!GSizeCache)
      GSizeCache = new TFileDataCache<TSize>(); // lives until the process ends
    else if (GSizeCache->TryGetValue(inf, cached))
      return cached;
  }
  const TSize result = ResolutionOfFile(n);
  if (writeCache && !result.IsEmpty()) {
    if (!GSizeCache) GSizeCache = new TFileDataCache<TSize>();
    GSizeCache->AddOrSetValue(inf, result);
  }
  return result;
}

TSize Resolution(QIODevice* stream)
{
  if (!stream || !stream->isOpen()) return TSize();
  const qint64 pos = stream->pos();
  struct TRestore
  {
    QIODevice* S;
    qint64 P;
    ~TRestore() { S->seek(P); }
  } restore{stream, pos};
  try {
    stream->seek(0);
    TIOParams params;
    ParamsFromStream(*stream, params);
    if (params.Width >= 1 && params.Height >= 1) return TSize(params.Width, params.Height);
  } catch (...) {
    return TSize();
  }
  // Some WebP variants carry no size the header probe understands: decode them.
  if (IsWebP(stream)) {
    try {
      stream->seek(0);
      const auto bmp = TIEBitMapHelper::Create(*stream, ioUnknown);
      return TIEBitMapHelper::GetSize(*bmp);
    } catch (...) {
      return TSize();
    }
  }
  return TSize();
}

TSize Resolution(const QByteArray& bytes)
{
  QBuffer buf;
  buf.setData(bytes);
  buf.open(QIODevice::ReadOnly);
  return Resolution(&buf);
}

TSize ResolutionOfFile(const QString& fileName)
{
  if (!TPathStrHelper(fileName).Exists()) return TSize();
  if (const auto stream = OpenFileStreamRO(fileName, false)) return Resolution(stream.get());
  try {
    return Resolution(TPathStrHelper(fileName).Bytes());
  } catch (const Exception&) {
    return TSize();
  }
}

namespace {
// The reader's type of the content, read from the current position, which is kept.
int ReaderFormat(QIODevice* stream)
{
  const qint64 pos = stream->pos();
  TImageEnIO& io = IO();
  TImageEnIOHelper::Detach(io);
  io.Params = TIOParams();
  try {
    io.ParamsFromStream(*stream);
  } catch (...) {
    io.Params.FileType = ioUnknown;
  }
  stream->seek(pos);
  return io.Params.FileType;
}

// The content begins with the signature of a raster type. Such a file may carry "<svg " in
// a comment or metadata block without being SVG.
bool HasRasterSignature(QIODevice* stream)
{
  static const QByteArray signatures[] = {
      QByteArray("\xFF\xD8\xFF"),      // JPEG
      QByteArray("\x89PNG\r\n\x1A\n"), // PNG
      QByteArray("GIF87a"),
      QByteArray("GIF89a"), // GIF
      QByteArray("BM"),     // BMP
      QByteArray("II*\0", 4),
      QByteArray("MM\0*", 4), // TIFF
  };
  const QByteArray head = stream->peek(4096);
  for (const QByteArray& sig : signatures)
    if (head.startsWith(sig)) return true;
  return HeifFileTypeOf(head) != ioUnknown;
}
} // namespace

int ImageFormat(QIODevice* stream)
{
  if (!stream || !stream->isOpen()) return ioUnknown;
  const qint64 pos = stream->pos();
  stream->seek(0);
  const bool raster = HasRasterSignature(stream);
  stream->seek(pos);
  if (IsWebP(stream)) return ioWEBP;
  if (raster) return ReaderFormat(stream);
  // Search the content for an SVG element without holding the whole file twice.
  static const QByteArray svg("<svg ");
  stream->seek(0);
  QByteArray carry;
  bool isSvg = false;
  while (!isSvg) {
    // No more than the stream still holds: a read reserves all it asks for.
    const qint64 want = stream->isSequential()
                            ? qint64(1 << 20)
                            : std::min<qint64>(1 << 20, stream->size() - stream->pos());
    const QByteArray chunk = want > 0 ? stream->read(want) : QByteArray();
    if (chunk.isEmpty()) break;
    carry += chunk;
    isSvg = carry.contains(svg);
    carry = carry.right(svg.size() - 1);
  }
  stream->seek(pos);
  return isSvg ? ioSVG : ReaderFormat(stream);
}

int ImageFormatOfFile(const QString& fileName)
{
  const TFileName n = TPathStrHelper(fileName).WindowsName();
  if (!FileExists(n)) return ioUnknown;
  try {
    const auto stream = OpenFileStreamRO(n, false);
    return stream ? ImageFormat(stream.get()) : ioUnknown;
  } catch (...) {
    return ioUnknown;
  }
}

int ImageFormatOfExt(const QString& extension)
{
  // A type name, not a file identity: letter case never matters here.
  static const struct
  {
    const char* Ext;
    int Code;
  } table[] = {{"BMP", ioBMP},   {"GIF", ioGIF},   {"PNG", ioPNG},   {"JPG", ioJPEG},
               {"JPEG", ioJPEG}, {"TIF", ioTIFF},  {"TIFF", ioTIFF}, {"WEBP", ioWEBP},
               {"HEIC", ioHEIF}, {"HEIF", ioHEIF}, {"AVIF", ioAVIF}};
  for (const auto& e : table)
    if (extension.compare(QLatin1String(e.Ext), Qt::CaseInsensitive) == 0) return e.Code;
  return ioUnknown;
}

bool ReadWebP(QIODevice* stream, QByteArray& data, qint64 offset, qint64 length)
{
  data.clear();
  if (!stream || !stream->seek(offset)) return false;
  data = stream->read(length);
  return data.size() == length;
}

bool CheckRIFF(QIODevice* stream, qint64 offset, const QString& data)
{
  const QByteArray expected = data.toLatin1();
  QByteArray got;
  if (!ReadWebP(stream, got, offset, expected.size())) return false;
  return got == expected;
}

bool CheckWebP(QIODevice* stream)
{
  return CheckRIFF(stream, 0, QStringLiteral("RIFF")) &&
         CheckRIFF(stream, 8, QStringLiteral("WEBP"));
}

bool IsWebP(QIODevice* stream)
{
  if (!stream || !stream->isOpen()) return false;
  const qint64 pos = stream->pos();
  const bool r = CheckWebP(stream);
  stream->seek(pos);
  return r;
}

bool ResampleDown = false;

TResampleFilter Filter(TResampleFilter f, const TSize& a, const TSize& b)
{
  return f == rfBicubic && a.LargerThan(b) ? rfBilinear : f;
}

double CompareImage(const TIEBitmap* bmp1, const TIEBitmap* bmp2, TResampleFilter resampleFilter)
{
  if (!bmp1 || !bmp2 || bmp1->IsEmpty() || bmp2->IsEmpty()) return 0.0;
  const TSize s1 = TIEBitMapHelper::GetSize(*bmp1), s2 = TIEBitMapHelper::GetSize(*bmp2);
  if (s1 == s2 || resampleFilter == rfNone) {
    TImageEnProc& proc = TImageEnProcHelper::SetBMP(PROC(), const_cast<TIEBitmap*>(bmp1));
    const double r = proc.CompareWith(*bmp2);
    TImageEnProcHelper::Detach(proc);
    return r;
  }
  struct TReset
  {
    ~TReset() { ResampleDown = false; }
  } reset;
  // The one image is brought to the other's size and compared with it row by row, so no
  // resampled copy of a large photo is made.
  const bool secondUp = s1.LargerThan(s2) != ResampleDown;
  const TIEBitmap* moved = secondUp ? bmp2 : bmp1;
  const TIEBitmap* kept = secondUp ? bmp1 : bmp2;
  const TResampleFilter filter = Filter(resampleFilter, secondUp ? s2 : s1, secondUp ? s1 : s2);
  TImageEnProc& proc = TImageEnProcHelper::SetBMP(PROC(), const_cast<TIEBitmap*>(moved));
  const double r = proc.CompareResampledWith(*kept, filter);
  TImageEnProcHelper::Detach(proc);
  return r;
}

TImageEnProc& PROC(bool reAlloc)
{
  static auto* table = new TThreadTable<TImageEnProc>(); // lives until the process ends
  return table->Get(reAlloc);
}

TImageEnIO& IO(bool reAlloc)
{
  static auto* table = new TThreadTable<TImageEnIO>();
  return table->Get(reAlloc);
}

} // namespace Brightloom
