#include "compose/message_save.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "access/access_ui.h"
#include "access/area_access.h"
#include "access/charset.h"
#include "access/fenrix_binding.h"
#include "access/text_sets.h"
#include "compose/address_book.h"
#include "compose/msgid_serial.h"
#include "compose/reply.h"
#include "core/area_record.h"
#include "core/net_address.h"
#include "core/utf8_text.h"

namespace ruxo {

namespace {

constexpr std::uint32_t kAttrSent = 0x08;
constexpr std::uint32_t kAttrKill = 0x80;
constexpr int kReplyLinks = 9;

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::tm LocalTime(std::time_t now) {
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

void FillHeaderTimes(MessageHeader& h, std::time_t now) {
    const std::tm local = LocalTime(now);
    h.written = PackDosStamp(local);
    h.arrived = h.written;
    h.utc_offset = UtcOffsetMinutes(local);
    const std::string fts = FtsDateText(local);
    std::memset(h.text_date, 0, sizeof h.text_date);
    std::memcpy(h.text_date, fts.data(), std::min(fts.size(), sizeof h.text_date - 1));
}

// Writes one new message (or replaces message `number` when not 0).
// Returns the number written, 0 on failure.
std::uint32_t WriteOne(AreaHandle* area, std::uint32_t number, const MessageHeader& header,
                       const std::string& body, const std::string& control, int* error) {
    MessageHandle* msg = MsgOpen(area, OPEN_CREATE, number);
    if (msg == nullptr) {
        *error = FenrixError();
        return 0;
    }
    const auto textLength = static_cast<std::uint32_t>(body.size() + 1);
    int32_t rc = MsgWrite(msg, 0, &header, body.c_str(), textLength, textLength,
                          static_cast<int32_t>(control.size() + 1), control.c_str());
    if (rc != 0) *error = FenrixError();
    MsgClose(msg);
    if (rc != 0) return 0;
    return number != 0 ? number : area->highest_message;
}

std::string Field(const char* text, std::size_t size) {
    return std::string(text, strnlen(text, size));
}

std::vector<NetAddress> Akas() {
    std::vector<NetAddress> akas;
    for (std::size_t i = 0; i < AkaCount(); ++i) akas.push_back(*AkaAt(i));
    return akas;
}

std::uint32_t UidAt(AreaHandle* area, long position) {
    if (area == nullptr || position < 0 || static_cast<std::size_t>(position) >= g_browse.Count())
        return 0;
    return NumToUid(area, g_browse.NumberAt(position));
}

}  // namespace

std::string FtsDateText(const std::tm& t) {
    char out[32];
    std::snprintf(out, sizeof out, "%02d %s %02d  %02d:%02d:%02d", t.tm_mday % 100,
                  kMonths[(t.tm_mon % 12 + 12) % 12], (t.tm_year + 1900) % 100, t.tm_hour % 100,
                  t.tm_min % 100, t.tm_sec % 100);
    return out;
}

std::int16_t UtcOffsetMinutes(const std::tm& t) {
    return static_cast<std::int16_t>(-t.tm_gmtoff / 60);
}

std::string BuildControlInfo(bool pid, const NetAddress& from, std::uint32_t serial,
                             std::string_view reply, TextSet set, std::optional<int> tzutcMinutes) {
    std::string ctrl;
    if (pid) ctrl += std::string("\x01PID: ") + kProgramVersionName;
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", serial);
    ctrl += "\x01MSGID: " + FormatNetAddress(from) + " " + hex;
    if (!reply.empty()) ctrl += "\x01REPLY: " + std::string(reply);
    ctrl += ChrsKludgeOf(set);
    if (tzutcMinutes) ctrl += TzutcKludge(*tzutcMinutes);
    return ctrl;
}

std::string ChooseReplyValue(ComposeMode mode, std::string_view toName,
                             std::string_view originalFromName, std::string_view originalMsgid,
                             std::string_view originalReply, bool toReplyAddress) {
    switch (mode) {
        case ComposeMode::Reply:
        case ComposeMode::QuoteReply:
            return std::string(toName == originalFromName || toReplyAddress ? originalMsgid
                                                                            : originalReply);
        case ComposeMode::ChangeMessage: return std::string(originalReply);
        default: return std::string();
    }
}

std::string StoredBody(std::string_view editorText, TextSet set) {
    std::string body = EncodeText(set, editorText).bytes;
    std::replace(body.begin(), body.end(), '\n', '\r');
    return body;
}

std::string StoredField(std::string_view utf8, TextSet set, std::size_t size) {
    const std::string bytes = EncodeText(set, utf8).bytes;
    const std::size_t room = size > 0 ? size - 1 : 0;
    return std::string(set == TextSet::Utf8 ? Utf8Prefix(bytes, room)
                                            : std::string_view(bytes).substr(0, room));
}

TextSet WritingTextSet(ComposeMode mode, TextSet originalSet, std::uint32_t areaCode,
                       TextSet defaultSet) {
    const bool keepsOriginal = mode == ComposeMode::Reply || mode == ComposeMode::QuoteReply ||
                               mode == ComposeMode::ChangeMessage;
    if (keepsOriginal && originalSet != TextSet::None) return originalSet;
    return ShownTextSet(TextSet::None, TextSet::None, areaCode, defaultSet);
}

std::u32string UnwritableCharacters(const SaveRequest& r, TextSet set) {
    std::u32string missing;
    for (const std::string* text : {&r.fromName, &r.toName, &r.subject, &r.editorText})
        for (char32_t c : EncodeText(set, *text).missing)
            if (missing.find(c) == std::u32string::npos) missing += c;
    return missing;
}

std::string ChangedMessageBody(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && text[start] == '\x01') {
        std::size_t lf = text.find('\n', start);
        start = lf == std::string_view::npos ? text.size() : lf + 1;
    }
    return std::string(text.substr(start));
}

namespace {
Status LibraryError(int code) { return Status::Error(FenrixErrorText(code), code); }
}  // namespace

// The save itself, with the browsing state locked: `browsing` is the
// browsing area's handle (null when none is open), `browsingIndex` its area.
static SaveOutcome SaveLocked(const SaveRequest& r, AreaHandle* browsing, long browsingIndex) {
    SaveOutcome out;
    int error = 0;
    AreaRecord* dest = AreaAt(r.destination);
    if (dest == nullptr) {
        out.status = LibraryError(FENRIX_EBADARG);
        return out;
    }
    const bool intoCurrent =
        browsing != nullptr && browsingIndex == static_cast<long>(r.destination);
    if (browsing != nullptr) StoreLastRead();

    AreaHandle* area = intoCurrent ? browsing
                                   : OpenArea(AreaOpenPath(r.destination).c_str(),
                                              AREA_OPEN_OR_CREATE, dest->type);
    if (area == nullptr) {
        out.status = LibraryError(FenrixError());
        return out;
    }
    auto closeArea = [&] {
        if (!intoCurrent) AreaClose(area);
    };
    const std::uint32_t countBefore = area->message_count;
    const std::uint32_t uidAtPosition = intoCurrent ? UidAt(area, g_browse.Position()) : 0;

    const TextSet set = r.textSet != TextSet::None
                            ? r.textSet
                            : WritingTextSet(ComposeMode::NewMessage, TextSet::None,
                                             AreaCharset(*dest), DefaultTextSet());
    const bool change = r.mode == ComposeMode::ChangeMessage;
    // A reply is linked with its original when it goes into the original's
    // area (a reply continued from a draft may be saved while another area
    // is open for browsing).
    const bool linked =
        (r.mode == ComposeMode::Reply || r.mode == ComposeMode::QuoteReply) &&
        (r.originalArea < 0 ? intoCurrent : r.originalArea == static_cast<long>(r.destination));

    MessageHeader header{};
    std::uint32_t replaceNumber = 0;
    if (change) {
        // The stored header keeps its links.
        replaceNumber = r.changeByUid
                            ? (r.originalUid != 0 ? UidToNum(area, r.originalUid, UID_EXACT) : 0)
                        : r.changeNumber != 0 ? r.changeNumber
                        : intoCurrent         ? g_browse.NumberAt(g_browse.Position())
                                              : 0;
        MessageHandle* msg = replaceNumber ? MsgOpen(area, OPEN_READ, replaceNumber) : nullptr;
        if (msg == nullptr || MsgRead(msg, &header, 0, 0, nullptr, 0, nullptr) < 0) {
            out.status =
                LibraryError(msg == nullptr && replaceNumber == 0 ? FENRIX_ENOENT : FenrixError());
            if (msg != nullptr) MsgClose(msg);
            closeArea();
            return out;
        }
        MsgClose(msg);
    } else {
        if (linked) header.reply_to = r.originalUid;
    }

    const std::uint32_t sentBit = r.carbonCopyList ? kAttrSent : 0;
    header.attributes = r.attributes | r.markBits | sentBit;
    CopyField(header.from, sizeof header.from, StoredField(r.fromName, set, sizeof header.from));
    CopyField(header.to, sizeof header.to, StoredField(r.toName, set, sizeof header.to));
    CopyField(header.subject, sizeof header.subject,
              StoredField(r.subject, set, sizeof header.subject));
    header.origin = r.fromAddress;
    header.destination = r.toAddress;
    FillHeaderTimes(header, r.now);
    if (!change) std::memset(static_cast<void*>(&header.replies[0]), 0, sizeof header.replies);

    const std::string body =
        StoredBody(change ? ChangedMessageBody(r.editorText) : r.editorText, set);
    bool writeCopies = r.carbonCopyList && !r.carbonCopies.empty();
    if (writeCopies && change && r.confirmChangedCopies) writeCopies = r.confirmChangedCopies();
    const auto copies = static_cast<std::uint32_t>(writeCopies ? r.carbonCopies.size() : 0);
    const std::uint32_t serial =
        ReserveMsgidSerials(r.serialDirectory, static_cast<std::uint32_t>(r.now), 1 + copies);
    const std::string reply = ChooseReplyValue(r.mode, r.toName, r.originalFromName,
                                               r.originalMsgid, r.originalReply, r.toReplyAddress);
    // The zone the message is written in, as it is now (daylight saving
    // time included).
    const int tzutc = LocalUtcOffset(r.now);
    const std::string control = BuildControlInfo(r.pid, r.fromAddress, serial, reply, set, tzutc);

    std::vector<std::uint32_t> writtenNumbers;
    out.number = WriteOne(area, replaceNumber, header, body, control, &error);
    if (out.number == 0) {
        out.status = LibraryError(error);
        closeArea();
        return out;
    }
    out.uniqueId = NumToUid(area, out.number);
    if (!change) writtenNumbers.push_back(out.number);

    // Carbon copies: one new message per member, to be sent and killed. A
    // Squish base stays locked across them (one lock instead of one per
    // message, the index kept in memory).
    const std::vector<NetAddress> akas = Akas();
    const bool lockedForCopies = copies > 1 && (dest->type & TYPE_SQUISH) && AreaLock(area) == 0;
    for (std::uint32_t n = 0; n < copies; ++n) {
        const CcMember& member = r.carbonCopies[n];
        MessageHeader copy = header;
        copy.attributes = ((header.attributes & ~kAttrSent) | kAttrKill) | r.markBits;
        // Member names are kept in the program's own set.
        const std::string memberName =
            TextToUtf8(TextSet::Cp437,
                       std::string_view(member.name, strnlen(member.name, sizeof member.name)));
        CopyField(copy.to, sizeof copy.to, StoredField(memberName, set, sizeof copy.to));
        copy.destination = member.address;
        copy.origin = dest->aka_index != 0 && AkaAt(dest->aka_index) != nullptr
                          ? *AkaAt(dest->aka_index)
                      : akas.empty() ? r.fromAddress
                                     : akas[BestAkaFor(akas, member.address)];
        copy.reply_to = 0;
        std::memset(static_cast<void*>(&copy.replies[0]), 0, sizeof copy.replies);
        FillHeaderTimes(copy, r.now);
        const std::string copyControl =
            BuildControlInfo(r.pid, copy.origin, serial + 1 + n, std::string_view(), set, tzutc);
        int ignored = 0;
        std::uint32_t number = WriteOne(area, 0, copy, body, copyControl, &ignored);
        if (number != 0) writtenNumbers.push_back(number);
    }
    if (lockedForCopies) AreaUnlock(area);
    out.written = static_cast<int>(writtenNumbers.size()) + (change ? 1 : 0);

    // The original gets a link to its reply.
    if (linked && r.originalUid != 0) {
        std::uint32_t number = UidToNum(area, r.originalUid, UID_EXACT);
        MessageHandle* msg = number != 0 ? MsgOpen(area, OPEN_RW, number) : nullptr;
        MessageHeader original{};
        if (msg != nullptr && MsgRead(msg, &original, 0, 0, nullptr, 0, nullptr) >= 0) {
            for (int i = 0; i < kReplyLinks; ++i) {
                if (original.replies[i] == 0) {
                    original.replies[i] = out.uniqueId;
                    MsgWrite(msg, 0, &original, nullptr, 0, 0, 0, nullptr);
                    break;
                }
            }
        }
        if (msg != nullptr) MsgClose(msg);
    }

    MarkAreaWritten(r.destination);

    if (intoCurrent) {
        out.intoCurrent = true;
        const std::uint32_t countAfter = area->message_count;
        const std::uint32_t added = static_cast<std::uint32_t>(writtenNumbers.size());
        const std::uint32_t droppedCount =
            countBefore + added > countAfter ? countBefore + added - countAfter : 0;
        out.dropped = droppedCount != 0 ||
                      (uidAtPosition != 0 && UidAt(area, g_browse.Position()) != uidAtPosition);
        std::vector<std::uint32_t> numbers;
        if (dest->type & TYPE_SQUISH) {
            // Squish numbers are the positions: the list is 1..count again.
            for (std::uint32_t i = 0; i < countAfter; ++i) numbers.push_back(i + 1);
        } else {
            numbers = g_browse.Numbers();
            for (std::uint32_t number : writtenNumbers) numbers.push_back(number);
        }
        long position = g_browse.Position();
        if (out.dropped && position > 0)
            position =
                std::max<long>(0, position - static_cast<long>(droppedCount ? droppedCount : 1));
        g_browse.SetList(std::move(numbers), position);
        dest->message_count = static_cast<std::int32_t>(countAfter);
    }
    closeArea();

    // Netmail to a new recipient fills the address book.
    if (AreaKind(*dest) == KIND_NET && !r.carbonCopyList && !r.aliasNickname) {
        // The address book keeps names in the program's own set.
        RecordAddressUse(g_settings.addressBook, EncodeText(TextSet::Cp437, r.toName).bytes,
                         r.toAddress, static_cast<std::uint32_t>(r.now));
        g_settings.addressBookChanged = true;
    }

    if (!intoCurrent) ScanArea(r.destination);
    if (AccessUi* ui = CurrentAccessUi()) ui->AreaCountsChanged(r.destination);
    out.status = Status::Ok();
    return out;
}

bool WriteFileRequest(std::size_t index, std::string_view subject, const NetAddress& address,
                      std::time_t now) {
    AreaRecord* record = AreaAt(index);
    if (record == nullptr) return false;
    MarkAreaWritten(index);
    AreaHandle* area = OpenArea(AreaOpenPath(index).c_str(), AREA_OPEN_OR_CREATE, record->type);
    if (area == nullptr) return false;
    MessageHeader h{};
    h.attributes = g_settings.config1.attrFileRequest | 0x01 | 0x80 | 0x100 | 0x800;
    CopyField(h.from, sizeof h.from,
              g_settings.userNameCount > 0 ? Field(g_settings.userNames[0].name, 36) : "");
    CopyField(h.to, sizeof h.to, "Sysop");
    CopyField(h.subject, sizeof h.subject, std::string(subject));
    if (AkaCount() > 0) h.origin = *AkaAt(0);
    h.destination = address;
    FillHeaderTimes(h, now);
    bool ok = false;
    if (MessageHandle* msg = MsgOpen(area, OPEN_CREATE, 0)) {
        const std::string control = TzutcKludge(LocalUtcOffset(now));
        ok = MsgWrite(msg, 0, &h, " ", 2, 2, static_cast<int32_t>(control.size() + 1),
                      control.c_str()) == 0;
        MsgClose(msg);
    }
    AreaClose(area);
    return ok;
}

SaveOutcome SaveMessage(const SaveRequest& r) {
    return g_browse.WithArea([&](AreaHandle* browsing, long browsingIndex) {
        return SaveLocked(r, browsing, browsingIndex);
    });
}

}  // namespace ruxo
