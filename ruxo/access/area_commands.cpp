/*
 * Converts between text sets and menu command numbers, and applies an area menu command to a list
 * of area records. AreaSetCommand gives each text set its command: four sets have fixed commands,
 * and the rest are offsets from kCmdAreaSetBase. ApplyAreaCommand first decodes the command number
 * into one operation, then applies it to each listed area, calls refresh for each one, and marks
 * the area cache dirty for every change made to a record. Deleting the origin file removes a side
 * file instead and leaves the cache flag alone.
 */
#include "access/area_commands.h"

#include <cstdio>
#include <string>

#include "access/side_files.h"
#include "core/area_cache.h"
#include "core/area_record.h"
#include "core/echotoss.h"

namespace ruxo {

std::uint16_t AreaSetCommand(TextSet set) {
    switch (set) {
        case TextSet::Cp437: return kCmdCharsetIbmPc;
        case TextSet::Ascii: return kCmdCharsetAscii;
        case TextSet::Iso8859_1: return kCmdCharsetLatin1;
        case TextSet::Mac: return kCmdCharsetMac;
        default: break;
    }
    // A set without a fixed command uses its area code. Its upper byte is added to the base, so a
    // code of 0x0300 would give kCmdAreaSetBase + 3. A code of 0 gives 0, meaning no command.
    const std::uint32_t code = AreaSetCode(set);
    return code == 0 ? 0 : static_cast<std::uint16_t>(kCmdAreaSetBase + (code >> 8));
}

bool ApplyAreaCommand(std::uint16_t command, const std::vector<std::size_t>& areas,
                      const std::function<void(std::size_t)>& refresh) {
    enum class Op { Name, Aka, Charset, KeyRemapOn, KeyRemapOff, DeleteOrigin };
    Op op;
    std::uint32_t charset = 0;
    std::uint16_t value = 0;
    // Ranged commands carry their argument as the offset from the first command of the range. The
    // last command of the name range, for example, gives value Last - First.
    if (command >= kCmdAreaNameFirst && command <= kCmdAreaNameLast) {
        op = Op::Name;
        value = static_cast<std::uint16_t>(command - kCmdAreaNameFirst);
    } else if (command >= kCmdAreaAkaFirst && command <= kCmdAreaAkaLast) {
        op = Op::Aka;
        value = static_cast<std::uint16_t>(command - kCmdAreaAkaFirst);
    } else if (command >= kCmdCharsetIbmPc && command <= kCmdCharsetLast) {
        op = Op::Charset;
        // Every command in the fixed range other than the first three maps to the Mac set.
        charset = command == kCmdCharsetIbmPc    ? CHARSET_IBMPC
                  : command == kCmdCharsetAscii  ? CHARSET_ASCII
                  : command == kCmdCharsetLatin1 ? CHARSET_LATIN1
                                                 : CHARSET_MAC;
    } else if (command >= kCmdAreaSetFirst && command <= kCmdAreaSetLast) {
        op = Op::Charset;
        // This reverses AreaSetCommand: offset 3 becomes code 0x0300. A code with no known set
        // returns false before any area is touched.
        charset = static_cast<std::uint32_t>(command - kCmdAreaSetBase) << 8;
        // Only values the area reader knows a set for.
        if (TextSetOfAreaCode(charset) == TextSet::None) return false;
    } else if (command == kCmdKeyRemapOn) {
        op = Op::KeyRemapOn;
    } else if (command == kCmdKeyRemapOff) {
        op = Op::KeyRemapOff;
    } else if (command == kCmdDeleteOrigin) {
        op = Op::DeleteOrigin;
    } else {
        // Unknown commands change nothing and report false, so the caller can tell that the
        // command was not handled.
        return false;
    }

    for (std::size_t index : areas) {
        AreaRecord* area = AreaAt(index);
        // An index with no record is skipped. It gets no refresh and does not mark the cache.
        if (!area) continue;
        switch (op) {
            case Op::Name: area->name_index = value; break;
            case Op::Aka: area->aka_index = value; break;
            case Op::Charset: UpdateAreaFlags(index, AREA_CHARSET_MASK, charset); break;
            case Op::KeyRemapOn: UpdateAreaFlags(index, 0, AREA_KEYREMAP); break;
            case Op::KeyRemapOff: UpdateAreaFlags(index, AREA_KEYREMAP, 0); break;
            case Op::DeleteOrigin: {
                const std::string path = SideFileName(index, SideFile::Origin);
                // An area with no origin file name is skipped, and a failed remove is ignored.
                if (!path.empty()) std::remove(path.c_str());
                break;
            }
        }
        if (refresh) refresh(index);
        if (op != Op::DeleteOrigin) SetAreaCacheDirty(true);
    }
    return true;
}

}  // namespace ruxo
