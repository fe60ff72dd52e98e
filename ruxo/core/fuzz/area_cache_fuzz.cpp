// libFuzzer target: the area cache. The input is two profile images cut
// apart by a "\n--8<--\n" line: RUXO.INI (the count, akas and origin) and
// SQUISH.INI (one record per area). Both are read and merged into a small
// area table; the merged records must keep their fixed fields terminated and
// point at an aka of the table.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/area_cache.h"
#include "core/area_record.h"
#include "core/fuzz/fuzz_files.h"
#include "core/profile.h"
#include "core/settings.h"
#include "core/squish_cfg.h"
#include "testing/area_model_reset.h"

using namespace ruxo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& dir = fuzz::ScratchDir();
    auto parts = fuzz::SplitParts(std::string_view(reinterpret_cast<const char*>(data), size), 2);
    fuzz::WriteWhole(dir + "RUXO.INI", parts[0]);
    fuzz::WriteWhole(dir + "SQUISH.INI", parts[1]);

    test::ResetAreaModel();
    SetAreaCacheDirectory(dir);
    g_hiniRuxo = PrfOpenProfile(dir + "RUXO.INI");
    if (!g_hiniRuxo) return 0;
    ReadAreaCache();
    AddConfigArea("NETMAIL /n/netmail", 0, KIND_NET);
    AddConfigArea("FIDO.TEST /e/fidotest -$", TYPE_ECHO, KIND_ECHO);
    AddConfigArea("LOCAL /l/local -$", 0, KIND_LOCAL);
    MergeAreaCache(CachedAreas());
    for (std::size_t i = 0; i < AreaCount(); ++i) {
        const AreaRecord* a = AreaAt(i);
        fuzz::Check(std::memchr(a->tag, 0, sizeof a->tag) != nullptr);
        fuzz::Check(std::memchr(a->base_path, 0, sizeof a->base_path) != nullptr);
        fuzz::Check(std::memchr(a->description, 0, sizeof a->description) != nullptr);
        fuzz::Check(a->aka_index == 0 || a->aka_index < AkaCount());
    }
    FreeAreaCache();
    PrfCloseProfile(g_hiniRuxo);
    g_hiniRuxo = nullptr;
    return 0;
}
