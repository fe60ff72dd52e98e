/*
 * Runs one Rexx script at a time on its own thread and connects it to the program through the
 * interpreter's variable pool, fourteen registered functions and an input/output exit. Start
 * creates a Context and stores it in context_ under mutex_, then starts a thread that runs Run.
 * Run loads the bridge and publishes the context in g_context, because the interpreter's callbacks
 * (Function, HandleExit) receive no pointer of ours. It then registers the callbacks, runs the
 * file's text in store, reports errors, deregisters, frees the bridge and deletes the context.
 * Stop and ProvideInput reach the running script only through the context, under mutex_, together
 * with its input mutex and condition variable and a real-time halt signal.
 */
#include "rexx/rexx_host.h"

#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "core/area_record.h"
#include "core/net_address.h"
#include "rexx/rexx_bridge.h"

namespace ruxo {

// An out-of-range trigger gives "" rather than reading past the table, so RexxTriggerText(4) is
// "".
const char* RexxTriggerText(int trigger) {
    static const char* const kTexts[kRexxTriggerCount] = {"Menu/Toolbar", "Show message",
                                                          "Edit message", "Save message"};
    return trigger >= 0 && trigger < kRexxTriggerCount ? kTexts[trigger] : "";
}

namespace {
// Set at the top of every Start call, refused ones included. It is cleared only at the very end of
// Run, or when the thread cannot be started.
std::atomic<bool> g_scriptRunning{false};

// Copies a fixed-size field up to its first NUL, or all N characters when it has none, so an
// unterminated field is never read past its end.
template <std::size_t N>
std::string Field(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}
}  // namespace

bool RexxScriptRunning() { return g_scriptRunning.load(); }

// Created by Start and deleted by Run on the script thread once the script has ended; context_ and
// g_context point at it only in between.
struct RexxHost::Context {
    RexxHost* host = nullptr;
    RexxFrontEnd* frontEnd = nullptr;
    RexxBridge bridge;
    std::string path;
    // Set by Stop; ReadLine gives up its wait on it, and Run shows no error window for a script
    // that failed after it was set.
    std::atomic<bool> stop{false};
    // Passed to ScriptEnded as keepShown. Trace output, errors and RUXOSHOWREXXDIALOG set it, and
    // RUXOHIDEREXXDIALOG clears it.
    std::atomic<bool> keepShown{false};
    // Nonzero only between registration and deregistration in Run, and changed only under the
    // host's mutex_, so Stop signals the thread only while the interpreter may be running.
    std::atomic<long> threadId{0};
    pthread_t thread{};
    // The input wait: `waiting` while the script sits in PULL.
    std::mutex inputMutex;
    // Signalled by ProvideInput (line given) and by Stop (give up); ReadLine waits on it.
    std::condition_variable inputReady;
    // waiting, given and input are guarded by inputMutex.
    bool waiting = false;
    bool given = false;
    std::string input;
    // Trace lines since the last error report began, for the message window.
    std::vector<std::string> errorLines;
};

namespace {

// The context of the running script; the interpreter's callbacks carry no
// pointer of ours.
std::atomic<RexxHost::Context*> g_context{nullptr};

// The exit is registered under this name, and the exits list passed to start names it for RXSIO.
constexpr const char* kExitName = "HandleExit";

// Regina keeps its halt flag per thread: a halt request takes effect only
// when made on the script thread itself. The stop button therefore sends
// this signal to the script thread, whose handler makes the request there.
const int kHaltSignal = SIGRTMIN + 3;
// Read inside the signal handler, so it is a plain atomic load there; Run sets it before the
// thread id becomes visible to Stop.
std::atomic<APIRET(APIENTRY*)(LONG, LONG)> g_setHalt{nullptr};

// Runs on the thread the signal was sent to (Stop uses pthread_kill on the script thread), so the
// process id and that thread's kernel id name the interpreter instance to halt. errno is saved and
// restored because the interrupted code may be about to read it.
void HaltHere(int) {
    int saved = errno;
    if (auto f = g_setHalt.load()) f(LONG(getpid()), LONG(syscall(SYS_gettid)));
    errno = saved;
}

// Installed once per process, however many scripts run. SA_RESTART makes system calls interrupted
// by the halt signal restart instead of failing with EINTR.
void InstallHaltHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction sa {};
        sa.sa_handler = HaltHere;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(kHaltSignal, &sa, nullptr);
    });
}
// Returned from Function, this makes the interpreter raise its error 40, which the tests see as
// "Error 40" and an end code of -40.
constexpr ULONG kIncorrectCall = 40;

