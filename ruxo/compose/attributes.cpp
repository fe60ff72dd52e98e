/*
 * Converts message attribute bits to and from their upper-case names, and to and from the check
 * boxes of the message window. Text conversion walks kAttributeNames and box conversion walks
 * kAttributeBoxes, so either table's order sets the order of output and read-back. The sent box is
 * the one box whose check and label come from more than one bit.
 */
#include "compose/attributes.h"

#include <cstring>

namespace ruxo {

std::string AttributesToText(std::uint32_t attributes) {
    std::string out;
    // Walks the name table rather than the bits, so the output follows table order and bits
    // without a name (received, scanned, anything above 0x8000 except scanned) add nothing.
    for (const auto& n : kAttributeNames) {
        if (attributes & n.bit) {
            out += n.name;
            // Two spaces after every name, including the last; TextToAttributes accepts a trailing
            // space as a word end, so the output reads back to the same named bits.
            out += "  ";
        }
    }
    return out;
}

std::uint32_t TextToAttributes(std::string_view text) {
    std::uint32_t attributes = 0;
    for (const auto& n : kAttributeNames) {
        const std::string_view name = n.name;
        // Searches every occurrence, restarting one past the last hit, because the first hit may
        // sit inside a longer word: in "KSENT SENT" the search for "SENT" first lands inside
        // "KSENT", fails the start check, and then finds the second word.
        for (std::size_t pos = text.find(name); pos != std::string_view::npos;
             pos = text.find(name, pos + 1)) {
            // Only a space counts as a separator, so "PRIV,CRASH" yields neither name.
            const bool starts_word = pos == 0 || text[pos - 1] == ' ';
            const std::size_t end = pos + name.size();
            // The end of the text ends a word too, so that the last name of
            // "PRIV KSENT" is not lost.
            const bool ends_word = end == text.size() || text[end] == ' ';
            if (starts_word && ends_word) {
                attributes |= n.bit;
                // One whole-word match sets the bit; further occurrences cannot change the result.
                break;
            }
        }
    }
    return attributes;
}

bool AttributeBoxState::Checked(int box_id) const {
    for (std::size_t i = 0; i < std::size(kAttributeBoxes); ++i) {
        // Box ids map to an index into checked by position in kAttributeBoxes.
        if (kAttributeBoxes[i].id == box_id) return checked[i];
    }
    // An id not in the table reads as unchecked rather than failing.
    return false;
}

AttributeBoxState AttributeBoxesFor(std::uint32_t attributes) {
    AttributeBoxState state;
    for (std::size_t i = 0; i < std::size(kAttributeBoxes); ++i) {
        const auto& box = kAttributeBoxes[i];
        if (box.id == kBoxSent) {
            // The sent box shows checked for received, sent or scanned, so its label can name
            // whichever of the three applies.
            state.checked[i] = (attributes & (kAttrReceived | kAttrSent | kAttrScanned)) != 0;
        } else {
            state.checked[i] = (attributes & box.bit) != 0;
        }
    }
    // Received takes precedence over scanned and scanned over sent; with only sent or none of the
    // three, the label stays "Sent".
    if (attributes & kAttrReceived) {
        state.sent_text = "Recvd";
    } else if (attributes & kAttrScanned) {
        state.sent_text = "Scnd";
    } else {
        state.sent_text = "Sent";
    }
    return state;
}

std::uint32_t AttributesFromBoxes(const AttributeBoxState& state) {
    std::uint32_t attributes = 0;
    for (std::size_t i = 0; i < std::size(kAttributeBoxes); ++i) {
        // The sent box reads back only as kAttrSent, so received or scanned shown in it becomes
        // sent.
        if (state.checked[i]) attributes |= kAttributeBoxes[i].bit;
    }
    return attributes;
}

}  // namespace ruxo
