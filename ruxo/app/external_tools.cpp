#include "app/external_tools.h"

#include <QComboBox>
#include <QInputDialog>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "access/cp437_unicode.h"
#include "app/app_event.h"
#include "app/app_state.h"
#include "app/main_window.h"
#include "compose/ui/message_form.h"
#include "core/echotoss.h"
#include "core/settings.h"
#include "lists/ui/area_list_window.h"
#include "widgets/parameter_prompt.h"
#include "widgets/prompter.h"
#include "widgets/ui_strings.h"
#include "widgets/widget_text.h"

namespace ruxo {

// ---- the control socket -------------------------------------------------------------

ExternalControl::~ExternalControl() { Stop(); }

bool ExternalControl::Start(const std::string& startDir,
                            std::shared_ptr<std::atomic<AreaListWindow*>> areaList) {
    const std::string errLog = startDir + "ruxo.err";
    auto log = [errLog](const std::string& entry) { AppendErrorLog(errLog, entry); };
    PipeRunnerHooks hooks;
    hooks.log = log;
    hooks.flush_echotoss = [] { FlushEchotossLog(); };
    // A relative "R@" file name is taken in the start directory.
    hooks.read_file = [startDir](const std::string& name) {
        return ReadPipeListFile(name[0] == '/' ? name : startDir + name);
    };
    hooks.rescan = [areaList](const std::vector<int>& areas) {
        if (AreaListWindow* w = areaList->load()) w->Jobs().ScanHere(areas);
    };
    runner_ = std::make_unique<PipeRunner>(std::move(hooks));
    std::string error;
    path_ = PipeSocketPath(true, &error);
    if (path_.empty() || !runner_->Start()) {
        log("Pipe not started: " + (error.empty() ? std::string("no thread") : error) + "\n");
        return false;
    }
    PipeServerOptions options;
    options.path = path_;
    options.log = log;
    PipeRunner* runner = runner_.get();
    if (!server_.Start(
            options, [runner](std::string_view read) { runner->Submit(read); }, &error)) {
        log("Pipe not started: " + error + "\n");
        runner_->Stop();
        return false;
    }
    return true;
}

void ExternalControl::Stop() {
    server_.Stop();
    if (runner_) runner_->Stop();
}

// ---- the parameter prompt and area tools ---------------------------------------------

std::string AskToolParameter(QWidget* owner, AppContext& context) {
    std::string value;
    if (!AskParameter(owner, &value, &context.Config().oldParams, &context.Prompt())) return {};
    // An empty answer cancels the run.
    return value == " " ? std::string() : value;
}

void RunAreaToolCommand(QWidget* owner, AppContext& context, int tool,
                        const std::vector<int>& targets, bool listHasRows) {
    Settings& settings = context.Config();
    if (tool < 0 || tool >= kToolCount) return;
    const AreaTool& record = settings.areaTools[static_cast<std::size_t>(tool)];
    const AreaToolRun run = RunAreaTool(record, targets, listHasRows, settings, [owner, &context] {
        return AskToolParameter(owner, context);
    });
    if (!run.error.empty())
        context.Prompt().Error(
            QString::fromLatin1(kToolFailedToLoadText).arg(QString::fromLocal8Bit(run.error)));
}

// ---- message tools --------------------------------------------------------------------

MessageTools::MessageTools(MainWindow* window) : QObject(window), window_(window) { UpdateMenu(); }

void MessageTools::UpdateMenu() {
    if (!window_) return;
    for (int t = 0; t < kToolCount; ++t) {
        const MsgTool& tool = window_->Context().Config().msgTools[static_cast<std::size_t>(t)];
        const int id = CommandId(Cmd::Tool1) + t;
        if (QAction* a = window_->Action(id)) {
            QString title = QString::fromLocal8Bit(ToolTitle(tool.title, t));
            a->setText(title.replace(QLatin1Char('&'), QStringLiteral("&&")));
        }
        if (ToolConfigured(tool.program))
            window_->RegisterCommand(CommandOf(id), [this, t] { Run(t); });
        else
            window_->UnregisterCommand(CommandOf(id));
    }
}

std::string MessageTools::TextForTool() const {
    MessageForm* form = window_->Form();
    if (Flags().editing) {
        auto* editor = qobject_cast<QPlainTextEdit*>(form->Control(2272));
        if (!editor) return {};
        const QTextCursor cur = editor->textCursor();
        QString text = cur.hasSelection() ? cur.selectedText() : editor->toPlainText();
        text.replace(QChar(0x2029), QLatin1Char('\n'));  // paragraph ends of a selection
        return FromWidgetText(text);
    }
    // Reading: the shown message's lines, or the selected ones.
    std::string text;
    ReadView* view = form->View();
    std::vector<int> rows = view->SelectedItems();
    if (rows.empty())
        for (int r = 0; r < view->Model()->rowCount(); ++r) rows.push_back(r);
    for (int r : rows)
        if (const TextLine* line = view->Model()->Line(r)) text += line->text;
    return text;
}

void MessageTools::SetWindowsEnabled(bool enabled) {
    if (!window_) return;
    window_->Form()->setEnabled(enabled);
    window_->menuBar()->setEnabled(enabled);
}

void MessageTools::Run(int tool) {
    if (!window_ || Busy() || tool < 0 || tool >= kToolCount) return;
    const MsgTool& record = window_->Context().Config().msgTools[static_cast<std::size_t>(tool)];
    if (!ToolConfigured(record.program)) return;
    const std::string params = ToolField(record.parameters);
    ToolValues values;
    values.tempexport = ToolExportPath(window_->Context().Config());
    values.tempimport = ToolImportPath(window_->Context().Config());
    // An unanswered prompt cancels the run before anything is written.
    if (ToolNeedsParameter(params)) {
        values.parameter = AskToolParameter(window_, window_->Context());
        if (values.parameter.empty()) return;
    }
    ToolArguments args = ExpandToolArguments(ToolKind::Message, params, values);
    if (!args.error.empty()) {
        window_->Context().Prompt().Error(
            QString::fromLatin1(kToolFailedToLoadText).arg(QString::fromLatin1(args.error)));
        return;
    }
    MessageToolJob job;
    job.tool = tool;
    job.flags = record.flags;
    job.program = ToolField(record.program);
    job.args = std::move(args.args);
    job.text = TextForTool();
    job.export_path = values.tempexport;
    running_ = tool;
    flags_ = record.flags;
    exportPath_ = values.tempexport;
    importPath_ = values.tempimport;
    Flags().toolBusy = true;
    SetWindowsEnabled(false);
    QPointer<MessageTools> self(this);
    const bool started = StartMessageToolRunner(std::move(job), [self](const MessageToolEnd& e) {
        // Window message 4228, posted from the runner's thread.
        const long long value = (static_cast<long long>(e.start_error) << 32) |
                                (static_cast<long long>(e.exit_code & 0xFFFF) << 16) |
                                (e.tool & 0xFFFF);
        if (self) PostMessage(self.data(), AppMessage::ToolEnded, value);
    });
    if (!started) {
        MessageToolEnd end;
        end.tool = tool;
        end.start_error = EAGAIN;
        Ended(end);
    }
}

bool MessageTools::event(QEvent* e) {
    AppEvent* ended = AsAppEvent(e);
    if (!ended || ended->Message() != AppMessage::ToolEnded) return QObject::event(e);
    const long long v = ended->value;
    MessageToolEnd end;
    end.start_error = static_cast<int>(v >> 32);
    end.exit_code = static_cast<int>((v >> 16) & 0xFFFF);
    end.tool = static_cast<int>(v & 0xFFFF);
    Ended(end);
    return true;
}

void MessageTools::Ended(const MessageToolEnd& end) {
    Flags().toolBusy = false;
    SetWindowsEnabled(true);
    running_ = -1;
    if (!window_) return;
    MessageForm* form = window_->Form();
    auto* editor = qobject_cast<QPlainTextEdit*>(form->Control(2272));
    Prompter& prompt = window_->Context().Prompt();
    const std::string program =
        ToolField(window_->Context()
                      .Config()
                      .msgTools[static_cast<std::size_t>(end.tool % kToolCount)]
                      .program);
    MessageToolWindow w;
    w.start_failed = [program, &prompt](const MessageToolEnd& e) {
        prompt.Error(
            QString::fromLatin1(kToolFailedToLoadText)
                .arg(QString::fromLocal8Bit(program + ": " + std::strerror(e.start_error))));
    };
    w.import_anyway = [&prompt](int code) {
        return prompt.AskYesNo(QString::fromLatin1(kToolExitCodeText).arg(code));
    };
    w.editing = [editor] { return Flags().editing.load() && editor != nullptr; };
    w.has_selection = [editor] { return editor->textCursor().hasSelection(); };
    w.replace_whole_text = [&prompt] {
        return prompt.AskYesNo(QString::fromLatin1(kReplaceWholeText));
    };
    w.clear_text = [editor] { editor->clear(); };
    w.delete_selection = [editor] { editor->textCursor().removeSelectedText(); };
    w.insert_file = [editor](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return;
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        std::string text;
        text.reserve(bytes.size());
        for (std::size_t i = 0; i < bytes.size(); ++i)
            if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n'))
                text.push_back(bytes[i]);
        editor->textCursor().insertText(ToWidgetText(text));
    };
    FinishMessageTool(end, flags_, exportPath_, importPath_, w);
    window_->UpdateMenus();
}

}  // namespace ruxo
