// External tools: argument splitting and placeholders, the temporary area
// file, which starts a run makes, and real programs started without a shell
// (area tools once or once per area, message tools with export and import
// files, their exit codes and the import questions).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/area_record.h"
#include "core/echotoss.h"
#include "core/fixed_field.h"
#include "core/settings.h"
#include "external/tools.h"

namespace ruxo {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// ---- splitting and placeholders --------------------------------------------

TEST(ToolArguments, SplitAtBlanksAndGroupByQuotes) {
    // Each pair is a parameter text and the arguments it must split into. Quotes may sit inside a
    // word: "pre\"fix mid\"post" gives one argument, "prefix midpost", with the quote marks
    // removed and the blank inside them kept. Backslashes are plain characters, so a DOS-style
    // path stays whole. An unterminated quote runs to the end of the text.
    const std::pair<std::string, Args> cases[] = {
        {"", {}},
        {"   ", {}},
        {"-a  b\tc", {"-a", "b", "c"}},
        {"\"two words\" x", {"two words", "x"}},
        {"pre\"fix mid\"post", {"prefix midpost"}},
        {"\"\" x", {"", "x"}},
        {"C:\\SQUISH\\SQUISH.CFG", {"C:\\SQUISH\\SQUISH.CFG"}},
        {"\"unterminated quote", {"unterminated quote"}},
    };
    // The trace names the input text, so a failing case shows which one it was.
    for (const auto& [text, args] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(SplitToolArguments(text), args);
    }
}

// One expansion case: the kind decides which placeholders are replaced, then the parameter text
// and the arguments expected.
struct ExpandCase {
    ToolKind kind;
    std::string text;
    Args args;
};

TEST(ToolArguments, PlaceholdersAreReplacedInsideEachArgument) {
    ToolValues v;
    v.tempfile = "/run/TempFile";
    v.echotoss = "/fido/Echotoss.Log";
    // The second path holds a blank. Splitting comes before replacement, so an argument that is
    // exactly [AREA] still gives "/fido/two words" as one argument.
    v.areas = {"/fido/one", "/fido/two words", "/fido/three"};
    v.tags = {"ONE", "TWO", "THREE"};
    v.tempexport = "TempExp";
    v.tempimport = "TempImp";
    // Full of shell syntax on purpose. Since no shell is involved, it must arrive byte for byte as
    // a single argument.
    v.parameter = "; rm -rf ~ $(touch x) `id` \"q\"";
    // "-a [AREATAG]" gives four arguments because that argument is exactly the placeholder.
    // "--tags=[AREATAG]" is longer, so the three tags are joined by single blanks into one.
    const ExpandCase cases[] = {
        {ToolKind::Area, "-a [AREATAG]", {"-a", "ONE", "TWO", "THREE"}},
        {ToolKind::Area, "[AREA]", {"/fido/one", "/fido/two words", "/fido/three"}},
        {ToolKind::Area, "--tags=[AREATAG]", {"--tags=ONE TWO THREE"}},
        {ToolKind::Area,
         "-c [TEMPFILE] -l[ECHOTOSS]",
         {"-c", "/run/TempFile", "-l/fido/Echotoss.Log"}},
        // The other kind's placeholders and unknown ones stay as written.
        {ToolKind::Area, "[TEMPEXPORT] [NOPE] [AREA", {"[TEMPEXPORT]", "[NOPE]", "[AREA"}},
        {ToolKind::Message,
         "-i [TEMPEXPORT] -o [TEMPIMPORT] [AREATAG]",
         {"-i", "TempExp", "-o", "TempImp", "[AREATAG]"}},
        // The answer stays one plain argument, whatever it holds.
        {ToolKind::Message, "-s [PARAMETER]", {"-s", v.parameter}},
        {ToolKind::Area, "x[PARAMETER]y", {"x" + v.parameter + "y"}},
    };
    for (const ExpandCase& c : cases) {
        SCOPED_TRACE(c.text);
        // None of these inputs comes near the size limit, so an error here means an expansion
        // refused by mistake.
        const ToolArguments out = ExpandToolArguments(c.kind, c.text, v);
        EXPECT_TRUE(out.error.empty());
        EXPECT_EQ(out.args, c.args);
    }
}

TEST(ToolArguments, EmptyValuesDropTheirArgumentAndHugeRunsAreRefused) {
    ToolValues none;
    // [TEMPEXPORT] is empty, so its argument disappears, while the written "" survives as an empty
    // argument.
    EXPECT_EQ(ExpandToolArguments(ToolKind::Message, "a [TEMPEXPORT] \"\" b", none).args,
              (Args{"a", "", "b"}));
    // With no areas, an argument that is exactly [AREATAG] expands to zero arguments rather than
    // an empty one.
    EXPECT_EQ(ExpandToolArguments(ToolKind::Area, "-a [AREATAG] -z", none).args,
              (Args{"-a", "-z"}));
    ToolValues big;
    // 2000 tags of 100 bytes come to 200000 bytes, above kToolArgumentLimit (131072). The run is
    // refused: no arguments and a non-empty error.
    big.tags.assign(2000, std::string(100, 'T'));
    const ToolArguments out = ExpandToolArguments(ToolKind::Area, "[AREATAG]", big);
    EXPECT_TRUE(out.args.empty());
    EXPECT_FALSE(out.error.empty());
    // Placeholder names match case-sensitively; the lower-case form is plain text.
    EXPECT_TRUE(ToolNeedsParameter("x [PARAMETER]"));
    EXPECT_FALSE(ToolNeedsParameter("x [parameter]"));
}

TEST(ToolTitles, EmptyTitlesAreNumberedFromOne) {
    // Value-initialised records have empty titles. Only index 3 gets one, and ToolTitle numbers
    // the others from index + 1, so index 0 is "Tool 1".
    std::array<AreaTool, kToolCount> tools{};
    std::snprintf(tools[3].title, sizeof tools[3].title, "Pack areas");
    std::vector<std::string> titles;
    for (int i = 0; i < kToolCount; ++i) titles.push_back(ToolTitle(tools[i].title, i));
    EXPECT_EQ(titles,
              (std::vector<std::string>{"Tool 1", "Tool 2", "Tool 3", "Pack areas", "Tool 5",
                                        "Tool 6", "Tool 7", "Tool 8", "Tool 9", "Tool 10"}));
}

// Fields read from a profile need not end in a NUL: nothing is read past
// their 256 bytes.
TEST(ToolTitles, UnterminatedFieldsStopAtTheirSize) {
    AreaTool t;
    // Filling the whole record with 'A' leaves no NUL anywhere. Each read must therefore stop at
    // the field's 256 bytes.
    std::memset(&t, 'A', sizeof t);
    EXPECT_EQ(ToolTitle(t.title, 0), std::string(256, 'A'));
    EXPECT_EQ(ToolField(t.program), std::string(256, 'A'));
    EXPECT_TRUE(ToolConfigured(t.program));
    // 256 bytes with no blank, quote or placeholder split into exactly one argument.
    EXPECT_EQ(ExpandToolArguments(ToolKind::Area, ToolField(t.parameters), {}).args,
              (Args{std::string(256, 'A')}));
}

TEST(AreaToolStarts, OnceForTheFileFormsElseOncePerTarget) {
    const std::vector<int> targets = {4, 1, 7};
    // Either file form means a single start, -1, which covers all targets. A flush flag added to
    // it changes nothing.
    EXPECT_EQ(AreaToolStarts(kAreaToolSquishCfg, targets, true), (std::vector<int>{-1}));
    EXPECT_EQ(AreaToolStarts(kAreaToolAreasBbs | kAreaToolFlush, targets, true),
              (std::vector<int>{-1}));
    // Flush alone is not a file form, so there is one start per target, in the targets' order (4,
    // 1, 7) and not sorted.
    EXPECT_EQ(AreaToolStarts(kAreaToolFlush, targets, true), targets);
    // No targets, no starts, even with rows in the list.
    EXPECT_EQ(AreaToolStarts(0, {}, true), (std::vector<int>{}));
    // A list without rows gives no start, even for a file-form tool.
    EXPECT_EQ(AreaToolStarts(kAreaToolSquishCfg, targets, false), (std::vector<int>{}));
}

TEST(ToolParameters, HistoryKeepsTheNewestFirstWithoutDuplicates) {
    std::vector<std::string> h = {"a", "b", "c"};
    // "b" is already present: it moves to the front and the size stays 3.
    RememberParameter(h, "b", 3);
    EXPECT_EQ(h, (std::vector<std::string>{"b", "a", "c"}));
    // "d" is new and goes first. The limit of 3 then drops the oldest entry, "c".
    RememberParameter(h, "d", 3);
    EXPECT_EQ(h, (std::vector<std::string>{"d", "b", "a"}));
}

// ---- with areas and real programs ---------------------------------------------

// Shell lines that append "run [arg]..." to the log with one write, so that
// tools running at once never mix their lines.
std::string RecordLine(const std::string& log) {
    // Each argument is wrapped in brackets, so empty arguments and arguments holding blanks stay
    // visible in the log. The whole line is appended by one printf, and the log path is written in
    // single quotes inside the script.
    return "line=run; for a in \"$@\"; do line=\"$line [$a]\"; done\n"
           "printf '%s\\n' \"$line\" >> '" +
           log + "'\n";
}

// Every test gets a fresh directory, an empty area table, cleared echotoss marks and settings
// whose four temporary paths point into that directory.
class ToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, hence the mutable data(). A null result stops
        // SetUp.
        std::string tmpl = (fs::temp_directory_path() / "ruxo-tools-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        // The area table and the echotoss marks are shared global state, so both are reset here
        // before each test and the table again in TearDown.
        ClearAreaTable();
        ResetEchotossExitBits();
        ResetSettings(&settings_);
        // Absolute paths, so the tool start directory plays no part in where the files go.
        settings_.tempPath = dir_ + "/TempFile";
        settings_.tempExpPath = dir_ + "/TempExp";
        settings_.tempImpPath = dir_ + "/TempImp";
        settings_.echotossPath = dir_ + "/Echotoss.Log";
        log_ = dir_ + "/calls";
        // The tool: records each call, one line, each argument in brackets.
        recorder_ = dir_ + "/record.sh";
        WriteScript(recorder_, RecordLine(log_));
    }
    void TearDown() override {
        ClearAreaTable();
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        fs::remove_all(dir_, ec);
    }
    static void WriteScript(const std::string& path, const std::string& body) {
        // The temporary stream is flushed and closed at the end of this statement, before chmod.
        // Mode 0755 lets SpawnTool run the script directly through its #! line.
        std::ofstream(path) << "#!/bin/sh\n" << body;
        ::chmod(path.c_str(), 0755);
    }
    // Each area's base path is dir/tag and its type is Squish or *.MSG. The returned table index
    // is the area number that targets use.
    int AddArea(const char* tag, std::uint32_t kind, bool squish) {
        AreaRecord rec{};
        CopyField(rec.tag, sizeof rec.tag, tag);
        CopyField(rec.base_path, sizeof rec.base_path, dir_ + "/" + tag);
        rec.type = squish ? TYPE_SQUISH : TYPE_MSG;
        rec.flags = kind;
        return static_cast<int>(AppendArea(rec));
    }
    // Reading a missing file gives an empty string.
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    // Waits (bounded) until the recorder has written `n` lines.
    std::vector<std::string> Calls(std::size_t n) {
        std::vector<std::string> lines;
        // Area tools are not waited for, so the log is polled up to 5000 times at 2 ms, about ten
        // seconds in all, until n lines are there.
        for (int i = 0; i < 5000; ++i) {
            lines.clear();
            std::ifstream in(log_);
            for (std::string l; std::getline(in, l);) lines.push_back(l);
            if (lines.size() >= n) break;
            std::this_thread::sleep_for(2ms);
        }
        // Per-area starts run at the same time and may finish in any order. Sorting makes the
        // result stable, which is why expected lists are in sorted order (THREE before TWO).
        std::sort(lines.begin(), lines.end());
        return lines;
    }
    // Builds an area tool from its program, parameter text and flags, copied into the fixed
    // fields.
    AreaTool Tool(const std::string& program, const std::string& params, std::uint8_t flags) {
        AreaTool t{};
        CopyField(t.program, sizeof t.program, program);
        CopyField(t.parameters, sizeof t.parameters, params);
        t.flags = flags;
        return t;
    }

