#include "platform/ImageIO.h"
#include "platform/PngIO.h"
#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <csetjmp>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <png.h>
#include <random>
#include <string>
#include <sys/resource.h>
#include <vector>
#include <zlib.h>

using namespace Brightloom;

namespace {

// ---- An independent encoder and decoder: libpng driven directly, as plainly as it goes ----

struct TRawPng
{
  int Width = 0, Height = 0;
  int ColorType = PNG_COLOR_TYPE_RGB, BitDepth = 8;
  bool Interlaced = false;
  std::vector<uint8_t> Rows; // packed as stored, rows back to back
  std::vector<png_color> Palette;
  std::vector<uint8_t> PaletteAlpha;    // tRNS of a palette image
  std::optional<png_color_16> KeyColor; // tRNS of a grey or RGB image
  QByteArray Icc;
  int Filters = PNG_ALL_FILTERS; // the row filters the writer may choose from
  struct TText
  {
    const char* Key;
    QByteArray Value;
    int Compression;
  };
  std::vector<TText> TextsAfterPixels;
  size_t RowBytes() const
  {
    const int channels = ColorType == PNG_COLOR_TYPE_RGB          ? 3
                         : ColorType == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                         : ColorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                  : 1;
    return (size_t(Width) * size_t(channels * BitDepth) + 7) / 8;
  }
};

extern "C" void TestPngWrite(png_structp png, png_bytep data, size_t n)
{
  static_cast<QByteArray*>(png_get_io_ptr(png))
      ->append(reinterpret_cast<char*>(data), qsizetype(n));
}
extern "C" void TestPngFlush(png_structp)
{
}

struct TReadSource
{
  const QByteArray* Data;
  qsizetype Pos = 0;
};
extern "C" void TestPngRead(png_structp png, png_bytep data, size_t n)
{
  auto* s = static_cast<TReadSource*>(png_get_io_ptr(png));
  if (s->Pos + qsizetype(n) > s->Data->size()) png_error(png, "short");
  std::memcpy(data, s->Data->constData() + s->Pos, n);
  s->Pos += qsizetype(n);
}

// Only plain values live in the functions that set the jump target.
bool EncodeSteps(png_structp png, png_infop info, png_infop end, const TRawPng* p, png_bytepp rows,
                 png_textp texts)
{
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_filter(png, PNG_FILTER_TYPE_BASE, p->Filters);
  png_set_IHDR(png, info, png_uint_32(p->Width), png_uint_32(p->Height), p->BitDepth, p->ColorType,
               p->Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!p->Palette.empty()) png_set_PLTE(png, info, p->Palette.data(), int(p->Palette.size()));
  if (!p->PaletteAlpha.empty())
    png_set_tRNS(png, info, p->PaletteAlpha.data(), int(p->PaletteAlpha.size()), nullptr);
  if (p->KeyColor) {
    png_color_16 key = *p->KeyColor;
    png_set_tRNS(png, info, nullptr, 0, &key);
  }
  if (!p->Icc.isEmpty())
    png_set_iCCP(png, info, "test", 0, reinterpret_cast<png_const_bytep>(p->Icc.constData()),
                 png_uint_32(p->Icc.size()));
  png_write_info(png, info);
  png_write_image(png, rows);
  if (!p->TextsAfterPixels.empty()) png_set_text(png, end, texts, int(p->TextsAfterPixels.size()));
  png_write_end(png, end);
  return true;
}

QByteArray Encode(const TRawPng& p)
{
  QByteArray out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_infop end = png_create_info_struct(png);
  png_set_write_fn(png, &out, TestPngWrite, TestPngFlush);
  std::vector<png_bytep> rows(size_t(p.Height));
  for (int y = 0; y < p.Height; ++y)
    rows[size_t(y)] = const_cast<png_bytep>(p.Rows.data() + size_t(y) * p.RowBytes());
  std::vector<png_text> texts;
  for (const TRawPng::TText& t : p.TextsAfterPixels) {
    png_text e{};
    e.compression = t.Compression;
    e.key = const_cast<char*>(t.Key);
    e.text = const_cast<char*>(t.Value.constData());
    (t.Compression > 0 ? e.itxt_length : e.text_length) = size_t(t.Value.size());
    texts.push_back(e);
  }
  const bool ok = EncodeSteps(png, info, end, &p, rows.data(), texts.data());
  png_destroy_info_struct(png, &end);
  png_destroy_write_struct(&png, &info);
  return ok ? out : QByteArray();
}

// What a PNG holds, expanded by libpng to RGB or RGBA at the file's depth (palette and grey to
// RGB, a transparency key to alpha), 16-bit samples big-endian as stored.
struct TDecoded
{
  int Width = 0, Height = 0, BitDepth = 0, ColorType = -1, Channels = 0;
  std::vector<uint8_t> Pixels;
  QByteArray Icc;
  bool operator==(const TDecoded&) const = default;
};

bool DecodeSteps(png_structp png, png_infop info, TDecoded* d, std::vector<uint8_t>* pixels,
                 std::vector<png_bytep>* rows)
{
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  d->ColorType = png_get_color_type(png, info);
  png_set_expand(png);
  png_set_gray_to_rgb(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  d->Width = int(png_get_image_width(png, info));
  d->Height = int(png_get_image_height(png, info));
  d->BitDepth = png_get_bit_depth(png, info);
  d->Channels = png_get_channels(png, info);
  png_charp name;
  int compression;
  png_bytep profile;
  png_uint_32 length;
  if (png_get_iCCP(png, info, &name, &compression, &profile, &length))
    d->Icc = QByteArray(reinterpret_cast<char*>(profile), qsizetype(length));
  const size_t rowBytes = png_get_rowbytes(png, info);
  pixels->resize(rowBytes * size_t(d->Height));
  rows->resize(size_t(d->Height));
  for (int y = 0; y < d->Height; ++y) (*rows)[size_t(y)] = pixels->data() + size_t(y) * rowBytes;
  png_read_image(png, rows->data());
  png_read_end(png, nullptr);
  return true;
}

std::optional<TDecoded> Decode(const QByteArray& bytes)
{
  TDecoded d;
  std::vector<png_bytep> rows;
  TReadSource src{&bytes};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_read_fn(png, &src, TestPngRead);
  const bool ok = DecodeSteps(png, info, &d, &d.Pixels, &rows);
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) return std::nullopt;
  return d;
}

// ---- Inputs ----

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed)
{
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) b = uint8_t(rng());
  return v;
}

