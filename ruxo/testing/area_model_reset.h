// Empties the process-wide tables of the area model (areas, akas, origin,
// parser state, area cache, drive mapping): the start of each test and each
// fuzz input. No test framework here, so the fuzzers can use it too.
#pragma once

#include "core/area_cache.h"
#include "core/area_record.h"
#include "core/dos_path.h"
#include "core/echotoss.h"
#include "core/net_address.h"
#include "core/squish_cfg.h"

namespace ruxo::test {

inline void ResetAreaModel() {
    ClearAreaTable();
    ClearAkaTable();
    ClearDefaultOrigin();
    ResetConfigParser();
    ParseContext() = ConfigParseContext{};
    SetMainZone(0);
    ResetEchotossExitBits();
    FreeAreaCache();
    ClearDriveDirectories();
    SetAreaCacheDirty(false);
}

}  // namespace ruxo::test
