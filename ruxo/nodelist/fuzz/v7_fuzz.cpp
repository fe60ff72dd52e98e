// libFuzzer target: arbitrary bytes as a compiled nodelist and as a plain
// nodelist. The input is [u16 index length][index bytes][data bytes]; the
// index part serves as address index and as name index. Address and name
// searches run over it; then the whole input is read as a plain list, the
// program's index is built from it and searched. Only crashes, hangs and
// sanitizer reports count.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "nodelist/plain_nodelist.h"
#include "nodelist/v7_reader.h"

namespace {

std::string g_dir;

bool WriteWhole(const std::string& path, const void* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

NetAddress Address(uint16_t z, uint16_t n, uint16_t f, uint16_t p) {
    NetAddress a{};
    a.zone = z;
    a.net = n;
    a.node = f;
    a.point = p;
    return a;
}

void Search(const ruxo::NodelistFile& index, const ruxo::NodelistFile& data,
            ruxo::NodeResultTable& table) {
    using namespace ruxo;
    const NetAddress addresses[] = {Address(2, 240, 5, 0), Address(0, 0, 0, 0),
                                    Address(65535, 65535, 65535, 65535)};
    for (const NetAddress& a : addresses)
        for (int mode : {0, kMatchToNode, kMatchZoneNet | kMatchSkipPoints})
            FindByAddress(index, data, a, mode, table, 0, {});
    for (const char* name : {"Smith, Joe", "a", "zzzz"})
        FindByName(index, data, name, table, 0, {});
    // Slots near the end of the table.
    FindByName(index, data, "", table, kMaxNodeResults - 2, {});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/ruxo_nodelist_fuzz_XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    g_dir = dir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace ruxo;
    static NodeResultTable table;
    if (size < 2) return 0;
    size_t indexLen = size_t(data[0] | (data[1] << 8));
    if (indexLen > size - 2) indexLen = size - 2;
    const std::string path = g_dir + "/input";
    if (!WriteWhole(path, data, size)) std::abort();
    NodelistFile index{path, 2, indexLen, {}, {}};
    NodelistFile records{path, 2 + indexLen, size - 2 - indexLen, {}, {}};
    Search(index, records, table);

    // The same bytes as a plain list.
    const std::string list = g_dir + "/NODELIST.001";
    if (!WriteWhole(list, data, size)) std::abort();
    PlainIndex plain;
    std::string error;
    if (EnsurePlainIndex(list, g_dir + "/index", &plain, &error)) {
        Search(plain.addressIndex, plain.data, table);
        Search(plain.nameIndex, plain.data, table);
    }
    return 0;
}
