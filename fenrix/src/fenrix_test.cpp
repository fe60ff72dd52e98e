// Tests of the library frame: set-up, handle checks, dispatch, validation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fenrix_int.h"

namespace {

size_t g_allocs = 0;
void* CountingAlloc(size_t n) {
    ++g_allocs;
    return std::malloc(n);
}

// Restores the library defaults after each test.
class FrameTest : public ::testing::Test {
protected:
    void TearDown() override {
        FenrixInit init{};
        init.default_zone = 1;
        MsgOpenApi(&init);
    }
};

TEST_F(FrameTest, OpenApiVersionZeroKeepsMemoryFunctionsButTakesZoneAndSharing) {
    FenrixInit init{};
    init.version = 0;
    init.default_zone = 21;
    init.sharing = 0;
    init.allocate = CountingAlloc;
    g_allocs = 0;
    EXPECT_EQ(MsgOpenApi(&init), 0);
    EXPECT_EQ(init.sharing, 1);
    EXPECT_EQ(fenrix::DefaultZone(), 21);
    EXPECT_TRUE(fenrix::SharingEnabled());
    void* p = fenrix::Alloc(16);
    fenrix::Release(p);
    EXPECT_EQ(g_allocs, 0u);
}

TEST_F(FrameTest, OpenApiVersionOneInstallsNonNullFunctions) {
    FenrixInit init{};
    init.version = 1;
    init.default_zone = 2;
    init.allocate = CountingAlloc;  // release/resize stay the defaults
    g_allocs = 0;
    EXPECT_EQ(MsgOpenApi(&init), 0);
    void* p = fenrix::Alloc(16);
    ASSERT_NE(p, nullptr);
    fenrix::Release(p);
    EXPECT_EQ(g_allocs, 1u);
    void* q = fenrix::LargeAlloc(16);  // large allocate not given: default
    fenrix::LargeRelease(q);
    EXPECT_EQ(g_allocs, 1u);
}

TEST_F(FrameTest, HandleChecks) {
    _fenrixerr = 0;
    EXPECT_EQ(InvalidMh(nullptr), 1);
    EXPECT_EQ(_fenrixerr, FENRIX_EBADHANDLE);

    // A record with the right id that the library never handed out.
    AreaHandle foreign{};
    foreign.id = FENRIX_AREA_ID;
    _fenrixerr = 0;
    EXPECT_EQ(InvalidMh(&foreign), 1);
    EXPECT_EQ(_fenrixerr, FENRIX_EBADHANDLE);

    static const AreaOps kNoOps{};
    AreaHandle* area = fenrix::NewAreaHandle(TYPE_SQUISH | TYPE_ECHO, &kNoOps, 8);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->type, TYPE_SQUISH);
    EXPECT_EQ(area->echo, 1);
    EXPECT_EQ(area->header_size, 238);
    EXPECT_EQ(area->length, sizeof(AreaHandle));
    EXPECT_NE(area->operations, &kNoOps);
    _fenrixerr = 5;
    EXPECT_EQ(InvalidMh(area), 0);
    EXPECT_EQ(_fenrixerr, 5);  // success leaves the code alone

    MessageHandle* msg = fenrix::NewMessageHandle(area, 64);
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(InvalidMsgh(msg), 0);
    EXPECT_EQ(msg->id, FENRIX_MSG_ID);

    // Message handle of a closed area: refused without reading freed memory.
    fenrix::FreeAreaHandle(area);
    _fenrixerr = 0;
    EXPECT_EQ(InvalidMsgh(msg), 1);
    EXPECT_EQ(_fenrixerr, FENRIX_EBADHANDLE);
    fenrix::FreeMessageHandle(msg);
    EXPECT_EQ(InvalidMsgh(msg), 1);  // stale pointer
    EXPECT_EQ(InvalidMh(area), 1);
}