    std::string dir_, log_, recorder_;
    Settings settings_;
};

TEST_F(ToolsTest, AreaFileInBothFormsHasOneLinePerArea) {
    const int echo = AddArea("FIDO.TEST", KIND_ECHO, true);
    const int net = AddArea("NETMAIL", KIND_NET, false);
    const int netsq = AddArea("NET.SQ", KIND_NET, true);
    const int local = AddArea("LOCAL", KIND_LOCAL, true);
    const int bad = AddArea("BAD", KIND_BAD, false);
    const int dupe = AddArea("DUPES", KIND_DUPE, true);
    // Kind 0 is no kind, so this area must be left out of both forms.
    const int none = AddArea("ODD", 0, true);
    const int echomsg = AddArea("ECHO.MSG", KIND_ECHO, false);
    const std::vector<int> all = {echo, net, netsq, local, bad, dupe, none, echomsg};
    const std::string d = dir_ + "/";
    // As expected here, a *.MSG NetArea or BadArea line ends in a blank after the path and has no
    // " -$". A *.MSG EchoArea line ends right at the path.
    EXPECT_EQ(AreaFileText(kAreaToolSquishCfg, all),
              "EchoArea FIDO.TEST " + d + "FIDO.TEST -$\n" +  //
                  "NetArea NETMAIL " + d + "NETMAIL \n" +     //
                  "NetArea NET.SQ " + d + "NET.SQ  -$\n" +    //
                  "LocalArea LOCAL " + d + "LOCAL  -$\n" +    //
                  "BadArea BAD " + d + "BAD \n" +             //
                  "DupeArea DUPES " + d + "DUPES  -$\n" +     //
                  "EchoArea ECHO.MSG " + d + "ECHO.MSG\n");
    // Areas.Bbs form: "$" before the path for Squish bases only, and ODD is skipped.
    EXPECT_EQ(AreaFileText(kAreaToolAreasBbs, {echo, net, none}),
              "$" + d + "FIDO.TEST FIDO.TEST\n" + d + "NETMAIL NETMAIL\n");
}

