// libFuzzer target: arbitrary bytes as a profile file. The image is parsed;
// what parses must serialise and parse back to the same applications, keys
// and values. The same bytes are then opened as a file and every value read
// through the profile calls.
#include <cstdint>
#include <string>
#include <vector>

#include "core/fuzz/fuzz_files.h"
#include "core/profile.h"

using namespace ruxo;

namespace {

bool Same(const std::vector<PrfAppData>& a, const std::vector<PrfAppData>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].name != b[i].name || a[i].keys.size() != b[i].keys.size()) return false;
        for (std::size_t k = 0; k < a[i].keys.size(); ++k) {
            if (a[i].keys[k].name != b[i].keys[k].name) return false;
            if (a[i].keys[k].value != b[i].keys[k].value) return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string image(reinterpret_cast<const char*>(data), size);
    std::vector<PrfAppData> apps;
    std::string reason;
    if (PrfParse(image, &apps, &reason)) {
        std::vector<PrfAppData> again;
        fuzz::Check(PrfParse(PrfSerialize(apps), &again, &reason));
        fuzz::Check(Same(apps, again));
    } else {
        fuzz::Check(!reason.empty());
    }

    const std::string path = fuzz::ScratchDir() + "FUZZ.INI";
    fuzz::WriteWhole(path, image);
    std::string error;
    HINI h = PrfOpenProfile(path, &error);
    if (!h) return 0;
    for (const std::string& app : PrfApplications(h)) {
        for (const std::string& key : PrfKeys(h, app)) {
            std::string value;
            fuzz::Check(PrfGet(h, app, key, &value));
            // The C calls see names up to their first NUL only.
            if (app.find('\0') != std::string::npos || key.find('\0') != std::string::npos)
                continue;
            std::uint32_t length = 0;
            fuzz::Check(PrfQueryProfileSize(h, app.c_str(), key.c_str(), &length));
            char buf[64];
            PrfQueryProfileString(h, app.c_str(), key.c_str(), "", buf, sizeof buf);
        }
    }
    PrfCloseProfile(h);
    return 0;
}