TRawPng Raw(int colorType, int bitDepth, int w = 37, int h = 23, uint32_t seed = 1)
{
  TRawPng p;
  p.Width = w;
  p.Height = h;
  p.ColorType = colorType;
  p.BitDepth = bitDepth;
  p.Rows = RandomBytes(p.RowBytes() * size_t(h), seed);
  return p;
}

// A keyed image: a sample of pixels set to the key colour, so the key is really used.
TRawPng Keyed(int colorType, int bitDepth)
{
  TRawPng p = Raw(colorType, bitDepth);
  const int samples = colorType == PNG_COLOR_TYPE_RGB ? 3 : 1;
  const int bytes = bitDepth / 8;
  png_color_16 key{};
  const uint16_t k = bitDepth == 16 ? 0x1234 : 0x12;
  key.red = key.green = key.blue = key.gray = k;
  p.KeyColor = key;
  const size_t pixel = size_t(samples * bytes);
  for (size_t at = 0; at + pixel <= p.Rows.size(); at += pixel * 7)
    for (int s = 0; s < samples; ++s) {
      if (bytes == 2) {
        p.Rows[at + size_t(2 * s)] = uint8_t(k >> 8);
        p.Rows[at + size_t(2 * s) + 1] = uint8_t(k);
      } else {
        p.Rows[at + size_t(s)] = uint8_t(k);
      }
    }
  // A colour one step off the key in one channel stays opaque.
  if (bytes == 2 && samples == 3) {
    p.Rows[pixel * 3] = uint8_t(k >> 8);
    p.Rows[pixel * 3 + 1] = uint8_t(k);
    p.Rows[pixel * 3 + 2] = uint8_t(k >> 8);
    p.Rows[pixel * 3 + 3] = uint8_t(k);
    p.Rows[pixel * 3 + 4] = uint8_t(k >> 8);
    p.Rows[pixel * 3 + 5] = uint8_t(k + 1);
  }
  return p;
}

