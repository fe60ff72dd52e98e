// ruxo-soak: a long run of the whole program on a large setup while another
// process writes into the same bases.
//
//   ruxo-soak [SECONDS] [AREAS]        (defaults 600 and 500)
//
// It writes a setup of AREAS areas (nine in ten Squish, the rest *.MSG, each
// with 20 messages), starts a writer process that adds messages to random
// areas through the library and notes each one it closed, and runs the
// program (offscreen) in this process, driving it like a user: stepping
// through messages and areas, rescanning, replying and saving, copying and
// deleting its own replies. At the end it checks that every message the
// writer noted and every reply the program saved (and did not delete) is in
// its base, and reports the resident memory over the run. Exit code 0 when
// nothing was lost and memory stayed flat after the first minute.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "access/area_access.h"
#include "access/fenrix_binding.h"
#include "app/app.h"
#include "app/main_window.h"
#include "compose/ui/message_editor.h"
#include "compose/ui/message_form.h"
#include "core/commands.h"
#include "core/settings.h"
#include "testing/app_start_fixture.h"
#include "testing/notebook_pages.h"
#include "widgets/operation_dialog.h"
#include "widgets/prompter.h"

namespace fs = std::filesystem;
using namespace ruxo;

namespace {

using Clock = std::chrono::steady_clock;

struct Area {
    std::string tag, base;
    std::uint16_t type;
};

// The directory of this program, where the library and the language file are.
std::string BinDir() {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path().string() + "/";
}

long ResidentKb() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

bool WriteOne(const Area& a, const std::string& from, const std::string& msgid,
              const std::string& text) {
    AreaHandle* area = OpenArea(a.base.c_str(), AREA_OPEN_OR_CREATE, a.type);
    if (area == nullptr) return false;
    MessageHeader h{};
    std::snprintf(h.from, sizeof h.from, "%s", from.c_str());
    std::snprintf(h.to, sizeof h.to, "All");
    std::snprintf(h.subject, sizeof h.subject, "Soak %s", msgid.c_str());
    h.origin = {2, 240, 1, 0};
    h.written = {static_cast<std::uint16_t>((46 << 9) | (12 << 5) | 17), 0};
    const std::string ctrl = "\x01MSGID: " + msgid;
    bool ok = false;
    if (MessageHandle* msg = MsgOpen(area, OPEN_CREATE, 0)) {
        ok = MsgWrite(msg, 0, &h, text.data(), static_cast<std::uint32_t>(text.size()),
                      static_cast<std::uint32_t>(text.size()),
                      static_cast<std::int32_t>(ctrl.size() + 1), ctrl.c_str()) == 0;
        ok = MsgClose(msg) == 0 && ok;
    }
    AreaClose(area);
    return ok;
}

// Every message's control information and text of a base, joined.
std::string Contents(const Area& a) {
    std::string all;
    AreaHandle* area = OpenArea(a.base.c_str(), AREA_OPEN, a.type);
    if (area == nullptr) return all;
    for (std::uint32_t n = 1; n <= area->highest_message; ++n) {
        MessageHandle* msg = MsgOpen(area, OPEN_READ, n);
        if (msg == nullptr) continue;
        std::string ctrl(MsgCtrlLen(msg) + 1, '\0'), text(MsgTextLen(msg) + 1, '\0');
        MsgRead(msg, nullptr, 0, static_cast<std::uint32_t>(text.size() - 1), text.data(),
                static_cast<std::uint32_t>(ctrl.size()), ctrl.data());
        MsgClose(msg);
        all += ctrl.c_str();
        all += '\n';
        all += text.c_str();
        all += '\n';
    }
    AreaClose(area);
    return all;
}

// The other process: writes into random areas until told to stop, noting
// each message whose close succeeded.
[[noreturn]] void RunWriter(const std::vector<Area>& areas, const std::string& ledger) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the run
    if (!FenrixBound() && !BindFenrix(BinDir()).ok()) _exit(3);
    InitFenrix(2);
    std::mt19937 random(static_cast<unsigned>(getpid()));
    std::ofstream out(ledger, std::ios::app);
    for (unsigned serial = 1;; ++serial) {
        const std::size_t i = random() % areas.size();
        char msgid[64];
        std::snprintf(msgid, sizeof msgid, "2:240/1 %08x", serial);
        if (WriteOne(areas[i], "Soak Writer", msgid, "Written beside the editor.\r"))
            out << i << '\t' << msgid << std::endl;
        usleep(20000);
    }
}

