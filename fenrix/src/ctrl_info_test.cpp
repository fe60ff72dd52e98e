// Tests of the control-information functions: collecting kludge lines from
// a body, token lookup, conversion back to lines, removal, counting, and the
// address kludges INTL, FMPT and TOPT in both directions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ctrl_info.h"
#include "fenrix_int.h"

namespace {

// Owns a string returned by the library.
struct Owned {
    char* p;
    explicit Owned(char* q) : p(q) {}
    ~Owned() { MsgFreeCtrlBuf(p); }
    std::string str() const { return p ? std::string(p) : std::string("<null>"); }
};

class CtrlTest : public ::testing::Test {
protected:
    void SetZone(uint16_t zone) {
        FenrixInit init{};
        init.default_zone = zone;
        MsgOpenApi(&init);
    }
    void TearDown() override { SetZone(1); }
};

TEST_F(CtrlTest, CopyToControlBufCollectsLeadingKludgeLines) {
    struct Case {
        const char* name;
        std::string body;
        std::string ctrl;  // expected string form
        size_t text_at;    // expected offset of next text
    };
    const std::vector<Case> cases = {
        {"two kludges after line ends", std::string("\r\n\x01MSGID: 1:2/3 4\r\x01PID: P\rText", 30),
         "\x01MSGID: 1:2/3 4\x01PID: P", 26},
        {"AREA line without 0x01", "AREA:FOO\r\x01MSGID: x\rHi",
         "\x01"
         "AREA:FOO\x01MSGID: x",
         19},
        {"area in lower case is text", "area:foo\rHi", "", 0},
        {"no kludges", "Hello\r", "", 0},
        {"soft CR and LF end lines",
         "\x01"
         "A\x8D\n\x01"
         "B\n\nT",
         "\x01"
         "A\x01"
         "B",
         8},
        {"empty kludge line dropped",
         "\x01\r\x01"
         "B\rT",
         "\x01"
         "B",
         5},
        {"0x01 inside a line starts a kludge",
         "\x01"
         "A\x01"
         "B\x01\rT",
         "\x01"
         "A\x01"
         "B",
         6},
        {"body made only of kludges",
         "\x01"
         "A\r\x01"
         "B\r",
         "\x01"
         "A\x01"
         "B",
         6},
        {"stops at NUL inside a kludge",
         std::string("\x01"
                     "AB\0CD",
                     6),
         "\x01"
         "AB",
         3},
        {"kludge at end without CR",
         "\x01"
         "ABC",
         "\x01"
         "ABC",
         4},
        {"AREA prefix cut short is text", "ARE", "", 0},
        {"only line ends", "\r\n\r\n", "", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t len = static_cast<uint32_t>(c.body.size());
        const char* next = nullptr;
        Owned out(CopyToControlBuf(c.body.data(), &next, &len));
        ASSERT_NE(out.p, nullptr);
        EXPECT_EQ(out.str(), c.ctrl);
        EXPECT_EQ(next, c.body.data() + c.text_at);
        EXPECT_EQ(len, c.body.size() - c.text_at);
    }
}

TEST_F(CtrlTest, CopyToControlBufNeverReadsPastTheGivenLength) {
    // The kludge runs to the end of the given bytes; the byte after them is
    // not a terminator and must not be looked at (ASan checks the bound).
    const char* full = "\x01MSGID: 1";
    char* exact = static_cast<char*>(std::malloc(9));
    std::memcpy(exact, full, 9);
    uint32_t len = 9;
    const char* next = nullptr;
    Owned out(CopyToControlBuf(exact, &next, &len));
    EXPECT_EQ(out.str(), "\x01MSGID: 1");
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(next, exact + 9);
    std::free(exact);

    uint32_t zero = 0;
    Owned none(CopyToControlBuf("\x01X", &next, &zero));
    EXPECT_EQ(none.str(), "");
}

TEST_F(CtrlTest, GetCtrlTokenTakesOnlyTheFirstOccurrenceAfterSoh) {
    const char* ctrl =
        "\x01MSGID: 1:2/3 PID\x01PID: Z\x01"
        "CHRS: IBMPC 2";
    struct Case {
        const char* name;
        const char* want;
    } cases[] = {
        {"PID", nullptr},  // first occurrence is inside MSGID
        {"MSGID", "MSGID: 1:2/3 PID"},
        {"CHRS", "CHRS: IBMPC 2"},  // last kludge runs to the end
        {"REPLY", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char* tok = GetCtrlToken(ctrl, c.name);
        if (!c.want) {
            EXPECT_EQ(tok, nullptr);
        } else {
            ASSERT_NE(tok, nullptr);
            EXPECT_STREQ(tok, c.want);
        }
        MsgFreeCtrlToken(tok);
    }
    EXPECT_EQ(GetCtrlToken(nullptr, "PID"), nullptr);
}

TEST_F(CtrlTest, CvtCtrlToKludgeWritesLinesAndDropsSohOfArea) {
    struct Case {
        const char* ctrl;
        const char* lines;
    } cases[] = {
        {"\x01"
         "AREA:FOO\x01MSGID: x",
         "AREA:FOO\r\x01MSGID: x\r"},
        {"\x01PID: P", "\x01PID: P\r"},
        {"", ""},
        {"no soh", ""},
        {"\x01", ""},
        {"\x01"
         "A\x01\x01"
         "B",
         "\x01"
         "A\r\x01"
         "B\r"},  // empty kludge skipped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ctrl);
        Owned out(CvtCtrlToKludge(c.ctrl));
        EXPECT_EQ(out.str(), c.lines);
    }
}

TEST_F(CtrlTest, KludgeLinesRoundTripThroughTheStringForm) {
    const std::string lines = "AREA:NET\r\x01MSGID: 2:240/5 1a2b3c4d\r\x01PID: X 1.0\r";
    uint32_t len = static_cast<uint32_t>(lines.size());
    const char* next = nullptr;
    Owned ctrl(CopyToControlBuf(lines.c_str(), &next, &len));
    EXPECT_EQ(NumKludges(ctrl.p), 3);
    Owned back(CvtCtrlToKludge(ctrl.p));
    EXPECT_EQ(back.str(), lines);
}

TEST_F(CtrlTest, RemoveFromCtrlRemovesEveryKludgeStartingWithName) {
    struct Case {
        const char* before;
        const char* name;
        const char* after;
    } cases[] = {
        {"\x01INTL 1:1/1 1:2/2\x01MSGID: x\x01INTLX y", "INTL", "\x01MSGID: x"},
        {"\x01MSGID: x\x01PID: y", "PID", "\x01MSGID: x"},
        {"\x01MSGID: x\x01PID: y", "MSGID", "\x01PID: y"},
        {"\x01MSGID: PID\x01PID: y", "PID", "\x01MSGID: PID"},
        {"\x01"
         "A\x01"
         "A\x01"
         "A",
         "A", ""},
        {"\x01MSGID: x", "REPLY", "\x01MSGID: x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string buf = c.before;
        RemoveFromCtrl(buf.data(), c.name);
        EXPECT_STREQ(buf.c_str(), c.after);
    }
    RemoveFromCtrl(nullptr, "X");  // no effect, no crash
}

TEST_F(CtrlTest, NumKludgesCountsSohBytes) {
    EXPECT_EQ(NumKludges("\x01"
                         "A\x01"
                         "B"),
              2);
    EXPECT_EQ(NumKludges(""), 0);
    EXPECT_EQ(NumKludges("plain"), 0);
    EXPECT_EQ(NumKludges(nullptr), 0);
}

TEST_F(CtrlTest, ConvertControlInfoAppliesIntlOnlyWhenNetsAndNodesMatch) {
    struct Case {
        const char* name;
        const char* ctrl;
        NetAddress orig, dest;
        NetAddress want_orig, want_dest;
        const char* want_ctrl;
    };
    const Case cases[] = {
        {"match",
         "\x01INTL 2:5/6 1:3/4",
         {0, 3, 4, 0},
         {0, 5, 6, 0},
         {1, 3, 4, 0},
         {2, 5, 6, 0},
         ""},
        {"origin node differs",
         "\x01INTL 2:5/6 1:3/4",
         {0, 3, 9, 0},
         {0, 5, 6, 0},
         {0, 3, 9, 0},
         {0, 5, 6, 0},
         "\x01INTL 2:5/6 1:3/4"},
        {"points kept",
         "\x01INTL 2:5/6 1:3/4\x01MSGID: x",
         {7, 3, 4, 8},
         {7, 5, 6, 9},
         {1, 3, 4, 8},
         {2, 5, 6, 9},
         "\x01MSGID: x"},
        {"garbage INTL stays",
         "\x01INTL foo",
         {0, 3, 4, 0},
         {0, 5, 6, 0},
         {0, 3, 4, 0},
         {0, 5, 6, 0},
         "\x01INTL foo"},
        {"zone too large",
         "\x01INTL 70000:5/6 1:3/4",
         {0, 3, 4, 0},
         {0, 5, 6, 0},
         {0, 3, 4, 0},
         {0, 5, 6, 0},
         "\x01INTL 70000:5/6 1:3/4"},
        {"FMPT and TOPT",
         "\x01"
         "FMPT 7\x01MSGID: x\x01TOPT 12",
         {1, 2, 3, 0},
         {1, 4, 5, 0},
         {1, 2, 3, 7},
         {1, 4, 5, 12},
         "\x01MSGID: x"},
        {"INTL not after soh",
         "\x01MSGID: INTL 2:5/6 1:3/4",
         {0, 3, 4, 0},
         {0, 5, 6, 0},
         {0, 3, 4, 0},
         {0, 5, 6, 0},
         "\x01MSGID: INTL 2:5/6 1:3/4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string buf = c.ctrl;
        NetAddress o = c.orig, d = c.dest;
        ConvertControlInfo(buf.data(), &o, &d);
        EXPECT_EQ(std::memcmp(&o, &c.want_orig, sizeof o), 0)
            << o.zone << ":" << o.net << "/" << o.node << "." << o.point;
        EXPECT_EQ(std::memcmp(&d, &c.want_dest, sizeof d), 0)
            << d.zone << ":" << d.net << "/" << d.node << "." << d.point;
        EXPECT_STREQ(buf.c_str(), c.want_ctrl);
    }
    NetAddress o{}, d{};
    ConvertControlInfo(nullptr, &o, &d);  // no effect
}

std::vector<std::string> g_lines;
void CollectLine(const char* line) { g_lines.emplace_back(line); }

TEST_F(CtrlTest, WriteZPInfoProducesWhatTheHeaderNeedsAndCtrlLacks) {
    struct Case {
        const char* name;
        uint16_t zone;
        NetAddress orig, dest;
        const char* ctrl;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"only FMPT",
         2,
         {2, 240, 5, 7},
         {2, 240, 1, 0},
         nullptr,
         {"\x01"
          "FMPT 7\r"}},
        {"foreign zone",
         2,
         {2, 240, 5, 0},
         {1, 2, 3, 4},
         "",
         {"\x01INTL 1:2/3 2:240/5\r", "\x01TOPT 4\r"}},
        {"nothing needed", 2, {2, 240, 5, 0}, {2, 240, 1, 0}, nullptr, {}},
        {"ctrl already has them",
         2,
         {1, 1, 1, 3},
         {1, 2, 2, 4},
         "\x01INTL x\x01"
         "FMPT 3\x01TOPT 4",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetZone(c.zone);
        MessageHeader h{};
        h.origin = c.orig;
        h.destination = c.dest;
        g_lines.clear();
        int32_t n = WriteZPInfo(&h, CollectLine, c.ctrl);
        EXPECT_EQ(g_lines, c.lines);
        size_t total = 0;
        for (const auto& l : c.lines) total += l.size();
        EXPECT_EQ(n, static_cast<int32_t>(total));
    }
}

TEST_F(CtrlTest, ZPLinesReadBackThroughConvertControlInfo) {
    SetZone(2);
    MessageHeader h{};
    h.origin = {3, 100, 200, 5};
    h.destination = {4, 300, 400, 6};
    char lines[fenrix::kZPLinesMax];
    size_t n = fenrix::BuildZPLines(&h, nullptr, lines, sizeof lines);
    ASSERT_GT(n, 0u);
    uint32_t len = static_cast<uint32_t>(n);
    const char* next = nullptr;
    Owned ctrl(CopyToControlBuf(lines, &next, &len));
    NetAddress o{2, 100, 200, 0}, d{2, 300, 400, 0};  // as a stored header gives them
    ConvertControlInfo(ctrl.p, &o, &d);
    EXPECT_EQ(std::memcmp(&o, &h.origin, sizeof o), 0);
    EXPECT_EQ(std::memcmp(&d, &h.destination, sizeof d), 0);
    EXPECT_STREQ(ctrl.p, "");
}

size_t g_ctrl_allocs = 0;
size_t g_ctrl_frees = 0;
void* TrackAlloc(size_t n) {
    ++g_ctrl_allocs;
    return std::malloc(n);
}
void TrackFree(void* p) {
    if (p) ++g_ctrl_frees;
    std::free(p);
}
void* FailAlloc(size_t) { return nullptr; }

TEST_F(CtrlTest, StringsUseTheInstalledMemoryFunctions) {
    FenrixInit init{};
    init.version = 1;
    init.default_zone = 1;
    init.allocate = TrackAlloc;
    init.release = TrackFree;
    MsgOpenApi(&init);
    g_ctrl_allocs = g_ctrl_frees = 0;
    uint32_t len = 4;
    const char* next = nullptr;
    char* a = CopyToControlBuf(
        "\x01"
        "A\rB",
        &next, &len);
    char* b = GetCtrlToken(a, "A");
    char* c = CvtCtrlToKludge(a);
    EXPECT_EQ(g_ctrl_allocs, 3u);
    MsgFreeCtrlBuf(a);
    MsgFreeCtrlToken(b);
    MsgFreeCtrlBuf(c);
    EXPECT_EQ(g_ctrl_frees, 3u);

    init.allocate = FailAlloc;
    MsgOpenApi(&init);
    len = 4;
    next = nullptr;
    EXPECT_EQ(CopyToControlBuf("\x01"
                               "A\rB",
                               &next, &len),
              nullptr);
    EXPECT_EQ(len, 4u);
    EXPECT_EQ(next, nullptr);
    EXPECT_EQ(GetCtrlToken("\x01"
                           "A",
                           "A"),
              nullptr);
    EXPECT_EQ(CvtCtrlToKludge("\x01"
                              "A"),
              nullptr);
}

}  // namespace
