// Helpers of the fuzz targets: a private scratch directory for the run and
// whole-file writes into it.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace ruxo::fuzz {

// A directory of this process's own, made once and kept for the run.
inline const std::string& ScratchDir() {
    static const std::string dir = [] {
        char pattern[] = "/tmp/ruxo-fuzz-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made) std::abort();
        return std::string(made) + "/";
    }();
    return dir;
}

inline void WriteWhole(const std::string& path, std::string_view bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
        std::abort();
    if (std::fclose(f) != 0) std::abort();
}

// A property the target checks failed: stop so that libFuzzer keeps the input.
inline void Check(bool ok) {
    if (!ok) std::abort();
}

// Splits the input into up to `count` parts at each "\n--8<--\n" line.
inline std::vector<std::string_view> SplitParts(std::string_view in, std::size_t count) {
    static constexpr std::string_view kCut = "\n--8<--\n";
    std::vector<std::string_view> parts;
    while (parts.size() + 1 < count) {
        std::size_t at = in.find(kCut);
        if (at == std::string_view::npos) break;
        parts.push_back(in.substr(0, at));
        in.remove_prefix(at + kCut.size());
    }
    parts.push_back(in);
    parts.resize(count);
    return parts;
}

}  // namespace ruxo::fuzz