// ---- the variable pool ------------------------------------------------------

bool SetVariable(RexxHost::Context& c, const std::string& name, const std::string& value) {
    // RXSHV_NEWV in shvret only says the variable did not exist before, which counts as success
    // here; any other flag is a failure.
    SHVBLOCK block{};
    block.shvcode = RXSHV_SET;
    block.shvname.strptr = const_cast<char*>(name.data());
    block.shvname.strlength = name.size();
    block.shvnamelen = name.size();
    block.shvvalue.strptr = const_cast<char*>(value.data());
    block.shvvalue.strlength = value.size();
    block.shvvaluelen = value.size();
    c.bridge.variablePool(&block);
    return (block.shvret & ~RXSHV_NEWV) == 0;
}

// The value of a variable; false when it does not exist or is longer than
// `room` characters.
bool FetchVariable(RexxHost::Context& c, const std::string& name, std::size_t room,
                   std::string* value) {
    // One byte more than room, so a value of exactly room+1 characters arrives untruncated and is
    // still rejected by the length test. For example, with room 35 a 36-character value gives n =
    // 36 > 35, so the function returns false.
    std::vector<char> buffer(room + 1);
    SHVBLOCK block{};
    block.shvcode = RXSHV_FETCH;
    block.shvname.strptr = const_cast<char*>(name.data());
    block.shvname.strlength = name.size();
    block.shvnamelen = name.size();
    block.shvvalue.strptr = buffer.data();
    block.shvvalue.strlength = buffer.size();
    block.shvvaluelen = buffer.size();
    c.bridge.variablePool(&block);
    // On fetch, RXSHV_NEWV means the variable has no value (never set or dropped), so a dropped
    // RUXOHEADER.ATTR reads as missing.
    if (block.shvret & (RXSHV_NEWV | RXSHV_BADN | RXSHV_MEMFL | RXSHV_BADF)) return false;
    std::size_t n = block.shvvalue.strlength;
    if ((block.shvret & RXSHV_TRUNC) || n > room) return false;
    value->assign(buffer.data(), n);
    return true;
}

// A missing variable, one that is too long, and a failed fetch all become "".
std::string FetchOrEmpty(RexxHost::Context& c, const std::string& name, std::size_t room) {
    std::string v;
    return FetchVariable(c, name, room, &v) ? v : std::string();
}

// ---- text as RUXOMESSAGE. ---------------------------------------------------

void SetMessageLines(RexxHost::Context& c, const std::string& text) {
    // Splits on LF into RUXOMESSAGE.1..n with the LFs removed. A final LF adds no empty line,
    // because the loop ends when start reaches the size. "alpha\nbeta\n" gives 2 lines, "a\n\nb"
    // gives 3 with an empty middle line, and "" gives 0.
    std::size_t n = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t lf = text.find('\n', start);
        std::size_t end = lf == std::string::npos ? text.size() : lf;
        SetVariable(c, "RUXOMESSAGE." + std::to_string(++n), text.substr(start, end - start));
        if (lf == std::string::npos) break;
        start = lf + 1;
    }
    SetVariable(c, "RUXOMESSAGE.0", std::to_string(n));
}

