// Shared set-up of the area model tests: a fresh temporary directory and
// empty process-wide tables for each test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/area_cache.h"
#include "core/area_record.h"
#include "core/dos_path.h"
#include "core/echotoss.h"
#include "core/net_address.h"
#include "core/profile.h"
#include "core/settings.h"
#include "core/squish_cfg.h"
#include "testing/area_model_reset.h"
#include "testing/scratch_dir.h"

namespace ruxo::test {

class AreaModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAreaModel();
        ResetSettings(&g_settings);
        SetAreaCacheDirectory(dir_);
    }
    void TearDown() override {
        if (g_hiniRuxo) {
            PrfCloseProfile(g_hiniRuxo);
            g_hiniRuxo = nullptr;
        }
        ResetAreaModel();
    }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    std::string Write(const std::string& name, const std::string& text) const {
        const std::string p = Path(name);
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }

    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    ScratchDir scratch_{"ruxo-area"};
    const std::string dir_ = scratch_.Str();
};

// Changes the current directory for one scope.
class ScopedCwd {
public:
    explicit ScopedCwd(const std::string& dir) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~ScopedCwd() { std::filesystem::current_path(old_); }

private:
    std::filesystem::path old_;
};

// An area model test with RUXO.INI and a small Squish.Cfg at hand.
class AreaConfigTest : public AreaModelTest {
protected:
    void OpenRuxoIni() {
        g_hiniRuxo = PrfOpenProfile(Path("RUXO.INI"));
        ASSERT_NE(g_hiniRuxo, nullptr);
    }
    // A first run: load, change settings of two areas, save the cache.
    void WriteConfig(const std::string& extra = "") {
        Write("Squish.Cfg",
              "Address 2:240/5832.1\n"
              "Address 2:240/5832.2\n"
              "NetArea NETMAIL " +
                  dir_ +
                  "/netmail\n"
                  "EchoArea FIDO.TEST " +
                  dir_ +
                  "/fidotest -$\n"
                  "EchoArea OTHER " +
                  dir_ + "/other -$\n" + extra);
        g_settings.squishCfgPath = Path("Squish.Cfg");
    }
};

}  // namespace ruxo::test
