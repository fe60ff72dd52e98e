/*
 * Serves the message window from the shared browsing state g_browse. Each public read runs inside
 * g_browse.WithArea, which passes the open area handle and its index to a callback. Several public
 * methods delegate to private overloads that take the handle. Positions become message numbers
 * through g_browse. FindOriginal opens its own area by tag, and RecoverAfterFailedRead reopens the
 * browsing area when it still holds messages.
 */
#include "compose/ui/browse_source.h"

#include <algorithm>
#include <cstring>

#include "access/area_access.h"
#include "access/fenrix_binding.h"
#include "access/message_load.h"
#include "core/area_record.h"

namespace ruxo {
namespace {

// Room for a text or control part read whole; a damaged length cannot make
// the dialog reserve more than the message reader would.
constexpr std::uint32_t kMaxRawPart = kMaxLoadedText;

}  // namespace

int BrowseSource::Count() { return static_cast<int>(g_browse.Count()); }

std::uint32_t BrowseSource::NumberAt(int position) { return g_browse.NumberAt(position); }

int BrowseSource::PositionOf(std::uint32_t number) { return g_browse.PositionOf(number); }

// `markedRead` is cleared first, so every early return reports false. A zero number or a missing
// area yields null before any load is tried.
OpenMessagePtr BrowseSource::Load(int position, bool decodeView, std::uint32_t markBits,
                                  bool* markedRead) {
    if (markedRead) *markedRead = false;
    return g_browse.WithArea([&](AreaHandle* area, long index) -> OpenMessagePtr {
        const std::uint32_t number = NumberAt(position);
        if (number == 0 || area == nullptr) return nullptr;
        // The browsing position moves to the requested message before it is loaded.
        g_browse.SetPosition(position);
        // The decode mode follows `decodeView`, and marking read is requested only when `markBits`
        // is non-zero.
        LoadRules rules =
            RulesForArea(static_cast<std::size_t>(index), decodeView ? kDecodeRot13 : kDecodeOff);
        rules.read_marker = markBits;
        bool changed = false;
        // The error code is reset first, so a failure reports this load's code rather than one
        // left by an earlier call.
        SetFenrixError(0);
        OpenMessagePtr m = LoadMessage(area, number, markBits != 0, rules, &changed);
        if (markedRead) *markedRead = changed;
        last_error_.clear();
        if (!m) {
            const int code = FenrixError();
            // The text reads, for example, "rc=3 - " followed by the reader's text for code 3.
            last_error_ = "rc=" + std::to_string(code) + " - " + FenrixErrorText(code);
        }
        return m;
    });
}

std::vector<std::uint32_t> BrowseSource::ExistingReplies(std::uint32_t number) {
    return g_browse.WithArea([&](AreaHandle* area, long) { return ExistingReplies(area, number); });
}

// Reads only the header, with zero lengths and no buffers. Each non-zero entry among the nine
// reply slots is a unique id, converted with an exact match; results of 0 or all-ones are dropped.
// The header's slot order is kept, and the list is empty when the open or the read fails.
std::vector<std::uint32_t> BrowseSource::ExistingReplies(AreaHandle* area, std::uint32_t number) {
    std::vector<std::uint32_t> out;
    MessageHandle* msg = MsgOpen(area, OPEN_READ, number);
    if (msg == nullptr) return out;
    MessageHeader h{};
    if (MsgRead(msg, &h, 0, 0, nullptr, 0, nullptr) >= 0) {
        for (int i = 0; i < 9; ++i) {
            if (h.replies[i] == 0) continue;
            std::uint32_t n = UidToNum(area, h.replies[i], UID_EXACT);
            if (n != 0 && n != static_cast<std::uint32_t>(-1)) out.push_back(n);
        }
    }
    MsgClose(msg);
    return out;
}

bool BrowseSource::ReadHeader(std::uint32_t number, MessageHeader* header) {
    return g_browse.WithArea([&](AreaHandle* area, long) {
        MessageHandle* msg = MsgOpen(area, OPEN_READ, number);
        if (msg == nullptr) return false;
        const bool ok = MsgRead(msg, header, 0, 0, nullptr, 0, nullptr) >= 0;
        MsgClose(msg);
        return ok;
    });
}

RawMessageParts BrowseSource::ReadRaw(int position) {
    return g_browse.WithArea([&](AreaHandle* area, long) { return ReadRaw(area, position); });
}

// A length of all-ones counts as 0, and each length is capped at kMaxRawPart. Each buffer is one
// byte longer and zero-filled, but only the first `len` bytes are copied out. If the full read
// fails, a header-only read is tried, which sets `ok` with empty text and control. If both fail,
// `r` is returned as constructed.
RawMessageParts BrowseSource::ReadRaw(AreaHandle* area, int position) {
    RawMessageParts r;
    const std::uint32_t number = NumberAt(position);
    MessageHandle* msg = MsgOpen(area, OPEN_READ, number);
    if (msg == nullptr) return r;
    std::uint32_t textLen = MsgTextLen(msg);
    std::uint32_t ctrlLen = MsgCtrlLen(msg);
    if (textLen == static_cast<std::uint32_t>(-1)) textLen = 0;
    if (ctrlLen == static_cast<std::uint32_t>(-1)) ctrlLen = 0;
    textLen = std::min(textLen, kMaxRawPart);
    ctrlLen = std::min(ctrlLen, kMaxRawPart);
    std::vector<char> text(textLen + 1u, 0), ctrl(ctrlLen + 1u, 0);
    if (MsgRead(msg, &r.header, 0, textLen, text.data(), ctrlLen, ctrl.data()) >= 0) {
        r.ok = true;
        r.text.assign(text.begin(), text.begin() + textLen);
        r.control.assign(ctrl.begin(), ctrl.begin() + ctrlLen);
        r.uniqueId = NumToUid(area, number);
    } else if (MsgRead(msg, &r.header, 0, 0, nullptr, 0, nullptr) >= 0) {
        // A damaged text still leaves the header to look at.
        r.ok = true;
        r.uniqueId = NumToUid(area, number);
    }
    MsgClose(msg);
    return r;
}

std::int64_t BrowseSource::MarkUnread(int position, std::uint32_t markBits) {
    return g_browse.WithArea(
        [&](AreaHandle* area, long) { return MarkUnread(area, position, markBits); });
}

// Opens the message for writing and clears bit 0x0004 together with `markBits`, then writes back
// only the header. It returns the new attributes, or -1 on any failure. For example, attributes
// 0x0105 with markBits 0x0100 become 0x0001.
std::int64_t BrowseSource::MarkUnread(AreaHandle* area, int position, std::uint32_t markBits) {
    MessageHandle* msg = MsgOpen(area, OPEN_RW, NumberAt(position));
    if (msg == nullptr) return -1;
    MessageHeader h{};
    std::int64_t result = -1;
    if (MsgRead(msg, &h, 0, 0, nullptr, 0, nullptr) >= 0) {
        h.attributes &= ~(0x0004u | markBits);
        if (MsgWrite(msg, 0, &h, nullptr, 0, 0, 0, nullptr) >= 0) result = h.attributes;
    }
    MsgClose(msg);
    return result;
}

// Returns the unique id, not the number, of the first message in the tagged area whose control
// part holds this MSGID. It returns 0 for an unknown tag, an empty id, an area that will not open,
// or no match. Messages 1 to the highest are scanned in turn; any that fail to open, or whose
// control part is all-ones or larger than kMaxLoadedControl, are skipped. The area is opened apart
// from the browsing state and closed before returning.
std::uint32_t BrowseSource::FindOriginal(const std::string& tag, const std::string& msgid) {
    const int index = FindAreaByTag(tag.c_str());
    const AreaRecord* rec = index >= 0 ? AreaAt(static_cast<std::size_t>(index)) : nullptr;
    if (rec == nullptr || msgid.empty()) return 0;
    AreaHandle* area = OpenArea(AreaOpenPath(static_cast<std::size_t>(index)).c_str(),
                                AREA_OPEN_OR_CREATE, rec->type);
    if (area == nullptr) return 0;
    const std::string needle = "\x01MSGID: " + msgid;
    std::uint32_t uid = 0;
    const std::int64_t high = AreaHighestMessage(area);
    for (std::int64_t n = 1; n <= high && uid == 0; ++n) {
        MessageHandle* msg = MsgOpen(area, OPEN_READ, static_cast<std::uint32_t>(n));
        if (msg == nullptr) continue;
        std::uint32_t len = MsgCtrlLen(msg);
        if (len != static_cast<std::uint32_t>(-1) && len <= kMaxLoadedControl) {
            std::vector<char> ctrl(len + 1u, 0);
            if (MsgRead(msg, nullptr, 0, 0, nullptr, len, ctrl.data()) >= 0) {
                // The extra zero byte ends the buffer, so strlen stops at the first zero and
                // yields the control text.
                std::string_view c(ctrl.data(), std::strlen(ctrl.data()));
                // The whole value must match, not the start of a longer id.
                for (std::size_t at = c.find(needle); at != std::string_view::npos && uid == 0;
                     at = c.find(needle, at + 1)) {
                    // For msgid "2:240/9 1234", the text "\x01MSGID: 2:240/9 12345" is found, but
                    // the next character is '5' rather than '\x01' or the end, so the search
                    // continues from one past it.
                    const std::size_t end = at + needle.size();
                    if (end == c.size() || c[end] == '\x01')
                        uid = NumToUid(area, static_cast<std::uint32_t>(n));
                }
            }
        }
        MsgClose(msg);
    }
    AreaClose(area);
    return uid;
}

// Does nothing without a browsing area index, a record for it, an area that opens, or at least one
// message in it. Otherwise the area is closed again and reopened for browsing at the same index.
void BrowseSource::RecoverAfterFailedRead() {
    const long at = g_browse.AreaIndex();
    if (at < 0) return;
    const auto index = static_cast<std::size_t>(at);
    const AreaRecord* rec = AreaAt(index);
    if (rec == nullptr) return;
    AreaHandle* area = OpenArea(AreaOpenPath(index).c_str(), AREA_OPEN_OR_CREATE, rec->type);
    if (area == nullptr) return;
    const std::int64_t count = AreaMessageCount(area);
    AreaClose(area);
    if (count <= 0) return;
    // StoreLastRead runs only while the browsing state is open, and always before the reopen.
    if (g_browse.IsOpen()) StoreLastRead();
    OpenAreaForBrowsing(index);
}

}  // namespace ruxo
