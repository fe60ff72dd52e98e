#pragma once
// A posted window message: an event whose type is the message number.
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

namespace ruxo {

class AppEvent : public QEvent {
public:
    AppEvent(int message, long long value = 0, QObject* target = nullptr)
        : QEvent(static_cast<QEvent::Type>(message)), value(value), object(target) {}
    long long value;
    QPointer<QObject> object;  // a window the message refers to (status dialog)
};

// Posts a message to a receiver on any thread (thread-safe).
inline void PostMessage(QObject* receiver, int message, long long value = 0,
                        QObject* object = nullptr) {
    if (receiver) QCoreApplication::postEvent(receiver, new AppEvent(message, value, object));
}

}  // namespace ruxo
