// Every file the program writes beside the bases, with its writer killed
// (SIGKILL) at random moments while it rewrites the file again and again:
// afterwards the file holds either the old or the new content, never a
// mixture or a cut, and the next write works. The echotoss log is appended
// to: it holds whole lines only.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "access/side_files.h"
#include "core/area_cache.h"
#include "core/echotoss.h"
#include "core/little_endian.h"
#include "core/profile.h"
#include "core/settings.h"
#include "testing/access_fixture.h"
#include "testing/area_model_reset.h"

namespace ruxo {
namespace {

using test::AccessTest;

// Two contents a writer alternates between; long enough that a write takes
// a while, different in every part.
std::string Content(int which, std::size_t size) {
    std::string s(size, which == 0 ? 'a' : 'b');
    s[0] = which == 0 ? 'A' : 'B';
    return s;
}

struct Writer {
    const char* name;
    std::function<void(int which)> write;  // one rewrite, in the child
    std::function<std::string()> check;    // "" when the file is sound
};

class KilledWriterTest : public AccessTest {
protected:
    // Forks a child that runs `write` in a loop, kills it after a random
    // time, and checks the file; `rounds` times.
    void KillRepeatedly(const Writer& w, int rounds) {
        std::mt19937 random(12345);
        std::uniform_int_distribution<int> wait_us(0, 4000);
        w.write(1);  // the file exists from here on: an empty one is a damaged one
        for (int r = 0; r < rounds; ++r) {
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                for (int i = 0;; ++i) w.write(i % 2);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(wait_us(random)));
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            const std::string problem = w.check();
            ASSERT_EQ(problem, "") << w.name << ", round " << r;
        }
        // The file is still writable afterwards.
        w.write(0);
        EXPECT_EQ(w.check(), "") << w.name << " after the kills";
    }
};

TEST_F(KilledWriterTest, EveryFileHoldsTheOldOrTheNewContent) {
    test::ResetAreaModel();
    const AreaRecord squish = test::MakeArea("SQ.AREA", Path("sq"), TYPE_SQUISH);
    const AreaRecord msg = test::MakeArea("MSG.AREA", Path("msg"), TYPE_MSG);
    std::filesystem::create_directories(Path("msg"));
    AppendArea(squish);
    AppendArea(msg);
    SetAreaCacheDirectory(dir_ + "/");
    const std::string ini = Path("RUXO.INI");
    const std::string log = Path("Echotoss.Log");

    auto one_of = [](const std::string& got, const std::string& a, const std::string& b) {
        return got == a || got == b
                   ? std::string()
                   : "content of " + std::to_string(got.size()) + " bytes " + got.substr(0, 16);
    };
    const Writer writers[] = {
        {"RUXO.INI",
         [&](int which) {
             HINI h = PrfOpenProfile(ini);
             PrfWriteProfileString(h, "App", "Key", Content(which, 30000).c_str());
             PrfCloseProfile(h);
         },
         [&]() -> std::string {
             std::vector<PrfAppData> apps;
             std::string reason;
             if (!PrfParse(test::ReadFileBytes(ini), &apps, &reason)) return "damaged: " + reason;
             if (apps.size() != 1 || apps[0].keys.size() != 1) return "other keys";
             return one_of(apps[0].keys[0].value, Content(0, 30000) + '\0',
                           Content(1, 30000) + '\0');
         }},
        {"SQUISH.INI",
         [&](int which) {
             CopyField(AreaAt(0)->description, sizeof AreaAt(0)->description,
                       Content(which, 40).c_str());
             SetAreaCacheDirty(true);
             WriteAreaCache();
         },
         [&]() -> std::string {
             const std::string path = AreaCachePath();
             std::vector<PrfAppData> apps;
             std::string reason;
             if (!PrfParse(test::ReadFileBytes(path), &apps, &reason)) return "damaged: " + reason;
             const std::string bytes = test::ReadFileBytes(path);
             const bool a = bytes.find(Content(0, 40)) != std::string::npos;
             const bool b = bytes.find(Content(1, 40)) != std::string::npos;
             return a != b ? "" : "neither or both descriptions";
         }},
        {"origin", [&](int which) { WriteOriginText(squish, Content(which, 8000)); },
         [&]() -> std::string {
             const std::string got = test::ReadFileBytes(SideFileName(squish, SideFile::Origin, 0));
             return one_of(got, Content(0, 8000), Content(1, 8000));
         }},
        {"bookmark",
         [&](int which) { WriteBookmark(squish, 3, which == 0 ? 0x11111111u : 0x22222222u); },
         [&]() -> std::string {
             const auto mark = ReadBookmark(squish, 3);
             if (!mark) return "unreadable";
             return *mark == 0x11111111u || *mark == 0x22222222u ? "" : "a mixed value";
         }},
        {"last-read",
         [&](int which) {
             for (std::uint16_t user = 0; user < 8; ++user)
                 WriteLastReadValue(squish, user, which == 0 ? 0x01010101u : 0x02020202u);
         },
         [&]() -> std::string {
             // Each user's entry is written whole: any entry is one value or the other.
             const std::string bytes =
                 test::ReadFileBytes(SideFileName(squish, SideFile::LastRead, 0));
             for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
                 const std::uint32_t v =
                     GetLe32(reinterpret_cast<const unsigned char*>(bytes.data() + at));
                 if (v != 0x01010101u && v != 0x02020202u) return "a mixed entry";
             }
             return bytes.size() == 32 ? "" : "a cut file";
         }},
        {"echotoss log",
         [&](int) {
             for (std::size_t i = 0; i < AreaCount(); ++i) MarkAreaWritten(i);
             FlushEchotossLogTo(log);
         },
         [&]() -> std::string {
             std::istringstream in(test::ReadFileBytes(log));
             const std::string bytes = in.str();
             if (bytes.empty() || bytes.back() != '\n') return "a cut line";
             for (std::string line; std::getline(in, line);)
                 if (line != "SQ.AREA" && line != "MSG.AREA") return "a damaged line: " + line;
             return "";
         }},
    };
    for (const Writer& w : writers) KillRepeatedly(w, 60);
}

}  // namespace
}  // namespace ruxo
