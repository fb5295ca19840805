#include "platform/PngIO.h"
#include <QColorSpace>
#include <QCoreApplication>
#include <QPointF>
#include <QScopeGuard>
#include <QThread>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <png.h>
#ifdef __linux__
#endif
#include <thread>
#include <vector>
#include <zlib.h>

namespace Brightloom {

namespace {

// ---------------------------------------------------------------------------------------------
// libpng's errors

// libpng reports an error by a long jump. Every call that can raise one runs in a small function
// of its own that sets the jump target and holds only plain values, so the jump never skips a
// destructor; the message waits here for the C++ side to raise it.
struct TPngState
{
  QIODevice* Device = nullptr;
  bool Truncated = false;
  char Error[160] = {};
  uint8_t Tail[8] = {}; // the last bytes read: after the header chunks, the first IDAT's header
};

TPngState& StateOf(png_structp png)
{
  return *static_cast<TPngState*>(png_get_error_ptr(png));
}

extern "C" void PngError(png_structp png, png_const_charp message)
{
  TPngState& s = StateOf(png);
  if (!s.Error[0]) std::strncpy(s.Error, message ? message : "", sizeof s.Error - 1);
  png_longjmp(png, 1);
}

extern "C" void PngWarning(png_structp, png_const_charp)
{
}

extern "C" void PngRead(png_structp png, png_bytep data, size_t length)
{
  TPngState& s = StateOf(png);
  for (size_t done = 0; done < length;) {
    const qint64 n = s.Device->read(reinterpret_cast<char*>(data + done), qint64(length - done));
    if (n <= 0) {
      s.Truncated = true;
      png_error(png, "the file is truncated");
    }
    done += size_t(n);
  }
  constexpr size_t tail = sizeof s.Tail;
  if (length >= tail) {
    std::memcpy(s.Tail, data + length - tail, tail);
  } else {
    std::memmove(s.Tail, s.Tail + length, tail - length);
    std::memcpy(s.Tail + tail - length, data, length);
  }
}

extern "C" void PngWrite(png_structp png, png_bytep data, size_t length)
{
  TPngState& s = StateOf(png);
  if (s.Device->write(reinterpret_cast<const char*>(data), qint64(length)) != qint64(length))
    png_error(png, "the data could not be written");
}

extern "C" void PngFlush(png_structp)
{
}

// libpng lets a chunk longer than its own limit through as a benign error (which the reader
// allows, for the sake of slightly damaged files) and then allocates, and clears, whatever the
// chunk claims: up to 2 GB for a file of a few hundred bytes. No block libpng needs for an image
// the reader takes comes near this; a larger request fails, and libpng skips the chunk or
// refuses the file.
constexpr png_alloc_size_t MostPngBlock = png_alloc_size_t(16) << 20;

extern "C" png_voidp PngAlloc(png_structp, png_alloc_size_t size)
{
  return size <= MostPngBlock ? std::malloc(size) : nullptr;
}

extern "C" void PngFree(png_structp, png_voidp block)
{
  std::free(block);
}

bool ReadInfo(png_structp png, png_infop info)
{
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  return true;
}

// The transformations that turn any PNG into Format (see ReadPng), then the row layout update.
bool SetUpRead(png_structp png, png_infop info, QImage::Format format)
{
  if (setjmp(png_jmpbuf(png))) return false;
  const int colorType = png_get_color_type(png, info);
  const bool deep = format == QImage::Format_RGBX64 || format == QImage::Format_RGBA64;
  const bool alpha = format == QImage::Format_ARGB32 || format == QImage::Format_RGBA64;
  png_set_interlace_handling(png);
  png_set_palette_to_rgb(png);
  png_set_expand_gray_1_2_4_to_8(png);
  if (alpha && png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (!(colorType & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
  if (!deep && png_get_bit_depth(png, info) == 16) png_set_scale_16(png);
  if (!alpha) png_set_strip_alpha(png);
  if (deep) {
    if (!alpha) png_set_filler(png, 0xffff, PNG_FILLER_AFTER);
    if (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) png_set_swap(png);
  } else if (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
    png_set_bgr(png); // BGR888 always; ARGB32 is B, G, R, A in memory here
  } else if (alpha) {
    png_set_swap_alpha(png);
  }
  png_read_update_info(png, info);
  return true;
}

bool ReadRows(png_structp png, png_bytepp rows)
{
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  return true;
}

bool ReadEnd(png_structp png, png_infop end)
{
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_end(png, end);
  return true;
}

struct TReadStructs
{
  png_structp Png = nullptr;
  png_infop Info = nullptr, End = nullptr;
  ~TReadStructs() { png_destroy_read_struct(&Png, &Info, &End); }
};

[[noreturn]] void RefuseTruncated()
{
  throw EImageIOError(
      QCoreApplication::translate("PngIO", "Cannot read the PNG image: the file is truncated"));
}

[[noreturn]] void RefuseFor(const char* reason)
{
  throw EImageIOError(QCoreApplication::translate("PngIO", "Cannot read the PNG image: %1")
                          .arg(QString::fromLatin1(reason)));
}

[[noreturn]] void Refuse(const TPngState& s)
{
  if (s.Truncated) RefuseTruncated();
  RefuseFor(s.Error);
}

void ReadTexts(png_structp png, png_infop info, QImage& image)
{
  png_textp texts = nullptr;
  int count = 0;
  png_get_text(png, info, &texts, &count);
  for (int i = 0; i < count; ++i) {
    const png_text& t = texts[i];
    const QString value = t.itxt_length ? QString::fromUtf8(t.text, qsizetype(t.itxt_length))
                                        : QString::fromLatin1(t.text, qsizetype(t.text_length));
    image.setText(QString::fromLatin1(t.key), value);
  }
}

// The colour space in the order of precedence the general reader uses: an ICC profile, then the
// sRGB chunk, then gamma with primaries.
QColorSpace ColorSpaceOf(png_structp png, png_infop info)
{
  if (png_get_valid(png, info, PNG_INFO_iCCP)) {
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    png_get_iCCP(png, info, &name, &compression, &profile, &length);
    const QColorSpace cs = QColorSpace::fromIccProfile(
        QByteArray(reinterpret_cast<const char*>(profile), qsizetype(length)));
    if (cs.isValid()) return cs;
  }
  int intent = -1;
  if (png_get_valid(png, info, PNG_INFO_sRGB) && png_get_sRGB(png, info, &intent) && intent >= 0 &&
      intent <= 3)
    return QColorSpace(QColorSpace::SRgb);
  double gamma = 0;
  if (png_get_valid(png, info, PNG_INFO_gAMA) && png_get_gAMA(png, info, &gamma) && gamma > 0) {
    double wx = 0, wy = 0, rx = 0, ry = 0, gx = 0, gy = 0, bx = 0, by = 0;
    if (png_get_valid(png, info, PNG_INFO_cHRM) &&
        png_get_cHRM(png, info, &wx, &wy, &rx, &ry, &gx, &gy, &bx, &by)) {
      const QColorSpace cs(QPointF(wx, wy), QPointF(rx, ry), QPointF(gx, gy), QPointF(bx, by),
                           QColorSpace::TransferFunction::Gamma, float(gamma));
      if (cs.isValid()) return cs;
    }
    return QColorSpace(QColorSpace::Primaries::SRgb, QColorSpace::TransferFunction::Gamma,
                       float(gamma));
  }
  return {};
}

// ---------------------------------------------------------------------------------------------
// The pixels of common PNGs without libpng's row machinery

// RGB and RGBA at 8 or 16 bits, not interlaced, go from the compressed data to the working
// format in one pass per row: libpng would unfilter into a row buffer, swap the byte order in a
// pass of its own and copy the row out. Filtering works byte by byte with the same neighbours
// whatever the order of the bytes within a pixel, so the rows are unfiltered in the image's own
// order, with the converted row above as the prediction. Each pixel is one machine word whose
// bytes are added and averaged without carries between them.

template <class W> W LoadWord(const uint8_t* at)
{
  W v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

template <class W> constexpr W Bytes(uint8_t b)
{
  return W(~W(0)) / 0xff * b;
}

template <class W> W AddBytes(W a, W b)
{
  constexpr W low = Bytes<W>(0x7f), high = Bytes<W>(0x80);
  return ((a & low) + (b & low)) ^ ((a ^ b) & high);
}

template <class W> W AverageBytes(W a, W b)
{
  return (a & b) + (((a ^ b) & Bytes<W>(0xfe)) >> 1);
}

template <class W> W PaethBytes(W a, W b, W c)
{
  W r = 0;
  for (unsigned shift = 0; shift < 8 * sizeof(W); shift += 8) {
    const int A = int(a >> shift & 0xff), B = int(b >> shift & 0xff), C = int(c >> shift & 0xff);
    const int pa = std::abs(B - C), pb = std::abs(A - C), pc = std::abs(A + B - 2 * C);
    r |= W(pa <= pb && pa <= pc ? A : pb <= pc ? B : C) << shift;
  }
  return r;
}

// A file layout and its working format (little-endian machines: the fast path is off on others).
// In: bytes per pixel in the file; Out: in the image; Convert: a pixel's file bytes, read as a
// word, in the image's order (bytes past the pixel dropped); Fill: the bytes the file lacks.
struct TRgb8 // to BGR888
{
  using W = uint32_t;
  static constexpr int In = 3, Out = 3;
  static constexpr W Fill = 0;
  static W Convert(W v) { return (v & 0xff00) | (v >> 16 & 0xff) | (v & 0xff) << 16; }
};
struct TRgba8 // to ARGB32: B, G, R, A in memory
{
  using W = uint32_t;
  static constexpr int In = 4, Out = 4;
  static constexpr W Fill = 0;
  static W Convert(W v) { return (v & 0xff00ff00) | (v >> 16 & 0xff) | (v & 0xff) << 16; }
};
constexpr uint64_t SwapPairs(uint64_t v)
{
  return (v & 0x00ff00ff00ff00ff) << 8 | (v >> 8 & 0x00ff00ff00ff00ff);
}
struct TRgb16 // to RGBX64 with an opaque fourth sample
{
  using W = uint64_t;
  static constexpr int In = 6, Out = 8;
  static constexpr W Fill = 0xffff000000000000;
  static W Convert(W v) { return SwapPairs(v) & 0x0000ffffffffffff; }
};
struct TRgba16 // to RGBA64
{
  using W = uint64_t;
  static constexpr int In = 8, Out = 8;
  static constexpr W Fill = 0;
  static W Convert(W v) { return SwapPairs(v); }
};

// One row: In points at its filtered bytes (which may be read a word past their end), Up at the
// converted row above (zeros for the first), Out at its place in the image, whose row must be
// followed by at least a word of the image or padding unless Last.
template <class L, class Predict>
void UnfilterWith(const uint8_t* in, const uint8_t* up, uint8_t* out, int width, bool last,
                  Predict predict)
{
  using W = typename L::W;
  W left = 0, upLeft = 0;
  const int whole = last && L::Out < int(sizeof(W)) ? width - 1 : width;
  for (int x = 0; x < whole; ++x) {
    const W above = LoadWord<W>(up + size_t(x) * L::Out);
    const W v =
        AddBytes(L::Convert(LoadWord<W>(in + size_t(x) * L::In)), predict(left, above, upLeft));
    const W stored = v | L::Fill;
    std::memcpy(out + size_t(x) * L::Out, &stored, sizeof stored);
    left = v;
    upLeft = above;
  }
  for (int x = whole; x < width; ++x) { // the image's last pixel: nothing of it may follow
    W above = 0;
    std::memcpy(&above, up + size_t(x) * L::Out, L::Out);
    const W v =
        AddBytes(L::Convert(LoadWord<W>(in + size_t(x) * L::In)), predict(left, above, upLeft));
    std::memcpy(out + size_t(x) * L::Out, &v, L::Out);
  }
}

template <class L>
bool UnfilterRow(const uint8_t* row, const uint8_t* up, uint8_t* out, int width, bool last)
{
  using W = typename L::W;
  const uint8_t* in = row + 1;
  switch (row[0]) {
  case 0:
    UnfilterWith<L>(in, up, out, width, last, [](W, W, W) { return W(0); });
    return true;
  case 1:
    UnfilterWith<L>(in, up, out, width, last, [](W left, W, W) { return left; });
    return true;
  case 2:
    UnfilterWith<L>(in, up, out, width, last, [](W, W above, W) { return above; });
    return true;
  case 3:
    UnfilterWith<L>(in, up, out, width, last,
                    [](W left, W above, W) { return AverageBytes(left, above); });
    return true;
  case 4:
    UnfilterWith<L>(in, up, out, width, last, PaethBytes<W>);
    return true;
  default:
    return false;
  }
}

// How the rows of one of the formats above are read: their unfiltering and the file's bytes per
// pixel.
struct TRowReader
{
  bool (*Unfilter)(const uint8_t* row, const uint8_t* up, uint8_t* out, int width, bool last);
  int FileBytes;
};

TRowReader RowReaderFor(QImage::Format format)
{
  switch (format) {
  case QImage::Format_BGR888:
    return {UnfilterRow<TRgb8>, TRgb8::In};
  case QImage::Format_ARGB32:
    return {UnfilterRow<TRgba8>, TRgba8::In};
  case QImage::Format_RGBX64:
    return {UnfilterRow<TRgb16>, TRgb16::In};
  default:
    return {UnfilterRow<TRgba16>, TRgba16::In};
  }
}

bool ReadFully(QIODevice& device, uint8_t* to, size_t n)
{
  while (n > 0) {
    const qint64 got = device.read(reinterpret_cast<char*>(to), qint64(n));
    if (got <= 0) return false;
    to += got;
    n -= size_t(got);
  }
  return true;
}

// The compressed data of the IDAT chunks, read in large pieces, every chunk's CRC checked.
class TIdatStream
{
public:
  // Length: that of the first IDAT chunk, whose header has just been read.
  TIdatStream(QIODevice& device, uint32_t length) : Device(device), Left(length) {}

  // The next piece of data, or none after the last IDAT chunk; Next then holds the header of
  // the chunk after it, unless the file is Cut there.
  std::pair<const uint8_t*, size_t> Read()
  {
    while (Left == 0) {
      if (Ended) return {nullptr, 0};
      uint8_t stored[4];
      if (!ReadFully(Device, stored, 4)) RefuseTruncated();
      if (qFromBigEndian<uint32_t>(stored) != uint32_t(Crc)) RefuseFor("IDAT: CRC error");
      // A file may end here if its pixels are all there: what follows them holds texts at most.
      Cut = !ReadFully(Device, Next, 8);
      if (Cut || std::memcmp(Next + 4, "IDAT", 4) != 0) {
        Ended = true;
        return {nullptr, 0};
      }
      Left = qFromBigEndian<uint32_t>(Next);
      if (Left > 0x7fffffff) RefuseFor("IDAT: invalid chunk length");
      Crc = crc32(0, reinterpret_cast<const Bytef*>("IDAT"), 4);
    }
    const size_t n = std::min<size_t>(Left, Buffer.size());
    if (!ReadFully(Device, Buffer.data(), n)) RefuseTruncated();
    Crc = crc32(Crc, Buffer.data(), uInt(n));
    Left -= uint32_t(n);
    return {Buffer.data(), n};
  }

  uint8_t Next[8] = {};
  bool Cut = false;

private:
  QIODevice& Device;
  uint32_t Left;
  uLong Crc = crc32(0, reinterpret_cast<const Bytef*>("IDAT"), 4);
  bool Ended = false;
  // Large enough that the device is asked rarely, small enough to stay in the cache between
  // its CRC and its inflation.
  std::vector<uint8_t> Buffer = std::vector<uint8_t>(128 * 1024);
};

struct TInflater
{
  z_stream Z{};
  bool Ended = false;
  TInflater()
  {
    if (inflateInit(&Z) != Z_OK)
      throw EImageIOError(
          QCoreApplication::translate("PngIO", "Out of memory while loading the image"));
  }
  ~TInflater() { inflateEnd(&Z); }

  // Fills Out[0, N) from the stream; false when it ends first.
  bool Fill(TIdatStream& idat, uint8_t* out, size_t n)
  {
    Z.next_out = out;
    Z.avail_out = uInt(n);
    while (Z.avail_out > 0) {
      if (Ended) return false;
      if (Z.avail_in == 0) {
        const auto [data, length] = idat.Read();
        if (!length && idat.Cut) RefuseTruncated();
        if (!length) return false;
        Z.next_in = const_cast<Bytef*>(data);
        Z.avail_in = uInt(length);
      }
      const int r = inflate(&Z, Z_NO_FLUSH);
      if (r == Z_STREAM_END)
        Ended = true;
      else if (r != Z_OK)
        RefuseFor(Z.msg ? Z.msg : "IDAT: bad compressed data");
    }
    return true;
  }

  // Reads the stream to its end, which checks its checksum, and the IDAT chunks to theirs.
  void Finish(TIdatStream& idat)
  {
    uint8_t spare[1024]; // data beyond the image is ignored, as libpng does
    while (!Ended)
      if (!Fill(idat, spare, sizeof spare) && !Ended) RefuseFor("Not enough image data");
    while (idat.Read().second) {
    }
  }
};

// Inflates the rows into bands of filtered rows and unfilters them into Image. With two cores,
// a second thread unfilters each band while the next one is inflated; the bands are small, so
// the filtered data stays in the cache between the two.
void ReadPixels(TIdatStream& idat, QImage& image)
{
  const TRowReader reader = RowReaderFor(image.format());
  const int w = image.width(), h = image.height();
  const size_t rowBytes = size_t(reader.FileBytes) * size_t(w) + 1;
  const int bandRows = int(std::clamp<size_t>((256u << 10) / rowBytes, 1, size_t(h)));
  const int bands = (h + bandRows - 1) / bandRows;
  constexpr int Buffers = 3;
  std::vector<uint8_t> buffers[Buffers];
  // A word of slack: the unfiltering reads a whole word for a pixel's few bytes.
  for (auto& b : buffers) b.resize(size_t(bandRows) * rowBytes + 8);
  const std::vector<uint8_t> above(size_t(image.bytesPerLine()) + 8); // zeros above the first row
  uint8_t* const bits = image.bits();
  const size_t bpl = size_t(image.bytesPerLine());
  AskForLargePages(bits, size_t(image.sizeInBytes()));

  std::mutex m;
  std::condition_variable changed;
  int filled = 0, done = 0;
  bool stop = false, badFilter = false;
  const auto convert = [&](int b) {
    const uint8_t* row = buffers[b % Buffers].data();
    const int first = b * bandRows, last = std::min(first + bandRows, h);
    for (int y = first; y < last; ++y, row += rowBytes)
      if (!reader.Unfilter(row, y ? bits + size_t(y - 1) * bpl : above.data(),
                           bits + size_t(y) * bpl, w, y + 1 == h))
        return false;
    return true;
  };
  const auto work = [&] {
    for (int b = 0; b < bands; ++b) {
      {
        std::unique_lock lock(m);
        changed.wait(lock, [&] { return stop || filled > b; });
        if (stop) return;
      }
      const bool ok = convert(b);
      std::lock_guard lock(m);
      badFilter = !ok;
      done = b + 1;
      changed.notify_all();
      if (!ok) return;
    }
  };
  std::thread worker;
  if (bands > 1 && QThread::idealThreadCount() > 1) worker = std::thread(work);
  const auto join = qScopeGuard([&] {
    if (!worker.joinable()) return;
    {
      std::lock_guard lock(m);
      stop = true;
    }
    changed.notify_all();
    worker.join();
  });

  TInflater z;
  for (int b = 0; b < bands; ++b) {
    if (worker.joinable()) {
      std::unique_lock lock(m);
      changed.wait(lock, [&] { return badFilter || done > b - Buffers; });
      if (badFilter) break;
    }
    const int rows = std::min(bandRows, h - b * bandRows);
    if (!z.Fill(idat, buffers[b % Buffers].data(), size_t(rows) * rowBytes))
      RefuseFor("Not enough image data");
    if (worker.joinable()) {
      std::lock_guard lock(m);
      filled = b + 1;
      changed.notify_all();
    } else if (!convert(b)) {
      badFilter = true;
      break;
    }
  }
  if (worker.joinable()) {
    std::unique_lock lock(m);
    changed.wait(lock, [&] { return badFilter || done == bands; });
  }
  if (badFilter) RefuseFor("bad adaptive filter value");
  z.Finish(idat);
}

// Texts stored after the pixels, by the file's chunks up to IEND; Header is the first one's.
// Damage here loses the texts at most, never the pixels.
std::optional<QByteArray> Inflated(const uint8_t* data, size_t length)
{
  constexpr size_t Most = 8u << 20; // as libpng caps a chunk
  QByteArray out;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = uInt(length);
  int r = Z_OK;
  while (r == Z_OK && size_t(out.size()) < Most) {
    const qsizetype at = out.size();
    out.resize(at + 16384);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + at);
    z.avail_out = 16384;
    r = inflate(&z, Z_NO_FLUSH);
    out.resize(out.size() - qsizetype(z.avail_out));
  }
  inflateEnd(&z);
  if (r != Z_STREAM_END) return std::nullopt;
  return out;
}

void AddText(const QByteArray& type, const QByteArray& data, QImage& image)
{
  const qsizetype end = data.indexOf('\0');
  if (end < 1 || end > 79) return;
  const QString key = QString::fromLatin1(data.left(end));
  if (type == "tEXt") {
    image.setText(key, QString::fromLatin1(data.mid(end + 1)));
  } else if (type == "zTXt") {
    if (data.size() < end + 2 || data[end + 1] != 0) return;
    const QByteArray rest = data.mid(end + 2);
    if (const auto text =
            Inflated(reinterpret_cast<const uint8_t*>(rest.constData()), size_t(rest.size())))
      image.setText(key, QString::fromLatin1(*text));
  } else { // iTXt: flag, method, language, translated key, then the text
    if (data.size() < end + 3) return;
    const bool compressed = data[end + 1] != 0;
    const qsizetype language = data.indexOf('\0', end + 3);
    const qsizetype translated = language < 0 ? -1 : data.indexOf('\0', language + 1);
    if (translated < 0) return;
    const QByteArray rest = data.mid(translated + 1);
    if (!compressed) {
      image.setText(key, QString::fromUtf8(rest));
    } else if (data[end + 2] == 0) {
      if (const auto text =
              Inflated(reinterpret_cast<const uint8_t*>(rest.constData()), size_t(rest.size())))
        image.setText(key, QString::fromUtf8(*text));
    }
  }
}

void ReadTrailingTexts(QIODevice& device, const uint8_t* header, QImage& image)
{
  uint8_t head[8];
  std::memcpy(head, header, 8);
  for (int chunks = 0; chunks < 1000 && std::memcmp(head + 4, "IEND", 4) != 0; ++chunks) {
    const uint32_t length = qFromBigEndian<uint32_t>(head);
    const QByteArray type(reinterpret_cast<const char*>(head + 4), 4);
    if (length > (8u << 20)) return;
    if (type == "tEXt" || type == "zTXt" || type == "iTXt") {
      QByteArray data(qsizetype(length), Qt::Uninitialized);
      uint8_t crc[4];
      if (!ReadFully(device, reinterpret_cast<uint8_t*>(data.data()), length) ||
          !ReadFully(device, crc, 4))
        return;
      const uLong sum =
          crc32(crc32(0, head + 4, 4), reinterpret_cast<const Bytef*>(data.constData()), length);
      if (uint32_t(sum) == qFromBigEndian<uint32_t>(crc)) AddText(type, data, image);
    } else if (device.skip(qint64(length) + 4) != qint64(length) + 4) {
      return;
    }
    if (!ReadFully(device, head, 8)) return;
  }
}

// ---------------------------------------------------------------------------------------------
// Encoding

// How many bytes one pixel takes in the PNG, and whether it is grey.
struct TPngLayout
{
  int ColorType = PNG_COLOR_TYPE_RGB;
  int BitDepth = 8;
  int Bpp = 3;
};

TPngLayout LayoutOf(QImage::Format format)
{
  switch (format) {
  case QImage::Format_BGR888:
  case QImage::Format_RGB888:
    return {PNG_COLOR_TYPE_RGB, 8, 3};
  case QImage::Format_ARGB32:
    return {PNG_COLOR_TYPE_RGB_ALPHA, 8, 4};
  case QImage::Format_RGBX64:
    return {PNG_COLOR_TYPE_RGB, 16, 6};
  case QImage::Format_RGBA64:
    return {PNG_COLOR_TYPE_RGB_ALPHA, 16, 8};
  case QImage::Format_Grayscale8:
    return {PNG_COLOR_TYPE_GRAY, 8, 1};
  case QImage::Format_Grayscale16:
    return {PNG_COLOR_TYPE_GRAY, 16, 2};
  default:
    return {0, 0, 0};
  }
}

} // namespace

void PackRgbRow(const QImage& image, int y, uint8_t* out, bool bigEndian)
{
  const uchar* in = image.constScanLine(y);
  const int w = image.width();
  const auto put16 = [bigEndian](uint16_t v, uint8_t* at) {
    if (bigEndian)
      qToBigEndian<uint16_t>(v, at);
    else
      std::memcpy(at, &v, 2);
  };
  switch (image.format()) {
  case QImage::Format_BGR888:
    for (int x = 0; x < w; ++x, in += 3, out += 3) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
    }
    break;
  case QImage::Format_ARGB32: {
    const auto* p = reinterpret_cast<const QRgb*>(in);
    for (int x = 0; x < w; ++x, out += 4) {
      out[0] = uint8_t(qRed(p[x]));
      out[1] = uint8_t(qGreen(p[x]));
      out[2] = uint8_t(qBlue(p[x]));
      out[3] = uint8_t(qAlpha(p[x]));
    }
    break;
  }
  case QImage::Format_RGBX64: {
    const auto* p = reinterpret_cast<const uint16_t*>(in);
    for (int x = 0; x < w; ++x, p += 4, out += 6)
      for (int c = 0; c < 3; ++c) put16(p[c], out + 2 * c);
    break;
  }
  case QImage::Format_RGBA64:
  case QImage::Format_Grayscale16: {
    const auto* p = reinterpret_cast<const uint16_t*>(in);
    const int n = image.format() == QImage::Format_Grayscale16 ? w : 4 * w;
    for (int i = 0; i < n; ++i) put16(p[i], out + 2 * i);
    break;
  }
  default: // RGB888, Grayscale8: already as the files store them
    std::memcpy(out, in, size_t(LayoutOf(image.format()).Bpp) * size_t(w));
    break;
  }
}

namespace {

// The row filter: Average predicts each byte from the mean of its left and upper neighbours.
// In a photo the residue is mostly sensor noise, and averaging two neighbours halves the noise
// of the prediction, so it compresses better than Sub, Up or Paeth at a fast level, and costs
// as little as Sub.
void FilterRow(const uint8_t* row, const uint8_t* prev, size_t n, int bpp, uint8_t* out)
{
  out[0] = 3; // Average
  ++out;
  const size_t left = std::min(n, size_t(bpp));
  if (!prev) { // the first row: its upper neighbours count as zero
    for (size_t i = 0; i < left; ++i) out[i] = row[i];
    for (size_t i = left; i < n; ++i) out[i] = uint8_t(row[i] - (row[i - left] >> 1));
    return;
  }
  for (size_t i = 0; i < left; ++i) out[i] = uint8_t(row[i] - (prev[i] >> 1));
  for (size_t i = left; i < n; ++i)
    out[i] = uint8_t(row[i] - ((unsigned(row[i - left]) + prev[i]) >> 1));
}

// A fast level with run-length matching: the filtered rows of a photo hold few long repeats, so
// searching for them costs time and gains little (and the bands then lose nothing by starting
// without the previous band's data).
constexpr int CompressionLevel = 1;
constexpr int CompressionStrategy = Z_RLE;

struct TBand
{
  std::vector<uint8_t> Data; // raw deflate, ending on a byte boundary
  uLong Adler = 1;
  uLong Length = 0; // uncompressed bytes
  bool Done = false;
  bool Failed = false;
};

// Filters and deflates rows [First, Last) into Band; the last band finishes the stream.
void CompressBand(const QImage& image, int first, int last, bool final, TBand& band)
{
  const TPngLayout layout = LayoutOf(image.format());
  const size_t rowBytes = size_t(layout.Bpp) * size_t(image.width());
  std::vector<uint8_t> prev(rowBytes), cur(rowBytes), filtered(rowBytes + 1);
  if (first > 0) PackRgbRow(image, first - 1, prev.data());
  z_stream z{};
  if (deflateInit2(&z, CompressionLevel, Z_DEFLATED, -15, 8, CompressionStrategy) != Z_OK) {
    band.Failed = true;
    return;
  }
  const uLong in = uLong((rowBytes + 1) * size_t(last - first));
  band.Data.resize(deflateBound(&z, in) + 64);
  z.next_out = band.Data.data();
  z.avail_out = uInt(band.Data.size());
  uLong adler = adler32(0, nullptr, 0);
  bool ok = true;
  for (int y = first; y < last && ok; ++y) {
    PackRgbRow(image, y, cur.data());
    FilterRow(cur.data(), y > 0 ? prev.data() : nullptr, rowBytes, layout.Bpp, filtered.data());
    adler = adler32(adler, filtered.data(), uInt(filtered.size()));
    z.next_in = filtered.data();
    z.avail_in = uInt(filtered.size());
    const int flush = y + 1 < last ? Z_NO_FLUSH : final ? Z_FINISH : Z_SYNC_FLUSH;
    const int r = deflate(&z, flush);
    ok = z.avail_in == 0 && (r == Z_OK || r == Z_STREAM_END || r == Z_BUF_ERROR) &&
         (flush != Z_FINISH || r == Z_STREAM_END);
    cur.swap(prev);
  }
  band.Data.resize(band.Data.size() - z.avail_out);
  deflateEnd(&z);
  band.Adler = adler;
  band.Length = in;
  band.Failed = !ok;
}

void WriteChunk(QIODevice& out, const char* type, const uint8_t* data, size_t length)
{
  uint8_t head[8];
  qToBigEndian<uint32_t>(uint32_t(length), head);
  std::memcpy(head + 4, type, 4);
  uLong crc = crc32(0, head + 4, 4);
  // crc32 takes at most 4 GB at once, and no data as a request for its start value.
  if (length) crc = crc32(crc, data, uInt(length));
  uint8_t tail[4];
  qToBigEndian<uint32_t>(uint32_t(crc), tail);
  if (out.write(reinterpret_cast<const char*>(head), 8) != 8 ||
      (length &&
       out.write(reinterpret_cast<const char*>(data), qint64(length)) != qint64(length)) ||
      out.write(reinterpret_cast<const char*>(tail), 4) != 4)
    throw EImageIOError(QCoreApplication::translate("PngIO", "Cannot write the PNG image: %1")
                            .arg(out.errorString()));
}

// The chunks before the pixels, by libpng, so that the profile and texts are stored as the
// general writer stores them.
bool WriteHeaderChunks(png_structp png, png_infop info)
{
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_info(png, info);
  return true;
}

bool SetUpHeader(png_structp png, png_infop info, const QImage& image, const TPngLayout& layout,
                 const QByteArray& iccName, const QByteArray& icc, std::vector<png_text>& texts)
{
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), layout.BitDepth,
               layout.ColorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!icc.isEmpty())
    png_set_iCCP(png, info, iccName.constData(), PNG_COMPRESSION_TYPE_BASE,
                 reinterpret_cast<png_const_bytep>(icc.constData()), png_uint_32(icc.size()));
  const QPoint offset = image.offset();
  if (!offset.isNull()) png_set_oFFs(png, info, offset.x(), offset.y(), PNG_OFFSET_PIXEL);
  if (image.dotsPerMeterX() > 0 || image.dotsPerMeterY() > 0)
    png_set_pHYs(png, info, png_uint_32(image.dotsPerMeterX()), png_uint_32(image.dotsPerMeterY()),
                 PNG_RESOLUTION_METER);
  if (!texts.empty()) png_set_text(png, info, texts.data(), int(texts.size()));
  return true;
}

struct TWriteStructs
{
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  ~TWriteStructs() { png_destroy_write_struct(&Png, &Info); }
};

// The texts as the general writer stores them: Latin-1 ones short as tEXt and long as zTXt,
// others as UTF-8 iTXt; keys cut to 79 characters.
struct TTexts
{
  std::vector<QByteArray> Store;
  std::vector<png_text> Entries;
};

void CollectTexts(const QImage& image, TTexts& t)
{
  QStringList keys = image.textKeys();
  keys.sort(); // one chunk per key, in key order
  keys.removeDuplicates();
  t.Store.reserve(size_t(keys.size()) * 3);
  for (const QString& key : keys) {
    if (key.isEmpty()) continue;
    const QString value = image.text(key);
    const bool small = value.length() < 40;
    bool utf8 = false;
    for (const QChar c : value) {
      const uchar ch = c.cell();
      if (c.row() || (ch < 0x20 && ch != '\n') || (ch > 0x7e && ch < 0xa0)) {
        utf8 = true;
        break;
      }
    }
    png_text e{};
    t.Store.push_back(key.left(79).toLatin1());
    e.key = t.Store.back().data();
    if (utf8) {
      t.Store.push_back(value.toUtf8());
      e.text = t.Store.back().data();
      e.itxt_length = size_t(t.Store.back().size());
      e.compression = small ? PNG_ITXT_COMPRESSION_NONE : PNG_ITXT_COMPRESSION_zTXt;
      e.lang = const_cast<char*>("UTF-8");
      t.Store.push_back(key.toUtf8());
      e.lang_key = t.Store.back().data();
    } else {
      t.Store.push_back(value.toLatin1());
      e.text = t.Store.back().data();
      e.text_length = size_t(t.Store.back().size());
      e.compression = small ? PNG_TEXT_COMPRESSION_NONE : PNG_TEXT_COMPRESSION_zTXt;
    }
    t.Entries.push_back(e);
  }
}

// Compresses bands of rows on Threads workers and writes them in order as IDAT chunks of one
// zlib stream. The workers stay at most a few bands ahead of the writing, so the compressed data
// held at once stays small whatever the image's size.
void WritePixels(const QImage& image, QIODevice& out, int threads)
{
  const TPngLayout layout = LayoutOf(image.format());
  const size_t rowBytes = size_t(layout.Bpp) * size_t(image.width()) + 1;
  // Bands of about 2 MB: large enough that the flush between them costs nothing measurable.
  const int bandRows = int(std::clamp<size_t>((2u << 20) / rowBytes, 1, size_t(image.height())));
  const int bands = (image.height() + bandRows - 1) / bandRows;
  const int workers = std::clamp(threads, 1, bands);
  const int ahead = 2 * workers;
  std::vector<TBand> result;
  result.resize(size_t(bands));
  std::mutex m;
  std::condition_variable changed;
  int next = 0, written = 0;
  bool stop = false;
  auto work = [&] {
    for (;;) {
      int b;
      {
        std::unique_lock lock(m);
        changed.wait(lock, [&] { return stop || next >= bands || next < written + ahead; });
        if (stop || next >= bands) return;
        b = next++;
      }
      TBand band;
      const int first = b * bandRows;
      CompressBand(image, first, std::min(first + bandRows, image.height()), b + 1 == bands, band);
      std::lock_guard lock(m);
      band.Done = true;
      result[size_t(b)] = std::move(band);
      changed.notify_all();
    }
  };
  std::vector<std::thread> pool;
  const auto join = [&] {
    {
      std::lock_guard lock(m);
      stop = true;
    }
    changed.notify_all();
    for (std::thread& t : pool) t.join();
    pool.clear();
  };
  try {
    for (int i = 0; i < workers; ++i) pool.emplace_back(work);
    static constexpr uint8_t zlibHeader[2] = {0x78, 0x01}; // deflate, 32 KB window, fastest
    uLong adler = adler32(0, nullptr, 0);
    for (int b = 0; b < bands; ++b) {
      TBand band;
      {
        std::unique_lock lock(m);
        changed.wait(lock, [&] { return result[size_t(b)].Done; });
        band = std::move(result[size_t(b)]);
        ++written;
      }
      changed.notify_all();
      if (band.Failed)
        throw EImageIOError(
            QCoreApplication::translate("PngIO", "Cannot write the PNG image: compression failed"));
      adler = adler32_combine(adler, band.Adler, z_off_t(band.Length));
      if (b == 0) band.Data.insert(band.Data.begin(), zlibHeader, zlibHeader + 2);
      if (b + 1 == bands) {
        uint8_t trailer[4];
        qToBigEndian<uint32_t>(uint32_t(adler), trailer);
        band.Data.insert(band.Data.end(), trailer, trailer + 4);
      }
      WriteChunk(out, "IDAT", band.Data.data(), band.Data.size());
    }
  } catch (...) {
    join();
    throw;
  }
  join();
}

} // namespace

bool LooksLikePng(const QByteArray& head)
{
  return head.startsWith(QByteArrayView("\x89PNG\r\n\x1a\n", 8));
}

QImage ReadPng(QIODevice& stream, TLoadDepth depth)
{
  TPngState state;
  state.Device = &stream;
  TReadStructs s;
  s.Png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &state, PngError, PngWarning, nullptr,
                                   PngAlloc, PngFree);
  if (!s.Png)
    throw EImageIOError(
        QCoreApplication::translate("PngIO", "Out of memory while loading the image"));
  s.Info = png_create_info_struct(s.Png);
  s.End = png_create_info_struct(s.Png);
  if (!s.Info || !s.End)
    throw EImageIOError(
        QCoreApplication::translate("PngIO", "Out of memory while loading the image"));
  png_set_read_fn(s.Png, &state, PngRead);
  png_set_benign_errors(s.Png, 1);
  // libpng's own cap on a side is far above ours; CheckDecodable says no with the reason.
  png_set_user_limits(s.Png, 0x7fffffff, 0x7fffffff);
  if (!ReadInfo(s.Png, s.Info)) Refuse(state);

