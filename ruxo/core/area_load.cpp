// The area load at start-up.
#include "core/area_load.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/area_cache.h"
#include "core/area_record.h"
#include "core/crashmail_cfg.h"
#include "core/echotoss.h"
#include "core/profile.h"
#include "core/settings.h"
#include "core/squish_cfg.h"
#include "fenrix32.h"

namespace ruxo {

// Clears the list first, so a missing INI handle, an absent Count, or a Count that is not exactly
// 2 bytes leaves no queries. Keys that cannot be read are skipped, so the list can be shorter than
// Count; the loop also stops at kMaxQueries.
void ReadQueryDefinitions() {
    g_settings.queries.clear();
    HINI ini = g_hiniRuxo;
    if (!ini) return;
    std::uint16_t count = 0;
    std::uint32_t size = sizeof count;
    if (!PrfQueryProfileData(ini, "Queries", "Count", &count, &size) || size != sizeof count)
        return;
    for (int i = 0; i < count && i < kMaxQueries; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "#%d", i);
        SavedQuery query{};
        size = sizeof query;
        if (PrfQueryProfileData(ini, "Queries", key, &query, &size)) {
            // Stored bytes may lack a terminator, so the last byte of the name is forced to zero.
            query.name[sizeof query.name - 1] = 0;
            if (query.criteriaCount > 20) query.criteriaCount = 20;
            g_settings.queries.push_back(query);
        }
    }
}

namespace {

// The crashmail configuration: lines it could not use are named like the
// skipped entries of a Squish.Cfg; its sysop becomes the user name when the
// settings have none.
void LoadCrashmailAreas() {
    // A failed read and each unusable line both end up in the same skipped list as Squish.Cfg
    // problems. The problem strings are moved out of load, which is discarded afterwards.
    CrashmailLoad load;
    const Status read = ParseCrashmailCfg(g_settings.crashmailPath, &load);
    ConfigParseContext& ctx = ParseContext();
    if (!read.ok()) ctx.skipped.push_back(read.message());
    for (std::string& p : load.problems) ctx.skipped.push_back(std::move(p));
    // The sysop only fills in when no user name exists. userNamesChanged is set so the new name is
    // treated as changed.
    if (g_settings.userNameCount == 0 && !load.sysop.empty()) {
        CopyField(g_settings.userNames[0].name, sizeof g_settings.userNames[0].name, load.sysop);
        g_settings.userNameCount = 1;
        g_settings.userNamesChanged = true;
    }
}

}  // namespace

// Queries and the area cache are read before parsing so that MergeAreaCache can apply cached data
// to the freshly parsed areas. The status callback may be empty and is checked before each call.
void LoadAreaConfig(const AreaLoadStatus& status) {
    if (status) status(kStatusReadingConfig);
    ReadQueryDefinitions();
    ReadAreaCache();

    ConfigParseContext& ctx = ParseContext();
    // An unset Squish.Cfg path becomes an empty string in the parse context.
    ctx.squish_cfg_path = g_settings.squishCfgPath.value_or(std::string());
    ctx.areas_bbs_path.clear();
    ctx.remap.clear();
    // The loop is bounded by both the stored count and kMaxDriveRemaps. strnlen is used because
    // the from and to fields need not be terminated.
    for (int i = 0; i < g_settings.driveRemapCount && i < kMaxDriveRemaps; ++i) {
        const DriveRemap& pair = g_settings.driveRemaps[static_cast<std::size_t>(i)];
        ctx.remap.push_back({std::string(pair.from, strnlen(pair.from, sizeof pair.from)),
                             std::string(pair.to, strnlen(pair.to, sizeof pair.to))});
    }
    // Cleared before either branch so a value from an earlier run never survives. The crashmail
    // branch leaves it empty.
    g_settings.areasBbsPath = std::string();
    ResetConfigParser();
    if (g_settings.areaSource == static_cast<int>(AreaSource::Crashmail)) {
        LoadCrashmailAreas();
    } else {
        ParseSquishCfg(ctx.squish_cfg_path);
        g_settings.areasBbsPath = ctx.areas_bbs_path;
    }

    if (status) status(kStatusConfigParsed);
    // Merge, then free the cache, then mark it dirty, so the merged table counts as unsaved.
    MergeAreaCache(CachedAreas());
    FreeAreaCache();
    SetAreaCacheDirty(true);
    // An empty stored origin is treated like a missing one and replaced with kLostOrigin.
    if (!HasDefaultOrigin() || DefaultOrigin().empty()) SetDefaultOrigin(kLostOrigin);
    // The configured default zone, or that of the main address.
    if (g_settings.config1.defaultZone == 0 && AkaCount() > 0)
        g_settings.config1.defaultZone = AkaAt(0)->zone;
    if (status) status(kStatusCacheMerged);
}

}  // namespace ruxo
