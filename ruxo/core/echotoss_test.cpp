// Tests of the written marks, the echotoss log and the exit-code bits.
#include "core/echotoss.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/area_fixture.h"

namespace ruxo {
namespace {

using test::AreaModelTest;

class EchotossTest : public AreaModelTest {
protected:
    void AddArea(const char* tag, std::uint32_t kind) {
        AreaRecord r{};
        CopyField(r.tag, sizeof r.tag, tag);
        r.type = TYPE_MSG;
        r.flags = kind | CHARSET_IBMPC;
        AppendArea(r);
    }
    void SetUp() override {
        AreaModelTest::SetUp();
        AddArea("NETMAIL", KIND_NET);     // 0
        AddArea("FIDO.ECHO", KIND_ECHO);  // 1
        AddArea("LOCAL", KIND_LOCAL);     // 2
        AddArea("BAD", KIND_BAD);         // 3
        AddArea("DUPE", KIND_DUPE);       // 4
        AddArea("ECHO.TWO", KIND_ECHO);   // 5
    }
};

TEST_F(EchotossTest, ExitBitsAndLinesTable) {
    struct Case {
        std::vector<std::size_t> written;
        std::uint32_t bits;
        const char* log;
    };
    const Case cases[] = {
        {{}, 0, ""},
        {{0, 1}, 3, "NETMAIL\nFIDO.ECHO\n"},
        {{2}, 4, "LOCAL\n"},
        {{0, 2}, 5, "NETMAIL\nLOCAL\n"},
        {{5, 1, 1}, 2, "FIDO.ECHO\nECHO.TWO\n"},  // table order, one line per area
        {{3, 4}, 0, "BAD\nDUPE\n"},
        {{0, 1, 2, 3}, 7, "NETMAIL\nFIDO.ECHO\nLOCAL\nBAD\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        ResetEchotossExitBits();
        const std::string log = Path("case.log");
        std::filesystem::remove(log);
        for (std::size_t i : c.written) MarkAreaWritten(i);
        EXPECT_EQ(FlushEchotossLogTo(log), c.bits);
        EXPECT_EQ(Read(log), c.log);
        EXPECT_EQ(std::filesystem::exists(log), c.written.size() > 0);
        for (std::size_t i = 0; i < AreaCount(); ++i) EXPECT_FALSE(AreaAt(i)->flags & AREA_WRITTEN);
        // A second flush writes nothing more and keeps the bits of the run.
        EXPECT_EQ(FlushEchotossLogTo(log), c.bits);
        EXPECT_EQ(Read(log), c.log);
    }
}

TEST_F(EchotossTest, BitsAccumulateOverTheRunAndTheLogIsAppended) {
    const std::string log = Write("Echotoss.Log", "EARLIER.TAG\n");
    MarkAreaWritten(0);
    EXPECT_EQ(FlushEchotossLogTo(log), 1u);
    MarkAreaWritten(2);
    EXPECT_EQ(FlushEchotossLogTo(log), 5u);
    EXPECT_EQ(EchotossExitBits(), 5u);
    EXPECT_EQ(Read(log), "EARLIER.TAG\nNETMAIL\nLOCAL\n");
}

TEST_F(EchotossTest, SettingsPathAndDefaultName) {
    g_settings.echotossPath = Path("custom.log");
    MarkAreaWritten(1);
    EXPECT_EQ(FlushEchotossLog(), 2u);
    EXPECT_EQ(Read(Path("custom.log")), "FIDO.ECHO\n");

    g_settings.echotossPath.reset();
    test::ScopedCwd cwd(dir_);
    MarkAreaWritten(0);
    EXPECT_EQ(FlushEchotossLog(), 3u);
    EXPECT_EQ(Read(Path("Echotoss.Log")), "NETMAIL\n");
}

// A log that cannot be written keeps the marks, so that the next flush
// still tells the tosser; the bits are reported either way and the failure
// names the file.
TEST_F(EchotossTest, UnwritableLogKeepsMarksForTheNextFlushAndReportsBits) {
    MarkAreaWritten(1);
    const std::string bad = Path("no/such/dir/echotoss.log");
    EXPECT_EQ(FlushEchotossLogTo(bad), 2u);
    EXPECT_TRUE(AreaAt(1)->flags & AREA_WRITTEN);
    EXPECT_FALSE(LastEchotossFlush().ok());
    EXPECT_NE(LastEchotossFlush().message().find(bad), std::string::npos)
        << LastEchotossFlush().message();
    MarkAreaWritten(99);  // out of range: ignored
    EXPECT_EQ(FlushEchotossLogTo(Path("x.log")), 2u);
    EXPECT_EQ(Read(Path("x.log")), "FIDO.ECHO\n");
    EXPECT_TRUE(LastEchotossFlush().ok());
    EXPECT_FALSE(AreaAt(1)->flags & AREA_WRITTEN);
    EXPECT_EQ(FlushEchotossLogTo(Path("y.log")), 2u);  // nothing left to write
    EXPECT_FALSE(std::filesystem::exists(Path("y.log")));
}

TEST_F(EchotossTest, ConcurrentMarksAndFlushesLoseAndRepeatNothing) {
    // Each thread marks its own area and flushes, many times over. Every
    // mark is consumed by exactly one flush, so each tag appears exactly as
    // often as it was marked, on whole lines.
    const std::string log = Path("Echotoss.Log");
    constexpr int kRounds = 300;
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 3; ++t)
        threads.emplace_back([t, &log] {
            for (int r = 0; r < kRounds; ++r) {
                MarkAreaWritten(t);
                FlushEchotossLogTo(log);
            }
        });
    for (auto& th : threads) th.join();
    std::map<std::string, int> seen;
    std::istringstream in(Read(log));
    for (std::string line; std::getline(in, line);) ++seen[line];
    EXPECT_EQ(seen, (std::map<std::string, int>{
                        {"NETMAIL", kRounds}, {"FIDO.ECHO", kRounds}, {"LOCAL", kRounds}}));
    EXPECT_EQ(EchotossExitBits(), 7u);
}

TEST_F(EchotossTest, FlagUpdatesDoNotDropAConcurrentMark) {
    std::thread marker([] {
        for (int r = 0; r < 2000; ++r) MarkAreaWritten(1);
    });
    for (int r = 0; r < 2000; ++r)
        UpdateAreaFlags(1, AREA_CHARSET_MASK, r % 2 ? CHARSET_MAC : CHARSET_LATIN1);
    marker.join();
    EXPECT_TRUE(AreaAt(1)->flags & AREA_WRITTEN);
    EXPECT_EQ(+AreaAt(1)->flags & AREA_CHARSET_MASK, CHARSET_MAC);
}

}  // namespace
}  // namespace ruxo
