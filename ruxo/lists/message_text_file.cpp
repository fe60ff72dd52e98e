#include "lists/message_text_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <vector>

#include "access/area_access.h"
#include "access/charset.h"
#include "access/cp437_unicode.h"
#include "access/fenrix_binding.h"
#include "access/text_sets.h"
#include "compose/short_date.h"
#include "core/area_record.h"
#include "core/net_address.h"
#include "lists/code_page_case.h"

namespace ruxo {
namespace {

// The message text without control lines: CR ends a line, LF after CR and
// soft line breaks (0x8D, where the set has no letter there) are dropped,
// lines starting with 0x01 are left out.
std::string TextLines(std::string_view text, bool soft_cr) {
    std::string out;
    std::string line;
    auto flush = [&] {
        if (line.empty() || line[0] != '\x01') {
            out += line;
            out += '\n';
        }
        line.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\0') break;
        if (c == '\r') {
            flush();
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            flush();
        } else if (!soft_cr || static_cast<unsigned char>(c) != 0x8D) {
            line.push_back(c);
        }
    }
    if (!line.empty()) flush();
    return out;
}

bool RenderOne(const MessageRef& ref, int order, char sep, std::string& out) {
    const AreaRecord* record = AreaAt(static_cast<std::size_t>(ref.area));
    if (record == nullptr) return false;
    AreaHandle* area = OpenArea(AreaOpenPath(ref.area).c_str(), AREA_OPEN, record->type);
    if (area == nullptr) return false;
    bool ok = false;
    std::uint32_t number = UidToNum(area, ref.uid, UID_EXACT);
    if (number != 0 && number != static_cast<std::uint32_t>(-1)) {
        if (MessageHandle* m = MsgOpen(area, OPEN_READ, number)) {
            const std::uint32_t len = MsgTextLen(m);
            // A text length from disk is only a hint: cap what is read.
            const std::uint32_t want =
                len == static_cast<std::uint32_t>(-1) ? 0 : std::min<std::uint32_t>(len, 16u << 20);
            std::vector<char> text(want + 1, '\0');
            std::string control(std::min<std::uint32_t>(MsgCtrlLen(m), 65536), '\0');
            MessageHeader h{};
            const std::int32_t got =
                MsgRead(m, &h, 0, want, text.data(), static_cast<std::uint32_t>(control.size()),
                        control.empty() ? nullptr : control.data());
            MsgClose(m);
            if (got >= 0) {
                // UTF-8, decoded from the set the message is shown in.
                const TextSet set =
                    ShownTextSet(TextSet::None, TextSetOfControl(control),
                                 record->flags & AREA_CHARSET_MASK, DefaultTextSet());
                auto field = [&](const char* f, std::size_t n) {
                    return TextToUtf8(set, FieldText(f, n));
                };
                std::string block =
                    "From: " + field(h.from, sizeof h.from) + " (" + FormatNetAddress(h.origin) +
                    ")\n" + "To:   " + field(h.to, sizeof h.to) + " (" +
                    FormatNetAddress(h.destination) + ")\n" +
                    "Subj: " + field(h.subject, sizeof h.subject) + "\n" +
                    "Date: " + ShortDate(h.written, order, sep) + "\n" + std::string(70, '-') +
                    "\n" +
                    TextToUtf8(
                        set, TextLines(std::string_view(text.data(), static_cast<std::size_t>(got)),
                                       SoftCrIsBreak(set))) +
                    "\n";
                out += block;
                ok = true;
            }
        }
    }
    AreaClose(area);
    return ok;
}

}  // namespace

Status WriteMessagesAsText(const MessageRefList& refs, const std::string& path, int date_order,
                           char date_separator) {
    std::string out;
    for (const MessageRef& ref : refs) RenderOne(ref, date_order, date_separator, out);
    const std::string temp = path + ".tmp" + std::to_string(::getpid());
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (f == nullptr) return Status::Error("cannot create " + temp, errno);
    const bool written = std::fwrite(out.data(), 1, out.size(), f) == out.size() &&
                         std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0;
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed || std::rename(temp.c_str(), path.c_str()) != 0) {
        const int code = errno;
        std::remove(temp.c_str());
        return Status::Error("cannot write " + path, code);
    }
    return Status::Ok();
}

std::string MessageDragFileName(bool fixed_name, int date_order, char date_separator) {
    if (fixed_name) return "RuxoMsg";
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    const DosStamp stamp =
        MakeDosStamp(static_cast<unsigned>(tm.tm_year + 1900), static_cast<unsigned>(tm.tm_mon + 1),
                     static_cast<unsigned>(tm.tm_mday), static_cast<unsigned>(tm.tm_hour),
                     static_cast<unsigned>(tm.tm_min));
    std::string name = ShortDate(stamp, date_order, date_separator);
    for (char& c : name) {
        if (c == '/' || c == '\\' || c == ':' || c == '\0') c = '-';
    }
    return name;
}

}  // namespace ruxo
