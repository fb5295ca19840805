#pragma once
// The difference mask as the target view draws it: sampled at the view's pixels, so that what
// a paint costs follows the size of the area painted, not the size of the photo, whatever the
// zoom.
#include <QColor>
#include <QImage>
#include <QRect>

namespace Brightloom {

// The marks for the Exposed part of a view that shows Mask's image over ImageOnScreen (view
// pixels): an image of the size of Exposed within ImageOnScreen, each pixel the mask's pixel
// under it, in Colour at half strength where the photos differ and transparent elsewhere. A
// null image when nothing of the image is exposed.
QImage DifferenceMarks(const QImage& mask, const QRect& imageOnScreen, const QRect& exposed,
                       const QColor& colour);

} // namespace Brightloom
