#pragma once
// Colours that keep their meaning on any palette: a colour given for text
// (the quote, kludge, SEEN-BY and PATH colours, the marks of watched names)
// is drawn as it is when it reads well on the background, else made lighter
// (on a dark background) or darker (on a light one) in the same hue until
// it does.
#include <QColor>
#include <cstdint>

namespace ruxo {

// The contrast text needs against its background (WCAG's level for body text).
inline constexpr double kMinTextContrast = 4.5;

// Relative luminance (0 black .. 1 white) and the contrast ratio of two
// colours (1 .. 21), as the web's accessibility rules define them.
double RelativeLuminance(const QColor& c);
double ContrastRatio(const QColor& a, const QColor& b);

// `colour` when its contrast with `background` reaches `minContrast`; else
// the colour of the same hue and saturation with the nearest lightness that
// does, or black or white when no lightness of that hue can.
QColor ReadableOn(const QColor& colour, const QColor& background,
                  double minContrast = kMinTextContrast);

}  // namespace ruxo
