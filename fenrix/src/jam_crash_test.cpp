// Crash consistency of JAM bases: a child process runs one write path and is
// ended just before its K-th file change, for every K; then the base must
// open, every message must read back whole in a state it had before or
// after the call, and the next create and kill must work.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "fault.h"
#include "fenrix32.h"

namespace fs = std::filesystem;

namespace {

constexpr int kCrashCode = 77;

std::string Text(int i, int len) {
    std::string t = "Message " + std::to_string(i) + "\r";
    while (static_cast<int>(t.size()) < len) t += static_cast<char>('a' + (t.size() + i) % 26);
    return t;
}

MessageHeader Header(const char* subject) {
    MessageHeader h{};
    std::strcpy(h.from, "Sender");
    std::strcpy(h.to, "Joe");
    std::strcpy(h.subject, subject);
    h.origin = {2, 240, 5, 0};
    h.destination = {2, 240, 1, 0};
    h.attributes = 0x0100;
    return h;
}

bool Put(AreaHandle* a, uint32_t n, uint16_t mode, const MessageHeader& h, const std::string& t) {
    const AreaOps& op = *a->operations;
    MessageHandle* m = op.MsgOpen(a, mode, n);
    if (!m) return false;
    const uint32_t len = static_cast<uint32_t>(t.size());
    bool ok = op.MsgWrite(m, 0, &h, t.empty() ? nullptr : t.data(), len, len,
                          static_cast<int32_t>(sizeof "\x01MSGID: 2:240/5 1"),
                          "\x01MSGID: 2:240/5 1") == 0;
    return op.MsgClose(m) == 0 && ok;
}

// Allowed texts per number after the crash; "" in the set allows absence.
using Model = std::map<uint32_t, std::set<std::string>>;

struct Path {
    const char* name;
    // Changes the model to what the path may leave, and runs the path.
    std::function<void(Model&)> allow;
    std::function<bool(AreaHandle*)> run;
};

const Path kPaths[] = {
    {"create",
     [](Model& m) {
         m[6] = {"", Text(6, 900)};
         m[7] = {"", Text(7, 50)};
     },
     [](AreaHandle* a) {
         return Put(a, 0, OPEN_CREATE, Header("New"), Text(6, 900)) &&
                Put(a, 0, OPEN_CREATE, Header("New"), Text(7, 50));
     }},
    {"replace", [](Model& m) { m[3].insert(Text(30, 2000)); },
     [](AreaHandle* a) { return Put(a, 3, OPEN_CREATE, Header("Replaced"), Text(30, 2000)); }},
    {"header rewrite", [](Model&) {},
     [](AreaHandle* a) {
         const AreaOps& op = *a->operations;
         MessageHandle* m = op.MsgOpen(a, OPEN_RW, 2);
         if (!m) return false;
         MessageHeader h;
         bool ok = op.MsgRead(m, &h, 0, 0, nullptr, 0, nullptr) >= 0;
         std::strcpy(h.subject, "A longer subject than before, stored anew");
         h.attributes |= 0x0004;
         ok = ok && op.MsgWrite(m, 0, &h, nullptr, 0, 0, 0, nullptr) == 0;
         return op.MsgClose(m) == 0 && ok;
     }},
    {"kill",
     [](Model& m) {
         m[4].insert("");
         m[5].insert("");
     },
     [](AreaHandle* a) {
         return a->operations->MsgKill(a, 4) == 0 && a->operations->MsgKill(a, 5) == 0;
     }},
};

class JamCrash : public ::testing::TestWithParam<Path> {
protected:
    std::string dir, base;
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/fenrix-jamcrash-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        base = dir + "/base";
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void Build(Model* model) {
        AreaHandle* a = MsgOpenArea(base.c_str(), AREA_CREATE, TYPE_JAM | TYPE_ECHO);
        ASSERT_NE(a, nullptr);
        model->clear();
        for (int i = 1; i <= 5; ++i) {
            ASSERT_TRUE(Put(a, 0, OPEN_CREATE, Header("Subject"), Text(i, 40 + i * 97)));
            (*model)[static_cast<uint32_t>(i)] = {Text(i, 40 + i * 97)};
        }
        ASSERT_EQ(a->operations->AreaClose(a), 0);
    }
    // Runs the path in a child ended before its k-th change; true when it
    // got through.
    bool RunChild(long k) {
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            fenrix::SetWriteFault(k, kCrashCode);
            AreaHandle* a = MsgOpenArea(base.c_str(), AREA_OPEN, TYPE_JAM | TYPE_ECHO);
            if (!a) _exit(2);
            bool ok = GetParam().run(a) && a->operations->AreaClose(a) == 0;
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status));
        const int code = WEXITSTATUS(status);
        EXPECT_TRUE(code == 0 || code == kCrashCode) << "child failed, exit " << code;
        return code == 0;
    }
    void Check(long k, const Model& model) {
        SCOPED_TRACE("k=" + std::to_string(k));
        AreaHandle* a = MsgOpenArea(base.c_str(), AREA_OPEN, TYPE_JAM | TYPE_ECHO);
        ASSERT_NE(a, nullptr) << _fenrixerr;
        const AreaOps& op = *a->operations;
        uint32_t seen = 0;
        for (const auto& [n, texts] : model) {
            MessageHandle* m = op.MsgOpen(a, OPEN_READ, n);
            if (!m) {
                EXPECT_EQ(_fenrixerr, FENRIX_ENOENT) << n;
                EXPECT_TRUE(texts.count("")) << "message " << n << " lost";
                continue;
            }
            ++seen;
            std::string text(op.MsgTextLen(m), '\0');
            MessageHeader h;
            EXPECT_EQ(
                op.MsgRead(m, &h, 0, static_cast<uint32_t>(text.size()), text.data(), 0, nullptr),
                static_cast<int32_t>(text.size()));
            EXPECT_TRUE(texts.count(text)) << "message " << n << " shows " << text.substr(0, 30);
            op.MsgClose(m);
        }
        EXPECT_EQ(a->message_count, seen);
        const uint32_t high = a->highest_message;
        ASSERT_TRUE(Put(a, 0, OPEN_CREATE, Header("Next"), "next"));
        EXPECT_GT(a->current_message, high);
        EXPECT_EQ(op.MsgKill(a, 1), 0);
        ASSERT_EQ(op.AreaClose(a), 0);
    }
};

TEST_P(JamCrash, EveryCrashPointLeavesASoundBase) {
    long k = 1;
    for (; k < 200; ++k) {
        Model model;
        Build(&model);
        if (HasFatalFailure()) return;
        GetParam().allow(model);
        const bool finished = RunChild(k);
        Check(k, model);
        if (HasFailure() || finished) break;
    }
    EXPECT_GT(k, 1) << "the path made no file change";
    EXPECT_LT(k, 200);
}

INSTANTIATE_TEST_SUITE_P(Paths, JamCrash, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<Path>& info) {
                             std::string n;
                             for (const char* p = info.param.name; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

}  // namespace
