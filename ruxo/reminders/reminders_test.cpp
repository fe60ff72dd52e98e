// The reminder list over real message bases of both formats: the stored
// entries, adding, checking, orphans, removing, saving after every change,
// and the reply trees of the entry windows.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "access/area_access.h"
#include "access/fenrix_binding.h"
#include "core/area_record.h"
#include "core/fixed_field.h"
#include "core/little_endian.h"
#include "core/profile.h"
#include "core/settings.h"
#include "reminders/reminder_entry.h"
#include "reminders/reminder_jobs.h"
#include "reminders/reply_tree.h"
#include "testing/fake_header_reader.h"
#include "testing/scratch_dir.h"

namespace ruxo {
namespace {

namespace fs = std::filesystem;
using testing::MakeHeader;

TEST(ReminderEntryBytes, FieldsSitWhereTheRecordSays) {
    ReminderEntry e = MakeReminderEntry("FIDO.TEST", 0x01020304);
    CopyField(e.subject, "Hello");
    e.replies = 2;
    e.state = kReminderFound;
    e.window = 77;  // a window of this run
    const std::string b = EncodeReminderEntry(e);
    ASSERT_EQ(b.size(), 204u);
    EXPECT_EQ(std::string(b.data(), 10), std::string("FIDO.TEST\0", 10));
    EXPECT_EQ(std::string(b.data() + 100, 6), std::string("Hello\0", 6));
    EXPECT_EQ(GetLe32(b, 172), 0x01020304u);
    EXPECT_EQ(GetLe32(b, 176), 2u);
    EXPECT_EQ(GetLe32(b, 180), kReminderFound);
    EXPECT_EQ(GetLe32(b, 184), 0u) << "a window handle is never written";
    EXPECT_EQ(b.substr(188), std::string(16, '\0'));

    const auto back = DecodeReminderEntry(b);
    ASSERT_TRUE(back);
    EXPECT_EQ(ReminderTag(*back), "FIDO.TEST");
    EXPECT_EQ(ReminderSubject(*back), "Hello");
    EXPECT_EQ(back->uid, 0x01020304u);
    EXPECT_FALSE(DecodeReminderEntry(b.substr(1)));
    EXPECT_FALSE(DecodeReminderEntry(b + "x"));

    // Unterminated text fields come back terminated; a long tag is cut to 99.
    std::string raw(204, 'A');
    const auto cut = DecodeReminderEntry(raw);
    ASSERT_TRUE(cut);
    EXPECT_EQ(ReminderTag(*cut).size(), 99u);
    EXPECT_EQ(ReminderSubject(*cut).size(), 71u);
    EXPECT_EQ(ReminderTag(MakeReminderEntry(std::string(150, 'T'), 1)), std::string(99, 'T'));
}

TEST(ReminderEntryBytes, TheSubjectsSetIsKeptInTheFirstUnusedByte) {
    ReminderEntry e = MakeReminderEntry("RU.TEST", 7);
    CopyField(e.subject, "\x8F\xE0\xA8\xA2\xA5\xE2");
    e.subject_set = static_cast<std::uint8_t>(TextSet::Cp866);
    std::string b = EncodeReminderEntry(e);
    EXPECT_EQ(static_cast<unsigned char>(b[188]), static_cast<unsigned char>(TextSet::Cp866));
    EXPECT_EQ(b.substr(189), std::string(15, '\0'));
    EXPECT_EQ(DecodeReminderEntry(b)->subject_set, static_cast<std::uint8_t>(TextSet::Cp866));
    // A value no set has reads as none named.
    b[188] = '\xF0';
    EXPECT_EQ(DecodeReminderEntry(b)->subject_set, 0);
}

class RemindersOnBases : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const Status bound = BindFenrix(std::string(RUXO_BIN_DIR) + "/");
        ASSERT_TRUE(bound) << bound.message();
        InitFenrix(2);
    }
    static void TearDownTestSuite() { CloseFenrix(); }

    void SetUp() override {
        ResetSettings(&g_settings);
        ClearAreaTable();
        ini_ = PrfOpenProfile(dir_ + "/RUXO.INI");
        ASSERT_NE(ini_, nullptr);
    }
    void TearDown() override {
        if (ini_) PrfCloseProfile(ini_);
        ClearAreaTable();
    }

