#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/startup_checks.h"

namespace ruxo {
namespace {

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

TEST(StartupQuit, Rules) {
    struct Case {
        bool exitSet, editing, composed, saved;
        QuitAction want;
    } cases[] = {
        {false, false, false, true, QuitAction::Leave},
        {false, false, false, false, QuitAction::Continue},  // settings not yet saved
        {true, true, true, true, QuitAction::Leave},         // start-up failure while "editing"
        {false, true, false, true, QuitAction::Leave},       // nothing composed yet
        {false, true, true, true, QuitAction::AskKeepEdit},
        {false, true, true, false, QuitAction::AskKeepEdit},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecideQuit(c.exitSet, c.editing, c.composed, c.saved), c.want)
            << c.exitSet << c.editing << c.composed << c.saved;
}

TEST(StartupShutdown, BoundedWaitGivesUpOnSilentThread) {
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(WaitBounded([] { return false; }, 20));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));

    std::atomic<bool> ended{false};
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ended = true;
    });
    EXPECT_TRUE(WaitBounded([&] { return ended.load(); }, 1024));
    t.join();
}

TEST(StartupShutdown, ExitCode) {
    EXPECT_EQ(FinalExitCode(0, 1 | 4), 5);  // netmail and local written
    EXPECT_EQ(FinalExitCode(0, 0), 0);
    EXPECT_EQ(FinalExitCode(253, 7), 253);  // a start-up failure wins
}

}  // namespace
}  // namespace ruxo
