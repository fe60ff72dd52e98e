#include "widgets/gui_area_counts.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QThread>

namespace ruxo {

AreaCountsSink GuiAreaCountsSink() {
    return [](const AreaCountsUpdate& update) {
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr || QThread::currentThread() == app->thread()) {
            ApplyAreaCounts(update);
            return;
        }
        QMetaObject::invokeMethod(
            app, [update] { ApplyAreaCounts(update); }, Qt::QueuedConnection);
    };
}

void ApplyQueuedAreaCounts() {
    if (QCoreApplication* app = QCoreApplication::instance())
        QCoreApplication::sendPostedEvents(app, QEvent::MetaCall);
}

}  // namespace ruxo
