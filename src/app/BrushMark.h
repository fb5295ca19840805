#pragma once
// The brush mark drawn over the views: the cached translucent disc and the rectangles that
// decide where it may be drawn. Pure pixel and rectangle work, so it is tested without a display.
#include <QColor>
#include <QImage>
#include <cstdint>

namespace Brightloom {

// A rectangle by its edges, right and bottom exclusive.
struct TEdgeRect
{
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;

  bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  // The common part; empty (all zero) when the two only touch or are apart.
  TEdgeRect Intersect(const TEdgeRect& other) const;
  // The rectangle spanned by two corner points given in any order.
  static TEdgeRect Normalized(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  friend bool operator==(const TEdgeRect&, const TEdgeRect&) = default;
};

// Opacity of the disc for a transparency in percent: 255 - round(round(t) * 255 / 100), ties to
// even. Raises the range-check error when the result leaves 0..255.
uint8_t BrushAlpha(double transparency);

// Renders the disc for a brush of `size` (radius) as a 2R x 2R premultiplied image whose bytes
// are blue, green, red, alpha. Returns a null image when there is nothing to draw (radius <= 0 or
// a fully transparent brush).
QImage BuildBrushImage(double size, double transparency, const QColor& colour);

// The screen radius of what a dab really paints, for the second, thin outline of the mark: below
// 100% a dab is limited to the brush size in image pixels, which is less on screen than the
// mark. 0 when the mark's own outline already tells the truth (100% and above).
int32_t PaintedOutlineRadius(double brushSize, double brushFeather, double zoom);

// The bounding box of the mark centred on (x, y); overflow-checked.
TEdgeRect BrushRect(int32_t x, int32_t y, int32_t radius);

} // namespace Brightloom
