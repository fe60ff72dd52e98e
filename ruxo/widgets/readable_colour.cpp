#include "widgets/readable_colour.h"

#include <algorithm>
#include <cmath>

namespace ruxo {
namespace {

double Linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

}  // namespace

double RelativeLuminance(const QColor& c) {
    return 0.2126 * Linear(c.redF()) + 0.7152 * Linear(c.greenF()) + 0.0722 * Linear(c.blueF());
}

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableOn(const QColor& colour, const QColor& background, double minContrast) {
    if (ContrastRatio(colour, background) >= minContrast) return colour;
    // Towards white on a dark background, towards black on a light one.
    const bool lighter =
        ContrastRatio(Qt::white, background) >= ContrastRatio(Qt::black, background);
    const QColor hsl = colour.toHsl();
    const float hue = hsl.hslHueF(), saturation = hsl.hslSaturationF();
    float from = hsl.lightnessF(), to = lighter ? 1.0f : 0.0f;
    const QColor extreme = QColor::fromHslF(hue, saturation, to);
    if (ContrastRatio(extreme, background) < minContrast) return lighter ? Qt::white : Qt::black;
    // The lightness nearest the colour's own that reaches the contrast.
    for (int i = 0; i < 20; ++i) {
        const float mid = (from + to) / 2;
        if (ContrastRatio(QColor::fromHslF(hue, saturation, mid), background) >= minContrast)
            to = mid;
        else
            from = mid;
    }
    return QColor::fromHslF(hue, saturation, to).toRgb();
}

}  // namespace ruxo