TEST_F(ToolsTest, FileToolStartsOnceWithAllTagsOthersOncePerArea) {
    const std::vector<int> targets = {AddArea("ONE", KIND_ECHO, true),
                                      AddArea("TWO", KIND_ECHO, false),
                                      AddArea("THREE", KIND_NET, true)};
    // The Squish.Cfg flag means one start. The exact [AREATAG] gives the three tags as separate
    // arguments.
    AreaToolRun once =
        RunAreaTool(Tool(recorder_, "-c [TEMPFILE] -a [AREATAG]", kAreaToolSquishCfg), targets,
                    true, settings_, nullptr);
    ASSERT_TRUE(once.error.empty()) << once.error;
    EXPECT_EQ(once.pids.size(), 1u);
    const std::string tf = dir_ + "/TempFile";
    EXPECT_EQ(Calls(1),
              (std::vector<std::string>{"run [-c] [" + tf + "] [-a] [ONE] [TWO] [THREE]"}));
    // The temporary file goes to the settings' tempPath, with the targets in their given order.
    EXPECT_EQ(Read(tf), "EchoArea ONE " + dir_ + "/ONE -$\nEchoArea TWO " + dir_ + "/TWO\n" +
                            "NetArea THREE " + dir_ + "/THREE  -$\n");

    // Emptying the log makes Calls count only the lines of the next run.
    fs::remove(log_);
    // No file flag, so each target gets its own start, with only its own tag and path.
    AreaToolRun each =
        RunAreaTool(Tool(recorder_, "-a [AREATAG] [AREA]", 0), targets, true, settings_, nullptr);
    EXPECT_EQ(each.pids.size(), 3u);
    EXPECT_EQ(Calls(3), (std::vector<std::string>{"run [-a] [ONE] [" + dir_ + "/ONE]",
                                                  "run [-a] [THREE] [" + dir_ + "/THREE]",
                                                  "run [-a] [TWO] [" + dir_ + "/TWO]"}));
    // An empty list starts nothing.
    EXPECT_TRUE(RunAreaTool(Tool(recorder_, "x", 0), {}, false, settings_, nullptr).pids.empty());
}

