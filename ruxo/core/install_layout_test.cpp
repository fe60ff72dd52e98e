#include "core/install_layout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/scratch_dir.h"

namespace ruxo {
namespace {

namespace fs = std::filesystem;

void Touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}

TEST(InstallLayout, SearchesBesideTheProgramThenTheInstalledPlace) {
    EXPECT_EQ(SearchDirectories("/opt/r/bin", InstallPart::Library),
              (std::vector<std::string>{"/opt/r/bin/", "/opt/r/bin/../lib/ruxo/"}));
    EXPECT_EQ(SearchDirectories("/opt/r/bin/", InstallPart::Data),
              (std::vector<std::string>{"/opt/r/bin/", "/opt/r/bin/../share/ruxo/"}));
}

// Where each file is found, for the layouts the program meets: the build
// directory (all beside the program), an installed tree, both at once (the
// program's own directory wins), and neither (the first place, for the error).
TEST(InstallLayout, FindsEachFileInTheFirstPlaceThatHoldsIt) {
    struct Case {
        const char* name;
        std::vector<const char*> files;  // relative to the prefix
        InstallPart part;
        const char* lookFor;
        const char* expectDir;  // relative to the prefix
        bool found;
    };
    const std::vector<Case> cases = {
        {"build tree library",
         {"bin/libfenrix32.so"},
         InstallPart::Library,
         "libfenrix32.so",
         "bin/",
         true},
        {"build tree help", {"bin/help/index.html"}, InstallPart::Data, "help", "bin/", true},
        {"installed library",
         {"lib/ruxo/libfenrix32.so"},
         InstallPart::Library,
         "libfenrix32.so",
         "bin/../lib/ruxo/",
         true},
        {"installed language",
         {"share/ruxo/ruxo.lng"},
         InstallPart::Data,
         "ruxo.lng",
         "bin/../share/ruxo/",
         true},
        {"installed help",
         {"share/ruxo/help/index.html"},
         InstallPart::Data,
         "help",
         "bin/../share/ruxo/",
         true},
        {"both: beside wins",
         {"bin/ruxo.lng", "share/ruxo/ruxo.lng"},
         InstallPart::Data,
         "ruxo.lng",
         "bin/",
         true},
        {"data is not looked for in lib",
         {"lib/ruxo/ruxo.lng"},
         InstallPart::Data,
         "ruxo.lng",
         "bin/",
         false},
        {"libraries not in share",
         {"share/ruxo/libfenrix32.so"},
         InstallPart::Library,
         "libfenrix32.so",
         "bin/",
         false},
        {"missing", {}, InstallPart::Library, "libruxorexx.so", "bin/", false},
    };
    for (const Case& c : cases) {
        ScratchDir root("ruxo-layout");
        fs::create_directories(root / "bin");
        for (const char* f : c.files) Touch(root / f);
        const std::string bin = (root / "bin").string();
        EXPECT_EQ(LocateDirectory(bin, c.part, c.lookFor), root.Str() + "/" + c.expectDir)
            << c.name;
        EXPECT_EQ(!FirstDirectoryHolding(SearchDirectories(bin, c.part), c.lookFor).empty(),
                  c.found)
            << c.name;
    }
}

TEST(InstallLayout, SearchedPathsNameEveryPlaceLookedAt) {
    EXPECT_EQ(SearchedPaths("/usr/bin/", InstallPart::Data, "ruxo.lng"),
              "/usr/bin/ruxo.lng\n/usr/bin/../share/ruxo/ruxo.lng");
}

}  // namespace
}  // namespace ruxo
