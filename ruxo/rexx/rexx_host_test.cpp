// The Rexx host running real scripts through libruxorexx.so and Regina, with
// a recording front end in place of the console and the message window.
#include "rexx/rexx_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/area_record.h"
#include "core/fixed_field.h"
#include "core/net_address.h"
#include "rexx/rexx_bridge.h"
#include "testing/scratch_dir.h"

// Built with ThreadSanitizer: gcc says so by a macro, clang by a feature test.
#if defined(__SANITIZE_THREAD__)
#define RUXO_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
// Clang reports ThreadSanitizer through the feature test instead of the gcc macro.
#define RUXO_UNDER_TSAN 1
#endif
#endif
#ifndef RUXO_UNDER_TSAN
// Defined as 0 otherwise, so the #if in StopEndsALoopingScript always has a value to test.
#define RUXO_UNDER_TSAN 0
#endif

namespace ruxo {
namespace {

// One AppendOutput call: the line and its kind (kRexxSay or kRexxTrace).
struct Output {
    std::string text;
    int kind;
};

// Records what the host asks of the user interface. Members written on the script thread while the
// test may read them are guarded by m; the others are read only after WaitIdle has returned.
class FakeFrontEnd : public RexxFrontEnd {
public:
    std::mutex m;
    std::vector<Output> output;
    std::vector<std::pair<std::string, std::string>> messages;
    std::vector<std::string> refused;
    std::vector<std::string> calls;
    int starting = 0;
    bool ended = false;
    long endCode = 12345;
    bool endKeepShown = false;
    // These are returned by MessagePresent and EditMode, so tests switch between "OK" and "Failed"
    // results and between Edit and Read mode.
    bool present = true;
    bool edit = true;
    std::string text = "first line\nsecond line\n";
    std::string selected;
    std::string inserted;
    bool insertOk = true;
    // The values are in the struct's field order: fromName, fromAddress, toName, toAddress,
    // subject, attributes.
    RexxHeaderBlock header{"Ann Sender", "2:240/1.5",   "Bob Receiver",
                           "2:240/7",    "Hello there", "Pvt Loc"};
    std::string promptLine;
    bool promptOk = true;
    std::vector<std::pair<std::size_t, std::string>> descriptions;

    void Call(const std::string& c) {
        std::lock_guard<std::mutex> l(m);
        calls.push_back(c);
    }
    void ScriptStarting() override { ++starting; }
    void AppendOutput(const std::string& line, int kind) override {
        std::lock_guard<std::mutex> l(m);
        output.push_back({line, kind});
    }
    void ShowConsole() override { Call("show"); }
    void HideConsole() override { Call("hide"); }
    void ClearOutput() override {
        std::lock_guard<std::mutex> l(m);
        output.clear();
        calls.push_back("clear");
    }
    void ScriptEnded(long code, bool keepShown) override {
        std::lock_guard<std::mutex> l(m);
        ended = true;
        endCode = code;
        endKeepShown = keepShown;
    }
    bool MessagePresent() override { return present; }
    bool EditMode() override { return edit; }
    // Fixed values, so ConfigVariables expects CURRENTMESSAGE 7 and CURRENTAREA 2 (SelectedArea 1
    // + 1).
    int CurrentMessage() override { return 7; }
    int SelectedArea() override { return 1; }
    void GetHeader(RexxHeaderBlock* h) override { *h = header; }
    void SetHeader(const RexxHeaderBlock& h) override {
        header = h;
        Call("setheader");
    }
    std::string GetSelectedText() override { return selected; }
    void SetSelectedText(const std::string& t) override { selected = t; }
    std::string GetWholeText() override { return text; }
    void SetWholeText(const std::string& t) override {
        text = t;
        Call("setwhole");
    }
    // Follows whether selected is empty; ConfigVariables uses this to get "Yes".
    bool TextSelected() override { return !selected.empty(); }
    bool InsertText(const std::string& t) override {
        inserted += t;
        return insertOk;
    }
    bool Prompt(std::string* line) override {
        *line = promptLine;
        return promptOk;
    }
    // Passes the change on to ApplyAreaDescription, as the real front end does, so the test can
    // check the area table itself.
    void SetAreaDescription(std::size_t index, const std::string& d) override {
        descriptions.push_back({index, d});
        ApplyAreaDescription(index, d);
    }
    void ShowMessage(const std::string& title, const std::string& body) override {
        std::lock_guard<std::mutex> l(m);
        messages.push_back({title, body});
    }
    void ShowRefused(const std::string& t) override { refused.push_back(t); }

