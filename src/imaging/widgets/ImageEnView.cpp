/*
 * The view keeps the name and type of the shown file next to the image: Assign and the loading
 * helpers set both, and Clear empties both after showing the placeholder. Update, Resize,
 * SetFitMode and the after-load notification all end in ReZoom, which applies the fit mode. ReZoom
 * can call itself again through FitImage and Update, so a shared depth counter makes any nested
 * ReZoom return at once. Platform image errors raised while loading are rethrown as the program's
 * input/output errors.
 */
#include "imaging/widgets/ImageEnView.h"
#include "imaging/ImageEnFuncs.h"
#include "imaging/ImageEnHelpers.h"
#include "support/Debugging.h"
#include "support/Types.h"
#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace Brightloom {

// One counter for every view, so a ReZoom started in one view while another view's ReZoom runs
// also returns early.
std::atomic<int32_t> Nest{0};

const QByteArray& ClearPNG()
{
  // 10 x 10, white, fully transparent; unfiltered rows and a 96 dpi resolution chunk.
  static const QByteArray png(
      "\x89\x50\x4E\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0D\x49\x48\x44\x52\x00\x00\x00\x0A\x00\x00"
      "\x00\x0A\x08\x06\x00\x00\x00\x8D\x32\xCF\xBD\x00\x00\x00\x09\x70\x48\x59\x73\x00\x00\x0E"
      "\xC4\x00\x00\x0E\xC4\x01\x95\x2B\x0E\x1B\x00\x00\x00\x16\x49\x44\x41\x54\x78\x9C\x63\xF8"
      "\xFF\xFF\x3F\x03\x31\x98\x28\x45\xA3\x0A\xA9\xA7\x10\x00\xF0\xC9\x2A\xE4\x58\x34\x98\x81"
      "\x00\x00\x00\x00\x49\x45\x4E\x44\xAE\x42\x60\x82",
      100);
  return png;
}

namespace {

void Report(const Exception& e)
{
  Debugging::OutputDebugString(e.Message());
}

// Image errors of the platform layer become the program's own, so the window shows them.
template <typename F> void Translated(F&& f)
{
  try {
    f();
  } catch (const EImageIOError& e) {
    throw EInOutError(e.Message());
  }
}

} // namespace

TImageEnView::TImageEnView(QWidget* parent) : TImageView(parent)
{
}

int TImageEnView::ImageFormat() const
{
  if (FImgFormat != 0) return FImgFormat;
  // For example, with no stored type and FileName "a.png", the type comes from the extension
  // "png".
  return ImageFormatOfExt(QFileInfo(FileName).suffix());
}

void TImageEnView::Update()
{
  // Each step has its own try, so a failing refresh still lets the zoom be applied.
  try {
    TImageView::Update();
  } catch (const Exception& e) {
    Report(e);
  }
  try {
    ReZoom();
  } catch (const Exception& e) {
    Report(e);
  }
}

void TImageEnView::ReZoom()
{
  struct TNest
  {
    // The depth is taken when the guard is built, and the destructor lowers it on every exit,
    // exceptions included.
    int32_t Depth = ++Nest;
    ~TNest() { --Nest; }
  } nest;
  // Only the outermost call fits: FitImage ends in Update, which calls ReZoom again, and without
  // this check the calls would recurse without end.
  if (nest.Depth != 1) return;
  switch (FFitMode) {
  case ifmFit:
    ZoomToFit();
    break;
  case ifmCrop:
    ZoomToCrop();
    break;
  case ifmNone:
    break;
  default:
    // ifmDefault, and any value not named above, leaves the fitting to the platform view.
    SetAutoFit(true);
    break;
  }
}

void TImageEnView::SetFitMode(TImageFitMode mode)
{
  FFitMode = mode;
  ReZoom();
}

void TImageEnView::FitImage(bool cropping)
{
  // Cropping sets the crop factor to 1 and allows stretching small images; a plain fit uses 0 and
  // only shrinks.
  SetFitCropping(cropping ? 1.0 : 0.0);
  SetAutoShrink(true);
  SetAutoStretch(cropping);
  SetAutoFit(true);
  SetScrollBars(false);
  // Update reaches ReZoom again; when FitImage runs inside ReZoom that nested call returns at
  // once.
  Update();
}

void TImageEnView::Resize()
{
  TImageView::Resize();
  ReZoom();
}

void TImageEnView::DoIONotify(TIOEventKind kind)
{
  // The view is refitted after each load, before the base view passes the notification on.
  if (kind == ieftAfterLoad) ImageLoaded();
  TImageView::DoIONotify(kind);
}

void TImageEnView::Assign(const TIEBitmap& source, const QString& n)
{
  FileName = n;
  // A blank name falls back to the file the bitmap remembers, but only while that still exists as
  // a regular file.
  if (FileName.trimmed().isEmpty()) {
    const QString remembered = TIEBitMapHelper::GetFileName(source);
    if (!remembered.isEmpty() && QFileInfo(remembered).isFile()) FileName = remembered;
  }
  FImgFormat = ImageFormatOfFile(FileName);
  // With no known type, the name is dropped too, so the name and the type are empty together.
  if (FImgFormat == 0) FileName.clear();
  AssignImage(source.Image());
}

void TImageEnViewHelper::Clear(TImageEnView& view, TColor /*colour*/)
{
  // The colour is ignored: the placeholder PNG is loaded from memory each time.
  QBuffer buf;
  buf.setData(ClearPNG());
  buf.open(QIODevice::ReadOnly);
  Translated([&] { view.LoadFromStreamPNG(buf); });
  // The placeholder has no file and no type, so both are reset after loading it.
  view.FileName.clear();
  view.FImgFormat = 0;
}

TImageEnView& TImageEnViewHelper::Load(TImageEnView& view, QIODevice& stream, int fileType)
{
  view.FileName.clear();
  // A seekable stream already read to its end is rewound; a sequential one is read from where it
  // stands.
  if (!stream.isSequential() && stream.pos() >= stream.size()) stream.seek(0);
  if (fileType == 0) fileType = ImageFormat(&stream);
  Translated([&] { view.LoadFromStream(stream, fileType); });
  // The type is stored only after a successful load; on an error FileName is already cleared while
  // FImgFormat keeps its old value.
  view.FImgFormat = fileType;
  return view;
}

TImageEnView& TImageEnViewHelper::Load(TImageEnView& view, const QString& fileName, int fileType)
{
  if (fileName.trimmed().isEmpty()) {
    Clear(view, clNone);
    return view;
  }
  QFile f(fileName);
  // The message carries the system's reason for the failed open.
  if (!f.open(QIODevice::ReadOnly))
    throw EInOutError(QCoreApplication::translate("TImageEnView", "Cannot open file \"%1\". %2")
                          .arg(fileName, f.errorString()));
  try {
    Load(view, f, fileType);
  } catch (const EInOutError& e) {
    // Say which file: several may be opened at once from the command line.
    throw EInOutError(QCoreApplication::translate("TImageEnView", "Cannot load \"%1\". %2")
                          .arg(fileName, e.Message()));
  }
  // The name is set only after the load succeeded, since the stream Load cleared it.
  view.FileName = fileName;
  return view;
}

} // namespace Brightloom
