#include "toolbar_data.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/little_endian.h"

namespace ruxotlbr {

using ruxo::HINI;

namespace {
constexpr char kAppConfig[] = "Config";
constexpr char kKeyIconSize[] = "Iconsize";
constexpr char kAppItems[] = "Items";
constexpr char kKeyCount[] = "Count";
// A gap at the right end wider than this shows part of the next button.
constexpr int kPartialGap = 10;

std::string ItemKey(unsigned long n) {
    char key[16];
    std::snprintf(key, sizeof key, "#%lu", n);
    return key;
}
}  // namespace

BarLayout ComputeLayout(int width, int count, int cell, int first) {
    BarLayout out;
    out.x.assign(static_cast<std::size_t>(std::max(count, 0)), -1);
    if (count <= 0 || cell <= 0) return out;
    if (count * cell <= width) {
        for (int i = 0; i < count; ++i) out.x[static_cast<std::size_t>(i)] = i * cell;
        return out;
    }
    out.scroll = true;
    const int half = cell / 2;
    const int end = width - half;
    out.first = std::clamp(first, 0, count - 1);
    int x = half;
    int i = out.first;
    for (; i < count && x + cell <= end; ++i, x += cell) out.x[static_cast<std::size_t>(i)] = x;
    const int beyond = i;  // the first button not wholly shown
    if (i < count && end - x > kPartialGap) out.x[static_cast<std::size_t>(i)] = x;
    out.leftEnabled = out.first > 0;
    out.rightEnabled = beyond < count;
    return out;
}

TbrButton StoredForm(const TbrButton& b) {
    TbrButton s = b;
    s.window = 0;
    s.previousProc = 0;
    s.isBitmap = 0;
    s.image = 0;
    s.state = 0;
    s.help[sizeof s.help - 1] = '\0';
    s.iconFile[sizeof s.iconFile - 1] = '\0';
    return s;
}

void SetField(char* field, std::size_t size, const std::string& text) {
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

StoredBar LoadBar(HINI h) {
    StoredBar bar;
    if (!h) return bar;
    unsigned char size[4] = {};
    std::uint32_t n = sizeof size;
    // Only the icon size is read back; the cell size follows from it.
    if (ruxo::PrfQueryProfileData(h, kAppConfig, kKeyIconSize, size, &n) && n >= 2) {
        const std::uint16_t v = static_cast<std::uint16_t>(size[0] | (size[1] << 8));
        if (v <= kIconLarge) bar.iconSize = v;
    }
    unsigned char count[4] = {};
    n = sizeof count;
    if (!ruxo::PrfQueryProfileData(h, kAppItems, kKeyCount, count, &n) || n != sizeof count)
        return bar;
    bar.hasCount = true;
    const std::uint32_t total = ruxo::GetLe32(count);
    // A count beyond the keys present is not believed.
    const std::size_t keys = ruxo::PrfKeys(h, kAppItems).size();
    for (std::uint32_t i = 1; i <= total && i <= keys; ++i) {
        TbrButton b{};
        std::uint32_t got = sizeof b;
        std::uint32_t want = 0;
        const std::string key = ItemKey(i);
        if (!ruxo::PrfQueryProfileSize(h, kAppItems, key.c_str(), &want) || want != sizeof b)
            continue;
        if (!ruxo::PrfQueryProfileData(h, kAppItems, key.c_str(), &b, &got) || got != sizeof b)
            continue;
        bar.buttons.push_back(StoredForm(b));
    }
    return bar;
}

ruxo::Status SaveBar(HINI h, std::uint16_t iconSize, const std::vector<TbrButton>& buttons) {
    if (!h) return ruxo::Status::Error("no toolbar profile");
    ruxo::PrfHoldWrites(h, true);
    unsigned char size[4];
    ruxo::PutLe16(size, iconSize);
    ruxo::PutLe16(size + 2, static_cast<std::uint16_t>(CellSize(iconSize)));
    ruxo::Status st = ruxo::PrfWriteProfileData(h, kAppConfig, kKeyIconSize, size, sizeof size);
    ruxo::Status del = ruxo::PrfWriteProfileData(h, kAppItems, nullptr, nullptr, 0);
    if (st) st = del;
    unsigned long n = 0;
    for (const TbrButton& b : buttons) {
        const TbrButton s = StoredForm(b);
        ruxo::Status w =
            ruxo::PrfWriteProfileData(h, kAppItems, ItemKey(++n).c_str(), &s, sizeof s);
        if (st) st = w;
    }
    unsigned char count[4];
    ruxo::PutLe32(count, static_cast<std::uint32_t>(n));
    ruxo::Status c = ruxo::PrfWriteProfileData(h, kAppItems, kKeyCount, count, sizeof count);
    if (st) st = c;
    // Releasing the hold rewrites the file once.
    ruxo::Status flushed = ruxo::PrfHoldWrites(h, false);
    if (st) st = flushed;
    return st;
}

}  // namespace ruxotlbr