// Joins RUXOMESSAGE.1 to RUXOMESSAGE.<count>. A count that is not a number parses as 0 and gives
// "". Lines that are missing or longer than kRexxTextBufferSize come back empty.
std::string MessageLinesText(RexxHost::Context& c) {
    std::string count = FetchOrEmpty(c, "RUXOMESSAGE.0", 32);
    long n = std::strtol(count.c_str(), nullptr, 10);
    std::string text;
    for (long i = 1; i <= n; ++i) {
        std::string line = FetchOrEmpty(c, "RUXOMESSAGE." + std::to_string(i), kRexxTextBufferSize);
        text += line;
        // Every line without an LF of its own gets one, so the text always ends in LF when there
        // is a line. "last without end" comes back as "last without end\n".
        if (line.find('\n') == std::string::npos) text += '\n';
    }
    return text;
}

// ---- configuration and areas --------------------------------------------------

void SetConfig(RexxHost::Context& c) {
    RexxFrontEnd& fe = *c.frontEnd;
    const Settings& s = g_settings;
    int names = 0;
    for (int i = 0; i < s.userNameCount && i < int(s.userNames.size()); ++i)
        SetVariable(c, "RUXOCONFIG.NAME." + std::to_string(++names),
                    std::string(s.userNames[i].name, strnlen(s.userNames[i].name, 36)));
    SetVariable(c, "RUXOCONFIG.NAME.0", std::to_string(names));
    std::size_t akas = AkaCount();
    for (std::size_t i = 0; i < akas; ++i)
        SetVariable(c, "RUXOCONFIG.ADR." + std::to_string(i + 1), FormatNetAddress(*AkaAt(i)));
    SetVariable(c, "RUXOCONFIG.ADR.0", std::to_string(akas));
    SetVariable(c, "RUXOCONFIG.TEMPFILE", s.tempPath.value_or(""));
    SetVariable(c, "RUXOCONFIG.TEMPIMPORT", s.tempImpPath.value_or(""));
    SetVariable(c, "RUXOCONFIG.TEMPEXPORT", s.tempExpPath.value_or(""));
    SetVariable(c, "RUXOCONFIG.SQUISHCFG", s.squishCfgPath.value_or(""));
    SetVariable(c, "RUXOCONFIG.ECHOTOSS", s.echotossPath.value_or(""));
    SetVariable(c, "RUXOCONFIG.TEXTSELECTED", fe.TextSelected() ? "Yes" : "No");
    SetVariable(c, "RUXOCONFIG.MODE", fe.EditMode() ? "Edit" : "Read");
    SetVariable(c, "RUXOCONFIG.CURRENTMESSAGE", std::to_string(fe.CurrentMessage()));
    SetVariable(c, "RUXOCONFIG.CURRENTAREA", std::to_string(fe.SelectedArea() + 1));
}

// Fills one RUXOAREAS.<i>. stem per area (i from 1). USER.NAME is empty when name_index is outside
// the user names, and USER.ADR is empty when AkaAt finds no address for aka_index.
void SetAreas(RexxHost::Context& c) {
    const Settings& s = g_settings;
    std::size_t count = AreaCount();
    for (std::size_t i = 0; i < count; ++i) {
        const AreaRecord& a = *AreaAt(i);
        std::string stem = "RUXOAREAS." + std::to_string(i + 1) + ".";
        SetVariable(c, stem + "NAME", Field(a.tag));
        SetVariable(c, stem + "DESCRIPTION", Field(a.description));
        SetVariable(c, stem + "PATH", Field(a.base_path));
        SetVariable(c, stem + "TYPE", AreaKindName(a));
        SetVariable(c, stem + "FORMAT", AreaFormatName(a));
        std::string user;
        if (a.name_index < s.userNameCount && a.name_index < s.userNames.size())
            user = std::string(s.userNames[a.name_index].name,
                               strnlen(s.userNames[a.name_index].name, 36));
        SetVariable(c, stem + "USER.NAME", user);
        const NetAddress* aka = AkaAt(a.aka_index);
        SetVariable(c, stem + "USER.ADR", aka ? FormatNetAddress(*aka) : std::string());
    }
    SetVariable(c, "RUXOAREAS.0", std::to_string(count));
}

// ---- the registered functions -------------------------------------------------

