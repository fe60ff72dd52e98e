// Finding text in the read view: each visible line is matched against the
// wildcard pattern "*text*", letters without regard to case, in order.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "access/open_message.h"

namespace ruxo {

// Index of the first line at or after `from` that contains `text`; none when
// no line does, when `text` is empty or when `from` is beyond the lines.
std::optional<std::size_t> FindLine(const std::vector<TextLine*>& lines, std::string_view text,
                                    std::size_t from = 0);

}  // namespace ruxo
