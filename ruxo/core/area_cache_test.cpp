// Tests of the area cache: merge rules, SQUISH.INI and RUXO.INI entries,
// damaged input.
#include "core/area_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/area_load.h"
#include "core/atomic_file.h"
#include "testing/area_fixture.h"

namespace ruxo {
namespace {

using test::AreaModelTest;

AreaRecord MakeArea(const char* tag, std::uint8_t type, std::uint32_t flags,
                    const char* description = "") {
    AreaRecord r{};
    CopyField(r.tag, sizeof r.tag, tag);
    CopyField(r.base_path, sizeof r.base_path, "/b/x");
    CopyField(r.description, sizeof r.description, description);
    r.type = type;
    r.flags = flags;
    return r;
}

AreaQueryFlags QueryWith(int q) {
    AreaQueryFlags f{};
    f.query[q] = 1;
    return f;
}

class AreaCacheTest : public AreaModelTest {};

TEST_F(AreaCacheTest, MergeRulesTable) {
    AddAkaAddress(NetAddress{2, 240, 5, 0});   // aka 0
    AddAkaAddress(NetAddress{2, 240, 5, 1});   // aka 1
    AddAkaAddress(NetAddress{21, 1, 100, 0});  // aka 2

    // New areas as the parser would make them.
    AppendArea(MakeArea("SAME", TYPE_SQUISH | TYPE_ECHO, KIND_ECHO | CHARSET_IBMPC, "SAME"));  // 0
    AppendArea(
        MakeArea("RETYPED", TYPE_SQUISH | TYPE_ECHO, KIND_ECHO | CHARSET_IBMPC, "RETYPED"));  // 1
    AreaRecord with_aka = MakeArea("OWNAKA", TYPE_MSG, KIND_NET | CHARSET_IBMPC, "OWNAKA");
    with_aka.aka_index = 1;
    AppendArea(with_aka);                                                              // 2
    AppendArea(MakeArea("LOSTAKA", TYPE_MSG | TYPE_ECHO, KIND_ECHO, ""));              // 3
    AppendArea(MakeArea("twice", TYPE_MSG | TYPE_ECHO, KIND_ECHO, ""));                // 4
    AppendArea(MakeArea("twice", TYPE_MSG | TYPE_ECHO, KIND_ECHO, ""));                // 5
    AppendArea(MakeArea("NEW", TYPE_MSG | TYPE_ECHO, KIND_ECHO | AREA_KEYREMAP, ""));  // 6

    AreaCache cache;
    cache.akas = {NetAddress{2, 240, 5, 0}, NetAddress{9, 9, 9, 9}, NetAddress{21, 1, 100, 0}};
    auto add = [&](AreaRecord r, AreaQueryFlags q) {
        cache.records.push_back(r);
        bool any = false;
        for (std::int32_t w : q.query) any = any || w != 0;
        if (any) cache.query[cache.records.size() - 1] = q;
    };
    AreaRecord c_same = MakeArea("SAME", TYPE_SQUISH | TYPE_ECHO,
                                 KIND_ECHO | CHARSET_LATIN1 | AREA_KEYREMAP | 0x2000, "My echo");
    c_same.aka_index = 2;
    c_same.name_index = 3;
    add(c_same, QueryWith(4));
    // Format changed from *.MSG to Squish: nothing is taken over.
    AreaRecord c_retyped =
        MakeArea("RETYPED", TYPE_MSG | TYPE_ECHO, KIND_ECHO | CHARSET_MAC, "Old");
    c_retyped.name_index = 5;
    add(c_retyped, QueryWith(1));
    // The area's own aka from -P wins over the cached one; name index 0 is
    // not taken; charset 0 in the cache means IBM PC.
    AreaRecord c_own = MakeArea("OWNAKA", TYPE_MSG, KIND_NET, "Netmail desk");
    c_own.aka_index = 2;
    c_own.flags = (c_own.flags & ~AREA_CHARSET_MASK);
    add(c_own, AreaQueryFlags{});
    // A cached aka that is gone from the configuration: aka stays 0.
    AreaRecord c_lost = MakeArea("LOSTAKA", TYPE_MSG | TYPE_ECHO, KIND_ECHO | CHARSET_ASCII, "");
    c_lost.aka_index = 1;
    add(c_lost, AreaQueryFlags{});
    // Two cached records of one tag are applied in cache order; the first
    // new area takes the query flags, which are then gone.
    add(MakeArea("twice", TYPE_MSG | TYPE_ECHO, KIND_ECHO | CHARSET_ASCII | 0x1000, "first"),
        QueryWith(2));
    add(MakeArea("twice", TYPE_MSG | TYPE_ECHO, KIND_ECHO | CHARSET_MAC, "second"), QueryWith(3));
    // A cached record that clears the key remapping.
    add(MakeArea("NEW", TYPE_MSG | TYPE_ECHO, KIND_ECHO | CHARSET_IBMPC, "new one"),
        AreaQueryFlags{});

    MergeAreaCache(cache);

    struct Expect {
        const char* description;
        std::uint32_t charset;
        bool keyremap;
        std::uint32_t view;
        std::uint16_t aka;
        std::uint16_t name;
        int query;  // the one set query word, -1 for none
    };
    const Expect want[] = {
        {"My echo", CHARSET_LATIN1, true, 0x2000, 2, 3, 4},
        {"RETYPED", CHARSET_IBMPC, false, 0, 0, 0, -1},
        {"Netmail desk", CHARSET_IBMPC, false, 0, 1, 0, -1},
        {"LOSTAKA", CHARSET_ASCII, false, 0, 0, 0, -1},  // empty description -> tag
        {"second", CHARSET_MAC, false, 0x1000, 0, 0, 3},
        {"second", CHARSET_MAC, false, 0x1000, 0, 0, -1},
        {"new one", CHARSET_IBMPC, false, 0, 0, 0, -1},
    };
    ASSERT_EQ(AreaCount(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(i);
        const AreaRecord* a = AreaAt(i);
        EXPECT_STREQ(a->description, want[i].description);
        EXPECT_EQ(+a->flags & AREA_CHARSET_MASK, want[i].charset);
        EXPECT_EQ((+a->flags & AREA_KEYREMAP) != 0, want[i].keyremap);
        EXPECT_EQ(+a->flags & AREA_VIEW_MASK, want[i].view);
        EXPECT_EQ(+a->aka_index, want[i].aka);
        EXPECT_EQ(+a->name_index, want[i].name);
        const AreaQueryFlags* q = AreaQueryFlagsAt(i);
        for (int w = 0; w < static_cast<int>(kQueryFlagWords); ++w)
            EXPECT_EQ(q->query[w], w == want[i].query ? 1 : 0) << "word " << w;
    }
    // Matched cached copies of the query flags were handed over; the
    // unmatched one (type changed) keeps its own.
    ASSERT_EQ(cache.query.size(), 1u);
    ASSERT_EQ(cache.query.count(1), 1u);
    for (int w = 0; w < static_cast<int>(kQueryFlagWords); ++w)
        EXPECT_EQ(cache.query.at(1).query[w], w == 1 ? 1 : 0) << "word " << w;
}

// Each matching cached record hands over its query flags, so a later one
// without flags leaves the area with none, even after an earlier one gave
// some; flags the area held before the merge are replaced too.
TEST_F(AreaCacheTest, LaterCachedRecordWithoutQueryFlagsClearsThem) {
    AppendArea(MakeArea("DUP", TYPE_MSG | TYPE_ECHO, KIND_ECHO, ""));
    AppendArea(MakeArea("HELD", TYPE_MSG | TYPE_ECHO, KIND_ECHO, ""));
    *AreaQueryFlagsAt(1) = QueryWith(7);  // held before the merge
    AreaCache cache;
    cache.records.push_back(MakeArea("DUP", TYPE_MSG | TYPE_ECHO, KIND_ECHO, "with flags"));
    cache.query[0] = QueryWith(5);
    cache.records.push_back(MakeArea("DUP", TYPE_MSG | TYPE_ECHO, KIND_ECHO, "without"));
    cache.records.push_back(MakeArea("HELD", TYPE_MSG | TYPE_ECHO, KIND_ECHO, "held"));
    MergeAreaCache(cache);
    EXPECT_STREQ(AreaAt(0)->description, "without");
    EXPECT_STREQ(AreaAt(1)->description, "held");
    for (std::size_t i : {0u, 1u})
        for (int w = 0; w < static_cast<int>(kQueryFlagWords); ++w)
            EXPECT_EQ(AreaQueryFlagsAt(i)->query[w], 0) << "area " << i << " word " << w;
    EXPECT_TRUE(cache.query.empty());
}

TEST_F(AreaCacheTest, WriteThenReadRoundTripsRecordsAkasAndOrigin) {
    g_hiniRuxo = PrfOpenProfile(Path("RUXO.INI"));
    ASSERT_NE(g_hiniRuxo, nullptr);
    AddAkaAddress(NetAddress{2, 240, 5832, 1});
    AddAkaAddress(NetAddress{1, 105, 42, 7});
    AreaRecord a = MakeArea("FIDO.TEST", TYPE_SQUISH | TYPE_ECHO,
                            KIND_ECHO | CHARSET_LATIN1 | AREA_WRITTEN | 0x01000000, "Fido test");
    a.aka_index = 1;
    a.message_count = 42;
    AppendArea(a, nullptr);
    AppendArea(MakeArea("NETMAIL", TYPE_MSG, KIND_NET, "Netmail"), nullptr);
    *AreaQueryFlagsAt(1) = QueryWith(24);
    SetDefaultOrigin("Stored origin");

    // Nothing is written while the cache is clean.
    EXPECT_TRUE(WriteAreaCache());
    EXPECT_FALSE(std::filesystem::exists(Path("SQUISH.INI")));
    SetAreaCacheDirty(true);
    ASSERT_TRUE(WriteAreaCache());
    EXPECT_FALSE(AreaCacheDirty());

    // SQUISH.INI holds "Areas" with #i (623 bytes) and ##i (612 bytes).
    std::vector<PrfAppData> apps;
    std::string reason;
    ASSERT_TRUE(PrfParse(Read(Path("SQUISH.INI")), &apps, &reason)) << reason;
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].name, "Areas");
    ASSERT_EQ(apps[0].keys.size(), 4u);
    const char* names[] = {"#0", "##0", "#1", "##1"};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(apps[0].keys[k].name, names[k]);
        EXPECT_EQ(apps[0].keys[k].value.size(), k % 2 ? 612u : 623u);
    }
    EXPECT_EQ(std::memcmp(apps[0].keys[0].value.data(), AreaAt(0), 623), 0);
    // Byte positions of a few fields in the stored record.
    const std::string& rec = apps[0].keys[0].value;
    EXPECT_EQ(rec.substr(0, 10), std::string("FIDO.TEST\0", 10));
    EXPECT_EQ(static_cast<unsigned char>(rec[512]), TYPE_SQUISH | TYPE_ECHO);
    EXPECT_EQ(static_cast<unsigned char>(rec[521]), 42);
    EXPECT_EQ(rec.substr(533, 10), std::string("Fido test\0", 10));
    EXPECT_EQ(static_cast<unsigned char>(rec[613]), 1);

