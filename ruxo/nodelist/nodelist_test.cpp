// Lookups in compiled nodelists and in the program's index of plain lists,
// over generated fixtures: wildcards, names, packed text, damaged files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/atomic_file.h"
#include "core/little_endian.h"
#include "core/net_address.h"
#include "core/settings.h"
#include "nodelist/lookup.h"
#include "nodelist/packed_text.h"
#include "nodelist/plain_nodelist.h"
#include "nodelist/v7_reader.h"
#include "nodelist/v7_writer.h"
#include "testing/nodelist_fixture.h"
#include "testing/scratch_dir.h"

namespace fs = std::filesystem;

namespace ruxo {
namespace {

using test::Node;

// Formats an entry's address as text such as "2:240/1234.1", so results compare as plain strings.
std::string Addr(const NodeEntry& e) { return FormatNetAddress(e.Address()); }

// Field-by-field equality; the text fields compare as C strings, so bytes after each terminator do
// not matter.
bool SameEntry(const NodeEntry& a, const NodeEntry& b) {
    return Addr(a) == Addr(b) && std::string(a.password) == b.password &&
           std::string(a.phone) == b.phone && std::string(a.boardName) == b.boardName &&
           std::string(a.city) == b.city && std::string(a.sysopName) == b.sysopName &&
           a.callCost == b.callCost && a.hubNode == b.hubNode && a.messageFee == b.messageFee &&
           a.nodeFlags == b.nodeFlags && a.modemType == b.modemType && a.baudRate == b.baudRate;
}

// Fixture giving each test its own scratch directory and its own result table, apart from the
// program's shared one.
class NodelistTest : public ::testing::Test {
protected:
    // Main zone 2 is what lets "240/5" find "2:240/5": an address without a zone takes it.
    void SetUp() override { SetMainZone(2); }

    // The address index and the data file share the base name (.NDX, .DAT), while the name index
    // is named in full. Both may carry a subdirectory such as "b/", relative to the scratch
    // directory.
    NodelistFiles Files(const std::string& base, const std::string& nameIndex) {
        NodelistFiles f;
        f.addressIndex.path = (dir_ / (base + ".NDX")).string();
        f.data.path = (dir_ / (base + ".DAT")).string();
        f.nameIndex.path = (dir_ / nameIndex).string();
        return f;
    }

    // Searches the lists into table_ and returns the addresses of the first n slots, in slot
    // order; with names given, it also collects their sysop names.
    std::vector<std::string> Run(const std::vector<NodelistFiles>& lists, const std::string& text,
                                 std::vector<std::string>* names = nullptr) {
        // Reports are cleared first, so reports_ always holds those of the latest search only.
        reports_.clear();
        int n = SearchNodelists(lists, text, table_, 0,
                                [&](const std::string& s) { reports_.push_back(s); });
        std::vector<std::string> out;
        // Only the counted slots are read: slots past n may still hold entries of an earlier
        // search.
        for (int i = 0; i < n; ++i) {
            out.push_back(Addr(*table_.At(i)));
            if (names) names->push_back(table_.At(i)->sysopName);
        }
        return out;
    }

