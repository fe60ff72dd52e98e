// libFuzzer target: a crashmail configuration. The input is the prefs file;
// it must read without a crash, every area must keep its fixed fields
// terminated and name a JAM or *.MSG base, its aka within the aka table, and
// every skipped line must be named with the file.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/area_record.h"
#include "core/crashmail_cfg.h"
#include "core/fuzz/fuzz_files.h"
#include "testing/area_model_reset.h"

using namespace ruxo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::ScratchDir() + "crashmail.prefs";
    fuzz::WriteWhole(path, std::string_view(reinterpret_cast<const char*>(data), size));
    test::ResetAreaModel();
    CrashmailLoad load;
    fuzz::Check(ParseCrashmailCfg(path, &load).ok());
    fuzz::Check(load.areas == static_cast<int>(AreaCount()));
    for (std::size_t i = 0; i < AreaCount(); ++i) {
        const AreaRecord* a = AreaAt(i);
        fuzz::Check(std::memchr(a->tag, 0, sizeof a->tag) != nullptr && a->tag[0] != '\0');
        fuzz::Check(std::memchr(a->base_path, 0, sizeof a->base_path) != nullptr);
        fuzz::Check(std::memchr(a->description, 0, sizeof a->description) != nullptr);
        fuzz::Check((a->type & (TYPE_JAM | TYPE_MSG)) != 0);
        fuzz::Check(AkaAt(a->aka_index) != nullptr);
    }
    for (const std::string& p : load.problems) fuzz::Check(p.rfind(path + ", line ", 0) == 0);
    return 0;
}
