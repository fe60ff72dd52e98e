/*
 * Holds three accelerator tables as static vectors of key text and command, picks one by table id,
 * and finds a key in it by a linear scan that ignores the case of letters. AccelCommand goes
 * through AccelTable, so an unknown id scans an empty list and gives 0. The first entry whose key
 * matches wins, so if a key were listed twice, its later entry would never be found. The
 * string_view keys refer to string literals, so they stay valid as long as the program runs.
 */
#include "core/accelerators.h"

#include <cctype>

namespace ruxo {
namespace {

// List windows (id 1500): here Del gives ListDelete and Ctrl+K gives ListCopy, where the reading
// table gives Delete and CopyTo for the same keys.
const std::vector<AccelEntry> kLists = {
    {"F9", Cmd::ListF9},          {"Alt+F6", Cmd::SwitchWindow}, {"Shift+F10", Cmd::PopupMenu},
    {"Del", Cmd::ListDelete},     {"Ctrl+*", Cmd::ExpandAll},    {"Ctrl+-", Cmd::CollapseAll},
    {"Ctrl+A", Cmd::AreaList},    {"Ctrl+D", Cmd::Reminders},    {"Ctrl+E", Cmd::ListExport},
    {"Ctrl+K", Cmd::ListCopy},    {"Ctrl+L", Cmd::MessageList},  {"Ctrl+M", Cmd::ListMove},
    {"Ctrl+S", Cmd::QueryWindow},
};

// Reading table (id 1503): plain digit keys map through GoToNumber. Some commands have two keys,
// such as Ins and Ctrl+N for a new message, and F9 and Ctrl+O for refreshing the area.
const std::vector<AccelEntry> kReading = {
    {"1", GoToNumber(1)},
    {"2", GoToNumber(2)},
    {"3", GoToNumber(3)},
    {"4", GoToNumber(4)},
    {"5", GoToNumber(5)},
    {"6", GoToNumber(6)},
    {"7", GoToNumber(7)},
    {"8", GoToNumber(8)},
    {"9", GoToNumber(9)},
    {"F3", Cmd::Exit},
    {"F9", Cmd::RefreshArea},
    {"Shift+F9", Cmd::ReloadBitmaps},
    {"Alt+F6", Cmd::SwitchWindow},
    {"Shift+F10", Cmd::PopupMenu},
    {"Ins", Cmd::NewMessage},
    {"Del", Cmd::Delete},
    {"Left", Cmd::PreviousMessage},
    {"Right", Cmd::NextMessage},
    {"Ctrl+Left", Cmd::GoToParent},
    {"Ctrl+Right", Cmd::GoToReply},
    {"Ctrl+Up", Cmd::PreviousSibling},
    {"Ctrl+Down", Cmd::NextSibling},
    {"Ctrl+PgUp", Cmd::CtrlPgUp},
    {"Ctrl+PgDown", Cmd::CtrlPgDown},
    {"Ctrl+Return", Cmd::SetBookmark},
    {"Alt+Return", Cmd::GoToBookmark},
    {"Shift+Return", Cmd::AddToReminders},
    {"Space", Cmd::MarkToggle},
    {"+", Cmd::NextArea},
    {"-", Cmd::PreviousArea},
    {"Ctrl+A", Cmd::AreaList},
    {"Ctrl+C", Cmd::Change},
    {"Ctrl+D", Cmd::Reminders},
    {"Ctrl+E", Cmd::Export},
    {"Ctrl+F", Cmd::Forward},
    {"Shift+F", Cmd::QuoteForward},
    {"Ctrl+Shift+F", Cmd::FindNext},
    {"Ctrl+G", Cmd::FileRequest},
    {"Ctrl+H", Cmd::PlainText},
    {"Ctrl+I", Cmd::HeaderInfo},
    {"Ctrl+Shift+I", Cmd::CtrlShiftI},
    {"Ctrl+J", Cmd::GoToOriginal},
    {"Ctrl+K", Cmd::CopyTo},
    {"Ctrl+L", Cmd::MessageList},
    {"Ctrl+M", Cmd::MoveTo},
    {"Ctrl+N", Cmd::NewMessage},
    {"Ctrl+O", Cmd::RefreshArea},
    {"Ctrl+P", Cmd::Print},
    {"Ctrl+Q", Cmd::QuoteReply},
    {"Ctrl+R", Cmd::Reply},
    {"Ctrl+S", Cmd::QueryWindow},
    {"Ctrl+Shift+S", Cmd::Find},
    {"Ctrl+U", Cmd::MarkUnread},
};

// Editing table (id 1505): Ctrl+digit keys map through CtrlDigit, Ctrl+0 included.
const std::vector<AccelEntry> kEditing = {
    {"Ctrl+1", CtrlDigit(1)},
    {"Ctrl+2", CtrlDigit(2)},
    {"Ctrl+3", CtrlDigit(3)},
    {"Ctrl+4", CtrlDigit(4)},
    {"Ctrl+5", CtrlDigit(5)},
    {"Ctrl+6", CtrlDigit(6)},
    {"Ctrl+7", CtrlDigit(7)},
    {"Ctrl+8", CtrlDigit(8)},
    {"Ctrl+9", CtrlDigit(9)},
    {"Ctrl+0", CtrlDigit(0)},
    {"F2", Cmd::Save},
    {"F3", Cmd::Exit},
    {"F12", Cmd::ReformatQuote},
    {"Shift+F12", Cmd::ReformatAllQuotes},
    {"Shift+F10", Cmd::PopupMenu},
    {"Esc", Cmd::Cancel},
    {"Alt+Backspace", Cmd::Undo},
    {"Ctrl+D", Cmd::Reminders},
    {"Ctrl+I", Cmd::InsertFile},
    {"Ctrl+Y", Cmd::CtrlY},
};

// Returned for any unknown table id, so callers always get a reference to a live, empty vector.
const std::vector<AccelEntry> kNone;

// Compares byte by byte through toupper. The cast to unsigned char keeps bytes above 127 from
// becoming negative arguments. Lengths are checked first, so "F1" never matches "F12".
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

// Returns the command id of the first entry whose key matches, or 0 when there is none.
int AccelCommand(int tableId, std::string_view key) {
    for (const AccelEntry& e : AccelTable(tableId))
        if (SameKey(e.key, key)) return CommandId(e.command);
    return 0;
}

}  // namespace ruxo
