/*
 * Builds one dialog for copying, moving, deleting or exporting a list of message references, fills
 * an OperationJob from its widgets, and runs that job on a worker thread. Start collects the
 * destination area or the export options, checks that the export file opens, and hands the shared
 * job to thread_. The worker sends progress and its end back as queued calls on the application
 * object, each guarded by a QPointer so that a destroyed dialog is skipped. The character-loss
 * question runs the other way: the worker blocks on a promise until the GUI thread answers or the
 * job is cancelled. Finish and the destructor both set cancel and join the thread, and working_
 * and finishing_ keep Start and Finish from acting twice.
 */
#include "widgets/operation_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <cstdio>
#include <future>

#include "core/area_record.h"
#include "core/settings.h"
#include "lists/code_page_case.h"
#include "widgets/prompter.h"
#include "widgets/ui_strings.h"
#include "widgets/widget_text.h"

namespace ruxo {
namespace {

// Maps the operation to its dialog resource id, which also becomes the dialog's object name and
// the id for its translated labels; a value outside the four cases gives 0.
int DialogId(MessageOp op) {
    switch (op) {
        case MessageOp::Copy: return kCopyDialog;
        case MessageOp::Move: return kMoveDialog;
        case MessageOp::Delete: return kDeleteDialog;
        case MessageOp::Export: return kExportDialog;
    }
    return 0;
}

// Takes the language string for the operation and replaces the printf-style %ld as plain text,
// e.g. Copy with 3 gives "Messages to copy: 3" from the fallback.
QString RemainingText(MessageOp op, long remaining) {
    QString text;
    switch (op) {
        case MessageOp::Delete: text = LangString(1063, "Messages to delete: %ld"); break;
        case MessageOp::Export: text = LangString(1064, "Messages to export: %ld"); break;
        case MessageOp::Copy: text = LangString(1065, "Messages to copy: %ld"); break;
        case MessageOp::Move: text = LangString(1066, "Messages to move: %ld"); break;
    }
    return text.replace(QLatin1String("%ld"), QString::number(remaining));
}

// Whether the operation starts without waiting for OK.
bool Confirmed(const Settings& settings, MessageOp op) {
    // Copy, move and delete read their config flags, where any nonzero value counts; export has no
    // flag and returns true, so from the constructor an export starts at once only when immediate_
    // is set.
    switch (op) {
        case MessageOp::Copy: return settings.config1.confirmCopy != 0;
        case MessageOp::Move: return settings.config1.confirmMove != 0;
        case MessageOp::Delete: return settings.config1.confirmDelete != 0;
        case MessageOp::Export: return true;
    }
    return true;
}

// A stored pattern of "*" means there is no earlier export path and gives an empty entry; any
// other field text is decoded in the local 8-bit encoding.
QString LastExportPath(const Settings& settings) {
    const std::string_view p =
        FieldText(settings.config1.exportPattern, sizeof settings.config1.exportPattern);
    return p == "*" ? QString()
                    : QString::fromLocal8Bit(p.data(), static_cast<qsizetype>(p.size()));
}

// Local 8-bit encoding is the form in which paths go to fopen and to the export code.
std::string ToLocal(const QString& s) { return s.toLocal8Bit().toStdString(); }

}  // namespace

// Lists at most 20 failures, one per line, adding the area tag and message number when the
// reference has a nonzero uid or number; e.g. 25 failures give 20 lines plus "... 5 more".
QString FailureText(const OperationJob& job) {
    if (job.failures.empty()) return {};
    QStringList lines;
    constexpr int kShown = 20;
    for (std::size_t i = 0; i < job.failures.size() && i < kShown; ++i) {
        const OpFailure& f = job.failures[i];
        QString line = QString::fromLatin1(f.text.c_str());
        if (f.ref.uid != 0 || f.ref.number != 0) {
            QString tag;
            // An area index that AreaAt does not resolve leaves the tag empty, but the number is
            // still appended.
            if (const AreaRecord* rec = AreaAt(static_cast<std::size_t>(f.ref.area)))
                tag = ToWidgetText(std::string(FieldText(rec->tag, sizeof rec->tag)));
            line += QStringLiteral(" (%1 #%2)").arg(tag).arg(f.ref.number);
        }
        lines << line;
    }
    if (job.failures.size() > kShown)
        lines << QStringLiteral("... %1 more").arg(job.failures.size() - kShown);
    return lines.join(QLatin1Char('\n'));
}

// Only copy and move get an area list, and only export gets the path row and the four boxes, so
// Start and the slots check which of these pointers exist.
OperationDialog::OperationDialog(MessageOp op, MessageRefList refs, QWidget* parent, int preselect,
                                 bool immediate_export, const QString& export_path,
                                 AppContext& context)
    : QDialog(parent),
      context_(context),
      job_(std::make_shared<OperationJob>()),
      immediate_(immediate_export) {
    Settings& settings = context_.Config();
    job_->op = op;
    job_->refs = std::move(refs);
    const int id = DialogId(op);
    setObjectName(QString::number(id));
    const char* titles[] = {"Copy messages", "Move messages", "Delete messages", "Export messages"};
    setWindowTitle(DialogLabel(id, 0, titles[static_cast<int>(op)]));
    auto* layout = new QVBoxLayout(this);
    count_ = new QLabel(this);
    layout->addWidget(count_);
    if (op == MessageOp::Copy || op == MessageOp::Move) {
        areas_ = new QListWidget(this);
        areas_->setObjectName(QString::number(op == MessageOp::Copy ? 2180 : 2183));
        for (std::size_t i = 0; i < context_.AreaCount(); ++i)
            areas_->addItem(
                ToWidgetText(std::string(FieldText(context_.Area(i)->tag, kAreaTagSize))));
        const int last =
            op == MessageOp::Copy ? settings.config1.lastCopyArea : settings.config1.lastMoveArea;
        // A drop destination wins over the remembered area; an index outside the list selects
        // nothing, and Start then refuses to run until a row is chosen.
        const int chosen = preselect >= 0 ? preselect : last;
        if (chosen >= 0 && chosen < areas_->count()) {
            areas_->setCurrentRow(chosen);
            areas_->scrollToItem(areas_->item(chosen));
        }
        // A double-click acts like OK, and Start still checks that a row is selected.
        connect(areas_, &QListWidget::itemDoubleClicked, this, [this] { Start(); });
        layout->addWidget(areas_);
    }
    if (op == MessageOp::Export) {
        auto* row = new QHBoxLayout;
        file_ = new QLineEdit(this);
        file_->setObjectName(QStringLiteral("2175"));
        file_->setMinimumWidth(320);
        // An explicit path, as a rendered drag passes, takes precedence over the last exported
        // path.
        file_->setText(export_path.isEmpty() ? LastExportPath(settings) : export_path);
        auto* browse = new QPushButton(DialogLabel(kExportDialog, 2176, "&Browse..."), this);
        browse->setObjectName(QStringLiteral("2176"));
        browse->setAutoDefault(false);
        row->addWidget(file_);
        row->addWidget(browse);
        layout->addLayout(row);
        control_ = new QCheckBox(DialogLabel(kExportDialog, 2173, "With &control lines"), this);
        control_->setObjectName(QStringLiteral("2173"));
        once_ = new QCheckBox(DialogLabel(kExportDialog, 2174, "&Header only once"), this);
        once_->setObjectName(QStringLiteral("2174"));
        // Header-only-once means nothing for a single message, so the box is disabled, and Start
        // treats a disabled box as off.
        once_->setEnabled(job_->refs.size() > 1);
        append_ = new QCheckBox(DialogLabel(kExportDialog, 2177, "&Append"), this);
        append_->setObjectName(QStringLiteral("2177"));
        utf8_ = new QCheckBox(DialogLabel(kExportDialog, kExportUtf8Box, "&UTF-8 file"), this);
        utf8_->setObjectName(QString::number(kExportUtf8Box));
        utf8_->setChecked(settings.exportUtf8);
        layout->addWidget(control_);
        layout->addWidget(once_);
        layout->addWidget(append_);
        layout->addWidget(utf8_);
        connect(append_, &QCheckBox::toggled, this, [this] { ShowFileSet(); });
        connect(file_, &QLineEdit::textChanged, this, [this] { PathEdited(); });
        connect(browse, &QPushButton::clicked, this, [this] { Browse(); });
        // setText above fired textChanged before this connection existed, so the append and UTF-8
        // boxes are set for the initial path here.
        PathEdited();
    }
    auto* buttons = new QDialogButtonBox(this);
    ok_ = buttons->addButton(QDialogButtonBox::Ok);
    cancel_ = buttons->addButton(QDialogButtonBox::Cancel);
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, [this] { Start(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { Finish(); });
    layout->addWidget(buttons);
    ShowCount(static_cast<long>(job_->refs.size()));
    // Centres the dialog over the parent's geometry.
    if (parent) move(parent->geometry().center() - rect().center());
    // Without confirmation (or for a rendered drag) the work starts at once.
    if (!Confirmed(settings, op) || immediate_) {
        // A rendered drag always appends to the file it created, whatever state PathEdited left
        // the box in.
        if (immediate_ && append_) {
            append_->setEnabled(true);
            append_->setChecked(true);
        }
        // A zero timer defers Start to the event loop, so it runs after the constructor returns,
        // e.g. inside exec().
        QTimer::singleShot(0, this, [this] { Start(); });
    }
}

// Covers a dialog destroyed without Finish having run: the worker is told to stop and is joined
// before the members go away.
OperationDialog::~OperationDialog() {
    job_->cancel = true;
    thread_.Join();
}

void OperationDialog::ShowCount(long remaining) {
    count_->setText(RemainingText(job_->op, remaining));
}

void OperationDialog::PathEdited() {
    // The append box is enabled and checked only when the path names an existing file; an empty
    // path counts as absent.
    const bool exists = QFileInfo::exists(file_->text()) && !file_->text().isEmpty();
    append_->setEnabled(exists);
    append_->setChecked(exists);
    ShowFileSet();
}

void OperationDialog::ShowFileSet() {
    // Records added to a file that holds some keep its set; a new or
    // emptied file takes the user's choice.
    const TextSet existing =
        append_->isChecked() ? ExportFileSet(ToLocal(file_->text())) : TextSet::None;
    // The user's choice is saved in chosenUtf8_ only while the box is still enabled, so a second
    // call does not overwrite it with the forced value; then the box is locked to the file's set.
    if (existing != TextSet::None) {
        if (utf8_->isEnabled()) chosenUtf8_ = utf8_->isChecked();
        utf8_->setChecked(existing == TextSet::Utf8);
        utf8_->setEnabled(false);
    } else if (!utf8_->isEnabled()) {
        utf8_->setEnabled(true);
        utf8_->setChecked(chosenUtf8_);
    }
}

// With may_switch, Yes picks UTF-8 and No keeps the file's set; otherwise the file being appended
// to fixes the set, and No returns None, which means nothing is written.
TextSet OperationDialog::AskExportLoss(const ExportLoss& loss) {
    const QString set = QString::fromLatin1(TextSetName(loss.file_set));
    const QString chars = CharacterList(loss.characters);
    if (loss.may_switch) {
        const QString text = LangString(kStrExportLossSwitch,
                                        "These characters cannot be written in %1: %2\n\n"
                                        "Write the export file in UTF-8 instead?\n"
                                        "(No writes them as \"?\".)")
                                 .arg(set, chars);
        return context_.Prompt().AskYesNo(text) ? TextSet::Utf8 : loss.file_set;
    }
    const QString text = LangString(kStrExportLossAppend,
                                    "%1 is written in %2, which cannot hold these characters: "
                                    "%3\n\nThey will be written as \"?\". Export anyway?")
                             .arg(file_->text(), set, chars);
    return context_.Prompt().AskYesNo(text) ? loss.file_set : TextSet::None;
}

void OperationDialog::Browse() {
    // Overwrite confirmation is off because the append box, not the file dialog, decides between
    // replacing and appending; a cancelled dialog returns empty and leaves the entry as it was.
    const QString path =
        QFileDialog::getSaveFileName(this, LangString(1053, "Export to file"), file_->text(), {},
                                     nullptr, QFileDialog::DontConfirmOverwrite);
    if (!path.isEmpty()) file_->setText(path);
}

void OperationDialog::Start() {
    // OK, a double-click and the zero timer can all call this; it acts once, and never after
    // Finish began.
    if (working_ || finishing_) return;
    OperationJob& job = *job_;
    if (areas_ != nullptr) {
        const int area = areas_->currentRow();
        // currentRow can be set without a selection, so both are checked; returning leaves the
        // dialog open for another try.
        if (area < 0 || areas_->selectedItems().isEmpty()) return;  // nothing chosen yet
        // The remembered area is stored before the work begins, so it is kept even if the
        // operation is cancelled.
        job.destination = area;
        (job.op == MessageOp::Copy ? context_.Config().config1.lastCopyArea
                                   : context_.Config().config1.lastMoveArea) =
            static_cast<std::uint16_t>(area);
        areas_->setEnabled(false);
    }
    if (file_ != nullptr) {
        ExportOptions& o = job.export_options;
        o.path = ToLocal(file_->text());
        o.append = append_->isChecked();
        o.control_lines = control_->isChecked();
        // A disabled box, as for a single message, counts as off even when checked.
        o.header_once = once_->isChecked() && once_->isEnabled();
        const DateFormat df = NationalDateFormat();
        o.date_order = df.order;
        o.date_separator = df.separator;
        // Uses the language string when it is non-empty; otherwise the format already in
        // export_options stays.
        auto lang = [](int id, const std::string& fallback) {
            const QString s = LangString(id, "");
            return s.isEmpty() ? fallback : FromWidgetText(s);
        };
        o.from_format = lang(1055, o.from_format);
        o.to_format = lang(1056, o.to_format);
        o.subject_format = lang(1057, o.subject_format);
        o.date_format = lang(1058, o.date_format);
        o.file_set = utf8_->isChecked() ? TextSet::Utf8 : TextSet::Cp437;
        // Only a free choice is remembered: not when the box was locked to an existing file's set,
        // and not for a rendered drag.
        if (utf8_->isEnabled() && !immediate_) context_.Config().exportUtf8 = utf8_->isChecked();
        // Asked on this thread; the worker waits for the answer, but gives up
        // when the dialog is cancelled meanwhile.
        QPointer<OperationDialog> asker(this);
        OperationJob* raw = job_.get();
        // Runs on the worker thread: posts the question to the GUI thread and polls the future
        // every 10 ms, so a cancel ends the wait with None; the promise is shared so the queued
        // lambda can still set it after the worker stopped waiting.
        job.export_loss = [asker, raw](const ExportLoss& loss) {
            auto answer = std::make_shared<std::promise<TextSet>>();
            std::future<TextSet> result = answer->get_future();
            QMetaObject::invokeMethod(
                qApp,
                [asker, loss, answer] {
                    TextSet chosen = TextSet::None;
                    // A dialog that is gone or already finishing answers None without asking.
                    if (asker && !asker->finishing_) chosen = asker->AskExportLoss(loss);
                    answer->set_value(chosen);
                },
                Qt::QueuedConnection);
            while (result.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
                if (raw->cancel) return TextSet::None;
            return result.get();
        };
        // The file must open before anything starts.
        std::FILE* f =
            o.path.empty() ? nullptr : std::fopen(o.path.c_str(), o.append ? "ab" : "wb");
        // An empty path is treated like one that cannot be opened; returning leaves working_ false
        // and OK enabled so the user can correct it. Opening with "wb" already truncates the file
        // at this point.
        if (f == nullptr) {
            context_.Prompt().Error(QStringLiteral("Unable to open file..."));
            return;
        }
        std::fclose(f);
        // A rendered drag leaves the configured export path unchanged.
        if (!immediate_)
            CopyField(context_.Config().config1.exportPattern,
                      sizeof context_.Config().config1.exportPattern, o.path);
        // Locks the path entry, every check box and the browse button, found by its object name,
        // for the rest of the run.
        for (QWidget* w : findChildren<QWidget*>())
            if (w == file_ || qobject_cast<QCheckBox*>(w) ||
                w->objectName() == QLatin1String("2176"))
                w->setEnabled(false);
    }
    // From here Cancel means stop: the default and focus move to it, so Enter cancels instead of
    // pressing OK again.
    working_ = true;
    ok_->setEnabled(false);
    ok_->setDefault(false);
    cancel_->setDefault(true);
    cancel_->setFocus();
    QPointer<OperationDialog> self(this);
    // Called from the worker; the redraw is posted to the GUI thread and skipped if the dialog was
    // destroyed.
    job.progress = [self](long left) {
        // The count is redrawn every fifth message.
        if (left % 5 != 0) return;
        QMetaObject::invokeMethod(
            qApp,
            [self, left] {
                if (self) self->ShowCount(left);
            },
            Qt::QueuedConnection);
    };
    // The worker is given the shared job rather than the dialog.
    std::shared_ptr<OperationJob> shared = job_;
    thread_.Start(shared, [self] {
        // Also after a stop the dialog did not ask for (the export's
        // question answered "cancel"); Finish does nothing a second time.
        QMetaObject::invokeMethod(
            qApp,
            [self] {
                if (self) self->Finish();
            },
            Qt::QueuedConnection);
    });
}

void OperationDialog::Finish() {
    // Reached from Cancel, from reject (Escape or closing the window) and from the worker's end;
    // only the first call acts.
    if (finishing_) return;
    finishing_ = true;
    job_->cancel = true;
    // The worker stops after the message it is handling.
    thread_.Join();
    // working_ tells whether a worker ever started; before Start the label shows the full list and
    // no results are reported.
    const bool worked = working_;
    working_ = false;
    // After a run the label shows what is left, e.g. cancelling an export of 400 messages after
    // 150 shows 250.
    ShowCount(worked ? job_->remaining.load() : static_cast<long>(job_->refs.size()));
    if (worked) {
        const QString failed = FailureText(*job_);
        if (!failed.isEmpty()) context_.Prompt().Error(failed);
        if (finished) finished(*job_);
    }
    // Accepted only when a worker ran and nothing remained; a cancel before OK, or an export
    // stopped by the loss question, gives Rejected.
    done(worked && job_->remaining.load() == 0 ? QDialog::Accepted : QDialog::Rejected);
}

// Escape and the close button go through Finish, so the worker is stopped and joined before the
// dialog closes.
void OperationDialog::reject() { Finish(); }

}  // namespace ruxo
