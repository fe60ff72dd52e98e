#include "search_index/search_index.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "access/text_sets.h"
#include "query/search.h"
#include "search_index/index_keeper.h"
#include "testing/access_fixture.h"
#include "testing/library_fixture.h"

namespace ruxo {
namespace {

using test::MakeArea;
using test::MakeHeader;

// One message in UTF-8, written in `set` with its CHRS kludge.
struct Msg {
    const char* from;
    const char* to;
    const char* subject;
    const char* text;
};

std::string Encoded(TextSet set, const char* utf8) { return EncodeText(set, utf8).bytes; }

const std::vector<Msg> kLatin = {
    {"Joe User", "All", "Linux kernels", "The new kernel boots fine.\rSee you\r"},
    {"Point Boss", "Joe User", "Re: Linux kernels", "> The new kernel\rIt does here too.\r"},
    {"Anna Schmidt", "Mr. Mueller", "Meeting", "Greetings from Hamburg, tomorrow at 10.\r"},
    {"SysOp", "Joe User", "Your points", "Please send the point list today.\r"},
    {"Joe User", "SysOp", "", "Empty subject here, a word: xylophone.\r"},
    {"Jo", "Bo", "ab", "ab\r"},
    {"Zed", "All", "Modem speeds", "My 28800 modem connects at 26400 on bad lines.\r"},
};
const std::vector<Msg> kCyrillic = {
    {"Иван Петров", "Всем", "Привет из Москвы", "Привет всем! Погода в Москве хорошая.\r"},
    {"Joe User", "Иван Петров", "Re: Привет", "Спасибо, Иван. The kernel is fine.\r"},
    {"Пётр", "Joe User", "Модем", "Мой модем работает на 28800.\r"},
    {"Ольга", "All", "Kernel", "Новое ядро Linux собрано.\r"},
    {"Иван Петров", "Ольга", "ПОГОДА", "Сегодня холодно, погода плохая.\r"},
};

class SearchIndexTest : public test::LibraryTest {
protected:
    void SetUp() override {
        test::LibraryTest::SetUp();
        db_ = Path("data/ruxo/search-index.db");
    }

    // An area of `type` with `messages` written in `set`.
    int MakeBase(const std::string& tag, std::uint8_t type, TextSet set,
                 const std::vector<Msg>& messages) {
        const std::string base = Path(tag);
        if (type & TYPE_MSG) std::filesystem::create_directories(base);
        const int index = static_cast<int>(AddArea(MakeArea(tag, base, type)));
        Append(index, set, messages);
        return index;
    }
    void Append(int index, TextSet set, const std::vector<Msg>& messages) {
        AreaHandle* area = Open(index);
        ASSERT_NE(area, nullptr);
        for (const Msg& m : messages)
            ASSERT_NE(test::WriteMessage(
                          area,
                          MakeHeader(Encoded(set, m.from).c_str(), Encoded(set, m.to).c_str(),
                                     Encoded(set, m.subject).c_str()),
                          ChrsKludgeOf(set), Encoded(set, m.text)),
                      0u);
        AreaClose(area);
    }
    static AreaHandle* Open(int index) {
        const std::string path = AreaOpenPath(static_cast<std::size_t>(index));
        return OpenArea(path.c_str(), AREA_OPEN_OR_CREATE, AreaAt(index)->type);
    }
    void Fixture() {
        areas_ = {MakeBase("sq866", TYPE_SQUISH, TextSet::Cp866, kCyrillic),
                  MakeBase("msgkoi", TYPE_MSG, TextSet::Koi8R, kCyrillic),
                  MakeBase("squtf", TYPE_SQUISH, TextSet::Utf8, kCyrillic),
                  MakeBase("sqlat", TYPE_SQUISH, TextSet::Iso8859_1, kLatin),
                  MakeBase("msg437", TYPE_MSG, TextSet::Cp437, kLatin),
                  MakeBase("jamutf", TYPE_JAM, TextSet::Utf8, kCyrillic),
                  MakeBase("jamlat", TYPE_JAM, TextSet::Iso8859_1, kLatin)};
    }
    void IndexAll() {
        auto index = SearchIndex::Open(db_, SearchIndex::Mode::Write);
        ASSERT_TRUE(index);
        std::atomic<bool> stop{false};
        for (int a : areas_) EXPECT_TRUE(index->UpdateArea(a, stop).current) << a;
    }

