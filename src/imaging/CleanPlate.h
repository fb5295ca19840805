#pragma once
// A burst of hand-held shots of one scene: each shot aligned to the target, and the clean
// plate, the per-pixel median of the target and the aligned shots. Something that passes
// through the scene shows in few of the shots, so the median shows what stays: painting from
// the plate removes it.
//
// Pure functions without shared state: any thread may call them, several at once. They use the
// machine's cores themselves.
#include "imaging/Align.h"
#include "imaging/GainField.h"
#include <QImage>
#include <optional>
#include <stop_token>
#include <vector>

namespace Brightloom {

// Each shot aligned to the target with EstimateAlignment, with its refusals; several shots at
// once where the machine has the cores. A result per shot, in order; cancelled ones when the
// token asks to stop. Raises what EstimateAlignment raises.
std::vector<TAlignment> AlignShots(const QImage& target, const std::vector<QImage>& shots,
                                   std::stop_token stop = {});

struct TPlateShot
{
  QImage Image;
  // Shot pixel -> target pixel. None for a shot that could not be aligned: it takes no part,
  // since pixels from the wrong places would be outvoted only where the others agree.
  std::optional<THomography> H;
  // The shot's light matched to the target's (a field over the target's frame), applied to its
  // pixels once resampled; none: as they are.
  std::optional<TGainField> Gain = std::nullopt;
};

// The clean plate at the target's size and format (24-bit, 8-bit with alpha, 16-bit with or
// without alpha; other formats give 24-bit). Each channel of a pixel is the median of the
// target's and those of the aligned shots that cover the pixel, resampled as WarpToTarget does
// it, so that a plate pixel is a median of the aligned sources' pixels. A shot covers the
// pixels whose point falls within its own pixels, not the border it was moved off. Where only
// the target covers, the target's pixel. With an even number of values, the rounded-up mean of the
// middle two: what a median of an even count means in statistics, and the choice that neither
// darkens nor lightens a border where one shot is missing; where something is in one of four, the
// middle two are both free of it. Alpha is a channel like the others.
//
// The work goes in bands of rows, each shot's band resampled when it is needed, so that memory
// stays at the shots' pixels and a band per core. The plate is written into Target's own
// pixels: a caller that moves its only copy in needs no memory for the result; a shared one is
// copied first. A shot in another format than the plate's is converted first, a full copy.
// A null image when the token asks to stop. Raises std::bad_alloc when memory runs out.
QImage CleanPlate(QImage target, const std::vector<TPlateShot>& shots, std::stop_token stop = {},
                  TWarpFilter filter = TWarpFilter::Bicubic);

} // namespace Brightloom
