// Window places: a title bar off every screen comes back onto one.
#include "widgets/window_pos.h"

#include <gtest/gtest.h>

namespace ruxo {
namespace {

TEST(KeepTitleBarReachable, PlacesOffTheScreensComeBack) {
    const QList<QRect> one = {QRect(0, 0, 1280, 1024)};
    // Two screens side by side, the second one lower.
    const QList<QRect> two = {QRect(0, 0, 1280, 1024), QRect(1280, 200, 1920, 1080)};
    const int th = 24;
    struct Case {
        const char* what;
        QList<QRect> screens;
        QRect in, out;
    } cases[] = {
        {"on the screen: unchanged", one, QRect(100, 100, 600, 400), QRect(100, 100, 600, 400)},
        {"partly beyond the right edge, title bar reachable", one, QRect(1000, 100, 600, 400),
         QRect(1000, 100, 600, 400)},
        {"never placed: at 0,0 the title bar is above the screen", one, QRect(0, 0, 420, 360),
         QRect(0, th, 420, 360)},
        {"title bar above the screen", one, QRect(200, -300, 600, 400), QRect(200, th, 600, 400)},
        {"below the screen", one, QRect(200, 1500, 600, 400), QRect(200, 624, 600, 400)},
        {"left of the screen", one, QRect(-2000, 300, 600, 400), QRect(0, 300, 600, 400)},
        {"only a sliver of the title bar on the screen", one, QRect(1250, 100, 600, 400),
         QRect(680, 100, 600, 400)},
        {"larger than the screen: shrunk to it", one, QRect(-50, -50, 3000, 2000),
         QRect(0, th, 1280, 1024 - th)},
        {"scale factor 2: saved at twice the place", one, QRect(1600, 1200, 760, 560),
         QRect(520, 464, 760, 560)},
        {"on the second screen: unchanged", two, QRect(1400, 300, 800, 600),
         QRect(1400, 300, 800, 600)},
        {"in the gap above the lower screen: onto the screen it overlaps most", two,
         QRect(1400, 100, 800, 600), QRect(1400, 200 + th, 800, 600)},
        {"beyond both: onto the first", two, QRect(5000, 5000, 400, 300),
         QRect(880, 724, 400, 300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(KeepTitleBarReachable(c.in, th, c.screens), c.out);
    }
    // Without screens nothing can be said: unchanged.
    EXPECT_EQ(KeepTitleBarReachable(QRect(-500, -500, 100, 100), th, {}),
              QRect(-500, -500, 100, 100));
}

}  // namespace
}  // namespace ruxo
