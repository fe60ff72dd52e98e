/*
 * Shows a message's origin and destination addresses, written and arrival dates, unique id and
 * TZUTC zone as selectable labels, plus a hex dump of its header, text or control data. The
 * constructor takes its values from the RawMessageParts it owns. When parts_.ok is false, every
 * value label is empty and ShowPart leaves the dump empty. The zone comes from the TZUTC kludge in
 * the control data, with the text as a fallback, and also gives a "written, local time" row. Three
 * radio buttons, identified by 2711, 2712 and 2713, drive ShowPart, which refills the dump list
 * from the same stored parts.
 */
#include "compose/ui/header_info_dialog.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <optional>
#include <string_view>

#include "compose/short_date.h"
#include "core/net_address.h"
#include "core/settings.h"
#include "core/time_zone.h"
#include "widgets/help_window.h"
#include "widgets/hex_dump.h"
#include "widgets/ui_strings.h"
#include "widgets/widget_text.h"

namespace ruxo {

HeaderInfoDialog::HeaderInfoDialog(RawMessageParts parts, QWidget* parent)
    : QDialog(parent), parts_(std::move(parts)) {
    setObjectName(QStringLiteral("2501"));
    setWindowTitle(DialogLabel(2501, 0));
    auto* form = new QFormLayout;
    // Each value label uses its numeric id as its object name and can be selected with the mouse,
    // so a value can be copied.
    auto label = [this](int id, const QString& text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QString::number(id));
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return l;
    };
    const MessageHeader& h = parts_.header;
    // The national date format is read once and used for the written, arrival and local-time dates
    // alike.
    DateFormat df = NationalDateFormat();
    // Both helpers return an empty string when the parts were not read, so the row labels still
    // appear for a failed read.
    auto addr = [&](const NetAddress& a) {
        return parts_.ok ? QString::fromStdString(FormatNetAddress(a)) : QString();
    };
    auto date = [&](const DosStamp& s) {
        return parts_.ok ? QString::fromStdString(ShortDate(s, df.order, df.separator)) : QString();
    };
    form->addRow(DialogLabel(2501, 9001), label(2502, addr(h.origin)));
    form->addRow(DialogLabel(2501, 9002), label(2503, addr(h.destination)));
    form->addRow(DialogLabel(2501, 9003), label(2504, date(h.written)));
    form->addRow(DialogLabel(2501, 9004), label(2505, date(h.arrived)));
    form->addRow(DialogLabel(2501, 9005),
                 label(2714, parts_.ok ? QString::asprintf("%08X", parts_.uniqueId) : QString()));
    // The writer's zone from the TZUTC kludge, and the date written in the
    // reader's zone; empty when the message names no zone.
    std::optional<int> zone;
    if (parts_.ok) {
        // The helper views the byte vector as characters without copying it, in the form
        // TzutcOfKludges takes.
        auto bytes = [](const std::vector<std::uint8_t>& v) {
            return std::string_view(reinterpret_cast<const char*>(v.data()), v.size());
        };
        // The control data is searched first, and the text only when the control data names no
        // zone.
        zone = TzutcOfKludges(bytes(parts_.control));
        if (!zone) zone = TzutcOfKludges(bytes(parts_.text));
    }
    form->addRow(
        LangString(kStrTzutcLabel, "TZUTC:"),
        label(kControlTzutc, zone ? QString::fromStdString(TzutcValue(*zone)) : QString()));
    // This row formats WrittenInLocalTime of the header date with the same order and separator as
    // the other dates. It stays empty without a zone.
    form->addRow(LangString(kStrLocalWrittenLabel, "Written, local time:"),
                 label(kControlLocalWritten,
                       zone ? QString::fromStdString(ShortDate(WrittenInLocalTime(h.written, *zone),
                                                               df.order, df.separator))
                            : QString()));

    auto* radios = new QHBoxLayout;
    auto* group = new QButtonGroup(this);
    // Each number serves as the radio button's object name and as its button-group id, which is
    // exactly what ShowPart takes.
    const std::pair<int, QString> kinds[] = {{2711, DialogLabel(2501, 2711)},
                                             {2712, DialogLabel(2501, 2712)},
                                             {2713, DialogLabel(2501, 2713)}};
    for (const auto& [id, text] : kinds) {
        auto* r = new QRadioButton(text, this);
        r->setObjectName(QString::number(id));
        group->addButton(r, id);
        radios->addWidget(r);
    }
    dump_ = new QListWidget(this);
    dump_->setObjectName(QStringLiteral("2710"));
    // A fixed-width font keeps the columns of the hex dump aligned.
    dump_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Help, this);
    // Help button and F1: the help page of this dialog.
    connect(buttons, &QDialogButtonBox::helpRequested, this,
            [] { RequestHelp(kHelpPanelHeaderInfo); });
    // The shortcut lives in this dialog's window, so F1 opens the same page as the Help button.
    auto* helpKey = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(helpKey, &QShortcut::activated, this, [] { RequestHelp(kHelpPanelHeaderInfo); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* col = new QVBoxLayout(this);
    col->addLayout(form);
    col->addLayout(radios);
    col->addWidget(dump_, 1);
    col->addWidget(buttons);
    // idClicked passes the button id straight to ShowPart.
    connect(group, &QButtonGroup::idClicked, this, &HeaderInfoDialog::ShowPart);
    // Checking a button in code does not emit idClicked, so the header dump is shown by the
    // explicit call that follows.
    group->button(2711)->setChecked(true);
    ShowPart(2711);
    resize(620, 420);
}

void HeaderInfoDialog::ShowPart(int radioId) {
    // The list is cleared first, so an unreadable message leaves it empty rather than showing an
    // older dump.
    dump_->clear();
    if (!parts_.ok) return;
    const std::uint8_t* data = nullptr;
    size_t size = 0;
    if (radioId == 2711) {
        // The header is dumped as the in-memory bytes of the struct, sizeof(MessageHeader) of
        // them, padding included.
        data = reinterpret_cast<const std::uint8_t*>(&parts_.header);
        size = sizeof(MessageHeader);
    } else if (radioId == 2712) {
        data = parts_.text.data();
        size = parts_.text.size();
    } else {
        data = parts_.control.data();
        size = parts_.control.size();
    }
    // Each dump line passes through ToDisplayText before it goes into the list.
    for (const std::string& line : HexDumpLines(data, size)) dump_->addItem(ToDisplayText(line));
}

}  // namespace ruxo
