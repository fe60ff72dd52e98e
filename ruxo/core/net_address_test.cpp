#include "core/net_address.h"

#include <gtest/gtest.h>

#include <cstring>

namespace ruxo {
namespace {

class NetAddressTest : public ::testing::Test {
protected:
    void SetUp() override { SetMainZone(2); }
    void TearDown() override { SetMainZone(0); }
};

TEST_F(NetAddressTest, Formatting) {
    struct Case {
        NetAddress a;
        const char* text;
    } cases[] = {
        {{2, 240, 5, 0}, "2:240/5"},
        {{2, 240, 5, 1}, "2:240/5.1"},
        {{0, 240, 5, 0}, "2:240/5"},  // no zone: main zone
        {{0, 240, 5, 7}, "2:240/5.7"},
        {{2, 0, 0, 3}, ""},  // net and node 0: empty
        {{0, 0, 0, 0}, ""},
        {{1, 0, 5, 0}, "1:0/5"},  // only both 0 count as empty
        {{1, 5, 0, 0}, "1:5/0"},
        {{65535, 65535, 65535, 65535}, "65535:65535/65535.65535"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatNetAddress(c.a), c.text);
        char buf[24];
        std::memset(buf, 'x', sizeof buf);
        FormatNetAddress(c.a, buf, sizeof buf);
        EXPECT_STREQ(buf, c.text);
    }
}

TEST_F(NetAddressTest, FormattingIntoShortBufferIsCut) {
    char buf[6];
    FormatNetAddress(NetAddress{2, 240, 5, 1}, buf, sizeof buf);
    EXPECT_STREQ(buf, "2:240");
}

TEST_F(NetAddressTest, Parsing) {
    struct Case {
        const char* text;
        NetAddress a;
    } cases[] = {
        {"240/5.1", {2, 240, 5, 1}},
        {"2:240/5", {2, 240, 5, 0}},
        {"2:240/5.1", {2, 240, 5, 1}},
        {"1:2/3 4a3f21c0", {1, 2, 3, 0}},  // MSGID serial ignored
        {"1:2/3@fidonet", {1, 2, 3, 0}},   // domain ignored
        {"1:2/3.4@fidonet Joe", {1, 2, 3, 4}},
        {"5", {2, 5, 0, 0}},                 // single number: net
        {"240/5 at 10:20", {240, 0, 0, 0}},  // ':' later: first number is the zone
        {"", {2, 0, 0, 0}},
        {"abc", {2, 0, 0, 0}},
        {"  2:240/5", {2, 240, 5, 0}},  // blanks before a number skipped
        {"2: 240/ 5. 1", {2, 240, 5, 1}},
        {"2 :240/5", {2, 0, 0, 0}},  // blank before a literal stops
        {"3:", {3, 0, 0, 0}},
        {":240/5", {2, 0, 0, 0}},
        {"240/", {2, 240, 0, 0}},
        {"240/5.", {2, 240, 5, 0}},
        {"2:240/5.x", {2, 240, 5, 0}},
        {"70000/1", {2, 70000 - 65536, 1, 0}},  // stored into 16 bits
        {"-1/1", {2, 65535, 1, 0}},
        {"99999999999999999999/1", {2, 65535, 1, 0}},  // saturates, no overflow
    };
    for (const auto& c : cases) {
        NetAddress a = ParseNetAddress(c.text);
        EXPECT_EQ(a.zone, c.a.zone) << c.text;
        EXPECT_EQ(a.net, c.a.net) << c.text;
        EXPECT_EQ(a.node, c.a.node) << c.text;
        EXPECT_EQ(a.point, c.a.point) << c.text;
    }
}

TEST_F(NetAddressTest, ParseStopsAtNul) {
    std::string text("1:2/3", 5);
    text += '\0';
    text += ".9";
    NetAddress a = ParseNetAddress(text);
    EXPECT_EQ(a.point, 0);
    EXPECT_EQ(a.node, 3);
}

TEST_F(NetAddressTest, RoundTrip) {
    const char* texts[] = {"2:240/5", "2:240/5.1", "1:1/0", "21:1/100.65535"};
    for (const char* t : texts) EXPECT_EQ(FormatNetAddress(ParseNetAddress(t)), t);
}

TEST_F(NetAddressTest, MainZoneFollowsSetting) {
    SetMainZone(21);
    EXPECT_EQ(ParseNetAddress("1/100").zone, 21);
    EXPECT_EQ(FormatNetAddress(NetAddress{0, 1, 100, 0}), "21:1/100");
}

}  // namespace
}  // namespace ruxo

namespace ruxo {
namespace {

TEST_F(NetAddressTest, WholeAddressesOnlyFromKludgeValues) {
    struct Case {
        const char* value;
        std::optional<NetAddress> address;
    } cases[] = {
        {"2:240/5.1 1a2b3c4d", NetAddress{2, 240, 5, 1}},
        {"1:103/705 0badcafe", NetAddress{1, 103, 705, 0}},
        {"  2:5020/1042.7@fidonet 12345678", NetAddress{2, 5020, 1042, 7}},
        {"240/5 abcd", NetAddress{2, 240, 5, 0}},
        // Gateway and BBS forms: no address, whatever digits they hold.
        {"12345.fido-tag@1:103/705 2a3b4c5d", std::nullopt},
        {"<1234.5678@news.example.org> 1a2b3c4d", std::nullopt},
        {"news.example.org 1a2b3c4d", std::nullopt},
        {"1a2b3c4d", std::nullopt},
        {"2:240 1a2b3c4d", std::nullopt},
        {"2:240/5.1.2 x", std::nullopt},
        {"2:70000/5 x", std::nullopt},
        {"2:240/5@ x", std::nullopt},
        {"2:240/5@fido<net> x", std::nullopt},
        {"-2:240/5 x", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<NetAddress> got = KludgeValueAddress(c.value);
        ASSERT_EQ(got.has_value(), c.address.has_value()) << c.value;
        if (got) {
            EXPECT_EQ(FormatNetAddress(*got), FormatNetAddress(*c.address)) << c.value;
        }
    }
}

}  // namespace
}  // namespace ruxo
