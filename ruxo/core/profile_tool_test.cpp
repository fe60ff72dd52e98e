/*
 * Tests the profile tool both as a function and as an installed program: hex parsing and
 * formatting, a set/list/get/dump/delete round trip checked against the profile library, refused
 * writes, usage errors and a damaged file. Each test gets its own scratch directory. Run puts the
 * RUXO.INI path in it in front of the arguments, so every call in a test works on the same file
 * and leaves its output in out_ and err_.
 */
#include "core/profile_tool.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/profile.h"
#include "testing/scratch_dir.h"

namespace fs = std::filesystem;

namespace ruxo {
namespace {

class ProfileToolTest : public ::testing::Test {
protected:
    void SetUp() override { path_ = (dir_ / "RUXO.INI").string(); }
    // Both streams are emptied first, so each assertion sees only the output of the latest call;
    // args is taken by value so the path can be inserted at its front.
    int Run(std::vector<std::string> args) {
        out_.str("");
        err_.str("");
        args.insert(args.begin(), path_);
        return RunProfileTool(args, out_, err_);
    }
    ScratchDir scratch_{"ruxo-prftool"};
    // Declared after scratch_, so it is initialised from a directory that already exists.
    const fs::path dir_ = scratch_.Path();
    std::string path_;
    std::ostringstream out_, err_;
};

TEST_F(ProfileToolTest, HexBytes) {
    struct Case {
        const char* text;
        bool ok;
        std::string bytes;
    } cases[] = {
        {"0a 0B ff", true, "\x0a\x0b\xff"},
        {"0a0bff", true, "\x0a\x0b\xff"},
        {"", true, ""},
        {"00", true, std::string(1, '\0')},
        {"0", false, ""},
        {"0 a", false, ""},
        {"zz", false, ""},
        {"0a:0b", true, "\x0a\x0b"},
    };
    // Output bytes are compared only for accepted input; what a rejected parse leaves in bytes is
    // not checked.
    for (const auto& c : cases) {
        std::string bytes;
        EXPECT_EQ(ParseHexBytes(c.text, &bytes), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(bytes, c.bytes) << c.text;
        }
    }
    EXPECT_EQ(FormatHexBytes("\x01\xab\x00z"), "01 ab");  // literal stops at the NUL
    // With an explicit length the NUL and the trailing 'z' are kept and printed as 00 and 7a.
    EXPECT_EQ(FormatHexBytes(std::string("\x01\xab\x00z", 4)), "01 ab 00 7a");
}

TEST_F(ProfileToolTest, SetGetListDelete) {
    EXPECT_EQ(Run({"set", "Paths", "Temp", "TempFile"}), kPrfToolOk);
    EXPECT_EQ(Run({"sethex", "Initdata", "MsgL", "01 00 00 00 00 00 00 00"}), kPrfToolOk);
    EXPECT_EQ(Run({"list"}), kPrfToolOk);
    EXPECT_EQ(out_.str(), "Paths\nInitdata\n");
    EXPECT_EQ(Run({"list", "Paths"}), kPrfToolOk);
    // Listing one application prints each key with its stored size: the 8 characters of TempFile
    // plus the NUL that --hex shows below.
    EXPECT_EQ(out_.str(), "Temp\t9\n");
    EXPECT_EQ(Run({"get", "Paths", "Temp"}), kPrfToolOk);
    EXPECT_EQ(out_.str(), "TempFile\n");
    EXPECT_EQ(Run({"get", "Paths", "Temp", "--hex"}), kPrfToolOk);
    EXPECT_EQ(out_.str(), "54 65 6d 70 46 69 6c 65 00\n");
    EXPECT_EQ(Run({"dump"}), kPrfToolOk);
    // Dump quotes text values and prefixes binary ones with hex, in the order the applications
    // were created.
    EXPECT_EQ(out_.str(),
              "[Paths]\nTemp = \"TempFile\"\n[Initdata]\nMsgL = hex 01 00 00 00 00 00 00 00\n");

    // The tool's writes are what the library reads.
    HINI h = PrfOpenProfile(path_);
    // Reading back through the library checks that sethex stored raw bytes, NULs included, and not
    // their text.
    ASSERT_NE(h, nullptr);
    std::string v;
    ASSERT_TRUE(PrfGet(h, "Initdata", "MsgL", &v));
    EXPECT_EQ(v, std::string("\x01\0\0\0\0\0\0\0", 8));
    PrfCloseProfile(h);

    EXPECT_EQ(Run({"delete", "Paths", "Temp"}), kPrfToolOk);
    EXPECT_EQ(Run({"get", "Paths", "Temp"}), kPrfToolNotFound);
    EXPECT_NE(err_.str().find("Temp"), std::string::npos);
    // A whole application is deleted after its last key is gone; deleting it again and listing an
    // unknown application both report not-found.
    EXPECT_EQ(Run({"delete", "Initdata"}), kPrfToolOk);
    EXPECT_EQ(Run({"list"}), kPrfToolOk);
    EXPECT_EQ(out_.str(), "");
    EXPECT_EQ(Run({"delete", "Initdata"}), kPrfToolNotFound);
    EXPECT_EQ(Run({"list", "Nope"}), kPrfToolNotFound);
}

TEST_F(ProfileToolTest, WriteRefusedSaysWhy) {
    struct Case {
        std::vector<std::string> args;
        const char* why;
    } cases[] = {
        {{"set", "", "k", "v"}, "empty application or key name"},
        {{"set", "A", "", "v"}, "empty application or key name"},
        {{"set", "A", "k", std::string(70000, 'x')}, "value longer than 65535 bytes"},
    };
    for (const Case& c : cases) {
        // Refused writes exit with the file-error code, and err_ must hold the reason after the
        // fixed prefix.
        EXPECT_EQ(Run(c.args), kPrfToolFileError) << c.why;
        EXPECT_NE(err_.str().find(std::string("cannot write: ") + c.why), std::string::npos)
            << err_.str();
    }
}

TEST_F(ProfileToolTest, UsageErrors) {
    std::vector<std::vector<std::string>> bad = {
        {},
        {"bogus"},
        {"get", "A"},
        {"get", "A", "k", "--text"},
        {"set", "A", "k"},
        {"sethex", "A", "k", "0g"},
        {"delete"},
        {"list", "A", "B"},
    };
    for (const auto& args : bad) {
        // Each bad command line must both return the usage code and explain itself on err_.
        EXPECT_EQ(Run(args), kPrfToolUsage) << (args.empty() ? "" : args[0]);
        EXPECT_FALSE(err_.str().empty());
    }
    EXPECT_FALSE(fs::exists(path_));  // nothing was written
}

TEST_F(ProfileToolTest, DamagedFileNamed) {
    std::ofstream(path_, std::ios::binary)
        << std::string("\xFF\xFF\xFF\xFF\x30\0\0\0\x20\0\0\0", 12);
    // These 12 bytes are not a profile the library accepts; reading must fail with the file named
    // in the message.
    EXPECT_EQ(Run({"list"}), kPrfToolFileError);
    EXPECT_NE(err_.str().find(path_), std::string::npos);
    // A write to a file that could not be read is refused instead of replacing it.
    EXPECT_EQ(Run({"set", "A", "k", "v"}), kPrfToolFileError);
    EXPECT_EQ(fs::file_size(path_), 12u);  // not overwritten
}

TEST_F(ProfileToolTest, ProgramRuns) {
    // The installed program behaves like the function.
    std::string exe = std::string(RUXO_BIN_DIR) + "/ruxo-prf";
    if (!fs::exists(exe)) GTEST_SKIP() << "ruxo-prf not built";
    // The && runs get only when set exited 0, and pclose returns the status of the whole shell
    // command, so both calls must succeed; the path is single-quoted for the shell.
    std::string cmd = exe + " '" + path_ + "' set App Key 'hello world' && " + exe + " '" + path_ +
                      "' get App Key";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[64] = {};
    // At most 63 bytes are read, leaving buf NUL-terminated; the one expected line fits easily.
    size_t got = std::fread(buf, 1, sizeof buf - 1, p);
    int status = ::pclose(p);
    EXPECT_EQ(std::string(buf, got), "hello world\n");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace ruxo
