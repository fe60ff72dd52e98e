// ruxo-demo: writes the bundled demo point setup into a directory.
//
//   ruxo-demo [--regenerate] <directory>
//
// An existing setup in the directory is left untouched; --regenerate writes
// the demo's own files again (only in a directory that holds the demo).
#include <cstdio>
#include <cstring>
#include <string>

#include "access/fenrix_binding.h"
#include "app/demo_point.h"

int main(int argc, char** argv) {
    bool regenerate = false;
    std::string directory;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--regenerate") == 0) {
            regenerate = true;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("usage: ruxo-demo [--regenerate] <directory>\n");
            return 0;
        } else if (directory.empty()) {
            directory = argv[i];
        } else {
            std::fprintf(stderr, "ruxo-demo: one directory only\n");
            return 2;
        }
    }
    if (directory.empty()) {
        std::fprintf(stderr, "usage: ruxo-demo [--regenerate] <directory>\n");
        return 2;
    }
    if (const ruxo::Status bound = ruxo::BindFenrixFromProgramDirectory(); !bound) {
        std::fprintf(stderr, "ruxo-demo: %s\n", bound.message().c_str());
        return 1;
    }
    std::string error;
    const ruxo::DemoResult result = ruxo::WriteDemoPoint(directory, regenerate, &error);
    switch (result) {
        case ruxo::DemoResult::Written:
            std::printf("Demo point written to %s\n", directory.c_str());
            return 0;
        case ruxo::DemoResult::AlreadyThere: return 0;
        case ruxo::DemoResult::Failed: break;
    }
    std::fprintf(stderr, "ruxo-demo: %s\n", error.c_str());
    return 1;
}