constexpr const char* kFunctionNames[] = {
    "RUXOINSERTTEXT",      "RUXOGETINPUT",        "RUXOCLEARREXXDIALOG", "RUXOGETAREAS",
    "RUXODESCRIBEAREA",    "RUXOGETCONFIG",       "RUXOGETHEADER",       "RUXOSETHEADER",
    "RUXOGETSELECTEDTEXT", "RUXOSETSELECTEDTEXT", "RUXOGETWHOLETEXT",    "RUXOSETWHOLETEXT",
    "RUXOSHOWREXXDIALOG",  "RUXOHIDEREXXDIALOG",
};

// Arguments each function takes.
int ArgumentCount(const std::string& name) {
    // The name arrives already uppercased by Function. Any name not listed here takes no
    // arguments, so RUXOGETWHOLETEXT('a') fails with 1 ≠ 0.
    if (name == "RUXOINSERTTEXT") return 1;
    if (name == "RUXODESCRIBEAREA") return 2;
    return 0;
}

// The copy never exceeds RXAUTOBUFLEN-1 bytes, so a longer text is cut. Without a buffer the
// result is left empty and nothing is allocated.
void SetResult(PRXSTRING result, const std::string& text) {
    // The interpreter hands a buffer of RXAUTOBUFLEN bytes.
    std::size_t n = std::min<std::size_t>(text.size(), RXAUTOBUFLEN - 1);
    if (result->strptr == nullptr) {
        result->strlength = 0;
        return;
    }
    std::memcpy(result->strptr, text.data(), n);
    result->strlength = n;
}

// An omitted argument (null pointer) reads as "".
std::string Argument(PRXSTRING argv, ULONG i) {
    if (argv[i].strptr == nullptr) return {};
    return std::string(argv[i].strptr, argv[i].strlength);
}

