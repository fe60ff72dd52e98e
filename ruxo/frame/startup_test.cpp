/*
 * Table-driven tests of start-up logic: switch parsing, the configuration handshake, count checks,
 * quit rules, bounded waiting, the final exit code and the accelerator tables. Each case is fed to
 * one decision function and the result is compared field by field. Only the bounded-wait test
 * involves a thread and timing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "frame/accelerators.h"
#include "frame/startup_checks.h"
#include "frame/startup_options.h"

namespace ruxo {
namespace {

// A switch must match in full but in any case. Unknown arguments such as "-X" or "junk" are
// ignored and do not stop the later switches.
TEST(StartupSwitches, WholeSwitchWithoutRegardToCase) {
    struct Case {
        std::vector<std::string> args;
        bool swapXY, noXX2, os2Ini, lazy;
    } cases[] = {
        {{"-swapxy"}, true, false, false, false},
        {{"-SWAP"}, false, false, false, false},           // prefix only: ignored
        {{"-SWAPXYZ"}, false, false, false, false},        // longer: ignored
        {{"-NoXx2", "-os2ini"}, false, true, true, false},
        {{"-X", "-LAZYPOSTMSG", "junk"}, false, false, false, true},
        {{}, false, false, false, false},
    };
    for (const Case& c : cases) {
        StartupOptions o = ParseSwitches(c.args);
        SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args[0]);
        EXPECT_EQ(o.swapXY, c.swapXY);
        EXPECT_EQ(o.noXX2, c.noXX2);
        EXPECT_EQ(o.os2Ini, c.os2Ini);
        EXPECT_EQ(o.lazyPostMsg, c.lazy);
    }
}

TEST(StartupSwitches, ArgvSkipsProgramNameAndSelectsReadMask) {
    // The argc form skips argv[0], so with argc 1 the "-NOXX2" has no effect. MarkReadBits gives
    // 0x400 without noXX2 and 0 with it.
    const char* argv[] = {"-NOXX2", "-noxx2"};  // argv[0] is the program name
    EXPECT_FALSE(ParseSwitches(1, argv).noXX2);
    EXPECT_TRUE(ParseSwitches(2, argv).noXX2);
    EXPECT_EQ(MarkReadBits(ParseSwitches(1, argv)), 0x400u);
    EXPECT_EQ(MarkReadBits(ParseSwitches(2, argv)), 0u);
}

TEST(StartupSwitches, StartDirectoryEndsWithSlash) {
    std::string d = StartDirectory();
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d.front(), '/');
    EXPECT_EQ(d.back(), '/');
    EXPECT_EQ(d.find("//"), std::string::npos);
}

// An existing configuration always loads. A missing one opens the settings only on a first run;
// otherwise it reports string 1061 with exit code 249, whether or not a path was set.
TEST(StartupHandshake, ConfigPresence) {
    struct Case {
        bool set, exists, first;
        HandshakeDecision::Action action;
        int exitCode;
    } cases[] = {
        {true, true, false, HandshakeDecision::LoadConfig, 0},
        {true, true, true, HandshakeDecision::LoadConfig, 0},
        {false, false, true, HandshakeDecision::OpenSettings, 0},
        {true, false, true, HandshakeDecision::OpenSettings, 0},
        {true, false, false, HandshakeDecision::ReportAndAsk, 249},
        {false, false, false, HandshakeDecision::ReportAndAsk, 249},
    };
    for (const Case& c : cases) {
        HandshakeDecision d = DecideConfigPresence(c.set, c.exists, c.first);
        EXPECT_EQ(d.action, c.action);
        EXPECT_EQ(d.exitCode, c.exitCode);
        if (d.action == HandshakeDecision::ReportAndAsk) {
            EXPECT_EQ(d.errorString, 1061);
        }
    }
}

// Areas are checked before names and names before akas, so with all three zero the area error
// (1004, 255) is the one reported.
TEST(StartupHandshake, CountsCheckedInOrder) {
    struct Case {
        size_t areas, names, akas;
        HandshakeDecision::Action action;
        int error, exitCode;
    } cases[] = {
        {0, 0, 0, HandshakeDecision::ReportAndAsk, 1004, 255},
        {0, 1, 1, HandshakeDecision::ReportAndAsk, 1004, 255},
        {3, 0, 0, HandshakeDecision::ReportAndAsk, 1005, 254},
        {3, 1, 0, HandshakeDecision::ReportAndAsk, 1006, 253},
        {1, 1, 1, HandshakeDecision::Finish, 0, 0},
    };
    for (const Case& c : cases) {
        HandshakeDecision d = CheckLoadedCounts(c.areas, c.names, c.akas);
        EXPECT_EQ(d.action, c.action);
        EXPECT_EQ(d.errorString, c.error);
        EXPECT_EQ(d.exitCode, c.exitCode);
    }
}

// A set exit code always leaves. Outside editing, the settings must be saved before leaving. While
// editing with something composed, the user is asked, whether saved or not.
TEST(StartupQuit, Rules) {
    struct Case {
        bool exitSet, editing, composed, saved;
        QuitAction want;
    } cases[] = {
        {false, false, false, true, QuitAction::Leave},
        {false, false, false, false, QuitAction::Continue},   // settings not yet saved
        {true, true, true, true, QuitAction::Leave},          // start-up failure while "editing"
        {false, true, false, true, QuitAction::Leave},        // nothing composed yet
        {false, true, true, true, QuitAction::AskKeepEdit},
        {false, true, true, false, QuitAction::AskKeepEdit},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecideQuit(c.exitSet, c.editing, c.composed, c.saved), c.want)
            << c.exitSet << c.editing << c.composed << c.saved;
}

TEST(StartupShutdown, BoundedWaitGivesUpOnSilentThread) {
    auto t0 = std::chrono::steady_clock::now();
    // A predicate that never turns true must end in false; the 5-second bound only checks that the
    // wait ends.
    EXPECT_FALSE(WaitBounded([] { return false; }, 20));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));

    // The flag is atomic because the thread writes it while the predicate reads it. The join is
    // required because destroying a joinable std::thread calls std::terminate.
    std::atomic<bool> ended{false};
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ended = true;
    });
    EXPECT_TRUE(WaitBounded([&] { return ended.load(); }, 1024));
    t.join();
}

TEST(StartupShutdown, ExitCode) {
    // With a start-up code of 0 the second argument is returned as is (1 | 4 = 5); a non-zero
    // first argument is returned instead.
    EXPECT_EQ(FinalExitCode(0, 1 | 4), 5);  // netmail and local written
    EXPECT_EQ(FinalExitCode(0, 0), 0);
    EXPECT_EQ(FinalExitCode(253, 7), 253);  // a start-up failure wins
}

TEST(Accelerators, TablesAndCaseOfLetters) {
    struct Case {
        int table;
        const char* key;
        int command;
    } cases[] = {
        {1503, "ctrl+f", 2545},   {1503, "Shift+F", 2546}, {1503, "Ctrl+Shift+F", 3110},
        {1503, "1", 2048},        {1503, "9", 2056},       {1503, "Right", 2265},
        {1503, "Ctrl+J", 3850},   {1503, "Space", 2470},   {1503, "F2", 0},
        {1505, "Ctrl+0", 2069},   {1505, "Esc", 2281},     {1505, "Ctrl+I", 2018},
        {1503, "Ctrl+I", 2506},   {1500, "Del", 2110},     {1503, "Del", 2041},
        {1500, "Ctrl+*", 4119},   {1234, "F3", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AccelCommand(c.table, c.key), c.command) << c.table << " " << c.key;
}

TEST(Accelerators, NoKeyTwiceInATable) {
    // Looking up each entry's own key must return that entry's command, so a key listed twice with
    // different commands fails for one of the two entries.
    for (int t : {1500, 1503, 1505}) {
        const auto& tab = AccelTable(t);
        ASSERT_FALSE(tab.empty());
        for (size_t i = 0; i < tab.size(); ++i)
            EXPECT_EQ(AccelCommand(t, tab[i].key), tab[i].command) << t << " " << tab[i].key;
    }
}

}  // namespace
}  // namespace ruxo
