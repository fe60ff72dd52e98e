#include "core/settings_edits.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/area_cache.h"
#include "core/area_record.h"
#include "core/fixed_field.h"

namespace ruxo {
namespace {

class SettingsEdits : public ::testing::Test {
protected:
    void SetUp() override { ResetSettings(&s); }
    Settings s{};
};

TEST_F(SettingsEdits, RemapPairsAreUpperCasedAndListed) {
    ASSERT_TRUE(AddDriveRemap(s, "n:", "d:"));
    ASSERT_EQ(s.driveRemapCount, 1);
    EXPECT_STREQ(s.driveRemaps[0].from, "N:");
    EXPECT_STREQ(s.driveRemaps[0].to, "D:");
    EXPECT_EQ(DriveRemapText(s.driveRemaps[0]), "N: -> D:");
}

TEST_F(SettingsEdits, RemapPairsNeedTwoCharactersEachAndStopAt26) {
    const struct {
        const char *from, *to;
    } bad[] = {{"n", "d:"}, {"n:", "d"}, {"", ""}, {"n:\\", "d:"}};
    for (const auto& b : bad) EXPECT_FALSE(AddDriveRemap(s, b.from, b.to)) << b.from << b.to;
    EXPECT_EQ(s.driveRemapCount, 0);
    for (int i = 0; i < kMaxDriveRemaps; ++i) {
        const char from[3] = {static_cast<char>('A' + i), ':', 0};
        ASSERT_TRUE(AddDriveRemap(s, from, "C:"));
    }
    EXPECT_FALSE(AddDriveRemap(s, "A:", "B:"));
    EXPECT_EQ(s.driveRemapCount, kMaxDriveRemaps);
    // Deleting moves the later pairs down and clears the freed slot.
    ASSERT_TRUE(DeleteDriveRemap(s, 0));
    EXPECT_STREQ(s.driveRemaps[0].from, "B:");
    EXPECT_STREQ(s.driveRemaps[24].from, "Z:");
    EXPECT_EQ(s.driveRemaps[25].from[0], '\0');
    EXPECT_FALSE(DeleteDriveRemap(s, 25));
    EXPECT_FALSE(DeleteDriveRemap(s, -1));
}

TEST_F(SettingsEdits, DeliveryChoiceAndWordRoundTrip) {
    const struct {
        std::uint32_t word;
        int choice;
    } cases[] = {
        {0x202, 2401}, {0x302, 2401}, {0x02, 2402}, {0x200, 2398}, {0x100, 2400}, {0, 2400},
    };
    for (const auto& c : cases) EXPECT_EQ(DeliveryChoiceOf(c.word), c.choice) << c.word;
    EXPECT_EQ(AttrWordOf(2398, false, false), 0x300u);
    EXPECT_EQ(AttrWordOf(2401, false, false), 0x302u);
    EXPECT_EQ(AttrWordOf(2402, true, true), 0x183u);
    EXPECT_EQ(AttrWordOf(2400, false, true), 0x101u);
}

TEST_F(SettingsEdits, AttributeBoxesEnabledPerKind) {
    using K = AttrKind;
    const struct {
        int box;
        bool net, echo, local, freq;
    } boxes[] = {
        {2401, true, false, false, true},  {2402, true, false, false, true},
        {2398, true, false, false, false}, {2403, true, false, false, false},
        {2400, true, true, true, false},   {2404, true, true, true, false},
    };
    for (const auto& b : boxes) {
        EXPECT_EQ(AttrBoxEnabled(K::Netmail, b.box), b.net) << b.box;
        EXPECT_EQ(AttrBoxEnabled(K::Echomail, b.box), b.echo) << b.box;
        EXPECT_EQ(AttrBoxEnabled(K::Local, b.box), b.local) << b.box;
        EXPECT_EQ(AttrBoxEnabled(K::FileRequest, b.box), b.freq) << b.box;
    }
    SetDefaultAttrWord(s.config1, K::FileRequest, 1);
    SetDefaultAttrWord(s.config1, K::Local, 2);
    SetDefaultAttrWord(s.config1, K::Netmail, 3);
    SetDefaultAttrWord(s.config1, K::Echomail, 4);
    const std::uint32_t freq = s.config1.attrFileRequest, local = s.config1.attrLocal;
    EXPECT_EQ(freq, 1u);
    EXPECT_EQ(local, 2u);
    EXPECT_EQ(DefaultAttrWord(s.config1, K::Netmail), 3u);
    EXPECT_EQ(DefaultAttrWord(s.config1, K::Echomail), 4u);
}

TEST_F(SettingsEdits, MacroIsCutAndMarkedOnlyWhenItDiffers) {
    s.macrosChanged = false;
    EXPECT_TRUE(StoreMacro(s, 2, std::string(2000, 'x')));
    EXPECT_EQ(s.macros[2].size(), 1023u);
    EXPECT_TRUE(s.macrosChanged);
    s.macrosChanged = false;
    EXPECT_FALSE(StoreMacro(s, 2, std::string(1500, 'x')));  // same after the cut
    EXPECT_FALSE(s.macrosChanged);
    EXPECT_FALSE(StoreMacro(s, 10, "x"));
}

TEST_F(SettingsEdits, WatchWordsStayPackedAndLimited) {
    for (int i = 0; i < kMaxWatchWords; ++i) ASSERT_TRUE(AddWatchWord(s, "w" + std::to_string(i)));
    EXPECT_FALSE(AddWatchWord(s, "more"));
    ASSERT_TRUE(DeleteWatchWord(s, 0));
    EXPECT_EQ(WatchWordCount(s), kMaxWatchWords - 1);
    EXPECT_EQ(s.watchWords[0], "w1");
    EXPECT_TRUE(ReplaceWatchWord(s, 0, std::string(50, 'z')));
    EXPECT_EQ(s.watchWords[0].size(), 35u);
    EXPECT_FALSE(AddWatchWord(s, ""));
    EXPECT_FALSE(ReplaceWatchWord(s, kMaxWatchWords - 1, "x"));  // past the used ones
    EXPECT_TRUE(s.watchWordsChanged);
}

TEST_F(SettingsEdits, AliasesNeedKeyAndNameThatDiffer) {
    AliasRecord a{};
    std::strcpy(a.key, "joe");
    std::strcpy(a.name, "joe");
    EXPECT_FALSE(StoreAlias(s, -1, a));
    std::strcpy(a.name, "Joe Bloggs");
    ASSERT_TRUE(StoreAlias(s, -1, a));
    std::strcpy(a.key, "ann");
    ASSERT_TRUE(StoreAlias(s, -1, a));
    ASSERT_TRUE(DeleteAlias(s, 0));
    ASSERT_EQ(s.aliases.size(), 1u);
    EXPECT_STREQ(s.aliases[0].key, "ann");
    EXPECT_FALSE(StoreAlias(s, 5, a));
    s.aliases.resize(kMaxAliases);
    EXPECT_FALSE(StoreAlias(s, -1, a));
}

TEST_F(SettingsEdits, KeyRemapIsCutToTheRecordAndOnlyForHighCodes) {
    s.keyRemapChanged = false;
    EXPECT_FALSE(SetKeyRemap(s, 127, "x"));
    ASSERT_TRUE(SetKeyRemap(s, 0x84, "ae-long-text"));
    EXPECT_STREQ(s.keyRemap[0x84].replacement, "ae-long-t");
    EXPECT_TRUE(s.keyRemapChanged);
}

TEST_F(SettingsEdits, DeletingSavedQueryOneOfThreeShiftsTheAreaSelections) {
    ClearAreaTable();
    for (const char* n : {"first", "second", "third"}) {
        SavedQuery q{};
        CopyField(q.name, n);
        s.queries.push_back(q);
    }
    // Area 0 belongs to queries 0 and 2, area 1 to query 1.
    AreaQueryFlags f0{}, f1{};
    f0.query[0] = 1;
    f0.query[2] = 1;
    f1.query[1] = 1;
    f1.query[kQueryFlagWords - 1] = 1;
    AreaRecord r{};
    AppendArea(r, &f0);
    AppendArea(r, &f1);
    SetAreaCacheDirty(false);
    ASSERT_TRUE(DeleteSavedQuery(s, 1));
    ASSERT_EQ(s.queries.size(), 2u);
    EXPECT_STREQ(s.queries[1].name, "third");
    EXPECT_EQ(std::int32_t{AreaQueryFlagsAt(0)->query[0]}, 1);
    EXPECT_EQ(std::int32_t{AreaQueryFlagsAt(0)->query[1]}, 1);  // was query 2
    EXPECT_EQ(std::int32_t{AreaQueryFlagsAt(0)->query[2]}, 0);
    EXPECT_EQ(std::int32_t{AreaQueryFlagsAt(1)->query[1]}, 0);
    EXPECT_EQ(std::int32_t{AreaQueryFlagsAt(1)->query[kQueryFlagWords - 2]}, 1);
    EXPECT_EQ(std::int32_t{AreaQueryFlagsAt(1)->query[kQueryFlagWords - 1]}, 0);
    EXPECT_TRUE(s.queriesChanged);
    EXPECT_TRUE(AreaCacheDirty());
    EXPECT_FALSE(DeleteSavedQuery(s, 2));
    EXPECT_TRUE(RenameSavedQuery(s, 0, "renamed"));
    EXPECT_STREQ(s.queries[0].name, "renamed");
    EXPECT_FALSE(RenameSavedQuery(s, 0, ""));
    ClearAreaTable();
    SetAreaCacheDirty(false);
}

}  // namespace
}  // namespace ruxo
