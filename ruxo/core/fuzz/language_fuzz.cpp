// libFuzzer target: arbitrary bytes as the language file. What parses is
// read back through the lookups for every id it holds; menus are walked to
// the bottom.
#include <cstdint>
#include <string_view>

#include "core/fuzz/fuzz_files.h"
#include "core/language.h"

using namespace ruxo;

namespace {

std::size_t Walk(const std::vector<MenuEntry>& entries, int depth) {
    fuzz::Check(depth < 64);
    std::size_t n = entries.size();
    for (const MenuEntry& e : entries) n += Walk(e.children, depth + 1);
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    LanguageResources res;
    Status st = ParseLanguage(std::string_view(reinterpret_cast<const char*>(data), size), res);
    if (!st.ok()) return 0;
    for (const auto& [id, text] : res.strings) fuzz::Check(&LanguageString(res, id) == &text);
    for (const auto& [id, menu] : res.menus) {
        fuzz::Check(LanguageMenu(res, id) == &menu);
        Walk(menu, 0);
    }
    for (const auto& [id, labels] : res.dialogs) fuzz::Check(LanguageDialog(res, id) == &labels);
    return 0;
}
