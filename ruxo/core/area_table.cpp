// The process-wide area table, its per-record helpers, the default origin and
// the area-cache dirty flag.
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/area_record.h"
#include "core/guarded.h"

namespace ruxo {
namespace {

// Both arrays grow together, one element per area line, and are never
// reordered: the index is the area's identity for the whole run.
std::vector<AreaRecord> g_areas;
std::vector<AreaQueryFlags> g_query_flags;

Mutex g_origin_mutex;
std::string g_origin RUXO_GUARDED_BY(g_origin_mutex);
bool g_has_origin RUXO_GUARDED_BY(g_origin_mutex) = false;

// The one area-cache dirty flag of the program: the settings keep none of
// their own, and their save writes SQUISH.INI when this is set.
std::atomic<bool> g_cache_dirty{false};

}  // namespace

std::uint32_t AreaKind(const AreaRecord& area) {
    const std::uint32_t f = area.flags;
    if (f & KIND_NET) return KIND_NET;
    if (f & KIND_ECHO) return KIND_ECHO;
    if (f & KIND_LOCAL) return KIND_LOCAL;
    if (f & KIND_BAD) return KIND_BAD;
    return KIND_DUPE;
}

const char* AreaKindName(const AreaRecord& area) {
    switch (AreaKind(area)) {
        case KIND_NET: return "Netmail";
        case KIND_ECHO: return "Echo";
        case KIND_LOCAL: return "Local";
        case KIND_BAD: return "Bad";
        default: return "Dupe";
    }
}

const char* AreaFormatName(const AreaRecord& area) {
    if (area.type & TYPE_JAM) return "JAM";
    return (area.type & TYPE_SQUISH) ? "Squish" : "*.Msg";
}

std::uint32_t AreaCharset(const AreaRecord& area) {
    const std::uint32_t cs = area.flags & AREA_CHARSET_MASK;
    return cs == 0 ? CHARSET_IBMPC : cs;
}

std::size_t AreaCount() { return g_areas.size(); }

AreaRecord* AreaAt(std::size_t index) { return index < g_areas.size() ? &g_areas[index] : nullptr; }

AreaQueryFlags* AreaQueryFlagsAt(std::size_t index) {
    return index < g_query_flags.size() ? &g_query_flags[index] : nullptr;
}

int FindAreaByTag(const char* tag) {
    if (!tag) return -1;
    for (std::size_t i = 0; i < g_areas.size(); ++i)
        if (std::strncmp(g_areas[i].tag, tag, kAreaTagSize) == 0) return static_cast<int>(i);
    return -1;
}

std::size_t AppendArea(const AreaRecord& area, const AreaQueryFlags* query) {
    g_areas.push_back(area);
    AreaRecord& stored = g_areas.back();
    // Fixed text fields are always terminated, whatever the caller built.
    stored.tag[kAreaTagSize - 1] = 0;
    stored.base_path[kAreaPathSize - 1] = 0;
    stored.description[kAreaDescriptionSize - 1] = 0;
    if (query)
        g_query_flags.push_back(*query);
    else
        g_query_flags.emplace_back();
    return g_areas.size() - 1;
}

void ClearAreaTable() {
    g_areas.clear();
    g_query_flags.clear();
}

std::string DefaultOrigin() {
    Lock<Mutex> lock(g_origin_mutex);
    return g_origin;
}

bool HasDefaultOrigin() {
    Lock<Mutex> lock(g_origin_mutex);
    return g_has_origin;
}

void SetDefaultOrigin(const std::string& origin) {
    Lock<Mutex> lock(g_origin_mutex);
    g_origin = origin;
    g_has_origin = true;
}

void ClearDefaultOrigin() {
    Lock<Mutex> lock(g_origin_mutex);
    g_origin.clear();
    g_has_origin = false;
}

bool AreaCacheDirty() { return g_cache_dirty.load(); }
void SetAreaCacheDirty(bool dirty) { g_cache_dirty.store(dirty); }

}  // namespace ruxo
