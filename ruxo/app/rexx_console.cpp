#include "app/rexx_console.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>
#include <chrono>
#include <cstdio>
#include <thread>

#include "core/install_layout.h"
#include "core/settings.h"
#include "rexx/rexx_bridge.h"
#include "widgets/ui_strings.h"

namespace ruxo {

namespace {
constexpr int kMaxRows = 50;
}

RexxConsole::RexxConsole(QWidget* mainWindow, std::string bridgeDirectory)
    : QDialog(mainWindow),
      main_(mainWindow),
      host_(this, bridgeDirectory.empty()
                      ? LocateDirectory(ProgramDirectory(), InstallPart::Library, kRexxBridgeName)
                      : bridgeDirectory) {
    setWindowTitle(DialogLabel(2904, 0, "Rexx console"));
    output_ = new QListWidget(this);
    output_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Scripts line output up in columns.
    output_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    input_ = new QLineEdit(this);
    input_->setMaxLength(int(kRexxInputRoom));
    input_->installEventFilter(this);
    stop_ = new QPushButton(DialogLabel(2904, 2902, "Stop"), this);
    stop_->setAutoDefault(false);
    stop_->setDefault(false);
    connect(stop_, &QPushButton::clicked, this, &RexxConsole::StopPressed);
    auto* row = new QHBoxLayout;
    row->addWidget(input_, 1);
    row->addWidget(stop_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(output_, 1);
    layout->addLayout(row);
    resize(520, 320);
    errorBox = [this](const QString& text) { QMessageBox::warning(this, "Ruxo/32", text); };
    messageWindow = [this](const QString& title, const QString& body) {
        ShowRexxMessage(this, title, body);
    };
}

RexxConsole::~RexxConsole() {
    // The script thread may wait for this thread: keep answering it while
    // it ends, at most two seconds.
    host_.Stop();
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!host_.WaitIdle(5) && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents();
}

template <typename F>
auto RexxConsole::OnGui(F f) {
    using R = decltype(f());
    if (QThread::currentThread() == thread()) return f();
    if constexpr (std::is_void_v<R>) {
        QMetaObject::invokeMethod(this, f, Qt::BlockingQueuedConnection);
    } else {
        R result{};
        QMetaObject::invokeMethod(
            this, [&] { result = f(); }, Qt::BlockingQueuedConnection);
        return result;
    }
}

template <typename F>
void RexxConsole::Post(F f) {
    if (QThread::currentThread() == thread())
        f();
    else
        QMetaObject::invokeMethod(this, f, Qt::QueuedConnection);
}

void RexxConsole::StartScript(int index) {
    const auto& table = settings->rexxEntries;
    if (index < 0 || index >= int(table.size())) return;
    host_.Start(table[std::size_t(index)]);
}

void RexxConsole::StartByTrigger(int trigger) {
    host_.StartByTrigger(std::uint16_t(trigger), settings->rexxEntries);
}

void RexxConsole::ScriptStarting() {
    Post([this] {
        output_->clear();
        input_->clear();
        stop_->setEnabled(true);
        stop_->setDefault(false);
    });
}

void RexxConsole::AppendOutput(const std::string& line, int kind) {
    QString text = QString::fromStdString(line);
    Post([this, text, kind] {
        auto* item = new QListWidgetItem(text, output_);
        item->setData(Qt::UserRole, kind);
        if (kind == kRexxTrace) item->setForeground(QColor(0xFF, 0, 0));
        output_->scrollToItem(item);
        if (output_->count() > kMaxRows) delete output_->takeItem(0);
    });
}

void RexxConsole::ShowConsole() {
    Post([this] {
        show();
        raise();
        activateWindow();
    });
}

void RexxConsole::HideAndActivateMain() {
    hide();
    if (main_) main_->activateWindow();
}

void RexxConsole::HideConsole() {
    Post([this] { HideAndActivateMain(); });
}

void RexxConsole::ClearOutput() {
    OnGui([this] { output_->clear(); });
}

void RexxConsole::ScriptEnded(long code, bool keepShown) {
    Post([this, code, keepShown] {
        if (code != 0) {
            show();
            activateWindow();
            stop_->setDefault(true);
            stop_->setFocus();
        } else if (!keepShown) {
            HideAndActivateMain();
        }
    });
}

bool RexxConsole::MessagePresent() {
    return OnGui([this] { return message.present && message.present(); });
}
bool RexxConsole::EditMode() {
    return OnGui([this] { return message.editMode && message.editMode(); });
}
int RexxConsole::CurrentMessage() {
    return OnGui([this] { return message.currentMessage ? message.currentMessage() : 0; });
}
int RexxConsole::SelectedArea() {
    return OnGui([this] { return message.selectedArea ? message.selectedArea() : -1; });
}
void RexxConsole::GetHeader(RexxHeaderBlock* header) {
    OnGui([&] {
        if (message.getHeader) message.getHeader(header);
    });
}
void RexxConsole::SetHeader(const RexxHeaderBlock& header) {
    OnGui([&] {
        if (message.setHeader) message.setHeader(header);
    });
}
std::string RexxConsole::GetSelectedText() {
    return OnGui([this] { return message.getSelected ? message.getSelected() : std::string(); });
}
void RexxConsole::SetSelectedText(const std::string& text) {
    OnGui([&] {
        if (message.setSelected) message.setSelected(text);
    });
}
std::string RexxConsole::GetWholeText() {
    return OnGui([this] { return message.getWhole ? message.getWhole() : std::string(); });
}
void RexxConsole::SetWholeText(const std::string& text) {
    OnGui([&] {
        if (message.setWhole) message.setWhole(text);
    });
}
bool RexxConsole::TextSelected() {
    return OnGui([this] { return message.getSelected && !message.getSelected().empty(); });
}
bool RexxConsole::InsertText(const std::string& text) {
    return OnGui([&] { return message.insert && message.insert(text); });
}
bool RexxConsole::Prompt(std::string* line) {
    return OnGui([&] { return message.prompt && message.prompt(line); });
}
void RexxConsole::SetAreaDescription(std::size_t index, const std::string& description) {
    OnGui([&] {
        ApplyAreaDescription(index, description);
        if (message.areaChanged) message.areaChanged(index);
    });
}
void RexxConsole::ShowMessage(const std::string& title, const std::string& body) {
    OnGui([&] { messageWindow(QString::fromStdString(title), QString::fromStdString(body)); });
}
void RexxConsole::ShowRefused(const std::string& text) {
    OnGui([&] { errorBox(QString::fromStdString(text)); });
}

void RexxConsole::StopPressed() {
    if (host_.Running())
        host_.Stop();
    else
        HideAndActivateMain();
}

void RexxConsole::closeEvent(QCloseEvent* e) {
    e->ignore();
    StopPressed();
}

void RexxConsole::reject() { StopPressed(); }

bool RexxConsole::eventFilter(QObject* watched, QEvent* e) {
    if (watched == input_ && e->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(e);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Only a script waiting in PULL takes the line; otherwise it stays.
            if (host_.ProvideInput(input_->text().left(int(kRexxInputRoom)).toStdString()))
                input_->clear();
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

void ShowRexxMessage(QWidget* owner, const QString& title, const QString& body) {
    QDialog box(owner);
    box.setWindowTitle(title);
    auto* text = new QPlainTextEdit(body, &box);
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* close = new QPushButton(DialogLabel(3960, 2, "Close"), &box);
    QObject::connect(close, &QPushButton::clicked, &box, &QDialog::accept);
    auto* layout = new QVBoxLayout(&box);
    layout->addWidget(text, 1);
    layout->addWidget(close, 0, Qt::AlignHCenter);
    // Sized to the text unless that is higher than the screen.
    QFontMetrics fm(text->font());
    const QStringList lines = body.split('\n');
    int longest = 0;
    for (const QString& l : lines) longest = std::max(longest, int(l.size()));
    int w = longest * (fm.averageCharWidth() + 1) + 60;
    int h = int(lines.size()) * (fm.height() + 1) + 100;
    QScreen* screen = owner ? owner->screen() : QApplication::primaryScreen();
    if (screen == nullptr || h <= screen->availableGeometry().height())
        box.resize(std::max(w, 300), std::max(h, 120));
    box.exec();
}

}  // namespace ruxo