  const int colorType = png_get_color_type(s.Png, s.Info);
  const bool alpha = depth == ldKeep && ((colorType & PNG_COLOR_MASK_ALPHA) ||
                                         png_get_valid(s.Png, s.Info, PNG_INFO_tRNS));
  const bool deep = depth == ldKeep && png_get_bit_depth(s.Png, s.Info) == 16;
  const QImage::Format format = deep    ? (alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64)
                                : alpha ? QImage::Format_ARGB32
                                        : QImage::Format_BGR888;
  const QSize size(int(std::min<png_uint_32>(png_get_image_width(s.Png, s.Info), INT_MAX)),
                   int(std::min<png_uint_32>(png_get_image_height(s.Png, s.Info), INT_MAX)));
  const int bpp = QImage::toPixelFormat(format).bitsPerPixel() / 8;
  CheckDecodable(size, int64_t(bpp) * size.width() * size.height());

  // RGB and RGBA already in the working format's samples take the fast path; the rest goes
  // through libpng's transformations.
  const bool direct =
      Q_BYTE_ORDER == Q_LITTLE_ENDIAN &&
      png_get_interlace_type(s.Png, s.Info) == PNG_INTERLACE_NONE &&
      !png_get_valid(s.Png, s.Info, PNG_INFO_tRNS) &&
      (colorType == PNG_COLOR_TYPE_RGB || (colorType == PNG_COLOR_TYPE_RGB_ALPHA && alpha)) &&
      (deep || png_get_bit_depth(s.Png, s.Info) == 8) &&
      std::memcmp(state.Tail + 4, "IDAT", 4) == 0;
  if (!direct && !SetUpRead(s.Png, s.Info, format)) Refuse(state);
  QImage image(size, format);
  if (image.isNull())
    throw EImageIOError(
        QCoreApplication::translate("PngIO", "Out of memory while loading the image"));
  ReadTexts(s.Png, s.Info, image);
  if (direct) {
    TIdatStream idat(stream, qFromBigEndian<uint32_t>(state.Tail));
    ReadPixels(idat, image);
    // The pixels are whole: a damaged trailer loses at most texts stored after them.
    if (!idat.Cut) ReadTrailingTexts(stream, idat.Next, image);
  } else {
    if (png_get_rowbytes(s.Png, s.Info) > size_t(image.bytesPerLine()))
      throw EImageIOError(
          QCoreApplication::translate("PngIO", "Cannot read the PNG image: unexpected row layout"));
    std::vector<png_bytep> rows(size_t(size.height()));
    for (int y = 0; y < size.height(); ++y) rows[size_t(y)] = image.scanLine(y);
    if (!ReadRows(s.Png, rows.data())) Refuse(state);
    if (ReadEnd(s.Png, s.End)) ReadTexts(s.Png, s.End, image);
  }
  const QColorSpace cs = ColorSpaceOf(s.Png, s.Info);
  if (cs.isValid()) image.setColorSpace(cs);
  png_uint_32 resX = 0, resY = 0;
  int unit = 0;
  if (png_get_pHYs(s.Png, s.Info, &resX, &resY, &unit) && unit == PNG_RESOLUTION_METER) {
    image.setDotsPerMeterX(int(std::min<png_uint_32>(resX, INT_MAX)));
    image.setDotsPerMeterY(int(std::min<png_uint_32>(resY, INT_MAX)));
  }
  png_int_32 offX = 0, offY = 0;
  if (png_get_oFFs(s.Png, s.Info, &offX, &offY, &unit) && unit == PNG_OFFSET_PIXEL)
    image.setOffset(QPoint(offX, offY));
  return image;
}