// One handler serves all fourteen names. It returns 40 when no script context is published (as
// during ErrorText's nested run), when the argument count is wrong or when an argument is omitted.
// Every other path sets a result, "OK" unless stated otherwise.
APIRET APIENTRY Function(PCSZ rawName, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
    RexxHost::Context* cp = g_context.load();
    if (cp == nullptr) return kIncorrectCall;
    RexxHost::Context& c = *cp;
    RexxFrontEnd& fe = *c.frontEnd;
    std::string name = rawName;
    // Uppercased so the comparisons below do not depend on the case in which the interpreter
    // passes the name.
    for (char& ch : name) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    if (int(argc) != ArgumentCount(name)) return kIncorrectCall;
    for (ULONG i = 0; i < argc; ++i)
        if (argv[i].strptr == nullptr) return kIncorrectCall;  // omitted argument

    std::string out = "OK";
    if (name == "RUXOINSERTTEXT") {
        fe.InsertText(Argument(argv, 0));
        // The result is taken from MessagePresent after the insert, not from InsertText's return
        // value.
        out = fe.MessagePresent() ? "OK" : "Failed";
    } else if (name == "RUXOGETINPUT") {
        std::string line;
        // A cancelled prompt and an empty line both give "-1".
        out = fe.Prompt(&line) && !line.empty() ? line : "-1";
    } else if (name == "RUXOCLEARREXXDIALOG") {
        fe.ClearOutput();
    } else if (name == "RUXOGETAREAS") {
        SetAreas(c);
    } else if (name == "RUXODESCRIBEAREA") {
        std::string number = Argument(argv, 0);
        char* end = nullptr;
        // The text must be a whole decimal number from 1 to AreaCount. "2" selects index 1, while
        // "", "2x", "0", or 3 with two areas raise error 40 before the front end is asked.
        long n = std::strtol(number.c_str(), &end, 10);
        if (number.empty() || *end != '\0' || n < 1 || std::size_t(n) > AreaCount())
            return kIncorrectCall;
        fe.SetAreaDescription(std::size_t(n - 1), Argument(argv, 1));
    } else if (name == "RUXOGETCONFIG") {
        SetConfig(c);
    } else if (name == "RUXOGETHEADER") {
        // The variables are filled even without an open message; the result then says "Failed".
        RexxHeaderBlock h;
        fe.GetHeader(&h);
        SetVariable(c, "RUXOHEADER.FROM.ADR", h.fromAddress);
        SetVariable(c, "RUXOHEADER.TO.ADR", h.toAddress);
        SetVariable(c, "RUXOHEADER.FROM.NAME", h.fromName);
        SetVariable(c, "RUXOHEADER.TO.NAME", h.toName);
        SetVariable(c, "RUXOHEADER.SUBJECT", h.subject);
        SetVariable(c, "RUXOHEADER.ATTR", h.attributes);
        out = fe.MessagePresent() ? "OK" : "Failed";
    } else if (name == "RUXOSETHEADER") {
        if (fe.MessagePresent()) {
            RexxHeaderBlock h;
            // Each field is limited to its room, so a value that is too long or dropped becomes
            // "". For example, a 36-character To name is cleared.
            h.fromAddress = FetchOrEmpty(c, "RUXOHEADER.FROM.ADR", kRexxNameRoom);
            h.toAddress = FetchOrEmpty(c, "RUXOHEADER.TO.ADR", kRexxNameRoom);
            h.fromName = FetchOrEmpty(c, "RUXOHEADER.FROM.NAME", kRexxNameRoom);
            h.toName = FetchOrEmpty(c, "RUXOHEADER.TO.NAME", kRexxNameRoom);
            h.subject = FetchOrEmpty(c, "RUXOHEADER.SUBJECT", kRexxSubjectRoom);
            h.attributes = FetchOrEmpty(c, "RUXOHEADER.ATTR", kRexxAttributeRoom);
            fe.SetHeader(h);
        } else {
            out = "Failed";
        }
    } else if (name == "RUXOGETSELECTEDTEXT") {
        SetMessageLines(c, fe.GetSelectedText());
    } else if (name == "RUXOSETSELECTEDTEXT") {
        fe.SetSelectedText(MessageLinesText(c));
    } else if (name == "RUXOGETWHOLETEXT") {
        SetMessageLines(c, fe.GetWholeText());
    } else if (name == "RUXOSETWHOLETEXT") {
        fe.SetWholeText(MessageLinesText(c));
    } else if (name == "RUXOSHOWREXXDIALOG") {
        // Shown by the script: it stays shown when the script ends.
        c.keepShown = true;
        fe.ShowConsole();
    } else if (name == "RUXOHIDEREXXDIALOG") {
        // A console hidden by the script is not kept shown at the end unless later trace output or
        // an error shows it again.
        c.keepShown = false;
        fe.HideConsole();
    } else {
        return kIncorrectCall;
    }
    SetResult(result, out);
    return 0;
}

// ---- the input/output exit ----------------------------------------------------

std::string ExitString(const RXSTRING& s) {
    return s.strptr ? std::string(s.strptr, s.strlength) : std::string();
}

// Waits for the console's input line, at most ten minutes or until stop.
std::string ReadLine(RexxHost::Context& c) {
    c.frontEnd->ShowConsole();
    std::unique_lock<std::mutex> lock(c.inputMutex);
    c.waiting = true;
    c.given = false;
    c.inputReady.wait_for(lock, std::chrono::milliseconds(600000),
                          [&] { return c.given || c.stop.load(); });
    c.waiting = false;
    if (c.stop.load() || !c.given) return {};
    return c.input;
}

