// The demo point: generated into a temporary directory, its configuration
// must load with the area reader, its bases must open through the bound
// library and hold linked, kludged messages in all four character sets.
#include "app/demo_point.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "access/charset.h"
#include "access/fenrix_binding.h"
#include "core/area_load.h"
#include "testing/area_fixture.h"

namespace ruxo {
namespace {

using test::AreaModelTest;
using test::ScopedCwd;

class DemoPointTest : public AreaModelTest {
protected:
    void SetUp() override {
        AreaModelTest::SetUp();
        SetUserProfilePath(Path("user/OS2.INI"));
        // Bound once per process and kept: the library keeps process-wide
        // state of its own for as long as it is loaded.
        if (!FenrixBound()) {
            const Status bound = BindFenrix(RUXO_BIN_DIR "/");
            ASSERT_TRUE(bound) << bound.message();
        }
        demo_ = Path("demo");
    }
    void TearDown() override {
        CloseSettings();
        AreaModelTest::TearDown();
    }

    // Loads the setup as start-up does, from inside the demo directory (or
    // one of its setups).
    void LoadDemo(const std::string& sub = "") {
        const std::string dir = demo_ + sub;
        ScopedCwd cwd(dir);
        const Status opened = OpenSettings(dir + "/");
        ASSERT_TRUE(opened) << opened.message();
        LoadSettings();
        SetAreaCacheDirectory(dir);
        LoadAreaConfig();
    }

