// Reading, writing and merging the area cache (SQUISH.INI).
#include "frame/area_cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string_view>
#include <unordered_map>

#include "frame/dos_path.h"
#include "frame/profile.h"
#include "frame/settings.h"
#include "frame/startup_options.h"

namespace ruxo {
namespace {

// The process-wide cache. ReadAreaCache fills it, MergeAreaCache consumes it through
// CachedAreas(), and FreeAreaCache empties it; records and query are kept index-parallel.
AreaCache g_cache;
std::string g_cache_dir;
// Kept apart from g_cache_dir so that an explicitly set empty directory still wins over
// StartDirectory(). After SetAreaCacheDirectory(""), AreaCachePath() is the bare "SQUISH.INI",
// resolved against the current directory.
bool g_cache_dir_set = false;

constexpr const char* kAreasApp = "Areas";
constexpr const char* kAddrApp = "Addr";
constexpr const char* kOriginApp = "Origin";

// "#<n>" -> n (prefix_len 1) or "##<n>" -> n (prefix_len 2); -1 otherwise.
long KeyNumber(std::string_view key, std::size_t prefix_len) {
    // At most nine digits are accepted, so n stays below 10^9 and cannot overflow a long. The
    // prefix must match exactly: "##12" gives 12 with prefix 2 but -1 with prefix 1, since the
    // second '#' is not a digit, and "#12" gives -1 with prefix 2.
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

// Appends to *out without clearing it. Returns false if the file cannot be opened or a read error
// occurs, and in the error case *out may already hold part of the file.
bool ReadWholeFile(const std::string& path, std::string* out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Temp file in the same directory, flushed, renamed over the target.
bool WriteFileAtomically(const std::string& path, const std::string& image) {
    const std::string temp = path + ".tmp";
    // The ".tmp" sibling keeps the rename inside one directory, and O_TRUNC discards a temp file
    // left by an earlier attempt.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::size_t done = 0;
    bool ok = true;
    // write may store fewer bytes than asked, so the loop advances by what was written; an EINTR
    // is retried and any other error stops the loop.
    while (done < image.size()) {
        const ssize_t n = ::write(fd, image.data() + done, image.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // fsync runs before the rename so the new contents are on disk before they replace the old
    // file. A failed close also counts, and on any failure the temp file is removed and the target
    // is left as it was.
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) std::remove(temp.c_str());
    return ok;
}

// The bytes come straight from the file, so each text field is forced to end in a terminator. A
// record with no charset bits gets CHARSET_IBMPC, and AREA_WRITTEN and AREA_CLEARED_ON_READ never
// survive from the cache.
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

// A non-empty directory always ends in '/': "/tmp/x" becomes "/tmp/x/", giving the cache path
// "/tmp/x/SQUISH.INI".
void SetAreaCacheDirectory(const std::string& directory) {
    g_cache_dir = directory;
    if (!g_cache_dir.empty() && g_cache_dir.back() != '/') g_cache_dir.push_back('/');
    g_cache_dir_set = true;
}

std::string AreaCachePath() {
    return (g_cache_dir_set ? g_cache_dir : StartDirectory()) + "SQUISH.INI";
}

void ReadAreaCache() {
    // Emptied first, so every early return leaves an empty cache.
    FreeAreaCache();
    HINI ini = g_hiniRuxo;
    if (!ini) return;
    std::int32_t count = 0;
    std::uint32_t size = sizeof count;
    // The record count lives in the profile and the records in SQUISH.INI. Without a four-byte
    // Count nothing at all is read, not even the akas or the origin; a negative count is set to
    // zero, which rejects every key below.
    if (!PrfQueryProfileData(ini, kAreasApp, "Count", &count, &size) || size != sizeof count)
        return;
    if (count < 0) count = 0;

    // The records: every "#n" and "##n" with n below the count, by number.
    // A missing or damaged entry stays a zeroed record, which never matches,
    // so only entries that exist are kept.
    std::string image;
    std::vector<PrfAppData> apps;
    std::string reason;
    if (ReadWholeFile(AreaCachePath(), &image) && PrfParse(image, &apps, &reason)) {
        std::map<long, std::pair<AreaRecord, AreaQueryFlags>> entries;
        for (const PrfAppData& app : apps) {
            if (app.name != kAreasApp) continue;
            for (const PrfKeyData& key : app.keys) {
                // "##n" is tried first, because KeyNumber with prefix 1 rejects it anyway. An
                // "##n" key holds the query flags of record n and a "#n" key holds the record
                // itself. With a count of 3, "#2" and "##2" fill entry 2, while "#5" is skipped.
                long n = KeyNumber(key.name, 2);
                const bool is_query = n >= 0;
                if (!is_query) n = KeyNumber(key.name, 1);
                if (n < 0 || n >= count) continue;
                // A record and the query flags of the same number share one entry, zeroed when
                // first created. A shorter value fills only the leading bytes, a longer one is
                // cut, and a repeated key overwrites the earlier copy.
                auto [it, inserted] = entries.try_emplace(n);
                if (inserted) {
                    it->second.first = AreaRecord{};
                    it->second.second = AreaQueryFlags{};
                }
                if (is_query)
                    std::memcpy(&it->second.second, key.value.data(),
                                std::min(key.value.size(), sizeof(AreaQueryFlags)));
                else
                    std::memcpy(&it->second.first, key.value.data(),
                                std::min(key.value.size(), sizeof(AreaRecord)));
            }
        }
        // std::map iterates by number, so gaps close up: keys 0, 2 and 7 become index 0, 1 and 2
        // in both vectors.
        g_cache.records.reserve(entries.size());
        g_cache.query.reserve(entries.size());
        for (auto& [n, entry] : entries) {
            FixCachedRecord(entry.first);
            g_cache.records.push_back(entry.first);
            g_cache.query.push_back(entry.second);
        }
    }

    // The last run's aka table; a missing entry is dropped.
    std::int32_t aka_count = 0;
    size = sizeof aka_count;
    if (PrfQueryProfileData(ini, kAddrApp, "Count", &aka_count, &size) && size == sizeof aka_count) {
        // The count is clamped to kMaxAkas, and a negative count runs no iterations. An aka must
        // come back exactly sizeof(NetAddress) bytes long; when one is skipped, the later akas
        // move down one index.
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

    // The buffer has room for a terminator even after a full 256-byte value. Because size is
    // capped at 256, index 256 is the highest ever written.
    char origin[257] = {};
    size = 256;
    if (PrfQueryProfileData(ini, kOriginApp, kOriginApp, origin, &size)) {
        origin[std::min<std::uint32_t>(size, 256)] = 0;
        SetDefaultOrigin(origin);
    }
}

bool WriteAreaCache() {
    // When nothing is dirty, returns success without writing.
    if (!AreaCacheDirty()) return true;
    const std::size_t count = AreaCount();

    // SQUISH.INI is rebuilt whole and replaces the old file in one rename.
    std::vector<PrfAppData> apps(1);
    apps[0].name = kAreasApp;
    // Each area gets two keys: "#i" for the raw AreaRecord bytes and "##i" for its AreaQueryFlags,
    // the layout that ReadAreaCache parses.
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
    // A failed write returns before the profile or the dirty flag is touched, so the next call
    // retries the whole write.
    if (!WriteFileAtomically(AreaCachePath(), PrfSerialize(apps))) return false;

    // The profile part runs only when a profile is open, but once the file is written the dirty
    // flag is cleared either way. The area Count written here is what lets ReadAreaCache accept
    // the file's records.
    if (HINI ini = g_hiniRuxo) {
        PrfHoldWrites(ini, true);
        const std::int32_t area_count = static_cast<std::int32_t>(count);
        PrfWriteProfileData(ini, kAreasApp, "Count", &area_count, sizeof area_count);
        const std::int32_t aka_count = static_cast<std::int32_t>(AkaCount());
        PrfWriteProfileData(ini, kAddrApp, "Count", &aka_count, sizeof aka_count);
        // Every aka slot up to kMaxAkas is first written with no data, and then the current akas
        // are written from index 0.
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
            // The origin is cut to 255 characters, so with its terminator it fits the 256 bytes
            // that ReadAreaCache asks for.
            if (origin.size() > 255) origin.resize(255);
            PrfWriteProfileData(ini, kOriginApp, kOriginApp, origin.c_str(),
                                static_cast<std::uint32_t>(origin.size() + 1));
        }
        PrfHoldWrites(ini, false);
    }
    SetAreaCacheDirty(false);
    return true;
}

void MergeAreaCache(AreaCache& cache) {
    // Cached records by tag, each list in cache order: every matching cached
    // record is applied, in cache order, exactly as comparing every pair would.
    std::unordered_map<std::string_view, std::vector<std::size_t>> by_tag;
    // The string_view keys point into the tag arrays of cache.records, so those records must stay
    // unchanged while by_tag is in use. strnlen handles a tag that fills its whole array.
    by_tag.reserve(cache.records.size());
    for (std::size_t c = 0; c < cache.records.size(); ++c) {
        const AreaRecord& rec = cache.records[c];
        by_tag[std::string_view(rec.tag, strnlen(rec.tag, sizeof rec.tag))].push_back(c);
    }
    // Resizing guarantees that cache.query[c] exists for every record index c.
    if (cache.query.size() < cache.records.size()) cache.query.resize(cache.records.size());

    const std::size_t count = AreaCount();
    for (std::size_t i = 0; i < count; ++i) {
        AreaRecord* area = AreaAt(i);
        AreaQueryFlags* query = AreaQueryFlagsAt(i);
        auto found = by_tag.find(std::string_view(area->tag, strnlen(area->tag, sizeof area->tag)));
        if (found != by_tag.end()) {
            for (std::size_t c : found->second) {
                const AreaRecord& cached = cache.records[c];
                if (cached.type != area->type) continue;
                std::memcpy(area->description, cached.description, sizeof area->description);
                area->description[sizeof area->description - 1] = 0;
                // The key-remap bit is taken from the cache, whether it is set or clear.
                area->flags = (area->flags & ~AREA_KEYREMAP) | (cached.flags & AREA_KEYREMAP);
                // An area's own non-zero aka index wins. Otherwise the cached index is turned into
                // an address and looked up in the current table. If cached index 2 names
                // cache.akas[2] and FindAka finds it at 1, the area gets 1; if it is not found,
                // the index stays 0.
                if (area->aka_index == 0 && cached.aka_index < cache.akas.size()) {
                    const int pos = FindAka(cache.akas[cached.aka_index]);
                    if (pos >= 0) area->aka_index = static_cast<std::uint16_t>(pos);
                }
                if (cached.name_index != 0) area->name_index = cached.name_index;
                std::uint32_t charset = cached.flags & AREA_CHARSET_MASK;
                if (charset == 0) charset = CHARSET_IBMPC;
                area->flags = (area->flags & ~AREA_CHARSET_MASK) | charset;
                // The cache can add view bits but never clears them.
                area->flags |= cached.flags & AREA_VIEW_MASK;
                *query = cache.query[c];
                // Clearing after use gives the cached flags to the first live area that matches; a
                // later area with the same tag and type gets zeroed flags.
                cache.query[c] = AreaQueryFlags{};
            }
        }
        if (area->description[0] == 0) CopyAreaText(area->description, sizeof area->description, area->tag);
    }
}

}  // namespace ruxo