// Only the RXSIO subfunctions are taken over. Anything else, and any call made while no context is
// published, falls back to the interpreter's own handling.
LONG APIENTRY HandleExit(LONG function, LONG subfunction, PEXIT parameters) {
    RexxHost::Context* cp = g_context.load();
    if (cp == nullptr) return RXEXIT_NOT_HANDLED;
    RexxHost::Context& c = *cp;
    if (function != RXSIO) return RXEXIT_NOT_HANDLED;
    switch (subfunction) {
        case RXSIOSAY: {
            auto* p = reinterpret_cast<RXSIOSAY_PARM*>(parameters);
            c.frontEnd->ShowConsole();
            // Every SAY shows the console, but only trace output and errors mark it to stay shown
            // at the end.
            c.frontEnd->AppendOutput(ExitString(p->rxsio_string), kRexxSay);
            return RXEXIT_HANDLED;
        }
        case RXSIOTRC: {
            auto* p = reinterpret_cast<RXSIOTRC_PARM*>(parameters);
            std::string line = ExitString(p->rxsio_string);
            // Trace lines are cut at their first CR, so no CR reaches the console.
            std::size_t cr = line.find('\r');
            if (cr != std::string::npos) line.resize(cr);
            // The first trace line shows the console; keepShown then keeps it shown after the
            // script ends.
            if (!c.keepShown.load()) c.frontEnd->ShowConsole();
            c.keepShown = true;
            // A line starting "Error " that contains " running " begins a new report. Earlier
            // lines are dropped, so errorLines holds only the latest report, which Run uses as the
            // message body.
            if (line.rfind("Error ", 0) == 0 && line.find(" running ") != std::string::npos)
                c.errorLines.clear();
            c.errorLines.push_back(line);
            c.frontEnd->AppendOutput(line, kRexxTrace);
            return RXEXIT_HANDLED;
        }
        case RXSIOTRD:
        case RXSIODTR: {
            // Both reads come from the console: the interpreter's own
            // default would read the program's standard input.
            auto* p = reinterpret_cast<RXSIOTRD_PARM*>(parameters);
            std::string line = ReadLine(c);
            RXSTRING& r = p->rxsiotrd_retc;
            if (r.strptr == nullptr) return RXEXIT_NOT_HANDLED;
            // The line is cut to RXAUTOBUFLEN-1 bytes, the size of the buffer the interpreter
            // provides for the reply.
            std::size_t n = std::min<std::size_t>(line.size(), RXAUTOBUFLEN - 1);
            std::memcpy(r.strptr, line.data(), n);
            r.strlength = n;
            return RXEXIT_HANDLED;
        }
        default: return RXEXIT_NOT_HANDLED;
    }
}

// The interpreter's text of error `number`, asked of the interpreter itself.
std::string ErrorText(RexxBridge& b, long number) {
    // Only 1 to 99 are asked for; anything else gives "", and Run then uses the bare "Error N"
    // title.
    if (number <= 0 || number > 99) return {};
    std::string program = "return errortext(" + std::to_string(number) + ")";
    RXSTRING instore[2] = {};
    instore[0].strptr = program.data();
    instore[0].strlength = program.size();
    char buffer[260] = {};
    RXSTRING result{sizeof buffer, buffer};
    SHORT rc = 0;
    // Cleared for the nested run so that no callback mistakes it for the script's own; it is
    // restored afterwards.
    RexxHost::Context* saved = g_context.exchange(nullptr);
    APIRET r = b.start(0, nullptr, "errortext", instore, kRexxEnvironment, RXFUNCTION, nullptr, &rc,
                       &result);
    g_context = saved;
    std::string text;
    if (r == 0 && result.strptr != nullptr) text.assign(result.strptr, result.strlength);
    // A result that no longer points at the local buffer was allocated by the interpreter and is
    // released here.
    if (result.strptr != nullptr && result.strptr != buffer) std::free(result.strptr);
    return text;
}

// Reads the whole file as bytes. It returns false when the file cannot be opened or a read error
// occurs.
bool ReadFile(const std::string& path, std::string* contents) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    contents->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

// An index with no area is ignored. The field is zeroed and at most kAreaDescriptionSize-1 bytes
// are copied, so a NUL always remains.
void ApplyAreaDescription(std::size_t index, const std::string& description) {
    AreaRecord* a = AreaAt(index);
    if (a == nullptr) return;
    std::size_t n = std::min(description.size(), kAreaDescriptionSize - 1);
    std::memset(a->description, 0, kAreaDescriptionSize);
    std::memcpy(a->description, description.data(), n);
    SetAreaCacheDirty(true);
}

