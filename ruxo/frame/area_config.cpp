// The area load and the per-area setting commands.
#include "frame/area_config.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "access/side_files.h"
#include "fenrix32.h"
#include "frame/area_cache.h"
#include "frame/area_record.h"
#include "frame/echotoss.h"
#include "frame/profile.h"
#include "frame/settings.h"
#include "frame/squish_cfg.h"

namespace ruxo {

void ReadQueryDefinitions() {
    // Cleared first, so a missing profile or Count leaves no queries.
    g_settings.queries.clear();
    HINI ini = g_hiniRuxo;
    if (!ini) return;
    std::uint16_t count = 0;
    std::uint32_t size = sizeof count;
    if (!PrfQueryProfileData(ini, "Queries", "Count", &count, &size) || size != sizeof count) return;
    // Stops at whichever is smaller, the stored count or kMaxQueries. An unreadable key is
    // skipped, so a query's vector index can be below its key number. Any returned size is
    // accepted.
    for (int i = 0; i < count && i < kMaxQueries; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "#%d", i);
        SavedQuery query{};
        size = sizeof query;
        if (PrfQueryProfileData(ini, "Queries", key, &query, &size)) {
            query.name[sizeof query.name - 1] = 0;
            if (query.criteriaCount > 20) query.criteriaCount = 20;
            g_settings.queries.push_back(query);
        }
    }
}

void LoadAreaConfig(const AreaLoadStatus& status) {
    if (status) status(kStatusReadingConfig);
    ReadQueryDefinitions();
    // The cache is read before the parse but merged after it, because MergeAreaCache works on the
    // areas that are in the table at that point.
    ReadAreaCache();

    ConfigParseContext& ctx = ParseContext();
    ctx.squish_cfg_path = g_settings.squishCfgPath.value_or(std::string());
    ctx.areas_bbs_path.clear();
    ctx.remap.clear();
    // Bounded by both the stored count and kMaxDriveRemaps; strnlen keeps unterminated from and to
    // fields inside their arrays.
    for (int i = 0; i < g_settings.driveRemapCount && i < kMaxDriveRemaps; ++i) {
        const DriveRemap& pair = g_settings.driveRemaps[static_cast<std::size_t>(i)];
        ctx.remap.push_back({std::string(pair.from, strnlen(pair.from, sizeof pair.from)),
                             std::string(pair.to, strnlen(pair.to, sizeof pair.to))});
    }
    // Cleared before the parse and then replaced by whatever path the parse left in the context.
    g_settings.areasBbsPath = std::string();
    ResetConfigParser();
    ParseSquishCfg(ctx.squish_cfg_path);
    g_settings.areasBbsPath = ctx.areas_bbs_path;

    if (status) status(kStatusConfigParsed);
    // After the merge the cache is freed and marked dirty, so the next WriteAreaCache rewrites
    // SQUISH.INI from the merged table.
    MergeAreaCache(CachedAreas());
    FreeAreaCache();
    SetAreaCacheDirty(true);
    if (!HasDefaultOrigin() || DefaultOrigin().empty()) SetDefaultOrigin(kLostOrigin);
    // The configured default zone, or that of the main address.
    if (g_settings.config1.defaultZone == 0 && AkaCount() > 0)
        g_settings.config1.defaultZone = AkaAt(0)->zone;
    if (status) status(kStatusCacheMerged);
}

bool ApplyAreaCommand(std::uint16_t command, const std::vector<std::size_t>& areas,
                      const std::function<void(std::size_t)>& refresh) {
    enum class Op { Name, Aka, Charset, KeyRemapOn, KeyRemapOff, DeleteOrigin };
    Op op;
    std::uint32_t charset = 0;
    std::uint16_t value = 0;
    // The command is decoded before any area is touched, and an unknown one returns false with
    // nothing changed. For example, 2725 sets name index 4 (2725 − 2721) and 2743 sets aka index
    // 2.
    if (command >= kCmdAreaNameFirst && command <= kCmdAreaNameLast) {
        op = Op::Name;
        value = static_cast<std::uint16_t>(command - kCmdAreaNameFirst);
    } else if (command >= kCmdAreaAkaFirst && command <= kCmdAreaAkaLast) {
        op = Op::Aka;
        value = static_cast<std::uint16_t>(command - kCmdAreaAkaFirst);
    } else if (command >= kCmdCharsetIbmPc && command <= kCmdCharsetLast) {
        op = Op::Charset;
        charset = command == kCmdCharsetIbmPc    ? CHARSET_IBMPC
                  : command == kCmdCharsetAscii  ? CHARSET_ASCII
                  : command == kCmdCharsetLatin1 ? CHARSET_LATIN1
                                                 : CHARSET_MAC;
    } else if (command == kCmdKeyRemapOn) {
        op = Op::KeyRemapOn;
    } else if (command == kCmdKeyRemapOff) {
        op = Op::KeyRemapOff;
    } else if (command == kCmdDeleteOrigin) {
        op = Op::DeleteOrigin;
    } else {
        return false;
    }

    for (std::size_t index : areas) {
        AreaRecord* area = AreaAt(index);
        // An index with no record is skipped, and refresh is not called for it.
        if (!area) continue;
        switch (op) {
            case Op::Name: area->name_index = value; break;
            case Op::Aka: area->aka_index = value; break;
            case Op::Charset: UpdateAreaFlags(index, AREA_CHARSET_MASK, charset); break;
            case Op::KeyRemapOn: UpdateAreaFlags(index, 0, AREA_KEYREMAP); break;
            case Op::KeyRemapOff: UpdateAreaFlags(index, AREA_KEYREMAP, 0); break;
            // Only the area's origin side file is removed. No record field changes, so this
            // command does not set the dirty flag. An empty path or a failed removal is passed
            // over.
            case Op::DeleteOrigin: {
                const std::string path = SideFileName(index, SideFile::Origin);
                if (!path.empty()) std::remove(path.c_str());
                break;
            }
        }
        if (refresh) refresh(index);
        if (op != Op::DeleteOrigin) SetAreaCacheDirty(true);
    }
    return true;
}

}  // namespace ruxo