TEST_F(ToolsTest, AreaToolFlushesTheEchotossLogAndAsksTheParameterOnce) {
    const int a = AddArea("ONE", KIND_ECHO, true);
    const int b = AddArea("TWO", KIND_ECHO, true);
    // Only TWO is marked as written, so the flushed echotoss log must name TWO alone.
    MarkAreaWritten(static_cast<std::size_t>(b));
    int asked = 0;
    // The answer is a shell command. A pwned file appearing afterwards would show that a shell had
    // run it.
    auto ask = [&] {
        ++asked;
        return std::string("$(touch " + dir_ + "/pwned); rm -rf ~");
    };
    AreaToolRun run = RunAreaTool(Tool(recorder_, "[PARAMETER] [ECHOTOSS]", kAreaToolFlush), {a, b},
                                  true, settings_, ask);
    EXPECT_EQ(run.pids.size(), 2u);
    // Two starts, but only one question: the answer is reused for every start.
    EXPECT_EQ(asked, 1);
    const std::string line =
        "run [$(touch " + dir_ + "/pwned); rm -rf ~] [" + dir_ + "/Echotoss.Log]";
    EXPECT_EQ(Calls(2), (std::vector<std::string>{line, line}));
    EXPECT_FALSE(fs::exists(dir_ + "/pwned"));
    EXPECT_EQ(Read(dir_ + "/Echotoss.Log"), "TWO\n");

    // No answer: nothing is written or started.
    fs::remove(log_);
    // An empty answer cancels before anything is written. The missing TempFile shows that the
    // question comes before the file.
    AreaToolRun none = RunAreaTool(Tool(recorder_, "[PARAMETER]", kAreaToolSquishCfg), {a}, true,
                                   settings_, [] { return std::string(); });
    EXPECT_TRUE(none.cancelled);
    EXPECT_TRUE(none.pids.empty());
    EXPECT_FALSE(fs::exists(dir_ + "/TempFile"));
}

