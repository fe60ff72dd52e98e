// The library's one export: creates the bar and puts it into its frame.
#include <QBoxLayout>
#include <QMainWindow>
#include <QToolBar>

#include "toolbar.h"
#include "toolbar_data.h"

namespace ruxotlbr {
namespace {

// Puts the bar across the frame: in a QMainWindow as a fixed tool bar at the
// top of the client area (or below it), in a widget with a vertical box
// layout as its first (or last) row.
bool CanPlace(QWidget* frame) {
    return qobject_cast<QMainWindow*>(frame) || qobject_cast<QBoxLayout*>(frame->layout());
}

void Place(Toolbar* bar, QWidget* frame, bool top) {
    if (auto* main = qobject_cast<QMainWindow*>(frame)) {
        auto* holder = new QToolBar(main);
        holder->setObjectName(bar->objectName() + QStringLiteral("Frame"));
        holder->setMovable(false);
        holder->setFloatable(false);
        holder->setContextMenuPolicy(Qt::PreventContextMenu);
        holder->toggleViewAction()->setVisible(false);
        holder->setContentsMargins(0, 0, 0, 0);
        if (holder->layout()) {
            holder->layout()->setContentsMargins(0, 0, 0, 0);
            holder->layout()->setSpacing(0);
        }
        bar->setParent(holder);
        holder->addWidget(bar);
        main->addToolBar(top ? Qt::TopToolBarArea : Qt::BottomToolBarArea, holder);
    } else if (auto* box = qobject_cast<QBoxLayout*>(frame->layout())) {
        bar->setParent(frame);
        box->insertWidget(top ? 0 : box->count(), bar);
    }
}

}  // namespace
}  // namespace ruxotlbr

extern "C" __attribute__((visibility("default"))) int fRegisterToolbar(const TbrRegistration* reg) {
    if (!reg || reg->version != kTbrVersion || !reg->frame || !reg->command) return 0;
    if (!ruxotlbr::CanPlace(reg->frame)) return 0;
    ruxotlbr::Place(new ruxotlbr::Toolbar(*reg), reg->frame, reg->placement == kTbrPlaceTop);
    return 1;
}
