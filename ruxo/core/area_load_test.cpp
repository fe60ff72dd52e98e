// Tests of the whole area load.
#include "core/area_load.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "testing/area_fixture.h"

namespace ruxo {
namespace {

using test::AreaConfigTest;

// Checks that the three status ids arrive in order and that the load leaves the cache dirty. With
// no usable origin in the fixture config, the default origin falls back to kLostOrigin.
TEST_F(AreaConfigTest, LoadSendsStatusAndFillsDefaults) {
    OpenRuxoIni();
    WriteConfig();
    std::vector<int> status;
    LoadAreaConfig([&](int id) { status.push_back(id); });
    EXPECT_EQ(status, (std::vector<int>{1151, 1152, 1153}));
    ASSERT_EQ(AreaCount(), 3u);
    EXPECT_STREQ(AreaAt(1)->description, "FIDO.TEST");
    EXPECT_TRUE(AreaCacheDirty());
    EXPECT_EQ(DefaultOrigin(), "lazy sysop - origin lost in space");
    EXPECT_EQ(+g_settings.config1.defaultZone, 2);
    EXPECT_EQ(g_settings.areasBbsPath, std::string());
}

TEST_F(AreaConfigTest, RemappingAndAreasBbsPathComeFromAndGoToTheSettings) {
    OpenRuxoIni();
    Write("Areas.Bbs", "title\nn:\\bbs\\echo BBS.ECHO\n");
    Write("Squish.Cfg", "NetArea NETMAIL n:\\mail\\net\nAREASBBS Areas.Bbs\n");
    g_settings.squishCfgPath = Path("Squish.Cfg");
    std::memcpy(g_settings.driveRemaps[0].from, "N:", 3);
    std::memcpy(g_settings.driveRemaps[0].to, "D:", 3);
    g_settings.driveRemapCount = 1;
    g_settings.areasBbsPath = "stale from an earlier run";
    test::ScopedCwd cwd("/");
    LoadAreaConfig();
    ASSERT_EQ(AreaCount(), 2u);
    EXPECT_STREQ(AreaAt(0)->base_path, "D:\\MAIL\\NET");
    EXPECT_STREQ(AreaAt(1)->base_path, "N:\\BBS\\ECHO");
    EXPECT_EQ(g_settings.areasBbsPath, Path("Areas.Bbs"));
}

// Areas Count is set to 0, and the stored origin is non-empty, so it survives instead of being
// replaced by kLostOrigin.
TEST_F(AreaConfigTest, StoredOriginIsUsedWithoutAnOriginLine) {
    OpenRuxoIni();
    WriteConfig();
    const std::int32_t zero = 0;
    PrfWriteProfileData(g_hiniRuxo, "Areas", "Count", &zero, 4);
    PrfWriteProfileString(g_hiniRuxo, "Origin", "Origin", "Stored origin");
    LoadAreaConfig();
    EXPECT_EQ(DefaultOrigin(), "Stored origin");
}

TEST_F(AreaConfigTest, QueryDefinitionsAreRead) {
    OpenRuxoIni();
    // Count 30 is above the limit, so only keys #0 to #24 are tried.
    const std::uint16_t count = 30;  // more than the 25 allowed
    PrfWriteProfileData(g_hiniRuxo, "Queries", "Count", &count, 2);
    for (int i = 0; i < 30; ++i) {
        // Skipping #3 shows that an unreadable key is dropped without a gap.
        if (i == 3) continue;  // a missing entry is skipped
        SavedQuery q{};
        std::snprintf(q.name, sizeof q.name, "Query %d", i);
        q.criteriaCount = i == 0 ? 999 : 1;
        PrfWriteProfileData(g_hiniRuxo, "Queries", ("#" + std::to_string(i)).c_str(), &q, sizeof q);
    }
    ReadQueryDefinitions();
    // Trace: 25 keys are tried and #3 is missing, so 24 queries remain; index 3 therefore holds
    // "Query 4", and the 999 criteria of query 0 are clamped to 20.
    ASSERT_EQ(g_settings.queries.size(), 24u);
    EXPECT_STREQ(g_settings.queries[3].name, "Query 4");
    EXPECT_EQ(+g_settings.queries[0].criteriaCount, 20);
}

TEST(AreaRecordTest, KindAndFormatNames) {
    struct Case {
        std::uint32_t flags;
        std::uint8_t type;
        const char* kind;
        const char* format;
        std::uint32_t charset;
    };
    // Each row sets several kind bits to test precedence: net beats echo, local beats bad, bad
    // beats dupe. TYPE_ECHO does not change the format name. The all-zero row falls through to
    // Dupe and *.Msg, and charset bits of 0 read as CHARSET_IBMPC.
    const Case cases[] = {
        {KIND_NET | KIND_ECHO, TYPE_SQUISH, "Netmail", "Squish", CHARSET_IBMPC},
        {KIND_ECHO | KIND_LOCAL | CHARSET_MAC, TYPE_MSG | TYPE_ECHO, "Echo", "*.Msg", CHARSET_MAC},
        {KIND_LOCAL | KIND_BAD, TYPE_SQUISH | TYPE_ECHO, "Local", "Squish", CHARSET_IBMPC},
        {KIND_BAD | KIND_DUPE | CHARSET_LATIN1, TYPE_MSG, "Bad", "*.Msg", CHARSET_LATIN1},
        {KIND_DUPE, TYPE_MSG, "Dupe", "*.Msg", CHARSET_IBMPC},
        {0, 0, "Dupe", "*.Msg", CHARSET_IBMPC},
    };
    for (const Case& c : cases) {
        AreaRecord r{};
        r.flags = c.flags;
        r.type = c.type;
        EXPECT_STREQ(AreaKindName(r), c.kind);
        EXPECT_STREQ(AreaFormatName(r), c.format);
        EXPECT_EQ(AreaCharset(r), c.charset);
    }
}

}  // namespace
}  // namespace ruxo
