#include "query/query.h"

#include <algorithm>
#include <cstring>

#include "core/area_record.h"
#include "core/little_endian.h"

namespace ruxo {

QueryCriterion MakeCriterion(CriterionKind kind, std::string_view text) {
    QueryCriterion c{};
    c.kind = static_cast<std::uint8_t>(kind);
    const std::size_t n = std::min(text.size(), kCriterionTextMax);
    std::memcpy(c.text, text.data(), n);
    return c;
}

std::string CriterionText(const QueryCriterion& c) {
    return std::string(c.text, strnlen(c.text, sizeof c.text));
}

std::size_t AddCriteria(Query& query, std::string_view text, bool sender, bool recipient,
                        bool subject, bool body) {
    if (text.empty()) return 0;
    std::size_t added = 0;
    const std::pair<bool, CriterionKind> kinds[] = {{sender, CriterionKind::Sender},
                                                    {recipient, CriterionKind::Recipient},
                                                    {subject, CriterionKind::Subject},
                                                    {body, CriterionKind::Text}};
    for (const auto& [wanted, kind] : kinds) {
        if (!wanted || query.criteria.size() >= kMaxCriteria) continue;
        query.criteria.push_back(MakeCriterion(kind, text));
        ++added;
    }
    return added;
}

Query ResetQuery() { return Query{}; }

Query PersonalMailScan(const Settings& settings) {
    Query q;
    q.start = SearchStart::Unread;
    q.areas = AreaChoice::All;
    const int n =
        std::clamp(settings.userNameCount, 0, static_cast<int>(settings.userNames.size()));
    for (int i = 0; i < n && q.criteria.size() < kMaxCriteria; ++i) {
        const auto& name = settings.userNames[static_cast<std::size_t>(i)].name;
        const std::string_view text(name, strnlen(name, sizeof name));
        if (!text.empty()) q.criteria.push_back(MakeCriterion(CriterionKind::Recipient, text));
    }
    return q;
}

std::vector<int> AreasForChoice(AreaChoice choice, int open_area, const std::vector<int>& by_hand) {
    std::vector<int> out;
    const int count = static_cast<int>(AreaCount());
    auto of_kind = [&](std::uint32_t kind) {
        for (int i = 0; i < count; ++i)
            if (AreaKind(*AreaAt(static_cast<std::size_t>(i))) == kind) out.push_back(i);
    };
    switch (choice) {
        case AreaChoice::OpenArea:
            if (open_area >= 0 && open_area < count) out.push_back(open_area);
            break;
        case AreaChoice::ByHand:
            for (int a : by_hand)
                if (a >= 0 && a < count) out.push_back(a);
            std::sort(out.begin(), out.end());
            out.erase(std::unique(out.begin(), out.end()), out.end());
            break;
        case AreaChoice::Netmail: of_kind(KIND_NET); break;
        case AreaChoice::Echo: of_kind(KIND_ECHO); break;
        case AreaChoice::Local: of_kind(KIND_LOCAL); break;
        case AreaChoice::All:
            for (int i = 0; i < count; ++i) out.push_back(i);
            break;
    }
    return out;
}

SavedQuery ToRecord(std::string_view name, const Query& query) {
    SavedQuery r{};
    std::memcpy(r.name, name.data(), std::min(name.size(), sizeof r.name - 1));
    const std::size_t n = std::min(query.criteria.size(), kMaxCriteria);
    r.criteriaCount = static_cast<std::uint16_t>(n);
    for (std::size_t i = 0; i < n; ++i) {
        r.criteria[i] = query.criteria[i];
        r.criteria[i].text[sizeof r.criteria[i].text - 1] = 0;
    }
    r.start = static_cast<std::uint32_t>(query.start);
    r.areaChoice = static_cast<std::uint32_t>(query.areas);
    return r;
}

Query FromRecord(const SavedQuery& r) {
    Query q;
    const std::size_t n = std::min<std::size_t>(r.criteriaCount, kMaxCriteria);
    for (std::size_t i = 0; i < n; ++i) {
        QueryCriterion c = r.criteria[i];
        c.text[sizeof c.text - 1] = 0;
        q.criteria.push_back(c);
    }
    q.start = r.start == 0 ? SearchStart::Unread : SearchStart::All;
    q.areas = r.areaChoice <= 5 ? static_cast<AreaChoice>(r.areaChoice) : AreaChoice::OpenArea;
    return q;
}

std::string RecordName(const SavedQuery& r) {
    return std::string(r.name, strnlen(r.name, sizeof r.name));
}

std::string EncodeRecord(const SavedQuery& r) {
    std::string out(sizeof(SavedQuery), '\0');
    char* p = out.data();
    std::memcpy(p, r.name, sizeof r.name);
    PutLe16(p + 64, r.criteriaCount);
    for (std::size_t i = 0; i < kMaxCriteria; ++i) {
        char* c = p + 66 + i * sizeof(QueryCriterion);
        c[0] = static_cast<char>(r.criteria[i].kind);
        std::memcpy(c + 1, r.criteria[i].text, sizeof r.criteria[i].text);
    }
    PutLe32(p + 1528, r.start);
    PutLe32(p + 1532, r.areaChoice);
    return out;
}

bool DecodeRecord(std::string_view bytes, SavedQuery* r) {
    if (bytes.size() != sizeof(SavedQuery)) return false;
    *r = SavedQuery{};
    const char* p = bytes.data();
    std::memcpy(r->name, p, sizeof r->name);
    r->name[sizeof r->name - 1] = 0;
    r->criteriaCount = GetLe16(p + 64);
    for (std::size_t i = 0; i < kMaxCriteria; ++i) {
        const char* c = p + 66 + i * sizeof(QueryCriterion);
        r->criteria[i].kind = static_cast<std::uint8_t>(c[0]);
        std::memcpy(r->criteria[i].text, c + 1, sizeof r->criteria[i].text);
    }
    r->start = GetLe32(p + 1528);
    r->areaChoice = GetLe32(p + 1532);
    return true;
}

bool SaveQuery(Settings& settings, std::string_view name, const Query& query,
               const std::vector<int>& by_hand_areas) {
    if (name.empty() || settings.queries.size() >= static_cast<std::size_t>(kMaxQueries))
        return false;
    const std::size_t q = settings.queries.size();
    settings.queries.push_back(ToRecord(name, query));
    settings.queriesChanged = true;
    // A fresh number: no area may still carry it from a query deleted before.
    bool flags_changed = false;
    std::vector<bool> chosen(AreaCount(), false);
    if (query.areas == AreaChoice::ByHand)
        for (int a : by_hand_areas)
            if (a >= 0 && static_cast<std::size_t>(a) < chosen.size())
                chosen[static_cast<std::size_t>(a)] = true;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        AreaQueryFlags* f = AreaQueryFlagsAt(i);
        const std::int32_t want = chosen[i] ? 1 : 0;
        if (f != nullptr && f->query[q] != want) {
            f->query[q] = want;
            flags_changed = true;
        }
    }
    if (flags_changed) SetAreaCacheDirty(true);
    return true;
}

std::vector<int> RememberedAreas(std::size_t q) {
    std::vector<int> out;
    if (q >= kQueryFlagWords) return out;
    for (std::size_t i = 0; i < AreaCount(); ++i)
        if (const AreaQueryFlags* f = AreaQueryFlagsAt(i); f != nullptr && f->query[q] == 1)
            out.push_back(static_cast<int>(i));
    return out;
}

}  // namespace ruxo
