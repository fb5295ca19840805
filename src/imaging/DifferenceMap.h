#pragma once
// Where the source and the target differ beyond noise: the grey difference of the two (the grey
// of the image comparison), averaged over a small square, above a threshold. Cheap enough to be
// recomputed around every dab. Pure functions on images the caller owns.
#include <QColor>
#include <QImage>
#include <QRect>

namespace Brightloom {

// The averaging square is 2 DifferenceRadius + 1 pixels wide; noise of a few grey levels
// averages out below DifferenceThreshold, a real change does not.
inline constexpr int DifferenceRadius = 2;
inline constexpr int DifferenceThreshold = 16; // grey levels

// The mask of Target's size (Format_Grayscale8): 255 where the photos differ, 0 elsewhere. Only
// the area both images cover is compared; the rest is 0. A null image for a null target.
QImage DifferenceMap(const QImage& source, const QImage& target);

// Recomputes the part of Mask that a change of Source or Target inside Changed can affect, and
// returns it (empty when nothing was recomputed). Mask comes from DifferenceMap for images of
// the same sizes.
QRect UpdateDifferenceMap(QImage& mask, const QImage& source, const QImage& target,
                          const QRect& changed);

// Area Rect of Mask for drawing over the target: Colour at half strength where the photos
// differ, transparent elsewhere (Format_ARGB32_Premultiplied, Rect's size after clipping).
QImage DifferenceOverlay(const QImage& mask, const QRect& rect, const QColor& colour);

} // namespace Brightloom