    std::string demo_;
};

struct ReadMessage {
    std::uint32_t number;
    MessageHeader header;
    std::string ctrl;
    std::string text;
};

std::vector<ReadMessage> ReadAll(AreaHandle* area) {
    std::vector<ReadMessage> out;
    const std::int64_t highest = AreaHighestMessage(area);
    for (std::uint32_t n = 1; n <= static_cast<std::uint32_t>(highest); ++n) {
        MessageHandle* msg = MsgOpen(area, OPEN_READ, n);
        if (!msg) continue;  // *.MSG echo areas keep message 1 for the high-water mark
        ReadMessage m{};
        m.number = n;
        const std::uint32_t text_len = MsgTextLen(msg), ctrl_len = MsgCtrlLen(msg);
        m.text.resize(text_len);
        m.ctrl.resize(ctrl_len);
        if (MsgRead(msg, &m.header, 0, text_len, m.text.data(), ctrl_len, m.ctrl.data()) >= 0) {
            m.ctrl.resize(strnlen(m.ctrl.c_str(), m.ctrl.size()));
            out.push_back(m);
        }
        MsgClose(msg);
    }
    return out;
}

TEST_F(DemoPointTest, GeneratedSetupLoadsAndItsBasesOpen) {
    std::string error;
    ASSERT_EQ(WriteDemoPoint(demo_, false, &error), DemoResult::Written) << error;
    LoadDemo();

    // What start-up checks: areas, a user name, an address.
    ASSERT_GE(AreaCount(), 11u);
    EXPECT_EQ(g_settings.userNameCount, 1);
    EXPECT_STREQ(g_settings.userNames[0].name, kDemoUserName);
    ASSERT_GE(AkaCount(), 2u);
    EXPECT_EQ(FormatNetAddress(*AkaAt(0)), kDemoAddress);
    EXPECT_EQ(g_settings.squishCfgPath.value_or(""), "Squish.Cfg");
    EXPECT_EQ(DefaultOrigin(), "The Ruxo/32 demo point, where every byte counts");
    EXPECT_EQ(FindAreaByTag("PASS.THRU"), -1);

    // Every kind in both formats; descriptions and settings from SQUISH.INI.
    std::set<std::pair<std::string, std::string>> kinds;
    for (std::size_t i = 0; i < AreaCount(); ++i)
        kinds.insert({AreaKindName(*AreaAt(i)), AreaFormatName(*AreaAt(i))});
    for (const char* kind : {"Netmail", "Echo", "Local"})
        for (const char* format : {"Squish", "*.Msg"})
            EXPECT_TRUE(kinds.count({kind, format})) << kind << " " << format;
    EXPECT_TRUE(kinds.count({"Bad", "*.Msg"}));
    EXPECT_TRUE(kinds.count({"Dupe", "Squish"}));
    const int charsets = FindAreaByTag("RUXO.CHARSETS");
    ASSERT_GE(charsets, 0);
    EXPECT_STREQ(AreaAt(charsets)->description, "Character set samples");
    EXPECT_EQ(AreaCharset(*AreaAt(charsets)), CHARSET_LATIN1);
    const int othernet = FindAreaByTag("OTHERNET.ECHO");
    ASSERT_GE(othernet, 0);
    EXPECT_EQ(FormatNetAddress(*AkaAt(AreaAt(othernet)->aka_index)), "21:1/100.5");
    EXPECT_TRUE(AreaAt(FindAreaByTag("LOCAL.MSG"))->flags & AREA_PRIVATE);
    EXPECT_EQ(std::string(AreaAt(FindAreaByTag("FIDONEWS"))->base_path), "bases/fidonews");

    // Every base opens from the start directory and holds messages.
    ScopedCwd cwd(demo_);
    ASSERT_EQ(InitFenrix(2), 0);
    std::set<std::string> chrs_seen;
    int linked = 0;
    for (std::size_t i = 0; i < AreaCount(); ++i) {
        const AreaRecord* a = AreaAt(i);
        SCOPED_TRACE(a->tag);
        AreaHandle* area = OpenArea(a->base_path, AREA_OPEN, a->type);
        ASSERT_NE(area, nullptr) << FenrixErrorText(FenrixError());
        const std::vector<ReadMessage> messages = ReadAll(area);
        EXPECT_FALSE(messages.empty());
        for (const ReadMessage& m : messages) {
            EXPECT_NE(m.ctrl.find("\x01"
                                  "PID: "),
                      std::string::npos);
            const std::size_t chrs = m.ctrl.find(
                "\x01"
                "CHRS: ");
            if (chrs != std::string::npos)
                chrs_seen.insert(m.ctrl.substr(chrs + 7, m.ctrl.find('\x01', chrs + 1) - chrs - 7));
            // A 7-bit message is whole: no high bytes, no holes where letters were dropped.
            if (m.ctrl.find("\x01"
                            "CHRS: ASCII") != std::string::npos) {
                EXPECT_EQ(
                    std::count_if(m.text.begin(), m.text.end(),
                                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; }),
                    0);
                EXPECT_EQ(m.text.find("  "), std::string::npos) << m.text;
            }
        }
        // Replies point at their originals and the originals back at them.
        for (const ReadMessage& m : messages) {
            const std::uint32_t parent_uid = m.header.reply_to;
            if (parent_uid == 0) continue;
            const std::uint32_t parent_number = UidToNum(area, parent_uid, UID_EXACT);
            ASSERT_NE(parent_number, 0u);
            ASSERT_NE(parent_number, m.number);
            MessageHandle* parent = MsgOpen(area, OPEN_READ, parent_number);
            ASSERT_NE(parent, nullptr);
            MessageHeader ph{};
            ASSERT_GE(MsgRead(parent, &ph, 0, 0, nullptr, 0, nullptr), 0);
            MsgClose(parent);
            const std::uint32_t own_uid = NumToUid(area, m.number);
            bool listed = false;
            for (std::size_t s = 0; s < 9; ++s) listed = listed || ph.replies[s] == own_uid;
            EXPECT_TRUE(listed) << "message " << m.number;
            // The REPLY kludge names the original's MSGID.
            const std::size_t reply = m.ctrl.find(
                "\x01"
                "REPLY: ");
            EXPECT_NE(reply, std::string::npos);
            ++linked;
        }
        AreaClose(area);
    }
    CloseFenrix();
    std::set<std::string> all_sets;
    for (std::uint32_t code : {CHARSET_IBMPC, CHARSET_LATIN1, CHARSET_ASCII, CHARSET_MAC})
        all_sets.insert(ChrsKludge(code) + 7);
    EXPECT_EQ(chrs_seen, all_sets);
    EXPECT_GE(linked, 4);
}

// The second setup reads crashmail's configuration: JAM echo, local and
// bad areas and *.MSG netmail, with a thread linked in the JAM echo.
TEST_F(DemoPointTest, CrashmailSetupHasJamAreasWithLinkedMessages) {
    std::string error;
    ASSERT_EQ(WriteDemoPoint(demo_, false, &error), DemoResult::Written) << error;
    LoadDemo("/crashmail");
    EXPECT_EQ(g_settings.areaSource, 1);
    EXPECT_EQ(g_settings.crashmailPath, "crashmail.prefs");
    EXPECT_TRUE(ParseContext().skipped.empty());
    ASSERT_EQ(AkaCount(), 1u);
    EXPECT_EQ(FormatNetAddress(*AkaAt(0)), kDemoAddress);
    EXPECT_STREQ(g_settings.userNames[0].name, kDemoUserName);
    const std::map<std::string, std::pair<std::string, std::string>> want = {
        {"NETMAIL", {"Netmail", "*.Msg"}},
        {"BAD", {"Bad", "JAM"}},
        {"FIDO.JAM", {"Echo", "JAM"}},
        {"LOCAL.JAM", {"Local", "JAM"}}};
    ASSERT_EQ(AreaCount(), want.size());
    for (const auto& [tag, kind] : want) {
        const int i = FindAreaByTag(tag.c_str());
        ASSERT_GE(i, 0) << tag;
        EXPECT_EQ(AreaKindName(*AreaAt(i)), kind.first) << tag;
        EXPECT_EQ(AreaFormatName(*AreaAt(i)), kind.second) << tag;
    }
    EXPECT_STREQ(AreaAt(FindAreaByTag("FIDO.JAM"))->description, "Ruxo/32 support echo in JAM");

    ScopedCwd cwd(demo_ + "/crashmail");
    ASSERT_EQ(InitFenrix(2), 0);
    const AreaRecord* echo = AreaAt(FindAreaByTag("FIDO.JAM"));
    AreaHandle* area = OpenArea(echo->base_path, AREA_OPEN, echo->type);
    ASSERT_NE(area, nullptr) << FenrixErrorText(FenrixError());
    int linked = 0;
    for (const ReadMessage& m : ReadAll(area)) {
        if (m.header.reply_to == 0) continue;
        MessageHandle* parent = MsgOpen(area, OPEN_READ, m.header.reply_to);
        ASSERT_NE(parent, nullptr);
        MessageHeader ph{};
        ASSERT_GE(MsgRead(parent, &ph, 0, 0, nullptr, 0, nullptr), 0);
        MsgClose(parent);
        int listed = 0;
        for (std::size_t k = 0; k < 10; ++k) listed += ph.replies[k] == m.number ? 1 : 0;
        EXPECT_EQ(listed, 1) << "message " << m.number << " listed once";
        ++linked;
    }
    EXPECT_GE(linked, 2);
    AreaClose(area);
    CloseFenrix();
}

TEST_F(DemoPointTest, DupeLeadsToItsOriginal) {
    // The dupe names its echo in an AREA kludge; that echo is configured and
    // holds the message with the same MSGID, so "go to the original" works.
    std::string error;
    ASSERT_EQ(WriteDemoPoint(demo_, false, &error), DemoResult::Written) << error;
    LoadDemo();
    ScopedCwd cwd(demo_);
    ASSERT_EQ(InitFenrix(2), 0);
    auto read_area = [](int index) {
        std::vector<ReadMessage> messages;
        if (index < 0) return messages;
        const AreaRecord* a = AreaAt(static_cast<std::size_t>(index));
        AreaHandle* area = OpenArea(a->base_path, AREA_OPEN, a->type);
        if (area == nullptr) return messages;
        messages = ReadAll(area);
        AreaClose(area);
        return messages;
    };
    auto kludge = [](const std::string& ctrl, const std::string& name) {
        const std::size_t at = ctrl.find("\x01" + name);
        if (at == std::string::npos) return std::string();
        const std::size_t from = at + 1 + name.size();
        return ctrl.substr(from, ctrl.find('\x01', from) - from);
    };
    const std::vector<ReadMessage> dupes = read_area(FindAreaByTag("DUPES"));
    ASSERT_EQ(dupes.size(), 1u);
    const std::string tag = kludge(dupes[0].ctrl, "AREA: ");
    const std::string msgid = kludge(dupes[0].ctrl, "MSGID: ");
    ASSERT_FALSE(msgid.empty());
    const int original_area = FindAreaByTag(tag.c_str());
    ASSERT_GE(original_area, 0) << "AREA kludge: " << tag;
    int found = 0;
    for (const ReadMessage& m : read_area(original_area))
        found += kludge(m.ctrl, "MSGID: ") == msgid;
    EXPECT_EQ(found, 1);
    CloseFenrix();
}

TEST_F(DemoPointTest, ExistingSetupsAreLeftAlone) {
    std::string error;
    ASSERT_EQ(WriteDemoPoint(demo_, false, &error), DemoResult::Written) << error;
    const std::string ini = Read(demo_ + "/RUXO.INI");
    const std::string base = Read(demo_ + "/bases/ruxo.sqd");
    ASSERT_FALSE(base.empty());

    // A second run changes nothing.
    EXPECT_EQ(WriteDemoPoint(demo_, false, &error), DemoResult::AlreadyThere);
    EXPECT_EQ(Read(demo_ + "/RUXO.INI"), ini);
    EXPECT_EQ(Read(demo_ + "/bases/ruxo.sqd"), base);

    // Regenerating writes the same setup again, without doubling messages.
    ASSERT_EQ(WriteDemoPoint(demo_, true, &error), DemoResult::Written) << error;
    EXPECT_EQ(Read(demo_ + "/bases/ruxo.sqd").size(), base.size());

    // A user's own setup is never touched, not even when asked to regenerate.
    const std::string own = Write("own/RUXO.INI", "not a demo");
    Write("own/Squish.Cfg", "; my own tosser configuration\n");
    EXPECT_EQ(WriteDemoPoint(Path("own"), false, &error), DemoResult::AlreadyThere);
    EXPECT_EQ(WriteDemoPoint(Path("own"), true, &error), DemoResult::Failed);
    EXPECT_NE(error.find("not the demo"), std::string::npos);
    EXPECT_EQ(Read(own), "not a demo");
    EXPECT_FALSE(std::filesystem::exists(Path("own/bases")));
}

}  // namespace
}  // namespace ruxo
