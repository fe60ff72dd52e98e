#include "widgets/print_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QVBoxLayout>

#include "access/area_access.h"
#include "access/fenrix_binding.h"
#include "core/area_record.h"
#include "core/settings.h"
#include "widgets/prompter.h"
#include "widgets/ui_strings.h"
#include "widgets/widget_text.h"

namespace ruxo {
namespace {

QString Filled(int id, const char* fallback, long value) {
    QString s = LangString(id, fallback);
    s.replace(QLatin1String("%ld"), QString::number(value));
    s.replace(QLatin1String("%d"), QString::number(value));
    return s;
}

ExportOptions HeaderTexts() {
    ExportOptions o;
    const DateFormat df = NationalDateFormat();
    o.date_order = df.order;
    o.date_separator = df.separator;
    auto lang = [](int id, const std::string& fallback) {
        const QString s = LangString(id, "");
        return s.isEmpty() ? fallback : FromWidgetText(s);
    };
    o.from_format = lang(1055, o.from_format);
    o.to_format = lang(1056, o.to_format);
    o.subject_format = lang(1057, o.subject_format);
    o.date_format = lang(1058, o.date_format);
    return o;
}

}  // namespace

PrintDialog::PrintDialog(MessageRefList refs, QWidget* parent, AppContext& context)
    : QDialog(parent), context_(context), refs_(std::move(refs)) {
    setObjectName(QString::number(kPrintDialog));
    setWindowTitle(DialogLabel(kPrintDialog, 0, "Print messages"));
    auto* layout = new QVBoxLayout(this);
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("2185"));
    page_ = new QLabel(this);
    page_->setObjectName(QStringLiteral("2186"));
    page_->hide();  // shown once printing starts
    queues_ = new QListWidget(this);
    queues_->setObjectName(QStringLiteral("2187"));
    // The system's queues, the default one chosen, and printing into a file.
    const QString standard = QPrinterInfo::defaultPrinterName();
    for (const QString& name : QPrinterInfo::availablePrinterNames()) {
        queues_->addItem(name);
        if (name == standard) queues_->setCurrentRow(queues_->count() - 1);
    }
    queues_->addItem(DialogLabel(kPrintDialog, 9001, "PDF file"));
    if (queues_->currentRow() < 0) queues_->setCurrentRow(0);
    fontBox_ = new QCheckBox(DialogLabel(kPrintDialog, 2943, "Choose a &font"), this);
    fontBox_->setObjectName(QStringLiteral("2943"));
    layout->addWidget(count_);
    layout->addWidget(page_);
    layout->addWidget(queues_);
    layout->addWidget(fontBox_);
    auto* buttons = new QDialogButtonBox(this);
    ok_ = buttons->addButton(QDialogButtonBox::Ok);
    cancel_ = buttons->addButton(QDialogButtonBox::Cancel);
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, [this] { Start(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { Finish(); });
    layout->addWidget(buttons);
    timer_.setInterval(50);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
    font_ = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font_.setPointSize(10);
    ShowCount();
    if (parent) move(parent->geometry().center() - rect().center());
}

PrintDialog::~PrintDialog() {
    timer_.stop();
    if (painter_ && painter_->isActive()) painter_->end();
    if (area_ != nullptr) AreaClose(area_);
}

int PrintDialog::PdfRow() const { return queues_->count() - 1; }

void PrintDialog::ShowCount() {
    count_->setText(Filled(1125, "Messages to print: %ld", Remaining()));
}

void PrintDialog::ShowPage(int page) {
    page_->setText(Filled(1126, "Page %ld", page));
    page_->show();
}

void PrintDialog::Start() {
    if (printing_ || finishing_) return;
    const int row = queues_->currentRow();
    if (row < 0) return;
    printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer_->setFullPage(true);
    printer_->setDocName(QStringLiteral("Ruxo/32"));
    if (row == PdfRow()) {
        const QString path = askPdfPath
                                 ? askPdfPath()
                                 : QFileDialog::getSaveFileName(this, windowTitle(), {},
                                                                QStringLiteral("PDF (*.pdf)"));
        if (path.isEmpty()) return;
        printer_->setOutputFormat(QPrinter::PdfFormat);
        printer_->setOutputFileName(path);
    } else {
        printer_->setPrinterName(queues_->item(row)->text());
    }
    ok_->setEnabled(false);
    cancel_->setEnabled(false);
    page_->setText(LangString(1127, "Starting to print..."));
    page_->show();
    if (fontBox_->isChecked()) {
        QFont chosen = font_;
        const bool ok = askFont ? askFont(&chosen) : [&] {
            bool accepted = false;
            chosen = QFontDialog::getFont(&accepted, font_, this);
            return accepted;
        }();
        if (ok) font_ = chosen;
    }
    painter_ = std::make_unique<QPainter>();
    if (!painter_->begin(printer_.get())) {
        painter_.reset();
        context_.Prompt().Error(QStringLiteral("Print operation aborted...."));
        done(QDialog::Rejected);
        return;
    }
    painter_->setFont(font_);
    painter_->setPen(Qt::black);
    dots_ = printer_->resolution() / 100.0;
    const QRectF paper = printer_->paperRect(QPrinter::DevicePixel);
    page_height_ = static_cast<int>(paper.height() / dots_);
    const QFontMetricsF fm(painter_->font(), printer_.get());
    const int font_height = static_cast<int>(fm.height() / dots_ + 0.5);
    const int average = std::max(1, static_cast<int>(fm.averageCharWidth() / dots_ + 0.5));
    line_chars_ = PrintLineWidth(static_cast<int>(paper.width() / dots_), average);
    layout_ = std::make_unique<PrintLayout>(page_height_, PrintLineHeight(font_height));
    pages_ = 1;
    ShowPage(1);
    printing_ = true;
    cancel_->setEnabled(true);
    cancel_->setDefault(true);
    cancel_->setFocus();
    timer_.start();
}

void PrintDialog::Tick() {
    timer_.stop();
    if (!printing_ || next_ >= refs_.size()) {
        Finish();
        return;
    }
    const MessageRef ref = refs_[next_++];
    ShowCount();
    if (ref.area != open_area_ || area_ == nullptr) {
        if (area_ != nullptr) AreaClose(area_);
        area_ = nullptr;
        open_area_ = ref.area;
        if (const AreaRecord* rec = context_.Area(static_cast<std::size_t>(ref.area)))
            area_ = OpenArea(AreaOpenPath(static_cast<std::size_t>(ref.area)).c_str(), AREA_OPEN,
                             rec->type);
    }
    PrintMessage(ref);
    if (next_ < refs_.size())
        timer_.start();
    else
        Finish();
}

void PrintDialog::PrintMessage(const MessageRef& ref) {
    OpenMessagePtr m = area_ != nullptr ? LoadForOutput(area_, ref, line_chars_) : nullptr;
    if (!m) {
        context_.Prompt().Error(QStringLiteral("Unable to open source message !"));
        return;
    }
    for (const std::string& line : PrintLines(*m, HeaderTexts())) PrintLine(line);
}

void PrintDialog::PrintLine(const std::string& line) {
    const PrintLayout::Place p = layout_->Next();
    if (p.new_page) ShowPage(p.page);
    if (line.find_first_not_of(' ') == std::string::npos) return;
    // A page is begun on the printer only when something is drawn on it.
    while (pages_ < p.page) {
        printer_->newPage();
        ++pages_;
    }
    const QFontMetricsF fm(painter_->font(), printer_.get());
    painter_->drawText(QPointF(p.x * dots_, p.y * dots_ + fm.ascent()),
                       QString::fromStdString(line));
}

void PrintDialog::Finish() {
    if (finishing_) return;
    finishing_ = true;
    timer_.stop();
    if (painter_ && painter_->isActive()) painter_->end();
    painter_.reset();
    if (area_ != nullptr) AreaClose(area_);
    area_ = nullptr;
    const bool all = printing_ && next_ >= refs_.size();
    printing_ = false;
    done(all ? QDialog::Accepted : QDialog::Rejected);
}

void PrintDialog::reject() { Finish(); }

}  // namespace ruxo
