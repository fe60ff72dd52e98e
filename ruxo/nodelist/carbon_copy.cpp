#include "carbon_copy.h"

#include <algorithm>
#include <cstring>

namespace ruxo {

bool AdHocCcList::Add(std::string_view name, const NetAddress& address) {
    if (entries.size() >= size_t(kMaxAdHocCcs)) return false;
    CcMember m{};
    size_t n = std::min(name.size(), sizeof m.name - 1);
    std::memcpy(m.name, name.data(), n);
    m.address = address;
    entries.push_back(m);
    return true;
}

void AdHocCcList::Remove(const std::vector<int>& rows) {
    std::vector<int> sorted = rows;
    std::sort(sorted.rbegin(), sorted.rend());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    for (int r : sorted)
        if (r >= 0 && size_t(r) < entries.size()) entries.erase(entries.begin() + r);
}

AdHocCcList& GlobalCcList() {
    static AdHocCcList list;
    return list;
}

std::vector<std::string> CcLineNames(std::string_view text) {
    std::vector<std::string> names;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.size() < 4) continue;
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (!(lower(line[0]) == 'c' && lower(line[1]) == 'c' && line[2] == ':' && line[3] == ' '))
            continue;
        std::string_view rest = line.substr(4);
        size_t s = 0;
        while (s <= rest.size()) {
            size_t e = rest.find_first_of(",;", s);
            if (e == std::string_view::npos) e = rest.size();
            std::string_view name = rest.substr(s, e - s);
            while (!name.empty() && (name.front() == ' ' || name.front() == '\t'))
                name.remove_prefix(1);
            if (!name.empty()) names.emplace_back(name);
            s = e + 1;
        }
    }
    return names;
}

CcResolveResult ResolveCcLines(std::string_view text, const std::vector<NodelistFiles>& lists,
                               NodeResultTable& table, AdHocCcList& list,
                               const std::function<void(const std::string&)>& progress,
                               const NodelistReport& report) {
    CcResolveResult r;
    int slot = 0;
    for (const std::string& name : CcLineNames(text)) {
        if (progress) progress(name);
        const bool wildcard = name.find('*') != std::string::npos;
        bool found = false;
        for (const NodelistFiles& f : lists) {
            int next = SearchNodelist(f, name, table, slot, report);
            int n = next - slot;
            if (n == 0) continue;
            found = true;
            if (n == 1) {
                const NodeEntry& e = *table.At(slot);
                if (!list.Add(e.sysopName, e.Address())) ++r.refused;
                continue;  // the slot is free again
            }
            for (int i = slot; i < next; ++i) {
                r.choiceSlots.push_back(i);
                r.choiceSelected.push_back(i == slot || wildcard);
            }
            slot = next;
        }
        if (!found) r.notFound.push_back(name);
    }
    r.nextSlot = slot;
    return r;
}

}  // namespace ruxo