    // Only SAY lines are returned, so trace lines and cleared output do not show here.
    std::vector<std::string> Says() {
        std::lock_guard<std::mutex> l(m);
        std::vector<std::string> out;
        for (auto& o : output)
            if (o.kind == kRexxSay) out.push_back(o.text);
        return out;
    }
};

template <typename Pred>
bool WaitFor(Pred pred, int ms = 10000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class RexxHostTest : public ::testing::Test {
protected:
    // The area and AKA tables are global, so they are emptied before and after each test, and the
    // dirty flag is reset, to keep tests independent.
    void SetUp() override {
        ClearAreaTable();
        ClearAkaTable();
        SetAreaCacheDirty(false);
    }
    void TearDown() override {
        ClearAreaTable();
        ClearAkaTable();
    }

    // Each call writes the script to a new file, s1.rex, s2.rex and so on, in the scratch
    // directory. The counter is static, so files are never reused within the run.
    RexxEntry Entry(const std::string& script, const char* description = "test script") {
        static int n = 0;
        std::string path = (dir / ("s" + std::to_string(++n) + ".rex")).string();
        std::ofstream(path, std::ios::binary) << script;
        RexxEntry e{};
        CopyField(e.description, description);
        CopyField(e.path, path);
        return e;
    }
    // Runs a script to its end.
    void Run(const std::string& script) {
        ASSERT_TRUE(host.Start(Entry(script)));
        ASSERT_TRUE(host.WaitIdle(20000));
        // Checked because ScriptEnded is called before running_ is cleared, so it must already be
        // set when WaitIdle returns.
        ASSERT_TRUE(fe.ended);
    }

    ScratchDir dir{"rexx"};
    FakeFrontEnd fe;
    // The bridge is looked for in the program's directory.
    RexxHost host{&fe, ProgramDirectory()};
};

TEST(RexxBridge, LoadsTheSevenFunctionsAndFreesThem) {
    RexxBridge b;
    std::string why;
    ASSERT_TRUE(LoadRexxBridge(ProgramDirectory(), &b, &why)) << why;
    EXPECT_NE(b.start, nullptr);
    EXPECT_NE(b.deregisterExit, nullptr);
    EXPECT_TRUE(FreeRexxBridge(&b, &why)) << why;
    // Freeing clears the module handle.
    EXPECT_EQ(b.module, nullptr);
}

TEST(RexxBridge, MissingModuleFailsWithReason) {
    ScratchDir empty{"norexx"};
    RexxBridge b;
    std::string why;
    EXPECT_FALSE(LoadRexxBridge(empty.Str(), &b, &why));
    // The loader's reason names the module it could not load.
    EXPECT_NE(why.find("libruxorexx.so"), std::string::npos) << why;
    EXPECT_EQ(b.module, nullptr);
}

TEST(RexxTriggers, TextsInValueOrder) {
    EXPECT_STREQ(RexxTriggerText(0), "Menu/Toolbar");
    EXPECT_STREQ(RexxTriggerText(1), "Show message");
    EXPECT_STREQ(RexxTriggerText(2), "Edit message");
    EXPECT_STREQ(RexxTriggerText(3), "Save message");
    EXPECT_STREQ(RexxTriggerText(4), "");
}

TEST_F(RexxHostTest, MissingBridgeReportsRexxNotLoaded) {
    ScratchDir empty{"norexx"};
    // Start still succeeds, because the bridge is loaded on the script thread; the failure is
    // reported there as a message and end code -1.
    RexxHost bare(&fe, empty.Str());
    ASSERT_TRUE(bare.Start(Entry("say 'never'\n")));
    ASSERT_TRUE(bare.WaitIdle(10000));
    ASSERT_EQ(fe.messages.size(), 1u);
    EXPECT_EQ(fe.messages[0].first, kRexxInterfaceTitle);
    EXPECT_EQ(fe.messages[0].second, kRexxNotLoaded);
    EXPECT_EQ(fe.endCode, -1);
    EXPECT_TRUE(fe.Says().empty());
    EXPECT_FALSE(RexxScriptRunning());
}

TEST_F(RexxHostTest, SayGoesToTheConsoleAndZeroEnds) {
    // Rexx evaluates 1+2 as a concatenation with a blank, giving "hello 3". SAY alone does not
    // keep the console shown at the end.
    Run("say 'hello' 1+2\nsay 'second'\nreturn 0\n");
    EXPECT_EQ(fe.Says(), (std::vector<std::string>{"hello 3", "second"}));
    EXPECT_EQ(fe.endCode, 0);
    EXPECT_FALSE(fe.endKeepShown);
    EXPECT_TRUE(fe.messages.empty()) << fe.messages[0].first << "/" << fe.messages[0].second;
    EXPECT_EQ(fe.starting, 1);
}

TEST_F(RexxHostTest, ReturnFiveIsTheEndCode) {
    // The result string "5" becomes the end code, since the return code is 0.
    Run("return 5\n");
    EXPECT_EQ(fe.endCode, 5);
    EXPECT_TRUE(fe.messages.empty());
}

TEST_F(RexxHostTest, TraceOutputKeepsConsoleShownInRed) {
    // "trace r" produces trace lines. Every output line must be of the trace kind with its CR
    // removed, and the console must stay shown.
    Run("trace r\nx = 1 + 1\nreturn 0\n");
    EXPECT_TRUE(fe.endKeepShown);
    std::lock_guard<std::mutex> l(fe.m);
    ASSERT_FALSE(fe.output.empty());
    for (auto& o : fe.output) {
        EXPECT_EQ(o.kind, kRexxTrace);
        EXPECT_EQ(o.text.find('\r'), std::string::npos);
    }
}

TEST_F(RexxHostTest, SyntaxErrorShowsTheInterpretersMessage) {
    // The unbalanced parenthesis fails at parse time, so "before" is never said, and no trace
    // report exists, which leaves the title alone to serve as the body.
    Run("say 'before'\nx = (1 + \nreturn 0\n");
    ASSERT_EQ(fe.messages.size(), 1u);
    // "Error 64: Syntax error while parsing" or the like: number and text.
    EXPECT_EQ(fe.messages[0].first.rfind("Error " + std::to_string(-fe.endCode) + ": ", 0), 0u)
        << fe.messages[0].first;
    // Longer than "Error NN: ", so some interpreter text follows the number.
    EXPECT_GT(fe.messages[0].first.size(), 12u) << fe.messages[0].first;
    EXPECT_FALSE(fe.messages[0].second.empty());
    EXPECT_EQ(fe.Says(), (std::vector<std::string>{}));  // nothing ran
    EXPECT_LT(fe.endCode, 0);
    EXPECT_TRUE(fe.endKeepShown);
}

TEST_F(RexxHostTest, UnreadableScriptIsReported) {
    RexxEntry e{};
    CopyField(e.description, "gone");
    // A path with no file behind it; the end code stays -1.
    CopyField(e.path, (dir / "missing.rex").string());
    ASSERT_TRUE(host.Start(e));
    ASSERT_TRUE(host.WaitIdle(10000));
    ASSERT_EQ(fe.messages.size(), 1u);
    EXPECT_NE(fe.messages[0].second.find("missing.rex"), std::string::npos);
    EXPECT_EQ(fe.endCode, -1);
}

TEST_F(RexxHostTest, PullReadsTheConsoleLine) {
    ASSERT_TRUE(host.Start(Entry("pull answer\nsay 'got' answer\nreturn 0\n")));
    ASSERT_TRUE(WaitFor([&] { return host.WaitingForInput(); }));
    EXPECT_TRUE(host.ProvideInput("yes please"));
    ASSERT_TRUE(host.WaitIdle(10000));
    // PULL uppercases the line, so "yes please" arrives as "YES PLEASE".
    EXPECT_EQ(fe.Says(), (std::vector<std::string>{"got YES PLEASE"}));
    // After the script has ended nobody waits, so the line is refused.
    EXPECT_FALSE(host.ProvideInput("late"));  // no script waits
}

TEST_F(RexxHostTest, StopDuringPullHaltsWithoutErrorWindow) {
    ASSERT_TRUE(host.Start(Entry("pull answer\nsay 'after pull'\nreturn 0\n")));
    ASSERT_TRUE(WaitFor([&] { return host.WaitingForInput(); }));
    // Stop wakes ReadLine with an empty line and halts the script, so nothing more is said and,
    // with stop set, no error window appears.
    host.Stop();
    ASSERT_TRUE(host.WaitIdle(10000));
    EXPECT_TRUE(fe.messages.empty());
    EXPECT_TRUE(fe.Says().empty());
    EXPECT_NE(fe.endCode, 0);
}

TEST_F(RexxHostTest, StopEndsALoopingScript) {
#if RUXO_UNDER_TSAN
    // ThreadSanitizer holds a signal back until the receiving thread calls an
    // intercepted function, which a loop inside the interpreter never does:
    // the stop signal would never arrive under it.
    GTEST_SKIP() << "stop signals are deferred under ThreadSanitizer";
#endif
    ASSERT_TRUE(host.Start(Entry("say 'looping'\ndo forever\n  nop\nend\n")));
    // Waiting for the first SAY ensures the interpreter is running and the thread id is set before
    // Stop sends the signal.
    ASSERT_TRUE(WaitFor([&] { return !fe.Says().empty(); }));
    host.Stop();
    EXPECT_TRUE(host.WaitIdle(10000));
    EXPECT_TRUE(fe.messages.empty());
}

TEST_F(RexxHostTest, SecondStartIsRefusedWithDescription) {
    // The first script is held in PULL so the second Start overlaps it; the refusal names the
    // second entry's description.
    ASSERT_TRUE(host.Start(Entry("pull x\nreturn 0\n", "first")));
    EXPECT_FALSE(host.Start(Entry("return 0\n", "Greeting")));
    ASSERT_EQ(fe.refused.size(), 1u);
    EXPECT_EQ(fe.refused[0], "Rexx script 'Greeting' has been ignored");
    ASSERT_TRUE(WaitFor([&] { return host.WaitingForInput(); }));
    // Releases the first script so the test can end; ScriptStarting ran only once.
    host.ProvideInput("");
    ASSERT_TRUE(host.WaitIdle(10000));
    EXPECT_EQ(fe.starting, 1);
}

TEST_F(RexxHostTest, WrongArgumentCountsGiveError40) {
    struct Case {
        const char* call;
    } cases[] = {{"x = RUXOINSERTTEXT()"},         {"x = RUXOINSERTTEXT('a', 'b')"},
                 {"x = RUXOGETWHOLETEXT('a')"},    {"x = RUXODESCRIBEAREA(1)"},
                 {"x = RUXOGETINPUT(1)"},          {"x = RUXOHIDEREXXDIALOG(1, 2)"},
                 {"x = RUXODESCRIBEAREA(0, 'd')"}, {"x = RUXODESCRIBEAREA(3, 'd')"}};
    // Two areas, so RUXODESCRIBEAREA(3, 'd') is out of range just as 0 is. No case reaches the
    // front end, which the final check on descriptions confirms.
    AreaRecord a{};
    CopyField(a.tag, "ONE");
    AppendArea(a);
    AppendArea(a);
    for (const Case& c : cases) {
        fe.messages.clear();
        fe.ended = false;
        Run(std::string(c.call) + "\nreturn 0\n");
        ASSERT_EQ(fe.messages.size(), 1u) << c.call;
        EXPECT_NE(fe.messages[0].first.find("Error 40"), std::string::npos)
            << c.call << ": " << fe.messages[0].first;
        EXPECT_EQ(fe.endCode, -40) << c.call;
    }
    EXPECT_TRUE(fe.descriptions.empty());
}

TEST_F(RexxHostTest, WholeTextRoundTripChangesNothing) {
    // A text without a final LF gains one on the round trip, and the empty middle line survives. A
    // text that already ends in LF comes back unchanged.
    fe.text = "line one\n\n  indented\nlast without end";
    Run("call RUXOGETWHOLETEXT\ncall RUXOSETWHOLETEXT\nreturn 0\n");
    EXPECT_EQ(fe.text, "line one\n\n  indented\nlast without end\n");
    fe.text = "line one\nline two\n";
    fe.ended = false;
    Run("call RUXOGETWHOLETEXT\ncall RUXOSETWHOLETEXT\nreturn 0\n");
    EXPECT_EQ(fe.text, "line one\nline two\n");
}

TEST_F(RexxHostTest, WholeTextLinesAndRewrite) {
    fe.text = "alpha\nbeta\n";
    // The script reads two lines, replaces the second, adds a third and raises the count to 3.
    Run("call RUXOGETWHOLETEXT\nsay RUXOMESSAGE.0 RUXOMESSAGE.1 RUXOMESSAGE.2\n"
        "RUXOMESSAGE.2 = 'gamma'\nRUXOMESSAGE.3 = 'delta'\nRUXOMESSAGE.0 = 3\n"
        "call RUXOSETWHOLETEXT\nreturn 0\n");
    EXPECT_EQ(fe.Says(), (std::vector<std::string>{"2 alpha beta"}));
    EXPECT_EQ(fe.text, "alpha\ngamma\ndelta\n");
}

TEST_F(RexxHostTest, EmptyTextGivesZeroLines) {
    fe.selected = "";
    // Empty text gives RUXOMESSAGE.0 = 0.
    Run("call RUXOGETSELECTEDTEXT\nsay RUXOMESSAGE.0\nreturn 0\n");
    EXPECT_EQ(fe.Says(), (std::vector<std::string>{"0"}));
}

TEST_F(RexxHostTest, SelectedTextGetAndSet) {
    fe.selected = "sel 1\nsel 2";
    // Two lines are read; then the count is set to 1, so only "new" is written back, with an LF
    // added.
    Run("call RUXOGETSELECTEDTEXT\nsay RUXOMESSAGE.0 RUXOMESSAGE.2\n"
        "RUXOMESSAGE.1 = 'new'\nRUXOMESSAGE.0 = 1\ncall RUXOSETSELECTEDTEXT\nreturn 0\n");
    EXPECT_EQ(fe.Says(), (std::vector<std::string>{"2 sel 2"}));
    EXPECT_EQ(fe.selected, "new\n");
}

TEST_F(RexxHostTest, InsertTextResultFollowsMessagePresent) {
    Run("say RUXOINSERTTEXT('Hi there')\nreturn 0\n");
    EXPECT_EQ(fe.inserted, "Hi there");
    fe.present = false;
    fe.ended = false;
    // RUXOINSERTTEXT's result follows MessagePresent: "OK" first, "Failed" once present is false.
    Run("say RUXOINSERTTEXT('x')\nreturn 0\n");
    EXPECT_EQ(fe.Says(), (std::vector<std::string>{"OK", "Failed"}));
}

TEST_F(RexxHostTest, GetInputGivesLineOrMinusOne) {
    struct Case {
        std::string line;
        bool ok;
        const char* expect;
    } cases[] = {{"some words", true, "some words"}, {"", true, "-1"}, {"typed", false, "-1"}};
    for (const Case& c : cases) {
        fe.promptLine = c.line;
        fe.promptOk = c.ok;
        fe.ended = false;
        fe.output.clear();
        Run("say RUXOGETINPUT()\nreturn 0\n");
        EXPECT_EQ(fe.Says(), (std::vector<std::string>{c.expect}));
    }
}

TEST_F(RexxHostTest, ConsoleFunctions) {
    // The clear empties the recorded output, so "gone" is not among the SAY lines. The SAY after
    // the hide prints the function's result "OK". Hiding last leaves keepShown false.
    Run("say 'gone'\ncall RUXOCLEARREXXDIALOG\ncall RUXOSHOWREXXDIALOG\n"
        "call RUXOHIDEREXXDIALOG\nsay result\nreturn 0\n");
    EXPECT_EQ(fe.Says(), (std::vector<std::string>{"OK"}));
    std::lock_guard<std::mutex> l(fe.m);
    auto clear = std::find(fe.calls.begin(), fe.calls.end(), "clear");
    ASSERT_NE(clear, fe.calls.end());
    EXPECT_NE(std::find(clear, fe.calls.end(), "hide"), fe.calls.end());
    EXPECT_FALSE(fe.endKeepShown);  // hidden last
}

TEST_F(RexxHostTest, ShownByTheScriptStaysShownAtTheEnd) {
    // A console shown by the script stays shown at the end.
    Run("call RUXOSHOWREXXDIALOG\nreturn 0\n");
    EXPECT_EQ(fe.endCode, 0);
    EXPECT_TRUE(fe.endKeepShown);
}

TEST_F(RexxHostTest, HeaderGetAndSet) {
    // The To name is set to 36 characters, one more than kRexxNameRoom, so it comes back empty.
    // The dropped attribute also comes back empty, and untouched fields keep their values.
    Run("say RUXOGETHEADER()\nsay RUXOHEADER.FROM.NAME'|'RUXOHEADER.FROM.ADR'|'RUXOHEADER.TO.NAME"
        "'|'RUXOHEADER.TO.ADR'|'RUXOHEADER.SUBJECT'|'RUXOHEADER.ATTR\n"
        "RUXOHEADER.SUBJECT = 'New subject'\nRUXOHEADER.TO.NAME = copies('x', 36)\n"
        "drop RUXOHEADER.ATTR\nsay RUXOSETHEADER()\nreturn 0\n");
    EXPECT_EQ(fe.Says(),
              (std::vector<std::string>{
                  "OK", "Ann Sender|2:240/1.5|Bob Receiver|2:240/7|Hello there|Pvt Loc", "OK"}));
    EXPECT_EQ(fe.header.subject, "New subject");
    EXPECT_EQ(fe.header.toName, "");      // 36 characters do not fit
    EXPECT_EQ(fe.header.attributes, "");  // dropped
    EXPECT_EQ(fe.header.fromName, "Ann Sender");
}

TEST_F(RexxHostTest, SetHeaderWithoutMessageFails) {
    fe.present = false;
    // Without a message, RUXOGETHEADER and RUXOSETHEADER both say "Failed", and SetHeader is never
    // called.
    Run("call RUXOGETHEADER\nsay result\nsay RUXOSETHEADER()\nreturn 0\n");
    EXPECT_EQ(fe.Says(), (std::vector<std::string>{"Failed", "Failed"}));
    std::lock_guard<std::mutex> l(fe.m);
    EXPECT_EQ(std::find(fe.calls.begin(), fe.calls.end(), "setheader"), fe.calls.end());
}

TEST_F(RexxHostTest, AreasAndDescribeArea) {
    // The second area uses name_index and aka_index 1, so it shows "Other Name" and "21:1/100".
    // The first keeps index 0, and its empty-description counterpart shows as "||" in the second
    // line.
    g_settings.userNameCount = 2;
    CopyField(g_settings.userNames[0].name, "Main Name");
    CopyField(g_settings.userNames[1].name, "Other Name");
    AddAka("2:240/1.5");
    AddAka("21:1/100");
    AreaRecord net{};
    CopyField(net.tag, "NETMAIL");
    CopyField(net.base_path, "/fido/netmail");
    CopyField(net.description, "Net");
    net.type = TYPE_MSG;
    net.flags = KIND_NET;
    AreaRecord echo{};
    CopyField(echo.tag, "FIDO.TALK");
    CopyField(echo.base_path, "/fido/talk");
    echo.type = TYPE_SQUISH | TYPE_ECHO;
    echo.flags = KIND_ECHO;
    echo.aka_index = 1;
    echo.name_index = 1;
    AppendArea(net);
    AppendArea(echo);
    Run("call RUXOGETAREAS\nsay RUXOAREAS.0\n"
        "do i = 1 to RUXOAREAS.0\n"
        "  say RUXOAREAS.i.NAME'|'RUXOAREAS.i.DESCRIPTION'|'RUXOAREAS.i.PATH'|'RUXOAREAS.i.TYPE"
        "'|'RUXOAREAS.i.FORMAT'|'RUXOAREAS.i.USER.NAME'|'RUXOAREAS.i.USER.ADR\n"
        "end\n"
        "say RUXODESCRIBEAREA(2, 'Talk about Fido')\nreturn 0\n");
    EXPECT_EQ(fe.Says(), (std::vector<std::string>{
                             "2", "NETMAIL|Net|/fido/netmail|Netmail|*.Msg|Main Name|2:240/1.5",
                             "FIDO.TALK||/fido/talk|Echo|Squish|Other Name|21:1/100", "OK"}));
    EXPECT_STREQ(AreaAt(1)->description, "Talk about Fido");
    EXPECT_TRUE(AreaCacheDirty());
    // The user name count is reset because g_settings is shared with other tests.
    g_settings.userNameCount = 0;
}

TEST_F(RexxHostTest, ConfigVariables) {
    // tempImpPath stays unset, so TEMPIMPORT is empty. A non-empty selection gives "Yes", edit
    // false gives "Read", and the fixed 7 and 1 give "7 2".
    g_settings.userNameCount = 1;
    CopyField(g_settings.userNames[0].name, "Main Name");
    g_settings.tempPath = "/tmp/ruxo.tmp";
    g_settings.squishCfgPath = "/fido/squish.cfg";
    g_settings.echotossPath = "/fido/echotoss.log";
    AddAka("2:240/1.5");
    fe.selected = "x";
    fe.edit = false;
    Run("call RUXOGETCONFIG\nsay result\n"
        "say RUXOCONFIG.NAME.0 RUXOCONFIG.NAME.1'|'RUXOCONFIG.ADR.0 RUXOCONFIG.ADR.1\n"
        "say RUXOCONFIG.TEMPFILE'|'RUXOCONFIG.TEMPIMPORT'|'RUXOCONFIG.SQUISHCFG'|'"
        "RUXOCONFIG.ECHOTOSS\n"
        "say RUXOCONFIG.TEXTSELECTED RUXOCONFIG.MODE RUXOCONFIG.CURRENTMESSAGE "
        "RUXOCONFIG.CURRENTAREA\nreturn 0\n");
    EXPECT_EQ(fe.Says(),
              (std::vector<std::string>{"OK", "1 Main Name|1 2:240/1.5",
                                        "/tmp/ruxo.tmp||/fido/squish.cfg|/fido/echotoss.log",
                                        "Yes Read 7 2"}));
    g_settings.userNameCount = 0;
    g_settings.tempPath.reset();
    g_settings.squishCfgPath.reset();
    g_settings.echotossPath.reset();
}

TEST_F(RexxHostTest, StartByTriggerStartsOnlyMatchingEntries) {
    std::vector<RexxEntry> table = {Entry("say 'menu'\nreturn 0\n", "m"),
                                    Entry("say 'save'\nreturn 0\n", "s")};
    // Only the second entry has the Save trigger; the first keeps the zero-initialized Menu
    // trigger.
    table[1].trigger = kRexxTriggerSave;
    host.StartByTrigger(kRexxTriggerSave, table);
    ASSERT_TRUE(host.WaitIdle(10000));
    EXPECT_EQ(fe.Says(), (std::vector<std::string>{"save"}));
}

// The example scripts shipped beside the program.
RexxEntry Example(const char* name) {
    RexxEntry e{};
    CopyField(e.description, name);
    // The example scripts lie in the rexx directory under RUXO_BIN_DIR.
    CopyField(e.path, std::string(RUXO_BIN_DIR) + "/rexx/" + name);
    return e;
}

TEST_F(RexxHostTest, GreetingExampleGreetsTheRecipientByFirstName) {
    struct Case {
        const char* to;
        const char* greeting;
    } cases[] = {{"Bob Receiver", "Hello Bob,\n\n"}, {"All", "Hello all,\n\n"}};
    for (const Case& c : cases) {
        fe.header.toName = c.to;
        fe.inserted.clear();
        fe.ended = false;
        ASSERT_TRUE(host.Start(Example("greeting.rex")));
        ASSERT_TRUE(host.WaitIdle(10000));
        EXPECT_EQ(fe.inserted, c.greeting);
        EXPECT_EQ(fe.endCode, 0);
    }
    fe.present = false;
    ASSERT_TRUE(host.Start(Example("greeting.rex")));
    ASSERT_TRUE(host.WaitIdle(10000));
    EXPECT_EQ(fe.endCode, 1);
}

TEST_F(RexxHostTest, AreaListExampleListsTheAreas) {
    AreaRecord a{};
    CopyField(a.tag, "NETMAIL");
    a.flags = KIND_NET;
    AppendArea(a);
    // The test expects a count line, then one line per area that starts with its tag and contains
    // its type name and the bracketed address.
    AddAka("2:240/1.5");
    ASSERT_TRUE(host.Start(Example("arealist.rex")));
    ASSERT_TRUE(host.WaitIdle(10000));
    auto says = fe.Says();
    ASSERT_EQ(says.size(), 2u);
    EXPECT_EQ(says[0], "1 areas");
    EXPECT_EQ(says[1].rfind("NETMAIL", 0), 0u);
    EXPECT_NE(says[1].find("Netmail"), std::string::npos);
    EXPECT_NE(says[1].find("(2:240/1.5)"), std::string::npos);
}

}  // namespace
}  // namespace ruxo
