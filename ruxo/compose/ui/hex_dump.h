#pragma once
// The text-layout operations the message window uses, in the form the
// window needs them.
#include <array>
#include <string_view>

#include "access/open_message.h"

namespace ruxo {

// Searching: "*text*" against a line, letters without regard to case.
bool LineMatchesSearch(std::string_view line, std::string_view text);

}  // namespace ruxo

#include <cstdint>
#include <string>
#include <vector>

namespace ruxo {
// Lines of the hexadecimal dump of the header-information dialog.
std::vector<std::string> HexDumpLines(const std::uint8_t* data, std::size_t size);
}  // namespace ruxo