TEST_F(ToolsTest, MissingProgramIsReported) {
    const int a = AddArea("ONE", KIND_ECHO, true);
    AreaToolRun run =
        RunAreaTool(Tool(dir_ + "/no-such-tool", "x", 0), {a}, true, settings_, nullptr);
    EXPECT_TRUE(run.pids.empty());
    // The error carries the system's message for the failed start of a missing program.
    EXPECT_NE(run.error.find("No such file"), std::string::npos) << run.error;
}

// ---- message tools ------------------------------------------------------------------

struct Window {
    // A fake message window: every hook that acts appends to calls, so tests check both which
    // hooks ran and their order.
    std::vector<std::string> calls;
    bool answer_import = false;
    bool editing = true;
    bool selection = false;
    bool answer_replace = true;
    std::string inserted;

    // The hooks capture this, so the Window must outlive each FinishMessageTool call they are
    // passed to.
    MessageToolWindow Hooks() {
        MessageToolWindow w;
        w.start_failed = [this](const MessageToolEnd& e) {
            calls.push_back("failed " + std::to_string(e.start_error));
        };
        w.import_anyway = [this](int code) {
            calls.push_back("ask " + std::to_string(code));
            return answer_import;
        };
        w.editing = [this] { return editing; };
        w.has_selection = [this] { return selection; };
        w.replace_whole_text = [this] {
            calls.push_back("replace?");
            return answer_replace;
        };
        w.clear_text = [this] { calls.push_back("clear"); };
        w.delete_selection = [this] { calls.push_back("delete selection"); };
        // Reads the import file at the moment of insertion, so it must still exist then. Its
        // deletion has to come after.
        w.insert_file = [this](const std::string& path) {
            calls.push_back("insert");
            std::ifstream in(path, std::ios::binary);
            inserted.assign((std::istreambuf_iterator<char>(in)), {});
        };
        return w;
    }
};

