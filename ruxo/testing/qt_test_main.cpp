// Entry of the widget tests: one application object for all of them; the
// platform plugin comes from QT_QPA_PLATFORM (offscreen under CTest).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <filesystem>
#include <string>

namespace {

// Each test process gets its own user directories, so that the user profile,
// the drafts file and the search index of tests running side by side (and of
// the user running them) never meet. Programs this process starts inherit
// them through RUXO_TEST_HOME; only the process that made it removes it.
std::string OwnUserDirectories() {
    std::string made;
    const char* home = std::getenv("RUXO_TEST_HOME");
    std::string dir = home != nullptr ? home : "";
    if (dir.empty()) {
        char pattern[] = "/tmp/ruxo-test-home-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return {};
        dir = made = pattern;
        setenv("RUXO_TEST_HOME", dir.c_str(), 1);
    }
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    return made;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::string made = OwnUserDirectories();
    int result = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    if (!made.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(made, ec);
    }
    return result;
}