bool PngWritesFormat(QImage::Format format)
{
  return LayoutOf(format).Bpp > 0;
}

void WritePng(const QImage& image, QIODevice& out, int threads)
{
  const TPngLayout layout = LayoutOf(image.format());
  if (layout.Bpp == 0 || image.isNull())
    throw EImageIOError(QCoreApplication::translate(
        "PngIO", "Cannot write the PNG image: unsupported pixel format"));
  QByteArray icc, iccName;
  if (image.colorSpace().isValid()) {
    icc = image.colorSpace().iccProfile();
    iccName = image.colorSpace().description().toLatin1();
    if (iccName.isEmpty()) iccName = QByteArrayLiteral("Custom");
  }
  TTexts texts;
  CollectTexts(image, texts);

  TPngState state;
  state.Device = &out;
  {
    TWriteStructs s;
    s.Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, PngError, PngWarning);
    if (!s.Png)
      throw EImageIOError(
          QCoreApplication::translate("PngIO", "Out of memory while saving the image"));
    s.Info = png_create_info_struct(s.Png);
    if (!s.Info)
      throw EImageIOError(
          QCoreApplication::translate("PngIO", "Out of memory while saving the image"));
    png_set_write_fn(s.Png, &state, PngWrite, PngFlush);
    png_set_benign_errors(s.Png, 1);
    if (!SetUpHeader(s.Png, s.Info, image, layout, iccName, icc, texts.Entries) ||
        !WriteHeaderChunks(s.Png, s.Info))
      throw EImageIOError(QCoreApplication::translate("PngIO", "Cannot write the PNG image: %1")
                              .arg(QString::fromLatin1(state.Error)));
  }
  WritePixels(image, out, threads > 0 ? threads : std::max(1, QThread::idealThreadCount()));
  WriteChunk(out, "IEND", nullptr, 0);
}

} // namespace Brightloom
