#pragma once
// The bar's data without widgets: geometry, the layout of the buttons and
// the buttons and icon size in the profile.
#include <cstdint>
#include <string>
#include <vector>

#include "core/profile.h"
#include "core/status.h"
#include "ruxotlbr.h"

namespace ruxotlbr {

// Icon sizes kept in the profile.
enum IconSize : std::uint16_t { kIconSmall = 0, kIconMedium = 1, kIconLarge = 2 };

// The frame border around the bar and each button, in pixels.
inline constexpr int kBorder = 2;
// A button's cell (square) and the bar's height for an icon size.
constexpr int CellSize(int iconSize) { return 2 * kBorder + iconSize * 5 + 30; }
constexpr int BarHeight(int iconSize) { return 2 * kBorder + CellSize(iconSize); }

// Where the buttons go in a bar `width` wide. Scroll buttons, when needed,
// take half a cell at each end.
struct BarLayout {
    bool scroll = false;
    int first = 0;       // the first visible button
    std::vector<int> x;  // left edge of each button; -1 when hidden
    bool leftEnabled = false;
    bool rightEnabled = false;
};
BarLayout ComputeLayout(int width, int count, int cell, int first);

struct StoredBar {
    std::uint16_t iconSize = kIconMedium;
    bool hasCount = false;  // without "Count" the default buttons are used
    std::vector<TbrButton> buttons;
};
// Reads the icon size and the buttons. Entries of the wrong size are left
// out; text fields are cut at their last byte.
StoredBar LoadBar(ruxo::HINI h);
// Writes the icon size, then the buttons as "#1".."#n" and "Count", in one
// rewrite of the file.
ruxo::Status SaveBar(ruxo::HINI h, std::uint16_t iconSize, const std::vector<TbrButton>& buttons);

// The form of a button kept in the profile: run-time fields cleared, text
// fields NUL-terminated.
TbrButton StoredForm(const TbrButton& b);
// Copies text into a fixed field, cut to fit and NUL-terminated.
void SetField(char* field, std::size_t size, const std::string& text);
template <std::size_t N>
void SetField(char (&field)[N], const std::string& text) {
    SetField(field, N, text);
}

}  // namespace ruxotlbr
