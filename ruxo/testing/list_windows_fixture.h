// Shared set-up of the list window tests: the library bound, empty tables,
// a scratch directory and small bases made on demand.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QWidget>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "access/area_access.h"
#include "access/fenrix_binding.h"
#include "core/area_record.h"
#include "core/settings.h"
#include "testing/scratch_dir.h"
#include "widgets/gui_area_counts.h"

namespace ruxo::test {

namespace fs = std::filesystem;

inline MessageHeader Header(const char* from, const char* to, const char* subject,
                            std::uint32_t attr = 0) {
    MessageHeader h{};
    h.attributes = attr;
    std::strncpy(h.from, from, sizeof h.from - 1);
    std::strncpy(h.to, to, sizeof h.to - 1);
    std::strncpy(h.subject, subject, sizeof h.subject - 1);
    return h;
}

template <typename Pred>
bool WaitFor(Pred pred, int ms = 20000) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline void Key(QWidget* w, int key, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(w, &press);
}

namespace fs = std::filesystem;

class ListWindows : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!FenrixBound()) {
            const Status bound = BindFenrix(std::string(RUXO_BIN_DIR) + "/");
            ASSERT_TRUE(bound) << bound.message();
        }
        InitFenrix(2);
    }

    void SetUp() override {
        // Counts made off the GUI thread reach the records as in the program.
        previousCounts_ = SetAreaCountsSink(GuiAreaCountsSink());
        ResetSettings(&g_settings);
        g_settings.readMarkerMask = 0x400;
        g_settings.config1.areaListOrder = 2218;
        ClearAreaTable();
    }
    void TearDown() override {
        CloseBrowsingArea();
        SetAreaCountsSink(std::move(previousCounts_));
        ApplyQueuedAreaCounts();
        ClearAreaTable();
    }

    // `controls`: the control information of the first messages (a kludge
    // each after its 0x01), none for the rest.
    int AddArea(const char* tag, const char* description, std::uint8_t type,
                const std::vector<MessageHeader>& messages,
                const std::vector<std::string>& controls = {}) {
        AreaRecord r{};
        CopyField(r.tag, sizeof r.tag, tag);
        CopyField(r.description, sizeof r.description, description);
        const std::string path = dir_ + "/" + tag;
        if (type & TYPE_MSG) fs::create_directories(path);
        CopyField(r.base_path, sizeof r.base_path, path);
        r.type = type;
        r.flags = KIND_ECHO;
        AreaHandle* area = OpenArea(path.c_str(), AREA_OPEN_OR_CREATE, type);
        EXPECT_NE(area, nullptr);
        for (std::size_t i = 0; i < messages.size(); ++i) {
            MessageHandle* m = MsgOpen(area, OPEN_CREATE, 0);
            EXPECT_NE(m, nullptr);
            const std::string control = i < controls.size() ? controls[i] : std::string();
            MsgWrite(m, 0, &messages[i], "Text\r", 5, 5,
                     control.empty() ? 0 : static_cast<std::uint32_t>(control.size() + 1),
                     control.empty() ? nullptr : control.c_str());
            MsgClose(m);
        }
        AreaClose(area);
        return static_cast<int>(AppendArea(r));
    }

    // A Squish area configured LATIN-1 holding three messages to "All" (the
    // second to "Иван"): from "Иван", subject "Привет", naming CP866; from
    // "山田", subject "Καλα", naming UTF-8; from "Jürgen", subject "Grüße",
    // naming no set.
    int AddMixedSetArea(const char* tag) {
        const int a =
            AddArea(tag, "Mixed", TYPE_SQUISH,
                    {Header("\x88\xA2\xA0\xAD", "All", "\x8F\xE0\xA8\xA2\xA5\xE2"),
                     Header("\xE5\xB1\xB1\xE7\x94\xB0", "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD",
                            "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB1"),
                     Header("J\xFCrgen", "All",
                            "Gr\xFC\xDF"
                            "e")},
                    {"\x01"
                     "CHRS: CP866 2",
                     "\x01"
                     "CHRS: UTF-8 4"});
        AreaAt(static_cast<std::size_t>(a))->flags |= CHARSET_LATIN1;
        return a;
    }

    ScratchDir scratch_{"ruxo-lists-ui"};
    const std::string dir_ = scratch_.Str();
    AreaCountsSink previousCounts_;
};

}  // namespace ruxo::test
