#include "settings/ui/notebook.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QShortcut>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "widgets/help_window.h"
#include "widgets/ui_strings.h"
#include "widgets/window_pos.h"

namespace ruxo {

QString FormatPageStatus(const QString& pattern, const std::vector<int>& args) {
    QString out;
    size_t next = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == QLatin1Char('%') && i + 1 < pattern.size()) {
            const QChar f = pattern[i + 1];
            if ((f == QLatin1Char('d') || f == QLatin1Char('c')) && next < args.size()) {
                const int v = args[next++];
                out += f == QLatin1Char('d') ? QString::number(v) : QString(QChar(v));
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

Notebook::Notebook(int titleString, const char* titleFallback, const char* placeKey, int helpPanel,
                   std::vector<NotebookPage> pages, QWidget* parent)
    : QDialog(parent), placeKey_(placeKey) {
    setWindowTitle(LangString(titleString, titleFallback));
    major_ = new QTabWidget(this);
    major_->setObjectName(QStringLiteral("notebook"));
    major_->setUsesScrollButtons(true);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));

    int majorNumber = 0, minorNumber = 0;
    QTabWidget* minorTabs = nullptr;
    for (NotebookPage& p : pages) {
        Slot s;
        s.entry = std::move(p);
        s.holder = new QWidget;
        s.holder->setObjectName(QStringLiteral("holder%1").arg(s.entry.dialog));
        auto* box = new QVBoxLayout(s.holder);
        box->setContentsMargins(0, 0, 0, 0);
        const QString text = LangString(s.entry.tabString, s.entry.tabFallback).left(40);
        if (s.entry.minor && minorTabs) {
            s.majorNumber = majorNumber;
            s.minorNumber = minorNumber++;
            s.minorTabs = minorTabs;
            minorTabs->addTab(s.holder, text);
        } else {
            s.majorNumber = ++majorNumber;
            minorNumber = 0;
            minorTabs = nullptr;
            if (!s.entry.hasPage) {
                // A major tab of minor pages: it turns to its first one.
                minorTabs = new QTabWidget;
                minorTabs->setTabPosition(QTabWidget::South);
                minorTabs->setUsesScrollButtons(true);
                box->addWidget(minorTabs);
                s.minorTabs = minorTabs;
                connect(minorTabs, &QTabWidget::currentChanged, this, [this, minorTabs](int i) {
                    if (closing_) return;
                    if (int slot = SlotOfHolder(minorTabs->widget(i)); slot >= 0) Shown(slot);
                });
            }
            major_->addTab(s.holder, text);
        }
        pages_.push_back(std::move(s));
    }
    connect(major_, &QTabWidget::currentChanged, this, [this](int i) {
        if (closing_) return;
        const int slot = SlotOfHolder(major_->widget(i));
        if (slot < 0) return;
        const Slot& s = pages_[static_cast<size_t>(slot)];
        if (!s.entry.hasPage && s.minorTabs)
            Shown(SlotOfHolder(s.minorTabs->currentWidget()));
        else
            Shown(slot);
    });

    // Wide enough that every major tab shows without scrolling.
    major_->setMinimumWidth(major_->tabBar()->sizeHint().width() +
                            2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 8);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Help, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::helpRequested, this,
            [helpPanel] { RequestHelp(helpPanel); });
    auto* helpKey = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(helpKey, &QShortcut::activated, this, [helpPanel] { RequestHelp(helpPanel); });
    auto* col = new QVBoxLayout(this);
    col->addWidget(major_, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(status_, 1);
    bottom->addWidget(buttons);
    col->addLayout(bottom);
    TurnTo(0);
    RestoreWindowPlace(*this, placeKey_);
}

QString Notebook::TabText(int index) const {
    const NotebookPage& p = pages_[static_cast<size_t>(index)].entry;
    return LangString(p.tabString, p.tabFallback).left(40);
}

int Notebook::SlotOfHolder(QWidget* holder) const {
    for (size_t i = 0; i < pages_.size(); ++i)
        if (pages_[i].holder == holder) return static_cast<int>(i);
    return -1;
}

QString Notebook::StatusText(int index) const {
    int majors = 0;
    for (const Slot& s : pages_)
        if (!s.entry.minor) ++majors;
    const Slot& s = pages_[static_cast<size_t>(index)];
    if (s.minorNumber < 0)
        return FormatPageStatus(LangString(1121, "Page %d of %d"), {s.majorNumber, majors});
    return FormatPageStatus(LangString(1120, "Page %d%c of %d"),
                            {s.majorNumber, 'a' + s.minorNumber, majors});
}

void Notebook::Shown(int index) {
    if (index < 0) return;
    Slot& s = pages_[static_cast<size_t>(index)];
    if (!s.entry.hasPage) return;
    current_ = index;
    status_->setText(StatusText(index));
    if (!s.page && s.entry.create) {
        s.page = s.entry.create(s.holder);
        if (s.page) {
            // A page built as a window of its own becomes a plain child.
            if (s.page->isWindow()) s.page->setWindowFlags(Qt::Widget);
            if (s.page->objectName().isEmpty())
                s.page->setObjectName(QString::number(s.entry.dialog));
            s.holder->layout()->addWidget(s.page);
            s.page->show();
            // The frame grows to what the new page needs.
            const QSize want = sizeHint().expandedTo(size());
            if (want != size()) resize(want);
        }
    }
    if (s.page) {
        if (QWidget* first = s.page->nextInFocusChain(); first && s.page->isAncestorOf(first))
            first->setFocus();
    }
}

QWidget* Notebook::TurnTo(int index) {
    if (index < 0 || index >= PageCount()) return nullptr;
    Slot& s = pages_[static_cast<size_t>(index)];
    if (!s.entry.hasPage) {
        // Turns to its first minor page.
        if (index + 1 < PageCount() && pages_[static_cast<size_t>(index) + 1].entry.minor)
            return TurnTo(index + 1);
        return nullptr;
    }
    if (s.entry.minor && s.minorTabs) {
        const int owner = SlotOfHolder(s.minorTabs->parentWidget());
        if (owner >= 0) major_->setCurrentWidget(pages_[static_cast<size_t>(owner)].holder);
        s.minorTabs->setCurrentWidget(s.holder);
    } else {
        major_->setCurrentWidget(s.holder);
    }
    Shown(index);
    return s.page;
}

QWidget* Notebook::PageOf(int dialog) {
    for (int i = 0; i < PageCount(); ++i)
        if (pages_[static_cast<size_t>(i)].entry.dialog == dialog &&
            pages_[static_cast<size_t>(i)].entry.hasPage)
            return TurnTo(i);
    return nullptr;
}

void Notebook::done(int result) {
    if (!closing_) {
        closing_ = true;
        for (Slot& s : pages_) {
            if (!s.page) continue;
            if (s.entry.close)
                s.entry.close(s.page);
            else if (auto* own = qobject_cast<SettingsPage*>(s.page))
                own->Store();
            else if (auto* dlg = qobject_cast<QDialog*>(s.page))
                dlg->done(QDialog::Accepted);
            else
                s.page->close();
        }
        StoreWindowPlace(*this, placeKey_);
        if (closed) closed();
    }
    QDialog::done(result);
}

}  // namespace ruxo
