// Shared set-up of the area model tests: a fresh temporary directory and
// empty process-wide tables for each test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "access/net_address.h"
#include "frame/area_cache.h"
#include "frame/area_record.h"
#include "frame/dos_path.h"
#include "frame/echotoss.h"
#include "frame/profile.h"
#include "frame/settings.h"
#include "frame/squish_cfg.h"

namespace ruxo::test {

// Clears each process-wide table of the area code, including the area cache and its dirty flag. It
// runs before and after every test, so no test sees another's state.
inline void ResetAreaModel() {
    ClearAreaTable();
    ClearAkaTable();
    ClearDefaultOrigin();
    ResetConfigParser();
    ParseContext() = ConfigParseContext{};
    SetMainZone(0);
    ResetEchotossExitBits();
    FreeAreaCache();
    ClearDriveDirectories();
    SetAreaCacheDirty(false);
}

class AreaModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAreaModel();
        ResetSettings(&g_settings);
        // mkdtemp fills in the X's in place, and a failed ASSERT_NE keeps the test body from
        // running. SetAreaCacheDirectory then sends SQUISH.INI into this directory.
        char tmpl[] = "/tmp/ruxo-area-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        SetAreaCacheDirectory(dir_);
    }
    void TearDown() override {
        // A test that opened the profile leaves it in g_hiniRuxo, so it is closed before the
        // reset. The error_code form of remove_all keeps cleanup from throwing.
        if (g_hiniRuxo) {
            PrfCloseProfile(g_hiniRuxo);
            g_hiniRuxo = nullptr;
        }
        ResetAreaModel();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    // Creates any missing parent directories and returns the full path that was written.
    std::string Write(const std::string& name, const std::string& text) const {
        const std::string p = Path(name);
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }

    // Returns an empty string when the file cannot be opened.
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    std::string dir_;
};

// Changes the current directory for one scope.
class ScopedCwd {
public:
    // The old directory is saved before the change, and the destructor restores it.
    explicit ScopedCwd(const std::string& dir) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~ScopedCwd() { std::filesystem::current_path(old_); }

private:
    std::filesystem::path old_;
};

}  // namespace ruxo::test