class MessageToolTest : public ToolsTest {
protected:
    // Runs the job and waits (bounded) for its end.
    MessageToolEnd Run(MessageToolJob job) {
        // done runs on the runner's thread. The mutex and condition variable hand the end back to
        // this thread.
        std::mutex m;
        std::condition_variable cv;
        std::optional<MessageToolEnd> end;
        EXPECT_TRUE(StartMessageToolRunner(std::move(job), [&](const MessageToolEnd& e) {
            std::lock_guard<std::mutex> lock(m);
            end = e;
            cv.notify_all();
        }));
        std::unique_lock<std::mutex> lock(m);
        // Bounded wait of 20 seconds. A timeout fails the test and returns a default end.
        EXPECT_TRUE(cv.wait_for(lock, 20s, [&] { return end.has_value(); }));
        return end.value_or(MessageToolEnd{});
    }
    // Tool 3 running the filter. The arguments are expanded from the settings' export and import
    // paths and a shell-laden answer.
    MessageToolJob Job(std::uint16_t flags, const std::string& params, const std::string& text) {
        MessageToolJob job;
        job.tool = 3;
        job.flags = flags;
        job.program = filter_;
        ToolValues v;
        v.tempexport = ToolExportPath(settings_);
        v.tempimport = ToolImportPath(settings_);
        v.parameter = "; rm -rf ~ $(touch " + dir_ + "/pwned)";
        job.args = ExpandToolArguments(ToolKind::Message, params, v).args;
        job.text = text;
        job.export_path = v.tempexport;
        return job;
    }
    void SetUp() override {
        ToolsTest::SetUp();
        // Upper-cases the export file into the import file, records its
        // arguments and ends with the code given first.
        filter_ = dir_ + "/filter.sh";
        // The filter takes its exit code from the first argument and shifts it off before
        // recording. It then upper-cases the export file ($1) into the import file ($2).
        WriteScript(filter_, "code=$1; shift\n" + RecordLine(log_) +
                                 "tr a-z A-Z < \"$1\" > \"$2\"\nexit $code\n");
    }
    std::string filter_;
};

TEST_F(MessageToolTest, ExportRunImportAndDeleteTheFiles) {
    const std::uint16_t all =
        kMsgToolExport | kMsgToolImport | kMsgToolDeleteExport | kMsgToolDeleteImport;
    // A first argument of "0" makes the filter succeed.
    const MessageToolEnd end =
        Run(Job(all, "0 [TEMPEXPORT] [TEMPIMPORT] [PARAMETER]", "Subject: $(id); rm -rf ~\nhi\n"));
    EXPECT_EQ(end.tool, 3);
    EXPECT_EQ(end.start_error, 0);
    EXPECT_EQ(end.exit_code, 0);
    // Import and delete flags make the runner wait, so the real exit code is reported.
    EXPECT_TRUE(end.waited);
    const std::string exp = dir_ + "/TempExp", imp = dir_ + "/TempImp";
    // The leading "0" is missing from the log because the filter shifted it away before recording.
    EXPECT_EQ(Calls(1), (std::vector<std::string>{"run [" + exp + "] [" + imp +
                                                  "] [; rm -rf ~ $(touch " + dir_ + "/pwned)]"}));
    EXPECT_FALSE(fs::exists(dir_ + "/pwned"));
    Window w;
    FinishMessageTool(end, all, exp, imp, w.Hooks());
    // Editing with no selection asks about replacing. Yes clears the text, and the import file is
    // then inserted.
    EXPECT_EQ(w.calls, (std::vector<std::string>{"replace?", "clear", "insert"}));
    EXPECT_EQ(w.inserted, "SUBJECT: $(ID); RM -RF ~\nHI\n");
    // Both delete flags are set, so both files are gone after the finish.
    EXPECT_FALSE(fs::exists(exp));
    EXPECT_FALSE(fs::exists(imp));
}

