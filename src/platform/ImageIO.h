#pragma once
// Reading and writing image files: file-type codes, header-only probing, full decoding with EXIF
// orientation applied (JPEG through libjpeg, HEIF and AVIF through libheif, every other type
// over QImageReader), either into 24-bit BGR or keeping depth and alpha, refusing damaged data,
// and atomic saving.
#include "platform/Bitmap.h"
#include "platform/ImageBuffers.h"
#include "platform/ImageErrors.h"
#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QString>
#include <cstddef>
#include <cstdint>

namespace Brightloom {

// File-type codes; 0 means that no type was recognised.
enum : int {
  ioUnknown = 0,
  ioTIFF = 1,
  ioGIF = 2,
  ioJPEG = 3,
  ioBMP = 5,
  ioPNG = 8,
  ioSVG = 31,
  ioWEBP = 34,
  // Further types the reader knows.
  ioICO = 40,
  ioTGA = 41,
  ioPBM = 42,
  ioPGM = 43,
  ioPPM = 44,
  ioXBM = 45,
  ioXPM = 46,
  ioWBMP = 47,
  ioICNS = 48,
  ioCUR = 49,
  ioHEIF = 50, // HEIF with H.265 pictures (HEIC), the usual phone photo
  ioAVIF = 51, // HEIF with AV1 pictures
};

// Raises Qt's allocation limit so that photos up to MaxImagePixels decode, also at 16 bits per
// channel. Called by every reading function; safe to call any number of times from any thread.
void EnsureImageAllocationLimit();

// The Qt format name for a code ("png", "jpeg", ...); empty for 0 or an unknown code.
QByteArray FormatOfFileType(int fileType);
// The code for a Qt format name (case-insensitive); 0 when not known.
int FileTypeOfFormat(const QByteArray& format);

struct TIOParams
{
  int Width = 0;
  int Height = 0;
  int FileType = ioUnknown;
  // The last image loaded had an alpha channel and every pixel of it was fully transparent.
  bool Invisible = false;
};

// Reads width, height and file type from the header at the device's current position without
// decoding pixels; the position is restored. The size is the displayed one (EXIF orientation
// applied). False when the reader does not recognise the data; Params then holds what is known.
bool ParamsFromStream(QIODevice& stream, TIOParams& params);

// The format a deep load puts an image in, one of four, so that painting knows only these:
// Format_BGR888 (8 bits, no alpha), Format_ARGB32 (8 bits with alpha), Format_RGBX64
// (16 bits, no alpha), Format_RGBA64 (16 bits with alpha). Alpha is never premultiplied: it is
// blended like a colour channel, and premultiplied 8-bit pixels lose colour where it is low.
QImage::Format WorkingFormatOf(const QImage& image);
// Decodes the image at the device's current position, with EXIF orientation applied: as 24-bit
// BGR (Format_BGR888), or with ldKeep in its working format. The ICC profile comes along as
// the image's colour space. FileType 0 detects the type from the content. Raises EImageIOError
// with a clear message for unreadable, truncated, corrupt or oversized data and for images that
// would not fit the free memory. Invisible, when given, tells whether every pixel was fully
// transparent.
QImage LoadFromStream(QIODevice& stream, int fileType = ioUnknown, bool* invisible = nullptr,
                      TLoadDepth depth = ldRGB24);
// A quick reduced picture to show while the full image decodes: a JPEG decoded by the decoder
// itself at 1/Denominator of each side (2, 4 or 8), upright, Format_BGR888. A null image for
// data of any other type. The position is restored. Raises EImageIOError like LoadFromStream.
QImage LoadPreviewFromStream(QIODevice& stream, int denominator = 8);
QImage LoadFromStreamPNG(QIODevice& stream);
// The same from bytes in memory.
QImage LoadFromBytes(const QByteArray& bytes, int fileType = ioUnknown);

// The image text under which a loaded image remembers its file. It stays in memory: SaveToFile
// never writes it into a file.
inline constexpr char SourceFileNameKey[] = "Brightloom.SourceFileName";
// The image text under which a photo loaded from a JPEG keeps its camera metadata (base64 of
// the Exif segment, orientation already applied). SaveToFile writes it back into JPEG and HEIF
// files only.
inline constexpr char ExifKey[] = "Brightloom.Exif";
// The image text that tells that the file held more after the picture, which no save keeps:
// AfterPictureMotion for the video of a motion photo, AfterPictureData for anything else.
inline constexpr char AfterPictureKey[] = "Brightloom.AfterPicture";
inline constexpr char AfterPictureMotion[] = "motion";
inline constexpr char AfterPictureData[] = "data";
// The image text that tells how many pictures the file held besides the one loaded (a HEIF
// burst or image sequence), which no save keeps.
inline constexpr char OtherPicturesKey[] = "Brightloom.OtherPictures";

// Writes the image to FileName in the given type, atomically: the old file stays intact when
// anything fails. 16 bits per channel and alpha are kept where the type holds them, the colour
// profile in JPEG, PNG, TIFF, WebP, HEIF and AVIF. Raises EImageIOError.
void SaveToFile(const QImage& image, const QString& fileName, int fileType);

// What saving an image in a file type would drop, as a set of flags, so that the user can be
// asked first. Pure: depends on the image's format and colour space only.
enum TSaveLoss {
  slNone = 0,
  slAlpha = 1,          // the alpha channel (transparency)
  slDepth = 2,          // bits beyond 8 per channel
  slProfile = 4,        // the ICC colour profile
  slAfterPicture = 8,   // what the file held after the picture (no type keeps it)
  slMotion = 16,        // with slAfterPicture: that part is a motion photo's video
  slOtherPictures = 32, // the file's other pictures (no type keeps them); their number is
                        // carried above the flags, see OtherPicturesOf
};
// The flags with the number of other pictures, and that number read back.
inline constexpr int slPictureCountShift = 8;
constexpr int WithOtherPictures(int losses, int count)
{
  return count > 0 ? losses | slOtherPictures | (count << slPictureCountShift) : losses;
}
constexpr int OtherPicturesOf(int losses)
{
  return losses & slOtherPictures ? losses >> slPictureCountShift : 0;
}
int SaveLosses(const QImage& image, int fileType);
// What no save keeps of the file the image came from (slAfterPicture, with slMotion for a
// motion photo's video; slOtherPictures with their number), as its AfterPictureKey and
// OtherPicturesKey texts record; slNone otherwise.
int AfterPictureLosses(const QImage& image);

// The image reader and writer: loads into, and saves from, the bitmap it was last attached to.
class TImageEnIO
{
public:
  TIOParams Params;

  TIEBitmap* AttachedBitmap() const { return FBitmap; }
  void AttachBitmap(TIEBitmap* bitmap) { FBitmap = bitmap; }
  void Detach() { FBitmap = nullptr; }

  // Fills Params from the header; true when the type was recognised.
  bool ParamsFromStream(QIODevice& stream) { return Brightloom::ParamsFromStream(stream, Params); }
  // Decodes into the attached bitmap; Params takes the size and the type used.
  void LoadFromStream(QIODevice& stream, int fileType = ioUnknown, TLoadDepth depth = ldRGB24);
  void LoadFromStreamPNG(QIODevice& stream) { LoadFromStream(stream, ioPNG); }
  void SaveToFile(const QString& fileName, int fileType) const;

private:
  TIEBitmap& Target() const;
  TIEBitmap* FBitmap = nullptr;
};

} // namespace Brightloom
