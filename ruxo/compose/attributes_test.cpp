/*
 * Table-driven checks of the attribute name conversions in both directions, their round trip over
 * each named bit, the sent box's label and check for the received, scanned and sent combinations,
 * and the box-to-bit mapping. The box test uses literal ids and bit values, so a changed constant
 * in the header fails here rather than going unnoticed.
 */
#include "compose/attributes.h"

#include <gtest/gtest.h>

namespace ruxo {
namespace {

// 0x0081 is private plus kill-sent, giving the names in table order; 0xFFFFFFFF gives all fifteen
// names while the unnamed received and scanned bits vanish.
TEST(Attributes, ToText) {
    struct Case {
        std::uint32_t attributes;
        const char* text;
    } cases[] = {
        {0x0081, "PRIV  KSENT  "},
        {0, ""},
        {kAttrReceived | kAttrScanned, ""},  // bits without a name
        {0xFFFFFFFF,
         "PRIV  CRASH  SENT  FATTACH  FWD  ORPHAN  KSENT  LOCAL  HOLD  XX2  FREQ  RREQ  "
         "RCPT  ARQ  URQ  "},
        {kAttrReadMarker | kAttrUpdateRequest, "XX2  URQ  "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AttributesToText(c.attributes), c.text) << std::hex << c.attributes;
    }
}

// "PRIV  KSENT  " gives 0x0081 and no sent bit, since the "SENT" inside "KSENT" is not preceded by
// a space.
TEST(Attributes, FromText) {
    struct Case {
        const char* text;
        std::uint32_t attributes;
    } cases[] = {
        {"PRIV  KSENT  ", 0x0081},  // no sent bit from KSENT
        {"SENT ", kAttrSent},
        {"KSENT", kAttrKillSent},  // name at the very end
        {"PRIV KSENT", 0x0081},
        {"priv crash ", 0},       // names are upper case
        {"PRIVATE CRASHED ", 0},  // no partial words
        {"XPRIV ", 0},
        {"PRIV,CRASH ", 0},  // "," neither ends nor starts a word
        {"", 0},
        {"  HOLD   FREQ  junk URQ ", kAttrHold | kAttrFileRequest | kAttrUpdateRequest},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextToAttributes(c.text), c.attributes) << '"' << c.text << '"';
    }
}

// Converts each named bit alone and then all bits together; the combined result must equal the OR
// of the table's bits, so unnamed bits are dropped and none is added.
TEST(Attributes, RoundTripOfEveryNamedBit) {
    std::uint32_t all = 0;
    for (const auto& n : kAttributeNames) {
        EXPECT_EQ(TextToAttributes(AttributesToText(n.bit)), n.bit) << n.name;
        all |= n.bit;
    }
    EXPECT_EQ(TextToAttributes(AttributesToText(0xFFFFFFFF)), all);
}

// Cases cover the label precedence: received beats scanned, scanned beats sent, and no bit leaves
// the "Sent" label with the box unchecked.
TEST(Attributes, SentBoxTextAndCheck) {
    struct Case {
        std::uint32_t attributes;
        const char* text;
        bool checked;
    } cases[] = {
        {kAttrReceived, "Recvd", true},
        {kAttrReceived | kAttrScanned, "Recvd", true},
        {kAttrScanned, "Scnd", true},
        {kAttrSent, "Sent", true},
        {0, "Sent", false},
        {kAttrSent | kAttrScanned, "Scnd", true},
    };
    for (const auto& c : cases) {
        const auto state = AttributeBoxesFor(c.attributes);
        EXPECT_STREQ(state.sent_text, c.text) << std::hex << c.attributes;
        EXPECT_EQ(state.Checked(kBoxSent), c.checked) << std::hex << c.attributes;
    }
}

// Eight of the nine boxes with their ids and bits written out; each must check only its own box
// and read back to its own bit. The sent box is covered by the received case below.
TEST(Attributes, BoxesMapToTheirBits) {
    const struct {
        int box;
        std::uint32_t bit;
    } map[] = {
        {2258, 0x0001}, {2251, 0x0002}, {2252, 0x0010}, {2253, 0x0800},
        {2269, 0x8000}, {2256, 0x0100}, {2255, 0x0080}, {2254, 0x0200},
    };
    for (const auto& m : map) {
        const auto state = AttributeBoxesFor(m.bit);
        for (const auto& box : kAttributeBoxes) {
            EXPECT_EQ(state.Checked(box.id), box.id == m.box) << m.box << " vs " << box.id;
        }
        EXPECT_EQ(AttributesFromBoxes(state), m.bit) << m.box;
    }
    // Reading back never yields received, scanned or unshown bits.
    const auto received = AttributeBoxesFor(kAttrReceived | kAttrScanned | kAttrInTransit);
    EXPECT_EQ(AttributesFromBoxes(received), kAttrSent);
    // 4711 is no box id, so Checked falls through to false.
    EXPECT_FALSE(AttributeBoxesFor(0).Checked(4711));
}

}  // namespace
}  // namespace ruxo
