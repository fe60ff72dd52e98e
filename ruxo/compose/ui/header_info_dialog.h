#pragma once
// The header-information dialog: addresses, dates and unique id of a
// message, and a hexadecimal dump of its header, text or control information.
#include <QDialog>

#include "compose/ui/message_source.h"

class QListWidget;
class QRadioButton;

namespace ruxo {

// The writer's zone and the date written in the reader's zone (labels and
// their texts).
inline constexpr int kControlTzutc = 4301;
inline constexpr int kControlLocalWritten = 4302;
inline constexpr int kStrTzutcLabel = 4301;
inline constexpr int kStrLocalWrittenLabel = 4302;

class HeaderInfoDialog : public QDialog {
    Q_OBJECT
public:
    HeaderInfoDialog(RawMessageParts parts, QWidget* parent = nullptr);
    // Fills the dump list from one part: 2711 header, 2712 text, 2713 control.
    void ShowPart(int radioId);
    QListWidget* DumpList() const { return dump_; }

private:
    RawMessageParts parts_;
    QListWidget* dump_;
};

}  // namespace ruxo
