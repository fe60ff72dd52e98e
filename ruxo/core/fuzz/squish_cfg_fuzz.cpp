// libFuzzer target: the tosser's configuration. The input holds up to four
// files cut apart by "\n--8<--\n" lines: SQUISH.CFG, INC1.CFG, INC2.CFG and
// AREAS.BBS, written into a scratch directory; the first is parsed with
// everything it includes. Every area read must keep its fixed fields
// terminated, and its aka and the aka table within bounds.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/area_record.h"
#include "core/fuzz/fuzz_files.h"
#include "core/squish_cfg.h"
#include "testing/area_model_reset.h"

using namespace ruxo;

namespace {

bool Terminated(const char* field, std::size_t size) {
    return std::memchr(field, 0, size) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const char* const kNames[] = {"SQUISH.CFG", "INC1.CFG", "INC2.CFG", "AREAS.BBS"};
    const std::string& dir = fuzz::ScratchDir();
    auto parts = fuzz::SplitParts(std::string_view(reinterpret_cast<const char*>(data), size), 4);
    for (std::size_t i = 0; i < parts.size(); ++i) fuzz::WriteWhole(dir + kNames[i], parts[i]);

    test::ResetAreaModel();
    ParseContext().squish_cfg_path = dir + kNames[0];
    ParseContext().remap = {{"C:", "D:"}};
    fuzz::Check(ParseSquishCfg(dir + kNames[0]));

    for (std::size_t i = 0; i < AreaCount(); ++i) {
        const AreaRecord* a = AreaAt(i);
        fuzz::Check(a != nullptr);
        fuzz::Check(Terminated(a->tag, sizeof a->tag));
        fuzz::Check(Terminated(a->base_path, sizeof a->base_path));
        fuzz::Check(Terminated(a->description, sizeof a->description));
    }
    fuzz::Check(AreaAt(AreaCount()) == nullptr);
    for (std::size_t i = 0; i < AkaCount(); ++i) fuzz::Check(AkaAt(i) != nullptr);
    return 0;
}