    int AddArea(const std::string& tag, std::uint8_t type) {
        AreaRecord r{};
        CopyField(r.tag, tag);
        const std::string path = dir_ + "/" + tag;
        if (!(type & TYPE_SQUISH)) fs::create_directories(path);
        CopyField(r.base_path, path);
        r.type = type;
        r.flags = KIND_ECHO;
        return static_cast<int>(AppendArea(r));
    }
    AreaHandle* Open(int area) {
        return OpenArea(AreaOpenPath(area).c_str(), AREA_OPEN_OR_CREATE, AreaAt(area)->type);
    }
    // Writes messages; returns their unique ids.
    std::vector<std::uint32_t> Write(int area, const std::vector<std::string>& subjects,
                                     std::uint32_t attributes = 0) {
        AreaHandle* a = Open(area);
        EXPECT_NE(a, nullptr);
        std::vector<std::uint32_t> uids;
        if (a == nullptr) return uids;
        for (const std::string& s : subjects) {
            MessageHandle* m = MsgOpen(a, OPEN_CREATE, 0);
            EXPECT_NE(m, nullptr);
            if (m == nullptr) break;
            MessageHeader h = MakeHeader("Ann", "Bob", s, attributes);
            EXPECT_EQ(MsgWrite(m, 0, &h, "Hi\r", 3, 3, 0, nullptr), 0);
            MsgClose(m);
            uids.push_back(NumToUid(a, static_cast<std::uint32_t>(AreaHighestMessage(a))));
        }
        AreaClose(a);
        return uids;
    }
    // Sets the reply links of a message.
    void Link(int area, std::uint32_t uid, const std::vector<std::uint32_t>& replies) {
        AreaHandle* a = Open(area);
        ASSERT_NE(a, nullptr);
        MessageHandle* m = MsgOpen(a, OPEN_RW, UidToNum(a, uid, UID_EXACT));
        ASSERT_NE(m, nullptr);
        MessageHeader h{};
        ASSERT_GE(MsgRead(m, &h, 0, 0, nullptr, 0, nullptr), 0);
        std::memset(static_cast<void*>(&h.replies[0]), 0, sizeof h.replies);
        for (std::size_t k = 0; k < replies.size(); ++k) h.replies[k] = replies[k];
        ASSERT_EQ(MsgWrite(m, 0, &h, nullptr, 0, 0, 0, nullptr), 0);
        MsgClose(m);
        AreaClose(a);
    }
    void Kill(int area, std::uint32_t uid) {
        AreaHandle* a = Open(area);
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(MsgKill(a, UidToNum(a, uid, UID_EXACT)), 0);
        AreaClose(a);
    }
    ReminderHooks SaveHere() {
        ReminderHooks h;
        h.save = [this](const std::vector<ReminderEntry>& e) {
            return SaveReminderEntries(ini_, e);
        };
        return h;
    }
    // The list as a fresh reader of the file finds it.
    std::vector<ReminderEntry> OnDisk() {
        HINI h = PrfOpenProfile(dir_ + "/RUXO.INI");
        EXPECT_NE(h, nullptr);
        std::vector<ReminderEntry> e = LoadReminderEntries(h);
        PrfCloseProfile(h);
        return e;
    }

    ScratchDir scratch_{"ruxo-reminders"};
    const std::string dir_ = scratch_.Str();
    HINI ini_ = nullptr;
};

TEST_F(RemindersOnBases, ProfileKeepsCountAndOneRecordPerEntry) {
    std::vector<ReminderEntry> entries = {MakeReminderEntry("A", 1), MakeReminderEntry("B", 2),
                                          MakeReminderEntry("C", 3)};
    entries[1].state = kReminderFound;
    entries[1].replies = 5;
    ASSERT_TRUE(SaveReminderEntries(ini_, entries));
    std::string v;
    ASSERT_TRUE(PrfGet(ini_, "Links#0000", "Count", &v));
    EXPECT_EQ(v.size(), 4u);
    EXPECT_EQ(GetLe32(v, 0), 3u);
    for (const char* key : {"#0", "#1", "#2"}) {
        ASSERT_TRUE(PrfGet(ini_, "Links#0000", key, &v)) << key;
        EXPECT_EQ(v.size(), 204u) << key;
    }
    // Loading: every entry unchecked, no replies.
    const std::vector<ReminderEntry> loaded = OnDisk();
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(ReminderTag(loaded[1]), "B");
    EXPECT_EQ(loaded[1].uid, 2u);
    EXPECT_EQ(loaded[1].state, kReminderUnchecked);
    EXPECT_EQ(loaded[1].replies, 0u);

    // A shorter list leaves no stale keys behind.
    entries.resize(1);
    ASSERT_TRUE(SaveReminderEntries(ini_, entries));
    EXPECT_EQ(PrfKeys(ini_, "Links#0000"), (std::vector<std::string>{"Count", "#0"}));
}