    // RUXO.INI: counts, akas, origin.
    std::int32_t count = 0;
    std::uint32_t size = 4;
    ASSERT_TRUE(PrfQueryProfileData(g_hiniRuxo, "Areas", "Count", &count, &size));
    EXPECT_EQ(count, 2);
    ASSERT_TRUE(PrfQueryProfileData(g_hiniRuxo, "Addr", "Count", &count, &size));
    EXPECT_EQ(count, 2);
    NetAddress addr{};
    size = sizeof addr;
    ASSERT_TRUE(PrfQueryProfileData(g_hiniRuxo, "Addr", "#1", &addr, &size));
    EXPECT_EQ(+addr.net, 105);
    char origin[64] = {};
    EXPECT_EQ(PrfQueryProfileString(g_hiniRuxo, "Origin", "Origin", "", origin, sizeof origin),
              14u);
    EXPECT_STREQ(origin, "Stored origin");

    // Read back: charset kept, written mark and the two cleared bits gone.
    ClearDefaultOrigin();
    ReadAreaCache();
    const AreaCache& cache = CachedAreas();
    ASSERT_EQ(cache.records.size(), 2u);
    EXPECT_STREQ(cache.records[0].tag, "FIDO.TEST");
    EXPECT_EQ(+cache.records[0].flags, KIND_ECHO | CHARSET_LATIN1);
    EXPECT_EQ(+cache.records[1].flags, KIND_NET | CHARSET_IBMPC);  // charset 0 -> IBM PC
    ASSERT_EQ(cache.query.size(), 1u);                             // area 0 belongs to no query
    EXPECT_EQ(cache.query.at(1).query[24], 1);
    ASSERT_EQ(cache.akas.size(), 2u);
    EXPECT_EQ(+cache.akas[0].node, 5832);
    EXPECT_EQ(DefaultOrigin(), "Stored origin");
}