class SoakPrompter : public Prompter {
public:
    std::string cfgPath;
    std::mt19937* random = nullptr;
    int errors = 0;
    void Error(const QString& t) override {
        ++errors;
        std::fprintf(stderr, "box: %s\n", t.toLocal8Bit().constData());
    }
    bool AskYesNo(const QString&) override { return true; }
    void Alarm() override {}
    int RunDialog(QDialog& d) override {
        if (auto* s = test::SettingsFirstPage(d)) {
            s->PathField()->setText(QString::fromStdString(cfgPath));
            s->AddName(QStringLiteral("Point User"));
            return QDialog::Accepted;
        }
        if (auto* op = qobject_cast<OperationDialog*>(&d)) {
            if (op->AreaList() && op->AreaList()->count() > 0)
                op->AreaList()->setCurrentRow(
                    static_cast<int>((*random)() % op->AreaList()->count()));
            return test::RunOperationDialog(*op);
        }
        return QDialog::Rejected;
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
    const int area_count = argc > 2 ? std::atoi(argv[2]) : 500;
    const fs::path dir = fs::temp_directory_path() / ("ruxo-soak-" + std::to_string(getpid()));
    fs::create_directories(dir / "bases");

    // The setup.
    if (!BindFenrix(BinDir()).ok()) {
        std::fprintf(stderr, "ruxo-soak: cannot load the library from %s\n", BinDir().c_str());
        return 2;
    }
    InitFenrix(2);
    std::vector<Area> areas;
    std::ofstream cfg(dir / "squish.cfg");
    cfg << "Address 2:240/5832.1\n";
    for (int i = 0; i < area_count; ++i) {
        char tag[32];
        std::snprintf(tag, sizeof tag, "SOAK.%03d", i);
        const bool squish = i % 10 != 9;
        Area a{tag, (dir / "bases" / tag).string(),
               static_cast<std::uint16_t>((squish ? TYPE_SQUISH : TYPE_MSG) | TYPE_ECHO)};
        if (!squish) fs::create_directories(a.base);
        for (int k = 0; k < 20; ++k) {
            char msgid[64];
            std::snprintf(msgid, sizeof msgid, "2:240/2 %04x%04x", i, k);
            WriteOne(a, "Old Poster", msgid, "An older message.\r");
        }
        cfg << "EchoArea " << tag << ' ' << a.base << (squish ? " -$\n" : "\n");
        areas.push_back(a);
    }
    cfg.close();
    CloseFenrix();
    const std::string ledger = (dir / "writer.ledger").string();

    const pid_t writer = fork();
    if (writer == 0) RunWriter(areas, ledger);

    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    std::mt19937 random(4711);
    SoakPrompter prompter;
    prompter.cfgPath = (dir / "squish.cfg").string();
    prompter.random = &random;
    SetUserProfilePath((dir / "user.ini").string());
    SetPrompter(&prompter);

    std::map<int, std::string> saved;  // reply number -> area tag, while not deleted
    int replies = 0, copies = 0, deletes = 0, steps = 0;
    std::vector<std::pair<int, long>> rss;  // seconds, kB
    const auto start = Clock::now();
    AppOptions o;
    o.startDir = dir.string() + "/";
    o.libraryDir = BinDir();
    o.languageDir = BinDir();
    o.onWindow = [&](MainWindow& w) {
        auto* tick = new QTimer(&w);
        tick->setInterval(30);
        QObject::connect(tick, &QTimer::timeout, &w, [&, tick] {
            const int elapsed = static_cast<int>(
                std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count());
            if (rss.empty() || elapsed >= rss.back().first + 10)
                rss.push_back({elapsed, ResidentKb()});
            if (elapsed >= seconds) {
                tick->stop();
                w.close();
                return;
            }
            MessageForm* f = w.Form();
            if (!f->State().messagePresent) {
                w.Command(Cmd::NextArea);
                return;
            }
            ++steps;
            const int pick = static_cast<int>(random() % 100);
            if (pick < 40) {
                w.Command(random() % 2 ? Cmd::NextMessage : Cmd::PreviousMessage);
            } else if (pick < 55) {
                w.Command(random() % 2 ? Cmd::NextArea : Cmd::PreviousArea);
            } else if (pick < 60) {
                w.Command(random() % 2 ? Cmd::FirstMessage : Cmd::LastMessage);
            } else if (pick < 63) {
                w.Command(Cmd::RefreshArea);
            } else if (pick < 73) {
                // Reply, type, save.
                tick->stop();
                const long area = g_browse.OpenAreaIndex();
                w.activateWindow();
                test::WaitFor([] { return QApplication::focusWidget() != nullptr; }, 5000);
                w.Command(Cmd::Reply);
                if (test::WaitFor([&] { return f->Editing().editing; }, 20000)) {
                    // The user clicks into the text and types.
                    f->Editor()->setFocus(Qt::MouseFocusReason);
                    test::WaitFor([&] { return f->Editing().composed; }, 20000);
                    ++replies;
                    QTest::keyClicks(f->Editor(), QStringLiteral("Soak reply %1.").arg(replies));
                    QTest::keyClick(f->Editor(), Qt::Key_Return);
                    w.Command(Cmd::Save);
                    if (test::WaitFor([&] { return !f->Editing().editing; }, 20000) && area >= 0)
                        saved[replies] = areas[static_cast<std::size_t>(area)].tag;
                }
                tick->start();
            } else if (pick < 78) {
                tick->stop();
                w.Command(Cmd::CopyTo);
                ++copies;
                tick->start();
            } else {
                // Delete the shown message when it is one of our replies.
                std::string text;
                for (const TextLine* l = f->Current().first_line; l; l = l->next) text += l->text;
                const std::size_t at = text.find("Soak reply ");
                if (at != std::string::npos &&
                    std::strcmp(f->Current().from_name, "Point User") == 0) {
                    const int n = std::atoi(text.c_str() + at + 11);
                    tick->stop();
                    w.Command(Cmd::Delete);
                    ++deletes;
                    tick->start();
                    saved.erase(n);  // copies elsewhere may still hold it: not counted
                }
            }
        });
        tick->start();
    };
    const char* args[] = {"ruxo"};
    const int code = RunRuxo(1, args, o);
    kill(writer, SIGTERM);
    waitpid(writer, nullptr, 0);
    SetPrompter(nullptr);

    // What must be in the bases.
    if (!FenrixBound()) BindFenrix(BinDir());
    InitFenrix(2);
    std::map<std::string, std::size_t> by_tag;
    for (std::size_t i = 0; i < areas.size(); ++i) by_tag[areas[i].tag] = i;
    std::map<std::size_t, std::string> contents;
    auto content = [&](std::size_t i) -> const std::string& {
        auto it = contents.find(i);
        if (it == contents.end()) it = contents.emplace(i, Contents(areas[i])).first;
        return it->second;
    };
    int written = 0, lost = 0;
    std::ifstream in(ledger);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::size_t i = 0;
        std::string msgid;
        fields >> i;
        std::getline(fields >> std::ws, msgid);
        ++written;
        if (i >= areas.size() || content(i).find("MSGID: " + msgid) == std::string::npos) {
            ++lost;
            std::fprintf(stderr, "lost: the writer's %s in %s\n", msgid.c_str(),
                         i < areas.size() ? areas[i].tag.c_str() : "?");
        }
    }
    int replies_lost = 0;
    for (const auto& [n, tag] : saved) {
        const std::string want = "Soak reply " + std::to_string(n) + ".";
        if (content(by_tag[tag]).find(want) == std::string::npos) {
            ++replies_lost;
            std::fprintf(stderr, "lost: reply %d in %s\n", n, tag.c_str());
        }
    }
    CloseFenrix();

    long base_kb = -1, last_kb = -1, peak_kb = 0;
    for (const auto& [t, kb] : rss) {
        if (t >= 60 && base_kb < 0) base_kb = kb;
        last_kb = kb;
        peak_kb = std::max(peak_kb, kb);
    }
    std::printf("ruxo-soak: %d s, %d areas, exit code %d\n", seconds, area_count, code);
    std::printf("  writer: %d messages written beside the program, %d lost\n", written, lost);
    std::printf(
        "  program: %d steps, %d replies saved, %d copies, %d deletes, %d replies lost, "
        "%d boxes\n",
        steps, replies, copies, deletes, replies_lost, prompter.errors);
    std::printf(
        "  resident memory: %ld kB after the first minute, %ld kB at the end, %ld kB peak\n",
        base_kb, last_kb, peak_kb);
    for (const auto& [t, kb] : rss) std::printf("    %4d s  %ld kB\n", t, kb);
    const bool flat = base_kb < 0 || last_kb <= base_kb + base_kb / 10 + 4096;
    if (lost == 0 && replies_lost == 0)
        fs::remove_all(dir);
    else
        std::printf("  setup kept in %s\n", dir.c_str());
    return lost == 0 && replies_lost == 0 && flat ? 0 : 1;
}
