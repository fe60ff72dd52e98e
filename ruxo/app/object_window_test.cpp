// Ending the object window's thread at shutdown: a thread that is inside a
// call it made to this thread when the program ends still comes back from
// it and ends by itself; nothing is killed.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <atomic>

#include "app/object_window.h"

namespace ruxo {
namespace {

class CallingThread : public QThread {
public:
    explicit CallingThread(QObject* target) : target_(target) {}
    std::atomic<bool> inCall{false};
    std::atomic<bool> served{false};
    std::atomic<bool> returned{false};
    std::atomic<bool> loopEnded{false};

protected:
    void run() override {
        inCall = true;
        QMetaObject::invokeMethod(
            target_, [this] { served = true; }, Qt::BlockingQueuedConnection);
        returned = true;
        exec();
        loopEnded = true;
    }

private:
    QObject* target_;
};

TEST(StopThreadServingCalls, ThreadInsideACallToTheGuiThreadEndsByItself) {
    QObject target;  // lives on this (the GUI) thread, whose loop has ended
    CallingThread thread(&target);
    thread.start();
    while (!thread.inCall.load()) QThread::msleep(1);
    QThread::msleep(20);  // the call is waiting for this thread
    EXPECT_FALSE(thread.served.load());

    StopThreadServingCalls(thread);
    EXPECT_TRUE(thread.isFinished());
    EXPECT_TRUE(thread.served.load());
    EXPECT_TRUE(thread.returned.load());
    EXPECT_TRUE(thread.loopEnded.load());
}

TEST(StopThreadServingCalls, IdleThreadEndsItsLoop) {
    QObject target;
    CallingThread thread(&target);
    thread.start();
    while (!thread.returned.load()) QCoreApplication::processEvents();
    StopThreadServingCalls(thread);
    EXPECT_TRUE(thread.isFinished());
    EXPECT_TRUE(thread.loopEnded.load());
}

}  // namespace
}  // namespace ruxo