TEST_F(AreaCacheTest, FewerAkasThanBeforeLeaveNoStaleEntries) {
    g_hiniRuxo = PrfOpenProfile(Path("RUXO.INI"));
    ASSERT_NE(g_hiniRuxo, nullptr);
    for (std::uint16_t i = 1; i <= 5; ++i) AddAkaAddress(NetAddress{2, 2, i, 0});
    SetAreaCacheDirty(true);
    ASSERT_TRUE(WriteAreaCache());
    ClearAkaTable();
    AddAkaAddress(NetAddress{2, 2, 9, 0});
    SetAreaCacheDirty(true);
    ASSERT_TRUE(WriteAreaCache());
    EXPECT_EQ(PrfKeys(g_hiniRuxo, "Addr"), (std::vector<std::string>{"Count", "#0"}));
}

TEST_F(AreaCacheTest, MissingCountMeansEmptyCacheAndNothingElseRead) {
    g_hiniRuxo = PrfOpenProfile(Path("RUXO.INI"));
    ASSERT_NE(g_hiniRuxo, nullptr);
    PrfWriteProfileString(g_hiniRuxo, "Origin", "Origin", "unused origin");
    const std::int32_t one = 1;
    PrfWriteProfileData(g_hiniRuxo, "Addr", "Count", &one, 4);
    const NetAddress a{2, 3, 4, 5};
    PrfWriteProfileData(g_hiniRuxo, "Addr", "#0", &a, sizeof a);
    ReadAreaCache();
    EXPECT_TRUE(CachedAreas().records.empty());
    EXPECT_TRUE(CachedAreas().akas.empty());
    EXPECT_FALSE(HasDefaultOrigin());
}

