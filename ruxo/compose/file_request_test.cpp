#include "compose/file_request.h"

#include <gtest/gtest.h>

namespace ruxo {
namespace {

TEST(FileRequestTest, NamesFoundInTheText) {
    struct Case {
        const char* text;
        std::vector<std::string> names;  // after the three fixed ones
    } cases[] = {
        {"Get NODELIST.Z45 and readme.txt here.\n", {"NODELIST.Z45", "readme.txt"}},
        {"see (FILES.ZIP) now", {}},     // "(" is not allowed
        {"long filename0.zip end", {}},  // more than eight before the dot
        {"A.B c", {}},                   // four characters or fewer
        {"9LIVES.ZIP x", {}},            // must start with a letter
        {"a.tar.gz x", {}},              // two dots
        {"at the end FILE.ZIP", {}},     // no end character
        {"X.ZIP y x.zip z", {"X.ZIP"}},  // duplicates without regard to case
        {"Version 1.13c3 out", {}},      // starts with a digit
        {"mail me@HOST.COM now", {}},    // "@"
        {"TOOL.EXE)", {"TOOL.EXE"}},     // ")" ends a name
        {"ZED.ARC alpha.lzh ", {"alpha.lzh", "ZED.ARC"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> want = {"ABOUT", "FILES", "NEWFILES"};
        want.insert(want.end(), c.names.begin(), c.names.end());
        EXPECT_EQ(FileRequestCandidates(c.text), want) << c.text;
    }
}

TEST(FileRequestTest, SubjectsStayWithin71Characters) {
    // 80 characters of names in eight names of ten: two messages.
    std::vector<std::string> names(8, "ABCDEF.ZIP");
    std::vector<std::string> subjects = FileRequestSubjects(names);
    ASSERT_EQ(subjects.size(), 2u);
    EXPECT_EQ(subjects[0].size(), 66u);  // six names and their blanks
    EXPECT_EQ(subjects[1], "ABCDEF.ZIP ABCDEF.ZIP ");
    EXPECT_EQ(FileRequestSubjects({"FILES"}), std::vector<std::string>{"FILES "});
    EXPECT_TRUE(FileRequestSubjects({}).empty());
}

}  // namespace
}  // namespace ruxo