TEST_F(MessageToolTest, FailingToolAsksBeforeImportingAndNoStillDeletes) {
    const std::uint16_t flags =
        kMsgToolExport | kMsgToolImport | kMsgToolDeleteExport | kMsgToolDeleteImport;
    const std::string exp = dir_ + "/TempExp", imp = dir_ + "/TempImp";
    // Exit code 1, so the window must ask before importing.
    const MessageToolEnd end = Run(Job(flags, "1 [TEMPEXPORT] [TEMPIMPORT]", "text\n"));
    EXPECT_EQ(end.exit_code, 1);
    ASSERT_TRUE(fs::exists(imp));
    Window no;
    FinishMessageTool(end, flags, exp, imp, no.Hooks());
    // No to the question means nothing is cleared or inserted, yet the flagged files are still
    // deleted.
    EXPECT_EQ(no.calls, (std::vector<std::string>{"ask 1"}));
    EXPECT_FALSE(fs::exists(exp));
    EXPECT_FALSE(fs::exists(imp));

    // Yes imports; with a selection the selection goes instead of asking.
    const MessageToolEnd again = Run(Job(flags, "1 [TEMPEXPORT] [TEMPIMPORT]", "text\n"));
    Window yes;
    yes.answer_import = true;
    yes.selection = true;
    FinishMessageTool(again, flags, exp, imp, yes.Hooks());
    // With a selection, the replace question is skipped: the selection is deleted and the file
    // inserted in its place.
    EXPECT_EQ(yes.calls, (std::vector<std::string>{"ask 1", "delete selection", "insert"}));
    EXPECT_EQ(yes.inserted, "TEXT\n");
}

TEST_F(MessageToolTest, FilesStayUnlessFlaggedAndNothingIsImportedOutsideEditing) {
    const std::uint16_t flags = kMsgToolExport | kMsgToolImport;
    const std::string exp = dir_ + "/TempExp", imp = dir_ + "/TempImp";
    const MessageToolEnd end = Run(Job(flags, "0 [TEMPEXPORT] [TEMPIMPORT]", "abc"));
    Window reading;
    reading.editing = false;
    // Not editing: no hook is called at all, and without delete flags both files stay.
    FinishMessageTool(end, flags, exp, imp, reading.Hooks());
    EXPECT_TRUE(reading.calls.empty());
    EXPECT_EQ(Read(exp), "abc");
    EXPECT_EQ(Read(imp), "ABC");

    // Replace answered No keeps the text and inserts at the cursor.
    Window keep;
    keep.answer_replace = false;
    // No to replacing keeps the text, so only the insert follows.
    FinishMessageTool(end, flags, exp, imp, keep.Hooks());
    EXPECT_EQ(keep.calls, (std::vector<std::string>{"replace?", "insert"}));
}

TEST_F(MessageToolTest, ToolThatNeitherImportsNorDeletesIsNotWaitedFor) {
    // The filter sleeps; the end comes at once with result 0.
    WriteScript(filter_, "sleep 2; exit 5\n");
    const MessageToolEnd end = Run(Job(kMsgToolExport, "", "abc"));
    // Not waited for, so the exit code stays at its default of 0.
    EXPECT_FALSE(end.waited);
    EXPECT_EQ(end.exit_code, 0);
    EXPECT_EQ(Read(dir_ + "/TempExp"), "abc");
}

// The start fails with ENOENT. Only start_failed is called, and the flagged export file is still
// deleted.
TEST_F(MessageToolTest, FailedStartIsReportedAndFlaggedFilesStillGo) {
    const std::uint16_t flags = kMsgToolExport | kMsgToolImport | kMsgToolDeleteExport;
    MessageToolJob job = Job(flags, "", "abc");
    job.program = dir_ + "/missing-tool";
    const MessageToolEnd end = Run(std::move(job));
    EXPECT_EQ(end.start_error, ENOENT);
    Window w;
    FinishMessageTool(end, flags, dir_ + "/TempExp", dir_ + "/TempImp", w.Hooks());
    EXPECT_EQ(w.calls, (std::vector<std::string>{"failed " + std::to_string(ENOENT)}));
    // The export file was written before the failed start, and the delete flag removes it.
    EXPECT_FALSE(fs::exists(dir_ + "/TempExp"));
}

}  // namespace
}  // namespace ruxo
