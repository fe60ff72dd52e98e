// The copy, move, delete, export and print dialogs over real bases, headless:
// their start, progress, cancel and results; printing into a PDF file that
// is read back with pdftotext.
#include "widgets/operation_dialog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "access/area_access.h"
#include "access/fenrix_binding.h"
#include "core/area_record.h"
#include "core/settings.h"
#include "testing/library_fixture.h"
#include "widgets/print_dialog.h"
#include "widgets/prompter.h"

namespace ruxo {
namespace {

namespace fs = std::filesystem;

// Records every error and question instead of showing a box, and answers every question with
// answer, which a test sets to false to take the No path.
struct RecordingPrompter : Prompter {
    QStringList errors;
    QStringList questions;
    bool answer = true;
    void Error(const QString& text) override { errors << text; }
    bool AskYesNo(const QString& text) override {
        questions << text;
        return answer;
    }
    void Alarm() override {}
};

// Runs a shell command and returns its standard output, or an empty string when popen fails; it is
// used to find and run the PDF tools.
std::string Shell(const std::string& command) {
    std::string out;
    if (std::FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// Each test gets a fresh settings block, empty area and aka tables with one aka, a temporary
// directory for bases and exports, and the recording prompter installed.
class OperationDialogs : public ::testing::Test {
protected:
    // Binds the message base library once per suite from the build's binary directory; a failed
    // bind stops the set-up with the library's message.
    static void SetUpTestSuite() {
        const Status bound = BindFenrix(std::string(RUXO_BIN_DIR) + "/");
        ASSERT_TRUE(bound) << bound.message();
        InitFenrix(2);
    }
    static void TearDownTestSuite() { CloseFenrix(); }

    void SetUp() override {
        ResetSettings(&g_settings);
        ClearAreaTable();
        ClearAkaTable();
        AddAka("2:240/5832");
        // mkdtemp replaces the XXXXXX in place, so the buffer must be writable; dir_ takes the
        // resulting name.
        char tmpl[] = "/tmp/ruxo-opdlg-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        SetPrompter(&prompter_);
    }
    void TearDown() override {
        // Unhooks the prompter before the fixture that owns it is destroyed.
        SetPrompter(nullptr);
        ClearAreaTable();
        ClearAkaTable();
        // The error-code overload keeps a failed removal from throwing during tear-down.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Appends a Squish echo area whose tag and description are the tag and whose base lies under
    // the temporary directory; the returned index is also its row in the dialogs' area list.
    int AddArea(const std::string& tag) {
        AreaRecord r{};
        CopyField(r.tag, sizeof r.tag, tag);
        CopyField(r.description, sizeof r.description, tag);
        CopyField(r.base_path, sizeof r.base_path, dir_ + "/" + tag);
        r.type = TYPE_SQUISH;
        r.flags = KIND_ECHO | CHARSET_IBMPC;
        return static_cast<int>(AppendArea(r));
    }

    // Creates the base if needed and writes count messages from Ann to Bob with subjects "Subject
    // 1" onward, returning a reference (uid, number, area) for each.
    MessageRefList Write(int area, int count, const std::string& text = "Body\r") {
        AreaHandle* a = OpenArea(AreaOpenPath(area).c_str(), AREA_OPEN_OR_CREATE, TYPE_SQUISH);
        EXPECT_NE(a, nullptr);
        MessageRefList refs;
        for (int i = 0; i < count; ++i) {
            const std::string subject = "Subject " + std::to_string(i + 1);
            const std::uint32_t n =
                test::WriteMessage(a, test::MakeHeader("Ann", "Bob", subject.c_str()), "", text);
            refs.push_back({NumToUid(a, n), n, area});
        }
        AreaClose(a);
        return refs;
    }

    // Message count of an area's base, or -1 when the base cannot be opened.
    long Count(int area) {
        AreaHandle* a = OpenArea(AreaOpenPath(area).c_str(), AREA_OPEN, TYPE_SQUISH);
        if (a == nullptr) return -1;
        const long n = static_cast<long>(a->message_count);
        AreaClose(a);
        return n;
    }

    // Spins the event loop in 5 ms slices until pred holds, so queued progress and Finish calls
    // get delivered; returns false after ms, 20 s by default.
    template <typename Pred>
    static bool WaitFor(Pred pred, int ms = 20000) {
        QElapsedTimer t;
        t.start();
        while (!pred()) {
            if (t.elapsed() > ms) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }

    RecordingPrompter prompter_;
    std::string dir_;
};

// The saved copy area is preselected when no drop target is given; a given target overrides it, OK
// copies all three messages, and the chosen row is saved as the last copy area.
TEST_F(OperationDialogs, CopyNeedsAnAreaAndPreselectsTheDropDestination) {
    const int src = AddArea("SRC");
    const int dst = AddArea("DST");
    const MessageRefList refs = Write(src, 3);
    g_settings.config1.confirmCopy = 1;
    g_settings.config1.lastCopyArea = static_cast<std::uint16_t>(src);
    {
        // This dialog is destroyed at the end of its block, before the second one is built.
        OperationDialog last(MessageOp::Copy, refs);
        EXPECT_EQ(last.AreaList()->currentRow(), src);
        EXPECT_EQ(last.CountText()->text(), QStringLiteral("Messages to copy: 3"));
    }
    OperationDialog dlg(MessageOp::Copy, refs, nullptr, dst);
    EXPECT_EQ(dlg.AreaList()->currentRow(), dst);
    bool told = false;
    dlg.finished = [&](const OperationJob& job) {
        told = true;
        EXPECT_EQ(job.completed, 3);
    };
    dlg.show();
    dlg.OkButton()->click();
    ASSERT_TRUE(WaitFor([&] { return !dlg.isVisible(); }));
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(told);
    EXPECT_EQ(Count(dst), 3);
    EXPECT_EQ(g_settings.config1.lastCopyArea, dst);
    EXPECT_TRUE(prompter_.errors.isEmpty());
}

// With confirmation off, the constructor's zero timer starts the worker inside exec, so exec
// returns once two of the four messages are gone.
TEST_F(OperationDialogs, DeleteWithoutConfirmationStartsAtOnce) {
    const int a = AddArea("ECHO");
    const MessageRefList refs = Write(a, 4);
    g_settings.config1.confirmDelete = 0;
    OperationDialog dlg(MessageOp::Delete, {refs[0], refs[2]});
    const int result = dlg.exec();
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(Count(a), 2);
    EXPECT_EQ(dlg.Job().removed.size(), 2u);
}

// The destination's base path points into directories that do not exist, so every message fails;
// the failures arrive in a single error box, and the dialog still counts as accepted because no
// message remains.
TEST_F(OperationDialogs, MoveIntoAnUnopenableAreaReportsEveryMessageInOneBox) {
    const int src = AddArea("SRC");
    const int dst = AddArea("DST");
    CopyField(AreaAt(dst)->base_path, kAreaPathSize, dir_ + "/missing/dir/DST");
    const MessageRefList refs = Write(src, 2);
    g_settings.config1.confirmMove = 0;
    OperationDialog dlg(MessageOp::Move, refs, nullptr, dst);
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);  // nothing remained, but nothing moved
    EXPECT_EQ(Count(src), 2);
    ASSERT_EQ(prompter_.errors.size(), 1);
    EXPECT_TRUE(
        prompter_.errors[0].startsWith(QStringLiteral("Unable to open destination area !")));
    EXPECT_EQ(prompter_.errors[0].count(QStringLiteral("Unable to open destination area !")), 3);
}

// The append box follows whether the typed path exists, and appending keeps the file's old lines;
// a directory that does not exist makes Start report once and leaves the dialog open until Cancel.
TEST_F(OperationDialogs, ExportAppendBoxFollowsThePathAndSingleMessageDisablesHeaderOnce) {
    const int a = AddArea("ECHO");
    const MessageRefList refs = Write(a, 2);
    const std::string path = dir_ + "/out.txt";
    OperationDialog one(MessageOp::Export, {refs[0]});
    EXPECT_FALSE(one.HeaderOnceBox()->isEnabled());
    one.FileEntry()->setText(QString::fromStdString(path));
    EXPECT_FALSE(one.AppendBox()->isEnabled());
    EXPECT_FALSE(one.AppendBox()->isChecked());
    // Creating the file fires no textChanged, so the path is retyped through another text to run
    // PathEdited again.
    std::ofstream(path) << "old\n";
    one.FileEntry()->setText(QString::fromStdString(path + "x"));
    one.FileEntry()->setText(QString::fromStdString(path));
    EXPECT_TRUE(one.AppendBox()->isEnabled());
    EXPECT_TRUE(one.AppendBox()->isChecked());
    one.show();
    one.OkButton()->click();
    ASSERT_TRUE(WaitFor([&] { return !one.isVisible(); }));
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text.rfind("old\n", 0), 0u);
    EXPECT_NE(text.find("Subject: Subject 1"), std::string::npos);
    // A normal export stores its path as the next default.
    EXPECT_EQ(std::string(g_settings.config1.exportPattern), path);

    OperationDialog bad(MessageOp::Export, refs);
    EXPECT_TRUE(bad.HeaderOnceBox()->isEnabled());
    bad.FileEntry()->setText(QString::fromStdString(dir_ + "/no/dir/x.txt"));
    bad.show();
    bad.OkButton()->click();
    EXPECT_TRUE(bad.isVisible());
    EXPECT_TRUE(bad.OkButton()->isEnabled());
    ASSERT_EQ(prompter_.errors.size(), 1);
    EXPECT_EQ(prompter_.errors[0], QStringLiteral("Unable to open file..."));
    bad.CancelButton()->click();
    EXPECT_EQ(bad.result(), QDialog::Rejected);
}

// One plain message and two whose CHRS kludge names CP866; writing them to a code page 437 file
// would lose letters.
TEST_F(OperationDialogs, ExportAsksOnceBeforeCharactersAreLost) {
    const int a = AddArea("RU");
    MessageRefList refs = Write(a, 1, "Plain\r");
    {
        AreaHandle* h = OpenArea(AreaOpenPath(a).c_str(), AREA_OPEN, TYPE_SQUISH);
        ASSERT_NE(h, nullptr);
        for (int i = 0; i < 2; ++i) {
            const std::uint32_t n = test::WriteMessage(h, test::MakeHeader("Ann", "Bob", "Ru"),
                                                       "\x01"
                                                       "CHRS: CP866 2",
                                                       "\x8F\xE0\xA8\xA2\xA5\xE2\r");  // Привет
            refs.push_back({NumToUid(h, n), n, a});
        }
        AreaClose(h);
    }
    auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    // OK, and the dialog closes once the export ended.
    auto run = [&](OperationDialog& dlg) {
        dlg.show();
        dlg.OkButton()->click();
        return WaitFor([&] { return !dlg.isVisible(); });
    };
    // A new file: one question for both messages naming the letters; Yes
    // writes the whole file in UTF-8.
    const std::string path = dir_ + "/ru.txt";
    {
        OperationDialog dlg(MessageOp::Export, refs);
        dlg.FileEntry()->setText(QString::fromStdString(path));
        EXPECT_FALSE(dlg.Utf8Box()->isChecked());
        EXPECT_TRUE(dlg.Utf8Box()->isEnabled());
        ASSERT_TRUE(run(dlg));
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
    }
    // Both CP866 messages raised a single question, which names the letters and the set IBMPC.
    ASSERT_EQ(prompter_.questions.size(), 1);
    EXPECT_TRUE(prompter_.questions[0].contains(QStringLiteral("П р и в е т")))
        << prompter_.questions[0].toStdString();
    EXPECT_TRUE(prompter_.questions[0].contains(QStringLiteral("IBMPC")));
    std::string text = read(path);
    EXPECT_NE(text.find("Привет\r\n"), std::string::npos);
    EXPECT_NE(text.find("Plain\r\n"), std::string::npos);
    // No 0xC4 byte is in the file: the separator was written in UTF-8 form, not as the single byte
    // the 437 files use.
    EXPECT_EQ(text.find('\xC4'), std::string::npos);

    // Adding to that file keeps UTF-8, and the box shows it.
    prompter_.questions.clear();
    {
        OperationDialog dlg(MessageOp::Export, refs);
        dlg.FileEntry()->setText(QString::fromStdString(path));
        EXPECT_TRUE(dlg.AppendBox()->isChecked());
        EXPECT_TRUE(dlg.Utf8Box()->isChecked());
        EXPECT_FALSE(dlg.Utf8Box()->isEnabled());
        // Unchecking append frees the box and restores the user's unticked choice.
        dlg.AppendBox()->setChecked(false);  // replacing it: the user's choice again
        EXPECT_TRUE(dlg.Utf8Box()->isEnabled());
        EXPECT_FALSE(dlg.Utf8Box()->isChecked());
    }

    // A code-page-437 file to add to: the question says "?" and No writes nothing.
    const std::string old = dir_ + "/old.txt";
    // Eighty 0xC4 bytes and CRLF, the separator line, make the dialog see a 437 file to append to,
    // as the locked, unticked box below shows.
    std::ofstream(old, std::ios::binary) << std::string(80, '\xC4') << "\r\n";
    prompter_.answer = false;
    {
        OperationDialog dlg(MessageOp::Export, refs);
        dlg.FileEntry()->setText(QString::fromStdString(old));
        EXPECT_FALSE(dlg.Utf8Box()->isChecked());
        EXPECT_FALSE(dlg.Utf8Box()->isEnabled());
        ASSERT_TRUE(run(dlg));
        // No ends the export with nothing written: rejected, zero completed, and the file
        // unchanged.
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
        EXPECT_EQ(dlg.Job().completed, 0);
    }
    ASSERT_EQ(prompter_.questions.size(), 1);
    EXPECT_TRUE(prompter_.questions[0].contains(QStringLiteral("\"?\"")));
    EXPECT_EQ(read(old), std::string(80, '\xC4') + "\r\n");

    // The UTF-8 box chosen: asked nothing, and remembered for the next export.
    prompter_.questions.clear();
    const std::string direct = dir_ + "/direct.txt";
    {
        // A single plain message with UTF-8 ticked loses nothing, so nothing is asked; the choice
        // is saved in settings, and the next export dialog starts ticked.
        OperationDialog dlg(MessageOp::Export, {refs[0]});
        dlg.FileEntry()->setText(QString::fromStdString(direct));
        dlg.Utf8Box()->setChecked(true);
        ASSERT_TRUE(run(dlg));
    }
    EXPECT_TRUE(prompter_.questions.isEmpty());
    EXPECT_NE(read(direct).find("──"), std::string::npos);
    EXPECT_TRUE(g_settings.exportUtf8);
    EXPECT_TRUE(OperationDialog(MessageOp::Export, refs).Utf8Box()->isChecked());
}

// A drag target: the file exists and is empty, the dialog starts itself in exec and appends, and
// the configured export pattern keeps its default "*".
TEST_F(OperationDialogs, ImmediateExportAppendsToTheRenderedFile) {
    const int a = AddArea("ECHO");
    const MessageRefList refs = Write(a, 3);
    const std::string path = dir_ + "/drop.txt";
    std::ofstream(path).close();  // created (truncated) by the drop
    OperationDialog dlg(MessageOp::Export, refs, nullptr, -1, true, QString::fromStdString(path));
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("Subject: Subject 3"), std::string::npos);
    EXPECT_EQ(std::string(g_settings.config1.exportPattern), "*") << "the configured path stays";
}

// With 400 messages Cancel can land in the middle of the run; wherever the worker stood, the count
// label, remaining and the file must agree, and the file must hold only complete records.
TEST_F(OperationDialogs, CancelWhileExportingLeavesOnlyWholeRecords) {
    const int a = AddArea("ECHO");
    const MessageRefList refs = Write(a, 400);
    const std::string path = dir_ + "/big.txt";
    OperationDialog dlg(MessageOp::Export, refs);
    dlg.FileEntry()->setText(QString::fromStdString(path));
    dlg.show();
    dlg.OkButton()->click();
    ASSERT_TRUE(dlg.Working());
    // Finish joins the worker, so the job's counts are final once the click returns.
    dlg.CancelButton()->click();  // whenever the worker stands
    EXPECT_FALSE(dlg.isVisible());
    const long done = dlg.Job().completed;
    EXPECT_EQ(dlg.Job().remaining.load(), 400 - done);
    EXPECT_EQ(dlg.result(), done == 400 ? QDialog::Accepted : QDialog::Rejected);
    EXPECT_EQ(dlg.CountText()->text(), QStringLiteral("Messages to export: %1").arg(400 - done));
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    const std::string sep = std::string(80, '\xC4') + "\r\n";
    long records = 0;
    // Counts records by their start, the separator followed by the area tag; the number must equal
    // the completed count.
    for (std::size_t at = text.find(sep + "[ECHO]"); at != std::string::npos;
         at = text.find(sep + "[ECHO]", at + 1))
        ++records;
    EXPECT_EQ(records, done);
    if (done > 0) {
        // The file ends with a separator line and then an empty line, so the last record was not
        // cut short.
        EXPECT_EQ(text.substr(text.size() - sep.size() - 2), sep + "\r\n");
    }
}

// Prints a 150-line message and a short one to a PDF chosen through askPdfPath, then checks that
// the page label advanced and that the dialog, pdfinfo and the form feeds in pdftotext's output
// agree on the page count.
TEST_F(OperationDialogs, PrintingALongMessageToPdfAdvancesThePages) {
    // The test is skipped rather than failed when pdftotext is not installed.
    if (Shell("command -v pdftotext").empty()) GTEST_SKIP() << "pdftotext (poppler-utils) missing";
    const int a = AddArea("ECHO");
    std::string text;
    for (int i = 1; i <= 150; ++i) text += "Line number " + std::to_string(i) + "\r";
    const MessageRefList refs = Write(a, 1, text);
    MessageRefList both = refs;
    both.push_back(Write(a, 1, "Short second message\r")[0]);
    const std::string pdf = dir_ + "/out.pdf";
    PrintDialog dlg(both);
    EXPECT_EQ(dlg.CountText()->text(), QStringLiteral("Messages to print: 2"));
    dlg.askPdfPath = [&] { return QString::fromStdString(pdf); };
    dlg.QueueList()->setCurrentRow(dlg.PdfRow());
    dlg.show();
    dlg.OkButton()->click();
    int highest_page = 0;
    // Samples the page label while waiting and keeps the highest "Page N" seen, because the label
    // moves on before the dialog closes.
    ASSERT_TRUE(WaitFor([&] {
        const QString t = dlg.PageText()->text();
        if (t.startsWith(QStringLiteral("Page ")))
            highest_page = std::max(highest_page, t.mid(5).toInt());
        return !dlg.isVisible();
    }));
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_GE(highest_page, 2);
    const std::string out = Shell("pdftotext -layout '" + pdf + "' -");
    const std::string info = Shell("pdfinfo '" + pdf + "'");
    // Letter or A4 at 10 point: 150 lines need three pages, none empty.
    const int pages = dlg.PagesPrinted();
    EXPECT_GE(pages, 2);
    EXPECT_NE(info.find("Pages:           " + std::to_string(pages) + "\n"), std::string::npos)
        << info;
    // pdftotext ends each page with a form feed, so their number is the page count.
    EXPECT_EQ(static_cast<int>(std::count(out.begin(), out.end(), '\f')), pages);
    for (const char* want : {"From   : Ann, 2:240/5", "Subject: Subject 1", "Line number 1\n",
                             "Line number 150", "Short second message"})
        EXPECT_NE(out.find(want), std::string::npos) << want;
    // The text runs on: line 150 lies on a later page than line 1.
    const std::size_t first_break = out.find('\f');
    EXPECT_LT(out.find("Line number 1\n"), first_break);
    EXPECT_GT(out.find("Line number 150"), first_break);
}

}  // namespace
}  // namespace ruxo