RexxHost::RexxHost(RexxFrontEnd* frontEnd, std::string bridgeDirectory)
    : frontEnd_(frontEnd), bridgeDirectory_(std::move(bridgeDirectory)) {}

// Stops any running script and waits up to 2000 ms for the thread to finish.
RexxHost::~RexxHost() {
    Stop();
    WaitIdle(2000);
}

// The compare-exchange on running_ lets exactly one start through. A refused start formats
// kRexxIgnored into 512 bytes (longer descriptions are cut) and tells the front end. The context
// is stored under mutex_ before the thread starts, so Run finds it.
bool RexxHost::Start(const RexxEntry& entry) {
    g_scriptRunning = true;
    std::string description = Field(entry.description);
    bool expected = false;
    if (!running_.compare_exchange_strong(expected, true)) {
        char text[512];
        std::snprintf(text, sizeof text, kRexxIgnored, description.c_str());
        frontEnd_->ShowRefused(text);
        return false;
    }
    auto* c = new Context;
    c->host = this;
    c->frontEnd = frontEnd_;
    c->path = Field(entry.path);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        context_ = c;
    }
    frontEnd_->ScriptStarting();
    // Run's argument is unused here; the script path travels in the context.
    bool started = StartThread("rexx", ThreadSlot::ToolRunner, kRexxStack, &thread_,
                               [this] { Run(std::string()); });
    // Undoes everything Start set and reports end code -1, as if the script had ended.
    if (!started) {
        std::lock_guard<std::mutex> lock(mutex_);
        context_ = nullptr;
        delete c;
        running_ = false;
        g_scriptRunning = false;
        frontEnd_->ScriptEnded(-1, false);
        return false;
    }
    return true;
}

// Calls Start for each matching entry in table order. While the first one runs, the later ones are
// refused, each with its own refusal message.
void RexxHost::StartByTrigger(std::uint16_t trigger, const std::vector<RexxEntry>& table) {
    for (const RexxEntry& e : table)
        if (e.trigger == trigger) Start(e);
}

bool RexxHost::WaitingForInput() const {
    Context* c = context_;
    if (c == nullptr) return false;
    std::lock_guard<std::mutex> lock(c->inputMutex);
    return c->waiting;
}

// Holds mutex_ so Run cannot delete the context meanwhile, because Run clears context_ under the
// same mutex before deleting it. The line is cut to kRexxInputRoom (199) characters.
bool RexxHost::ProvideInput(const std::string& line) {
    std::lock_guard<std::mutex> hostLock(mutex_);
    Context* c = context_;
    if (c == nullptr) return false;
    std::lock_guard<std::mutex> lock(c->inputMutex);
    if (!c->waiting) return false;
    c->input = line.substr(0, kRexxInputRoom);
    c->given = true;
    c->inputReady.notify_all();
    return true;
}

// Under mutex_ the context stays alive and threadId cannot change, so the signal only goes to a
// thread inside the interpreter. Notifying with inputMutex held means a ReadLine between its check
// and its wait cannot miss the stop.
void RexxHost::Stop() {
    std::lock_guard<std::mutex> hostLock(mutex_);
    Context* c = context_;
    if (c == nullptr) return;
    c->stop = true;
    if (c->threadId.load() != 0) pthread_kill(c->thread, kHaltSignal);
    std::lock_guard<std::mutex> lock(c->inputMutex);
    c->inputReady.notify_all();
}

