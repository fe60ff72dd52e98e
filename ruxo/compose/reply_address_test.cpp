/*
 * Checks ReplyAddressesOf and ReplyAddressLabel together: each row builds a message from "John
 * Doe" at 2:240/5 with its REPLYTO and REPLYALSO data, then compares the labels in order and the
 * preferred index.
 */
#include "compose/reply_address.h"

#include <gtest/gtest.h>

#include "core/net_address.h"

namespace ruxo {
namespace {

TEST(ReplyAddresses, ChoicesAndTheDefault) {
    // The main zone is set before any address is formatted, as the expected labels come from
    // FormatNetAddress.
    SetMainZone(2);
    struct Case {
        const char* name;
        bool replyTo;
        NetAddress replyToAddress;
        const char* replyToName;
        std::vector<NetAddress> also;
        bool net;
        std::vector<std::string> labels;
        // An index into labels: 1 is the REPLYTO entry, 0 the sender.
        std::size_t preferred;
    } cases[] = {
        {"plain message", false, {}, "", {}, true, {"John Doe, 2:240/5"}, 0},
        {"gateway in netmail: REPLYTO preferred",
         true,
         {2, 292, 854, 0},
         "UUCP",
         {},
         true,
         {"John Doe, 2:240/5", "UUCP, 2:292/854 (REPLYTO)"},
         1},
        {"gateway in an echo area: the sender stays the default",
         true,
         {2, 292, 854, 0},
         "UUCP",
         {},
         false,
         {"John Doe, 2:240/5", "UUCP, 2:292/854 (REPLYTO)"},
         0},
        {"REPLYTO without a name takes the sender's",
         true,
         {2, 292, 854, 0},
         "",
         {},
         true,
         {"John Doe, 2:240/5", "John Doe, 2:292/854 (REPLYTO)"},
         1},
        {"REPLYADDR alone names no other FidoNet address",
         true,
         {},
         "",
         {},
         true,
         {"John Doe, 2:240/5"},
         0},
        {"REPLYALSO list, the sender's own address not twice",
         false,
         {},
         "",
         {{2, 240, 5, 0}, {1, 2, 3, 4}, {3, 633, 2, 0}, {1, 2, 3, 4}},
         true,
         {"John Doe, 2:240/5", "John Doe, 1:2/3.4 (REPLYALSO)", "John Doe, 3:633/2 (REPLYALSO)"},
         0},
        {"both kinds",
         true,
         {2, 292, 854, 0},
         "UUCP",
         {{1, 2, 3, 0}},
         true,
         {"John Doe, 2:240/5", "UUCP, 2:292/854 (REPLYTO)", "John Doe, 1:2/3 (REPLYALSO)"},
         1},
    };
    for (const Case& c : cases) {
        OpenMessage m;
        m.from_address = {2, 240, 5, 0};
        m.reply_to_present = c.replyTo;
        m.reply_to_address = c.replyToAddress;
        m.reply_to_name = c.replyToName;
        // reply_address is filled whenever REPLYTO is on, yet the "REPLYADDR alone" row with a
        // zero reply_to_address gets only the sender: the address fields decide the entries.
        m.reply_address = c.replyTo ? "john@example.org" : "";
        // In the REPLYALSO row 2:240/5 repeats the sender's name and address and 1:2/3.4 comes
        // twice, so two of the four are added.
        m.reply_also = c.also;
        const ReplyAddressChoices got = ReplyAddressesOf(m, "John Doe", c.net);
        std::vector<std::string> labels;
        for (const ReplyAddress& r : got.choices) labels.push_back(ReplyAddressLabel(r));
        EXPECT_EQ(labels, c.labels) << c.name;
        EXPECT_EQ(got.preferred, c.preferred) << c.name;
    }
}

}  // namespace
}  // namespace ruxo
