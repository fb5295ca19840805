#pragma once
// The texts of the window's status bar and of its keyboard reference. Pure text work, so it is
// tested without a window.
#include <QString>

namespace Brightloom {

// "25%", "16.7%", "3200%": whole percentages where the zoom is one, else one decimal.
QString ZoomText(double zoom);
// "5640x3172", nothing without an image.
QString ImageSizeText(int width, int height);
// "1203, 455" for a pointer over the image, nothing elsewhere.
QString PointerText(int x, int y, int width, int height);
// "Modified" or nothing.
QString ModifiedText(bool modified);
// The shot the brush paints from, when there is more than one: "Shot 2 of 3", with "not
// aligned" when its alignment was refused; "Clean plate", with "being made" until it is there.
// Nothing with a single shot.
QString ShotText(int chosen, int count, bool refused, bool plateReady);

// The keys of the window as a rich-text table, for the Help menu and F1.
QString KeyboardReference();

} // namespace Brightloom
