#pragma once
// The print dialog: the system's print queues (CUPS) and printing into a PDF
// file, the message count and the page number, and printing one message per
// timer tick so that the dialog stays responsive and can be cancelled.
#include <QDialog>
#include <QFont>
#include <QTimer>
#include <functional>
#include <memory>

#include "lists/message_ops.h"
#include "lists/print_layout.h"
#include "widgets/app_context.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QPainter;
class QPrinter;
class QPushButton;

namespace ruxo {

inline constexpr int kPrintDialog = 2184;

class PrintDialog : public QDialog {
    Q_OBJECT
public:
    PrintDialog(MessageRefList refs, QWidget* parent = nullptr,
                AppContext& context = ProcessContext());
    ~PrintDialog() override;

    // The PDF file to print into, asked when that queue is chosen; empty: none.
    std::function<QString()> askPdfPath;
    // The font dialog (box 2943); false when it was cancelled.
    std::function<bool(QFont* font)> askFont;

    QListWidget* QueueList() const { return queues_; }
    QCheckBox* FontBox() const { return fontBox_; }
    QLabel* CountText() const { return count_; }
    QLabel* PageText() const { return page_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }
    // The row of the "PDF file" queue.
    int PdfRow() const;
    int PagesPrinted() const { return pages_; }
    long Remaining() const { return static_cast<long>(refs_.size() - next_); }

    void Start();
    void Finish();

protected:
    void reject() override;

private:
    void Tick();
    void PrintMessage(const MessageRef& ref);
    void PrintLine(const std::string& line);
    void ShowCount();
    void ShowPage(int page);

    AppContext& context_;
    MessageRefList refs_;
    std::size_t next_ = 0;
    QListWidget* queues_;
    QCheckBox* fontBox_;
    QLabel* count_;
    QLabel* page_;
    QPushButton* ok_;
    QPushButton* cancel_;
    QTimer timer_;
    std::unique_ptr<QPrinter> printer_;
    std::unique_ptr<QPainter> painter_;
    std::unique_ptr<PrintLayout> layout_;
    QFont font_;
    double dots_ = 1.0;  // device pixels per 0.01 inch
    int line_chars_ = 80;
    int page_height_ = 0;
    int pages_ = 0;  // pages begun on the printer
    int open_area_ = -1;
    AreaHandle* area_ = nullptr;
    bool printing_ = false;
    bool finishing_ = false;
};

}  // namespace ruxo