TEST_F(AreaCacheTest, DamagedOrOddEntriesAreSkippedWithoutHarm) {
    g_hiniRuxo = PrfOpenProfile(Path("RUXO.INI"));
    ASSERT_NE(g_hiniRuxo, nullptr);
    // A huge count, an "Addr" count beyond the table and a missing aka entry.
    const std::int32_t huge = 0x7FFFFFFF;
    PrfWriteProfileData(g_hiniRuxo, "Areas", "Count", &huge, 4);
    const std::int32_t akas = 100000;
    PrfWriteProfileData(g_hiniRuxo, "Addr", "Count", &akas, 4);
    const NetAddress a{2, 3, 4, 5};
    PrfWriteProfileData(g_hiniRuxo, "Addr", "#1", &a, sizeof a);
    PrfWriteProfileData(g_hiniRuxo, "Addr", "#2", "short", 5);
    // SQUISH.INI: one short record without a terminating NUL, a key that is
    // no number, and a record number far away.
    std::string unterminated(300, 'Z');
    unterminated.push_back(static_cast<char>(TYPE_MSG));
    std::vector<PrfAppData> apps = {{"Areas",
                                     {{"#0", unterminated},
                                      {"#x", std::string(623, 'Q')},
                                      {"#123456", std::string(623, '\0')},
                                      {"##0", std::string(2000, '\1')}}}};
    std::ofstream(Path("SQUISH.INI"), std::ios::binary) << PrfSerialize(apps);
    ReadAreaCache();
    const AreaCache& cache = CachedAreas();
    ASSERT_EQ(cache.records.size(), 2u);
    EXPECT_EQ(std::strlen(cache.records[0].tag), 255u);
    EXPECT_EQ(cache.records[0].base_path[0], 'Z');
    EXPECT_EQ(cache.records[0].base_path[255], 0);
    ASSERT_EQ(cache.query.count(0), 1u);
    EXPECT_EQ(cache.query.at(0).query[152], 0x01010101);
    ASSERT_EQ(cache.akas.size(), 1u);
    EXPECT_EQ(+cache.akas[0].point, 5);

    // A SQUISH.INI that is no profile at all: empty cache, no crash.
    std::ofstream(Path("SQUISH.INI"), std::ios::binary | std::ios::trunc) << "garbage";
    ReadAreaCache();
    EXPECT_TRUE(CachedAreas().records.empty());
}

