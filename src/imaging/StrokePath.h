#pragma once
// Where the dabs of one stroke land between two reported pointer positions. The pointer is
// reported only now and then, so a quick stroke would otherwise leave a row of separate dabs.
#include <QPoint>
#include <cstdint>
#include <vector>

namespace Brightloom {

// The largest distance between two dabs of a stroke: a quarter of the dab's image radius, at
// least one pixel, so that the feathered rims overlap into a solid band.
double DabSpacing(int32_t dabRadius);

// The dab centres after From up to and including To, along the pixel line between them, no
// further apart than DabSpacing (neighbouring pixels at the least). Positions already that
// close give To alone, which is the dab a stroke has always laid at each position.
std::vector<QPoint> StrokeDabs(QPoint from, QPoint to, int32_t dabRadius);

} // namespace Brightloom
