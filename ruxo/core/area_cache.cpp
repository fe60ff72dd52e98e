// Reading, writing and merging the area cache (SQUISH.INI).
#include "core/area_cache.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "core/atomic_file.h"
#include "core/dos_path.h"
#include "core/little_endian.h"
#include "core/profile.h"
#include "core/settings.h"
#include "core/startup_options.h"

namespace ruxo {
namespace {

AreaCache g_cache;
std::string g_cache_dir;
bool g_cache_dir_set = false;

constexpr const char* kAreasApp = "Areas";
constexpr const char* kAddrApp = "Addr";
constexpr const char* kOriginApp = "Origin";

// "#<n>" -> n (prefix_len 1) or "##<n>" -> n (prefix_len 2); -1 otherwise.
long KeyNumber(std::string_view key, std::size_t prefix_len) {
    if (key.size() <= prefix_len || key.size() > prefix_len + 9) return -1;
    for (std::size_t i = 0; i < prefix_len; ++i)
        if (key[i] != '#') return -1;
    long n = 0;
    for (std::size_t i = prefix_len; i < key.size(); ++i) {
        if (key[i] < '0' || key[i] > '9') return -1;
        n = n * 10 + (key[i] - '0');
    }
    return n;
}

// A read-only view of a whole file, mapped rather than copied: SQUISH.INI
// runs to megabytes and is read once.
class MappedFile {
public:
    explicit MappedFile(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            size_ = static_cast<std::size_t>(st.st_size);
            ok_ = true;
            if (size_ > 0) {
                void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
                if (p == MAP_FAILED) {
                    ok_ = false;
                    size_ = 0;
                } else {
                    data_ = static_cast<const char*>(p);
                }
            }
        }
        ::close(fd);
    }
    ~MappedFile() {
        if (data_) ::munmap(const_cast<char*>(data_), size_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool ok() const { return ok_; }
    std::string_view view() const { return {data_ ? data_ : "", size_}; }

private:
    const char* data_ = nullptr;
    std::size_t size_ = 0;
    bool ok_ = false;
};

// Walks the keys of application "Areas" in a profile image (the profile
// file layout) in file order, checking every offset and length against the
// image and stopping at a loop. One pass, no copies: SQUISH.INI holds two
// keys per area, thousands of them. A damaged image yields nothing, and the
// cache is then taken as empty.
template <typename Fn>
void ForEachAreaValue(std::string_view img, Fn&& fn) {
    constexpr std::uint32_t kHeader = 20, kApp = 20, kKey = 24;
    if (img.size() < kHeader || GetLe32(img, 0) != 0xFFFFFFFFu) return;
    const std::uint64_t limit = std::min<std::uint64_t>(GetLe32(img, 8), img.size());
    std::vector<std::pair<std::string_view, std::string_view>> found;
    std::uint64_t steps = 0;
    const std::uint64_t max_steps = limit / kApp + 1;  // more records than fit: a loop
    auto name_at = [&](std::uint32_t off, std::uint16_t len, std::string_view* out) {
        if (len == 0 || off < kHeader || std::uint64_t(off) + len > limit) return false;
        if (img[off + len - 1] != '\0') return false;
        *out = std::string_view(img.data() + off, len - 1u);
        return true;
    };
    for (std::uint32_t app = GetLe32(img, 4); app != 0; app = GetLe32(img, app)) {
        if (++steps > max_steps || app < kHeader || std::uint64_t(app) + kApp > limit) return;
        std::string_view app_name;
        if (!name_at(GetLe32(img, app + 16), GetLe16(img, app + 12), &app_name)) return;
        const bool wanted = app_name == kAreasApp;
        for (std::uint32_t key = GetLe32(img, app + 4); key != 0; key = GetLe32(img, key)) {
            if (++steps > max_steps || key < kHeader || std::uint64_t(key) + kKey > limit) return;
            if (!wanted) continue;
            std::string_view key_name;
            if (!name_at(GetLe32(img, key + 12), GetLe16(img, key + 8), &key_name)) return;
            const std::uint16_t len = GetLe16(img, key + 16);
            const std::uint32_t off = GetLe32(img, key + 20);
            if (len != GetLe16(img, key + 18)) return;
            if (len > 0 && (off < kHeader || std::uint64_t(off) + len > limit)) return;
            found.emplace_back(key_name, std::string_view(img.data() + (len ? off : 0), len));
        }
    }
    for (const auto& [k, v] : found) fn(k, v);
}

void FixCachedRecord(AreaRecord& rec) {
    rec.tag[sizeof rec.tag - 1] = 0;
    rec.base_path[sizeof rec.base_path - 1] = 0;
    rec.description[sizeof rec.description - 1] = 0;
    if ((rec.flags & AREA_CHARSET_MASK) == 0) rec.flags |= CHARSET_IBMPC;
    rec.flags &= ~(AREA_WRITTEN | AREA_CLEARED_ON_READ);
}

}  // namespace

AreaCache& CachedAreas() { return g_cache; }

void FreeAreaCache() { g_cache = AreaCache{}; }

void SetAreaCacheDirectory(const std::string& directory) {
    g_cache_dir = directory;
    if (!g_cache_dir.empty() && g_cache_dir.back() != '/') g_cache_dir.push_back('/');
    g_cache_dir_set = true;
}

std::string AreaCachePath() {
    return (g_cache_dir_set ? g_cache_dir : StartDirectory()) + "SQUISH.INI";
}

void ReadAreaCache() {
    FreeAreaCache();
    HINI ini = g_hiniRuxo;
    if (!ini) return;
    std::int32_t count = 0;
    std::uint32_t size = sizeof count;
    if (!PrfQueryProfileData(ini, kAreasApp, "Count", &count, &size) || size != sizeof count)
        return;
    if (count < 0) count = 0;

    // The records: every "#n" and "##n" with n below the count, by number.
    // A missing or damaged entry stays a zeroed record, which never matches,
    // so only entries that exist are kept. A key met twice keeps its first
    // value, as the profile library reads it.
    const MappedFile file(AreaCachePath());
    if (file.ok()) {
        const std::string_view image = file.view();
        struct Found {
            long number;
            bool is_query;
            std::string_view value;
        };
        std::vector<Found> found;
        ForEachAreaValue(image, [&](std::string_view key, std::string_view value) {
            long n = KeyNumber(key, 2);
            const bool is_query = n >= 0;
            if (!is_query) n = KeyNumber(key, 1);
            if (n >= 0 && n < count) found.push_back({n, is_query, value});
        });
        // By number (the writer's order already); a key met twice keeps its
        // first value (stable order).
        const auto by_number = [](const Found& a, const Found& b) { return a.number < b.number; };
        if (!std::is_sorted(found.begin(), found.end(), by_number))
            std::stable_sort(found.begin(), found.end(), by_number);
        g_cache.records.reserve(found.size() / 2 + 1);
        // One record and one set of query flags per number; a value of the
        // full size is copied once, a short one over zeros.
        auto copy_into = [](auto& vec, std::string_view value) {
            using T = typename std::decay_t<decltype(vec)>::value_type;
            if (value.size() >= sizeof(T)) {
                T item;
                std::memcpy(&item, value.data(), sizeof(T));
                vec.push_back(item);
            } else {
                vec.emplace_back();
                std::memcpy(&vec.back(), value.data(), value.size());
            }
        };
        for (std::size_t i = 0; i < found.size();) {
            std::size_t end = i;
            while (end < found.size() && found[end].number == found[i].number) ++end;
            const Found* record = nullptr;
            const Found* query = nullptr;
            for (std::size_t k = i; k < end; ++k) {
                if (found[k].is_query && !query) query = &found[k];
                if (!found[k].is_query && !record) record = &found[k];
            }
            if (record)
                copy_into(g_cache.records, record->value);
            else
                g_cache.records.emplace_back();
            FixCachedRecord(g_cache.records.back());  // while it is in the cache
            // Most areas belong to no query: only flags with a bit set are kept.
            if (query) {
                const std::string_view v = query->value.substr(0, sizeof(AreaQueryFlags));
                static const AreaQueryFlags kNone{};
                if (std::memcmp(v.data(), &kNone, v.size()) != 0) {
                    AreaQueryFlags& flags = g_cache.query[g_cache.records.size() - 1];
                    flags = AreaQueryFlags{};
                    std::memcpy(&flags, v.data(), v.size());
                }
            }
            i = end;
        }
    }

    // The last run's aka table; a missing entry is dropped.
    std::int32_t aka_count = 0;
    size = sizeof aka_count;
    if (PrfQueryProfileData(ini, kAddrApp, "Count", &aka_count, &size) &&
        size == sizeof aka_count) {
        if (aka_count > static_cast<std::int32_t>(kMaxAkas)) aka_count = kMaxAkas;
        for (std::int32_t i = 0; i < aka_count; ++i) {
            char key[16];
            std::snprintf(key, sizeof key, "#%d", i);
            NetAddress addr{};
            size = sizeof addr;
            if (PrfQueryProfileData(ini, kAddrApp, key, &addr, &size) && size == sizeof addr)
                g_cache.akas.push_back(addr);
        }
    }

    char origin[257] = {};
    size = 256;
    if (PrfQueryProfileData(ini, kOriginApp, kOriginApp, origin, &size)) {
        origin[std::min<std::uint32_t>(size, 256)] = 0;
        SetDefaultOrigin(origin);
    }
}

bool WriteAreaCache() {
    if (!AreaCacheDirty()) return true;
    const std::size_t count = AreaCount();

    // SQUISH.INI is rebuilt whole and replaces the old file in one rename.
    std::vector<PrfAppData> apps(1);
    apps[0].name = kAreasApp;
    apps[0].keys.reserve(count * 2);
    char key[24];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(key, sizeof key, "#%zu", i);
        apps[0].keys.push_back(
            {key, std::string(reinterpret_cast<const char*>(AreaAt(i)), sizeof(AreaRecord))});
        std::snprintf(key, sizeof key, "##%zu", i);
        apps[0].keys.push_back({key, std::string(reinterpret_cast<const char*>(AreaQueryFlagsAt(i)),
                                                 sizeof(AreaQueryFlags))});
    }
    if (count == 0) apps.clear();
    if (!ReplaceFileAtomically(AreaCachePath(), PrfSerialize(apps))) return false;