TEST_F(AreaCacheTest, RepeatedKeysKeepTheFirstValueAndLoopsAreRefused) {
    g_hiniRuxo = PrfOpenProfile(Path("RUXO.INI"));
    ASSERT_NE(g_hiniRuxo, nullptr);
    const std::int32_t two = 2;
    PrfWriteProfileData(g_hiniRuxo, "Areas", "Count", &two, 4);
    const AreaRecord first = MakeArea("FIRST", TYPE_MSG, KIND_NET, "first");
    const AreaRecord second = MakeArea("SECOND", TYPE_MSG, KIND_NET, "second");
    const AreaRecord other = MakeArea("OTHER", TYPE_MSG, KIND_NET, "other");
    auto bytes = [](const AreaRecord& r) {
        return std::string(reinterpret_cast<const char*>(&r), sizeof r);
    };
    // Out of order, with "#1" twice: sorted by number, the first "#1" wins.
    std::string image = PrfSerialize(
        {{"Other", {{"#0", bytes(other)}}},
         {"Areas", {{"#1", bytes(first)}, {"#0", bytes(other)}, {"#1", bytes(second)}}}});
    std::ofstream(Path("SQUISH.INI"), std::ios::binary) << image;
    ReadAreaCache();
    ASSERT_EQ(CachedAreas().records.size(), 2u);
    EXPECT_STREQ(CachedAreas().records[0].tag, "OTHER");
    EXPECT_STREQ(CachedAreas().records[1].tag, "FIRST");

    // The last key of "Areas" pointing back at its first: a loop, refused.
    auto get32 = [&](std::size_t off) {
        std::uint32_t v;
        std::memcpy(&v, image.data() + off, 4);
        return v;
    };
    const std::uint32_t areas_app = get32(20);  // second application
    const std::uint32_t first_key = get32(areas_app + 4);
    std::uint32_t last_key = first_key;
    while (get32(last_key) != 0) last_key = get32(last_key);
    std::memcpy(image.data() + last_key, &first_key, 4);
    std::ofstream(Path("SQUISH.INI"), std::ios::binary | std::ios::trunc) << image;
    ReadAreaCache();
    EXPECT_TRUE(CachedAreas().records.empty());
}

// A SQUISH.INI left from a run with more areas: records at and beyond the
// count are stale and not taken.
TEST_F(AreaCacheTest, RecordsFromTheCountOnAreStale) {
    g_hiniRuxo = PrfOpenProfile(Path("RUXO.INI"));
    ASSERT_NE(g_hiniRuxo, nullptr);
    const std::int32_t one = 1;
    PrfWriteProfileData(g_hiniRuxo, "Areas", "Count", &one, 4);
    const AreaRecord kept = MakeArea("KEPT", TYPE_MSG, KIND_NET, "kept");
    const AreaRecord stale = MakeArea("STALE", TYPE_MSG, KIND_NET, "stale");
    auto bytes = [](const auto& r) {
        return std::string(reinterpret_cast<const char*>(&r), sizeof r);
    };
    std::ofstream(Path("SQUISH.INI"), std::ios::binary)
        << PrfSerialize({{"Areas",
                          {{"#0", bytes(kept)},
                           {"##0", bytes(AreaQueryFlags{})},
                           {"#1", bytes(stale)},
                           {"##1", bytes(QueryWith(3))}}}});
    ReadAreaCache();
    ASSERT_EQ(CachedAreas().records.size(), 1u);
    EXPECT_STREQ(CachedAreas().records[0].tag, "KEPT");
    EXPECT_TRUE(CachedAreas().query.empty());
}

TEST_F(AreaCacheTest, FailedWriteKeepsOldCacheAndDirtyFlag) {
    g_hiniRuxo = PrfOpenProfile(Path("RUXO.INI"));
    ASSERT_NE(g_hiniRuxo, nullptr);
    AppendArea(MakeArea("KEEP", TYPE_MSG, KIND_NET, "kept"));
    SetAreaCacheDirty(true);
    ASSERT_TRUE(WriteAreaCache());
    const std::string before = Read(Path("SQUISH.INI"));
    // The temporary file cannot be created.
    FailNextReplacementAfter(0);
    AppendArea(MakeArea("LOST", TYPE_MSG, KIND_NET, "lost"));
    SetAreaCacheDirty(true);
    EXPECT_FALSE(WriteAreaCache());
    EXPECT_TRUE(AreaCacheDirty());
    EXPECT_EQ(Read(Path("SQUISH.INI")), before);
}

}  // namespace
}  // namespace ruxo