    struct Outcome {
        std::vector<std::tuple<int, std::int16_t, std::uint32_t, std::uint32_t>> hits;
        std::size_t read = 0;
        std::size_t narrowed = 0;
    };
    Outcome Run(const QueryMatcher& matcher, bool indexed) {
        SearchRequest r;
        r.areas = areas_;
        std::shared_ptr<IndexNarrower> narrower;
        if (indexed) r.narrower = narrower = std::make_shared<IndexNarrower>(db_);
        Outcome out;
        std::atomic<bool> stop{false};
        SearchEvents ev;
        ev.hit = [&](const QueryHit& h) {
            out.hits.emplace_back(h.area, h.criterion, h.number, h.uid);
        };
        out.read = SearchAreas(r, matcher, stop, ev);
        if (narrower) out.narrowed = narrower->Narrowed();
        return out;
    }

    // The 30 queries: names, subjects, words, substrings, mixed case,
    // Cyrillic, "?" and "*" inside, several criteria at once.
    static std::vector<QueryMatcher> Queries() {
        using K = CriterionKind;
        const std::vector<std::vector<std::pair<K, std::u16string>>> table = {
            {{K::Sender, u"Joe User"}},
            {{K::Recipient, u"joe user"}},
            {{K::Sender, u"ИВАН"}},
            {{K::Recipient, u"иван петров"}},
            {{K::Sender, u"пётр"}},
            {{K::Subject, u"kernel"}},
            {{K::Subject, u"ПРИВЕТ"}},
            {{K::Subject, u"Re: "}},
            {{K::Subject, u"модем"}},
            {{K::Subject, u"погода"}},
            {{K::Text, u"kernel"}},
            {{K::Text, u"KeRnEl"}},
            {{K::Text, u"москв"}},
            {{K::Text, u"ПОГОДА"}},
            {{K::Text, u"28800"}},
            {{K::Text, u"xylophone"}},
            {{K::Text, u"ylopho"}},
            {{K::Text, u"ядро linux"}},
            {{K::Text, u"k?rnel"}},
            {{K::Text, u"new*boots"}},
            {{K::Text, u"boots*new"}},
            {{K::Text, u"hamburg, tomorrow"}},
            {{K::Text, u"nothing like this"}},
            {{K::Subject, u"Meeting"}, {K::Text, u"meeting"}},
            {{K::Sender, u"Joe"}, {K::Subject, u"kernel"}},
            {{K::Recipient, u"all"}, {K::Text, u"модем"}},
            {{K::Text, u"спасибо, иван"}, {K::Sender, u"ольга"}},
            {{K::Sender, u"Иван Петров"}, {K::Recipient, u"Иван Петров"}},
            {{K::Subject, u"Your"}, {K::Recipient, u"SysOp"}},
            {{K::Text, u"\"quoted\""}, {K::Text, u"See you"}},
        };
        std::vector<QueryMatcher> out;
        for (const auto& q : table) out.push_back(QueryMatcher::FromUnicode(q));
        return out;
    }

    // Every query gives the same hits both ways; returns how many areas the
    // index narrowed in all.
    std::size_t ExpectSameHits(const char* when) {
        SCOPED_TRACE(when);
        std::size_t narrowed = 0, found = 0, read_walk = 0, read_indexed = 0;
        const std::vector<QueryMatcher> queries = Queries();
        for (std::size_t q = 0; q < queries.size(); ++q) {
            SCOPED_TRACE(q);
            const Outcome walk = Run(queries[q], false);
            const Outcome indexed = Run(queries[q], true);
            EXPECT_EQ(walk.hits, indexed.hits);
            found += walk.hits.size();
            narrowed += indexed.narrowed;
            read_walk += walk.read;
            read_indexed += indexed.read;
        }
        EXPECT_GT(found, 60u);  // the queries do find things
        // Through the index only a few candidates are read.
        if (narrowed == queries.size() * areas_.size()) {
            EXPECT_LT(read_indexed * 3, read_walk);
        }
        return narrowed;
    }

