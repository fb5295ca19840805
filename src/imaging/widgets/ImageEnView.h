#pragma once
// The program's image view: the platform view plus the file it shows, the type of the image
// last loaded and a fit mode; loading files and streams into it.
#include "platform/widgets/ImageView.h"
#include "support/Colors.h"
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <atomic>
#include <cstdint>

namespace Brightloom {

enum TImageFitMode { ifmDefault, ifmFit, ifmCrop, ifmNone };

// The nesting depth of ReZoom across all views.
extern std::atomic<int32_t> Nest;

// The placeholder image: PNG data of a 10 x 10 image, white, fully transparent.
const QByteArray& ClearPNG();

class TImageEnView : public TImageView
{
  Q_OBJECT

public:
  explicit TImageEnView(QWidget* parent = nullptr);

  QString FileName;
  int FImgFormat = 0;
  TImageFitMode FFitMode = ifmDefault;

  // FImgFormat, else the type named by the extension of FileName.
  int ImageFormat() const;
  // Refresh, then ReZoom; errors of either go to the debug channel.
  void Update() override;
  void ReZoom();
  void SetFitMode(TImageFitMode mode);
  void ZoomToFit() { FitImage(false); }
  void ZoomToCrop() { FitImage(true); }
  void FitImage(bool cropping);
  // Copies an image into the view and remembers its file (N, else the one Source remembers)
  // and type; a file of no known type leaves the name empty.
  void Assign(const TIEBitmap& source, const QString& n);

protected:
  void Resize() override;
  void DoIONotify(TIOEventKind kind) override;
  void ImageLoaded() { ReZoom(); }
};

namespace TImageEnViewHelper {
// With clNone: shows the placeholder image.
void Clear(TImageEnView& view, TColor colour = clNone);
// Loads a stream (read from the start when positioned at its end); type 0 detects it.
TImageEnView& Load(TImageEnView& view, QIODevice& stream, int fileType);
// Loads a file; a blank name clears the view. Raises a clear error for unreadable files.
TImageEnView& Load(TImageEnView& view, const QString& fileName, int fileType);
} // namespace TImageEnViewHelper

} // namespace Brightloom
