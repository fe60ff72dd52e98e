// Shared pieces of the library benchmarks: a monotonic clock in seconds and
// the run's scratch directory, made on first use (with the library opened
// for default zone 2) and removed, with the library closed, by the guard
// that main holds.
#pragma once

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "fenrix32.h"

namespace bench {

inline double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The directory <tmp>/<prefix><pid>; the prefix given first names it.
inline const std::filesystem::path& WorkDir(const char* prefix = "fenrix_bench_") {
    static const std::filesystem::path dir = [prefix] {
        namespace fs = std::filesystem;
        fs::path d = fs::temp_directory_path() / (prefix + std::to_string(getpid()));
        fs::remove_all(d);
        fs::create_directories(d);
        FenrixInit init{};
        init.default_zone = 2;
        MsgOpenApi(&init);
        return d;
    }();
    return dir;
}

struct Cleanup {
    ~Cleanup() {
        MsgCloseApi();
        std::filesystem::remove_all(WorkDir());
    }
};

}  // namespace bench
