#pragma once
// Where the dabs of one stroke land between two reported pointer positions. The pointer is
// reported only now and then, so a quick stroke would otherwise leave a row of separate dabs.
// Positions come from the pointer and from journals, so any int32 is taken without overflow,
// and a segment is walked only where its dabs can paint.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace Brightloom {

// The largest distance between two dabs of a stroke: a quarter of the dab's image radius, at
// least one pixel, so that the feathered rims overlap into a solid band.
double DabSpacing(int32_t dabRadius);

// The dab centres after From up to and including To, along the pixel line between them, no
// further apart than DabSpacing (neighbouring pixels at the least). Positions already that
// close give To alone, which is the dab a stroke has always laid at each position. Walks every
// pixel between them: for outside positions, the clipped form below.
std::vector<QPoint> StrokeDabs(QPoint from, QPoint to, int32_t dabRadius);

// Where a dab of the radius can still touch an image of the size: the image grown by the
// radius on every side (empty for an empty image).
QRect StrokeClip(QSize image, int32_t dabRadius);

// The pixels of an image of the size that a dab of the radius at Centre can touch (empty when
// none), for any int32 centre and radius.
QRect DabReach(QPoint centre, int32_t dabRadius, QSize image);

// The part of the segment From-To inside Clip (edges included), its ends rounded to pixels in
// Clip within a pixel of the segment; none when the segment misses Clip.
std::optional<std::pair<QPoint, QPoint>> ClipSegment(QPoint from, QPoint to, const QRect& clip);

// StrokeDabs with only the dabs in Clip (StrokeClip), at a cost of the dabs inside however far
// the ends lie. A segment inside Clip gives StrokeDabs's dabs; one leaving it, StrokeDabs's dabs
// up to the last pixel inside, which ends it; one coming in is walked from where it enters.
std::vector<QPoint> StrokeDabs(QPoint from, QPoint to, int32_t dabRadius, const QRect& clip);

} // namespace Brightloom
