#include "compose/file_request_writer.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "access/area_access.h"
#include "access/fenrix_binding.h"
#include "compose/attributes.h"
#include "compose/short_date.h"
#include "core/area_record.h"
#include "core/net_address.h"
#include "core/settings.h"

namespace ruxo {

namespace {

std::string Plain(const NetAddress& a) {
    char s[32];
    std::snprintf(s, sizeof s, "%u:%u/%u", unsigned(a.zone), unsigned(a.net), unsigned(a.node));
    return s;
}

}  // namespace

bool WriteFileRequest(std::size_t areaIndex, const NetAddress& target, const std::string& toName,
                      const std::string& subject, std::string* error) {
    const AreaRecord* area = AreaAt(areaIndex);
    if (!area) {
        *error = "No such area";
        return false;
    }
    NetAddress from{};
    if (const NetAddress* aka = AkaAt(area->aka_index))
        from = *aka;
    else if (const NetAddress* main = AkaAt(0))
        from = *main;
    NetAddress to = target;
    if (to.zone == 0) to.zone = MainZone();

    MessageHeader h{};
    const char* user = g_settings.userNameCount > 0 ? g_settings.userNames[0].name : "Sysop";
    std::snprintf(h.from, sizeof h.from, "%s", user);
    std::snprintf(h.to, sizeof h.to, "%s", toName.empty() ? "Sysop" : toName.c_str());
    std::snprintf(h.subject, sizeof h.subject, "%s", subject.c_str());
    h.origin = from;
    h.destination = to;
    h.attributes = kAttrPrivate | kAttrLocal | kAttrFileRequest;
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    h.written =
        MakeDosStamp(unsigned(tm.tm_year + 1900), unsigned(tm.tm_mon + 1), unsigned(tm.tm_mday),
                     unsigned(tm.tm_hour), unsigned(tm.tm_min), unsigned(tm.tm_sec));
    h.arrived = h.written;
    std::strftime(h.text_date, sizeof h.text_date, "%d %b %y  %H:%M:%S", &tm);

    std::string ctrl = "\x01INTL " + Plain(to) + " " + Plain(from);
    if (to.point) ctrl += "\x01TOPT " + std::to_string(to.point);
    if (from.point)
        ctrl +=
            "\x01"
            "FMPT " +
            std::to_string(from.point);
    char msgid[64];
    static unsigned serial = 0;
    std::snprintf(msgid, sizeof msgid, "\x01MSGID: %s %08lx", FormatNetAddress(from).c_str(),
                  static_cast<unsigned long>(now) + serial++);
    ctrl += msgid;
    ctrl += "\x01PID: Ruxo/32 2.6";

    const std::string path = AreaOpenPath(areaIndex);
    AreaHandle* handle =
        OpenArea(path.c_str(), AREA_OPEN_OR_CREATE, uint16_t(area->type & ~TYPE_ECHO));
    if (!handle) {
        *error = "Cannot open " + path + ": " + FenrixErrorText(FenrixError());
        return false;
    }
    bool ok = false;
    if (MessageHandle* msg = MsgOpen(handle, OPEN_CREATE, 0)) {
        const std::string text = "\r";
        ok = MsgWrite(msg, 0, &h, text.data(), uint32_t(text.size()), uint32_t(text.size()),
                      int32_t(ctrl.size() + 1), ctrl.c_str()) == 0;
        if (!ok) *error = "Cannot write to " + path + ": " + FenrixErrorText(FenrixError());
        MsgClose(msg);
    } else {
        *error = "Cannot create a message in " + path + ": " + FenrixErrorText(FenrixError());
    }
    AreaClose(handle);
    if (ok) MarkAreaWritten(areaIndex);
    return ok;
}

}  // namespace ruxo