TRawPng Paletted(int bitDepth, bool alpha)
{
  TRawPng p = Raw(PNG_COLOR_TYPE_PALETTE, bitDepth);
  const int colours = 1 << bitDepth;
  for (int i = 0; i < colours; ++i)
    p.Palette.push_back({uint8_t(i * 37), uint8_t(255 - i * 11), uint8_t(i * 101)});
  if (alpha)
    for (int i = 0; i < colours / 2; ++i) p.PaletteAlpha.push_back(uint8_t(i * 9));
  return p;
}

QByteArray IccProfile()
{
  QFile f(QStringLiteral("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc"));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QImage Load(const QByteArray& bytes)
{
  QBuffer b;
  b.setData(bytes);
  b.open(QIODevice::ReadOnly);
  return LoadFromStream(b, ioUnknown, nullptr, ldKeep);
}

QByteArray SaveAndRead(const QImage& image, const QTemporaryDir& dir)
{
  const QString fn = dir.filePath(QStringLiteral("out.png"));
  SaveToFile(image, fn, ioPNG);
  QFile f(fn);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Loads Input and checks it against what libpng itself decodes, then saves it and checks the
// saved file the same way: depth kept, grey and palette as RGB, the profile as it was.
void ExpectRoundTrip(const char* name, const TRawPng& input, QImage::Format loadedFormat,
                     const QTemporaryDir& dir)
{
  const QByteArray bytes = Encode(input);
  ASSERT_FALSE(bytes.isEmpty()) << name;
  const std::optional<TDecoded> expected = Decode(bytes);
  ASSERT_TRUE(expected) << name;
  const QImage loaded = Load(bytes);
  EXPECT_EQ(loaded.format(), loadedFormat) << name;
  EXPECT_EQ(loaded.size(), QSize(input.Width, input.Height)) << name;
  EXPECT_EQ(loaded.colorSpace().iccProfile(), input.Icc) << name;
  const std::optional<TDecoded> saved = Decode(SaveAndRead(loaded, dir));
  ASSERT_TRUE(saved) << name;
  // Grey and palette come back as RGB; everything else as it was.
  EXPECT_EQ(saved->Channels, expected->Channels) << name;
  EXPECT_EQ(saved->BitDepth, std::max(8, expected->BitDepth)) << name;
  EXPECT_TRUE(saved->Pixels == expected->Pixels) << name;
  EXPECT_EQ(saved->Icc, input.Icc) << name;
}

// A PNG put together chunk by chunk, for damage libpng's writer never makes: Filtered holds the
// rows with their filter bytes, compressed here as one zlib stream.
QByteArray Assemble(int w, int h, int colorType, int bitDepth, const QByteArray& filtered,
                    bool spoilChecksum = false)
{
  QByteArray out("\x89PNG\r\n\x1a\n", 8);
  const auto chunk = [&out](const char* type, const QByteArray& data) {
    const QByteArray body = QByteArray(type, 4) + data;
    out += QByteArray(4, '\0');
    qToBigEndian<uint32_t>(uint32_t(data.size()), out.data() + out.size() - 4);
    out += body;
    out += QByteArray(4, '\0');
    qToBigEndian<uint32_t>(
        uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))),
        out.data() + out.size() - 4);
  };
  QByteArray header(13, '\0');
  qToBigEndian<uint32_t>(uint32_t(w), header.data());
  qToBigEndian<uint32_t>(uint32_t(h), header.data() + 4);
  header[8] = char(bitDepth);
  header[9] = char(colorType);
  chunk("IHDR", header);
  QByteArray compressed(qsizetype(compressBound(uLong(filtered.size()))), '\0');
  uLongf length = uLongf(compressed.size());
  compress(reinterpret_cast<Bytef*>(compressed.data()), &length,
           reinterpret_cast<const Bytef*>(filtered.constData()), uLong(filtered.size()));
  compressed.resize(qsizetype(length));
  if (spoilChecksum) compressed[compressed.size() - 1] = char(compressed.back() ^ 1);
  chunk("IDAT", compressed);
  chunk("IEND", {});
  return out;
}

} // namespace

