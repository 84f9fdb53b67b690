#pragma once

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>

namespace corvane {

// A wake-up that fires at most once, from the event loop. Waiting on a signal that may be
// emitted many times is unsafe with QCoro's queued signal awaiter (a second queued emission
// can resume a waiter that is gone); waiting on one of these is not.
class OneShotSignal : public QObject {
    Q_OBJECT
public:
    bool fired() const { return fired_; }
    void fire()
    {
        if (fired_)
            return;
        fired_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                woken_ = true;
                Q_EMIT wake();
            },
            Qt::QueuedConnection);
    }

    // Resumes once fire() has been called, or at once if it already was.
    QCoro::Task<void> wait()
    {
        if (!woken_) {
            auto waking = qCoro(this, &OneShotSignal::wake);
            co_await waking;
        }
    }

Q_SIGNALS:
    void wake();

private:
    bool fired_ = false;
    bool woken_ = false;
};

} // namespace corvane
