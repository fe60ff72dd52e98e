// The per-area setting commands of the area configuration page's pop-up menu.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "access/text_sets.h"

namespace ruxo {

// Commands of the area configuration page's pop-up menu.
inline constexpr std::uint16_t kCmdAreaNameFirst = 2721;  // .. 2739: name index
inline constexpr std::uint16_t kCmdAreaNameLast = 2739;
inline constexpr std::uint16_t kCmdAreaAkaFirst = 2741;  // .. 2759: aka index
inline constexpr std::uint16_t kCmdAreaAkaLast = 2759;
inline constexpr std::uint16_t kCmdCharsetIbmPc = 2761;
inline constexpr std::uint16_t kCmdCharsetAscii = 2762;
inline constexpr std::uint16_t kCmdCharsetLatin1 = 2763;
inline constexpr std::uint16_t kCmdCharsetMac = 2764;  // and any other up to 2769
inline constexpr std::uint16_t kCmdCharsetLast = 2769;
// The other sets an area can be given: this base plus the value of the
// area's charset bits shifted down (CP866, stored as 0x300, is 2853); the
// four old sets keep their commands above.
inline constexpr std::uint16_t kCmdAreaSetBase = 2850;
inline constexpr std::uint16_t kCmdAreaSetFirst = kCmdAreaSetBase + 1;
inline constexpr std::uint16_t kCmdAreaSetLast = kCmdAreaSetBase + 15;
// The command that gives an area `set` (one of AreaTextSets()).
std::uint16_t AreaSetCommand(TextSet set);
inline constexpr std::uint16_t kCmdKeyRemapOn = 2771;
inline constexpr std::uint16_t kCmdKeyRemapOff = 2772;
inline constexpr std::uint16_t kCmdDeleteOrigin = 2773;

// Applies one command to every listed area (indexes out of range are
// skipped); `refresh` is called for each area handled. Every command but
// 2773 sets the area-cache dirty flag. False for a command outside the page's
// set.
bool ApplyAreaCommand(std::uint16_t command, const std::vector<std::size_t>& areas,
                      const std::function<void(std::size_t)>& refresh = {});

}  // namespace ruxo
