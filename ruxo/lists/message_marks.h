#pragma once
// Status marks of a message in the message list and the thread tree: from
// me, to me, read, watched sender/recipient/subject; and the status bitmap
// that the marks and the read state choose.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fenrix32.h"

namespace ruxo {

inline constexpr std::uint8_t kMarkFromMe = 0x01;
inline constexpr std::uint8_t kMarkToMe = 0x02;
inline constexpr std::uint8_t kMarkRead = 0x04;
inline constexpr std::uint8_t kMarkSenderWatched = 0x08;
inline constexpr std::uint8_t kMarkRecipientWatched = 0x10;
inline constexpr std::uint8_t kMarkSubjectWatched = 0x20;
inline constexpr std::uint8_t kMarkWatched = 0x38;

// The read-marker attribute mask by default (the XX2 bit).
inline constexpr std::uint32_t kDefaultReadMask = 0x400;

// What marks are computed from: the user's names, the watch words and the
// read-marker mask of the settings.
struct MarkRules {
    std::vector<std::string> names;
    std::vector<std::string> watch_words;
    std::uint32_t read_mask = kDefaultReadMask;
};

// Marks of a plain-list entry: names compared whole, watch words as
// substrings, both ignoring case; read when the attributes meet the mask.
std::uint8_t PlainListMarks(const MessageHeader& header, const MarkRules& rules);

// Marks of a tree record: per name, to me when the recipient equals it, else
// from me when the sender equals it; all three watch bits when sender,
// recipient or subject equals a watch word. No read mark.
std::uint8_t TreeRecordMarks(std::string_view from, std::string_view to, std::string_view subject,
                             const MarkRules& rules);

// Resource id of the status bitmap for marks and read state.
int StatusBitmapId(std::uint8_t marks, bool read);

// Colours of the from, to and subject columns of the plain list.
enum class TextColour { Normal, Red, Blue };
TextColour FromColour(std::uint8_t marks);
TextColour ToColour(std::uint8_t marks);
TextColour SubjectColour(std::uint8_t marks);

}  // namespace ruxo
