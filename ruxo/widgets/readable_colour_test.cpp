#include "widgets/readable_colour.h"

#include <gtest/gtest.h>

namespace ruxo {
namespace {

TEST(ReadableColour, ContrastRatioOfKnownPairs) {
    EXPECT_NEAR(ContrastRatio(Qt::black, Qt::white), 21.0, 0.01);
    EXPECT_NEAR(ContrastRatio(Qt::white, Qt::white), 1.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(QColor(0xFF0000), Qt::white), 4.0, 0.01);
    EXPECT_NEAR(ContrastRatio(QColor(0x0000FF), Qt::black), 2.44, 0.01);
    EXPECT_DOUBLE_EQ(ContrastRatio(QColor(0x123456), QColor(0xABCDEF)),
                     ContrastRatio(QColor(0xABCDEF), QColor(0x123456)));
}

// The colours of the message text and the lists on light and dark
// backgrounds: each comes out readable, in its own hue, and unchanged where
// it already was readable.
TEST(ReadableColour, PartColoursOnLightAndDarkBackgrounds) {
    struct Case {
        const char* name;
        QRgb colour, background;
        bool unchanged;
    } cases[] = {
        {"kludge blue on white", 0x0000FF, 0xFFFFFF, true},
        {"watched blue on dark", 0x0000FF, 0x1E1E1E, false},
        {"kludge blue on black", 0x0000FF, 0x000000, false},
        {"quote red on white", 0xFF0000, 0xFFFFFF, false},  // 4.0: a little darker
        {"quote red on black", 0xFF0000, 0x000000, true},
        {"quote red on dark", 0xFF0000, 0x1E1E1E, false},  // 4.2: a little lighter
        {"SEEN-BY green on white", 0x00FF00, 0xFFFFFF, false},
        {"SEEN-BY green on dark", 0x00FF00, 0x2B2B2B, true},
        {"PATH magenta on white", 0xFF00FF, 0xFFFFFF, false},
        {"PATH magenta on dark", 0xFF00FF, 0x1E1E1E, true},
        {"dark red on dark grey", 0x800000, 0x353535, false},
        {"black text on dark", 0x000000, 0x1E1E1E, false},
        {"white text on light", 0xFFFFFF, 0xF0F0F0, false},
    };
    for (const Case& c : cases) {
        const QColor in(c.colour), bg(c.background);
        const QColor out = ReadableOn(in, bg);
        EXPECT_GE(ContrastRatio(out, bg), kMinTextContrast) << c.name;
        EXPECT_EQ(out == in, c.unchanged) << c.name << " " << out.name().toStdString();
        // The hue stays (greys have none).
        if (in.hslSaturation() > 0 && out.hslSaturation() > 0) {
            EXPECT_NEAR(out.hslHueF(), in.hslHueF(), 0.02) << c.name;
        }
        // Lighter on a dark background, darker on a light one.
        if (!c.unchanged) {
            const bool darkBackground = RelativeLuminance(bg) < 0.2;
            EXPECT_EQ(RelativeLuminance(out) > RelativeLuminance(in), darkBackground) << c.name;
        }
    }
}

// A contrast that no lightness of the hue reaches on a middle grey: the
// better of black and white.
TEST(ReadableColour, UnreachableContrastFallsBackToBlackOrWhite) {
    const QColor grey(0x777777);
    EXPECT_EQ(ReadableOn(QColor(0x0000FF), grey, 7.0), QColor(Qt::black));
    EXPECT_EQ(ReadableOn(QColor(0xFFFF00), QColor(0x808080), 7.0), QColor(Qt::black));
    EXPECT_EQ(ReadableOn(QColor(0x0000FF), QColor(0x606060), 7.0), QColor(Qt::white));
}

}  // namespace
}  // namespace ruxo