// Every kind of PNG loads into its working format and saves back to a file that libpng itself
// reads as the same pixels: depth kept, grey and palette as RGB, transparency keys as alpha,
// the profile as it was.
TEST(PngIO, RoundTripsKeepEveryPixel)
{
  QTemporaryDir dir;
  TRawPng withProfile = Raw(PNG_COLOR_TYPE_RGB, 8);
  withProfile.Icc = IccProfile();
  ASSERT_FALSE(withProfile.Icc.isEmpty());
  TRawPng interlaced = Raw(PNG_COLOR_TYPE_RGB_ALPHA, 16);
  interlaced.Interlaced = true;
  const struct
  {
    const char* Name;
    TRawPng Input;
    QImage::Format Loaded;
  } cases[] = {
      {"rgb 8", Raw(PNG_COLOR_TYPE_RGB, 8), QImage::Format_BGR888},
      {"rgba 8", Raw(PNG_COLOR_TYPE_RGB_ALPHA, 8), QImage::Format_ARGB32},
      {"rgb 16", Raw(PNG_COLOR_TYPE_RGB, 16), QImage::Format_RGBX64},
      {"rgba 16", Raw(PNG_COLOR_TYPE_RGB_ALPHA, 16), QImage::Format_RGBA64},
      {"grey 8", Raw(PNG_COLOR_TYPE_GRAY, 8), QImage::Format_BGR888},
      {"grey 16", Raw(PNG_COLOR_TYPE_GRAY, 16), QImage::Format_RGBX64},
      {"grey 2", Raw(PNG_COLOR_TYPE_GRAY, 2), QImage::Format_BGR888},
      {"grey alpha 8", Raw(PNG_COLOR_TYPE_GRAY_ALPHA, 8), QImage::Format_ARGB32},
      {"grey alpha 16", Raw(PNG_COLOR_TYPE_GRAY_ALPHA, 16), QImage::Format_RGBA64},
      {"palette 8", Paletted(8, false), QImage::Format_BGR888},
      {"palette 4 with alpha", Paletted(4, true), QImage::Format_ARGB32},
      {"rgb 8 keyed", Keyed(PNG_COLOR_TYPE_RGB, 8), QImage::Format_ARGB32},
      {"rgb 16 keyed", Keyed(PNG_COLOR_TYPE_RGB, 16), QImage::Format_RGBA64},
      {"grey 8 keyed", Keyed(PNG_COLOR_TYPE_GRAY, 8), QImage::Format_ARGB32},
      {"grey 16 keyed", Keyed(PNG_COLOR_TYPE_GRAY, 16), QImage::Format_RGBA64},
      {"rgb 8 with profile", withProfile, QImage::Format_BGR888},
      {"rgba 16 interlaced", interlaced, QImage::Format_RGBA64},
  };
  for (const auto& c : cases) ExpectRoundTrip(c.Name, c.Input, c.Loaded, dir);
}

// RGB and RGBA at 8 and 16 bits are unfiltered without libpng: every filter, at widths whose
// last pixel ends a row with padding after it or without, with a single pixel as the extreme.
TEST(PngIO, CommonLayoutsUndoEveryFilter)
{
  QTemporaryDir dir;
  const struct
  {
    int ColorType, BitDepth;
    QImage::Format Loaded;
  } layouts[] = {
      {PNG_COLOR_TYPE_RGB, 8, QImage::Format_BGR888},
      {PNG_COLOR_TYPE_RGB_ALPHA, 8, QImage::Format_ARGB32},
      {PNG_COLOR_TYPE_RGB, 16, QImage::Format_RGBX64},
      {PNG_COLOR_TYPE_RGB_ALPHA, 16, QImage::Format_RGBA64},
  };
  const int filters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG,
                         PNG_FILTER_PAETH};
  const QSize sizes[] = {{1, 1}, {4, 3}, {37, 23}};
  uint32_t seed = 10;
  for (const auto& l : layouts)
    for (const int filter : filters)
      for (const QSize size : sizes) {
        TRawPng input = Raw(l.ColorType, l.BitDepth, size.width(), size.height(), ++seed);
        input.Filters = filter;
        const std::string name = "type " + std::to_string(l.ColorType) + ", " +
                                 std::to_string(l.BitDepth) + " bits, filter " +
                                 std::to_string(filter) + ", width " + std::to_string(size.width());
        ExpectRoundTrip(name.c_str(), input, l.Loaded, dir);
      }
}