    if (HINI ini = g_hiniRuxo) {
        PrfHoldWrites(ini, true);
        const std::int32_t area_count = static_cast<std::int32_t>(count);
        PrfWriteProfileData(ini, kAreasApp, "Count", &area_count, sizeof area_count);
        const std::int32_t aka_count = static_cast<std::int32_t>(AkaCount());
        PrfWriteProfileData(ini, kAddrApp, "Count", &aka_count, sizeof aka_count);
        for (std::size_t i = 0; i < kMaxAkas; ++i) {
            std::snprintf(key, sizeof key, "#%zu", i);
            PrfWriteProfileData(ini, kAddrApp, key, nullptr, 0);
        }
        for (std::size_t i = 0; i < AkaCount(); ++i) {
            std::snprintf(key, sizeof key, "#%zu", i);
            PrfWriteProfileData(ini, kAddrApp, key, AkaAt(i), sizeof(NetAddress));
        }
        if (HasDefaultOrigin()) {
            std::string origin = DefaultOrigin();
            if (origin.size() > 255) origin.resize(255);
            PrfWriteProfileData(ini, kOriginApp, kOriginApp, origin.c_str(),
                                static_cast<std::uint32_t>(origin.size() + 1));
        }
        PrfHoldWrites(ini, false);
    }
    SetAreaCacheDirty(false);
    return true;
}

namespace {

// Hash of a tag (FNV-1a over its bytes).
std::uint64_t TagHash(std::string_view tag) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : tag) h = (h ^ c) * 1099511628211ull;
    return h;
}