TEST_F(RemindersOnBases, DamagedOrMissingListsLoadWhatIsThere) {
    EXPECT_TRUE(LoadReminderEntries(ini_).empty()) << "no Links#0000 application";
    const std::string good = EncodeReminderEntry(MakeReminderEntry("GOOD", 9));
    std::string count;
    AppendLe32(count, 0xFFFFFFF0u);  // far more than there are keys
    ASSERT_TRUE(PrfWriteProfileData(ini_, "Links#0000", "Count", count.data(), 4));
    ASSERT_TRUE(PrfWriteProfileData(ini_, "Links#0000", "#0", "short", 5));
    ASSERT_TRUE(PrfWriteProfileData(ini_, "Links#0000", "#1", good.data(), 204));
    std::size_t skipped = 0;
    const std::vector<ReminderEntry> e = LoadReminderEntries(ini_, &skipped);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(ReminderTag(e[0]), "GOOD");
    EXPECT_EQ(skipped, 1u);
}

// Drop three messages, check, see replies counted, delete one, check, remove
// the orphan: in both formats, with the list on disk after every job.
TEST_F(RemindersOnBases, AddCheckOrphanRemoveInBothFormats) {
    struct Case {
        const char* tag;
        std::uint8_t type;
        std::uint32_t second_replies;  // *.MSG keeps one reply link only
    } cases[] = {{"SQ.AREA", TYPE_SQUISH, 2}, {"MSG.AREA", TYPE_MSG, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        const int area = AddArea(c.tag, c.type);
        const std::vector<std::uint32_t> u =
            Write(area, {"First", "Second", "Third", "Re: Second", "Re: Second", "Re: Third"});
        ASSERT_EQ(u.size(), 6u);
        std::vector<std::uint32_t> links = {u[3], u[4]};
        links.resize(c.second_replies);
        Link(area, u[1], links);
        Link(area, u[2], {u[5]});

        ReminderList list;
        ReminderJobs jobs(list, SaveHere());
        jobs.Add({{u[0], 1, area}, {u[1], 2, area}, {u[2], 3, area}});
        ASSERT_EQ(list.Count(), 3u);
        for (const ReminderEntry& e : list.All()) {
            EXPECT_EQ(e.state, kReminderUnchecked);
            EXPECT_EQ(ReminderSubject(e), "");
            EXPECT_EQ(ReminderTag(e), c.tag);
        }
        EXPECT_EQ(OnDisk().size(), 3u) << "saved as soon as added";

        jobs.Check(ReminderScope::All, {});
        std::vector<ReminderEntry> e = list.All();
        EXPECT_EQ(ReminderSubject(e[0]), "First");
        EXPECT_EQ(ReminderSubject(e[1]), "Second");
        for (const ReminderEntry& x : e) EXPECT_EQ(x.state, kReminderFound);
        EXPECT_EQ(e[0].replies, 0u);
        EXPECT_EQ(e[1].replies, c.second_replies);
        EXPECT_EQ(e[2].replies, 1u);

        // A reply gone is no longer counted; the followed message gone makes
        // the entry an orphan.
        Kill(area, u[5]);
        Kill(area, u[0]);
        jobs.Check(ReminderScope::All, {});
        e = list.All();
        EXPECT_EQ(e[0].state, kReminderOrphaned);
        EXPECT_EQ(e[2].replies, 0u);
        EXPECT_EQ(e[2].state, kReminderFound);

        jobs.Remove(ReminderScope::Orphaned, {});
        ASSERT_EQ(list.Count(), 2u);
        EXPECT_EQ(list.At(0)->uid, u[1]);
        const std::vector<ReminderEntry> disk = OnDisk();
        ASSERT_EQ(disk.size(), 2u);
        EXPECT_EQ(disk[0].uid, u[1]);
        EXPECT_EQ(disk[1].uid, u[2]);

        jobs.Remove(ReminderScope::All, {});
        EXPECT_EQ(list.Count(), 0u);
        EXPECT_TRUE(OnDisk().empty());
    }
}

TEST_F(RemindersOnBases, ScopesPickTheirEntriesAndUnknownAreasStayAsTheyAre) {
    const int area = AddArea("ECHO", TYPE_SQUISH);
    const int missing = AddArea("GONE", TYPE_SQUISH);  // never written: cannot be opened
    const std::vector<std::uint32_t> u = Write(area, {"One", "Two", "Three"});
    ReminderList list;
    list.Assign({MakeReminderEntry("ECHO", u[0]), MakeReminderEntry("ECHO", u[1]),
                 MakeReminderEntry("echo", u[2]), MakeReminderEntry("GONE", 5),
                 MakeReminderEntry("ECHO", u[2])});
    std::vector<std::size_t> changed;
    ReminderHooks hooks = SaveHere();
    hooks.changed = [&](std::size_t i) { changed.push_back(i); };
    ReminderJobs jobs(list, hooks);

    jobs.Check(ReminderScope::Targets, {1, 99});
    EXPECT_EQ(changed, (std::vector<std::size_t>{1}));
    EXPECT_EQ(list.At(0)->state, kReminderUnchecked);
    changed.clear();
    jobs.Check(ReminderScope::Unchecked, {});
    // The tag is compared with its letter case; the area that cannot be
    // opened leaves its entry unchecked.
    EXPECT_EQ(changed, (std::vector<std::size_t>{0, 4}));
    EXPECT_EQ(list.At(2)->state, kReminderUnchecked);
    EXPECT_EQ(list.At(3)->state, kReminderUnchecked);
    EXPECT_FALSE(fs::exists(std::string(AreaAt(missing)->base_path) + ".sqd"))
        << "checking never creates a base";

    jobs.Remove(ReminderScope::Targets, {3, 0, 3});
    ASSERT_EQ(list.Count(), 3u);
    EXPECT_EQ(ReminderTag(*list.At(1)), "echo");
}

TEST_F(RemindersOnBases, JobsTakeTurnsThroughTheBusyCounter) {
    const int area = AddArea("ECHO", TYPE_SQUISH);
    const std::vector<std::uint32_t> u = Write(area, {"One"});
    ReminderList list;
    std::atomic<int> busy{1};  // another job runs
    std::vector<ReminderActivity> seen;
    std::mutex m;
    ReminderHooks hooks = SaveHere();
    hooks.activity = [&](ReminderActivity a) {
        std::lock_guard<std::mutex> lock(m);
        seen.push_back(a);
    };
    ReminderJobs jobs(list, hooks, busy);
    EXPECT_TRUE(jobs.Busy());
    jobs.StartAdd({{u[0], 1, area}});
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(list.Count(), 0u) << "the add waits for the running job";
    busy = 0;
    jobs.WaitIdle();
    EXPECT_EQ(list.Count(), 1u);
    EXPECT_EQ(busy.load(), 0);
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(seen,
              (std::vector<ReminderActivity>{ReminderActivity::Adding, ReminderActivity::Saving,
                                             ReminderActivity::Idle}));
}

// The list is on disk as soon as the add ended: a process killed right after
// it, with no clean exit, keeps the entry.
TEST_F(RemindersOnBases, AnAddedEntrySurvivesAKill) {
    const int area = AddArea("ECHO", TYPE_SQUISH);
    const std::vector<std::uint32_t> u = Write(area, {"Keep me"});
    PrfCloseProfile(ini_);
    ini_ = nullptr;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        HINI h = PrfOpenProfile(dir_ + "/RUXO.INI");
        ReminderList list;
        ReminderHooks hooks;
        hooks.save = [h](const std::vector<ReminderEntry>& e) { return SaveReminderEntries(h, e); };
        ReminderJobs jobs(list, hooks);
        jobs.StartAdd({{u[0], 1, area}});
        jobs.WaitIdle();
        raise(SIGKILL);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    const std::vector<ReminderEntry> disk = OnDisk();
    ASSERT_EQ(disk.size(), 1u);
    EXPECT_EQ(ReminderTag(disk[0]), "ECHO");
    EXPECT_EQ(disk[0].uid, u[0]);
}

// "shape": number(child,child) of subjects, as the tree holds them.
std::string Shape(const ReplyTree& t, int i = 0) {
    const ReplyNode& n = t.nodes[static_cast<std::size_t>(i)];
    std::string s = n.subject;
    if (!n.children.empty()) {
        s += "(";
        for (std::size_t k = 0; k < n.children.size(); ++k) {
            if (k) s += ",";
            s += Shape(t, n.children[k]);
        }
        s += ")";
    }
    return s;
}

TEST_F(RemindersOnBases, ReplyTreeOfDepthThreeWithSixRecords) {
    const int area = AddArea("ECHO", TYPE_SQUISH);
    // Root; replies a, b, c; b has replies b1, b2. A link to a deleted message
    // is left out, a link back to the root does not loop.
    const std::vector<std::uint32_t> u =
        Write(area, {"Root", "Re: a", "Re: b", "Re^2: c", "Re: b1", "RE: b2", "gone"}, 0x400);
    Link(area, u[0], {u[1], u[6], u[2], u[3]});
    Link(area, u[2], {u[4], u[5], u[0]});
    Kill(area, u[6]);
    // b2 unread: b and the root count as unread.
    {
        AreaHandle* a = Open(area);
        MessageHandle* m = MsgOpen(a, OPEN_RW, UidToNum(a, u[5], UID_EXACT));
        MessageHeader h{};
        ASSERT_GE(MsgRead(m, &h, 0, 0, nullptr, 0, nullptr), 0);
        h.attributes = 0;
        ASSERT_EQ(MsgWrite(m, 0, &h, nullptr, 0, 0, 0, nullptr), 0);
        MsgClose(m);
        AreaClose(a);
    }
    MarkRules rules;
    rules.names = {"Bob"};
    const ReplyTree t = BuildReplyTree(area, u[0], rules);
    ASSERT_EQ(t.outcome, ReplyTreeOutcome::Built);
    EXPECT_EQ(t.nodes.size(), 6u);
    EXPECT_EQ(t.Depth(), 3);
    EXPECT_EQ(Shape(t), "Root(a,b(b1,b2),c)");
    EXPECT_EQ(t.nodes[0].marks & kMarkToMe, kMarkToMe);
    EXPECT_EQ(t.nodes[0].from, "Ann");
    struct {
        const char* subject;
        bool subtree_unread;
    } unread[] = {{"Root", true}, {"a", false},  {"b", true},
                  {"c", false},   {"b1", false}, {"b2", true}};
    for (const auto& want : unread) {
        bool found = false;
        for (const ReplyNode& n : t.nodes)
            if (n.subject == want.subject) {
                found = true;
                EXPECT_EQ(n.subtree_unread, want.subtree_unread) << want.subject;
            }
        EXPECT_TRUE(found) << want.subject;
    }

    EXPECT_EQ(BuildReplyTree(area, u[6], rules).outcome, ReplyTreeOutcome::MessageGone);
    const int never = AddArea("NEVER", TYPE_SQUISH);
    EXPECT_EQ(BuildReplyTree(never, 1, rules).outcome, ReplyTreeOutcome::AreaFailed);
    EXPECT_TRUE(BuildReplyTree(never, 1, rules).nodes.empty());
}

TEST_F(RemindersOnBases, ReplyTreeOfAMsgAreaFollowsItsOneLink) {
    const int area = AddArea("NET", TYPE_MSG);
    const std::vector<std::uint32_t> u = Write(area, {"Root", "Re: one", "Re: two"});
    Link(area, u[0], {u[1]});
    Link(area, u[1], {u[2]});
    const ReplyTree t = BuildReplyTree(area, u[0], MarkRules{});
    ASSERT_EQ(t.outcome, ReplyTreeOutcome::Built);
    EXPECT_EQ(Shape(t), "Root(one(two))");
    EXPECT_EQ(t.Depth(), 3);
}

}  // namespace
}  // namespace ruxo