// Texts stored after the pixels come along, compressed or not; a damaged one is left out, and a
// file cut right after its pixels still loads, without them.
TEST(PngIO, TextsAfterThePixelsComeAlong)
{
  TRawPng input = Raw(PNG_COLOR_TYPE_RGB, 8);
  input.TextsAfterPixels = {
      {"Title", "Plain words", PNG_TEXT_COMPRESSION_NONE},
      {"Comment", QByteArray(300, 'x'), PNG_TEXT_COMPRESSION_zTXt},
      {"Author", QStringLiteral("Grüße").toUtf8(), PNG_ITXT_COMPRESSION_zTXt},
  };
  const QByteArray bytes = Encode(input);
  const QImage whole = Load(bytes);
  EXPECT_EQ(whole.text(QStringLiteral("Title")), QStringLiteral("Plain words"));
  EXPECT_EQ(whole.text(QStringLiteral("Comment")), QString(300, QLatin1Char('x')));
  EXPECT_EQ(whole.text(QStringLiteral("Author")), QStringLiteral("Grüße"));

  QByteArray damaged = bytes;
  damaged[bytes.indexOf("Plain words")] = 'Q';
  const QImage withoutTitle = Load(damaged);
  EXPECT_TRUE(withoutTitle.text(QStringLiteral("Title")).isEmpty());
  EXPECT_EQ(withoutTitle.text(QStringLiteral("Author")), QStringLiteral("Grüße"));
  EXPECT_EQ(withoutTitle, whole);

  const QImage cut = Load(bytes.left(bytes.indexOf("tEXtTitle") - 4));
  EXPECT_EQ(cut, whole);
  EXPECT_TRUE(cut.text(QStringLiteral("Title")).isEmpty());
}

// A transparency key at 16 bits: exactly the keyed colour is transparent, and a colour one step
// off it is not.
TEST(PngIO, SixteenBitKeysMakeOnlyTheirColourTransparent)
{
  const TRawPng input = Keyed(PNG_COLOR_TYPE_RGB, 16);
  const QImage img = Load(Encode(input));
  ASSERT_EQ(img.format(), QImage::Format_RGBA64);
  int keyed = 0;
  for (int y = 0; y < img.height(); ++y) {
    const auto* p = reinterpret_cast<const uint16_t*>(img.constScanLine(y));
    const uint8_t* raw = input.Rows.data() + size_t(y) * input.RowBytes();
    for (int x = 0; x < img.width(); ++x) {
      bool key = true;
      for (int c = 0; c < 3; ++c) {
        const uint16_t v = uint16_t(raw[6 * x + 2 * c] << 8 | raw[6 * x + 2 * c + 1]);
        EXPECT_EQ(p[4 * x + c], v);
        key = key && v == 0x1234;
      }
      EXPECT_EQ(p[4 * x + 3], key ? 0 : 0xffff) << x << "," << y;
      keyed += key;
    }
  }
  EXPECT_GT(keyed, 100);
  EXPECT_EQ(img.pixelColor(3, 0).alpha(), 255); // one step off the key
}

// The bands are compressed independently, so any number of threads writes the same bytes, and
// a band edge in the middle of the picture decodes like any other row.
TEST(PngIO, BandsJoinIntoOneStreamWhateverTheThreads)
{
  // 16-bit RGBA rows of 16 KB: several bands of about 2 MB.
  QImage img(2000, 400, QImage::Format_RGBA64);
  const std::vector<uint8_t> noise = RandomBytes(size_t(img.sizeInBytes()), 7);
  std::memcpy(img.bits(), noise.data(), noise.size());
  img.setText(QStringLiteral("Title"), QStringLiteral("Grüße"));         // iTXt
  img.setText(QStringLiteral("Comment"), QString(60, QLatin1Char('x'))); // zTXt
  QByteArray first;
  for (const int threads : {1, 2, 3}) {
    QBuffer b;
    b.open(QIODevice::WriteOnly);
    WritePng(img, b, threads);
    if (threads == 1) first = b.data();
    EXPECT_EQ(b.data(), first) << threads;
  }
  // The end chunk with its checksum, which some readers check.
  EXPECT_TRUE(first.endsWith(QByteArray("\0\0\0\0IEND\xAE\x42\x60\x82", 12)));
  const QImage back = Load(first);
  EXPECT_EQ(back, img);
  EXPECT_EQ(back.text(QStringLiteral("Title")), QStringLiteral("Grüße"));
  EXPECT_EQ(back.text(QStringLiteral("Comment")), QString(60, QLatin1Char('x')));
}