bool IsZero(const AreaQueryFlags& flags) {
    static const AreaQueryFlags kNone{};
    return std::memcmp(&flags, &kNone, sizeof flags) == 0;
}

std::string_view TagOf(const AreaRecord& rec) {
    const void* nul = std::memchr(rec.tag, 0, sizeof rec.tag);
    return {rec.tag, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - rec.tag)
                         : sizeof rec.tag};
}

}  // namespace

void MergeAreaCache(AreaCache& cache) {
    // Cached records by tag, chained in cache order: every matching cached
    // record is applied, in cache order, exactly as comparing every pair would.
    // The table is open-addressed (one allocation, no nodes): each slot holds
    // the first and last record of one tag.
    const std::size_t cached = cache.records.size();
    constexpr std::size_t kEnd = static_cast<std::size_t>(-1);
    std::vector<std::size_t> next(cached, kEnd);
    struct Slot {
        std::uint64_t hash;
        std::size_t first = kEnd, last = kEnd;
    };
    std::size_t slots = 16;
    while (slots < cached * 2) slots *= 2;
    std::vector<Slot> table(slots);
    const std::size_t mask = slots - 1;
    // The slot of a tag: its own, or the empty one where it would go.
    auto slot_of = [&](std::string_view tag, std::uint64_t hash) -> Slot& {
        for (std::size_t s = hash & mask;; s = (s + 1) & mask) {
            Slot& slot = table[s];
            if (slot.first == kEnd) return slot;
            if (slot.hash == hash && TagOf(cache.records[slot.first]) == tag) return slot;
        }
    };
    for (std::size_t c = 0; c < cached; ++c) {
        const std::string_view tag = TagOf(cache.records[c]);
        const std::uint64_t hash = TagHash(tag);
        Slot& slot = slot_of(tag, hash);
        if (slot.first == kEnd) {
            slot.hash = hash;
            slot.first = c;
        } else {
            next[slot.last] = c;
        }
        slot.last = c;
    }

    const std::size_t count = AreaCount();
    for (std::size_t i = 0; i < count; ++i) {
        AreaRecord* area = AreaAt(i);
        AreaQueryFlags* query = AreaQueryFlagsAt(i);
        const std::string_view tag = TagOf(*area);
        const Slot& found = cached == 0 ? table[0] : slot_of(tag, TagHash(tag));
        if (found.first != kEnd) {
            for (std::size_t c = found.first; c != kEnd; c = next[c]) {
                const AreaRecord& cached = cache.records[c];
                if (cached.type != area->type) continue;
                std::memcpy(area->description, cached.description, sizeof area->description);
                area->description[sizeof area->description - 1] = 0;
                area->flags = (area->flags & ~AREA_KEYREMAP) | (cached.flags & AREA_KEYREMAP);
                if (area->aka_index == 0 && cached.aka_index < cache.akas.size()) {
                    const int pos = FindAka(cache.akas[cached.aka_index]);
                    if (pos >= 0) area->aka_index = static_cast<std::uint16_t>(pos);
                }
                if (cached.name_index != 0) area->name_index = cached.name_index;
                std::uint32_t charset = cached.flags & AREA_CHARSET_MASK;
                if (charset == 0) charset = CHARSET_IBMPC;
                area->flags = (area->flags & ~AREA_CHARSET_MASK) | charset;
                area->flags |= cached.flags & AREA_VIEW_MASK;
                // The cached flags move over; the cached copy is then zero.
                auto flags = cache.query.find(c);
                if (flags != cache.query.end()) {
                    *query = flags->second;
                    cache.query.erase(flags);
                } else if (!IsZero(*query)) {  // fresh areas have zero flags already
                    *query = AreaQueryFlags{};
                }
            }
        }
        if (area->description[0] == 0)
            CopyField(area->description, sizeof area->description, area->tag);
    }
}

}  // namespace ruxo
