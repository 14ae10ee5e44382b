/*
 * Helpers for coroutines that run unattended or must react to a stop: launching a task nobody
 * awaits, joining several stop tokens into one source, and a sleep that a stop cuts short.
 */
#include "Flow.h"

#include "DescribedError.h"

#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <memory>

namespace {

// Takes the task by value so that the coroutine's frame owns it until it ends.
QCoro::Task<> logFailure(QCoro::Task<> task, const QLoggingCategory* category) {
    try {
        co_await std::move(task);
    } catch (...) {
        qCWarning(*category) << "Background task failed:" << describeError(std::current_exception());
    }
}

} // namespace

CombinedStop::CombinedStop(std::initializer_list<std::stop_token> tokens) {
    // A token already stopped runs its callback during construction, so the combined source then
    // starts out stopped.
    for (const std::stop_token& token : tokens)
        m_callbacks.push_back(std::make_unique<std::stop_callback<Forward>>(token, Forward{m_source}));
}

void launchDetached(QCoro::Task<> task, const QLoggingCategory& category) {
    logFailure(std::move(task), &category);
}

QCoro::Task<> sleepFor(std::chrono::milliseconds duration, std::stop_token token) {
    if (token.stop_requested())
        co_return;
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    timer->start(duration);
    // Stopping a timer would leave its awaiter suspended for ever: fire it now instead.
    QTimer* raw = timer.get();
    // The stop may come from any thread, so the restart is queued to the timer's own thread.
    std::stop_callback wake(token, [raw] {
        QMetaObject::invokeMethod(
            raw, [raw] { raw->start(0); }, Qt::QueuedConnection);
    });
    co_await qCoro(raw).waitForTimeout();
}