// Damaged files are refused with the whole reason, never loaded in part.
TEST(PngIO, DamagedFilesAreRefused)
{
  const QByteArray good = Encode(Raw(PNG_COLOR_TYPE_RGB, 8, 300, 200));
  QByteArray flipped = good;
  flipped[good.size() / 2] = char(flipped[good.size() / 2] ^ 0x55); // inside the pixel data
  const struct
  {
    const char* Name;
    QByteArray Bytes;
    const char* Reason;
  } cases[] = {
      {"cut in the pixels", good.left(good.size() / 2), "the file is truncated"},
      {"cut after the header", good.left(40), "the file is truncated"},
      {"a changed byte", flipped, "IDAT: CRC error"},
      // Rows of 4 RGB pixels, 13 bytes each with the filter byte.
      {"an unknown filter",
       Assemble(4, 3, PNG_COLOR_TYPE_RGB, 8, QByteArray(13, 0) + '\x05' + QByteArray(25, 0)),
       "bad adaptive filter value"},
      {"rows missing", Assemble(4, 3, PNG_COLOR_TYPE_RGB, 8, QByteArray(26, 1)),
       "Not enough image data"},
      {"a wrong checksum of the rows",
       Assemble(4, 3, PNG_COLOR_TYPE_RGB, 8, QByteArray(39, 1), true), "incorrect data check"},
  };
  for (const auto& c : cases) {
    try {
      Load(c.Bytes);
      ADD_FAILURE() << c.Name << " loaded";
    } catch (const EImageIOError& e) {
      EXPECT_EQ(e.Message(), QLatin1String("Cannot read the PNG image: ") + QLatin1String(c.Reason))
          << c.Name;
    }
  }
  // A device that takes no data: the writer says so.
  QBuffer full;
  full.open(QIODevice::ReadOnly);
  EXPECT_THROW(WritePng(Load(good), full), EImageIOError);
}

// A chunk that claims far more than libpng's limit for one chunk, before the pixels or after
// them, costs no memory: a file of a few hundred bytes never makes the reader take a gigabyte.
// The pixels before a claim after them still load.
TEST(PngIO, OversizedChunkClaimsTakeNoMemory)
{
  const auto peakKb = [] {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return int64_t(u.ru_maxrss);
  };
  const QByteArray claim = QByteArray("\x40\0\0\0tEXtKey\0", 12);
  const QByteArray grey = Encode(Raw(PNG_COLOR_TYPE_GRAY, 8, 9, 7));
  const QByteArray rgb = Encode(Raw(PNG_COLOR_TYPE_RGB, 8, 9, 7));
  const struct
  {
    const char* Name;
    QByteArray Bytes;
    QByteArray PixelsOf; // the file whose pixels load, when they load
  } cases[] = {
      {"before the pixels, libpng's rows", QByteArray(grey).insert(33, claim), {}},
      {"before the pixels, the direct rows", QByteArray(rgb).insert(33, claim), {}},
      {"after the pixels, libpng's rows", QByteArray(grey).insert(grey.size() - 12, claim), grey},
  };
  for (const auto& c : cases) {
    const int64_t before = peakKb();
    try {
      const QImage img = Load(c.Bytes);
      EXPECT_FALSE(c.PixelsOf.isEmpty()) << c.Name << " loaded";
      EXPECT_EQ(img, Load(c.PixelsOf)) << c.Name;
    } catch (const EImageIOError& e) {
      EXPECT_TRUE(c.PixelsOf.isEmpty()) << c.Name << ": " << e.Message().toStdString();
    }
    EXPECT_LT(peakKb() - before, 256 * 1024) << c.Name;
  }
}
