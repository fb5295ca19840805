#pragma once
// Matching the brightness of the source to the target: a smooth gain per colour channel over
// the frame (exposure, white balance, vignetting, a sky brightening to one side), estimated
// from where the two photos agree and applied to the source the brush paints from. Pure
// functions without shared state: any thread may call them.
#include <QImage>
#include <QString>
#include <array>
#include <memory>
#include <stop_token>

namespace Brightloom {

// The gain of one pair as plain numbers: per channel (red, green, blue) the natural logarithm
// of the gain is a second-order polynomial over the frame, with u and v running from -1 (left,
// top edge) to 1 (right, bottom edge): C0 + C1 u + C2 v + C3 u² + C4 u v + C5 v². In the
// logarithm a gain is a sum, so the fit is linear; a low order keeps the field smooth where a
// part of the frame had to be left out. All zero is no change.
struct TGainField
{
  static constexpr int Terms = 6;
  std::array<std::array<double, Terms>, 3> C{};

  bool operator==(const TGainField&) const = default;
  // The gain of Channel (0 red, 1 green, 2 blue) at (U, V), kept within the limits below.
  double Gain(int channel, double u, double v) const;
  bool IsIdentity() const { return *this == TGainField(); }
};

// No gain beyond these is applied: a field this steep is no difference of light.
inline constexpr double MinGain = 0.25, MaxGain = 4.0;

struct TGainEstimate
{
  bool Valid = false;
  bool Cancelled = false;
  QString Reason; // why not, for the user; empty when valid
  TGainField Field;
  double Agreeing = 0; // the share of the usable frame the fit was made on
};

// The field that turns Source's light into Target's, from reduced copies of the two (any working
// formats, at their depth; equal sizes). Left out: clipped, dark and transparent places, and
// where the photos differ once matched (an object in one shot only) as judged by a robust refit
// on the residual, so that a difference of light alone does not leave everything out. Refuses
// with a reason when the sizes differ or too little of the photos agrees. The token is checked
// between the steps.
TGainEstimate EstimateGainField(const QImage& source, const QImage& target,
                                std::stop_token stop = {});

// Source with Field applied to its colour channels (alpha as it is), in Format (one of the
// working formats; the source is converted to it first), each value rounded to nearest and
// kept within the range. Where Keep (the target, of Source's size) has the very same pixel as
// the source, it is left as it is: an aligned source holds the target's own pixels where the
// shot had none, and painting from there is to change nothing. Raises std::bad_alloc when
// memory runs out.
QImage ApplyGainField(const QImage& source, const TGainField& field, QImage::Format format,
                      const QImage& keep = QImage());

struct TGainGrid;

// A field made ready for a frame of Width x Height and applied a band of rows at a time, as
// ApplyGainField applies it to the whole frame: the clean plate corrects each shot's band as it
// is resampled, never a whole copy. Const use from several threads at once is safe.
class TGainRows
{
public:
  TGainRows(const TGainField& field, int width, int height);
  // Band (a working format, the frame's width) holds the frame's rows from Top on: corrected in
  // place, the rows past the frame's bottom left as they are.
  void Apply(QImage& band, int top) const;

private:
  std::shared_ptr<const TGainGrid> FGrid;
  int FWidth = 0;
};

} // namespace Brightloom
