// Message attribute bits, their names (as Rexx scripts read and write them)
// and the mapping between the bits and the attribute check boxes of the
// message window.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ruxo {

inline constexpr std::uint32_t kAttrPrivate = 0x0001;
inline constexpr std::uint32_t kAttrCrash = 0x0002;
inline constexpr std::uint32_t kAttrReceived = 0x0004;
inline constexpr std::uint32_t kAttrSent = 0x0008;
inline constexpr std::uint32_t kAttrFileAttached = 0x0010;
inline constexpr std::uint32_t kAttrInTransit = 0x0020;
inline constexpr std::uint32_t kAttrOrphan = 0x0040;
inline constexpr std::uint32_t kAttrKillSent = 0x0080;
inline constexpr std::uint32_t kAttrLocal = 0x0100;
inline constexpr std::uint32_t kAttrHold = 0x0200;
inline constexpr std::uint32_t kAttrReadMarker = 0x0400;  // "XX2"
inline constexpr std::uint32_t kAttrFileRequest = 0x0800;
inline constexpr std::uint32_t kAttrReceiptRequest = 0x1000;
inline constexpr std::uint32_t kAttrReceipt = 0x2000;
inline constexpr std::uint32_t kAttrAuditRequest = 0x4000;
inline constexpr std::uint32_t kAttrUpdateRequest = 0x8000;
inline constexpr std::uint32_t kAttrScanned = 0x00010000;

struct AttributeName {
    std::uint32_t bit;
    const char* name;
};

// The fifteen named bits in table order (received and scanned have no name).
inline constexpr AttributeName kAttributeNames[] = {
    {kAttrPrivate, "PRIV"},         {kAttrCrash, "CRASH"},      {kAttrSent, "SENT"},
    {kAttrFileAttached, "FATTACH"}, {kAttrInTransit, "FWD"},    {kAttrOrphan, "ORPHAN"},
    {kAttrKillSent, "KSENT"},       {kAttrLocal, "LOCAL"},      {kAttrHold, "HOLD"},
    {kAttrReadMarker, "XX2"},       {kAttrFileRequest, "FREQ"}, {kAttrReceiptRequest, "RREQ"},
    {kAttrReceipt, "RCPT"},         {kAttrAuditRequest, "ARQ"}, {kAttrUpdateRequest, "URQ"},
};

// Names of the set bits in table order, each followed by two spaces; empty
// when no named bit is set.
std::string AttributesToText(std::uint32_t attributes);

// Each name that stands in the text as a whole word (at the start or after a
// space, and followed by a space or the end) sets its bit; everything else,
// including the case-different "priv", is ignored.
std::uint32_t TextToAttributes(std::string_view text);

// Check-box identifiers of the message window.
inline constexpr int kBoxPrivate = 2258;
inline constexpr int kBoxCrash = 2251;
inline constexpr int kBoxSent = 2257;
inline constexpr int kBoxFileAttached = 2252;
inline constexpr int kBoxKillSent = 2255;
inline constexpr int kBoxLocal = 2256;
inline constexpr int kBoxHold = 2254;
inline constexpr int kBoxFileRequest = 2253;
inline constexpr int kBoxUpdateRequest = 2269;

// One check box and the bit it reads back as.
struct AttributeBox {
    int id;
    std::uint32_t bit;
};

// The nine boxes in the order they are read back.
inline constexpr AttributeBox kAttributeBoxes[] = {
    {kBoxPrivate, kAttrPrivate},
    {kBoxCrash, kAttrCrash},
    {kBoxSent, kAttrSent},
    {kBoxFileAttached, kAttrFileAttached},
    {kBoxKillSent, kAttrKillSent},
    {kBoxLocal, kAttrLocal},
    {kBoxHold, kAttrHold},
    {kBoxFileRequest, kAttrFileRequest},
    {kBoxUpdateRequest, kAttrUpdateRequest},
};

// State of the nine boxes, indexed like kAttributeBoxes, and the text of the
// sent box, which shows "Recvd", "Sent" or "Scnd".
struct AttributeBoxState {
    bool checked[9] = {};
    const char* sent_text = "Sent";

    bool Checked(int box_id) const;
};

// What the boxes show for these attributes.
AttributeBoxState AttributeBoxesFor(std::uint32_t attributes);

// The attributes the checked boxes stand for (the sent box gives the sent
// bit, never received or scanned).
std::uint32_t AttributesFromBoxes(const AttributeBoxState& state);

}  // namespace ruxo
