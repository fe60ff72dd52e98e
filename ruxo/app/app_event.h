#pragma once
// A posted window message: an event whose type is the message number.
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

#include "app/app_state.h"

namespace ruxo {

constexpr QEvent::Type EventType(AppMessage message) {
    return static_cast<QEvent::Type>(static_cast<int>(message));
}

class AppEvent : public QEvent {
public:
    AppEvent(AppMessage message, long long value = 0, QObject* target = nullptr)
        : QEvent(EventType(message)), value(value), object(target) {}
    AppMessage Message() const { return static_cast<AppMessage>(static_cast<int>(type())); }
    long long value;
    QPointer<QObject> object;  // a window the message refers to (status dialog)
};

// The program's message an event carries, or nothing for any other event
// (Qt's own events may share a message's number: Command is the timer's).
inline AppEvent* AsAppEvent(QEvent* e) { return dynamic_cast<AppEvent*>(e); }

// Posts a message to a receiver on any thread (thread-safe).
inline void PostMessage(QObject* receiver, AppMessage message, long long value = 0,
                        QObject* object = nullptr) {
    if (receiver) QCoreApplication::postEvent(receiver, new AppEvent(message, value, object));
}

}  // namespace ruxo
