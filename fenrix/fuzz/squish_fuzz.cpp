// libFuzzer target: arbitrary bytes as a Squish base. The input is
// [u16 index length][index file bytes][data file bytes]; every operation of
// the library runs over the base (reads, steps, id look-ups, lock, create,
// replace, kill). Only crashes, hangs and sanitizer reports count.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sq_exercise.h"

namespace {

std::string g_base;

bool WriteWhole(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/fenrix_fuzz_XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    g_base = std::string(dir) + "/base";
    FenrixInit init{};
    init.default_zone = 2;
    MsgOpenApi(&init);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    size_t index_len = static_cast<size_t>(data[0] | (data[1] << 8));
    data += 2;
    size -= 2;
    if (index_len > size) index_len = size;
    if (!WriteWhole(g_base + ".sqi", data, index_len) ||
        !WriteWhole(g_base + ".sqd", data + index_len, size - index_len))
        std::abort();
    if (sqexercise::ExerciseBase(g_base.c_str()) != 0) std::abort();  // undefined error code
    return 0;
}