    // Declared before dir_ so it is built first; members are initialised in declaration order, and
    // dir_ reads its path.
    ScratchDir scratch_{"ruxo-nl"};
    fs::path dir_ = scratch_.Path();
    NodeResultTable table_;
    std::vector<std::string> reports_;
};

// The small network of the edge cases: net 2:240 with nodes and points, a
// neighbour net, and names that begin with one another.
std::vector<NodeSource> EdgeNodes() {
    return {
        Node(2, 240, 0, 0, "Hank Host", kNodeHost),
        Node(2, 240, 5, 0, "Joe Smith"),
        Node(2, 240, 1234, 0, "Anna Smithson"),
        Node(2, 240, 1234, 1, "J Smith"),
        Node(2, 240, 1234, 2, "Joey Smith"),
        Node(2, 240, 77, 0, "Carl Mill"),
        Node(2, 241, 1, 0, "Carl Miller"),
        Node(2, 239, 9, 0, "Dora Smith"),
        Node(1, 240, 3, 0, "Joe Smith"),
        Node(2, 240, 1235, 0, "Ida Klein"),
    };
}

struct EdgeCase {
    const char* search;
    std::vector<std::string> addresses;  // in result order
};

// Expected orders follow the index keys. For "smith" the name keys sort "Smith, Dora", "Smith, J",
// "Smith, Joe" twice, "Smith, Joey", "Smithson, Anna"; the two equal "Smith, Joe" keys keep the
// order of EdgeNodes, so 2:240/5 precedes 1:240/3.
const std::vector<EdgeCase> kEdgeCases = {
    // The whole net without points, in index order.
    {"2:240/*", {"2:240/0", "2:240/5", "2:240/77", "2:240/1234", "2:240/1235"}},
    // The node and all its points.
    {"2:240/1234.*", {"2:240/1234", "2:240/1234.1", "2:240/1234.2"}},
    // The node alone: its points have a non-zero point.
    {"2:240/1234", {"2:240/1234"}},
    {"2:240/1234.2", {"2:240/1234.2"}},
    {"240/5", {"2:240/5"}},
    {"2:240/6", {}},
    {"3:240/*", {}},
    // One word: every key that begins with it, in any letter case, also the
    // longer last names.
    {"smith", {"2:239/9", "2:240/1234.1", "2:240/5", "1:240/3", "2:240/1234.2", "2:240/1234"}},
    {"MILL", {"2:240/77", "2:241/1"}},
    // Two words: last name first; a key that is a prefix of that form (a
    // shortened first name) and a key that begins with it match too.
    {"Joe Smith", {"2:240/1234.1", "2:240/5", "1:240/3", "2:240/1234.2"}},
    {"Nobody Here", {}},
};

// The parameter is the writer's maximum number of entries per index block.
class EdgeCaseTest : public NodelistTest, public ::testing::WithParamInterface<int> {};

// One loop over all cases per block size: a compiled tree of any depth must give the same
// addresses in the same order, and no report.
TEST_P(EdgeCaseTest, CompiledTreesOfOneAndSeveralLevels) {
    V7Options o;
    o.maxEntries = GetParam();
    test::WriteV7Nodelist(dir_, "NODEX", "SYSOP.NDX", EdgeNodes(), o);
    std::vector<NodelistFiles> lists{Files("NODEX", "SYSOP.NDX")};
    for (const EdgeCase& c : kEdgeCases) {
        EXPECT_EQ(Run(lists, c.search), c.addresses) << c.search << " entries/block " << GetParam();
        EXPECT_TRUE(reports_.empty()) << c.search;
    }
}

// The same cases with the writer's eightByteKeys option set; only the addresses are compared here.
TEST_P(EdgeCaseTest, EightByteKeysForEveryNode) {
    V7Options o;
    o.maxEntries = GetParam();
    o.eightByteKeys = true;
    test::WriteV7Nodelist(dir_, "NODEX", "SYSOP.NDX", EdgeNodes(), o);
    std::vector<NodelistFiles> lists{Files("NODEX", "SYSOP.NDX")};
    for (const EdgeCase& c : kEdgeCases) EXPECT_EQ(Run(lists, c.search), c.addresses) << c.search;
}

// 1000 leaves room for all ten nodes in one block, while 3, 2 and 1 force several blocks and
// levels.
INSTANTIATE_TEST_SUITE_P(BlockFill, EdgeCaseTest, ::testing::Values(1000, 3, 2, 1));

// Checks that a small block fill really produces a tree of several levels, so the parameterised
// cases do descend through branch blocks.
TEST_F(NodelistTest, SeveralLevelsReallyBuilt) {
    V7Options o;
    o.maxEntries = 2;
    V7Image img = BuildV7(EdgeNodes(), o);
    // The level count is the little-endian 16-bit value at bytes 22 and 23 of the control block.
    auto levels = [](const std::string& ndx) { return uint8_t(ndx[22]) | (uint8_t(ndx[23]) << 8); };
    EXPECT_GE(levels(img.addressIndex), 3);
    EXPECT_EQ(levels(BuildV7(EdgeNodes()).addressIndex), 1);
}

// A name search fills sysopName from the index key turned back to natural order, so "Smith, J"
// becomes "J Smith" and comes first. An address search takes the name from the data record
// instead.
TEST_F(NodelistTest, NameSearchGivesTheKeyInNaturalOrderAsSysopName) {
    test::WriteV7Nodelist(dir_, "NODEX", "SYSOP.NDX", EdgeNodes());
    std::vector<std::string> names;
    Run({Files("NODEX", "SYSOP.NDX")}, "joe smith", &names);
    EXPECT_EQ(names, (std::vector<std::string>{"J Smith", "Joe Smith", "Joe Smith", "Joey Smith"}));
    names.clear();
    Run({Files("NODEX", "SYSOP.NDX")}, "2:240/5", &names);
    EXPECT_EQ(names, std::vector<std::string>{"Joe Smith"});  // from the record, capitalised
}

// Every field set on the source node must come back from the data file, with the text fields
// capitalised word by word.
TEST_F(NodelistTest, RecordFieldsFromTheDataFile) {
    NodeSource n = Node(2, 240, 1234, 7, "joe o'brien-smith");
    n.boardName = "THE MAIN BBS";
    n.city = "new york city";
    n.phone = "1-212-555-0100";
    n.password = "SECRET";
    n.callCost = 12;
    n.messageFee = 3;
    // Bits 0 and 7 are set; the modem type is expected back exactly as stored.
    n.modemType = 0x81;
    n.baudByte = 32;
    test::WriteV7Nodelist(dir_, "NODEX", "SYSOP.NDX", {n});
    ASSERT_EQ(Run({Files("NODEX", "SYSOP.NDX")}, "2:240/1234.7").size(), 1u);
    const NodeEntry& e = *table_.At(0);
    EXPECT_EQ(e.point, 7);
    EXPECT_EQ(e.hubNode, 7);  // a point keeps its number in the hub field
    // No flag was passed to Node, yet the entry read back carries the point flag.
    EXPECT_EQ(e.nodeFlags, kNodePoint);
    // Capitalising also lowers the rest of each word, so "BBS" reads "Bbs".
    EXPECT_STREQ(e.boardName, "The Main Bbs");
    // Only a blank begins a new word, so the letters after an apostrophe or a hyphen are lowered.
    EXPECT_STREQ(e.sysopName, "Joe O'brien-smith");
    EXPECT_STREQ(e.city, "New York City");
    EXPECT_STREQ(e.phone, "1-212-555-0100");
    EXPECT_STREQ(e.password, "SECRET");
    EXPECT_EQ(e.callCost, 12);
    EXPECT_EQ(e.messageFee, 3);
    EXPECT_EQ(e.modemType, 0x81);
    EXPECT_EQ(e.baudRate, 9600u);
}

// Lists are searched one after another and duplicates are not merged, so a node present in both
// lists appears once per list.
TEST_F(NodelistTest, SameNodeInTwoNodelistsIsFoundTwice) {
    fs::create_directories(dir_ / "b");
    test::WriteV7Nodelist(dir_, "NODEX", "SYSOP.NDX", EdgeNodes());
    test::WriteV7Nodelist(dir_ / "b", "NODEX", "SYSOP.NDX", {Node(2, 240, 5, 0, "Joe Smith")});
    NodelistFiles second = Files("b/NODEX", "b/SYSOP.NDX");
    std::vector<NodelistFiles> lists{Files("NODEX", "SYSOP.NDX"), second};
    EXPECT_EQ(Run(lists, "2:240/5"), (std::vector<std::string>{"2:240/5", "2:240/5"}));
    // Four keys match in the first list, as in the "Joe Smith" edge case, and one matches in the
    // second.
    EXPECT_EQ(Run(lists, "Joe Smith").size(), 5u);
}

// The lookup thread: the configured nodelists in order into the shared
// table, the count handed over from the thread, reports from it too.
TEST_F(NodelistTest, LookupThreadOverTheConfiguredNodelists) {
    fs::create_directories(dir_ / "a");
    test::WriteV7Nodelist(dir_ / "a", "NODEX", "SYSOP.NDX", EdgeNodes());
    // Starts from default settings, and resets them again at the end, so the global configuration
    // does not leak into other tests.
    ResetSettings(&g_settings);
    // The missing middle entry gives reports, while the two copies of the same list give three
    // results each, six in all.
    g_settings.nodelists = {test::MakeNodelistEntry((dir_ / "a").string(), "NODEX", "SYSOP.NDX"),
                            test::MakeNodelistEntry((dir_ / "gone").string(), "NODEX", "X.NDX"),
                            test::MakeNodelistEntry((dir_ / "a").string(), "NODEX", "SYSOP.NDX")};
    // The count arrives through this promise; waiting with a timeout turns a hung lookup into a
    // failure instead of a blocked test.
    std::promise<int> count;
    std::mutex lock;
    std::vector<std::string> reports;
    // Recorded so that the count callback can tell whether it runs on another thread.
    const std::thread::id self = std::this_thread::get_id();
    std::atomic<bool> otherThread{false};
    ASSERT_TRUE(StartNodelistLookup(
        "2:240/1234.*",
        [&](const std::string& r) {
            // The report callback runs on the lookup thread, and the lock guards the vector that
            // the test thread reads later.
            std::lock_guard<std::mutex> g(lock);
            reports.push_back(r);
        },
        [&](int n) {
            otherThread = std::this_thread::get_id() != self;
            count.set_value(n);
        }));
    std::future<int> f = count.get_future();
    ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(f.get(), 6);  // the node and its two points, from both copies
    EXPECT_TRUE(otherThread);
    // Slots 0 to 2 hold the results of the first copy, so slot 3 holds the node that opens the
    // results of the second copy.
    EXPECT_EQ(FormatNetAddress(SharedNodeResults().At(3)->Address()), "2:240/1234");
    // The count may arrive before the thread has finished; this waits up to about five seconds for
    // it to stop.
    for (int i = 0; i < 5000 && NodelistLookupRuns(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(NodelistLookupRuns());
    std::lock_guard<std::mutex> g(lock);
    // Both reports concern the missing list: the cannot-open text, then a second one, which the
    // missing-index test shows is the file name.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0], kTextCannotOpenIndex);
    ResetSettings(&g_settings);
}

// Each little-endian word packs three base-40 digits as first*1600 + second*40 + third. Digit 39
// ends the text and digit 0 is a blank.
TEST(PackedText, WordsDigitsAndEnd) {
    struct Case {
        std::vector<uint8_t> bytes;
        std::string text;
    } cases[] = {
        {{0x00, 0x00}, "   "},  // word 0: three blanks
        {{39, 0}, "  "},        // last digit 39: two characters
        {{uint8_t((1 * 1600 + 2 * 40 + 39) & 0xFF), uint8_t((1 * 1600 + 2 * 40 + 39) >> 8)}, "EA"},
        {{uint8_t(39 * 1600 & 0xFF), uint8_t(39 * 1600 >> 8)}, ""},  // end digit first
        {{uint8_t((38 * 1600 + 27 * 40 + 28) & 0xFF), uint8_t((38 * 1600 + 27 * 40 + 28) >> 8)},
         "9-'"},
        {{0x00, 0x00, 0x05}, "   "},  // an odd last byte forms no word
        {{}, ""},
    };
    // An odd trailing byte and an empty buffer both unpack without error.
    for (const Case& c : cases) EXPECT_EQ(UnpackBase40(c.bytes.data(), c.bytes.size()), c.text);
    // Packing upper-cases the text: the round trip gives the same text in capitals, so letter case
    // is lost.
    std::string p = PackBase40("Joe Smith-O'Neil 42");
    EXPECT_EQ(UnpackBase40(reinterpret_cast<const uint8_t*>(p.data()), p.size()),
              "JOE SMITH-O'NEIL 42");
    char text[] = "hELLO  wORLD 42nd-st";
    // Upper-cases the first letter of each blank-separated word and lowers the rest. A word that
    // starts with a digit keeps its letters lower, and double blanks stay.
    CapitaliseWords(text);
    EXPECT_STREQ(text, "Hello  World 42nd-st");
}

// SearchIndexForm moves the last word to the front, followed by ", ", and NaturalName undoes it. A
// single word stays as it is; a trailing comma leaves an empty first part, hence the leading
// blank.
TEST(IndexForm, NamesTurnAround) {
    EXPECT_EQ(SearchIndexForm("Joe Smith"), "Smith, Joe");
    EXPECT_EQ(SearchIndexForm("Joe van Dyke"), "Dyke, Joe van");
    EXPECT_EQ(SearchIndexForm("Smith"), "Smith");
    EXPECT_EQ(NaturalName("Smith, Joe"), "Joe Smith");
    EXPECT_EQ(NaturalName("Dyke, Joe van"), "Joe van Dyke");
    EXPECT_EQ(NaturalName("Smith"), "Smith");
    EXPECT_EQ(NaturalName("Smith,"), " Smith");
}

// A compiled index laid out by hand, byte by byte: control block, a leaf
// with two address keys, and a data file with two records.
TEST_F(NodelistTest, HandMadeFilesAreRead) {
    // Two 512-byte blocks: the control block, then block 1, which is the only leaf.
    std::string ndx(1024, '\0');
    auto put16 = [](std::string& s, size_t at, unsigned v) {
        s[at] = char(v & 0xFF);
        s[at + 1] = char((v >> 8) & 0xFF);
    };
    auto put32 = [&](std::string& s, size_t at, uint32_t v) {
        put16(s, at, v & 0xFFFF);
        put16(s, at + 2, v >> 16);
    };
    // The block size is at offset 0 and the root block number at offset 2.
    put16(ndx, 0, 512);
    put32(ndx, 2, 1);  // root = block 1
    size_t b = 512;
    // Setting the first field to all ones marks block 1 as a leaf.
    put32(ndx, b + 0, 0xFFFFFFFF);  // leaf
    // The entry count is at +12. Entries of eight bytes start at +16: key offset and key length
    // (16 bits each), then record offset (32 bits). Key offsets count from the start of the block.
    put16(ndx, b + 12, 2);
    put16(ndx, b + 16, 32);  // key 1 at 32, length 6
    put16(ndx, b + 18, 6);
    put32(ndx, b + 20, 0);
    put16(ndx, b + 24, 38);  // key 2 at 38, length 8
    put16(ndx, b + 26, 8);
    put32(ndx, b + 28, 30);
    // Address keys are the 16-bit zone, net and node, plus the point only for a point: six or
    // eight bytes.
    const unsigned k1[] = {2, 240, 5}, k2[] = {2, 240, 5, 3};
    for (int i = 0; i < 3; ++i) put16(ndx, b + 32 + 2 * i, k1[i]);
    for (int i = 0; i < 4; ++i) put16(ndx, b + 38 + 2 * i, k2[i]);
    test::WriteBytes(dir_ / "HAND.NDX", ndx);

    // Two records of 30 bytes, at offsets 0 and 30, as the leaf entries name them.
    std::string dat(60, '\0');
    // The layout written here: zone, net, node and hub words at 0 to 7, flags at 12, phone length
    // at 15, the lengths of board, sysop and city at 17 to 19, then the phone text from 22,
    // followed by the packed texts.
    auto record = [&](size_t at, unsigned node, unsigned hub, unsigned flags, const char* phone) {
        put16(dat, at, 2);
        put16(dat, at + 2, 240);
        put16(dat, at + 4, node);
        put16(dat, at + 6, hub);
        put16(dat, at + 12, flags);
        dat[at + 15] = char(std::strlen(phone));
        dat[at + 17] = 1;  // board "A"
        dat[at + 18] = 1;  // sysop "N"
        dat[at + 19] = 1;  // city "R"
        dat[at + 20] = 2;
        dat[at + 21] = 8;
        std::memcpy(&dat[at + 22], phone, std::strlen(phone));
        // Board, sysop and city, one letter each, share one packed word and are read in that
        // order.
        unsigned w = 2 * 1600 + 3 * 40 + 4;  // "ANR"
        put16(dat, at + 22 + std::strlen(phone), w);
    };
    record(0, 5, 0, 0, "123456");
    // The point record keeps its point number 3 in the hub field, matching the key 2:240/5.3.
    record(30, 5, 3, kNodePoint, "99");
    test::WriteBytes(dir_ / "HAND.DAT", dat);

    NodelistFile ndxFile, datFile;
    ndxFile.path = (dir_ / "HAND.NDX").string();
    datFile.path = (dir_ / "HAND.DAT").string();
    // Reads the two files directly, without SearchNodelists. The ".*" address with kMatchToNode
    // takes the node and its point, and {} passes no report callback.
    int n =
        FindByAddress(ndxFile, datFile, ParseNetAddress("2:240/5.*"), kMatchToNode, table_, 0, {});
    ASSERT_EQ(n, 2);
    EXPECT_EQ(Addr(*table_.At(0)), "2:240/5");
    EXPECT_STREQ(table_.At(0)->phone, "123456");
    EXPECT_STREQ(table_.At(0)->boardName, "A");
    EXPECT_STREQ(table_.At(0)->sysopName, "N");
    EXPECT_STREQ(table_.At(0)->city, "R");
    EXPECT_EQ(table_.At(0)->baudRate, 2400u);
    EXPECT_EQ(Addr(*table_.At(1)), "2:240/5.3");
}

// A list whose index cannot be opened is reported with the fixed text, then the path of its
// address index; the lists around it still give one result each.
TEST_F(NodelistTest, MissingIndexReportsTextAndFileNameAndKeepsEarlierResults) {
    test::WriteV7Nodelist(dir_, "NODEX", "SYSOP.NDX", EdgeNodes());
    std::vector<NodelistFiles> lists{Files("NODEX", "SYSOP.NDX"), Files("GONE", "GONE.NDX"),
                                     Files("NODEX", "SYSOP.NDX")};
    EXPECT_EQ(Run(lists, "2:240/5").size(), 2u);
    EXPECT_EQ(reports_,
              (std::vector<std::string>{kTextCannotOpenIndex, (dir_ / "GONE.NDX").string()}));
}

// 1100 nodes sharing one name, in blocks of seven entries, so both trees overflow the 1000-slot
// table.
TEST_F(NodelistTest, SurplusBeyondTheTableIsLeftOut) {
    std::vector<NodeSource> nodes;
    for (uint16_t i = 1; i <= 1100; ++i) nodes.push_back(Node(2, 240, i, 0, "Same Name"));
    V7Options o;
    o.maxEntries = 7;
    test::WriteV7Nodelist(dir_, "NODEX", "SYSOP.NDX", nodes, o);
    // The search stops filling at kMaxNodeResults without any error.
    EXPECT_EQ(Run({Files("NODEX", "SYSOP.NDX")}, "2:240/*").size(), 1000u);
    EXPECT_EQ(Run({Files("NODEX", "SYSOP.NDX")}, "Same Name").size(), 1000u);
    // A later lookup reuses the slots, cleared.
    EXPECT_EQ(Run({Files("NODEX", "SYSOP.NDX")}, "2:240/3"), std::vector<std::string>{"2:240/3"});
}

// Each text comes back cut to its array size less one for the terminator: phone 39 of 40, password
// 8 of 9, board 33 of 34, sysop 35 of 36, city 29 of 30.
TEST_F(NodelistTest, OverlongRecordFieldsAreCut) {
    NodeSource n = Node(2, 240, 1, 0, "Averyveryverylongfirstnamewithmore Andalonglastnametoo");
    n.phone = std::string(200, '7');
    n.password = "PASSWORD_TOO_LONG";
    n.boardName = std::string(120, 'B');
    n.city = std::string(80, 'C');
    test::WriteV7Nodelist(dir_, "NODEX", "SYSOP.NDX", {n});
    std::vector<std::string> names;
    ASSERT_EQ(Run({Files("NODEX", "SYSOP.NDX")}, "2:240/1", &names).size(), 1u);
    const NodeEntry& e = *table_.At(0);
    EXPECT_EQ(std::string(e.phone), std::string(39, '7'));
    EXPECT_STREQ(e.password, "PASSWORD");
    // The cut text is then capitalised: "B" followed by lower-case letters.
    EXPECT_EQ(std::string(e.boardName), "B" + std::string(32, 'b'));
    EXPECT_EQ(std::strlen(e.sysopName), 35u);
    EXPECT_EQ(std::string(e.city), "C" + std::string(28, 'c'));
    // The name search replaces the sysop name by the key, cut to the field.
    names.clear();
    // "Andalong" is a prefix of the last name, which leads the key.
    ASSERT_EQ(Run({Files("NODEX", "SYSOP.NDX")}, "Andalong", &names).size(), 1u);
    EXPECT_EQ(names[0].size(), 35u);
}

// Damaged files: each case changes the files of a several-level nodelist and
// says whether the index-read report must come. Nothing may crash or loop.
struct Damage {
    // Named in failure messages.
    const char* what;
    // Edits the built image in place before it is written.
    void (*apply)(V7Image&);
    // Whether at least one of the four searches must bring a report.
    bool reported;
};

// Writes past the end are dropped, so damage can be applied to cut images; Set32 may then write
// only its low half.
void Set16(std::string& s, size_t at, unsigned v) {
    if (at + 2 > s.size()) return;
    s[at] = char(v & 0xFF);
    s[at + 1] = char((v >> 8) & 0xFF);
}
void Set32(std::string& s, size_t at, uint32_t v) {
    Set16(s, at, v & 0xFFFF);
    Set16(s, at + 2, v >> 16);
}
// No bounds check; the damage functions call it only on the image as built, before changing it.
uint32_t Get32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 |
           uint32_t(uint8_t(s[at + 2])) << 16 | uint32_t(uint8_t(s[at + 3])) << 24;
}
// The root's block number is at offset 2 of the control block, and the first leaf's at offset 10.
uint32_t Root(const std::string& ndx) { return Get32(ndx, 2); }
uint32_t FirstLeaf(const std::string& ndx) { return Get32(ndx, 10); }

// Damage to the control block or to the links between blocks must be reported. Damage inside one
// leaf's entries or inside the records must only cut results short, without a report.
const Damage kDamage[] = {
    {"cut inside the control block", [](V7Image& i) { i.addressIndex.resize(20); }, true},
    {"cut before the root", [](V7Image& i) { i.addressIndex.resize(600); }, true},
    {"empty index", [](V7Image& i) { i.addressIndex.clear(); }, true},
    {"root past the end", [](V7Image& i) { Set32(i.addressIndex, 2, 0x7FFFFFF0); }, true},
    {"block size 0", [](V7Image& i) { Set16(i.addressIndex, 0, 0); }, true},
    {"root points to itself",
     [](V7Image& i) {
         // Multiplying by 512 assumes the writer's block size. The root's first field now names
         // the root itself, a loop that the walk down has to notice.
         uint32_t r = Root(i.addressIndex);
         Set32(i.addressIndex, r * 512, r);
     },
     true},
    {"leaf chain points to itself",
     [](V7Image& i) {
         // The field at +8 links a leaf to the next one; pointing it back at the same leaf makes a
         // one-block cycle.
         uint32_t l = FirstLeaf(i.addressIndex);
         Set32(i.addressIndex, l * 512 + 8, l);
     },
     true},
    {"two leaves point to each other",
     [](V7Image& i) {
         uint32_t l = FirstLeaf(i.addressIndex);
         // The successor of the first leaf now links back to the first leaf, a cycle of two.
         uint32_t next = Get32(i.addressIndex, l * 512 + 8);
         Set32(i.addressIndex, next * 512 + 8, l);
     },
     true},
    {"entry count far beyond the block",
     [](V7Image& i) { Set16(i.addressIndex, FirstLeaf(i.addressIndex) * 512 + 12, 0x7FFF); },
     false},
    {"negative entry count",
     [](V7Image& i) { Set16(i.addressIndex, FirstLeaf(i.addressIndex) * 512 + 12, 0x8001); },
     false},
    {"key offsets past the block",
     [](V7Image& i) {
         // Sets the key-offset field of the first three entries of the first leaf.
         size_t l = FirstLeaf(i.addressIndex) * 512;
         for (size_t e = 0; e < 3; ++e) Set16(i.addressIndex, l + 16 + e * 8, 0xFFF0);
     },
     false},
    {"key lengths past the block",
     [](V7Image& i) {
         size_t l = FirstLeaf(i.addressIndex) * 512;
         // Sets the key-length fields of the same entries.
         for (size_t e = 0; e < 3; ++e) Set16(i.addressIndex, l + 18 + e * 8, 0xFFFF);
     },
     false},
    {"record offsets past the data",
     [](V7Image& i) {
         size_t l = FirstLeaf(i.addressIndex) * 512;
         // Sets their 32-bit record offsets.
         for (size_t e = 0; e < 3; ++e) Set32(i.addressIndex, l + 20 + e * 8, 0xFFFFFFF0);
     },
     false},
    {"data cut inside records", [](V7Image& i) { i.data.resize(i.data.size() / 2 + 11); }, false},
    {"record lengths past the data",
     [](V7Image& i) {
         // Sets bytes 15 to 20 of the first record, which hold the phone and text lengths, all to
         // 255.
         for (size_t at = 15; at < 21 && at < i.data.size(); ++at) i.data[at] = char(0xFF);
     },
     false},
    {"index block pointing down to the control block",
     [](V7Image& i) { Set32(i.addressIndex, Root(i.addressIndex) * 512, 0); }, true},
};

// Every damage case starts from a fresh image, so the cases do not add up.
TEST_F(NodelistTest, DamagedFilesEndTheSearchWithoutCrashOrLoop) {
    V7Options o;
    // Three entries per block give several levels, so there are branch and leaf links to damage.
    o.maxEntries = 3;
    for (const Damage& d : kDamage) {
        V7Image img = BuildV7(EdgeNodes(), o);
        d.apply(img);
        test::WriteBytes(dir_ / "NODEX.NDX", img.addressIndex);
        test::WriteBytes(dir_ / "NODEX.DAT", img.data);
        test::WriteBytes(dir_ / "SYSOP.NDX", img.nameIndex);
        for (const char* search : {"2:240/*", "2:240/1234.*", "1:240/3", "3:1/1"}) {
            std::vector<std::string> got = Run({Files("NODEX", "SYSOP.NDX")}, search);
            // No more results than there are nodes: a loop that repeated entries would exceed
            // this.
            EXPECT_LE(got.size(), EdgeNodes().size()) << d.what;
            // Any report must be the read-failure text, never the open-failure one.
            for (const std::string& r : reports_) EXPECT_EQ(r, kTextCannotReadIndex) << d.what;
        }
        bool reported = false;
        // Run clears reports_, so the reports of each search are folded into one flag here.
        for (const char* search : {"2:240/*", "2:240/1234.*", "1:240/3", "3:1/1"}) {
            Run({Files("NODEX", "SYSOP.NDX")}, search);
            reported = reported || !reports_.empty();
        }
        EXPECT_EQ(reported, d.reported) << d.what;
    }
}

TEST_F(NodelistTest, ALeafPointingToItselfStillGivesItsEntriesOnce) {
    // Default options make the root the only leaf.
    V7Image img = BuildV7(EdgeNodes());  // one leaf, the root
    // The root's next-leaf link now points at the root itself.
    Set32(img.addressIndex, Root(img.addressIndex) * 512 + 8, Root(img.addressIndex));
    test::WriteBytes(dir_ / "NODEX.NDX", img.addressIndex);
    test::WriteBytes(dir_ / "NODEX.DAT", img.data);
    test::WriteBytes(dir_ / "SYSOP.NDX", img.nameIndex);
    // The node and its two points are all found inside the leaf, so the search ends before it
    // follows the link.
    EXPECT_EQ(Run({Files("NODEX", "SYSOP.NDX")}, "2:240/1234.*").size(), 3u);
    EXPECT_TRUE(reports_.empty());  // the walk ended within the leaf
    // A search past every key follows the link, meets the same block again and is ended with a
    // report.
    EXPECT_EQ(Run({Files("NODEX", "SYSOP.NDX")}, "3:1/1").size(), 0u);
    EXPECT_EQ(reports_, std::vector<std::string>{kTextCannotReadIndex});
}

// ---- plain nodelists ----

TEST(PlainNodelist, NamesOfPlainLists) {
    // A plain list name is NODELIST or POINTS in any letter case, with an extension of one to
    // three digits or "*". Other extensions, four digits or a missing base name are refused.
    EXPECT_TRUE(IsPlainNodelistName("NODELIST.352"));
    EXPECT_TRUE(IsPlainNodelistName("nodelist.*"));
    EXPECT_TRUE(IsPlainNodelistName("POINTS.1"));
    EXPECT_FALSE(IsPlainNodelistName("NODEX"));
    EXPECT_FALSE(IsPlainNodelistName("NODELIST.NDX"));
    EXPECT_FALSE(IsPlainNodelistName("NODELIST.1234"));
    EXPECT_FALSE(IsPlainNodelistName(".123"));
}

TEST(PlainNodelist, LinesThatCannotBeReadAreSkipped) {
    // The lines kept are the zone, host, hub, plain node, private node and the point under a valid
    // boss. The ";" comment and the line after the 0x1A end byte are neither read nor counted.
    const char* text =
        ";A comment\r\n"
        ",1,Too,Early,No_Zone,1-1,300,XA\r\n"  // no zone yet
        "Zone,2,Europe,Here,Zone_Coord,49-1,9600,CM\r\n"
        "Host,240,Net_240,Town,Hank_Host,49-2,9600\r\n"
        "Hub,100,Hub_Bbs,Town,Hub_Sysop,49-3,33600,CM,XA\r\n"
        ",101,Node_Bbs,Town,Joe_Smith,49-4,2400\r\n"
        ",abc,Bad,Number,X,1,300\r\n"            // number is not a number
        ",70000,Bad,Number,X,1,300\r\n"          // beyond 16 bits
        ",102,Short,Line\r\n"                    // too few fields
        "Weird,103,Unknown,Keyword,X,1,300\r\n"  // unknown keyword
        "Pvt,104,Private,Town,Anna_Smithson,-Unpublished-,300\r\n"
        ",105,Bad_Baud,Town,X,1,fast\r\n"  // baud is not a number
        "Point,1,No,Boss,X,1,300\r\n"      // no boss
        "Boss,2:240/101\r\n"
        "Point,1,Point_One,Town,J_Smith,-,9600\r\n"
        "Boss,2:240\r\n"  // broken boss
        "Point,2,Lost,Town,X,-,9600\r\n"
        "\x1A"
        ",106,After,End,X,1,300\r\n";
    PlainParse p = ParsePlainNodelist(text);
    // Nine lines are skipped: the node before any zone, "abc", 70000, the short line, the unknown
    // keyword, baud "fast", the point before any boss, the broken boss and the point after it.
    EXPECT_EQ(p.skippedLines, 9u);
    std::vector<std::string> got;
    for (const NodeSource& n : p.nodes) {
        NetAddress a{n.zone, n.net, n.node, n.point};
        got.push_back(FormatNetAddress(a) + " " + n.sysopName);
    }
    // A Zone line gives node 0 of the net that bears the zone's number, and a Host line gives node
    // 0 of its net; underscores in names become blanks.
    EXPECT_EQ(got, (std::vector<std::string>{"2:2/0 Zone Coord", "2:240/0 Hank Host",
                                             "2:240/100 Hub Sysop", "2:240/101 Joe Smith",
                                             "2:240/104 Anna Smithson", "2:240/101.1 J Smith"}));
    // The keyword's flag and a CM among the flags add together.
    EXPECT_EQ(p.nodes[0].nodeFlags, kNodeZone | kNodeCm);
    EXPECT_EQ(p.nodes[2].nodeFlags, kNodeHub | kNodeCm);
    // A node after a Hub line records that hub's number.
    EXPECT_EQ(p.nodes[3].hub, 100);
    EXPECT_EQ(p.nodes[2].baudByte, 112);
    // The point under "Boss,2:240/101" becomes 2:240/101.1 with the point flag.
    EXPECT_EQ(p.nodes[5].nodeFlags, kNodePoint);
    EXPECT_EQ(p.nodes[3].boardName, "Node Bbs");
}

// The CM flag wherever it stands among the flags; texts and other flags
// that only look like it do not count. Lines are long enough to cross the
// 64-byte steps of the reader.
TEST(PlainNodelist, CmFlagAmongTheFlags) {
    // Each flag tail is tried on a line ending in "\n" and on a last line with no line end at all.
    struct Case {
        const char* flags;  // what follows the baud rate
        bool cm;
    } cases[] = {
        {",CM", true},
        {",cm\r", true},
        {",XA,V34,V42B,VFC,CM", true},
        {",XA,V34,V42B,VFC,CM,IBN:fido.example.org,INA:x", true},
        {",XA,CMX,MCM,C,M", false},
        {"", false},
        {",", false},
        {",XA,CM\r\r", false},  // a second carriage return stays in the flag
    };
    for (const Case& c : cases) {
        // A sysop field of "CM" must not count as the flag; only fields after the baud rate do.
        for (const char* sysop : {"Joe_Smith", "CM"}) {
            std::string text = std::string("Zone,2,A_Rather_Long_Board_Name_For_This_Zone,Town,") +
                               sysop + ",49-1,9600" + c.flags + "\n";
            // The long phone field pushes the flags of this line past the reader's 64-byte steps.
            text += std::string(",5,Bbs_Cm,Cm,") + sysop + ",49-1-2-3-4-5-6-7-8-9,300" + c.flags;
            PlainParse p = ParsePlainNodelist(text);
            ASSERT_EQ(p.nodes.size(), 2u) << c.flags;
            EXPECT_EQ((p.nodes[0].nodeFlags & kNodeCm) != 0, c.cm) << c.flags << " " << sysop;
            EXPECT_EQ((p.nodes[1].nodeFlags & kNodeCm) != 0, c.cm) << c.flags << " (last line)";
            // Underscores become blanks in the last line too.
            EXPECT_EQ(p.nodes[1].sysopName, sysop[0] == 'J' ? "Joe Smith" : "CM");
        }
    }
}

// The index is built from pieces of the list read on several threads, the
// zone, net, hub and boss of each line carried over from the pieces before.
// Whatever the cut, the index is the one built in one piece, and its records
// are the nodes the line reader gives in list order.
TEST(PlainNodelist, IndexTheSameWhereverTheListIsCut) {
    // The same network with line feeds only, so both kinds of line end get cut.
    const std::string network = test::PlainNodelistText(test::SampleNetwork(1200, 5));
    std::string lf;
    for (char c : network)
        if (c != '\r') lf += c;
    // The first line start at or after the middle, which is where the end byte is inserted.
    const size_t mid = network.find('\n', network.size() / 2) + 1;
    const std::vector<std::string> lists = {
        network,
        lf,
        network.substr(0, network.size() - 3),                      // no last line feed
        network.substr(0, mid) + "\x1A\r\n" + network.substr(mid),  // end of file midway
        // Boss and zone state reaching far across pieces; broken lines among them.
        "Boss,3:4/5\n,1,Early,C,Under_Boss,1,300\nPoint,2,P,C,Pat_Point,1,300\n"
        "Host,9,No,Zone,X,1,300\nZone,2,Z,C,Zed,1,300,CM\nBoss,2:3\nPoint,1,Lost,C,X,1,300\n"
        "Hub,7,H,C,Hub_Man,1,300\n,8,N,C,Nora,1,300\n;note\n\nRegion,20,R,C,Reg,1,300\n"
        ",9,N,C,After_Region,1,300\nBoss,2:20/9\nPoint,3,P,C,Pia,1,300\n,10,N,C,Boss_Node,1,300\n"
        "Zone,3,Z,C,Zed_Three,1,300\nHub,1,H,C,Hub_Three,1,300\n,2,N,C,Under_Hub,1,300",
    };
    for (size_t l = 0; l < lists.size(); ++l) {
        const std::string& text = lists[l];
        const PlainParse parse = ParsePlainNodelist(text);
        // One thread and a minimum piece longer than the text give a single piece: the reference
        // build.
        PlainBuildOptions whole;
        whole.threads = 1;
        whole.minChunk = text.size() + 1;
        // Path, then modification time as seconds and nanoseconds, as the file test passes them
        // from stat; they are fixed here so that headers compare.
        const PlainIndexParts one = BuildPlainIndexParts(text, "/n/NODELIST.001", 7, 8, whole);
        // One fixed-size record per parsed node, in list order.
        ASSERT_EQ(one.records.size(), parse.nodes.size() * kPlainRecordSize) << l;
        for (size_t i = 0; i < parse.nodes.size(); ++i) {
            const NodeSource& n = parse.nodes[i];
            const char* r = one.records.data() + i * kPlainRecordSize;
            // Record fields checked: zone at 6, net at 8, node at 10, the point or else the hub at
            // 12, flags at 14, all little-endian 16-bit.
            EXPECT_EQ(GetLe16(r + 6), n.zone) << l << " node " << i;
            EXPECT_EQ(GetLe16(r + 8), n.net) << l << " node " << i;
            EXPECT_EQ(GetLe16(r + 10), n.node) << l << " node " << i;
            EXPECT_EQ(GetLe16(r + 12), n.point ? n.point : n.hub) << l << " node " << i;
            EXPECT_EQ(GetLe16(r + 14), n.nodeFlags) << l << " node " << i;
        }
        // Nine builds per list; a minimum piece of one byte cuts the text as finely as the builder
        // allows.
        for (unsigned threads : {1u, 2u, 4u})
            for (size_t chunk : {size_t(1), size_t(13), size_t(200)}) {
                PlainBuildOptions o;
                o.threads = threads;
                o.minChunk = chunk;
                const PlainIndexParts cut = BuildPlainIndexParts(text, "/n/NODELIST.001", 7, 8, o);
                // All four parts must match the reference byte for byte.
                EXPECT_EQ(cut.header, one.header) << l << " " << threads << " " << chunk;
                EXPECT_EQ(cut.addressIndex, one.addressIndex)
                    << l << " " << threads << " " << chunk;
                EXPECT_EQ(cut.nameIndex, one.nameIndex) << l << " " << threads << " " << chunk;
                EXPECT_EQ(cut.records, one.records) << l << " " << threads << " " << chunk;
            }
    }
}

// The two trees of the index are the keys of the list's nodes in order, as
// a plain stable sort puts them: addresses by zone, net, node and point,
// names by their folded bytes, equal keys in list order. The lists reach
// the ends of every address field and hold names that differ only after
// eight bytes, by case, or in bytes above 127.
TEST(PlainNodelist, IndexTreesHoldTheKeysInSortedOrder) {
    // Extreme address fields, a repeated address, names equal but for case, an empty name, and
    // UTF-8 bytes above 127.
    std::vector<NodeSource> wide = {
        Node(65535, 65535, 0, 0, "Zed Top", kNodeZone),
        Node(65535, 65535, 65535, 0, "Joe Smithsonian"),
        Node(65535, 65535, 0, 0, "Dup Zone", kNodeZone),  // the same address again
        Node(1, 1, 0, 0, "anna smithsonia", kNodeZone),
        Node(1, 0, 0, 0, "Host Zero", kNodeHost),
        Node(1, 0, 1, 0, "ANNA SMITHSONIA"),
        Node(1, 0, 65535, 0, "Anna Smithsonia"),
        Node(1, 0, 1, 0, "Same Address"),
        Node(1, 0, 7, 0, "Al"),
        Node(1, 0, 8, 0, ""),
        Node(1, 0, 9, 0, "Solo"),
        Node(1, 0, 10, 0, "\xc3\x84rger \xc3\xa4rger"),
        Node(1, 0, 11, 0, "Zoe \xc3\xa4rger"),
        Node(1, 0, 1, 65535, "Pat Point", kNodePoint),
        Node(1, 0, 1, 1, "Pia Point", kNodePoint),
        Node(1, 0, 65535, 1, "Last Point", kNodePoint),
        Node(1, 0, 1, 1, "Pia Again", kNodePoint),
    };
    const std::vector<std::string> lists = {
        test::PlainNodelistText(test::SampleNetwork(3000, 9)),
        test::PlainNodelistText(wide),
        "Boss,3:4/5\n,1,Early,C,Under_Boss,1,300\nPoint,2,P,C,Pat_Point,1,300\n"
        "Zone,2,Z,C,Zed,1,300,CM\nHub,7,H,C,Hub_Man,1,300\n,8,N,C,Nora,1,300\n"
        "Boss,2:2/9\nPoint,3,P,C,Pia_Point,1,300\n,10,N,C,Boss_Node,1,300\n",
    };
    for (size_t l = 0; l < lists.size(); ++l) {
        const std::vector<NodeSource> nodes = ParsePlainNodelist(lists[l]).nodes;
        ASSERT_GT(nodes.size(), 5u) << l;
        std::vector<uint32_t> byAddress(nodes.size()), byName(nodes.size());
        std::vector<std::string> names, folded, addressKeys;
        for (uint32_t i = 0; i < nodes.size(); ++i) {
            byAddress[i] = byName[i] = i;
            // The key is the name in index form. Folding lowers only ASCII A to Z, and string
            // comparison orders chars as unsigned, so bytes above 127 sort after every ASCII byte.
            names.push_back(IndexFormName(nodes[i].sysopName));
            folded.push_back(names.back());
            for (char& c : folded.back())
                if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            std::string key;
            // Address keys built as in the compiled index: zone, net, node, and the point only
            // when it is not zero.
            for (uint16_t v : {nodes[i].zone, nodes[i].net, nodes[i].node}) AppendLe16(key, v);
            if (nodes[i].point) AppendLe16(key, nodes[i].point);
            addressKeys.push_back(key);
        }
        auto address = [&](uint32_t i) {
            // Tuples compare field by field, so zone outranks net, net outranks node, and node
            // outranks point.
            return std::tuple(nodes[i].zone, nodes[i].net, nodes[i].node, nodes[i].point);
        };
        // A stable sort keeps equal keys in list order, as with the two entries at 65535:65535/0.
        std::stable_sort(byAddress.begin(), byAddress.end(),
                         [&](uint32_t a, uint32_t b) { return address(a) < address(b); });
        std::stable_sort(byName.begin(), byName.end(),
                         [&](uint32_t a, uint32_t b) { return folded[a] < folded[b]; });
        std::vector<TreeKey> addressTree, nameTree;
        // Each key carries its node's position times 16 as its value.
        for (uint32_t i : byAddress) addressTree.push_back({addressKeys[i], i * 16});
        // Ordered by the folded name but holding the unfolded one.
        for (uint32_t i : byName) nameTree.push_back({names[i], i * 16});

        for (unsigned threads : {1u, 3u}) {
            PlainBuildOptions o;
            o.threads = threads;
            o.minChunk = 100;
            const PlainIndexParts built =
                BuildPlainIndexParts(lists[l], "/n/NODELIST.001", 7, 8, o);
            // BuildTree over the keys sorted here gives the expected tree, for one thread and for
            // three.
            EXPECT_EQ(built.addressIndex, BuildTree(addressTree)) << l << " " << threads;
            EXPECT_EQ(built.nameIndex, BuildTree(nameTree)) << l << " " << threads;
        }
    }
}

class PlainIndexTest : public NodelistTest {
protected:
    void SetUp() override {
        NodelistTest::SetUp();
        fs::create_directories(dir_ / "list");
        fs::create_directories(dir_ / "v7");
        // Only named here; the tests check what ends up in it.
        indexDir_ = (dir_ / "cfg" / "ruxo" / "nodelist").string();
    }
    std::string indexDir_;
};

TEST_F(PlainIndexTest, SameResultsAsTheCompiledListOfTheSameNodes) {
    std::vector<NodeSource> nodes = EdgeNodes();
    // The plain form needs its zone and host lines in order.
    std::vector<NodeSource> ordered = {
        Node(1, 1, 0, 0, "Zone One", kNodeZone),   Node(1, 240, 3, 0, "Joe Smith"),
        Node(2, 2, 0, 0, "Zone Two", kNodeZone),   Node(2, 239, 0, 0, "Host 239", kNodeHost),
        Node(2, 239, 9, 0, "Dora Smith"),          Node(2, 240, 0, 0, "Hank Host", kNodeHost),
        Node(2, 240, 5, 0, "Joe Smith"),           Node(2, 240, 77, 0, "Carl Mill"),
        Node(2, 240, 1234, 0, "Anna Smithson"),    Node(2, 240, 1235, 0, "Ida Klein"),
        Node(2, 241, 0, 0, "Host 241", kNodeHost), Node(2, 241, 1, 0, "Carl Miller"),
        Node(2, 240, 1234, 1, "J Smith"),          Node(2, 240, 1234, 2, "Joey Smith")};
    ordered[1].net = 1;  // a node of the zone's own net: "1:1/3"
    ordered[1].node = 3;
    test::WriteBytes(dir_ / "list" / "NODELIST.352", test::PlainNodelistText(ordered));
    test::WriteV7Nodelist(dir_ / "v7", "NODEX", "SYSOP.NDX", ordered);

    // The name "NODELIST.*" with "-" for the name index resolves to the plain list and its index.
    NodelistFiles plain = ResolveNodelist(
        test::MakeNodelistEntry((dir_ / "list").string(), "NODELIST.*", "-"), indexDir_);
    ASSERT_TRUE(plain.usable) << plain.problem;
    NodelistFiles v7 = ResolveNodelist(
        test::MakeNodelistEntry((dir_ / "v7").string(), "NODEX", "SYSOP.NDX"), indexDir_);
    for (const char* s : {"2:240/*", "2:240/1234.*", "2:240/1234", "1:1/*", "smith", "MILL",
                          "Joe Smith", "Host", "Nobody"}) {
        std::vector<std::string> n1, n2;
        std::vector<std::string> a = Run({v7}, s, &n1);
        // Copied before the second search, which rewrites the same table slots.
        std::vector<NodeEntry> first;
        for (size_t i = 0; i < a.size(); ++i) first.push_back(*table_.At(int(i)));
        std::vector<std::string> b = Run({plain}, s, &n2);
        EXPECT_EQ(a, b) << s;
        EXPECT_EQ(n1, n2) << s;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
            const NodeEntry& x = first[i];
            const NodeEntry& y = *table_.At(int(i));
            EXPECT_TRUE(SameEntry(x, y)) << s << " result " << i;
        }
    }
    // Points are left out of the net wildcard, as in the compiled list.
    EXPECT_EQ(Run({plain}, "2:240/*").size(), 5u);
}

// The index file a lookup builds (its list read by several threads, the
// list's buffer reused once its lines are read) holds exactly the parts
// built from the list's text.
TEST_F(PlainIndexTest, IndexFileHoldsThePartsBuiltFromTheList) {
    const fs::path list = dir_ / "list" / "NODELIST.200";
    const std::string text = test::PlainNodelistText(test::SampleNetwork(9000, 3));
    test::WriteBytes(list, text);
    PlainIndex idx;
    std::string error;
    // Built the usual way; the list's modification time from stat then rebuilds the same header.
    ASSERT_TRUE(EnsurePlainIndex(list.string(), indexDir_, &idx, &error)) << error;
    struct stat st {};
    ASSERT_EQ(::stat(list.c_str(), &st), 0);
    const PlainIndexParts parts =
        BuildPlainIndexParts(text, list.string(), st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    const std::string file = test::ReadBytes(idx.path);
    EXPECT_EQ(file.size(), parts.Size());
    // The file is exactly the four parts, back to back.
    EXPECT_TRUE(file == parts.header + parts.addressIndex + parts.nameIndex + parts.records);
}

// Writing an index held in memory: when the disk refuses it, nothing is
// left at its name and the index still answers from memory; written, it
// answers from its file.
TEST_F(PlainIndexTest, IndexHeldInMemoryAnswersWhetherOrNotItsWriteWorks) {
    const fs::path list = dir_ / "list" / "NODELIST.300";
    std::vector<NodeSource> nodes = test::SampleNetwork(500, 4);
    // A node appended so that the search has one sure hit.
    nodes.push_back(Node(nodes.back().zone, nodes.back().net, 399, 0, "Kept Alive"));
    test::WriteBytes(list, test::PlainNodelistText(nodes));
    auto files = [](const PlainIndex& idx) {
        NodelistFiles f;
        f.addressIndex = idx.addressIndex;
        f.nameIndex = idx.nameIndex;
        f.data = idx.data;
        return f;
    };
    PlainIndex idx;
    std::string error;
    // The last argument keeps the built index in memory without writing it yet.
    ASSERT_TRUE(EnsurePlainIndex(list.string(), indexDir_, &idx, &error, nullptr, true)) << error;
    // Makes the commit's replacement fail at once; the next line restores normal writes before any
    // check.
    FailNextReplacementAfter(0);
    EXPECT_FALSE(CommitPlainIndex(&idx, &error));
    FailNextReplacementAfter(-1);
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(idx.path));
    // After the failed write the index still answers from memory, with no report.
    EXPECT_EQ(Run({files(idx)}, "Kept Alive").size(), 1u);
    EXPECT_TRUE(reports_.empty());

    ASSERT_TRUE(EnsurePlainIndex(list.string(), indexDir_, &idx, &error, nullptr, true)) << error;
    EXPECT_TRUE(CommitPlainIndex(&idx, &error)) << error;
    EXPECT_TRUE(fs::exists(idx.path));
    // After the commit the name index reads from the file rather than from memory.
    EXPECT_EQ(idx.nameIndex.memory, nullptr);
    EXPECT_EQ(idx.nameIndex.path, idx.path);
    EXPECT_EQ(Run({files(idx)}, "Kept Alive").size(), 1u);
    const std::vector<std::string> net = Run({files(idx)}, "1:100/*");
    EXPECT_GT(net.size(), 100u);
    const NodelistFiles again = ResolveNodelist(
        test::MakeNodelistEntry((dir_ / "list").string(), "NODELIST.300", "-"), indexDir_);
    EXPECT_EQ(again.pendingIndex, nullptr);  // the written index is used as it is
    EXPECT_EQ(Run({again}, "1:100/*"), net);
}

TEST_F(PlainIndexTest, BuiltOnceRebuiltWhenTheListChangesOrTheIndexIsDamaged) {
    fs::path list = dir_ / "list" / "NODELIST.100";
    std::vector<NodeSource> nodes = test::SampleNetwork(300);
    test::WriteBytes(list, test::PlainNodelistText(nodes));
    PlainIndex idx;
    std::string error;
    bool rebuilt = false;
    // rebuilt tells whether the index was made anew.
    ASSERT_TRUE(EnsurePlainIndex(list.string(), indexDir_, &idx, &error, &rebuilt)) << error;
    EXPECT_TRUE(rebuilt);
    EXPECT_TRUE(fs::exists(idx.path));
    ASSERT_TRUE(EnsurePlainIndex(list.string(), indexDir_, &idx, &error, &rebuilt));
    EXPECT_FALSE(rebuilt);
    // No temporary file stays behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(indexDir_), fs::directory_iterator()), 1);

    // The list changes (new size and time): rebuilt, and the new node is found.
    nodes.push_back(Node(nodes.back().zone, nodes.back().net, 399, 0, "New Comer"));
    // The changed list no longer matches the stored header, so the index is rebuilt.
    test::WriteBytes(list, test::PlainNodelistText(nodes));
    ASSERT_TRUE(EnsurePlainIndex(list.string(), indexDir_, &idx, &error, &rebuilt));
    EXPECT_TRUE(rebuilt);
    NodelistFiles f;
    f.addressIndex = idx.addressIndex;
    f.data = idx.data;
    f.nameIndex = idx.nameIndex;
    EXPECT_EQ(Run({f}, "New Comer").size(), 1u);

    // Damaged index files are rebuilt, never trusted.
    std::string good = test::ReadBytes(idx.path);
    // Truncations from empty to one byte short each cause a rebuild, and each rebuild writes the
    // same bytes again.
    for (size_t cut : {size_t(0), size_t(10), size_t(95), size_t(200), good.size() - 1}) {
        test::WriteBytes(idx.path, good.substr(0, cut));
        ASSERT_TRUE(EnsurePlainIndex(list.string(), indexDir_, &idx, &error, &rebuilt));
        EXPECT_TRUE(rebuilt) << cut;
        EXPECT_EQ(test::ReadBytes(idx.path), good);
    }
    std::string bad = good;
    // Offset 32 of the header holds a part offset.
    Set32(bad, 32, 0xFFFFFFF0);  // a part offset past the end
    test::WriteBytes(idx.path, bad);
    ASSERT_TRUE(EnsurePlainIndex(list.string(), indexDir_, &idx, &error, &rebuilt));
    EXPECT_TRUE(rebuilt);
}

// The lookup that builds an index answers from the new file before it is
// flushed; the file reaches its place when the search lets go of it.
TEST_F(PlainIndexTest, NewIndexAnswersAtOnceAndIsPutInPlaceAfterTheSearch) {
    fs::path list = dir_ / "list" / "NODELIST.100";
    std::vector<NodeSource> nodes = test::SampleNetwork(300);
    nodes.push_back(Node(nodes.back().zone, nodes.back().net, 399, 0, "New Comer"));
    test::WriteBytes(list, test::PlainNodelistText(nodes));
    const NodelistEntry entry =
        test::MakeNodelistEntry((dir_ / "list").string(), "NODELIST.*", "-");
    std::string finalPath;
    // Searches whose results from memory and from the written file agree.
    const char* searches[] = {"1:100/*", "1:100/50.*", "Smith", "Miller", "Comer"};
    std::vector<std::vector<std::string>> fromMemory, fromFile;
    auto Results = [&](const NodelistFiles& f, const char* s) {
        std::vector<std::string> names, found = Run({f}, s, &names);
        found.insert(found.end(), names.begin(), names.end());
        return found;
    };
    {
        // Resolving builds the new index and keeps it pending in memory.
        NodelistFiles f = ResolveNodelist(entry, indexDir_);
        ASSERT_TRUE(f.usable) << f.problem;
        ASSERT_NE(f.pendingIndex, nullptr);
        // The new index answers from memory; nothing is written yet, so a
        // second lookup meanwhile builds it again rather than reading a file
        // that is not complete.
        EXPECT_TRUE(fs::is_empty(indexDir_));
        EXPECT_EQ(Run({f}, "New Comer").size(), 1u);
        for (const char* s : searches) {
            fromMemory.push_back(Results(f, s));
            EXPECT_GT(fromMemory.back().size(), 1u) << s;
            EXPECT_TRUE(reports_.empty()) << s;
        }
        EXPECT_TRUE(fs::is_empty(indexDir_));
        // The copy shares the pending index. Clearing f leaves the copy as the last holder, and
        // leaving the block releases it, which writes and renames the file.
        NodelistFiles copy = f;
        f = NodelistFiles{};
        EXPECT_EQ(Run({copy}, "New Comer").size(), 1u);  // one holder is left
    }
    // Flushed and renamed: only the index remains, and it is used as it is.
    ASSERT_EQ(std::distance(fs::directory_iterator(indexDir_), fs::directory_iterator()), 1);
    // After the block only the final index file is present, with no temporary file left.
    for (const auto& e : fs::directory_iterator(indexDir_)) finalPath = e.path().string();
    EXPECT_EQ(finalPath.find(".tmp-"), std::string::npos) << finalPath;
    NodelistFiles again = ResolveNodelist(entry, indexDir_);
    EXPECT_EQ(again.pendingIndex, nullptr);
    EXPECT_EQ(again.nameIndex.path, finalPath);
    EXPECT_EQ(Run({again}, "New Comer").size(), 1u);
    for (const char* s : searches) fromFile.push_back(Results(again, s));
    // Results from memory and from the written file must be equal, name by name.
    EXPECT_EQ(fromMemory, fromFile);

    // The index directory went away before the flush: nothing is left
    // behind and the next lookup builds the index again.
    nodes.push_back(Node(nodes.back().zone, nodes.back().net, 398, 0, "Late Comer"));
    // Changing the list makes the next resolve build a new pending index.
    test::WriteBytes(list, test::PlainNodelistText(nodes));
    {
        NodelistFiles f = ResolveNodelist(entry, indexDir_);
        ASSERT_NE(f.pendingIndex, nullptr);
        EXPECT_EQ(Run({f}, "Late Comer").size(), 1u);
        // The directory is removed before the last holder lets go, so the write at the end of the
        // block has nowhere to go.
        fs::remove_all(indexDir_);
    }
    NodelistFiles rebuilt = ResolveNodelist(entry, indexDir_);
    ASSERT_TRUE(rebuilt.usable) << rebuilt.problem;
    // Nothing was written, so the index is pending again.
    EXPECT_NE(rebuilt.pendingIndex, nullptr);
    EXPECT_EQ(Run({rebuilt}, "Late Comer").size(), 1u);
}

// Records of the index that point outside the list or at lines that are not
// node lines: the record is not read, the search goes on.
TEST_F(PlainIndexTest, DamagedRecordsOfTheIndexAreSkipped) {
    fs::path list = dir_ / "list" / "NODELIST.100";
    std::vector<NodeSource> nodes = {Node(2, 2, 0, 0, "Zone Two", kNodeZone),
                                     Node(2, 2, 1, 0, "Joe Smith"), Node(2, 2, 2, 0, "Joe Smith"),
                                     Node(2, 2, 3, 0, "Joe Smith"), Node(2, 2, 4, 0, "Joe Smith")};
    test::WriteBytes(list, test::PlainNodelistText(nodes));
    PlainIndex idx;
    std::string error;
    ASSERT_TRUE(EnsurePlainIndex(list.string(), indexDir_, &idx, &error)) << error;
    NodelistFiles f;
    f.addressIndex = idx.addressIndex;
    f.data = idx.data;
    f.nameIndex = idx.nameIndex;
    ASSERT_EQ(Run({f}, "Joe Smith").size(), 4u);
    std::string bytes = test::ReadBytes(idx.path);
    // Records start at the data part's offset inside the index file, one per node in list order,
    // the zone line first.
    const size_t side = size_t(idx.data.offset);
    ASSERT_EQ(idx.data.length, nodes.size() * kPlainRecordSize);
    // A record's first 32 bits are its line's offset in the list, and the 16 bits at +4 are the
    // line's length.
    Set32(bytes, side + 1 * kPlainRecordSize, 0xFFFFFFF0);  // line past the end of the list
    Set16(bytes, side + 2 * kPlainRecordSize + 4, 0xFFFF);  // line length past the end
    Set32(bytes, side + 3 * kPlainRecordSize, 0);           // a comment line
    test::WriteBytes(idx.path, bytes);
    bool rebuilt = true;
    ASSERT_TRUE(EnsurePlainIndex(list.string(), indexDir_, &idx, &error, &rebuilt));
    // The header check looks at the list only, not at the records.
    EXPECT_FALSE(rebuilt);  // the header still matches the list
    std::vector<std::string> found = Run({f}, "Joe Smith");
    EXPECT_TRUE(reports_.empty());
    // The record with the long length reads to the end of the list and still
    // finds its fields; the one at the comment line has too few.
    EXPECT_EQ(found, (std::vector<std::string>{"2:2/2", "2:2/4"}));
}

// Several threads asking for the same index at once: each writes a whole
// file of its own and renames it; the index left is whole and answers.
TEST_F(PlainIndexTest, BuiltByTwoThreadsAtOnce) {
    // Four threads build the same index at once; none may fail, and exactly one file must remain.
    fs::path list = dir_ / "list" / "NODELIST.100";
    test::WriteBytes(list, test::PlainNodelistText(test::SampleNetwork(3000)));
    std::vector<std::thread> threads;
    std::atomic<int> failed{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            PlainIndex idx;
            std::string error;
            if (!EnsurePlainIndex(list.string(), indexDir_, &idx, &error)) ++failed;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(indexDir_), fs::directory_iterator()), 1);
    PlainIndex idx;
    std::string error;
    bool rebuilt = true;
    // The file left behind matches the list, so there is no rebuild.
    ASSERT_TRUE(EnsurePlainIndex(list.string(), indexDir_, &idx, &error, &rebuilt));
    EXPECT_FALSE(rebuilt);
    NodelistFiles f;
    f.addressIndex = idx.addressIndex;
    f.data = idx.data;
    f.nameIndex = idx.nameIndex;
    EXPECT_EQ(Run({f}, "1:100/*").size(), 401u);
}

TEST_F(PlainIndexTest, NewestListOfTheWildcardAndMissingList) {
    fs::path older = dir_ / "list" / "NODELIST.100", newer = dir_ / "list" / "nodelist.107";
    test::WriteBytes(older, test::PlainNodelistText({Node(2, 2, 0, 0, "Old Zone", kNodeZone)}));
    test::WriteBytes(newer, test::PlainNodelistText({Node(2, 2, 0, 0, "New Zone", kNodeZone)}));
    // The older file's time is set a week back, so the wildcard's choice depends on modification
    // time, not on the name.
    fs::last_write_time(older, fs::file_time_type::clock::now() - std::chrono::hours(24 * 7));
    // The wildcard matches names in any letter case and takes the newest file; a full name takes
    // that file.
    EXPECT_EQ(FindPlainNodelist((dir_ / "list").string(), "NODELIST.*"), newer.string());
    EXPECT_EQ(FindPlainNodelist((dir_ / "list").string(), "NODELIST.100"), older.string());
    NodelistFiles f = ResolveNodelist(
        test::MakeNodelistEntry((dir_ / "list").string(), "NODELIST.*", "-"), indexDir_);
    ASSERT_TRUE(f.usable);
    EXPECT_EQ(Run({f}, "New Zone").size(), 1u);
    EXPECT_EQ(Run({f}, "Old Zone").size(), 0u);

    // A directory that does not exist gives an unusable entry; searching it reports once, with the
    // name pattern in the text.
    NodelistFiles gone = ResolveNodelist(
        test::MakeNodelistEntry((dir_ / "none").string(), "NODELIST.*", "-"), indexDir_);
    EXPECT_FALSE(gone.usable);
    EXPECT_TRUE(Run({gone}, "New Zone").empty());
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_NE(reports_[0].find("NODELIST.*"), std::string::npos);
}

TEST_F(PlainIndexTest, LargeGeneratedNetworkAgreesWithTheCompiledList) {
    // 5000 nodes, read both as a plain list and as a compiled list built from the same nodes;
    // addresses and names must agree for every search.
    std::vector<NodeSource> nodes = test::SampleNetwork(5000, 7);
    test::WriteBytes(dir_ / "list" / "NODELIST.001", test::PlainNodelistText(nodes));
    V7Options o;
    o.maxEntries = 16;  // a deeper tree than the plain index uses
    test::WriteV7Nodelist(dir_ / "v7", "NODEX", "SYSOP.NDX", nodes, o);
    NodelistFiles plain = ResolveNodelist(
        test::MakeNodelistEntry((dir_ / "list").string(), "NODELIST.001", "-"), indexDir_);
    NodelistFiles v7 = ResolveNodelist(
        test::MakeNodelistEntry((dir_ / "v7").string(), "NODEX", "SYSOP.NDX"), indexDir_);
    ASSERT_TRUE(plain.usable);
    for (const char* s :
         {"1:100/*", "1:101/50.*", "1:105/7", "Koch", "Jo Smith", "Smith", "Carl Mill", "Zimmer"}) {
        std::vector<std::string> n1, n2;
        std::vector<std::string> a = Run({v7}, s, &n1);
        EXPECT_FALSE(a.empty()) << s;
        EXPECT_EQ(a, Run({plain}, s, &n2)) << s;
        EXPECT_EQ(n1, n2) << s;
    }
}

}  // namespace
}  // namespace ruxo
