#pragma once
// The program's commands by name. A command's number is what menus,
// accelerator tables, buttons, toolbar profiles and Rexx scripts carry, so
// the numbers never change; code names them through Cmd and converts at the
// edges where a number comes in or goes out (language file, profiles).
#include <cstdint>

namespace ruxo {

enum class Cmd : std::uint16_t {
    None = 0,

    // Windows and menus.
    PopupMenu = 1501,     // the pop-up menu of the focused window (Shift+F10)
    CtrlY = 1502,         // Ctrl+Y while editing: delete the cursor's line
    SwitchWindow = 1504,  // Alt+F6: the next of the program's windows
    ListF9 = 1507,        // F9 in the list windows
    Settings = 2005,
    Extras = 2007,
    SetBookmark = 2008,
    GoToBookmark = 2009,
    ReformatAllQuotes = 2010,
    ReformatQuote = 2011,
    Exit = 2012,
    Undo = 2013,
    Cut = 2014,
    Copy = 2015,
    Paste = 2016,
    QueryWindow = 2017,
    InsertFile = 2018,
    Export = 2019,
    InsertFileAgain = 2020,
    AreaList = 2021,
    NextArea = 2022,
    PreviousArea = 2023,
    ShowKludges = 2024,
    ShowPath = 2025,
    ShowSeenBy = 2026,
    Rot13 = 2028,
    RefreshArea = 2029,
    MessageList = 2031,
    NewMessage = 2035,
    Reply = 2036,
    QuoteReply = 2037,
    ReplyMenu = 2038,
    Change = 2039,
    ForwardMenu = 2040,
    Delete = 2041,
    ProductInfo = 2042,
    CopyTo = 2043,
    MoveTo = 2044,
    About = 2045,
    // Go to message number 1..9 (keys 1 to 9): GoToNumber1 + n - 1.
    GoToNumber1 = 2048,
    GoToNumber9 = 2056,
    FileRequest = 2059,
    // Ctrl+1 .. Ctrl+0 while editing: CtrlDigit1 + n - 1 (Ctrl+0 is the tenth).
    CtrlDigit1 = 2060,
    CtrlDigit0 = 2069,
    // The list windows' operations on marked entries.
    ListDelete = 2110,
    ListMove = 2111,
    ListCopy = 2112,
    ListExport = 2113,
    // The area list's external tools: AreaTool1 + t for tool t (0..9).
    AreaTool1 = 2220,
    AreaTool10 = 2229,
    FirstMessage = 2261,
    LastMessage = 2262,
    GoToReply = 2263,
    GoToParent = 2264,
    NextMessage = 2265,
    PreviousMessage = 2266,
    Save = 2280,
    Cancel = 2281,
    MarkToggle = 2470,     // Space: mark or unmark the shown message in the message list
    ListSelectAll = 2472,  // the plain message list: select every line
    ListDeselectAll = 2473,
    ListInvertSelection = 2474,
    KeysHelp = 2496,
    HeaderInfo = 2506,
    PreviousSibling = 2507,
    NextSibling = 2508,
    MarkUnread = 2509,
    CtrlPgUp = 2512,  // the query window: previous and next hit
    CtrlPgDown = 2513,
    Forward = 2545,
    QuoteForward = 2546,
    CtrlShiftI = 2659,  // not carried out in this build
    HelpIndex = 2703,
    Tool1 = 2912,
    Tool10 = 2921,
    RecipientLookup = 2940,
    Print = 2941,
    ListPrint = 2942,
    Find = 3100,
    FindNext = 3110,
    Reminders = 3200,
    AddToReminders = 3340,
    ReloadBitmaps = 3600,
    PlainText = 3610,
    GoToOriginal = 3850,
    ExpandAll = 4119,
    CollapseAll = 4120,

    // The area list's own: mark read and scan, all areas or the selected.
    MarkAllAreasRead = 2210,
    ScanSelectedAreas = 2212,
    ScanAllAreas = 2213,
    MarkSelectedAreasRead = 2219,
    // A list window hands over to the message window (Enter of a dialog).
    ShowMessageWindow = 2,
};

// The number of a command, as menus, profiles and scripts carry it.
constexpr int CommandId(Cmd c) { return static_cast<int>(c); }
// The command of a number; numbers are not checked against the list above,
// since a language file or a script may carry commands this build lacks. A
// number outside 16 bits is no command (None).
constexpr Cmd CommandOf(int id) {
    return id < 0 || id > 0xFFFF ? Cmd::None : static_cast<Cmd>(static_cast<std::uint16_t>(id));
}

// Go to message number n (1..9).
constexpr Cmd GoToNumber(int n) { return CommandOf(CommandId(Cmd::GoToNumber1) + n - 1); }
// Whether a command is one of the go-to-number commands; n receives its number.
constexpr bool IsGoToNumber(Cmd c, int* n = nullptr) {
    const int id = CommandId(c);
    if (id < CommandId(Cmd::GoToNumber1) || id > CommandId(Cmd::GoToNumber9)) return false;
    if (n) *n = id - CommandId(Cmd::GoToNumber1) + 1;
    return true;
}
// Ctrl+n while editing, n from 1 to 9, and 0 (the tenth).
constexpr Cmd CtrlDigit(int n) { return CommandOf(CommandId(Cmd::CtrlDigit1) + (n + 9) % 10); }

}  // namespace ruxo