    std::string db_;
    std::vector<int> areas_;
};

TEST_F(SearchIndexTest, ThirtyQueriesGiveTheSameHitsThroughTheIndexAsMessageByMessage) {
    Fixture();
    IndexAll();
    // Every query but the one with two-letter runs only is narrowed in every area.
    EXPECT_EQ(ExpectSameHits("indexed"), 30 * areas_.size());
    // Runs shorter than three characters give the index nothing to look up:
    // such a search reads every message.
    for (const std::u16string text : {u"ab", u"k?r", u"Jo*Us"}) {
        const QueryMatcher q = QueryMatcher::FromUnicode(
            {{CriterionKind::Text, u"kernel"}, {CriterionKind::Sender, text}});
        const Outcome walk = Run(q, false), indexed = Run(q, true);
        EXPECT_EQ(indexed.hits, walk.hits);
        EXPECT_FALSE(walk.hits.empty());
        EXPECT_EQ(indexed.narrowed, 0u);
    }
}

TEST_F(SearchIndexTest, EachFieldIsLookedUpOnItsOwn) {
    Fixture();
    IndexAll();
    const int sqlat = areas_[3], squtf = areas_[2];
    auto index = SearchIndex::Open(db_, SearchIndex::Mode::Read);
    ASSERT_TRUE(index);
    using K = CriterionKind;
    const struct {
        K kind;
        std::u16string pattern;
        std::vector<std::uint32_t> latin, cyrillic;  // candidate unique ids
    } cases[] = {
        {K::Text, u"xylophone", {5}, {}},      {K::Sender, u"xylophone", {}, {}},
        {K::Subject, u"kernel", {1, 2}, {4}},  {K::Text, u"kernel", {1, 2}, {2}},
        {K::Sender, u"joe user", {1, 5}, {2}}, {K::Recipient, u"joe user", {2, 4}, {3}},
        {K::Text, u"погода", {}, {1, 5}},      {K::Subject, u"погода", {}, {5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern.begin(), c.pattern.end()));
        const auto found =
            index->Find({sqlat, squtf}, QueryMatcher::FromUnicode({{c.kind, c.pattern}}));
        ASSERT_TRUE(found);
        EXPECT_EQ(found->uids.at(sqlat), c.latin);
        EXPECT_EQ(found->uids.at(squtf), c.cyrillic);
    }
}

TEST_F(SearchIndexTest, RowsOfRemovedMessagesAreClearedOnceTheyOutnumberTheLiveOnes) {
    Fixture();
    const std::vector<Msg> many(1200, kLatin[0]);
    const int big = MakeBase("big", TYPE_SQUISH, TextSet::Iso8859_1, many);
    areas_.push_back(big);
    IndexAll();
    std::atomic<bool> stop{false};
    {
        // The big base goes: its rows are left behind, more than the others.
        for (const char* ext : {".sqd", ".sqi"}) std::filesystem::remove(AreaOpenPath(big) + ext);
        auto index = SearchIndex::Open(db_, SearchIndex::Mode::Write);
        ASSERT_TRUE(index);
        EXPECT_FALSE(index->UpdateArea(big, stop).current);
        // The next update clears the index and reads its area anew.
        const SearchIndex::UpdateStats s = index->UpdateArea(areas_[3], stop);
        EXPECT_TRUE(s.current);
        EXPECT_EQ(s.read, kLatin.size());
        EXPECT_FALSE(index->Current(areas_[0]));
    }
    areas_.pop_back();
    IndexAll();
    EXPECT_EQ(ExpectSameHits("after the index was cleared"), 30 * areas_.size());
}

TEST_F(SearchIndexTest, HitsStayTheSameAfterWritesKillsPurgesAndAReplacedBase) {
    Fixture();
    IndexAll();
    const int sq866 = areas_[0], msgkoi = areas_[1], sqlat = areas_[3];

    // The program writes and kills; before the index catches up the changed
    // areas are searched message by message, afterwards through the index.
    Append(sq866, TextSet::Cp866, {{"Новый", "Joe User", "kernel 2", "xylophone погода\r"}});
    Append(msgkoi, TextSet::Koi8R, {{"Новый", "All", "Re: модем", "kernel\r"}});
    {
        AreaHandle* a = Open(sqlat);
        ASSERT_EQ(MsgKill(a, 2), 0);
        AreaClose(a);
        std::filesystem::remove(AreaOpenPath(msgkoi) + "/1.msg");
    }
    EXPECT_EQ(ExpectSameHits("after writes, before the index is updated"),
              30 * (areas_.size() - 3));
    IndexAll();
    EXPECT_EQ(ExpectSameHits("after writes"), 30 * areas_.size());

    // Another process purges an area behind the program's back.
    const pid_t child = fork();
    if (child == 0) {
        AreaHandle* a = Open(sq866);
        int rc = a != nullptr && MsgKill(a, 1) == 0 && MsgKill(a, 1) == 0 ? 0 : 1;
        if (a) AreaClose(a);
        _exit(rc);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ExpectSameHits("after a purge"), 30 * (areas_.size() - 1));
    IndexAll();
    EXPECT_EQ(ExpectSameHits("after a purge, updated"), 30 * areas_.size());

    // A base replaced on disk by one with other messages under the same ids.
    const int other = MakeBase("other", TYPE_SQUISH, TextSet::Iso8859_1, kLatin);
    const std::string from = AreaOpenPath(other), to = AreaOpenPath(sqlat);
    for (const char* ext : {".sqd", ".sqi"}) std::filesystem::rename(from + ext, to + ext);
    EXPECT_EQ(ExpectSameHits("after a replaced base"), 30 * (areas_.size() - 1));
    auto index = SearchIndex::Open(db_, SearchIndex::Mode::Write);
    std::atomic<bool> stop{false};
    const SearchIndex::UpdateStats s = index->UpdateArea(sqlat, stop);
    EXPECT_TRUE(s.anew);
    EXPECT_EQ(s.read, kLatin.size());
    EXPECT_EQ(ExpectSameHits("after a replaced base, updated"), 30 * areas_.size());
}

TEST_F(SearchIndexTest, AnUpdateReadsOnlyNewAndChangedMessages) {
    Fixture();
    IndexAll();
    auto index = SearchIndex::Open(db_, SearchIndex::Mode::Write);
    std::atomic<bool> stop{false};
    EXPECT_EQ(index->UpdateArea(areas_[0], stop).read, 0u);
    Append(areas_[0], TextSet::Cp866, {{"A", "B", "C", "D\r"}, {"E", "F", "G", "H\r"}});
    EXPECT_FALSE(index->Current(areas_[0]));
    SearchIndex::UpdateStats s = index->UpdateArea(areas_[0], stop);
    EXPECT_EQ(s.read, 2u);
    EXPECT_FALSE(s.anew);
    EXPECT_TRUE(index->Current(areas_[0]));
    // A *.MSG file rewritten (in place, or through a new file renamed over
    // it) is read again when the directory changed, the others are not.
    const std::string dir = AreaOpenPath(areas_[4]);
    std::string bytes = test::ReadFileBytes(dir + "/3.msg");
    bytes.back() = 'X';
    test::WriteFileBytes(dir + "/3.msg", bytes);
    bytes.back() = 'Y';
    test::WriteFileBytes(dir + "/5.tmp", bytes);
    std::filesystem::rename(dir + "/5.tmp", dir + "/5.msg");
    EXPECT_FALSE(index->Current(areas_[4]));
    s = index->UpdateArea(areas_[4], stop);
    EXPECT_EQ(s.read, 2u);
    EXPECT_EQ(s.removed, 2u);
    // The program says it rewrote a message: that one is read again.
    AreaHandle* a = Open(areas_[3]);
    const std::uint32_t uid = NumToUid(a, 3);
    AreaClose(a);
    index->Forget(areas_[3], uid);
    EXPECT_FALSE(index->Current(areas_[3]));
    EXPECT_EQ(index->UpdateArea(areas_[3], stop).read, 1u);
}

TEST_F(SearchIndexTest, ADamagedForeignOrDeletedFileIsRebuiltNeverTrusted) {
    Fixture();
    IndexAll();
    struct stat st {};
    ASSERT_EQ(stat(db_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const QueryMatcher kernel = QueryMatcher::FromUnicode({{CriterionKind::Text, u"kernel"}});
    const Outcome walk = Run(kernel, false);
    ASSERT_FALSE(walk.hits.empty());

    const std::vector<std::pair<const char*, std::function<void()>>> damage = {
        {"garbage", [&] { test::WriteFileBytes(db_, std::string(8192, 'x')); }},
        {"cut short",
         [&] { std::filesystem::resize_file(db_, std::filesystem::file_size(db_) / 2); }},
        {"another program's database",
         [&] {
             std::filesystem::remove(db_);
             sqlite3* db = nullptr;
             sqlite3_open(db_.c_str(), &db);
             sqlite3_exec(db, "CREATE TABLE area(x); CREATE TABLE msg(y); CREATE TABLE text(z);",
                          nullptr, nullptr, nullptr);
             sqlite3_close(db);
         }},
        {"deleted", [&] { std::filesystem::remove(db_); }},
    };
    for (const auto& [what, spoil] : damage) {
        SCOPED_TRACE(what);
        // Fold the log into the file so that spoiling the file spoils the index.
        {
            sqlite3* db = nullptr;
            sqlite3_open(db_.c_str(), &db);
            sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        }
        for (const char* suffix : {"-wal", "-shm"}) std::filesystem::remove(db_ + suffix);
        spoil();
        // A search finds the index unusable and reads every message; the
        // keeper then discards the file and builds the index anew.
        auto keeper = std::make_shared<IndexKeeper>(db_);
        SearchRequest r;
        r.areas = areas_;
        r.narrower = keeper->Narrower();
        std::vector<std::tuple<int, std::int16_t, std::uint32_t, std::uint32_t>> hits;
        std::atomic<bool> stop{false};
        SearchEvents ev;
        ev.hit = [&](const QueryHit& h) {
            hits.emplace_back(h.area, h.criterion, h.number, h.uid);
        };
        SearchAreas(r, kernel, stop, ev);
        EXPECT_EQ(hits, walk.hits);
        EXPECT_EQ(static_cast<IndexNarrower&>(*r.narrower).Narrowed(), 0u);
        ASSERT_TRUE(keeper->WaitIdle(20000));
        const Outcome rebuilt = Run(kernel, true);
        EXPECT_EQ(rebuilt.hits, walk.hits);
        EXPECT_EQ(rebuilt.narrowed, areas_.size());
        ASSERT_EQ(stat(db_.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

// Killing the indexer at any point leaves an index that is either used and
// right, or found out and indexed anew; never one that loses hits.
TEST_F(SearchIndexTest, AnIndexerKilledAtAnyPointNeverGivesWrongHits) {
    // Areas large enough that indexing them takes a while.
    std::vector<Msg> many;
    std::vector<std::string> texts;
    texts.reserve(1500);
    for (int i = 0; i < 1500; ++i)
        texts.push_back("Line " + std::to_string(i) + " about kernel " + std::to_string(i % 97) +
                        (i % 7 == 0 ? " and погода today" : " and nothing else") + "\r");
    for (int i = 0; i < 1500; ++i)
        many.push_back({i % 5 ? "Иван Петров" : "Joe User", "All", "Subject", texts[i].c_str()});
    areas_ = {MakeBase("big1", TYPE_SQUISH, TextSet::Cp866, many),
              MakeBase("big2", TYPE_MSG, TextSet::Koi8R,
                       std::vector<Msg>(many.begin(), many.begin() + 400)),
              MakeBase("big3", TYPE_SQUISH, TextSet::Utf8, many)};
    const std::vector<QueryMatcher> queries = {
        QueryMatcher::FromUnicode({{CriterionKind::Text, u"kernel 42"}}),
        QueryMatcher::FromUnicode({{CriterionKind::Text, u"ПОГОДА"}}),
        QueryMatcher::FromUnicode({{CriterionKind::Sender, u"joe"}}),
    };
    std::vector<Outcome> walk;
    for (const QueryMatcher& q : queries) walk.push_back(Run(q, false));
    for (const Outcome& w : walk) ASSERT_FALSE(w.hits.empty());

    // Microseconds after the start of indexing, over its whole length (about
    // 60 ms here: opening, the schema, each area's rows, the last commit),
    // and points drawn at random.
    std::vector<int> points = {0,     500,   2000,  5000,  10000, 15000,
                               20000, 25000, 30000, 40000, 50000, 80000};
    std::srand(static_cast<unsigned>(::getpid()));
    for (int i = 0; i < 8; ++i) points.push_back(std::rand() % 80000);
    for (int us : points) {
        SCOPED_TRACE(us);
        std::filesystem::remove(db_);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto index = SearchIndex::Open(db_, SearchIndex::Mode::Write);
            std::atomic<bool> stop{false};
            for (int a : areas_) index->UpdateArea(a, stop);
            _exit(0);
        }
        ::usleep(static_cast<useconds_t>(us));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // Searched as the program finds it, and after the keeper took it over.
        for (int round = 0; round < 2; ++round) {
            for (std::size_t q = 0; q < queries.size(); ++q)
                EXPECT_EQ(Run(queries[q], true).hits, walk[q].hits) << round << " " << q;
            IndexAll();
        }
        EXPECT_EQ(Run(queries[0], true).narrowed, areas_.size());
    }
}

TEST_F(SearchIndexTest, TheKeeperIndexesInTheBackgroundAndRebuildsADeletedFile) {
    Fixture();
    auto keeper = std::make_shared<IndexKeeper>(db_);
    keeper->Refresh();
    ASSERT_TRUE(keeper->WaitIdle(20000));
    const QueryMatcher q = QueryMatcher::FromUnicode({{CriterionKind::Sender, u"иван"}});
    const Outcome walk = Run(q, false);
    ASSERT_FALSE(walk.hits.empty());
    auto search = [&] {
        SearchRequest r;
        r.areas = areas_;
        r.narrower = keeper->Narrower();
        Outcome out;
        std::atomic<bool> stop{false};
        SearchEvents ev;
        ev.hit = [&](const QueryHit& h) {
            out.hits.emplace_back(h.area, h.criterion, h.number, h.uid);
        };
        SearchAreas(r, q, stop, ev);
        out.narrowed = static_cast<IndexNarrower&>(*r.narrower).Narrowed();
        return out;
    };
    Outcome indexed = search();
    EXPECT_EQ(indexed.hits, walk.hits);
    EXPECT_EQ(indexed.narrowed, areas_.size());
    const std::size_t first = keeper->Indexed();
    EXPECT_EQ(first, 4 * kCyrillic.size() + 3 * kLatin.size());

    // A search that finds the file gone reads every message and has the
    // keeper build the index again; one that finds an area changed has that
    // area brought up to date.
    std::filesystem::remove(db_);
    indexed = search();
    EXPECT_EQ(indexed.hits, walk.hits);
    EXPECT_EQ(indexed.narrowed, 0u);
    ASSERT_TRUE(keeper->WaitIdle(20000));
    EXPECT_EQ(keeper->Indexed(), 2 * first);
    EXPECT_EQ(search().narrowed, areas_.size());

    Append(areas_[2], TextSet::Utf8, {{"Иван", "All", "x", "y\r"}});
    EXPECT_EQ(search().narrowed, areas_.size() - 1);
    ASSERT_TRUE(keeper->WaitIdle(20000));
    EXPECT_EQ(keeper->Indexed(), 2 * first + 1);
    indexed = search();
    EXPECT_EQ(indexed.narrowed, areas_.size());
    EXPECT_EQ(indexed.hits.size(), walk.hits.size() + 1);
}

}  // namespace
}  // namespace ruxo
