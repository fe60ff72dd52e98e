// Shared set-up of the area access tests: a fresh temporary directory, an
// empty area table, a fake user interface, and the message-base library
// bound from the build's program directory.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "access/access_ui.h"
#include "access/area_access.h"
#include "access/fenrix_binding.h"
#include "core/area_record.h"
#include "core/dos_path.h"
#include "core/net_address.h"
#include "core/settings.h"
#include "testing/scratch_dir.h"

namespace ruxo::test {

// Records what the access layer asked of the user interface.
struct FakeAccessUi : AccessUi {
    std::vector<bool> retry_answers;  // answers in order; "no" when used up
    std::vector<std::pair<std::string, int>> retry_questions;
    int unable_to_update = 0;
    int note_alarms = 0;
    std::vector<std::size_t> counts_changed;
    std::vector<std::size_t> areas_opened;

    bool AskRetryOpen(const std::string& tag, int code) override {
        std::size_t i = retry_questions.size();
        retry_questions.emplace_back(tag, code);
        return i < retry_answers.size() && retry_answers[i];
    }
    void ShowUnableToUpdateMessage() override { ++unable_to_update; }
    void NoteAlarm() override { ++note_alarms; }
    void AreaCountsChanged(std::size_t area) override { counts_changed.push_back(area); }
    void AreaOpened(std::size_t area) override { areas_opened.push_back(area); }
};

inline AreaRecord MakeArea(const std::string& tag, const std::string& base, std::uint8_t type,
                           std::uint32_t flags = KIND_ECHO) {
    AreaRecord a{};
    CopyField(a.tag, sizeof a.tag, tag.c_str());
    CopyField(a.base_path, sizeof a.base_path, base.c_str());
    a.type = type;
    a.flags = flags | CHARSET_IBMPC;
    CopyField(a.description, sizeof a.description, tag.c_str());
    return a;
}

inline std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A temporary directory, empty tables and settings, and a fake UI.
class AccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearAreaTable();
        ClearDriveDirectories();
        ResetSettings(&g_settings);
        SetMainZone(2);
        previous_ui_ = SetAccessUi(&ui_);
    }
    void TearDown() override {
        CloseBrowsingArea();
        SetAccessUi(previous_ui_);
        ClearAreaTable();
    }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    std::size_t AddArea(const AreaRecord& area) { return AppendArea(area); }

    ScratchDir scratch_{"ruxo-access"};
    const std::string dir_ = scratch_.Str();
    FakeAccessUi ui_;
    AccessUi* previous_ui_ = nullptr;
};

// AccessTest with the real library bound and initialised (default zone 2).
class LibraryTest : public AccessTest {
protected:
    void SetUp() override {
        AccessTest::SetUp();
        if (!FenrixBound()) {
            const Status bound = BindFenrix(RUXO_BIN_DIR);
            ASSERT_TRUE(bound) << bound.message();
        }
        ASSERT_EQ(InitFenrix(2), 0);
    }
};

}  // namespace ruxo::test
