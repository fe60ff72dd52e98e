// Tests of the per-area setting commands and the cache save they mark.
#include "access/area_commands.h"

#include "access/message_load.h"
#include "access/text_sets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/area_load.h"
#include "testing/area_fixture.h"

namespace ruxo {
namespace {

using test::AreaConfigTest;

// Settings made by the commands come back from the cache on the next run.
TEST_F(AreaConfigTest, SecondRunGetsTheUserSettingsBack) {
    OpenRuxoIni();
    WriteConfig("ORIGIN From the config\n");
    LoadAreaConfig();
    ASSERT_TRUE(ApplyAreaCommand(kCmdCharsetLatin1, {1}));
    ASSERT_TRUE(ApplyAreaCommand(kCmdAreaAkaFirst + 1, {1}));
    ASSERT_TRUE(ApplyAreaCommand(kCmdAreaNameFirst + 2, {1, 2}));
    ASSERT_TRUE(ApplyAreaCommand(kCmdKeyRemapOn, {2}));
    CopyField(AreaAt(0)->description, sizeof AreaAt(0)->description, "My netmail");
    AreaQueryFlagsAt(2)->query[7] = 1;
    ASSERT_TRUE(WriteAreaCache());

    // Next run: the configuration gained an area in front and lost none.
    ClearAreaTable();
    ClearAkaTable();
    ClearDefaultOrigin();
    Write("Squish.Cfg",
          "Address 2:240/5832.1\nAddress 2:240/5832.2\n"
          "LocalArea NEWLOCAL " +
              dir_ +
              "/newlocal\n"
              "NetArea NETMAIL " +
              dir_ +
              "/netmail\n"
              "EchoArea FIDO.TEST " +
              dir_ +
              "/fidotest -$\n"
              "EchoArea OTHER " +
              dir_ + "/other\n");  // format changed: not merged
    LoadAreaConfig();
    ASSERT_EQ(AreaCount(), 4u);
    EXPECT_STREQ(AreaAt(1)->description, "My netmail");
    EXPECT_EQ(AreaCharset(*AreaAt(2)), CHARSET_LATIN1);
    EXPECT_EQ(+AreaAt(2)->aka_index, 1);
    EXPECT_EQ(+AreaAt(2)->name_index, 2);
    EXPECT_EQ(+AreaAt(3)->name_index, 0);
    EXPECT_FALSE(AreaAt(3)->flags & AREA_KEYREMAP);
    EXPECT_EQ(AreaQueryFlagsAt(3)->query[7], 0);
    EXPECT_EQ(DefaultOrigin(), "From the config");  // stored origin replaced by ORIGIN
}

TEST_F(AreaConfigTest, AreaCommandsTable) {
    for (const char* tag : {"A", "B", "C"}) {
        AreaRecord r{};
        CopyField(r.tag, sizeof r.tag, tag);
        r.type = TYPE_SQUISH;
        r.flags = KIND_ECHO | CHARSET_IBMPC | AREA_WRITTEN;
        AppendArea(r);
    }
    struct Case {
        std::uint16_t command;
        std::uint16_t name;
        std::uint16_t aka;
        std::uint32_t charset;
        bool keyremap;
    };
    const Case cases[] = {
        {2721, 0, 0, CHARSET_IBMPC, false},   {2739, 18, 0, CHARSET_IBMPC, false},
        {2741, 18, 0, CHARSET_IBMPC, false},  {2759, 18, 18, CHARSET_IBMPC, false},
        {2762, 18, 18, CHARSET_ASCII, false}, {2763, 18, 18, CHARSET_LATIN1, false},
        {2764, 18, 18, CHARSET_MAC, false},   {2761, 18, 18, CHARSET_IBMPC, false},
        {2769, 18, 18, CHARSET_MAC, false},   {2771, 18, 18, CHARSET_MAC, true},
        {2772, 18, 18, CHARSET_MAC, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        SetAreaCacheDirty(false);
        std::vector<std::size_t> refreshed;
        ASSERT_TRUE(ApplyAreaCommand(c.command, {0, 2, 77},
                                     [&](std::size_t i) { refreshed.push_back(i); }));
        EXPECT_EQ(refreshed, (std::vector<std::size_t>{0, 2}));
        EXPECT_TRUE(AreaCacheDirty());
        for (std::size_t i : {0u, 2u}) {
            EXPECT_EQ(+AreaAt(i)->name_index, c.name);
            EXPECT_EQ(+AreaAt(i)->aka_index, c.aka);
            EXPECT_EQ(+AreaAt(i)->flags & AREA_CHARSET_MASK, c.charset);
            EXPECT_EQ((+AreaAt(i)->flags & AREA_KEYREMAP) != 0, c.keyremap);
            EXPECT_TRUE(AreaAt(i)->flags & AREA_WRITTEN);  // other bits untouched
            EXPECT_EQ(+AreaAt(i)->flags & AREA_KIND_MASK, KIND_ECHO);
        }
        // The unselected area keeps its settings.
        EXPECT_EQ(+AreaAt(1)->name_index, 0);
        EXPECT_EQ(+AreaAt(1)->flags & (AREA_CHARSET_MASK | AREA_KEYREMAP), CHARSET_IBMPC);
    }
    // Every other set the field holds, by its command; the command of each set
    // leads back to it.
    for (const TextSet set : AreaTextSets()) {
        SCOPED_TRACE(TextSetName(set));
        const std::uint16_t command = AreaSetCommand(set);
        ASSERT_NE(command, 0);
        ASSERT_TRUE(ApplyAreaCommand(command, {2}));
        EXPECT_EQ(TextSetOfAreaCode(+AreaAt(2)->flags & AREA_CHARSET_MASK), set);
        EXPECT_EQ(+AreaAt(2)->flags & AREA_KIND_MASK, KIND_ECHO);
        EXPECT_EQ(AreaTextSet(2), set == TextSet::Cp437 ? DefaultTextSet() : set);
    }
    EXPECT_EQ(AreaSetCommand(TextSet::Cp866), kCmdAreaSetBase + 3);
    EXPECT_EQ(AreaSetCommand(TextSet::Iso8859_5), 0) << "the field cannot hold it";
    // Values of the field no set has are refused (0x000 and 0x100 + n of the
    // old single bits come through their own commands).
    for (std::uint16_t bad : {kCmdAreaSetBase, std::uint16_t(kCmdAreaSetLast + 1)}) {
        SetAreaCacheDirty(false);
        EXPECT_FALSE(ApplyAreaCommand(bad, {0}));
        EXPECT_FALSE(AreaCacheDirty());
    }
    for (std::uint16_t bad : {2720, 2740, 2760, 2770, 2774}) {
        SetAreaCacheDirty(false);
        EXPECT_FALSE(ApplyAreaCommand(bad, {0}));
        EXPECT_FALSE(AreaCacheDirty());
    }
}

TEST_F(AreaConfigTest, DeleteOriginCommandRemovesTheSideFileOnly) {
    AreaRecord sq{};
    CopyField(sq.tag, sizeof sq.tag, "SQ");
    CopyField(sq.base_path, sizeof sq.base_path, Path("fido"));
    sq.type = TYPE_SQUISH | TYPE_ECHO;
    AppendArea(sq);
    AreaRecord msg{};
    CopyField(msg.tag, sizeof msg.tag, "MSG");
    CopyField(msg.base_path, sizeof msg.base_path, Path("netmail"));
    msg.type = TYPE_MSG;
    AppendArea(msg);
    Write("fido.SQO", "origin of fido");
    Write("fido.sqd", "base");
    Write("netmail/origin", "origin of netmail");

    SetAreaCacheDirty(false);
    int refreshed = 0;
    ASSERT_TRUE(ApplyAreaCommand(kCmdDeleteOrigin, {0, 1}, [&](std::size_t) { ++refreshed; }));
    EXPECT_EQ(refreshed, 2);
    EXPECT_FALSE(std::filesystem::exists(Path("fido.SQO")));
    EXPECT_FALSE(std::filesystem::exists(Path("netmail/origin")));
    EXPECT_TRUE(std::filesystem::exists(Path("fido.sqd")));
    EXPECT_FALSE(AreaCacheDirty());
}

// The settings save writes SQUISH.INI exactly when the area cache was marked
// changed, whichever way the change was marked: through a per-area command
// or by a window that edited a record and set the flag itself. A command
// that changes no cached field (deleting an origin file) writes nothing.
TEST_F(AreaConfigTest, SettingsSaveWritesTheCacheWhenMarkedEitherWay) {
    OpenRuxoIni();
    struct Case {
        const char* what;
        std::function<void()> change;
        bool written;
        std::uint32_t charset;    // of area 0 in the written file
        const char* description;  // of area 0 in the written file
    };
    const Case cases[] = {
        {"nothing changed", [] {}, false, 0, ""},
        {"per-area command", [] { ASSERT_TRUE(ApplyAreaCommand(2763, {0})); }, true, CHARSET_LATIN1,
         "FIDO.TEST"},
        {"record edited, flag set by the editor",
         [] {
             CopyField(AreaAt(0)->description, sizeof AreaAt(0)->description, "Edited");
             SetAreaCacheDirty(true);
         },
         true, CHARSET_IBMPC, "Edited"},
        {"origin file deleted", [] { ASSERT_TRUE(ApplyAreaCommand(kCmdDeleteOrigin, {0})); }, false,
         0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearAreaTable();
        AreaRecord area{};
        CopyField(area.tag, sizeof area.tag, "FIDO.TEST");
        CopyField(area.description, sizeof area.description, "FIDO.TEST");
        CopyField(area.base_path, sizeof area.base_path, Path("fidotest"));
        area.type = TYPE_SQUISH | TYPE_ECHO;
        area.flags = KIND_ECHO | CHARSET_IBMPC;
        AppendArea(area);
        std::filesystem::remove(Path("SQUISH.INI"));
        SetAreaCacheDirty(false);

        c.change();
        SaveSettings();

        ASSERT_EQ(std::filesystem::exists(Path("SQUISH.INI")), c.written);
        EXPECT_FALSE(AreaCacheDirty());
        if (!c.written) continue;
        ReadAreaCache();
        ASSERT_EQ(CachedAreas().records.size(), 1u);
        const AreaRecord& stored = CachedAreas().records[0];
        EXPECT_STREQ(stored.tag, "FIDO.TEST");
        EXPECT_EQ(+stored.flags & AREA_CHARSET_MASK, c.charset);
        EXPECT_STREQ(stored.description, c.description);
        FreeAreaCache();
    }
}

}  // namespace
}  // namespace ruxo
