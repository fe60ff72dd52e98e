// libFuzzer target: the side files of a Squish area and of a *.MSG area.
// The input is [u16 user number][file bytes]; the bytes become each side
// file in turn and are read back. Then a last-read value is written for the
// user: it must read back, and every other user's entry must stay as it was.
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "access/side_files.h"
#include "core/fuzz/fuzz_files.h"
#include "core/little_endian.h"

using namespace ruxo;

namespace {

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

AreaRecord Area(const std::string& base, std::uint8_t type) {
    AreaRecord a{};
    std::memcpy(a.base_path, base.c_str(), std::min(base.size() + 1, sizeof a.base_path - 1));
    a.type = type;
    return a;
}

void CheckLastRead(const AreaRecord& area, std::uint16_t user, std::string_view bytes) {
    const bool squish = (area.type & TYPE_SQUISH) != 0;
    const std::string name = SideFileName(area, SideFile::LastRead, user);
    fuzz::WriteWhole(name, bytes);
    const std::size_t at = squish ? std::size_t{user} * 4 : 0;
    const std::size_t width = squish ? 4 : 2;
    std::uint32_t expected = 0;
    if (bytes.size() >= at + width) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        expected = squish ? GetLe32(p) : GetLe16(p);
    }
    fuzz::Check(ReadLastReadValue(area, user) == expected);

    const std::uint32_t value = 0x00C0FFEEu ^ user;
    fuzz::Check(WriteLastReadValue(area, user, value));
    fuzz::Check(ReadLastReadValue(area, user) == (squish ? value : (value & 0xFFFFu)));
    if (squish) {
        // Every byte outside the user's entry is kept; a gap before it is zeros.
        const std::string after = ReadWhole(name);
        fuzz::Check(after.size() == std::max(bytes.size(), at + 4));
        for (std::size_t i = 0; i < after.size(); ++i) {
            if (i >= at && i < at + 4) continue;
            fuzz::Check(after[i] == (i < bytes.size() ? bytes[i] : '\0'));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // Users up to 1023 keep the files small.
    const std::uint16_t user = GetLe16(data) & 0x3FF;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
    const std::string& dir = fuzz::ScratchDir();
    mkdir((dir + "msgarea").c_str(), 0700);

    for (const AreaRecord& area :
         {Area(dir + "sqarea", TYPE_SQUISH), Area(dir + "msgarea", TYPE_MSG)}) {
        CheckLastRead(area, user, bytes);

        fuzz::WriteWhole(SideFileName(area, SideFile::Bookmark, user), bytes);
        auto mark = ReadBookmark(area, user);
        fuzz::Check(mark.has_value() == (bytes.size() >= 4));

        fuzz::WriteWhole(SideFileName(area, SideFile::Origin, 0), bytes);
        auto origin = ReadOriginText(area);
        fuzz::Check(origin.has_value() && origin->size() <= kMaxOriginBytes);
        fuzz::Check(origin->find('\0') == std::string::npos);
    }
    return 0;
}