TEST_F(FrameTest, ValidateChecksFilesOrDirectory) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() /
                   ("fenrix_validate_" + std::to_string(::getpid()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "msgdir");
    std::string base = (dir / "echo").string();
    std::ofstream(base + ".sqd") << "x";

    struct Case {
        uint16_t type;
        std::string name;
        bool expected;
    };
    EXPECT_EQ(MsgValidate(TYPE_SQUISH, base.c_str()), 0);  // .sqi missing
    std::ofstream(base + ".sqi") << "";
    const Case cases[] = {
        {TYPE_SQUISH, base, true},
        {TYPE_SQUISH | TYPE_ECHO, base, true},
        {TYPE_SQUISH, (dir / "none").string(), false},
        {TYPE_SQUISH, (dir / "msgdir").string(), false},
        {TYPE_MSG, (dir / "msgdir").string(), true},
        {TYPE_MSG | TYPE_ECHO, (dir / "msgdir").string(), true},
        {TYPE_MSG, (dir / "none").string(), false},
        {TYPE_MSG, base + ".sqd", false},  // a file, not a directory
    };
    for (const Case& c : cases) {
        _fenrixerr = 7;
        EXPECT_EQ(MsgValidate(c.type, c.name.c_str()) != 0, c.expected) << c.name;
        if (!(c.type & TYPE_SQUISH)) {
            EXPECT_EQ(_fenrixerr, 0) << c.name;
        }
    }
    EXPECT_EQ(MsgValidate(TYPE_SQUISH, nullptr), 0);
    fs::remove_all(dir);
}

TEST(SquishHashTest, Values) {
    struct Case {
        const char* name;
        uint32_t hash;
    };
    const Case cases[] = {
        {"", 0u},
        {"a", 0x61u},
        {"A", 0x61u},
        {"ab", (0x61u << 4) + 0x62u},
        {"AB", (0x61u << 4) + 0x62u},
        // Every capital folds, 'Z' too; the characters around them do not.
        {"Z", 0x7Au},
        {"Zorro", 0x81698Fu},
        {"zorro", 0x81698Fu},
        {"@", 0x40u},
        {"[", 0x5Bu},
        // Long enough for the top nibble to fold back more than once.
        {"Zorro Zapata the Sysop", 0x7FFC80F0u},
        // 0xE4 counts as -28: 0xFFFFFFE4, top nibble or-ed in at bit 4, bit 31 cut.
        {"\xE4", 0x7FFFFFF4u},
    };
    for (const Case& c : cases) EXPECT_EQ(SquishHash(c.name), c.hash) << c.name;
    EXPECT_NE(SquishHash("J\xE4ger"), SquishHash("J\xC4ger"));
    EXPECT_EQ(SquishHash("Joe Sysop"), SquishHash("JOE SYSOP"));
    // Long names fold the top nibble back and never set bit 31.
    EXPECT_EQ(SquishHash("a very long recipient name indeed") & 0x80000000u, 0u);
}

}  // namespace

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define FENRIX_TEST_CLANG_SANITIZER 1
#endif
#endif
#ifndef FENRIX_TEST_CLANG_SANITIZER
#define FENRIX_TEST_CLANG_SANITIZER 0
#endif

namespace {

// The shared library must need nothing but libc at run time (sanitizer and
// fuzzing builds link their runtimes, so the check applies to plain builds).
TEST(SharedLibrary, NeedsOnlyLibc) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || FENRIX_TEST_CLANG_SANITIZER
    GTEST_SKIP() << "sanitizer build links its runtime";
#else
    std::string cmd = std::string("readelf -d '") + FENRIX_SHARED_LIB + "' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    ASSERT_EQ(pclose(p), 0) << "readelf failed";
    std::vector<std::string> needed;
    for (size_t at = out.find("(NEEDED)"); at != std::string::npos;
         at = out.find("(NEEDED)", at + 1)) {
        size_t open = out.find('[', at), close = out.find(']', open);
        needed.push_back(out.substr(open + 1, close - open - 1));
    }
    EXPECT_EQ(needed, std::vector<std::string>{"libc.so.6"});
    // And it exports the library's names.
    for (const char* sym :
         {"MsgOpenApi", "MsgCloseApi", "MsgOpenArea", "MsgValidate", "InvalidMh", "InvalidMsgh",
          "SquishSetMaxMsg", "SquishHash", "_fenrixerr", "MsgLastError", "MsgSetLastError"}) {
        std::string nm =
            std::string("nm -D --defined-only '") + FENRIX_SHARED_LIB + "' | grep -qw " + sym;
        EXPECT_EQ(system(nm.c_str()), 0) << sym;
    }
#endif
}

}  // namespace
