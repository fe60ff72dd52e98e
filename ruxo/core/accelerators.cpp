#include "core/accelerators.h"

#include <cctype>

namespace ruxo {
namespace {

const std::vector<AccelEntry> kLists = {
    {"F9", 1507},     {"Alt+F6", 1504}, {"Shift+F10", 1501}, {"Del", 2110},    {"Ctrl+*", 4119},
    {"Ctrl+-", 4120}, {"Ctrl+A", 2021}, {"Ctrl+D", 3200},    {"Ctrl+E", 2113}, {"Ctrl+K", 2112},
    {"Ctrl+L", 2031}, {"Ctrl+M", 2111}, {"Ctrl+S", 2017},
};

const std::vector<AccelEntry> kReading = {
    {"1", 2048},
    {"2", 2049},
    {"3", 2050},
    {"4", 2051},
    {"5", 2052},
    {"6", 2053},
    {"7", 2054},
    {"8", 2055},
    {"9", 2056},
    {"F3", 2012},
    {"F9", 2029},
    {"Shift+F9", 3600},
    {"Alt+F6", 1504},
    {"Shift+F10", 1501},
    {"Ins", 2035},
    {"Del", 2041},
    {"Left", 2266},
    {"Right", 2265},
    {"Ctrl+Left", 2264},
    {"Ctrl+Right", 2263},
    {"Ctrl+Up", 2507},
    {"Ctrl+Down", 2508},
    {"Ctrl+PgUp", 2512},
    {"Ctrl+PgDown", 2513},
    {"Ctrl+Return", 2008},
    {"Alt+Return", 2009},
    {"Shift+Return", 3340},
    {"Space", 2470},
    {"+", 2022},
    {"-", 2023},
    {"Ctrl+A", 2021},
    {"Ctrl+C", 2039},
    {"Ctrl+D", 3200},
    {"Ctrl+E", 2019},
    {"Ctrl+F", 2545},
    {"Shift+F", 2546},
    {"Ctrl+Shift+F", 3110},
    {"Ctrl+G", 2059},
    {"Ctrl+H", 3610},
    {"Ctrl+I", 2506},
    {"Ctrl+Shift+I", 2659},
    {"Ctrl+J", 3850},
    {"Ctrl+K", 2043},
    {"Ctrl+L", 2031},
    {"Ctrl+M", 2044},
    {"Ctrl+N", 2035},
    {"Ctrl+O", 2029},
    {"Ctrl+P", 2941},
    {"Ctrl+Q", 2037},
    {"Ctrl+R", 2036},
    {"Ctrl+S", 2017},
    {"Ctrl+Shift+S", 3100},
    {"Ctrl+U", 2509},
};

const std::vector<AccelEntry> kEditing = {
    {"Ctrl+1", 2060},        {"Ctrl+2", 2061},    {"Ctrl+3", 2062},    {"Ctrl+4", 2063},
    {"Ctrl+5", 2064},        {"Ctrl+6", 2065},    {"Ctrl+7", 2066},    {"Ctrl+8", 2067},
    {"Ctrl+9", 2068},        {"Ctrl+0", 2069},    {"F2", 2280},        {"F3", 2012},
    {"F12", 2011},           {"Shift+F12", 2010}, {"Shift+F10", 1501}, {"Esc", 2281},
    {"Alt+Backspace", 2013}, {"Ctrl+D", 3200},    {"Ctrl+I", 2018},    {"Ctrl+Y", 1502},
};

const std::vector<AccelEntry> kNone;

bool SameKey(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

const std::vector<AccelEntry>& AccelTable(int tableId) {
    switch (tableId) {
        case kAccelLists: return kLists;
        case kAccelReading: return kReading;
        case kAccelEditing: return kEditing;
        default: return kNone;
    }
}

int AccelCommand(int tableId, std::string_view key) {
    for (const AccelEntry& e : AccelTable(tableId))
        if (SameKey(e.key, key)) return e.command;
    return 0;
}

}  // namespace ruxo