// Polls every millisecond until running_ is false and the thread no longer runs, or until the
// deadline passes.
bool RexxHost::WaitIdle(int milliseconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (running_.load() || ThreadRuns(thread_)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void RexxHost::Run(std::string) {
    Context* c;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        c = context_;
    }
    // Stop uses this only once threadId is nonzero, which is set later.
    c->thread = pthread_self();
    InstallHaltHandler();
    long code = -1;
    std::string why;
    // Without the bridge the end code stays -1 and the console is kept shown.
    if (!LoadRexxBridge(bridgeDirectory_, &c->bridge, &why)) {
        c->keepShown = true;
        frontEnd_->ShowMessage(kRexxInterfaceTitle, kRexxNotLoaded);
    } else {
        RexxBridge& b = c->bridge;
        // g_context and g_setHalt are published before threadId, so a halt signal sent by Stop
        // finds setHalt already set.
        g_context = c;
        g_setHalt = b.setHalt;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            c->threadId = long(syscall(SYS_gettid));
        }
        // Registered while the bridge is loaded and deregistered, in reverse order, before it is
        // freed.
        b.registerExit(kExitName, HandleExit, nullptr);
        for (const char* name : kFunctionNames) b.registerFunction(name, Function);

        std::string program;
        if (!ReadFile(c->path, &program)) {
            c->keepShown = true;
            frontEnd_->ShowMessage(kRexxInterfaceTitle,
                                   "The Rexx script '" + c->path + "' could not be read.");
        } else {
            RXSTRING instore[2] = {};
            instore[0].strptr = program.data();
            instore[0].strlength = program.size();
            // Routes the RXSIO exit to HandleExit; RXENDLST ends the list.
            RXSYSEXIT exits[2] = {{const_cast<char*>(kExitName), RXSIO}, {nullptr, RXENDLST}};
            char resultBuffer[260] = {};
            RXSTRING result{sizeof resultBuffer, resultBuffer};
            SHORT returnCode = 0;
            LONG rc = LONG(b.start(0, nullptr, c->path.c_str(), instore, kRexxEnvironment,
                                   RXFUNCTION, exits, &returnCode, &result));
            if (rc != 0) {
                // A nonzero rc from start becomes a negative end code, so rc 40 gives code -40;
                // ErrorText and the title use the positive number.
                code = rc < 0 ? rc : -rc;
                // A script ended by Stop reports no error window.
                if (!c->stop.load()) {
                    frontEnd_->ShowConsole();
                    c->keepShown = true;
                    std::string text = ErrorText(b, -code);
                    std::string title = "Error " + std::to_string(-code);
                    if (!text.empty()) title += ": " + text;
                    // The interpreter's own report where it came through the
                    // trace output (run-time errors); parse errors bring none.
                    std::string body;
                    // The collected trace lines are joined with LF and the last LF is removed.
                    // Parse errors bring no lines, so the body is then the title itself.
                    for (const std::string& line : c->errorLines) body += line + "\n";
                    if (!body.empty()) body.pop_back();
                    if (body.empty()) body = title;
                    frontEnd_->ShowMessage(title, body);
                }
            } else {
                // After a clean run the interpreter's return code is used. If that is 0 and the
                // script returned a string, the string is parsed as a number, so "return 5" gives
                // 5 and a non-numeric result gives 0.
                code = returnCode;
                if (code == 0 && result.strptr != nullptr) {
                    std::string r(result.strptr, result.strlength);
                    code = std::strtol(r.c_str(), nullptr, 10);
                }
            }
            if (result.strptr != nullptr && result.strptr != resultBuffer) std::free(result.strptr);
        }
        for (const char* name : kFunctionNames) b.deregisterFunction(name);
        b.deregisterExit(kExitName, nullptr);
        {
            std::lock_guard<std::mutex> lock(mutex_);  // no halt signal after this
            c->threadId = 0;
        }
        // Cleared before the bridge is freed, so no callback can reach a context that is about to
        // be deleted.
        g_context = nullptr;
        if (!FreeRexxBridge(&b, &why)) frontEnd_->ShowMessage(kRexxInterfaceTitle, why);
    }
    // Read before the context is deleted.
    bool keep = c->keepShown.load();
    {
        // Cleared under mutex_ before the delete, so Stop and ProvideInput, which hold mutex_,
        // never see a deleted context.
        std::lock_guard<std::mutex> lock(mutex_);
        context_ = nullptr;
    }
    delete c;
    // ScriptEnded is called before running_ is cleared, so once WaitIdle returns true the front
    // end has already been told the script ended.
    frontEnd_->ScriptEnded(code, keep);
    running_ = false;
    g_scriptRunning = false;
}

}  // namespace ruxo
