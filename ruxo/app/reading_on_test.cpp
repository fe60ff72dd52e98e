// Reading on at the end of an area with the whole program: next at the last
// message shows the area list, as always; with the setting on it opens the
// next area with unread mail instead, and shows the list when no other area
// has any.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "access/fenrix_binding.h"
#include "app/app.h"
#include "app/main_window.h"
#include "compose/ui/message_form.h"
#include "core/commands.h"
#include "core/settings.h"
#include "lists/ui/area_list_window.h"
#include "testing/app_start_fixture.h"
#include "widgets/prompter.h"

namespace fs = std::filesystem;

namespace ruxo {
namespace {

using test::SetupPrompter;
using test::WaitFor;

void WriteArea(const std::string& base, int messages) {
    AreaHandle* area = OpenArea(base.c_str(), AREA_CREATE, TYPE_SQUISH | TYPE_ECHO);
    ASSERT_NE(area, nullptr);
    for (int i = 0; i < messages; ++i) {
        MessageHeader h{};
        std::strcpy(h.from, "Alice Example");
        std::strcpy(h.to, "All");
        std::snprintf(h.subject, sizeof h.subject, "Message %d", i + 1);
        h.origin = {2, 240, 1, 0};
        MessageHandle* msg = MsgOpen(area, OPEN_CREATE, 0);
        ASSERT_NE(msg, nullptr);
        ASSERT_EQ(MsgWrite(msg, 0, &h, "Text\r", 6, 6, 0, nullptr), 0);
        MsgClose(msg);
    }
    AreaClose(area);
}

AreaListWindow* AreaList() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* w = qobject_cast<AreaListWindow*>(top)) return w;
    return nullptr;
}

TEST(ReadingOn, NextAtTheEndGoesToTheNextAreaWithUnreadMailWhenAsked) {
    const fs::path dir = fs::temp_directory_path() / ("ruxo-readon-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    SetUserProfilePath((dir / "user.ini").string());
    ASSERT_TRUE(FenrixBound() || BindFenrix(RUXO_BIN_DIR "/").ok());
    InitFenrix(2);
    // A Squish base without a last-read file has all but its first message
    // unread: FIRST none, EMPTY none, THIRD two.
    WriteArea((dir / "first").string(), 1);
    WriteArea((dir / "empty").string(), 0);
    WriteArea((dir / "third").string(), 3);
    CloseFenrix();
    std::ofstream(dir / "squish.cfg") << "Address 2:240/5832.1\n"
                                      << "EchoArea FIRST " << (dir / "first").string() << " -$\n"
                                      << "EchoArea EMPTY " << (dir / "empty").string() << " -$\n"
                                      << "EchoArea THIRD " << (dir / "third").string() << " -$\n";
    SetupPrompter prompter;
    SetPrompter(&prompter);
    prompter.cfgPath = (dir / "squish.cfg").string();
    prompter.echotoss = (dir / "echotoss.log").string();

    bool timedOut = false, done = false;
    AppOptions o = test::BuildAppOptions(dir.string() + "/");
    o.onWindow = [&](MainWindow& w) {
        test::OnFirstMessage(w, &timedOut, 40000, [&] {
            MessageForm* f = w.Form();
            ASSERT_EQ(f->State().currentArea, 0) << "the program started in another area";
            AreaListWindow* list = AreaList();
            ASSERT_NE(list, nullptr);
            auto nextAtEnd = [&](bool readOn) {
                g_settings.nextUnreadArea = readOn;
                list->hide();
                // The last message shown (through the worker), then next.
                f->Execute(CommandId(Cmd::LastMessage));
                ASSERT_TRUE(WaitFor([&] {
                    return f->State().messagePresent &&
                           f->State().position == f->MessageCount() - 1;
                }));
                f->Execute(CommandId(Cmd::NextMessage));
            };
            // As always: the area list.
            nextAtEnd(false);
            EXPECT_TRUE(WaitFor([&] { return list->isVisible(); }));
            EXPECT_EQ(f->State().currentArea, 0);
            // Reading on: past the empty area to the one with unread mail.
            nextAtEnd(true);
            EXPECT_TRUE(
                WaitFor([&] { return f->State().currentArea == 2 && f->State().messagePresent; }));
            EXPECT_FALSE(list->isVisible());
            // No other area has unread mail: the area list again.
            nextAtEnd(true);
            EXPECT_TRUE(WaitFor([&] { return list->isVisible(); }));
            EXPECT_EQ(f->State().currentArea, 2);
            done = true;
            g_settings.nextUnreadArea = false;
            w.close();
        });
    };
    const char* argv[] = {"ruxo"};
    RunRuxo(1, argv, o);
    SetPrompter(nullptr);
    CloseUserProfile();
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(done);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace ruxo
